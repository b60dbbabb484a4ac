/*
 * Maps HIDL instances onto a tree of Unix sockets under ServiceDirectory(): each interface name is
 * a subdirectory and each instance a SOCK_SEQPACKET socket inside it. ListenAsInstance binds and
 * listens on a hidden temporary name and then renames it into place, ConnectToInstance connects to
 * the published name, and ListInstances and ListInstancesOf walk the tree while skipping dot
 * names. Each builder of an instance path first runs IsSafeName, so names stay one component below
 * the root. A plain-text manifest in the same root is read by IsInManifest.
 */
#include <hidl/service_directory.h>

#include <dirent.h>
#include <errno.h>
#include <log/log.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#undef LOG_TAG
#define LOG_TAG "hidl"

namespace android {
namespace hardware {
namespace details {
namespace {

constexpr char kDefaultDirectory[] = "/run/hwservices";

// Names become path components: nothing that leaves the directory.
bool IsSafeName(const std::string& name) {
  // A leading dot rules out ".", ".." and the hidden temporaries; an embedded NUL would cut the
  // path short in the C calls.
  return !name.empty() && name[0] != '.' &&
         name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  // Keeps a byte for the terminator the memset leaves: with a 108-byte sun_path, as on Linux, a
  // 107-character path fits and a 108-character one is refused.
  if (path.size() >= sizeof(address->sun_path))
    return false;
  memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

// Returns the sockets (|sockets| true) or subdirectories of |path| in readdir order; an unopenable
// directory yields an empty list.
std::vector<std::string> ListDirectory(const std::string& path, bool sockets) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir)
    return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Hidden names are sockets not yet published.
    if (name.empty() || name[0] == '.')
      continue;
    struct stat info;
    // stat follows symlinks; an entry that vanished after readdir is skipped.
    if (stat((path + "/" + name).c_str(), &info) != 0)
      continue;
    if (sockets ? S_ISSOCK(info.st_mode) : S_ISDIR(info.st_mode))
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace

std::string ServiceDirectory() {
  const char* dir = getenv("HWSERVICE_DIR");
  // Read on every call, so a changed variable applies to later lookups.
  return dir && *dir ? dir : kDefaultDirectory;
}

bool IsInManifest(const std::string& fq_name, const std::string& instance) {
  std::ifstream manifest(ServiceDirectory() + "/manifest");
  const std::string wanted = fq_name + "/" + instance;
  std::string line;
  while (std::getline(manifest, line)) {
    // Lines are trimmed of spaces, tabs and a trailing \r and must match exactly; blank and #-led
    // lines are skipped, and a missing file matches nothing.
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || line[begin] == '#')
      continue;
    const size_t end = line.find_last_not_of(" \t\r");
    if (line.substr(begin, end - begin + 1) == wanted)
      return true;
  }
  return false;
}

base::unique_fd ConnectToInstance(const std::string& fq_name,
                                  const std::string& instance) {
  sockaddr_un address;
  // Unsafe names and paths too long for sun_path fail with EINVAL before any socket is made.
  if (!IsSafeName(fq_name) || !IsSafeName(instance) ||
      !MakeAddress(ServiceDirectory() + "/" + fq_name + "/" + instance,
                   &address)) {
    errno = EINVAL;
    return base::unique_fd();
  }
  base::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (fd < 0)
    return fd;
  int result;
  do {
    // Retried only when a signal interrupts it; a missing or non-listening socket fails at once.
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0)
    return base::unique_fd();
  return fd;
}

status_t ListenAsInstance(const std::string& fq_name,
                          const std::string& instance,
                          base::unique_fd* listener) {
  if (!IsSafeName(fq_name) || !IsSafeName(instance)) {
    ALOGE("Invalid service name %s/%s", fq_name.c_str(), instance.c_str());
    return BAD_VALUE;
  }
  const std::string dir = ServiceDirectory() + "/" + fq_name;
  // The root is created before the interface directory, both with mode 0755; an existing one is
  // accepted.
  if (mkdir(ServiceDirectory().c_str(), 0755) != 0 && errno != EEXIST) {
    ALOGE("Cannot create %s: %s", ServiceDirectory().c_str(), strerror(errno));
    return UNKNOWN_ERROR;
  }
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    ALOGE("Cannot create %s: %s", dir.c_str(), strerror(errno));
    return UNKNOWN_ERROR;
  }
  const std::string path = dir + "/" + instance;
  // Kept short, in the directory's root, so that it fits wherever the
  // published name does; unique per process and call.
  static std::atomic<unsigned> next_temporary{0};
  const std::string temporary = ServiceDirectory() + "/." +
                                std::to_string(getpid()) + "." +
                                std::to_string(next_temporary++);
  sockaddr_un address;
  // Both names must fit; |address| ends up holding the temporary, which is what gets bound.
  if (!MakeAddress(path, &address) || !MakeAddress(temporary, &address)) {
    ALOGE("Service socket path too long: %s", path.c_str());
    return BAD_VALUE;
  }
  base::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (fd < 0) {
    ALOGE("socket failed: %s", strerror(errno));
    return UNKNOWN_ERROR;
  }
  // Removes a leftover of the same name, which would make bind fail.
  unlink(temporary.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd, SOMAXCONN) != 0) {
    ALOGE("Cannot listen on %s: %s", temporary.c_str(), strerror(errno));
    unlink(temporary.c_str());
    return UNKNOWN_ERROR;
  }
  // Clients see either the old socket or a listening new one, never a
  // socket that refuses them for not listening yet.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    ALOGE("Cannot publish %s: %s", path.c_str(), strerror(errno));
    unlink(temporary.c_str());
    return UNKNOWN_ERROR;
  }
  *listener = std::move(fd);
  return OK;
}

std::vector<std::string> ListInstances() {
  std::vector<std::string> instances;
  const std::string dir = ServiceDirectory();
  for (const std::string& fq_name : ListDirectory(dir, false)) {
    for (const std::string& instance : ListDirectory(dir + "/" + fq_name, true))
      instances.push_back(fq_name + "/" + instance);
  }
  return instances;
}

std::vector<std::string> ListInstancesOf(const std::string& fq_name) {
  // An unsafe name yields an empty list rather than a path outside the root.
  if (!IsSafeName(fq_name))
    return {};
  return ListDirectory(ServiceDirectory() + "/" + fq_name, true);
}

}  // namespace details
}  // namespace hardware
}  // namespace android
