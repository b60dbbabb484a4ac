/*
 * Watches a descriptor by adding an sd-event I/O source to the current thread's loop, with the
 * controller as its user data, so the loop calls back into the controller while it lives.
 * Destroying the controller disables and drops the source. If the descriptor already has a source
 * on that loop, a close-on-exec duplicate owned by the controller is watched instead.
 */
#include "base/files/file_descriptor_watcher_posix.h"

#include <fcntl.h>
#include <string.h>
#include <sys/epoll.h>
#include <systemd/sd-event.h>

#include "base/logging.h"
#include "base/task/sd_event_loop.h"

namespace base {

FileDescriptorWatcher::Controller::Controller(RepeatingClosure callback)
    : callback_(std::move(callback)) {}

FileDescriptorWatcher::Controller::~Controller() {
  // Safe inside this source's own callback: sd-event defers the free.
  sd_event_source_disable_unref(source_);
}

bool FileDescriptorWatcher::Controller::Watch(int fd, uint32_t events) {
  sd_event* event = CurrentSdEvent();
  CHECK(event) << "Watching a descriptor needs a task executor";
  int r =
      sd_event_add_io(event, &source_, fd, events, &Controller::OnEvent, this);
  // epoll rejects a second registration of the same descriptor with EEXIST, which sd_event_add_io
  // passes on; a duplicate points at the same open file but counts as a separate entry.
  if (r == -EEXIST) {
    duplicate_.reset(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!duplicate_.is_valid()) {
      PLOG(ERROR) << "Cannot duplicate descriptor " << fd;
      return false;
    }
    r = sd_event_add_io(event, &source_, duplicate_.get(), events,
                        &Controller::OnEvent, this);
  }
  if (r < 0) {
    LOG(ERROR) << "Cannot watch descriptor " << fd << ": " << strerror(-r);
    return false;
  }
  return true;
}

// static
int FileDescriptorWatcher::Controller::OnEvent(sd_event_source*,
                                               int,
                                               uint32_t,
                                               void* userdata) {
  // A copy, because the callback may destroy the controller.
  RepeatingClosure callback = static_cast<Controller*>(userdata)->callback_;
  callback.Run();
  // Returning 0 keeps the source enabled; sd-event disables a source whose handler returns a
  // negative value.
  return 0;
}

// static
std::unique_ptr<FileDescriptorWatcher::Controller>
FileDescriptorWatcher::WatchReadable(int fd, RepeatingClosure callback) {
  std::unique_ptr<Controller> controller(new Controller(std::move(callback)));
  if (!controller->Watch(fd, EPOLLIN))
    return nullptr;
  return controller;
}

// static
std::unique_ptr<FileDescriptorWatcher::Controller>
FileDescriptorWatcher::WatchWritable(int fd, RepeatingClosure callback) {
  std::unique_ptr<Controller> controller(new Controller(std::move(callback)));
  if (!controller->Watch(fd, EPOLLOUT))
    return nullptr;
  return controller;
}

}  // namespace base
