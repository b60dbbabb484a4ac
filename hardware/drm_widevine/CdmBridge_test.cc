// Copyright 2026 The ZiveraOS Authors
// The bridge's bounded waits on the browser's CDM, and its registration
// again after the bridge HAL restarts. Each wait runs in a test of its own
// so that they can run side by side.

#include "hardware/drm_widevine/CdmBridge.h"

#include <signal.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hardware/drm_widevine/testing/DrmBridgeTest.h"

namespace arc {
namespace {

using ::aidl::android::hardware::drm::DecryptArgs;
using ::aidl::android::hardware::drm::DestinationBuffer;
using ::aidl::android::hardware::drm::ICryptoPlugin;
using ::aidl::android::hardware::drm::IDrmPlugin;
using ::aidl::android::hardware::drm::KeyRequest;
using ::aidl::android::hardware::drm::KeySetId;
using ::aidl::android::hardware::drm::KeyType;
using ::aidl::android::hardware::drm::Mode;
using test::Bytes;
using test::Describe;
using test::DrmBridgeTest;
using test::LicenseKey;
using test::SharedMemory;
using test::Text;

const LicenseKey kKey{std::vector<uint8_t>(16, 'a'),
                      std::vector<uint8_t>(16, 'k'), 0};

// A clear-keyed CTR sample of 32 bytes through |crypto|; the status.
std::string DecryptOnce(ICryptoPlugin* crypto) {
  SharedMemory source(1, 256);
  SharedMemory destination(2, 256);
  crypto->setSharedBufferBase(source.Registration());
  crypto->setSharedBufferBase(destination.Registration());
  DecryptArgs args;
  args.mode = Mode::AES_CTR;
  args.keyId = kKey.id;
  args.iv = std::vector<uint8_t>(16, 1);
  args.subSamples = {{0, 32}};
  args.source = source.Range(0, 32);
  args.destination.set<DestinationBuffer::nonsecureMemory>(
      destination.Range(0, 32));
  int32_t written = 0;
  return Describe(crypto->decrypt(args, &written));
}

TEST_F(DrmBridgeTest, DecryptGivesUpAfterTwoSeconds) {
  std::shared_ptr<IDrmPlugin> drm = NewDrmPlugin();
  const std::vector<uint8_t> session = OpenSession(drm.get());
  Provision(drm.get(), session, {kKey});
  std::shared_ptr<ICryptoPlugin> crypto = NewCryptoPlugin(session);

  ASSERT_TRUE(Browser("cdm-delay Decrypt 3000"));
  EXPECT_EQ(DecryptOnce(crypto.get()), "12 CDM Decrypt failed");
  EXPECT_TRUE(Logged("CdmBridge: Decrypt timed out"));
  // The answer comes after the caller left; the next call is unharmed.
  ASSERT_TRUE(BrowserSees("cdm-late-reply Decrypt"));
  ASSERT_TRUE(Browser("cdm-delay Decrypt 0"));
  EXPECT_EQ(DecryptOnce(crypto.get()), "OK");
}

TEST_F(DrmBridgeTest, UpdateSessionGivesUpAfterFiveSeconds) {
  std::shared_ptr<IDrmPlugin> drm = NewDrmPlugin();
  const std::vector<uint8_t> session = OpenSession(drm.get());
  KeyRequest request;
  ASSERT_TRUE(drm->getKeyRequest(session, Bytes("pssh"), "video/mp4",
                                 KeyType::STREAMING, {}, &request)
                  .isOk());

  ASSERT_TRUE(Browser("cdm-delay UpdateSession 6000"));
  KeySetId key_set;
  EXPECT_EQ(Describe(drm->provideKeyResponse(session, test::License({kKey}),
                                             &key_set)),
            "12 CDM UpdateSession failed");
  EXPECT_TRUE(Logged("CdmBridge: UpdateSession timed out"));
  ASSERT_TRUE(BrowserSees("cdm-late-reply UpdateSession"));
  ASSERT_TRUE(Browser("cdm-delay UpdateSession 0"));
  EXPECT_TRUE(drm->provideKeyResponse(session, test::License({kKey}), &key_set)
                  .isOk());
}

TEST_F(DrmBridgeTest, CreateCdmIsTriedAgainAfterTenSeconds) {
  std::shared_ptr<IDrmPlugin> drm = NewDrmPlugin();
  const std::vector<uint8_t> first = OpenSession(drm.get());
  ASSERT_TRUE(Browser("cdm-delay CreateCdm 11000"));
  KeyRequest request;
  EXPECT_EQ(Describe(drm->getKeyRequest(first, Bytes("pssh"), "video/mp4",
                                        KeyType::STREAMING, {}, &request)),
            "8 CDM CreateSessionAndGenerateRequest failed");
  EXPECT_TRUE(
      Logged("CdmBridge: CreateCdm timed out; will retry on the next request"));

  // The next request makes a new CDM at once.
  ASSERT_TRUE(Browser("cdm-delay CreateCdm 0"));
  ASSERT_EQ(Describe(drm->getKeyRequest(first, Bytes("pssh"), "video/mp4",
                                        KeyType::STREAMING, {}, &request)),
            "OK");
  EXPECT_EQ(BrowserCount("cdm-call CreateCdm com.widevine.alpha"), 2);

  // The first attempt's late answer changes nothing: the CDM in use stays.
  ASSERT_TRUE(BrowserSees("cdm-late-reply CreateCdm"));
  EXPECT_TRUE(Logged("CdmBridge: ignoring CreateCdm result 0 of an attempt given up"));
  const std::vector<uint8_t> second = OpenSession(drm.get());
  Provision(drm.get(), second, {kKey});
  EXPECT_EQ(BrowserCount("cdm-call CreateCdm com.widevine.alpha"), 2);
}

TEST_F(DrmBridgeTest, RegistersAgainAfterTheBridgeHalRestarts) {
  std::shared_ptr<IDrmPlugin> drm = NewDrmPlugin();
  Provision(drm.get(), OpenSession(drm.get()), {kKey});

  container_.hal().Kill(SIGKILL);
  EXPECT_TRUE(Logged("CdmBridge: CdmInstance binding lost"));
  ASSERT_TRUE(container_.StartHal());
  // The bridge registers as soon as the service is back; the HAL has
  // usually learnt the browser's version by then (it drops the
  // registration otherwise, and the waits below fail).
  ASSERT_TRUE(container_.WaitForService(2)) << container_.HalTranscript();
  ASSERT_TRUE(Logged("CdmBridge: ARC bridge ready, registering CdmInstance", 2));
  ASSERT_TRUE(BrowserSees("cdm-init", 2));
  ASSERT_TRUE(Logged("CdmBridge: CdmHost connected", 2));

  // A new CDM on the new host serves a new session.
  const std::vector<uint8_t> session = OpenSession(drm.get());
  EXPECT_EQ(Text(Provision(drm.get(), session, {kKey})), "session-2");
  EXPECT_EQ(BrowserCount("cdm-call CreateCdm com.widevine.alpha"), 2);
  std::shared_ptr<ICryptoPlugin> crypto = NewCryptoPlugin(session);
  EXPECT_EQ(DecryptOnce(crypto.get()), "OK");
}

}  // namespace
}  // namespace arc
