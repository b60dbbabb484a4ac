// Copyright 2026 The ZiveraOS Authors

#include "hardware/drm_widevine/DrmFactory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <aidl/android/hardware/drm/IDrmFactory.h>

#include "bridgesupport/MojoProcessSupport.h"
#include "gtest/gtest.h"
#include "hardware/drm_widevine/CdmMapping.h"
#include "hardware/drm_widevine/testing/DrmBridgeTest.h"
#include "testing/android_container.h"
#include "testing/child_process.h"

namespace arc {
namespace {

using ::aidl::android::hardware::drm::CryptoSchemes;
using ::aidl::android::hardware::drm::ICryptoPlugin;
using ::aidl::android::hardware::drm::IDrmPlugin;
using ::aidl::android::hardware::drm::SecurityLevel;
using ::aidl::android::hardware::drm::Uuid;
using test::Describe;
using zivera::test::AndroidContainer;
using zivera::test::ChildProcess;

// Everything |fd| holds from its start.
std::string Contents(int fd) {
  // Rewinds first, because dump leaves the offset at the end of what it wrote. Reads until end of
  // file or a read error.
  std::string text;
  char buffer[512];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buffer, sizeof(buffer))) > 0)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

class DrmFactoryTest : public testing::Test {
 protected:
  // Nothing connects this bridge to a host, so the dump test expects "no" for the connection.
  android::sp<CdmBridge> bridge_ = new CdmBridge(MojoProcessSupport::GetInstance());
  std::shared_ptr<DrmFactory> factory_ =
      ::ndk::SharedRefBase::make<DrmFactory>(bridge_);
};

TEST_F(DrmFactoryTest, MakesPluginsOnlyForWidevine) {
  Uuid other{WidevineUuid()};
  // The UUID differs from the accepted one only in the last bit of its last byte, so even a near
  // match must be refused.
  other.uuid[15] ^= 1;
  std::shared_ptr<IDrmPlugin> drm;
  EXPECT_EQ(Describe(factory_->createDrmPlugin(other, "app", &drm)),
            "6 not the Widevine UUID");
  std::shared_ptr<ICryptoPlugin> crypto;
  EXPECT_EQ(Describe(factory_->createCryptoPlugin(other, {}, &crypto)),
            "6 not the Widevine UUID");
  // A refused call must leave the output plugins null.
  EXPECT_FALSE(drm);
  EXPECT_FALSE(crypto);

  EXPECT_TRUE(factory_->createDrmPlugin(Uuid{WidevineUuid()}, "app", &drm).isOk());
  // Empty init data is still accepted; the crypto plugin is simply left unbound.
  EXPECT_TRUE(factory_->createCryptoPlugin(Uuid{WidevineUuid()}, {}, &crypto).isOk());
  EXPECT_TRUE(drm);
  EXPECT_TRUE(crypto);
}

TEST_F(DrmFactoryTest, OffersWidevineAtL3ForItsContentTypes) {
  CryptoSchemes schemes;
  ASSERT_TRUE(factory_->getSupportedCryptoSchemes(&schemes).isOk());
  ASSERT_EQ(schemes.uuids.size(), 1u);
  EXPECT_EQ(schemes.uuids[0].uuid, WidevineUuid());
  std::vector<std::string> mimes;
  for (const auto& type : schemes.mimeTypes) {
    mimes.push_back(type.mime);
    EXPECT_EQ(type.minLevel, SecurityLevel::SW_SECURE_CRYPTO) << type.mime;
    EXPECT_EQ(type.maxLevel, SecurityLevel::SW_SECURE_CRYPTO) << type.mime;
  }
  // The comparison is on an ordered vector, so it also checks that the types come in the factory's
  // loop order.
  EXPECT_EQ(mimes, (std::vector<std::string>{"video/mp4", "audio/mp4",
                                             "video/webm", "audio/webm",
                                             "cenc", "webm"}));
}

TEST_F(DrmFactoryTest, DumpsItsState) {
  std::shared_ptr<IDrmPlugin> drm;
  ASSERT_TRUE(factory_->createDrmPlugin(Uuid{WidevineUuid()}, "app", &drm).isOk());
  std::vector<uint8_t> session;
  // One session opened through the plugin goes to the factory's shared bridge, which is why the
  // dump counts 1.
  ASSERT_TRUE(drm->openSession(SecurityLevel::SW_SECURE_CRYPTO, &session).isOk());

  // An in-memory file holds the dump so that Contents can read it back.
  const int fd = memfd_create("dump", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(factory_->dump(fd, nullptr, 0), STATUS_OK);
  EXPECT_EQ(Contents(fd),
            "osmer Widevine (L3, via Chrome's library CDM)\n"
            "  ARC CdmHost connected: no\n"
            "  open sessions: 1\n");
  close(fd);
  // The expected value is the raw number of the status returned for a negative descriptor.
  EXPECT_EQ(factory_->dump(-1, nullptr, 0), -22);
}

// drm-bridge-service as the container starts it, next to arcbridge-hal and
// the stand-in browser.
TEST(DrmBridgeServiceTest, RegistersTheFactoryForOtherProcesses) {
  AndroidContainer container({ARCBRIDGE_HAL_PATH, FAKE_ARC_HOST_PATH,
                              ARCBRIDGE_HAL_MANIFEST_PATH});
  std::string reason;
  ASSERT_TRUE(container.MakeServiceDirectory(&reason)) << reason;
  // The test is skipped rather than failed when the environment does not allow entering the
  // namespace.
  if (!container.EnterNamespace(&reason))
    GTEST_SKIP() << reason;
  ASSERT_TRUE(container.StartHost());
  ASSERT_TRUE(container.StartHal());
  // The HAL must report the browser version before the service starts.
  ASSERT_TRUE(container.hal().WaitFor(test::kBrowserVersionKnown,
                                      base::Seconds(20), /*substring=*/true))
      << container.HalTranscript();

  ChildProcess service;
  std::string error;
  ASSERT_TRUE(service.Start({DRM_BRIDGE_SERVICE_PATH}, container.Environment(),
                            &error))
      << error;
  constexpr char kName[] = "android.hardware.drm.IDrmFactory/widevine";
  ASSERT_TRUE(service.WaitFor(std::string("registered ") + kName,
                              base::Seconds(20), /*substring=*/true))
      << service.Transcript();
  // Waiting for the connection makes the dump below report "yes".
  ASSERT_TRUE(service.WaitFor("CdmBridge: CdmHost connected", base::Seconds(20),
                              /*substring=*/true))
      << service.Transcript() << container.HalTranscript();

  ChildProcess dump;
  ASSERT_TRUE(dump.Start({SERVICE_DUMP_PATH, kName}, container.Environment(),
                         &error))
      << error;
  // The dump tool must exit cleanly and print exactly the factory's text; no plugin opened a
  // session, so the count is 0.
  const int status = dump.WaitForExit(base::Seconds(20));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dump.Transcript();
  EXPECT_EQ(dump.Transcript(),
            "osmer Widevine (L3, via Chrome's library CDM)\n"
            "  ARC CdmHost connected: yes\n"
            "  open sessions: 0\n");
}

}  // namespace
}  // namespace arc
