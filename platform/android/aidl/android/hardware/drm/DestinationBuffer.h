// Copyright 2026 The ZiveraOS Authors
// Where a decrypted sample goes: a shared-memory buffer, or a secure buffer
// only hardware can read.

#ifndef AIDL_ANDROID_HARDWARE_DRM_DESTINATIONBUFFER_H_
#define AIDL_ANDROID_HARDWARE_DRM_DESTINATIONBUFFER_H_

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/android/hardware/drm/SharedBuffer.h>

namespace aidl::android::hardware::drm {

class DestinationBuffer {
 public:
  // Each tag equals the index of its alternative in value_, which lets getTag cast index()
  // directly and lets Type<tag> pick SharedBuffer for nonsecureMemory and NativeHandle for
  // secureMemory.
  enum Tag : int32_t {
    nonsecureMemory = 0,
    secureMemory = 1,
  };

  template <Tag tag>
  using Type = std::variant_alternative_t<
      tag,
      std::variant<SharedBuffer, ::aidl::android::hardware::common::NativeHandle>>;

  // A default-constructed buffer holds a default-constructed SharedBuffer, so its tag is
  // nonsecureMemory.
  DestinationBuffer() = default;
  template <Tag tag, typename... Args>
  static DestinationBuffer make(Args&&... args) {
    DestinationBuffer buffer;
    buffer.value_.template emplace<tag>(std::forward<Args>(args)...);
    return buffer;
  }

  Tag getTag() const { return static_cast<Tag>(value_.index()); }
  template <Tag tag>
  const Type<tag>& get() const {
    // std::get throws std::bad_variant_access when another tag is held, so check getTag first.
    return std::get<tag>(value_);
  }
  template <Tag tag>
  Type<tag>& get() {
    return std::get<tag>(value_);
  }
  template <Tag tag, typename... Args>
  void set(Args&&... args) {
    // Destroys whatever was held and builds the tag's alternative in place from args.
    value_.template emplace<tag>(std::forward<Args>(args)...);
  }

 private:
  std::variant<SharedBuffer, ::aidl::android::hardware::common::NativeHandle>
      value_;
};

}  // namespace aidl::android::hardware::drm

#endif  // AIDL_ANDROID_HARDWARE_DRM_DESTINATIONBUFFER_H_
