// Output queue of command buffers. In hold mode, buffers pushed as not ready
// (print formats) wait behind the ready ones (image downloads) until the
// queue switches back to pass-through.
#ifndef LABELDRV_COMMAND_REARRANGE_COMMAND_H_
#define LABELDRV_COMMAND_REARRANGE_COMMAND_H_

#include "labeldrv/byte_chain.h"
#include "labeldrv/host_memory.h"

namespace labeldrv {

struct CommandBuffer {
  ByteChain bytes{4096};
  CommandBuffer* next = nullptr;
};

HostPtr<CommandBuffer> NewCommandBuffer();

class CRearrangeCommand {
 public:
  enum Mode { kPassThrough = 0, kHold = 1 };

  CRearrangeCommand() = default;
  CRearrangeCommand(const CRearrangeCommand&) = delete;
  CRearrangeCommand& operator=(const CRearrangeCommand&) = delete;
  ~CRearrangeCommand();

  void PushCommand(HostPtr<CommandBuffer> buffer, bool ready);
  // The oldest ready buffer, or null.
  HostPtr<CommandBuffer> PopReadyCommand();
  // Pass-through appends the held buffers, in order, to the ready ones.
  void SwitchMode(int mode);
  int mode() const { return mode_; }

 private:
  struct Queue {
    CommandBuffer* head = nullptr;
    CommandBuffer* tail = nullptr;
    void Push(CommandBuffer* buffer);
    void Clear();
  };

  Queue ready_;
  Queue held_;
  int mode_ = kPassThrough;
};

}  // namespace labeldrv

#endif  // LABELDRV_COMMAND_REARRANGE_COMMAND_H_
