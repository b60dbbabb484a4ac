// Copyright 2026 The ZiveraOS Authors
// Known answers from NIST SP 800-38A (F.2.1 CBC-AES128, F.5.1 CTR-AES128),
// laid out as subsamples and patterns.

#include "tools/fake_arc_host/sample_cipher.h"

#include <string>

#include "gtest/gtest.h"

namespace arc::fake {
namespace {

// Reads pairs of hex digits into bytes; an odd final digit is dropped.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Concatenates the parts in order into one sample.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

const std::vector<uint8_t> kKey = Hex("2b7e151628aed2a6abf7158809cf4f3c");
const std::vector<uint8_t> kP1 = Hex("6bc1bee22e409f96e93d7e117393172a");
const std::vector<uint8_t> kP2 = Hex("ae2d8a571e03ac9c9eb76fac45af8e51");
// Must come out unchanged wherever it sits, in a clear run or a skipped block.
const std::vector<uint8_t> kClear = Hex("00112233445566778899aabbccddeeff");

TEST(SampleCipherTest, CtrRunsOneCounterAcrossSubsamples) {
  SampleCipherArgs args;
  args.mode = SampleMode::kAesCtr;
  args.key = kKey;
  args.iv = Hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  // Clear bytes between the two encrypted blocks do not advance the counter.
  args.subsamples = {{4, 16}, {16, 16}};
  // 4 clear bytes, an encrypted block, 16 clear bytes, another encrypted block: 52 bytes, matching
  // the subsample total.
  const auto plain = Join({Hex("01020304"), kP1, kClear, kP2});
  // The two ciphertext blocks are consecutive outputs of one counter stream, which holds only if
  // the clear subsample does not advance the counter.
  const auto expected = Join({Hex("01020304"),
                              Hex("874d6191b620e3261bef6864990db6ce"), kClear,
                              Hex("9806f66b7970fdff8617187bb9fffdff")});
  EXPECT_EQ(EncryptSample(args, plain), expected);
  // Decrypting the expected output must give back the plaintext, so both directions are checked.
  EXPECT_EQ(DecryptSample(args, expected), plain);
}

TEST(SampleCipherTest, CbcPatternChainsOverSkippedBlocks) {
  SampleCipherArgs args;
  args.mode = SampleMode::kAesCbc;
  args.key = kKey;
  args.iv = Hex("000102030405060708090a0b0c0d0e0f");
  args.crypt_blocks = 1;
  args.skip_blocks = 1;
  // Blocks 0 and 2 encrypted, block 1 clear, a 5-byte tail left clear.
  args.subsamples = {{0, 53}};
  const auto tail = Hex("0a0b0c0d0e");
  const auto plain = Join({kP1, kClear, kP2, tail});
  // The third block is CBC of kP2 chained after kP1's ciphertext, so the context must carry the
  // chain from block 0 across skipped block 1.
  const auto expected =
      Join({Hex("7649abac8119b246cee98e9b12e9197d"), kClear,
            Hex("5086cb9b507219ee95db113a917678b2"), tail});
  EXPECT_EQ(EncryptSample(args, plain), expected);
  EXPECT_EQ(DecryptSample(args, expected), plain);
}

TEST(SampleCipherTest, CbcStartsAgainAtEachSubsample) {
  SampleCipherArgs args;
  args.mode = SampleMode::kAesCbc;
  args.key = kKey;
  args.iv = Hex("000102030405060708090a0b0c0d0e0f");
  // No pattern, so every whole block is encrypted; both subsamples hold the same plaintext block.
  args.subsamples = {{2, 16}, {0, 16}};
  const auto plain = Join({Hex("abcd"), kP1, kP1});
  // Both subsamples encrypt to this same block only because the chain restarts from the IV at each
  // subsample.
  const auto block = Hex("7649abac8119b246cee98e9b12e9197d");
  EXPECT_EQ(EncryptSample(args, plain), Join({Hex("abcd"), block, block}));
}

TEST(SampleCipherTest, RefusesWhatItCannotRead) {
  SampleCipherArgs args;
  args.key = kKey;
  args.iv = Hex("000102030405060708090a0b0c0d0e0f");
  args.subsamples = {{0, 16}};
  // Subsamples cover 16 bytes of a 32-byte sample.
  EXPECT_FALSE(DecryptSample(args, Join({kP1, kP1})));  // not covered
  args.key.resize(8);
  // An 8-byte key is refused before any cipher work.
  EXPECT_FALSE(DecryptSample(args, kP1));
}

}  // namespace
}  // namespace arc::fake
