// Copyright 2026 The ZiveraOS Authors

#include "hardware/drm_widevine/CryptoPlugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bridgesupport/MojoProcessSupport.h"
#include "gtest/gtest.h"
#include "hardware/drm_widevine/testing/DrmBridgeTest.h"
#include "tools/fake_arc_host/sample_cipher.h"

namespace arc {
namespace {

using ::aidl::android::hardware::drm::DecryptArgs;
using ::aidl::android::hardware::drm::DestinationBuffer;
using ::aidl::android::hardware::drm::ICryptoPlugin;
using ::aidl::android::hardware::drm::IDrmPlugin;
using ::aidl::android::hardware::drm::Mode;
using ::aidl::android::hardware::drm::SharedBuffer;
using ::aidl::android::hardware::drm::SubSample;
using test::Describe;
using test::DrmBridgeTest;
using test::SharedMemory;

// Buffer ids the fixture registers its source and destination memory under; a range names its
// buffer by this id, and the cases below use id 9 for a buffer never registered and id 3 for one
// registered but not mapped.
constexpr int32_t kSource = 1;
constexpr int32_t kDestination = 2;
// Both buffers are 4096 bytes, so a source range of kBufferSize bytes starting at 64 already runs
// past the end.
constexpr size_t kBufferSize = 4096;

// Bytes seed + 7*i cut to 8 bits; for example seed 3 gives 3, 10, 17, and index 37 gives 262,
// stored as 6.
std::vector<uint8_t> Filled(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A sample of |subsamples| from the source buffer at 100 (64 + 36) to the
// destination buffer at 16.
DecryptArgs Sample(Mode mode,
                   const std::vector<SubSample>& subsamples,
                   const SharedMemory& source,
                   const SharedMemory& destination) {
  // The range size is the sum of clear and encrypted bytes over all subsamples; {{4, 32}} gives 36
  // and {{5, 32}, {3, 21}} gives 61.
  int64_t size = 0;
  for (const SubSample& subsample : subsamples)
    size += subsample.numBytesOfClearData + subsample.numBytesOfEncryptedData;
  DecryptArgs args;
  args.mode = mode;
  args.keyId = std::vector<uint8_t>(16, 'a');
  args.iv = std::vector<uint8_t>(16, 0x42);
  args.subSamples = subsamples;
  args.source = source.Range(64, size);
  args.offset = 36;
  args.destination.set<DestinationBuffer::nonsecureMemory>(
      destination.Range(16, size));
  return args;
}

// Without a browser: every check that comes before the CDM.
class CryptoPluginTest : public testing::Test {
 protected:
  // The plugin is made with a session that is already bound to a CDM session, so decrypt gets
  // through binding to the checks under test. Both buffers are registered before any decrypt,
  // because decrypt finds them by id.
  void SetUp() override {
    session_ = bridge_->openSession(std::make_shared<ListenerSlot>());
    bridge_->bindSession(session_, "session-1");
    plugin_ = ::ndk::SharedRefBase::make<CryptoPlugin>(bridge_, session_);
    ASSERT_TRUE(plugin_->setSharedBufferBase(source_.Registration()).isOk());
    ASSERT_TRUE(plugin_->setSharedBufferBase(destination_.Registration()).isOk());
  }

  // Each test gets its own bridge, so sessions opened in one test are not counted in another.
  android::sp<CdmBridge> bridge_ = new CdmBridge(MojoProcessSupport::GetInstance());
  std::vector<uint8_t> session_;
  std::shared_ptr<CryptoPlugin> plugin_;
  SharedMemory source_{kSource, kBufferSize};
  SharedMemory destination_{kDestination, kBufferSize};
};

// Each case starts from a valid AES_CTR sample of 4 clear and 32 encrypted bytes and spoils one
// field. The expected text is the first check that field fails, so the table also fixes the order
// of the checks. written must stay -1, which shows that no refused sample reports a byte count.
TEST_F(CryptoPluginTest, ChecksEachSampleInOrderBeforeTheCdm) {
  // A read-only descriptor cannot be mapped for writing: registered, but
  // not mapped.
  SharedMemory unmappable_memory(3, kBufferSize);
  SharedBuffer unmappable = unmappable_memory.Registration();
  // The descriptor is reopened read-only through /proc/self/fd and replaces the one in the
  // registration, so registration succeeds while the later mapping does not.
  unmappable.handle.fds[0].set(open(
      ("/proc/self/fd/" + std::to_string(unmappable.handle.fds[0].get())).c_str(),
      O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(plugin_->setSharedBufferBase(unmappable).isOk());

  // An offset of kMax64 leaves no room in a 4096-byte buffer and must give the same error as an
  // oversized source. Two subsamples of 2147483647 clear bytes sum to 4294967294, which is past
  // int32, and must be reported as an overflow rather than as a size mismatch.
  const int64_t kMax64 = std::numeric_limits<int64_t>::max();
  const int32_t kMax32 = std::numeric_limits<int32_t>::max();
  const std::vector<std::pair<std::function<void(DecryptArgs&)>, std::string>>
      kCases = {
          {[](DecryptArgs& a) { a.secure = true; },
           "4 osmer Widevine has no secure buffer path (L3)"},
          {[](DecryptArgs& a) { a.subSamples.clear(); }, "17 "},
          {[](DecryptArgs& a) {
             a.destination.set<DestinationBuffer::secureMemory>();
           },
           "4 secure destination buffers are not supported"},
          {[](DecryptArgs& a) { a.source.bufferId = 9; },
           "4 decrypt buffer base not set"},
          {[](DecryptArgs& a) { a.source.bufferId = 3; },
           "4 decrypt buffer was not mapped"},
          {[](DecryptArgs& a) { a.source.size = kBufferSize; },
           "4 invalid source buffer size"},
          {[=](DecryptArgs& a) { a.offset = kMax64; },
           "4 invalid source buffer size"},
          {[](DecryptArgs& a) {
             // A destination offset of 4096 leaves no room for the 36 bytes of the sample.
             a.destination.get<DestinationBuffer::nonsecureMemory>().offset =
                 kBufferSize;
           },
           "14 invalid destination buffer size"},
          {[](DecryptArgs& a) { a.subSamples[0].numBytesOfClearData = -1; },
           "6 negative subsample size"},
          {[=](DecryptArgs& a) {
             a.subSamples = {{kMax32, 0}, {kMax32, 0}};
           },
           "14 subsample size overflow"},
          {[](DecryptArgs& a) { a.subSamples.push_back({1, 0}); },
           "14 subsample sum exceeds the buffers"},
          {[](DecryptArgs& a) { a.mode = Mode::UNENCRYPTED; },
           "6 encrypted subsamples in unencrypted data"},
          {[](DecryptArgs& a) { a.mode = Mode::AES_CBC_CTS; },
           "4 unsupported encryption mode"},
          {[](DecryptArgs& a) { a.keyId.resize(8); },
           "6 invalid key id or IV size"},
          {[](DecryptArgs& a) { a.iv.resize(15); },
           "6 invalid key id or IV size"},
      };
  for (const auto& [spoil, expected] : kCases) {
    // A fresh sample for each case, so the spoils never add up.
    DecryptArgs args = Sample(Mode::AES_CTR, {{4, 32}}, source_, destination_);
    spoil(args);
    int32_t written = -1;
    EXPECT_EQ(Describe(plugin_->decrypt(args, &written)), expected);
    EXPECT_EQ(written, -1) << expected;
  }

  // Unbound: the last check before the CDM.
  ASSERT_TRUE(plugin_->setMediaDrmSession({}).isOk());
  int32_t written = -1;
  EXPECT_EQ(Describe(plugin_->decrypt(
                Sample(Mode::AES_CTR, {{4, 32}}, source_, destination_), &written)),
            "1 no CDM session bound to this MediaCrypto");
}

// Unencrypted samples are copied without the CDM. The 40 bytes at source offset 100 (64 + 36) land
// at destination bytes 16 to 56, and written is 30 + 10.
TEST_F(CryptoPluginTest, CopiesClearSamples) {
  const std::vector<uint8_t> clear = Filled(40, 3);
  memcpy(source_.data() + 100, clear.data(), clear.size());
  int32_t written = 0;
  ASSERT_EQ(Describe(plugin_->decrypt(
                Sample(Mode::UNENCRYPTED, {{30, 0}, {10, 0}}, source_, destination_),
                &written)),
            "OK");
  EXPECT_EQ(written, 40);
  EXPECT_EQ(std::vector<uint8_t>(destination_.data() + 16,
                                 destination_.data() + 56),
            clear);
}

// An id the bridge never opened is refused. An open session is accepted whether or not a CDM
// session is bound to it yet.
TEST_F(CryptoPluginTest, BindsSessionsItIsToldOf) {
  EXPECT_EQ(Describe(plugin_->setMediaDrmSession(std::vector<uint8_t>(16, 9))),
            "3 unknown session");
  const std::vector<uint8_t> unbound =
      bridge_->openSession(std::make_shared<ListenerSlot>());
  EXPECT_TRUE(plugin_->setMediaDrmSession(unbound).isOk());
  EXPECT_TRUE(plugin_->setMediaDrmSession(session_).isOk());
}

TEST_F(CryptoPluginTest, RefusesABufferSmallerThanItsDeclaredSize) {
  // Reading past the end of the file would kill the service with SIGBUS.
  SharedMemory short_file(4, 2 * kBufferSize, kBufferSize);
  EXPECT_EQ(Describe(plugin_->setSharedBufferBase(short_file.Registration())),
            "6 shared buffer is smaller than its declared size");
  // The refused registration left id 4 unset, so decrypt reports it as unknown before reading any
  // byte at 4112.
  int32_t written = -1;
  DecryptArgs args = Sample(Mode::UNENCRYPTED, {{16, 0}}, source_, destination_);
  args.source = short_file.Range(kBufferSize + 16, 16);
  // With offset 0 the range start alone, 4096 + 16, is where the read would begin.
  args.offset = 0;
  EXPECT_EQ(Describe(plugin_->decrypt(args, &written)),
            "4 decrypt buffer base not set");
}

// Encrypts |plain| as the CDM expects it with |key|.
std::vector<uint8_t> Encrypt(const DecryptArgs& args,
                             const std::vector<uint8_t>& key,
                             const std::vector<uint8_t>& plain) {
  // AES_CBC maps to the cipher's CBC mode and every other mode to CTR. The pattern and the
  // subsample sizes are passed through, so the same bytes are encrypted here that the CDM later
  // decrypts.
  fake::SampleCipherArgs cipher;
  cipher.mode = args.mode == Mode::AES_CBC ? fake::SampleMode::kAesCbc
                                           : fake::SampleMode::kAesCtr;
  cipher.key = key;
  cipher.iv = args.iv;
  cipher.crypt_blocks = static_cast<uint32_t>(args.pattern.encryptBlocks);
  cipher.skip_blocks = static_cast<uint32_t>(args.pattern.skipBlocks);
  for (const SubSample& subsample : args.subSamples) {
    cipher.subsamples.push_back(
        {static_cast<uint32_t>(subsample.numBytesOfClearData),
         static_cast<uint32_t>(subsample.numBytesOfEncryptedData)});
  }
  // On failure the result is empty, so the size assertion below fails instead of the test reading
  // a missing value.
  return fake::EncryptSample(cipher, plain).value_or(std::vector<uint8_t>());
}

TEST_F(DrmBridgeTest, DecryptsCtrAndCbcPatternSamples) {
  std::shared_ptr<IDrmPlugin> drm = NewDrmPlugin();
  const std::vector<uint8_t> session = OpenSession(drm.get());
  // Made before the license exchange binds the session, as players do.
  std::shared_ptr<ICryptoPlugin> crypto = NewCryptoPlugin(session);
  const std::vector<uint8_t> ctr_key = Filled(16, 1);
  const std::vector<uint8_t> cbc_key = Filled(16, 2);
  // Key ids of 16 'a' and 16 'b' bytes. Sample always uses 'a', so the CTR sample decrypts with
  // ctr_key and the CBC sample switches to 'b'.
  Provision(drm.get(), session,
            {{std::vector<uint8_t>(16, 'a'), ctr_key, 0},
             {std::vector<uint8_t>(16, 'b'), cbc_key, 0}});

  SharedMemory source(kSource, kBufferSize);
  SharedMemory destination(kDestination, kBufferSize);
  ASSERT_TRUE(crypto->setSharedBufferBase(source.Registration()).isOk());
  ASSERT_TRUE(crypto->setSharedBufferBase(destination.Registration()).isOk());

  DecryptArgs ctr = Sample(Mode::AES_CTR, {{5, 32}, {3, 21}}, source, destination);
  // 167 encrypted bytes are ten 16-byte blocks plus 7 bytes. Pattern {1, 9} encrypts one block in
  // every ten.
  DecryptArgs cbc =
      Sample(Mode::AES_CBC, {{4, 16 * 10 + 7}, {2, 32}}, source, destination);
  cbc.keyId = std::vector<uint8_t>(16, 'b');
  cbc.pattern = {1, 9};
  for (const DecryptArgs* args : {&ctr, &cbc}) {
    const size_t size = static_cast<size_t>(args->source.size);
    const std::vector<uint8_t> plain = Filled(size, 11);
    const std::vector<uint8_t> sample = Encrypt(
        *args, args->mode == Mode::AES_CBC ? cbc_key : ctr_key, plain);
    ASSERT_EQ(sample.size(), size);
    // The sample must differ from the plaintext, so a decrypt that only copied bytes could not
    // pass.
    ASSERT_NE(sample, plain);
    memcpy(source.data() + 100, sample.data(), size);
    // Clearing the destination keeps the CTR round's output from satisfying the CBC check.
    memset(destination.data(), 0, kBufferSize);

    int32_t written = 0;
    ASSERT_EQ(Describe(crypto->decrypt(*args, &written)), "OK");
    EXPECT_EQ(written, static_cast<int32_t>(size));
    EXPECT_EQ(std::vector<uint8_t>(destination.data() + 16,
                                   destination.data() + 16 + size),
              plain);
  }
  // The browser's event lines may trail the replies: wait for both first.
  EXPECT_TRUE(BrowserSees("cdm-call Decrypt session-1", 2));
  EXPECT_EQ(BrowserCount("cdm-call Decrypt session-1"), 2);
}

}  // namespace
}  // namespace arc
