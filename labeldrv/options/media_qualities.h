// Which print qualities each media type offers, at which resolution, and the
// quality a media falls back to when asked for one it does not offer.
// Header-only: the print filter reads the same table to warn about a
// fallback before the job starts.
#ifndef LABELDRV_OPTIONS_MEDIA_QUALITIES_H_
#define LABELDRV_OPTIONS_MEDIA_QUALITIES_H_

#include <string_view>

namespace labeldrv {

struct Resolution {
  int x;
  int y;
};

inline constexpr Resolution kNotOffered{0, 0};

// PrintQuality choices; the value of each is its index + 1.
inline constexpr int kQualityCount = 5;
inline constexpr const char* kQualityNames[kQualityCount] = {
    "MaxSpeed", "Speed", "Normal", "Quality", "MaxQuality"};
inline constexpr int kNormalQuality = 3;

// What the driver prints with when no option says otherwise.
inline constexpr const char* kDefaultMediaType = "MattePaper";
inline constexpr int kDefaultQuality = kNormalQuality;

struct QualityProfile {
  // Resolution of each quality, MaxSpeed to MaxQuality; kNotOffered where
  // the media does not take it.
  Resolution by_quality[kQualityCount];
  // The quality used in place of one the media does not offer.
  int default_quality;

  constexpr bool Offers(int quality) const {
    return quality >= 1 && quality <= kQualityCount &&
           by_quality[quality - 1].x != 0;
  }
};

inline constexpr QualityProfile kPaperProfile = {
    {{300, 300}, {600, 600}, {600, 600}, {600, 600}, kNotOffered},
    kNormalQuality};
inline constexpr QualityProfile kWristBandProfile = {
    {{300, 300}, {600, 600}, {600, 600}, kNotOffered, kNotOffered},
    kNormalQuality};
inline constexpr QualityProfile kGlossyProfile = {
    {kNotOffered, kNotOffered, {600, 600}, {600, 600}, {1200, 600}},
    kNormalQuality};

struct MediaProfile {
  const char* media;  // MediaType choice
  const QualityProfile* profile;
};

inline constexpr MediaProfile kMediaProfiles[] = {
    {"PlainPaper", &kPaperProfile},    {"MattePaper", &kPaperProfile},
    {"Synthetic", &kPaperProfile},     {"TexturePaper", &kPaperProfile},
    {"WristBand", &kWristBandProfile}, {"GrossyPaper", &kGlossyProfile},
    {"GrossyFilm", &kGlossyProfile},   {"HighGrossy", &kGlossyProfile},
};

constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  }
  return true;
}

// The profile of a MediaType choice (any case); null when there is none.
constexpr const QualityProfile* ProfileOfMedia(std::string_view media) {
  for (const MediaProfile& entry : kMediaProfiles) {
    if (SameName(entry.media, media))
      return entry.profile;
  }
  return nullptr;
}

// The PrintQuality value of a choice name (any case), or 0.
constexpr int QualityValue(std::string_view name) {
  for (int i = 0; i < kQualityCount; ++i) {
    if (SameName(kQualityNames[i], name))
      return i + 1;
  }
  return 0;
}

}  // namespace labeldrv

#endif  // LABELDRV_OPTIONS_MEDIA_QUALITIES_H_
