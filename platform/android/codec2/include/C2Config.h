// Copyright 2026 The ZiveraOS Authors
// Configuration constants: component domains and kinds, codec profiles and
// levels, with the framework's values.

#ifndef PLATFORM_ANDROID_CODEC2_C2CONFIG_H_
#define PLATFORM_ANDROID_CODEC2_C2CONFIG_H_

#include <cstdint>

namespace C2Config {

enum domain_t : uint32_t {
  DOMAIN_OTHER = 0,
  DOMAIN_VIDEO = 1,
  DOMAIN_AUDIO = 2,
  DOMAIN_IMAGE = 3,
};

enum kind_t : uint32_t {
  KIND_OTHER = 0,
  KIND_DECODER = 1,
  KIND_ENCODER = 2,
};

enum profile_t : uint32_t {
  PROFILE_UNUSED = 0,
  PROFILE_AVC_BASELINE = 0x2000,
  PROFILE_AVC_CONSTRAINED_BASELINE = 0x2001,
  PROFILE_AVC_MAIN = 0x2002,
  PROFILE_AVC_EXTENDED = 0x2003,
  PROFILE_AVC_HIGH = 0x2004,
  PROFILE_HEVC_MAIN = 0x6000,
  PROFILE_VP9_0 = 0x7000,
  PROFILE_VP8_0 = 0x9000,
};

enum level_t : uint32_t {
  LEVEL_UNUSED = 0,
  LEVEL_AVC_1 = 0x2000,
  LEVEL_AVC_3_1 = 0x2009,
  LEVEL_AVC_4 = 0x200b,
};

enum bitrate_mode_t : uint32_t {
  BITRATE_CONST = 1,
  BITRATE_VARIABLE = 2,
};

}  // namespace C2Config

#endif  // PLATFORM_ANDROID_CODEC2_C2CONFIG_H_
