// Copyright 2026 The ZiveraOS Authors

#include "hardware/drm_widevine/DrmPlugin.h"

#include <string>
#include <vector>

#include "bridgesupport/MojoProcessSupport.h"
#include "gtest/gtest.h"
#include "hardware/drm_widevine/CdmMapping.h"
#include "hardware/drm_widevine/testing/DrmBridgeTest.h"

namespace arc {
namespace {

using ::aidl::android::hardware::drm::IDrmPlugin;
using ::aidl::android::hardware::drm::KeyRequest;
using ::aidl::android::hardware::drm::KeyRequestType;
using ::aidl::android::hardware::drm::KeySetId;
using ::aidl::android::hardware::drm::KeyType;
using ::aidl::android::hardware::drm::OpaqueData;
using ::aidl::android::hardware::drm::ProvideProvisionResponseResult;
using ::aidl::android::hardware::drm::ProvisionRequest;
using ::aidl::android::hardware::drm::SecureStop;
using ::aidl::android::hardware::drm::SecureStopId;
using ::aidl::android::hardware::drm::SecurityLevel;
using test::Bytes;
using test::Describe;
using test::DrmBridgeTest;
using test::LicenseKey;
using test::RecordingListener;
using test::Text;

// Tests the Widevine DrmPlugin in two settings. DrmPluginTest builds a plugin over a bridge that
// is never started, so it checks only the answers the plugin gives without a browser. The
// DrmBridgeTest cases run against a fake browser host and check key requests, license responses,
// offline release, listener events and renewal order. Statuses are compared as text from Describe,
// which gives "OK" or the service error code followed by its message. Effects on the browser side
// are checked through the host's transcript, and Id builds 16-byte key or key-id values from one
// repeated character.
std::vector<uint8_t> Id(char fill) {
  return std::vector<uint8_t>(16, static_cast<uint8_t>(fill));
}

// Without a browser: what the plugin answers by itself.
class DrmPluginTest : public testing::Test {
 protected:
  // Reads a property as text, and on failure returns Describe's text instead, so an unsupported
  // name compares as "6 unsupported property" in the same table as real values.
  std::string Property(const std::string& name) {
    std::string value;
    ::ndk::ScopedAStatus status = plugin_->getPropertyString(name, &value);
    return status.isOk() ? value : Describe(status);
  }

  // The bridge is built but start() is never called, unlike in DrmBridgeTest::SetUp, so every call
  // that needs the browser fails and only the plugin's own answers are exercised.
  android::sp<CdmBridge> bridge_ = new CdmBridge(MojoProcessSupport::GetInstance());
  // Plugins are reference-counted binder objects, so they are created through SharedRefBase::make
  // rather than with a plain new.
  std::shared_ptr<DrmPlugin> plugin_ = ::ndk::SharedRefBase::make<DrmPlugin>(bridge_);
};

TEST_F(DrmPluginTest, OpensSoftwareSessionsOnly) {
  std::vector<uint8_t> id;
  // Each hardware-backed level is refused with the same message, and the streamed level number
  // shows which iteration failed.
  for (SecurityLevel level :
       {SecurityLevel::HW_SECURE_CRYPTO, SecurityLevel::HW_SECURE_DECODE,
        SecurityLevel::HW_SECURE_ALL}) {
    EXPECT_EQ(Describe(plugin_->openSession(level, &id)),
              "4 osmer Widevine is L3 (software) only")
        << static_cast<int>(level);
  }
  // Refused opens must leave no session behind, so the count is still zero here.
  EXPECT_EQ(Property("numberOfOpenSessions"), "0");
  ASSERT_TRUE(plugin_->openSession(SecurityLevel::SW_SECURE_CRYPTO, &id).isOk());
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(Property("numberOfOpenSessions"), "1");

  std::vector<uint8_t> other;
  // DEFAULT is accepted as well as SW_SECURE_CRYPTO, and each open yields a distinct 16-byte id.
  ASSERT_TRUE(plugin_->openSession(SecurityLevel::DEFAULT, &other).isOk());
  EXPECT_NE(id, other);
  EXPECT_EQ(Property("numberOfOpenSessions"), "2");

  EXPECT_TRUE(plugin_->closeSession(id).isOk());
  // Closing the same id twice fails the second time, and the count drops only once, from 2 to 1.
  EXPECT_EQ(Describe(plugin_->closeSession(id)), "3 unknown session");
  EXPECT_EQ(Property("numberOfOpenSessions"), "1");
}

TEST_F(DrmPluginTest, KeyRequestsWaitForTheBrowser) {
  std::vector<uint8_t> id;
  ASSERT_TRUE(plugin_->openSession(SecurityLevel::SW_SECURE_CRYPTO, &id).isOk());
  KeyRequest request;
  // With no connected bridge the key request fails with the bridge error, even though openSession
  // above succeeded without it.
  EXPECT_EQ(Describe(plugin_->getKeyRequest(id, Bytes("pssh"), "video/mp4",
                                            KeyType::STREAMING, {}, &request)),
            "8 ARC CDM bridge not connected");
}

TEST_F(DrmPluginTest, AnswersItsProperties) {
  // Fixed answers. numberOfOpenSessions is 0 because this test opens no session, and
  // deviceUniqueId is expected to fail.
  const std::vector<std::pair<std::string, std::string>> kTable = {
      {"vendor", "Google"},
      {"version", "1.0"},
      {"description", "Widevine CDM"},
      {"algorithms", ""},
      {"securityLevel", "L3"},
      {"systemId", "4464"},
      {"hdcpLevel", "HDCP_NONE"},
      {"maxHdcpLevel", "HDCP_NONE"},
      {"usageReportingSupport", "false"},
      {"oemCryptoApiVersion", "0"},
      {"maxNumberOfSessions", "16"},
      {"numberOfOpenSessions", "0"},
      {"deviceUniqueId", "6 unsupported property"},
  };
  for (const auto& [name, value] : kTable)
    EXPECT_EQ(Property(name), value) << name;

  // These three names accept any value. vendor, which getPropertyString does answer, is refused
  // for both string and byte-array writes.
  for (const char* name : {"appId", "privacyMode", "sessionSharing"})
    EXPECT_TRUE(plugin_->setPropertyString(name, "x").isOk()) << name;
  EXPECT_EQ(Describe(plugin_->setPropertyString("vendor", "x")),
            "6 unsupported property");
  EXPECT_EQ(Describe(plugin_->setPropertyByteArray("vendor", Bytes("x"))),
            "6 unsupported property");
}

TEST_F(DrmPluginTest, RefusesWhatChromeOwnsOrNobodyHas) {
  ProvisionRequest provision;
  // Both halves of provisioning are refused whatever the arguments.
  EXPECT_EQ(Describe(plugin_->getProvisionRequest("", "", &provision)),
            "4 provisioning is handled by Chrome");
  ProvideProvisionResponseResult provided;
  EXPECT_EQ(Describe(plugin_->provideProvisionResponse(Bytes("r"), &provided)),
            "4 provisioning is handled by Chrome");

  // Every secure-stop call, whether it reads, releases or removes, gets the same refusal.
  const std::string kNoStops = "6 secure stops are not supported";
  SecureStop stop;
  std::vector<SecureStop> stops;
  std::vector<SecureStopId> ids;
  EXPECT_EQ(Describe(plugin_->getSecureStop(SecureStopId{Bytes("s")}, &stop)), kNoStops);
  EXPECT_EQ(Describe(plugin_->getSecureStops(&stops)), kNoStops);
  EXPECT_EQ(Describe(plugin_->getSecureStopIds(&ids)), kNoStops);
  EXPECT_EQ(Describe(plugin_->releaseAllSecureStops()), kNoStops);
  EXPECT_EQ(Describe(plugin_->releaseSecureStop(SecureStopId{Bytes("s")})), kNoStops);
  EXPECT_EQ(Describe(plugin_->releaseSecureStops(OpaqueData{Bytes("s")})), kNoStops);
  EXPECT_EQ(Describe(plugin_->removeAllSecureStops()), kNoStops);
  EXPECT_EQ(Describe(plugin_->removeSecureStop(SecureStopId{Bytes("s")})), kNoStops);

  std::vector<uint8_t> id;
  ASSERT_TRUE(plugin_->openSession(SecurityLevel::SW_SECURE_CRYPTO, &id).isOk());
  // An empty KeySetId is rejected before any bridge call; otherwise this unstarted bridge would
  // report "not connected" instead.
  EXPECT_EQ(Describe(plugin_->restoreKeys(id, KeySetId{})), "6 empty keySetId");
  EXPECT_EQ(Describe(plugin_->removeOfflineLicense(KeySetId{})), "6 empty keySetId");
  KeySetId key_set;
  // An empty license response is likewise refused before reaching the CDM.
  EXPECT_EQ(Describe(plugin_->provideKeyResponse(id, {}, &key_set)),
            "6 empty key response");
}

TEST_F(DrmBridgeTest, ExchangesALicense) {
  auto listener = ::ndk::SharedRefBase::make<RecordingListener>();
  // NewDrmPlugin attaches the recording listener, which later receives the keys-change line.
  std::shared_ptr<IDrmPlugin> plugin = NewDrmPlugin(listener);
  const std::vector<uint8_t> session = OpenSession(plugin.get());

  KeyRequest request;
  ASSERT_EQ(Describe(plugin->getKeyRequest(session, Bytes("pssh-box"),
                                           "video/mp4", KeyType::STREAMING, {},
                                           &request)),
            "OK");
  // The fake browser puts the init data into its license request, so seeing the pssh bytes here
  // shows they reached the CDM unchanged.
  EXPECT_EQ(Text(request.request), "license-request:pssh-box");
  EXPECT_EQ(request.requestType, KeyRequestType::INITIAL);
  EXPECT_EQ(request.defaultUrl, "");
  // The first key request also creates the CDM for the Widevine key system.
  EXPECT_TRUE(BrowserSees("cdm-call CreateCdm com.widevine.alpha"));
  EXPECT_TRUE(BrowserSees("cdm-call CreateSessionAndGenerateRequest 0 cenc"));

  // One key in each status the CDM reports, in its order.
  std::vector<LicenseKey> keys;
  // The listener line lists the session, then new=1, then each key id with its mapped status. For
  // example, status 3 gives sixteen 'd' characters followed by :2.
  std::string expected = "keys " + Text(session) + " new=1";
  // CDM status i, used here as the index, is reported to the listener as kMapped[i]. Statuses 2
  // and 3 both become 2, and 1 and 5 both become 1.
  const int kMapped[] = {0, 1, 2, 2, 3, 1, 4};
  for (uint8_t status = 0; status <= 6; ++status) {
    // Each key gets its own id, counting up from 'a', so the listener's entries can be told apart;
    // all keys share one key value.
    keys.push_back({Id(static_cast<char>('a' + status)), Id('k'), status});
    expected += " " + std::string(16, static_cast<char>('a' + status)) + ":" +
                std::to_string(kMapped[status]);
  }
  KeySetId key_set;
  ASSERT_EQ(Describe(plugin->provideKeyResponse(session, test::License(keys),
                                                &key_set)),
            "OK");
  // The key set id is the CDM session's name as text.
  EXPECT_EQ(Text(key_set.keySetId), "session-1");
  EXPECT_TRUE(listener->WaitFor(expected));
}

TEST_F(DrmBridgeTest, ReleasesAnOfflineLicenseByItsKeySetId) {
  std::shared_ptr<IDrmPlugin> plugin = NewDrmPlugin();
  const std::vector<uint8_t> session = OpenSession(plugin.get());
  const std::vector<uint8_t> key_set =
      Provision(plugin.get(), session, {{Id('a'), Id('k'), 0}}, KeyType::OFFLINE);
  // An OFFLINE key request shows 1 in the session call, where the STREAMING ones show 0.
  EXPECT_TRUE(BrowserSees("cdm-call CreateSessionAndGenerateRequest 1 cenc"));
  ASSERT_EQ(Text(key_set), "session-1");
  // The session is closed first, so the release below works from the stored key set id alone.
  ASSERT_TRUE(plugin->closeSession(session).isOk());

  KeyRequest request;
  // For a RELEASE request the scope is the key set id rather than a session, and no init data is
  // needed.
  ASSERT_EQ(Describe(plugin->getKeyRequest(key_set, {}, "video/mp4",
                                           KeyType::RELEASE, {}, &request)),
            "OK");
  // The stored license is loaded into the CDM before its release message is produced.
  EXPECT_TRUE(BrowserSees("cdm-call LoadSession session-1"));
  EXPECT_EQ(Text(request.request), "license-release:session-1");
  EXPECT_EQ(request.requestType, KeyRequestType::RELEASE);

  KeySetId released;
  ASSERT_EQ(Describe(plugin->provideKeyResponse(key_set, Bytes("release-ack"),
                                                &released)),
            "OK");
  // Acknowledging the release returns the same key set id that was passed as scope.
  EXPECT_EQ(released.keySetId, key_set);

  // Released: the CDM no longer has it to restore.
  const std::vector<uint8_t> again = OpenSession(plugin.get());
  // Once released, the license can no longer be loaded by the CDM, so restoreKeys fails in
  // LoadSession.
  EXPECT_EQ(Describe(plugin->restoreKeys(again, KeySetId{key_set})),
            "3 CDM LoadSession failed");
  // An empty scope on a RELEASE request is rejected as an empty key set id.
  EXPECT_EQ(Describe(plugin->getKeyRequest({}, {}, "video/mp4", KeyType::RELEASE,
                                           {}, &request)),
            "6 empty keySetId");
}

TEST_F(DrmBridgeTest, ListenerHearsTheSessionsEvents) {
  auto listener = ::ndk::SharedRefBase::make<RecordingListener>();
  std::shared_ptr<IDrmPlugin> plugin = NewDrmPlugin(listener);
  const std::vector<uint8_t> session = OpenSession(plugin.get());
  Provision(plugin.get(), session, {{Id('a'), Id('k'), 0}});
  const std::string id = Text(session);

  // Each command is acknowledged by the fake browser before the matching listener line is awaited.
  ASSERT_TRUE(Browser("cdm-renewal"));
  EXPECT_TRUE(listener->WaitFor("event 1 " + id));
  ASSERT_TRUE(Browser("cdm-expiry 1.5"));
  // The browser's 1.5 reaches the listener as 1500, a factor of a thousand, and 0 stays 0.
  EXPECT_TRUE(listener->WaitFor("expiry " + id + " 1500"));
  ASSERT_TRUE(Browser("cdm-expiry 0"));
  EXPECT_TRUE(listener->WaitFor("expiry " + id + " 0"));
  // A close on the browser side is reported to the listener as a lost session.
  ASSERT_TRUE(Browser("cdm-close"));
  EXPECT_TRUE(listener->WaitFor("lost " + id));
}

TEST_F(DrmBridgeTest, RenewalsAreHandedOutOldestFirst) {
  auto listener = ::ndk::SharedRefBase::make<RecordingListener>();
  std::shared_ptr<IDrmPlugin> plugin = NewDrmPlugin(listener);
  const std::vector<uint8_t> session = OpenSession(plugin.get());
  Provision(plugin.get(), session, {{Id('a'), Id('k'), 0}});

  // Two renewals before the application reads either.
  ASSERT_TRUE(Browser("cdm-renewal"));
  ASSERT_TRUE(Browser("cdm-renewal"));
  // Waits for the second event line, so both renewals are queued before either is read.
  ASSERT_TRUE(listener->WaitFor("event 1 " + Text(session), 2));
  // The two renewals come back in the order sent, numbered 1 then 2, and each is typed RENEWAL.
  for (const char* expected :
       {"license-renewal:session-1:1", "license-renewal:session-1:2"}) {
    KeyRequest request;
    ASSERT_EQ(Describe(plugin->getKeyRequest(session, {}, "video/mp4",
                                             KeyType::STREAMING, {}, &request)),
              "OK");
    EXPECT_EQ(Text(request.request), expected);
    EXPECT_EQ(request.requestType, KeyRequestType::RENEWAL);
  }
  // Renewals open no new CDM session: the create call happened once, during provisioning.
  EXPECT_EQ(BrowserCount("cdm-call CreateSessionAndGenerateRequest 0 cenc"), 1);
}

TEST_F(DrmBridgeTest, ServiceCertificateReachesTheCdm) {
  std::shared_ptr<IDrmPlugin> plugin = NewDrmPlugin();
  // serviceCertificate is forwarded to the browser's CDM byte for byte, even with no session open.
  EXPECT_TRUE(plugin->setPropertyByteArray("serviceCertificate",
                                           Bytes("certificate-bytes"))
                  .isOk());
  EXPECT_TRUE(BrowserSees("cdm-certificate certificate-bytes"));
}

TEST_F(DrmBridgeTest, NoWidevineInTheBrowserRefusesPlugins) {
  // Makes the fake browser's CreateCdm return 1 before any plugin exists, so no CDM is ever
  // created.
  ASSERT_TRUE(Browser("cdm-create-result 1"));
  std::shared_ptr<IDrmPlugin> plugin = NewDrmPlugin();
  const std::vector<uint8_t> session = OpenSession(plugin.get());
  KeyRequest request;
  // The failure surfaces only at the first key request, since openSession above still succeeded.
  EXPECT_EQ(Describe(plugin->getKeyRequest(session, Bytes("pssh"), "video/mp4",
                                           KeyType::STREAMING, {}, &request)),
            "4 CDM CreateSessionAndGenerateRequest failed");
  EXPECT_TRUE(Logged("CdmBridge: CreateCdm returned 1"));

  std::shared_ptr<IDrmPlugin> drm;
  // Once CreateCdm has failed, the factory refuses both drm and crypto plugins for Widevine.
  EXPECT_EQ(Describe(factory_->createDrmPlugin(
                ::aidl::android::hardware::drm::Uuid{WidevineUuid()}, "app", &drm)),
            "4 no Widevine CDM on the Chrome side");
  std::shared_ptr<::aidl::android::hardware::drm::ICryptoPlugin> crypto;
  EXPECT_EQ(Describe(factory_->createCryptoPlugin(
                ::aidl::android::hardware::drm::Uuid{WidevineUuid()}, {}, &crypto)),
            "4 no Widevine CDM on the Chrome side");
  EXPECT_TRUE(Logged("createCryptoPlugin: Chrome reports no Widevine CDM available"));
}

}  // namespace
}  // namespace arc
