// Copyright 2026 The ZiveraOS Authors

#ifndef BRIDGESUPPORT_TESTING_THREAD_COUNT_H_
#define BRIDGESUPPORT_TESTING_THREAD_COUNT_H_

#include <filesystem>
#include <fstream>
#include <string>

namespace arc::test {

// How many threads of this process carry |name|.
inline int CountThreadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    count += line == name;
  }
  return count;
}

}  // namespace arc::test

#endif  // BRIDGESUPPORT_TESTING_THREAD_COUNT_H_
