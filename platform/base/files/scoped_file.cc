#include "base/files/scoped_file.h"

#include <unistd.h>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace base {

void ScopedFD::reset(int fd) {
  CHECK(fd < 0 || fd != fd_) << "Resetting a ScopedFD to its own descriptor";
  int old = fd_;
  fd_ = fd;
  // A failing close() means the descriptor was not ours (EBADF) or data was
  // lost on an NFS-like file system; neither is recoverable here.
  if (old >= 0 && IGNORE_EINTR(close(old)) != 0 && errno == EBADF)
    PLOG(ERROR) << "close";
}

}  // namespace base
