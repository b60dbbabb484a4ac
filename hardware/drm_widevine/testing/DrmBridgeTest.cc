// Copyright 2026 The ZiveraOS Authors

#include "hardware/drm_widevine/testing/DrmBridgeTest.h"

#include <sys/mman.h>
#include <unistd.h>

#include <aidl/android/hardware/drm/SecurityLevel.h>

#include "bridgesupport/MojoProcessSupport.h"
#include "hardware/drm_widevine/CdmMapping.h"

namespace arc::test {

using ::aidl::android::hardware::drm::ICryptoPlugin;
using ::aidl::android::hardware::drm::IDrmPlugin;
using ::aidl::android::hardware::drm::KeyRequest;
using ::aidl::android::hardware::drm::KeySetId;
using ::aidl::android::hardware::drm::KeyType;
using ::aidl::android::hardware::drm::SecurityLevel;
using ::aidl::android::hardware::drm::SharedBuffer;
using ::aidl::android::hardware::drm::Uuid;

// Provides the fixture for tests that need a browser. SetUp brings up a container with a fake
// browser host and the bridge HAL, waits until the HAL knows the browser's version, then starts a
// CdmBridge and a DrmFactory over it. Tests drive the fake browser with Browser, check its
// transcript with BrowserSees and BrowserCount, and check the captured log with Logged, each
// waiting within kPromptly. NewDrmPlugin, OpenSession and Provision chain the usual setup, while
// License and SharedMemory build the bytes and buffers given to plugins.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Each key becomes its id bytes, its key bytes and one status byte, end to end. With a 16-byte id
// and key from Id, one key takes 33 bytes and three keys take 99.
std::vector<uint8_t> License(const std::vector<LicenseKey>& keys) {
  std::vector<uint8_t> license;
  for (const LicenseKey& key : keys) {
    license.insert(license.end(), key.id.begin(), key.id.end());
    license.insert(license.end(), key.key.begin(), key.key.end());
    license.push_back(key.status);
  }
  return license;
}

// A non-OK status reads as the service error code, a space and the message, for example "6 empty
// keySetId".
std::string Describe(const ::ndk::ScopedAStatus& status) {
  if (status.isOk())
    return "OK";
  return std::to_string(status.getServiceSpecificError()) + " " +
         status.getMessage();
}

SharedMemory::SharedMemory(int32_t id, size_t size, size_t file_size)
    : id_(id), size_(size), fd_(memfd_create("drm-test-buffer", MFD_CLOEXEC)) {
  // On either failure the test is marked failed but construction goes on, with data_ left
  // unassigned.
  if (fd_.get() < 0 || ftruncate(fd_.get(), static_cast<off_t>(file_size)) != 0) {
    ADD_FAILURE() << "no shared memory";
    return;
  }
  void* data = mmap(nullptr, file_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                    fd_.get(), 0);
  if (data == MAP_FAILED) {
    ADD_FAILURE() << "cannot map the shared memory";
    return;
  }
  data_ = static_cast<uint8_t*>(data);
}

SharedMemory::~SharedMemory() {
  if (data_)
    munmap(data_, size_);
}

// The descriptor is duplicated, so the returned buffer carries its own handle and the fixture's
// fd_ stays open.
SharedBuffer SharedMemory::Registration() const {
  SharedBuffer buffer;
  buffer.bufferId = id_;
  buffer.offset = 0;
  buffer.size = static_cast<int64_t>(size_);
  buffer.handle.fds.push_back(fd_.dup());
  return buffer;
}

SharedBuffer SharedMemory::Range(int64_t offset, int64_t size) const {
  SharedBuffer buffer;
  buffer.bufferId = id_;
  buffer.offset = offset;
  buffer.size = size;
  return buffer;
}

DrmBridgeTest::DrmBridgeTest()
    : container_({ARCBRIDGE_HAL_PATH, FAKE_ARC_HOST_PATH,
                  ARCBRIDGE_HAL_MANIFEST_PATH}) {}

DrmBridgeTest::~DrmBridgeTest() = default;

void DrmBridgeTest::SetUp() {
  std::string reason;
  ASSERT_TRUE(container_.MakeServiceDirectory(&reason)) << reason;
  // When the namespace cannot be entered, the test is skipped rather than failed.
  if (!container_.EnterNamespace(&reason))
    GTEST_SKIP() << reason;
  ASSERT_TRUE(container_.StartHost());
  ASSERT_TRUE(container_.StartHal());
  ASSERT_TRUE(container_.WaitForService()) << container_.HalTranscript();
  // The HAL drops a CDM registration until it knows the browser's version.
  ASSERT_TRUE(container_.hal().WaitFor(kBrowserVersionKnown,
                                       base::Seconds(kPromptly.count()),
                                       /*substring=*/true))
      << container_.HalTranscript();

  // The bridge starts only once the HAL is ready. SetUp then waits for the browser's cdm-init and
  // the connected log, so each test begins with a live CdmHost.
  bridge_ = new CdmBridge(MojoProcessSupport::GetInstance());
  bridge_->start();
  factory_ = ::ndk::SharedRefBase::make<DrmFactory>(bridge_);
  ASSERT_TRUE(BrowserSees("cdm-init"));
  ASSERT_TRUE(Logged("CdmBridge: CdmHost connected"));
}

bool DrmBridgeTest::Browser(const std::string& command) {
  // The command's first word names its acknowledgement. Counting acknowledgements first and
  // waiting for one more keeps an earlier "cdm-renewal ok" from satisfying a second cdm-renewal.
  const std::string name = command.substr(0, command.find(' '));
  const int before = BrowserCount(name + " ok");
  return container_.host().Send(command) && BrowserSees(name + " ok", before + 1);
}

bool DrmBridgeTest::BrowserSees(const std::string& event, int count) {
  // Matches whole lines, not substrings, until count of them are seen or time runs out; on timeout
  // the full transcript goes into the failure.
  if (container_.host().WaitFor(event, base::Seconds(kPromptly.count()),
                                /*substring=*/false, count)) {
    return true;
  }
  ADD_FAILURE() << "the browser never saw \"" << event << "\":\n"
                << container_.host().Transcript();
  return false;
}

int DrmBridgeTest::BrowserCount(const std::string& event) {
  return container_.host().Count(event);
}

bool DrmBridgeTest::Logged(const std::string& text, size_t count) {
  if (log_.WaitFor(text, kPromptly, count))
    return true;
  std::string lines;
  for (const auto& line : log_.Lines())
    lines += "  " + line.tag + ": " + line.message + "\n";
  ADD_FAILURE() << "never logged \"" << text << "\":\n" << lines;
  return false;
}

std::shared_ptr<IDrmPlugin> DrmBridgeTest::NewDrmPlugin(
    std::shared_ptr<RecordingListener> listener) {
  std::shared_ptr<IDrmPlugin> plugin;
  ::ndk::ScopedAStatus status =
      factory_->createDrmPlugin(Uuid{WidevineUuid()}, "org.example.player", &plugin);
  EXPECT_TRUE(status.isOk()) << Describe(status);
  // The listener is attached only when the plugin was created and a listener was given.
  if (plugin && listener)
    plugin->setListener(listener);
  return plugin;
}

std::shared_ptr<ICryptoPlugin> DrmBridgeTest::NewCryptoPlugin(
    const std::vector<uint8_t>& session_id) {
  std::shared_ptr<ICryptoPlugin> plugin;
  ::ndk::ScopedAStatus status =
      factory_->createCryptoPlugin(Uuid{WidevineUuid()}, session_id, &plugin);
  EXPECT_TRUE(status.isOk()) << Describe(status);
  return plugin;
}

std::vector<uint8_t> DrmBridgeTest::OpenSession(IDrmPlugin* plugin) {
  std::vector<uint8_t> id;
  ::ndk::ScopedAStatus status =
      plugin->openSession(SecurityLevel::SW_SECURE_CRYPTO, &id);
  EXPECT_TRUE(status.isOk()) << Describe(status);
  return id;
}

std::vector<uint8_t> DrmBridgeTest::Provision(IDrmPlugin* plugin,
                                              const std::vector<uint8_t>& session_id,
                                              const std::vector<LicenseKey>& keys,
                                              KeyType type) {
  KeyRequest request;
  ::ndk::ScopedAStatus status = plugin->getKeyRequest(
      session_id, Bytes("pssh"), "video/mp4", type, {}, &request);
  EXPECT_TRUE(status.isOk()) << Describe(status);
  KeySetId key_set;
  status = plugin->provideKeyResponse(session_id, License(keys), &key_set);
  // Both failures are non-fatal expectations, so the caller still receives a key set id and
  // decides itself whether to stop.
  EXPECT_TRUE(status.isOk()) << Describe(status);
  return key_set.keySetId;
}

}  // namespace arc::test
