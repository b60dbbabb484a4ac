// Copyright 2026 The ZiveraOS Authors

#include "tools/fake_arc_host/sample_cipher.h"

#include <openssl/evp.h>

#include <memory>

namespace arc::fake {
namespace {

// AES-128 key, IV and cipher block size in bytes; the key and IV must each be exactly this long.
constexpr size_t kBlock = 16;

using CipherContext =
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs |length| bytes at |data| through |context| in place.
bool Update(EVP_CIPHER_CTX* context, uint8_t* data, size_t length) {
  // A zero-length run succeeds without calling OpenSSL; otherwise OpenSSL must return the whole
  // run at once. That holds in CTR, and in CBC for whole blocks with padding off.
  int written = 0;
  return length == 0 ||
         (EVP_CipherUpdate(context, data, &written, data,
                           static_cast<int>(length)) == 1 &&
          static_cast<size_t>(written) == length);
}

// Copies the sample and transforms only its encrypted runs in place, so clear bytes pass through
// unchanged; any OpenSSL failure gives nullopt.
std::optional<std::vector<uint8_t>> Crypt(const SampleCipherArgs& args,
                                          const std::vector<uint8_t>& sample,
                                          bool encrypt) {
  if (args.key.size() != kBlock || args.iv.size() != kBlock)
    return std::nullopt;
  uint64_t total = 0;
  // Summed in 64 bits so two uint32 counts per subsample cannot wrap; for example {4, 16}, {16,
  // 16} totals 52 and needs a 52-byte sample.
  for (const Subsample& subsample : args.subsamples)
    total += uint64_t{subsample.clear_bytes} + subsample.cipher_bytes;
  if (total != sample.size())
    return std::nullopt;

  std::vector<uint8_t> out = sample;
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context)
    return std::nullopt;
  const bool ctr = args.mode == SampleMode::kAesCtr;
  // Resets key and IV each time it runs. Padding is off so decryption does not hold back a final
  // block, letting every Update return exactly its input.
  auto start = [&] {
    return EVP_CipherInit_ex(context.get(),
                             ctr ? EVP_aes_128_ctr() : EVP_aes_128_cbc(),
                             nullptr, args.key.data(), args.iv.data(),
                             encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1;
  };
  // cenc: one counter stream across every encrypted run.
  if (ctr && !start())
    return std::nullopt;

  size_t position = 0;
  for (const Subsample& subsample : args.subsamples) {
    // Skip the clear prefix, note where the encrypted run starts, then move past it so the next
    // subsample begins after it.
    position += subsample.clear_bytes;
    uint8_t* run = out.data() + position;
    position += subsample.cipher_bytes;
    if (ctr) {
      if (!Update(context.get(), run, subsample.cipher_bytes))
        return std::nullopt;
      continue;
    }
    // cbcs: the chain starts at the IV in every subsample; only whole
    // blocks are encrypted, in runs of crypt_blocks separated by
    // skip_blocks left clear.
    if (!start())
      return std::nullopt;
    // A trailing partial block stays clear: 53 encrypted bytes give 3 blocks and a 5-byte tail.
    const size_t blocks = subsample.cipher_bytes / kBlock;
    const bool whole = args.crypt_blocks == 0 && args.skip_blocks == 0;
    // With no pattern one step covers every block. With 1 and 1, blocks 0 and 2 are transformed
    // and block 1 is left clear, the context carrying the chain across the gap.
    const size_t period = whole ? blocks : args.crypt_blocks + args.skip_blocks;
    for (size_t block = 0; block < blocks;) {
      const size_t crypt =
          whole ? blocks : std::min<size_t>(args.crypt_blocks, blocks - block);
      if (!Update(context.get(), run + block * kBlock, crypt * kBlock))
        return std::nullopt;
      // Falls back to blocks when the period is zero, so the loop still ends.
      block += period ? period : blocks;
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> DecryptSample(
    const SampleCipherArgs& args,
    const std::vector<uint8_t>& sample) {
  return Crypt(args, sample, /*encrypt=*/false);
}

std::optional<std::vector<uint8_t>> EncryptSample(
    const SampleCipherArgs& args,
    const std::vector<uint8_t>& sample) {
  return Crypt(args, sample, /*encrypt=*/true);
}

}  // namespace arc::fake
