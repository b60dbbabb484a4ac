// Copyright 2026 The ZiveraOS Authors
// A real VNC viewer for tests and benchmarks: Debian's libvncclient on a
// thread of its own (it blocks), speaking VeNCrypt with the server's
// certificate as its CA. Everything it receives is kept for the test's
// thread to look at; everything it sends is queued to its thread, since
// libvncclient is not safe to use from two threads at once.

#ifndef ENCODER_TESTING_LIBVNC_TEST_CLIENT_H_
#define ENCODER_TESTING_LIBVNC_TEST_CLIENT_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _rfbClient;

namespace zivera::vnc {

class LibVncTestClient {
 public:
  struct Options {
    std::string host = "::1";
    int port = 0;
    std::string ca_file;  // the server's certificate
    std::string user = "viewer";
    std::string password;
    // libvncclient's list; "raw" makes the server draw the cursor into the
    // pixels.
    std::string encodings = "raw";
    bool remote_cursor = false;
  };

  enum class State { kConnecting, kConnected, kFailed, kClosed };

  // Pixels as the server's format: 0x00RRGGBB words, row after row.
  struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
  };

  // Starts connecting on the client's thread; watch state().
  explicit LibVncTestClient(Options options);
  LibVncTestClient(const LibVncTestClient&) = delete;
  LibVncTestClient& operator=(const LibVncTestClient&) = delete;
  ~LibVncTestClient();

  State state() const { return state_; }
  int updates() const { return updates_; }
  Picture Snapshot() const;
  std::vector<std::string> cut_texts() const;

  void SendKey(uint32_t keysym, bool down);
  void SendPointer(int x, int y, int button_mask);
  void SendCutText(const std::string& latin1);
  // Asks for a full (non-incremental) update.
  void RequestFullUpdate();

 private:
  static void OnFinishedUpdate(_rfbClient* client);
  static void OnCutText(_rfbClient* client, const char* text, int length);
  static LibVncTestClient* FromClient(_rfbClient* client);
  void Run();
  void Post(std::function<void(_rfbClient*)> command);

  const Options options_;
  std::atomic<State> state_{State::kConnecting};
  std::atomic<int> updates_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  Picture picture_;
  std::vector<std::string> cut_texts_;
  std::deque<std::function<void(_rfbClient*)>> commands_;
  std::thread thread_;
};

}  // namespace zivera::vnc

#endif  // ENCODER_TESTING_LIBVNC_TEST_CLIENT_H_
