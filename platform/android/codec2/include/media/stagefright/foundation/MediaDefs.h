// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_CODEC2_MEDIA_STAGEFRIGHT_FOUNDATION_MEDIADEFS_H_
#define PLATFORM_ANDROID_CODEC2_MEDIA_STAGEFRIGHT_FOUNDATION_MEDIADEFS_H_

namespace android {

// Media type strings in the framework's spellings. VP8 and VP9 use vendor-prefixed x- names, AVC
// and HEVC plain ones, and raw names uncompressed video.
inline constexpr char MEDIA_MIMETYPE_VIDEO_AVC[] = "video/avc";
inline constexpr char MEDIA_MIMETYPE_VIDEO_VP8[] = "video/x-vnd.on2.vp8";
inline constexpr char MEDIA_MIMETYPE_VIDEO_VP9[] = "video/x-vnd.on2.vp9";
inline constexpr char MEDIA_MIMETYPE_VIDEO_HEVC[] = "video/hevc";
inline constexpr char MEDIA_MIMETYPE_VIDEO_RAW[] = "video/raw";

}  // namespace android

#endif  // PLATFORM_ANDROID_CODEC2_MEDIA_STAGEFRIGHT_FOUNDATION_MEDIADEFS_H_
