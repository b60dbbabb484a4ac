#ifndef TESTING_XVFB_SERVER_H_
#define TESTING_XVFB_SERVER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zivera::test {

// A private Xvfb on a display number it picks itself, reachable only
// through its local socket. Destruction ends it by its PID.
class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer();

  // Starts a `width` x `height` screen of `depth` bits, with `extra_args`
  // for Xvfb, and waits until it accepts clients. False, with the reason
  // in `error`, otherwise.
  bool Start(uint32_t width,
             uint32_t height,
             int depth,
             std::string* error,
             const std::vector<std::string>& extra_args = {});
  void Stop();

  // ":N" once started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace zivera::test

#endif  // TESTING_XVFB_SERVER_H_
