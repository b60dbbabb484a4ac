// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_V4L2_CODEC2_COMMON_V4L2COMPONENTCOMMON_H_
#define PLATFORM_ANDROID_V4L2_CODEC2_COMMON_V4L2COMPONENTCOMMON_H_

#include <optional>
#include <string>

#include "v4l2_codec2/common/VideoTypes.h"

namespace android {

// The names of the library's components.
struct V4L2ComponentName {
  static const std::string kH264Encoder;
  static const std::string kH264Decoder;
  static const std::string kVP8Decoder;
  static const std::string kVP9Decoder;
  static const std::string kHEVCDecoder;
  static const std::string kH264SecureDecoder;
  static const std::string kVP8SecureDecoder;
  static const std::string kVP9SecureDecoder;
  static const std::string kHEVCSecureDecoder;

  static bool isValid(const std::string& name);
  static bool isEncoder(const std::string& name);
  static bool isSecure(const std::string& name);
  // Nullopt for a name that is not valid.
  static std::optional<VideoCodec> codecOf(const std::string& name);
};

}  // namespace android

#endif  // PLATFORM_ANDROID_V4L2_CODEC2_COMMON_V4L2COMPONENTCOMMON_H_
