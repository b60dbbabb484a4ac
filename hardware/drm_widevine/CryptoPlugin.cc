// Copyright 2026 The ZiveraOS Authors

#define LOG_TAG "widevine-CryptoPlugin"

#include "hardware/drm_widevine/CryptoPlugin.h"

#include <errno.h>
#include <log/log.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <limits>
#include <utility>

#include "hardware/drm_widevine/CdmMapping.h"

namespace arc {

using ::aidl::android::hardware::drm::DecryptArgs;
using ::aidl::android::hardware::drm::DestinationBuffer;
using ::aidl::android::hardware::drm::Mode;
using ::aidl::android::hardware::drm::SharedBuffer;

namespace {

// [offset, offset + size) within a buffer of |limit| bytes, without
// overflowing.
bool InBounds(int64_t offset, int64_t size, size_t limit) {
  // Negative offsets and sizes are refused before the unsigned conversion, where they would wrap
  // to huge values.
  if (offset < 0 || size < 0)
    return false;
  const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(size);
  // A sum that wrapped past 2^64 would be smaller than |offset|, which the first test catches; for
  // example, offset 200 and size 56 in a 256-byte buffer end exactly at 256 and pass, but size 57
  // fails.
  return end >= static_cast<uint64_t>(offset) && end <= limit;
}

}  // namespace

// The whole declared size is mapped shared and writable from file offset 0, and |fd_| stays open
// for as long as the mapping lives.
CryptoPlugin::Mapping::Mapping(::ndk::ScopedFileDescriptor fd, size_t size)
    : fd_(std::move(fd)) {
  void* base =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
  if (base == MAP_FAILED) {
    ALOGE("mmap failed: fd %d: %s", fd_.get(), strerror(errno));
    // On failure |base_| is never set, so decrypt() refuses this buffer through its base() check
    // instead of touching it.
    return;
  }
  base_ = static_cast<uint8_t*>(base);
  size_ = size;
}

CryptoPlugin::Mapping::~Mapping() {
  // Only a successful mapping is unmapped; a failing munmap is logged and nothing else.
  if (base_ && munmap(base_, size_) != 0)
    ALOGE("munmap failed: base %p: %s", base_, strerror(errno));
}

CryptoPlugin::CryptoPlugin(android::sp<CdmBridge> bridge,
                           const std::vector<uint8_t>& init_data)
    : bridge_(std::move(bridge)) {
  // |init_data| is read as an Android session id; an unknown id leaves the plugin without a
  // session until setMediaDrmSession(), and an unbound one keeps an empty CDM id that cdmSession()
  // later fills in.
  if (std::optional<std::string> bound = bridge_->cdmSessionOf(init_data)) {
    session_id_ = init_data;
    cdm_session_id_ = *bound;
  }
}

::ndk::ScopedAStatus CryptoPlugin::setMediaDrmSession(
    const std::vector<uint8_t>& in_sessionId) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  // An empty id detaches the plugin from any session.
  if (in_sessionId.empty()) {
    session_id_.clear();
    cdm_session_id_.clear();
    return ::ndk::ScopedAStatus::ok();
  }
  std::optional<std::string> bound = bridge_->cdmSessionOf(in_sessionId);
  if (!bound)
    return ToAStatus(Status::ERROR_DRM_SESSION_NOT_OPENED, "unknown session");
  // An unbound session is still accepted, because cdmSession() follows the binding once the
  // license exchange makes it.
  if (bound->empty())
    ALOGW("setMediaDrmSession: session has no CDM session yet");
  session_id_ = in_sessionId;
  cdm_session_id_ = *bound;
  return ::ndk::ScopedAStatus::ok();
}

std::string CryptoPlugin::cdmSession() {
  std::lock_guard<std::mutex> lock(session_mutex_);
  // A MediaCrypto is usually made before the license exchange binds its
  // session to a CDM session; follow the binding.
  if (!session_id_.empty()) {
    // The binding is looked up again on each call; a closed session or one still unbound keeps
    // whatever CDM id was cached before.
    if (std::optional<std::string> bound = bridge_->cdmSessionOf(session_id_);
        bound && !bound->empty()) {
      cdm_session_id_ = *bound;
    }
  }
  return cdm_session_id_;
}

::ndk::ScopedAStatus CryptoPlugin::setSharedBufferBase(const SharedBuffer& in_base) {
  // Only one descriptor is accepted, and it must be open and declare a positive size.
  if (in_base.handle.fds.size() != 1 || in_base.handle.fds[0].get() < 0 ||
      in_base.size <= 0) {
    return ToAStatus(Status::BAD_VALUE, "invalid shared buffer");
  }
  // Decrypt trusts the declared size: a file shorter than that would fault
  // (SIGBUS) on the first access past its end.
  struct stat info;
  if (fstat(in_base.handle.fds[0].get(), &info) != 0 || info.st_size < in_base.size) {
    return ToAStatus(Status::BAD_VALUE,
                     "shared buffer is smaller than its declared size");
  }
  // The descriptor is duplicated so the mapping owns its own copy; a second registration under the
  // same bufferId replaces the entry, while decrypts already holding the old mapping keep it
  // mapped until they finish.
  auto mapping = std::make_shared<Mapping>(in_base.handle.fds[0].dup(),
                                           static_cast<size_t>(in_base.size));
  std::lock_guard<std::mutex> lock(buffers_mutex_);
  buffers_[in_base.bufferId] = std::move(mapping);
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus CryptoPlugin::unsetSharedBufferBase(int32_t in_bufferId) {
  std::lock_guard<std::mutex> lock(buffers_mutex_);
  // Erasing an unknown id does nothing; a decrypt holding this mapping keeps it alive through its
  // shared_ptr.
  buffers_.erase(in_bufferId);
  return ::ndk::ScopedAStatus::ok();
}

std::shared_ptr<CryptoPlugin::Mapping> CryptoPlugin::findBuffer(int32_t id) {
  std::lock_guard<std::mutex> lock(buffers_mutex_);
  auto it = buffers_.find(id);
  // A copy of the shared_ptr is returned so that the caller can use the buffer after the lock is
  // released.
  return it == buffers_.end() ? nullptr : it->second;
}

::ndk::ScopedAStatus CryptoPlugin::notifyResolution(int32_t, int32_t) {
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus CryptoPlugin::requiresSecureDecoderComponent(
    const std::string& /* in_mime */,
    bool* _aidl_return) {
  *_aidl_return = false;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus CryptoPlugin::decrypt(const DecryptArgs& in_args,
                                           int32_t* _aidl_return) {
  // Checks run from cheapest to dearest, so that a bad request is refused before any CDM session
  // is looked up.
  if (in_args.secure) {
    return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE,
                     "osmer Widevine has no secure buffer path (L3)");
  }
  if (in_args.subSamples.empty())
    return ToAStatus(Status::CANNOT_DECRYPT_ZERO_SUBSAMPLES, "");
  if (in_args.destination.getTag() != DestinationBuffer::nonsecureMemory) {
    return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE,
                     "secure destination buffers are not supported");
  }
  const SharedBuffer& source = in_args.source;
  const SharedBuffer& destination =
      in_args.destination.get<DestinationBuffer::nonsecureMemory>();

  // Both regions must have been registered through setSharedBufferBase() and mapped successfully.
  std::shared_ptr<Mapping> source_buffer = findBuffer(source.bufferId);
  std::shared_ptr<Mapping> destination_buffer = findBuffer(destination.bufferId);
  if (!source_buffer || !destination_buffer)
    return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE, "decrypt buffer base not set");
  if (!source_buffer->base() || !destination_buffer->base()) {
    return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE,
                     "decrypt buffer was not mapped");
  }

  int64_t source_offset = 0;
  // The source starts at the region's offset plus the sample's offset, with the addition checked
  // for overflow; for example, offsets 64 and 16 with size 32 in a 256-byte buffer start at 80 and
  // end at 112, which passes.
  if (in_args.offset < 0 ||
      __builtin_add_overflow(source.offset, in_args.offset, &source_offset) ||
      !InBounds(source_offset, source.size, source_buffer->size())) {
    return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE, "invalid source buffer size");
  }
  if (!InBounds(destination.offset, destination.size, destination_buffer->size())) {
    return ToAStatus(Status::ERROR_DRM_FRAME_TOO_LARGE,
                     "invalid destination buffer size");
  }

  int64_t total = 0;
  int64_t encrypted = 0;
  std::vector<mojom::CdmSubsamplePtr> subsamples;
  // Clear and encrypted byte counts are summed in 64 bits; for example, the subsample {0, 32}
  // gives a total of 32 with 32 bytes encrypted, and the uint32 casts are exact because negative
  // counts were already refused.
  for (const auto& subsample : in_args.subSamples) {
    if (subsample.numBytesOfClearData < 0 || subsample.numBytesOfEncryptedData < 0)
      return ToAStatus(Status::BAD_VALUE, "negative subsample size");
    total += int64_t{subsample.numBytesOfClearData} +
             subsample.numBytesOfEncryptedData;
    encrypted += subsample.numBytesOfEncryptedData;
    // The size decrypted is returned as a 32-bit count.
    if (total > std::numeric_limits<int32_t>::max())
      return ToAStatus(Status::ERROR_DRM_FRAME_TOO_LARGE, "subsample size overflow");
    subsamples.push_back(mojom::CdmSubsample::New(
        static_cast<uint32_t>(subsample.numBytesOfClearData),
        static_cast<uint32_t>(subsample.numBytesOfEncryptedData)));
  }
  // The whole sample must fit in both the source region and the destination region.
  if (total > source.size || total > destination.size) {
    return ToAStatus(Status::ERROR_DRM_FRAME_TOO_LARGE,
                     "subsample sum exceeds the buffers");
  }
  const uint8_t* in = source_buffer->base() + source_offset;
  uint8_t* out = destination_buffer->base() + destination.offset;

  mojom::CdmEncryptionMode mode;
  switch (in_args.mode) {
    case Mode::UNENCRYPTED:
      if (encrypted != 0) {
        return ToAStatus(Status::BAD_VALUE,
                         "encrypted subsamples in unencrypted data");
      }
      // Clear data is copied straight across without the CDM; memmove still works when the source
      // and destination ranges overlap in the same memory.
      memmove(out, in, static_cast<size_t>(total));
      *_aidl_return = static_cast<int32_t>(total);
      return ::ndk::ScopedAStatus::ok();
    case Mode::AES_CTR:
      mode = mojom::CdmEncryptionMode::kAesCtr;
      break;
    case Mode::AES_CBC:
      mode = mojom::CdmEncryptionMode::kAesCbc;
      break;
    default:
      return ToAStatus(Status::ERROR_DRM_CANNOT_HANDLE, "unsupported encryption mode");
  }
  if (in_args.keyId.size() != 16 || in_args.iv.size() != 16)
    return ToAStatus(Status::BAD_VALUE, "invalid key id or IV size");
  // The CDM session is resolved only after the local checks, and an empty id means no license
  // exchange has bound this session yet.
  const std::string cdm_session_id = cdmSession();
  if (cdm_session_id.empty()) {
    return ToAStatus(Status::ERROR_DRM_NO_LICENSE,
                     "no CDM session bound to this MediaCrypto");
  }

  // The bridge takes the sample by value, so it is copied out of shared memory here and moved into
  // the call.
  std::vector<uint8_t> sample(in, in + total);
  std::vector<uint8_t> clear;
  // Negative pattern block counts are clamped to zero before the unsigned conversion.
  const Status status = bridge_->decrypt(
      cdm_session_id, in_args.keyId, in_args.iv, mode,
      static_cast<uint32_t>(std::max(in_args.pattern.encryptBlocks, 0)),
      static_cast<uint32_t>(std::max(in_args.pattern.skipBlocks, 0)),
      std::move(subsamples), std::move(sample), &clear);
  // The bridge's status is passed on, including ERROR_DRM_UNKNOWN when its bounded wait runs out.
  if (status != Status::OK)
    return ToAStatus(status, "CDM Decrypt failed");
  // A reply whose length differs from the sample is refused before anything is written, so the
  // destination stays untouched.
  if (clear.size() != static_cast<size_t>(total)) {
    ALOGE("decrypt: CDM returned %zu bytes for a %zu byte sample", clear.size(),
          static_cast<size_t>(total));
    return ToAStatus(Status::ERROR_DRM_DECRYPT,
                     "decrypted size does not match the sample");
  }
  // The destination is written only after a decrypt that succeeded with a reply of the right
  // length.
  memcpy(out, clear.data(), clear.size());
  *_aidl_return = static_cast<int32_t>(total);
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace arc
