/*
 * Drives the option engine through the public C entry points. Each fixture test initializes the
 * driver with a counting allocator, sets options by keyword and choice, then runs an empty job. It
 * parses the collected output and checks the settings format and the page attributes. TearDown
 * checks that release has given back every block the driver allocated. The custom page size parser
 * is also tested directly, without the fixture.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "labeldrv/include/labeldrv.h"
#include "labeldrv/options/custom_page_size.h"
#include "labeldrv/testing/xlabel_stream.h"

namespace labeldrv {
namespace {

using testing::CollectingOutput;
using testing::CountingAllocator;

// Do-nothing function used for both callback slots of the host table.
void Callback() {}
int g_marker;

// Host table shared by every test: the counting allocator's allocate and free, the no-op callback
// twice, and the address of g_marker in the three remaining slots.
lbdrHostFunctions Host() {
  return {CountingAllocator::Allocate,
          CountingAllocator::Free,
          Callback,
          Callback,
          &g_marker,
          &g_marker,
          &g_marker};
}

class PrintOptionsTest : public ::testing::Test {
 protected:
  // Both recorders are reset before initializing, so block counts and output bytes start empty in
  // every test.
  void SetUp() override {
    CountingAllocator::Reset();
    CollectingOutput::Reset();
    lbdrHostFunctions host = Host();
    ASSERT_EQ(lbdrInitialize("LX-M300", &host), 0);
  }
  void TearDown() override {
    lbdrRelease();
    // Every block the driver allocated through the host table must have been freed by lbdrRelease.
    EXPECT_EQ(CountingAllocator::live_blocks, 0);
  }

  // The settings format a job starts with.
  std::string SettingsFormat() {
    // Clears output left by an earlier job, so only this job's bytes are parsed.
    CollectingOutput::Reset();
    EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, "job", 1), 0);
    EXPECT_EQ(lbdrEndJob(), 0);
    std::vector<testing::XLabelCommand> commands;
    EXPECT_TRUE(testing::ParseXLabelStream(CollectingOutput::bytes, &commands));
    std::vector<std::string> formats = testing::Formats(commands);
    EXPECT_GE(formats.size(), 2u);
    // The first format a job sends is fixed text; the option settings come in the second.
    EXPECT_EQ(formats[0], "^XA^IDR:*.*^FS^XZ");
    // Empty when fewer than two formats arrived, so the caller's comparison fails instead of
    // indexing past the vector.
    return formats.size() >= 2 ? formats[1] : "";
  }

  int Attribute(int selector) {
    // Seeded with -7 so a call that does not write the value shows up as a mismatch.
    int value = -7;
    EXPECT_EQ(lbdrGetPageAttribute(selector, &value), 0);
    return value;
  }
};

TEST_F(PrintOptionsTest, UnsetOptionsSendTheDefaults) {
  EXPECT_EQ(SettingsFormat(),
            "^XA^S(CMP,U,D^S(CLR,P,600^S(CLR,R,600^S(CLR,Z,600^S(CLR,M,A"
            "^S(CPC,Q,N^S(CPC,C,D^S(CBW,C,0^S(CLM,T,M1^S(CLM,F,DL^S(CLM,D,W"
            "^S(CLS,G,47^PMN^XZ");
  // 2550x4128 is twice the 1275x2064 that 108x174.8mm gives at MaxSpeed in the page size test
  // below.
  EXPECT_EQ(Attribute(0), 2550);
  EXPECT_EQ(Attribute(1), 4128);
}

TEST_F(PrintOptionsTest, OptionSettingsAndTheCommandsTheyProduce) {
  // Each case lists the options to set, texts the settings format must contain and texts it must
  // not contain.
  struct Case {
    std::vector<std::pair<const char*, const char*>> options;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {{{"ColorAdjustment", "Vivid"},
        {"BrightnessValue", "0"},
        {"ContrastValue", "0"},
        {"SaturationValue", "0"},
        {"Cyan", "0"},
        {"Magenta", "0"},
        {"Yellow", "0"}},
       {"^S(CPC,C,V^S(CPC,R,0^S(CPC,A,0^S(CPC,O,0^S(CPC,N,0^S(CPC,M,0"
        "^S(CPC,L,0"},
       {}},
      {{{"ColorAdjustment", "None"},
        {"BrightnessValue", "5"},
        {"InkProfile", "-6"},
        {"BlackRatio", "-2"}},
       {"^S(CPC,C,D^S(CPC,D,-6^S(CPC,P,-2^S(CBW,C,0"},
       {"^S(CPC,R,"}},
      {{{"ColorAdjustment", "Photo"}, {"Yellow", "-25"}},
       {"^S(CPC,C,N^S(CPC,L,-25^S(CBW"},
       {}},
      {{{"DryingTime", "15"}}, {"^S(CMS,H,1.5^PMN"}, {}},
      {{{"DryingTime", "0"}}, {"^S(CMS,H,0^PMN"}, {}},
      {{{"BiDirection", "Off"}}, {"^S(CMP,D,85"}, {}},
      {{{"BiDirection", "On"}}, {"^S(CMP,D,66"}, {}},
      {{{"PrintQuality", "MaxSpeed"}},
       {"^S(CLR,P,300^S(CLR,R,300^S(CLR,Z,300^S(CLR,M,A^S(CPC,Q,D"},
       {}},
      {{{"MediaType", "GrossyFilm"}, {"PrintQuality", "MaxQuality"}},
       {"^S(CLR,P,1200^S(CLR,R,600^S(CLR,Z,1200", "^S(CPC,Q,M", "^S(CLM,T,GS1"},
       {}},
      {{{"MediaType", "HighGrossy"}}, {"^S(CLM,T,PG1"}, {}},
      {{{"MediaType", "WristBand"}, {"PrintQuality", "Speed"}},
       {"^S(CPC,Q,S", "^S(CLM,T,WB1"},
       {}},
      {{{"MediaForm", "Contpaper_Blackmark"}},
       {"^S(CLM,F,CP^S(CLM,D,M^S(CLS,G,0^"},
       {}},
      {{{"MediaForm", "Contlabel_no_detection"}},
       {"^S(CLM,F,CL^S(CLM,D,N^S(CLS,G,47"},
       {}},
      {{{"MediaForm", "UsePrinterSetting"}},
       {"^S(CLM,T,M1^S(CLS,G,47"},
       {"^S(CLM,F,", "^S(CLM,D,"}},
      {{{"ColorAdjustment", "UsePrinterSetting"}}, {}, {"^S(CPC,C,"}},
      // Plain paper offers no MaxQuality: the quality falls back to the
      // media's default, and the later options still apply.
      {{{"MediaType", "PlainPaper"},
        {"PrintQuality", "MaxQuality"},
        {"BiDirection", "Off"}},
       {"^S(CLR,P,600^S(CLR,R,600", "^S(CPC,Q,N", "^S(CLM,T,P1", "^S(CMP,D,85"},
       {"^S(CPC,Q,M"}},
      {{{"MediaType", "WristBand"}, {"PrintQuality", "Quality"}},
       {"^S(CPC,Q,N", "^S(CLM,T,WB1"},
       {"^S(CPC,Q,P"}},
      {{{"MediaType", "HighGrossy"}, {"PrintQuality", "MaxSpeed"}},
       {"^S(CLR,P,600", "^S(CPC,Q,N", "^S(CLM,T,PG1"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front().first + std::string("=") +
                 c.options.front().second);
    // Releases and initializes again so each case starts from defaults; the fixture's SetUp and
    // TearDown still bracket the whole loop.
    ASSERT_EQ(lbdrRelease(), 0);
    lbdrHostFunctions host = Host();
    ASSERT_EQ(lbdrInitialize("LX-M300", &host), 0);
    for (const auto& [keyword, choice] : c.options)
      ASSERT_EQ(lbdrSetPrintOption(keyword, choice), 0) << keyword;
    std::string settings = SettingsFormat();
    for (const std::string& text : c.present)
      EXPECT_NE(settings.find(text), std::string::npos)
          << text << " in " << settings;
    for (const std::string& text : c.absent)
      EXPECT_EQ(settings.find(text), std::string::npos)
          << text << " in " << settings;
    // Unset adjustments never send out-of-range values.
    EXPECT_EQ(settings.find("-101"), std::string::npos);
    EXPECT_EQ(settings.find("-0.1"), std::string::npos);
  }
}

TEST_F(PrintOptionsTest, KeywordsAndChoicesIgnoreCase) {
  EXPECT_EQ(lbdrSetPrintOption("pagesize", "108X174.8MM"), 0);
  EXPECT_EQ(lbdrSetPrintOption("PAGESIZE", "108x174.8mm"), 0);
  EXPECT_EQ(lbdrSetPrintOption("mediatype", "grossyfilm"), 0);
  EXPECT_EQ(lbdrSetPrintOption("NoSuchKeyword", "1"), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrSetPrintOption("MediaType", "Cardboard"),
            LBDR_ERROR_BAD_PARAMETER);
  // CutInterval's choices are matched as text, so 101 is not among them and 07 does not stand for
  // 7.
  EXPECT_EQ(lbdrSetPrintOption("CutInterval", "101"), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrSetPrintOption("CutInterval", "07"), LBDR_ERROR_BAD_PARAMETER);
  // A null keyword or choice is refused like an unknown one.
  EXPECT_EQ(lbdrSetPrintOption("MediaType", nullptr), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrSetPrintOption(nullptr, "x"), LBDR_ERROR_BAD_PARAMETER);
  // A refused choice leaves the earlier one in force.
  EXPECT_NE(SettingsFormat().find("^S(CLM,T,GS1"), std::string::npos);
}

TEST_F(PrintOptionsTest, PageSizesInDotsOfThePrintResolution) {
  struct Case {
    const char* quality;
    const char* media;
    const char* size;
    int result;
    int width;
    int height;
  };
  // At MaxSpeed the dots are those of 300 dpi: 2x1in gives 600x300 and 100mm gives 1181. Normal
  // doubles both axes (4x6in gives 2400x3600), and MaxQuality on glossy paper quadruples the width
  // and doubles the height.
  const Case cases[] = {
      {"MaxSpeed", "PlainPaper", "108x174.8mm", 0, 1275, 2064},
      {"MaxSpeed", "PlainPaper", "100x150mm", 0, 1181, 1772},
      {"MaxSpeed", "PlainPaper", "2x1in", 0, 600, 300},
      {"MaxSpeed", "PlainPaper", "Custom.288x432", 0, 1200, 1800},
      {"MaxSpeed", "PlainPaper", "Custom.100x150mm", 0, 1181, 1772},
      {"MaxSpeed", "PlainPaper", "10x15cm", 0, 1181, 1772},
      {"Normal", "PlainPaper", "4x6in", 0, 2400, 3600},
      // The height follows the vertical resolution, the width the horizontal.
      {"MaxQuality", "GrossyPaper", "108x174.8mm", 0, 5100, 4128},
      // A quality the media does not offer keeps the page size in force.
      {"MaxQuality", "PlainPaper", "2x1in", 0, 1200, 600},
      {"MaxSpeed", "PlainPaper", "5x5in", LBDR_ERROR_BAD_PARAMETER, 0, 0},
      {"MaxSpeed", "PlainPaper", "2x0.1in", LBDR_ERROR_BAD_PARAMETER, 0, 0},
      {"MaxSpeed", "PlainPaper", "Letter", LBDR_ERROR_BAD_PARAMETER, 0, 0},
      {"MaxSpeed", "PlainPaper", "nanxinfin", LBDR_ERROR_BAD_PARAMETER, 0, 0},
      {"MaxSpeed", "PlainPaper", "1e30x1e30in", LBDR_ERROR_BAD_PARAMETER, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_EQ(lbdrSetPrintOption("MediaType", c.media), 0);
    ASSERT_EQ(lbdrSetPrintOption("PrintQuality", c.quality), 0);
    // A valid size is set first, so a refused size never inherits the previous case's page size.
    ASSERT_EQ(lbdrSetPrintOption("PageSize", "108x174.8mm"), 0);
    ASSERT_EQ(lbdrSetPrintOption("PageSize", c.size), c.result);
    if (c.result != 0)
      continue;
    // The page attributes are read only after a job has applied the options.
    SettingsFormat();
    EXPECT_EQ(Attribute(0), c.width);
    EXPECT_EQ(Attribute(1), c.height);
  }
}

// After the Custom. prefix a size with no unit is read as points: 288x432 is 4x6in, so 1200x1800
// dots at 300 dpi. Feet and metres scale the same way: 1ft is 3600 dots and 0.05m is 591.
TEST(CustomPageSizeTest, ReadsUnitsAfterTheCustomPrefix) {
  int width = 0;
  int height = 0;
  ASSERT_EQ(
      convert_custom_pagesize_to_300dpi("Custom.288x432", &width, &height), 0);
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 1800);
  ASSERT_EQ(convert_custom_pagesize_to_300dpi("1x0.5ft", &width, &height), 0);
  EXPECT_EQ(width, 3600);
  EXPECT_EQ(height, 1800);
  ASSERT_EQ(convert_custom_pagesize_to_300dpi("0.1x0.05m", &width, &height), 0);
  EXPECT_EQ(width, 1181);
  EXPECT_EQ(height, 591);
  // A prefix with no size, or a size with three dimensions, is refused.
  EXPECT_EQ(convert_custom_pagesize_to_300dpi("Custom.", &width, &height),
            LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(convert_custom_pagesize_to_300dpi("0x10x20in", &width, &height),
            LBDR_ERROR_BAD_PARAMETER);
}

// 0.9in is 270 dots at 300 dpi. The width is accepted when set, and refused only when the job
// applies the options: on the wristband and continuous paper forms, but not on die-cut labels.
TEST_F(PrintOptionsTest, NarrowCustomWidthOnWristBandOrContinuousPaper) {
  ASSERT_EQ(lbdrSetPrintOption("PrintQuality", "MaxSpeed"), 0);
  ASSERT_EQ(lbdrSetPrintOption("PageSize", "0.9x2in"), 0);
  ASSERT_EQ(lbdrSetPrintOption("MediaForm", "WristBand_Blackmark"), 0);
  EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, "job", 1),
            LBDR_ERROR_BAD_PARAMETER);
  ASSERT_EQ(lbdrSetPrintOption("MediaForm", "Contpaper_no_detection"), 0);
  EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, "job", 1),
            LBDR_ERROR_BAD_PARAMETER);
  ASSERT_EQ(lbdrSetPrintOption("MediaForm", "Diecut_Gap"), 0);
  EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, "job", 1), 0);
  EXPECT_EQ(lbdrEndJob(), 0);
}

TEST_F(PrintOptionsTest, OptionAndChoiceLists) {
  int count = 0;
  // A null array asks only for the count; the second call fills an array of that length.
  ASSERT_EQ(lbdrGetOptionList(&count, nullptr), 0);
  EXPECT_EQ(count, 21);
  std::vector<const char*> names(count);
  ASSERT_EQ(lbdrGetOptionList(&count, names.data()), 0);
  // Keywords are listed in table order, which differs from the application order of OptionId:
  // PageSize comes first here, MediaForm there.
  EXPECT_STREQ(names[0], "PageSize");
  EXPECT_STREQ(names[20], "DryingTime");
  struct Expected {
    const char* keyword;
    int count;
    const char* first;
    const char* last;
  };
  // PageSize lists only one preset although other sizes are accepted; every listed choice of every
  // keyword must be settable.
  const Expected expected[] = {
      {"PageSize", 1, "108x174.8mm", "108x174.8mm"},
      {"MediaType", 8, "PlainPaper", "HighGrossy"},
      {"CutInterval", 101, "1", "UsePrinterSetting"},
      {"InkProfile", 12, "-6", "UsePrinterSetting"},
      {"Cyan", 52, "-25", "UsePrinterSetting"},
      {"BlackRatio", 8, "-6", "UsePrinterSetting"},
      {"DryingTime", 52, "0", "UsePrinterSetting"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.keyword);
    ASSERT_EQ(lbdrGetChoiceList(e.keyword, &count, nullptr), 0);
    EXPECT_EQ(count, e.count);
    std::vector<const char*> choices(count);
    ASSERT_EQ(lbdrGetChoiceList(e.keyword, &count, choices.data()), 0);
    EXPECT_STREQ(choices.front(), e.first);
    EXPECT_STREQ(choices.back(), e.last);
    for (const char* choice : choices)
      EXPECT_EQ(lbdrSetPrintOption(e.keyword, choice), 0) << choice;
  }
  EXPECT_EQ(lbdrGetChoiceList("Nope", &count, nullptr),
            LBDR_ERROR_BAD_PARAMETER);
  // A null count is refused even when no array is wanted.
  EXPECT_EQ(lbdrGetChoiceList("Cyan", nullptr, nullptr),
            LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrGetOptionList(nullptr, nullptr), LBDR_ERROR_BAD_PARAMETER);
}

}  // namespace
}  // namespace labeldrv
