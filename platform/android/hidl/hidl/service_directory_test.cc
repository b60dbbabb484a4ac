// Copyright 2026 The ZiveraOS Authors

#include "hidl/service_directory.h"

#include <stdlib.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"

namespace android::hardware::details {
namespace {

constexpr char kFqName[] = "vendor.test@1.0::IService";
constexpr char kInstance[] = "default";

class ServiceDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[] = "/tmp/hwdir.XXXXXX";
    ASSERT_TRUE(mkdtemp(base));
    base_ = base;
  }
  void TearDown() override {
    std::filesystem::remove_all(base_);
    unsetenv("HWSERVICE_DIR");
  }
  // A service directory whose instance socket path is |length| characters.
  void UseDirectoryForPathLength(size_t length) {
    const size_t fixed = std::string("/").size() + std::strlen(kFqName) +
                         std::string("/").size() + std::strlen(kInstance);
    std::string dir = base_ + "/";
    dir.append(length - fixed - dir.size(), 'd');
    setenv("HWSERVICE_DIR", dir.c_str(), 1);
  }

  std::string base_;
};

// Every path that fits in a socket address can be served, however long
// the serving process's id.
TEST_F(ServiceDirectoryTest, TheLongestAddressablePathCanBeServed) {
  UseDirectoryForPathLength(sizeof(sockaddr_un::sun_path) - 1);
  base::unique_fd listener;
  ASSERT_EQ(ListenAsInstance(kFqName, kInstance, &listener), OK);
  EXPECT_EQ(ListInstancesOf(kFqName), std::vector<std::string>{kInstance});
  EXPECT_TRUE(ConnectToInstance(kFqName, kInstance).ok());
}

TEST_F(ServiceDirectoryTest, APathTooLongForAnAddressIsRefused) {
  UseDirectoryForPathLength(sizeof(sockaddr_un::sun_path));
  base::unique_fd listener;
  EXPECT_EQ(ListenAsInstance(kFqName, kInstance, &listener), BAD_VALUE);
  EXPECT_TRUE(ListInstancesOf(kFqName).empty());
}

}  // namespace
}  // namespace android::hardware::details
