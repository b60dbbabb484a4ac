/*
 * Turns a job's MediaType and PrintQuality options into a print resolution. When the media's
 * profile does not offer the chosen quality, the profile's default quality is used instead and the
 * warning names both qualities.
 */
#include "labeldrv/filter/quality_choice.h"

namespace labeldrv::filter {

QualityChoice ChooseQuality(const DriverOptions& options) {
  std::string media = kDefaultMediaType;
  int quality = kDefaultQuality;
  for (const auto& [keyword, choice] : options) {
    // A choice that yields no profile, or a zero quality value, is skipped, so the earlier value
    // or the default stays.
    if (SameName(keyword, "MediaType") && ProfileOfMedia(choice))
      media = choice;
    else if (SameName(keyword, "PrintQuality") && QualityValue(choice))
      quality = QualityValue(choice);
  }
  const QualityProfile& profile = *ProfileOfMedia(media);
  QualityChoice result;
  if (!profile.Offers(quality)) {
    int fallback = profile.default_quality;
    result.warning = std::string("Print quality ") +
                     kQualityNames[quality - 1] + " is not offered on " +
                     media + "; printing with " + kQualityNames[fallback - 1];
    quality = fallback;
  }
  result.resolution = profile.by_quality[quality - 1];
  return result;
}

}  // namespace labeldrv::filter
