// Copyright 2026 The ZiveraOS Authors
// Common-encryption samples as a CDM sees them: AES-128 in CTR mode over the
// encrypted runs of the subsamples (cenc), or in CBC mode with a pattern of
// encrypted and skipped 16-byte blocks, the IV starting again at each
// subsample (cbcs). Both ways, so that tests can make what the CDM reads.

#ifndef TOOLS_FAKE_ARC_HOST_SAMPLE_CIPHER_H_
#define TOOLS_FAKE_ARC_HOST_SAMPLE_CIPHER_H_

#include <cstdint>
#include <optional>
#include <vector>

namespace arc::fake {

enum class SampleMode { kAesCtr, kAesCbc };

struct Subsample {
  uint32_t clear_bytes = 0;
  uint32_t cipher_bytes = 0;
};

struct SampleCipherArgs {
  SampleMode mode = SampleMode::kAesCtr;
  std::vector<uint8_t> key;  // 16 bytes
  std::vector<uint8_t> iv;   // 16 bytes
  // cbcs only; 0 and 0 encrypt every whole block.
  uint32_t crypt_blocks = 0;
  uint32_t skip_blocks = 0;
  std::vector<Subsample> subsamples;
};

// The sample with its encrypted runs decrypted (or encrypted); nullopt when
// the key or IV is not 16 bytes or the subsamples do not cover the sample
// exactly.
std::optional<std::vector<uint8_t>> DecryptSample(
    const SampleCipherArgs& args,
    const std::vector<uint8_t>& sample);
std::optional<std::vector<uint8_t>> EncryptSample(
    const SampleCipherArgs& args,
    const std::vector<uint8_t>& sample);

}  // namespace arc::fake

#endif  // TOOLS_FAKE_ARC_HOST_SAMPLE_CIPHER_H_
