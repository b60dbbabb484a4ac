// The packaged PPD against the driver: every option it offers is a driver
// keyword with the driver's choices, and its constraints are exactly the
// qualities a media does not offer.
#include <stdlib.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "labeldrv/include/labeldrv.h"
#include "labeldrv/options/media_qualities.h"
#include "labeldrv/testing/page_files.h"

namespace labeldrv::filter {
namespace {

// Fill the lbdrHostFunctions slots after malloc and free, as the filter's main does.
void Unused() {}
int g_reserved;

struct Ppd {
  std::map<std::string, std::vector<std::string>> choices;  // by keyword
  std::map<std::string, std::string> defaults;
  std::set<std::pair<std::string, std::string>> constraints;
};

// Reads the main keywords of a PPD: options, their choices and defaults,
// and the constraints.
Ppd ReadPpd(const std::string& text) {
  Ppd ppd;
  std::istringstream lines(text);
  std::string open;  // keyword of the open option
  for (std::string line; std::getline(lines, line);) {
    // In "*OpenUI *K/Text: ..." the keyword runs from column 9 to the first '/' or ':'. Choice
    // lines are gathered only while that option is open.
    if (line.rfind("*OpenUI *", 0) == 0) {
      open = line.substr(9, line.find_first_of("/:", 9) - 9);
    } else if (line.rfind("*CloseUI:", 0) == 0) {
      open.clear();
    } else if (line.rfind("*Default", 0) == 0) {
      size_t colon = line.find(": ");
      ppd.defaults[line.substr(8, colon - 8)] = line.substr(colon + 2);
    } else if (line.rfind("*UIConstraints: ", 0) == 0) {
      std::istringstream words(line.substr(16));
      std::string k1, c1, k2, c2;
      words >> k1 >> c1 >> k2 >> c2;
      // Each constraint is stored as a pair of "*Keyword choice" strings, in the order the line
      // gives them.
      ppd.constraints.insert({k1 + " " + c1, k2 + " " + c2});
    } else if (!open.empty() && line.rfind("*" + open + " ", 0) == 0) {
      size_t start = open.size() + 2;
      ppd.choices[open].push_back(
          line.substr(start, line.find_first_of("/:", start) - start));
    }
  }
  return ppd;
}

class PpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lbdrHostFunctions host{malloc,      free,        Unused,     Unused,
                           &g_reserved, &g_reserved, &g_reserved};
    // Each test gets a freshly initialised driver, released in TearDown, so options set in one
    // test do not carry into the next.
    ASSERT_EQ(lbdrInitialize("LX-M300", &host), LBDR_OK);
    ppd_ = ReadPpd(testing::ReadWholeFile(LABELDRV_PPD_PATH));
  }
  void TearDown() override { lbdrRelease(); }

  // The first call, with a null list, gets the count; the second fills a list of that size. EXPECT
  // is used because ASSERT cannot appear in a function that returns a value.
  static std::vector<std::string> DriverChoices(const std::string& keyword) {
    int count = 0;
    EXPECT_EQ(lbdrGetChoiceList(keyword.c_str(), &count, nullptr), LBDR_OK);
    std::vector<const char*> list(count);
    EXPECT_EQ(lbdrGetChoiceList(keyword.c_str(), &count, list.data()), LBDR_OK);
    return std::vector<std::string>(list.begin(), list.end());
  }

  Ppd ppd_;
};

TEST_F(PpdTest, OffersEveryDriverKeywordWithTheDriversChoices) {
  int count = 0;
  ASSERT_EQ(lbdrGetOptionList(&count, nullptr), LBDR_OK);
  std::vector<const char*> keywords(count);
  ASSERT_EQ(lbdrGetOptionList(&count, keywords.data()), LBDR_OK);
  // Each keyword is copied into a std::string so it can be compared and used as a map key.
  for (const std::string keyword : keywords) {
    SCOPED_TRACE(keyword);
    ASSERT_TRUE(ppd_.choices.count(keyword));
    const std::vector<std::string>& offered = ppd_.choices[keyword];
    // PageSize choices are only checked by setting each one, not compared with the driver's list.
    if (keyword == "PageSize") {
      // Named sizes the driver reads as custom sizes.
      for (const std::string& size : offered)
        EXPECT_EQ(lbdrSetPrintOption("PageSize", size.c_str()), LBDR_OK)
            << size;
    } else {
      EXPECT_EQ(offered, DriverChoices(keyword));
    }
    // The PPD's default for each keyword must also be accepted by the driver.
    EXPECT_EQ(
        lbdrSetPrintOption(keyword.c_str(), ppd_.defaults[keyword].c_str()),
        LBDR_OK);
  }
}

TEST_F(PpdTest, ConstrainsExactlyTheQualitiesAMediaLacks) {
  std::set<std::pair<std::string, std::string>> lacking;
  for (const MediaProfile& media : kMediaProfiles) {
    // Quality numbers run from 1 to kQualityCount and index kQualityNames from 0.
    for (int quality = 1; quality <= kQualityCount; ++quality) {
      if (media.profile->Offers(quality))
        continue;
      std::string m = std::string("*MediaType ") + media.media;
      std::string q =
          std::string("*PrintQuality ") + kQualityNames[quality - 1];
      // Both orders are expected, so the PPD must list each lacking pair once each way and nothing
      // else.
      lacking.insert({m, q});
      lacking.insert({q, m});
    }
  }
  EXPECT_EQ(ppd_.constraints, lacking);
}

}  // namespace
}  // namespace labeldrv::filter
