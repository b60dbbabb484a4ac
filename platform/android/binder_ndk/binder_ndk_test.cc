// Copyright 2026 The ZiveraOS Authors

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/child_process.h"
#include "testing/scoped_env.h"
#include "testing/scoped_temp_dir.h"

namespace {

using zivera::test::ChildProcess;

// An interface with no methods of its own, so Echo exercises only what ICInterface declares:
// asBinder, isRemote and dump.
class IEcho : public ndk::ICInterface {};

class Echo : public ndk::BnCInterface<IEcho> {
 public:
  // Writes "echo", then each argument after a space, then a newline, so args {"a", "b"} give "echo
  // a b\n". A negative descriptor returns STATUS_BAD_VALUE, and a short write returns
  // STATUS_UNKNOWN_ERROR.
  binder_status_t dump(int fd, const char** args, uint32_t count) override {
    if (fd < 0)
      return STATUS_BAD_VALUE;
    std::string text = "echo";
    for (uint32_t i = 0; i < count; ++i)
      text += std::string(" ") + args[i];
    text += "\n";
    return write(fd, text.data(), text.size()) ==
                   static_cast<ssize_t>(text.size())
               ? STATUS_OK
               : STATUS_UNKNOWN_ERROR;
  }
};

TEST(ScopedAStatusTest, CarriesWhatItWasMadeOf) {
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  EXPECT_TRUE(ok.isOk());
  // An OK status carries an empty message, not null.
  EXPECT_STREQ(ok.getMessage(), "");

  ndk::ScopedAStatus specific =
      ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(4, "no CDM");
  EXPECT_FALSE(specific.isOk());
  EXPECT_EQ(specific.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(specific.getServiceSpecificError(), 4);
  EXPECT_STREQ(specific.getMessage(), "no CDM");

  // Moving hands the status to the new owner; the moved-from wrapper is left holding null.
  ndk::ScopedAStatus moved = std::move(specific);
  EXPECT_EQ(moved.getServiceSpecificError(), 4);

  // A transport failure becomes EX_TRANSACTION_FAILED and keeps the original status. The
  // service-specific error reads 0 because the exception is not EX_SERVICE_SPECIFIC.
  ndk::ScopedAStatus failed = ndk::ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT);
  EXPECT_EQ(failed.getExceptionCode(), EX_TRANSACTION_FAILED);
  EXPECT_EQ(failed.getStatus(), STATUS_DEAD_OBJECT);
  EXPECT_EQ(failed.getServiceSpecificError(), 0);
}

class ServiceManagerTest : public testing::Test {
 protected:
  // Points HWSERVICE_DIR at a fresh temporary directory, so registrations made in one test are not
  // visible in another; the child process is given the same directory explicitly.
  void SetUp() override {
    ASSERT_TRUE(dir_.IsValid());
    env_ = std::make_unique<zivera::test::ScopedEnv>("HWSERVICE_DIR",
                                                     dir_.path().string());
  }

  // Runs service_dump with |args|; its exit status and output.
  int ServiceDump(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {SERVICE_DUMP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess process;
    std::string error;
    if (!process.Start(argv, {"HWSERVICE_DIR=" + dir_.path().string()},
                       &error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    // A child that did not exit normally, for example one killed by a signal, yields -1 rather
    // than an exit code.
    const int status = process.WaitForExit(base::Seconds(20));
    *output = process.Transcript();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  zivera::test::ScopedTempDir dir_;
  std::unique_ptr<zivera::test::ScopedEnv> env_;
};

TEST_F(ServiceManagerTest, OtherProcessesPingAndDumpARegisteredService) {
  std::shared_ptr<Echo> echo = ndk::SharedRefBase::make<Echo>();
  // The pool must be running before service_dump, in another process, can reach the registered
  // service.
  ABinderProcess_setThreadPoolMaxThreadCount(2);
  ABinderProcess_startThreadPool();
  ASSERT_EQ(AServiceManager_addService(echo->asBinder().get(), "test.IEcho/one"),
            STATUS_OK);

  // In this process the service is the object itself.
  ndk::SpAIBinder local(AServiceManager_checkService("test.IEcho/one"));
  ASSERT_TRUE(local);
  EXPECT_FALSE(AIBinder_isRemote(local.get()));

  std::string output;
  EXPECT_EQ(ServiceDump({"test.IEcho/one", "a", "b"}, &output), 0) << output;
  EXPECT_EQ(output, "echo a b\n");

  // For an unregistered instance, service_dump exits with 1 and names the missing service.
  EXPECT_EQ(ServiceDump({"test.IEcho/two"}, &output), 1);
  EXPECT_EQ(output, "service_dump: test.IEcho/two: no such service\n");
}

TEST_F(ServiceManagerTest, RefusesNamesWithoutAnInstance) {
  std::shared_ptr<Echo> echo = ndk::SharedRefBase::make<Echo>();
  // Each name lacks a descriptor, an instance, or both, so SplitName rejects it; nothing is
  // registered and nothing is found.
  for (const char* name : {"test.IEcho", "/one", "test.IEcho/", ""}) {
    EXPECT_EQ(AServiceManager_addService(echo->asBinder().get(), name),
              STATUS_BAD_VALUE)
        << name;
    EXPECT_EQ(AServiceManager_checkService(name), nullptr) << name;
  }
}

}  // namespace
