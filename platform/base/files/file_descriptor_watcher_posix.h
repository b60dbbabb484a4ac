#ifndef BASE_FILES_FILE_DESCRIPTOR_WATCHER_POSIX_H_
#define BASE_FILES_FILE_DESCRIPTOR_WATCHER_POSIX_H_

#include <memory>

#include "base/files/scoped_file.h"
#include "base/functional/callback.h"

typedef struct sd_event_source sd_event_source;

namespace base {

// Runs a callback on the current thread's task loop whenever a descriptor
// is readable or writable (level-triggered), for as long as the returned
// controller lives. The descriptor must stay open until the controller is
// destroyed; the callback may destroy the controller.
class FileDescriptorWatcher {
 public:
  class Controller {
   public:
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    ~Controller();

   private:
    friend class FileDescriptorWatcher;

    Controller(RepeatingClosure callback);
    bool Watch(int fd, uint32_t events);

    static int OnEvent(sd_event_source* source,
                       int fd,
                       uint32_t revents,
                       void* userdata);

    RepeatingClosure callback_;
    sd_event_source* source_ = nullptr;
    // A duplicate, when |fd| is already watched in the other direction
    // (epoll takes each descriptor once).
    ScopedFD duplicate_;
  };

  // Null, with an error logged, if the descriptor cannot be watched (for
  // example a regular file, which epoll refuses).
  static std::unique_ptr<Controller> WatchReadable(int fd,
                                                   RepeatingClosure callback);
  static std::unique_ptr<Controller> WatchWritable(int fd,
                                                   RepeatingClosure callback);
};

}  // namespace base

#endif  // BASE_FILES_FILE_DESCRIPTOR_WATCHER_POSIX_H_
