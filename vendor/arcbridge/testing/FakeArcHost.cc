// Copyright 2026 The ZiveraOS Authors

#include "vendor/arcbridge/testing/FakeArcHost.h"

#include "gtest/gtest.h"

namespace arc::test {

bool FakeArcHost::Start(const std::string& socket_path,
                        const std::vector<std::string>& switches) {
  // The program gets its path, then --socket=<path>, then the caller's switches appended in the
  // order given.
  std::vector<std::string> argv = {FAKE_ARC_HOST_PATH,
                                   "--socket=" + socket_path};
  argv.insert(argv.end(), switches.begin(), switches.end());
  std::string error;
  if (!process_.Start(argv, {}, &error)) {
    ADD_FAILURE() << "fake_arc_host: " << error;
    return false;
  }
  // Start succeeds only after the program prints "listening" within kPromptly. This keeps tests
  // from connecting before the socket exists.
  if (!process_.WaitFor("listening", kPromptly)) {
    ADD_FAILURE() << "fake_arc_host did not listen:\n" << Transcript();
    return false;
  }
  return true;
}

}  // namespace arc::test
