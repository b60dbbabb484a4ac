// Copyright 2026 The ZiveraOS Authors

#include "v4l2_codec2/common/V4L2ComponentCommon.h"

namespace android {

// The nine component names this code recognizes. Each secure decoder's name is its decoder's name
// plus ".secure".
const std::string V4L2ComponentName::kH264Encoder = "c2.v4l2.avc.encoder";
const std::string V4L2ComponentName::kH264Decoder = "c2.v4l2.avc.decoder";
const std::string V4L2ComponentName::kVP8Decoder = "c2.v4l2.vp8.decoder";
const std::string V4L2ComponentName::kVP9Decoder = "c2.v4l2.vp9.decoder";
const std::string V4L2ComponentName::kHEVCDecoder = "c2.v4l2.hevc.decoder";
const std::string V4L2ComponentName::kH264SecureDecoder =
    "c2.v4l2.avc.decoder.secure";
const std::string V4L2ComponentName::kVP8SecureDecoder =
    "c2.v4l2.vp8.decoder.secure";
const std::string V4L2ComponentName::kVP9SecureDecoder =
    "c2.v4l2.vp9.decoder.secure";
const std::string V4L2ComponentName::kHEVCSecureDecoder =
    "c2.v4l2.hevc.decoder.secure";

bool V4L2ComponentName::isValid(const std::string& name) {
  return codecOf(name).has_value();
}

bool V4L2ComponentName::isEncoder(const std::string& name) {
  // Only the H.264 name is an encoder; every other known name is a decoder.
  return name == kH264Encoder;
}

bool V4L2ComponentName::isSecure(const std::string& name) {
  return name == kH264SecureDecoder || name == kVP8SecureDecoder ||
         name == kVP9SecureDecoder || name == kHEVCSecureDecoder;
}

std::optional<VideoCodec> V4L2ComponentName::codecOf(const std::string& name) {
  // Maps each name to its codec, secure and encoder variants included. For example,
  // "c2.v4l2.vp9.decoder.secure" gives VP9.
  if (name == kH264Encoder || name == kH264Decoder || name == kH264SecureDecoder)
    return VideoCodec::H264;
  if (name == kVP8Decoder || name == kVP8SecureDecoder)
    return VideoCodec::VP8;
  if (name == kVP9Decoder || name == kVP9SecureDecoder)
    return VideoCodec::VP9;
  if (name == kHEVCDecoder || name == kHEVCSecureDecoder)
    return VideoCodec::HEVC;
  // Any other name, including the empty string, has no codec, which makes isValid() false.
  return std::nullopt;
}

const char* VideoCodecToString(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::H264:
      return "H264";
    case VideoCodec::VP8:
      return "VP8";
    case VideoCodec::VP9:
      return "VP9";
    case VideoCodec::HEVC:
      return "HEVC";
  }
  // Reached only for a value that is none of the four enumerators.
  return "unknown";
}

}  // namespace android
