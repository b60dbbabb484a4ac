// The lbdr functions end to end: pages in, command stream out, images back
// through libpng.
#include "labeldrv/include/labeldrv.h"

#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "labeldrv/testing/pages.h"
#include "labeldrv/testing/xlabel_stream.h"

namespace labeldrv {
namespace {

using testing::CollectingOutput;
using testing::CountingAllocator;
using testing::Page;

// The reserved callbacks must be non-null but are never called.
void Callback() {}
// Gives the three reserved pointers a non-null address; its value is never read.
int g_marker;

lbdrHostFunctions Host() {
  return {CountingAllocator::Allocate,
          CountingAllocator::Free,
          Callback,
          Callback,
          &g_marker,
          &g_marker,
          &g_marker};
}

constexpr int kWidth = 600;  // "2x1in" at 300 dpi
constexpr int kHeight = 300;

// A parsed stream holds every command, the print formats, and pointers to the ~DY download
// commands. Those pointers point into commands, so commands must not change after Parse.
struct Stream {
  std::vector<testing::XLabelCommand> commands;
  std::vector<std::string> formats;
  std::vector<const testing::XLabelCommand*> downloads;
};

Stream Parse(const std::string& bytes) {
  Stream stream;
  EXPECT_TRUE(testing::ParseXLabelStream(bytes, &stream.commands));
  stream.formats = testing::Formats(stream.commands);
  for (const auto& command : stream.commands) {
    // rfind at position 0 tests for a prefix.
    if (command.text.rfind("~DY", 0) == 0)
      stream.downloads.push_back(&command);
  }
  return stream;
}

void ExpectImage(const testing::XLabelCommand& download, const Page& page) {
  testing::DecodedPng png;
  ASSERT_TRUE(testing::DecodePng(download.payload, &png));
  EXPECT_EQ(png.width, page.width);
  ASSERT_EQ(png.height, page.height);
  EXPECT_EQ(png.bit_depth, 8);
  // 300 dots per inch divided by 0.0254 metres per inch gives 11811 pixels per metre.
  EXPECT_EQ(png.ppm_x, 11811u);  // 300 dpi
  EXPECT_EQ(png.ppm_y, 11811u);
  for (int y = 0; y < page.height; ++y) {
    // Rows are compared one by one so that a failure names the first wrong row.
    ASSERT_EQ(memcmp(png.rgb.data() + size_t(y) * page.width * 3, page.row(y),
                     size_t(page.width) * 3),
              0)
        << "row " << y;
  }
}

class LabelDriverTest : public ::testing::Test {
 protected:
  // Each test starts with a fresh allocation count and an empty output, and a 2x1in page at
  // MaxSpeed. kWidth and kHeight assume that page.
  void SetUp() override {
    CountingAllocator::Reset();
    CollectingOutput::Reset();
    lbdrHostFunctions host = Host();
    ASSERT_EQ(lbdrInitialize("LX-M300", &host), 0);
    ASSERT_EQ(lbdrSetPrintOption("PrintQuality", "MaxSpeed"), 0);
    ASSERT_EQ(lbdrSetPrintOption("PageSize", "2x1in"), 0);
  }
  void TearDown() override {
    // lbdrRelease must give back every host block, so a leak anywhere in a test fails here.
    EXPECT_EQ(lbdrRelease(), 0);
    EXPECT_EQ(CountingAllocator::live_blocks, 0);
  }

  // Sends `lines` rows of `page`, each `line_width` pixels long.
  static int SendPage(const Page& page, int lines, int line_width) {
    if (int result = lbdrStartPage())
      return result;
    // The line is reused. Each row overwrites only its first min(line_width, page.width) pixels,
    // and the rest stay 0x11. Rows past page.height resend whatever was copied last.
    std::vector<uint8_t> line(size_t(line_width) * 3, 0x11);
    for (int y = 0; y < lines; ++y) {
      int copy = std::min(line_width, page.width) * 3;
      if (y < page.height)
        memcpy(line.data(), page.row(y), size_t(copy));
      if (int result = lbdrRasterOut(line.data(), line_width * 3, 0))
        return result;
    }
    return lbdrEndPage(0);
  }
};

TEST_F(LabelDriverTest, SeveralPagesAndCopies) {
  // Two copies without Collate, so every held format asks for ^PQ2.
  ASSERT_EQ(lbdrStartJob(CollectingOutput::Write, "three pages", 2), 0);
  int width = 0;
  ASSERT_EQ(lbdrGetPageAttribute(LBDR_PAGE_WIDTH, &width), 0);
  EXPECT_EQ(width, kWidth);
  Page full = testing::MakePage(kWidth, kHeight, 1);
  Page narrow = testing::MakePage(400, kHeight, 2);  // padded with white
  Page tall = testing::MakePage(kWidth + 50, kHeight + 20, 3);  // cut
  ASSERT_EQ(SendPage(full, kHeight, kWidth), 0);
  ASSERT_EQ(SendPage(narrow, kHeight, 400), 0);
  ASSERT_EQ(SendPage(tall, kHeight + 20, kWidth + 50), 0);
  ASSERT_EQ(lbdrEndJob(), 0);

  Stream stream = Parse(CollectingOutput::bytes);
  ASSERT_EQ(stream.downloads.size(), 3u);
  ExpectImage(*stream.downloads[0], full);
  // The 400-wide page comes back padded with white to 600, and the 650x320 page comes back cut to
  // 600x300.
  ExpectImage(*stream.downloads[1], testing::OnWhite(narrow, kWidth, kHeight));
  ExpectImage(*stream.downloads[2], testing::OnWhite(tall, kWidth, kHeight));

  // Downloads first, then the held print formats, then the job end.
  ASSERT_EQ(stream.formats.size(), 9u);
  EXPECT_EQ(stream.formats[0], "^XA^IDR:*.*^FS^XZ");
  for (int page = 0; page < 3; ++page) {
    // ~DYR:DRV0000 followed by the page index from 0 and a comma is 14 characters. The third page,
    // for example, is ~DYR:DRV00002.
    EXPECT_EQ(stream.downloads[page]->text.substr(0, 14),
              "~DYR:DRV0000" + std::to_string(page) + ",");
    // Formats 5 to 7 are the held print formats, one per page in page order. Each places its
    // stored PNG at 600 by 300.
    EXPECT_EQ(stream.formats[5 + page],
              "^XA^S(CLS,P,600^S(CLS,L,300^ILR:DRV0000" + std::to_string(page) +
                  ".PNG^FS^S(CMP,M,T^PQ2,0,0,Y^S(CUB,S,N^XZ");
  }
  EXPECT_EQ(stream.formats[8], "^XA^IDR:*.*^FS^XZ");
}

TEST_F(LabelDriverTest, LastLineCanBeDropped) {
  ASSERT_EQ(lbdrStartJob(CollectingOutput::Write, "job", 1), 0);
  Page page = testing::MakePage(kWidth, 10, 4);
  ASSERT_EQ(lbdrStartPage(), 0);
  for (int y = 0; y < 10; ++y)
    ASSERT_EQ(lbdrRasterOut(page.row(y), kWidth * 3, 0), 0);
  // A flag of 1 drops the tenth line, so the image holds nine rows on white.
  ASSERT_EQ(lbdrEndPage(1), 0);
  ASSERT_EQ(lbdrEndJob(), 0);
  Stream stream = Parse(CollectingOutput::bytes);
  ASSERT_EQ(stream.downloads.size(), 1u);
  Page expected = testing::MakePage(kWidth, 9, 4);
  ExpectImage(*stream.downloads[0],
              testing::OnWhite(expected, kWidth, kHeight));
}

TEST_F(LabelDriverTest, CollatedCopiesReplayTheStoredImages) {
  ASSERT_EQ(lbdrSetPrintOption("Collate", "True"), 0);
  ASSERT_EQ(lbdrSetPrintOption("ActionMode", "AutoCutCollateEnd"), 0);
  ASSERT_EQ(lbdrSetPrintOption("Pause", "AfterCut"), 0);
  ASSERT_EQ(lbdrSetPrintOption("Buzzer", "CollateEnd"), 0);
  // Three copies with Collate: the job prints each page once and lbdrCollate replays copies 2 and
  // 3.
  ASSERT_EQ(lbdrStartJob(CollectingOutput::Write, "collated", 3), 0);
  int collate = 0;
  ASSERT_EQ(lbdrGetPageAttribute(LBDR_PAGE_COLLATE, &collate), 0);
  EXPECT_EQ(collate, 1);
  ASSERT_EQ(SendPage(testing::MakePage(kWidth, kHeight, 5), kHeight, kWidth),
            0);
  ASSERT_EQ(SendPage(testing::MakePage(kWidth, kHeight, 6), kHeight, kWidth),
            0);
  ASSERT_EQ(lbdrEndJob(), 0);
  size_t job_bytes = CollectingOutput::bytes.size();
  // The label length replayed for each page; the 250 appears as CLS,L,250 in the second page's
  // format.
  const int lengths[] = {300, 250};
  // Three copies of two pages: two rounds of two formats, then one delete.
  ASSERT_EQ(lbdrCollate(3, 2, lengths), 0);

  Stream job = Parse(CollectingOutput::bytes.substr(0, job_bytes));
  // One print of each page in the job itself; the job end keeps the images.
  ASSERT_EQ(job.downloads.size(), 2u);
  ASSERT_EQ(job.formats.size(), 7u);
  // Collate limits the job's own print to one copy.
  EXPECT_NE(job.formats[4].find("^PQ1,0,0,Y"), std::string::npos);
  // With Collate, the job ends with an empty format instead of the image delete that ends an
  // uncollated job.
  EXPECT_EQ(job.formats[6], "^XA^XZ");

  Stream replay = Parse(CollectingOutput::bytes.substr(job_bytes));
  const std::string page1 =
      "^XA^S(CLS,P,600^S(CLS,L,300^ILR:DRV00000.PNG^FS^S(CMP,M,T^PQ1,0,0,Y"
      "^S(CUB,S,N^XZ";
  // Page 2, the last of each round, differs from page 1 in length and in its CMP, PQ and CUB
  // fields.
  const std::string page2 =
      "^XA^S(CLS,P,600^S(CLS,L,250^ILR:DRV00001.PNG^FS^S(CMP,M,C^PQ1,1,0,N"
      "^S(CUB,S,L^XZ";
  EXPECT_EQ(replay.formats,
            (std::vector<std::string>{page1, page2, page1, page2,
                                      "^XA^IDR:*.*^FS^XZ"}));
  // The images are gone now; nothing is left to replay.
  EXPECT_EQ(lbdrCollate(2, 1, lengths), LBDR_ERROR_BAD_PARAMETER);
}

TEST_F(LabelDriverTest, CollateIsRefusedWhenTheJobDidNotKeepItsImages) {
  ASSERT_EQ(lbdrStartJob(CollectingOutput::Write, "not collated", 1), 0);
  ASSERT_EQ(SendPage(testing::MakePage(kWidth, 4, 9), 4, kWidth), 0);
  ASSERT_EQ(lbdrEndJob(), 0);
  std::string job = CollectingOutput::bytes;
  ASSERT_NE(job.find("^IDR:*.*"), std::string::npos);  // images deleted
  const int lengths[] = {300};
  // The call is refused before any output, so the stream stays byte for byte the same.
  EXPECT_EQ(lbdrCollate(2, 1, lengths), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(CollectingOutput::bytes, job);

  // Collate=False set explicitly is refused the same way.
  ASSERT_EQ(lbdrSetPrintOption("Collate", "False"), 0);
  ASSERT_EQ(lbdrStartJob(CollectingOutput::Write, "not collated", 1), 0);
  ASSERT_EQ(SendPage(testing::MakePage(kWidth, 4, 9), 4, kWidth), 0);
  ASSERT_EQ(lbdrEndJob(), 0);
  job = CollectingOutput::bytes;
  EXPECT_EQ(lbdrCollate(2, 1, lengths), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(CollectingOutput::bytes, job);
}

TEST_F(LabelDriverTest, PeriodicCutInCollatedCopies) {
  ASSERT_EQ(lbdrSetPrintOption("Collate", "True"), 0);
  ASSERT_EQ(lbdrSetPrintOption("ActionMode", "AutoCutPeriodically"), 0);
  ASSERT_EQ(lbdrSetPrintOption("CutInterval", "2"), 0);
  ASSERT_EQ(lbdrStartJob(CollectingOutput::Write, "collated", 2), 0);
  Page page = testing::MakePage(kWidth, 4, 7);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(SendPage(page, 4, kWidth), 0);
  ASSERT_EQ(lbdrEndJob(), 0);
  // The output is cleared so that only the replay is parsed.
  CollectingOutput::Reset();
  const int lengths[] = {300, 300, 300};
  ASSERT_EQ(lbdrCollate(2, 3, lengths), 0);
  Stream replay = Parse(CollectingOutput::bytes);
  // Copy 2 of three pages gives three formats, plus the delete as the fourth.
  ASSERT_EQ(replay.formats.size(), 4u);
  EXPECT_NE(replay.formats[0].find("^S(CMP,M,T"), std::string::npos);
  EXPECT_NE(replay.formats[1].find("^S(CMP,M,C"), std::string::npos);
  EXPECT_NE(replay.formats[2].find("^S(CMP,M,C"), std::string::npos);
}

TEST_F(LabelDriverTest, ErrorCodes) {
  int value = 0;
  EXPECT_EQ(lbdrGetPageAttribute(5, &value), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrGetPageAttribute(0, nullptr), LBDR_ERROR_BAD_PARAMETER);
  // Selectors 2 and 3 are accepted and always read 0.
  EXPECT_EQ(lbdrGetPageAttribute(2, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(lbdrSetResource("/usr/share/labeldrv", 2),
            LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrSetResource(nullptr, 1), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrSetResource("/usr/share/labeldrv", 1), 0);
  // A second path replaces the first. TearDown's leak check covers the freed old copy.
  EXPECT_EQ(lbdrSetResource("/usr/share/other", 1), 0);

  // Out of order.
  EXPECT_EQ(lbdrStartPage(), LBDR_ERROR_JOB);
  EXPECT_EQ(lbdrEndPage(0), LBDR_ERROR_JOB);
  EXPECT_EQ(lbdrEndJob(), LBDR_ERROR_JOB);
  const int lengths[] = {300};
  // No job has run yet, so no output is set and lbdrCollate returns LBDR_ERROR_JOB.
  EXPECT_EQ(lbdrCollate(2, 1, lengths), LBDR_ERROR_JOB);

  // The copy holds 32 characters with no terminator, so strnlen finds none within 32 bytes.
  const char name32[] = "0123456789abcdef0123456789abcdef";
  char unterminated[32];
  memcpy(unterminated, name32, 32);
  EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, unterminated, 1),
            LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrStartJob(nullptr, "job", 1), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, nullptr, 1),
            LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, "job", -1),
            LBDR_ERROR_BAD_PARAMETER);
  // name32 + 1 is 31 characters, the longest name accepted.
  ASSERT_EQ(lbdrStartJob(CollectingOutput::Write, name32 + 1, 1), 0);
  // A second job while one is open is refused.
  EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, "again", 1), LBDR_ERROR_JOB);
  uint8_t line[3] = {};
  // No page has started yet.
  EXPECT_EQ(lbdrRasterOut(line, 3, 0), LBDR_ERROR_JOB);
  ASSERT_EQ(lbdrStartPage(), 0);
  EXPECT_EQ(lbdrStartPage(), LBDR_ERROR_JOB);
  EXPECT_EQ(lbdrRasterOut(nullptr, 3, 0), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrRasterOut(line, -1, 0), LBDR_ERROR_BAD_PARAMETER);
  // Lines past the page are dropped.
  for (int y = 0; y < kHeight + 5; ++y)
    ASSERT_EQ(lbdrRasterOut(line, 3, 0), 0);
  EXPECT_EQ(lbdrEndPage(0), 0);
  // Refused in turn: zero copies, null lengths, and two pages when only one was printed.
  EXPECT_EQ(lbdrCollate(0, 1, lengths), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrCollate(2, 1, nullptr), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrCollate(2, 2, lengths), LBDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(lbdrEndJob(), 0);
}

// Runs without the fixture, so no context exists at first.
TEST(LabelDriverLifecycleTest, InitialisationErrors) {
  CountingAllocator::Reset();
  int count = 0;
  EXPECT_EQ(lbdrGetOptionList(&count, nullptr), LBDR_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(lbdrSetPrintOption("Cyan", "0"), LBDR_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, "job", 1),
            LBDR_ERROR_NOT_INITIALIZED);
  // Release without a context still succeeds.
  EXPECT_EQ(lbdrRelease(), 0);
  // minor starts at 7 to prove that lbdrGetVersion writes it.
  int major = 0, minor = 7;
  EXPECT_EQ(lbdrGetVersion(&major, &minor), 0);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(lbdrGetVersion(nullptr, nullptr), 0);

  lbdrHostFunctions host = Host();
  EXPECT_EQ(lbdrInitialize(nullptr, &host), LBDR_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(lbdrInitialize("LX-M300", nullptr), LBDR_ERROR_NOT_INITIALIZED);
  // Each of the seven required fields is left null in turn.
  for (int missing = 0; missing < 7; ++missing) {
    lbdrHostFunctions incomplete = Host();
    switch (missing) {
      case 0:
        incomplete.allocate = nullptr;
        break;
      case 1:
        incomplete.free = nullptr;
        break;
      case 2:
        incomplete.reserved_callback1 = nullptr;
        break;
      case 3:
        incomplete.reserved_callback2 = nullptr;
        break;
      case 4:
        incomplete.reserved_pointer1 = nullptr;
        break;
      case 5:
        incomplete.reserved_pointer2 = nullptr;
        break;
      case 6:
        incomplete.reserved_pointer3 = nullptr;
        break;
    }
    EXPECT_EQ(lbdrInitialize("LX-M300", &incomplete),
              LBDR_ERROR_NOT_INITIALIZED);
  }
  // With the first allocation failing, lbdrInitialize cannot make its context. It reports out of
  // memory and leaves no context and no block behind.
  CountingAllocator::Reset(1);
  EXPECT_EQ(lbdrInitialize("LX-M300", &host), LBDR_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(lbdrSetPrintOption("Cyan", "0"), LBDR_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(CountingAllocator::live_blocks, 0);
}

TEST(LabelDriverOutputTest, FailedOutputIsReportedAndLaterBytesStillOffered) {
  CountingAllocator::Reset();
  lbdrHostFunctions host = Host();
  ASSERT_EQ(lbdrInitialize("LX-M300", &host), 0);
  ASSERT_EQ(lbdrSetPrintOption("PrintQuality", "MaxSpeed"), 0);
  ASSERT_EQ(lbdrSetPrintOption("PageSize", "2x1in"), 0);

  CollectingOutput::Reset();
  // The first output call fails. This happens while the job starts, so lbdrStartJob reports it.
  CollectingOutput::fail_calls = {1};
  EXPECT_EQ(lbdrStartJob(CollectingOutput::Write, "job", 1), LBDR_ERROR_JOB);

  // The page's download fails; the formats and the job end still go out.
  CollectingOutput::Reset();
  // The second output call fails, which is the empty page's download. The job goes on and only
  // lbdrEndJob reports the failure.
  CollectingOutput::fail_calls = {2};
  ASSERT_EQ(lbdrStartJob(CollectingOutput::Write, "job", 1), 0);
  ASSERT_EQ(lbdrStartPage(), 0);
  ASSERT_EQ(lbdrEndPage(0), 0);
  EXPECT_EQ(lbdrEndJob(), LBDR_ERROR_JOB);
  const std::string& bytes = CollectingOutput::bytes;
  EXPECT_NE(bytes.find("^ILR:DRV00000.PNG"), std::string::npos);
  // The last 17 characters are exactly the image delete that ends an uncollated job.
  EXPECT_EQ(bytes.substr(bytes.size() - 17), "^XA^IDR:*.*^FS^XZ");
  EXPECT_EQ(lbdrRelease(), 0);
  EXPECT_EQ(CountingAllocator::live_blocks, 0);
}

// Runs a two-page collated job; every call either succeeds or returns an
// error code.
void RunJobAllowingFailures() {
  // Every lbdr call may fail for memory reasons, or report a job or initialisation error after an
  // earlier failure.
  static const int kCodes[] = {0, LBDR_ERROR_JOB, LBDR_ERROR_OUT_OF_MEMORY,
                               LBDR_ERROR_NOT_INITIALIZED};
  auto check = [](int result) {
    EXPECT_NE(std::find(std::begin(kCodes), std::end(kCodes), result),
              std::end(kCodes))
        << result;
  };
  lbdrHostFunctions host = Host();
  check(lbdrInitialize("LX-M300", &host));
  check(lbdrSetPrintOption("PrintQuality", "MaxSpeed"));
  check(lbdrSetPrintOption("PageSize", "2x1in"));
  check(lbdrSetPrintOption("Collate", "True"));
  check(lbdrSetResource("/usr/share/labeldrv", 1));
  check(lbdrStartJob(CollectingOutput::Write, "job", 2));
  Page page = testing::MakePage(kWidth, kHeight, 8);
  for (int p = 0; p < 2; ++p) {
    check(lbdrStartPage());
    for (int y = 0; y < kHeight; ++y)
      check(lbdrRasterOut(page.row(y), kWidth * 3, 0));
    check(lbdrEndPage(0));
  }
  check(lbdrEndJob());
  const int lengths[] = {300, 300};
  int collate = lbdrCollate(2, 2, lengths);
  // LBDR_ERROR_BAD_PARAMETER is allowed too. After an earlier failure, the Collate option may not
  // have been applied, or fewer than two pages may have been counted.
  EXPECT_TRUE(collate == 0 || collate == LBDR_ERROR_JOB ||
              collate == LBDR_ERROR_BAD_PARAMETER ||
              collate == LBDR_ERROR_NOT_INITIALIZED)
      << collate;
  EXPECT_EQ(lbdrRelease(), 0);
}

// A first run counts the allocations. Each later run then fails at allocation n, from the first to
// the last, and must still free every block.
TEST(LabelDriverOutputTest, AllocatorFailingOnTheNthCall) {
  CountingAllocator::Reset();
  CollectingOutput::Reset();
  RunJobAllowingFailures();
  long total = CountingAllocator::calls;
  ASSERT_GT(total, 10);
  EXPECT_EQ(CountingAllocator::live_blocks, 0);
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    CountingAllocator::Reset(n);
    CollectingOutput::Reset();
    RunJobAllowingFailures();
    ASSERT_EQ(CountingAllocator::live_blocks, 0);
  }
}

}  // namespace
}  // namespace labeldrv
