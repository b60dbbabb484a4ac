// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_ARCBRIDGE_TESTING_FAKEARCHOST_H_
#define VENDOR_ARCBRIDGE_TESTING_FAKEARCHOST_H_

#include <string>
#include <vector>

#include "base/time/time.h"
#include "testing/child_process.h"

namespace arc::test {

// How long a test waits for anything the fake host or the bridge should do
// promptly.
inline constexpr base::TimeDelta kPromptly = base::Seconds(20);

// The fake_arc_host program on a socket of the test's choosing: its events
// (one a line on its output) and its commands.
class FakeArcHost {
 public:
  // Starts it and waits until it listens; false, with a test failure
  // recorded, otherwise.
  bool Start(const std::string& socket_path,
             const std::vector<std::string>& switches = {});
  void Stop() { process_.Kill(9); }

  bool Command(const std::string& line) { return process_.Send(line); }
  // Waits for the |count|th event equal to |event|.
  bool WaitFor(const std::string& event, int count = 1) const {
    return process_.WaitFor(event, kPromptly, false, count);
  }
  int Count(const std::string& event) const { return process_.Count(event); }
  std::string Transcript() const { return process_.Transcript(); }

 private:
  zivera::test::ChildProcess process_;
};

}  // namespace arc::test

#endif  // VENDOR_ARCBRIDGE_TESTING_FAKEARCHOST_H_
