// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_TESTING_WORK_LISTENER_H_
#define VENDOR_C2_SERVICE_MOJO_TESTING_WORK_LISTENER_H_

#include <C2Component.h>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace android::testing {

// A component listener that keeps the finished work and the errors, as the
// framework would receive them.
class WorkListener : public C2Component::Listener {
 public:
  void onWorkDone_nb(std::weak_ptr<C2Component> component,
                     std::list<std::unique_ptr<C2Work>> workItems) override;
  void onTripped_nb(std::weak_ptr<C2Component> component,
                    std::vector<std::shared_ptr<C2SettingResult>>
                        settingResult) override;
  void onError_nb(std::weak_ptr<C2Component> component,
                  uint32_t errorCode) override;

  // Waits (bounded) until |count| works are done, and takes them.
  std::vector<std::unique_ptr<C2Work>> TakeWorks(size_t count);
  std::vector<uint32_t> errors();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<C2Work>> works_;
  std::vector<uint32_t> errors_;
};

// A work with toy frame |index| as input, or no input at all when |index|
// is negative; |eos| flags it end-of-stream.
std::unique_ptr<C2Work> ToyWork(uint64_t frame_index, int index, bool eos,
                                uint32_t width = 64, uint32_t height = 36);

}  // namespace android::testing

#endif  // VENDOR_C2_SERVICE_MOJO_TESTING_WORK_LISTENER_H_
