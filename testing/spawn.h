#ifndef TESTING_SPAWN_H_
#define TESTING_SPAWN_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace zivera::test {

// Runs `argv` (the program's path first) in a child process that keeps
// `inherit_fd` open across exec, for programs that report readiness on a
// descriptor. With `quiet`, its standard output and error go to
// /dev/null. Returns the PID, or -1 when fork fails.
pid_t SpawnWithDescriptor(std::vector<std::string> argv,
                          int inherit_fd,
                          bool quiet);

// Reads from `fd` until `delimiter` (not stored) or the end, waiting at
// most `timeout_ms` for each byte. False when nothing was read in time.
bool ReadReadiness(int fd, char delimiter, int timeout_ms, std::string* text);

}  // namespace zivera::test

#endif  // TESTING_SPAWN_H_
