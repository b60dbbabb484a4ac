/*
 * Exercises the XLabel job layer end to end. Each test builds a printer record and drives InitJob,
 * InitPage, BandOut or BandOutEx, TerminatePage and DestroyJob, either through the C entry points
 * or on a CXLabel directly. CollectingOutput captures every written byte. Parse splits that
 * capture into commands, their format texts and the "~DY" downloads, and PNG payloads are decoded
 * so their pixels can be checked against the source page. CollectingOutput is shared state, so it
 * is reset before each test and each loop case. The memory tests install an allocator that refuses
 * page-sized bitmaps on demand.
 */
#include "labeldrv/job/xlabel.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "labeldrv/host_memory.h"
#include "labeldrv/include/labeldrv_job.h"
#include "labeldrv/page/bitmap_heap.h"
#include "labeldrv/testing/pages.h"
#include "labeldrv/testing/xlabel_stream.h"

namespace labeldrv {
namespace {

using testing::CollectingOutput;
using testing::DecodedPng;
using testing::XLabelCommand;

// Storage and buffering limits of 1 GiB keep these small jobs from hitting either limit, and every
// colour and head adjustment is left to the printer setting.
lbdrPrinterRecord SmallLabel(int width, int length) {
  lbdrPrinterRecord record{};
  record.paper_width = width;
  record.paper_length = length;
  record.resolution_x = 600;
  record.resolution_y = 600;
  record.print_mode[0] = 'A';
  record.print_mode_char = 'N';
  record.finishing_kind = LBDR_FINISHING_CUTTER;
  record.action_code = 1;
  record.copies = 1;
  record.rearrange_mode = 0;
  record.storage_capacity = 1u << 30;
  record.buffering_limit = 1u << 30;
  record.brightness = record.saturation = record.contrast = record.cyan =
      record.magenta = record.yellow = record.ink_profile = record.black_ratio =
          record.bidirection = record.drying_time = LBDR_PRINTER_SETTING;
  return record;
}

// `downloads` points into `commands`. Copying a Stream would leave the copy pointing at the
// original's elements.
struct Stream {
  std::vector<XLabelCommand> commands;
  std::vector<std::string> formats;
  std::vector<const XLabelCommand*> downloads;
};

Stream Parse() {
  Stream stream;
  // Reads whatever CollectingOutput gathered since its last Reset. A parse failure is recorded,
  // but the partial stream is still returned.
  EXPECT_TRUE(
      testing::ParseXLabelStream(CollectingOutput::bytes, &stream.commands));
  stream.formats = testing::Formats(stream.commands);
  for (const XLabelCommand& command : stream.commands) {
    // rfind at position 0 matches only at the start, so this is a prefix test.
    if (command.text.rfind("~DY", 0) == 0)
      stream.downloads.push_back(&command);
  }
  return stream;
}

// Writes rows [top, bottom) of `page` as one band.
void WriteRows(lbdrJob* job, const testing::Page& page, int top, int bottom) {
  // The band spans the full page width, and its pixels start at row `top` with a stride of width ×
  // 3 bytes of packed RGB.
  lbdrRect band{0, top, page.width, bottom};
  ASSERT_EQ(BandOut(job, &band, page.row(top), page.width * 3), 0);
}

class XLabelTest : public ::testing::Test {
 protected:
  void SetUp() override { CollectingOutput::Reset(); }

  lbdrJob* Start(const lbdrPrinterRecord& record) {
    lbdrJobOptions options{CollectingOutput::Write, nullptr};
    lbdrJob* job = nullptr;
    // On failure the handle stays null and the test carries on.
    EXPECT_EQ(InitJob(&job, &record, &options), 0);
    return job;
  }
};

TEST_F(XLabelTest, PaperSavingTrimsToTheWrittenRows) {
  struct Case {
    int mode;
    int image_rows;
    const char* length;
  };
  // Bands cover rows 100-399 of 2064; at 600 dpi the cutter's minimum label
  // length is (150 * 600 + 127) / 254 = 354 rows.
  const Case cases[] = {{2, 300, "^S(CLS,L,354"},
                        {1, 400, "^S(CLS,L,400"},
                        {0, 2064, "^S(CLS,L,2064"}};
  testing::Page page = testing::MakePage(16, 2064, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Starting each case from an empty capture lets Parse see only this job's output.
    CollectingOutput::Reset();
    lbdrPrinterRecord record = SmallLabel(16, 2064);
    record.paper_saving = c.mode;
    lbdrJob* job = Start(record);
    ASSERT_TRUE(job);
    ASSERT_EQ(InitPage(job, nullptr), 0);
    WriteRows(job, page, 100, 400);
    ASSERT_EQ(TerminatePage(job), 0);
    ASSERT_EQ(DestroyJob(job), 0);

    Stream stream = Parse();
    ASSERT_EQ(stream.downloads.size(), 1u);
    DecodedPng png;
    ASSERT_TRUE(testing::DecodePng(stream.downloads[0]->payload, &png));
    ASSERT_EQ(png.height, c.image_rows);
    // Mode 2 trims to the written rows, so image row 0 is page row 100. Mode 1 starts at row 0 and
    // stops after row 399, giving 400 rows, and mode 0 keeps all 2064.
    int first_row = c.mode == 2 ? 100 : 0;
    for (int y = 0; y < png.height; ++y) {
      int source = first_row + y;
      bool written = source >= 100 && source < 400;
      for (int x = 0; x < 16 * 3; ++x) {
        // Rows no band touched must decode as white, 0xFF in every channel. Each decoded row is 48
        // bytes: 16 pixels × 3.
        uint8_t expected = written ? page.row(source)[x] : 0xFF;
        ASSERT_EQ(png.rgb[size_t(y) * 48 + x], expected) << "row " << y;
      }
    }
    // Index 3 is the label format that follows the start-up commands and the download. Its length
    // field shows mode 2 raising the 300 image rows to the 354-row minimum.
    ASSERT_GE(stream.formats.size(), 4u);
    EXPECT_NE(stream.formats[3].find(c.length), std::string::npos)
        << stream.formats[3];
  }
}

TEST_F(XLabelTest, TwoCopiesCutEveryCopyOneDownloadTwoFormats) {
  lbdrPrinterRecord record = SmallLabel(8, 8);
  record.action_code = 2;
  record.cut_interval = 1;
  record.copies = 2;
  lbdrJob* job = Start(record);
  ASSERT_EQ(InitPage(job, nullptr), 0);
  ASSERT_EQ(TerminatePage(job), 0);
  ASSERT_EQ(DestroyJob(job), 0);
  Stream stream = Parse();
  EXPECT_EQ(stream.downloads.size(), 1u);
  EXPECT_EQ(stream.downloads[0]->text.rfind("~DYR:DRV00000,B,P,", 0), 0u);
  // The image is downloaded once, and the identical format is sent once per copy. The stream then
  // ends with a delete-all of the stored images.
  ASSERT_EQ(stream.formats.size(), 6u);
  const char* format =
      "^XA^S(CLS,P,8^S(CLS,L,8^ILR:DRV00000.PNG^FS^S(CMP,M,C^PQ1,0,0,Y"
      "^S(CUB,S,N^XZ";
  EXPECT_EQ(stream.formats[3], format);
  EXPECT_EQ(stream.formats[4], format);
  EXPECT_EQ(stream.formats[5], "^XA^IDR:*.*^FS^XZ");
}

TEST_F(XLabelTest, FullStorageDeletesBeforeTheDownload) {
  lbdrPrinterRecord record = SmallLabel(8, 8);
  // A one-byte capacity cannot hold any image, so every page clears storage before its download.
  record.storage_capacity = 1;
  lbdrJob* job = Start(record);
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(InitPage(job, nullptr), 0);
    ASSERT_EQ(TerminatePage(job), 0);
  }
  ASSERT_EQ(DestroyJob(job), 0);
  Stream stream = Parse();
  // start: delete-all, settings; per page: delete-all, download, format.
  ASSERT_EQ(stream.formats.size(), 9u);
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(stream.formats[2 + page * 3], "^XA^IDR:*.*^FS^XZ");
    EXPECT_EQ(stream.formats[3 + page * 3].rfind("~DY", 0), 0u);
  }
}

TEST_F(XLabelTest, HeldFormatsFollowTheDownloads) {
  lbdrPrinterRecord record = SmallLabel(8, 8);
  record.rearrange_mode = 1;
  lbdrJob* job = Start(record);
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(InitPage(job, nullptr), 0);
    ASSERT_EQ(TerminatePage(job), 0);
  }
  ASSERT_EQ(DestroyJob(job), 0);
  Stream stream = Parse();
  // rearrange_mode 1 holds the formats back until the job ends: the three downloads come first,
  // then the three formats. The first and last formats differ in their ^S(CMP,M,…) field.
  ASSERT_EQ(stream.formats.size(), 9u);
  for (int i = 2; i < 5; ++i)
    EXPECT_EQ(stream.formats[i].rfind("~DY", 0), 0u);
  for (int i = 5; i < 8; ++i)
    EXPECT_EQ(stream.formats[i].rfind("^XA^S(CLS,P,8", 0), 0u);
  EXPECT_NE(stream.formats[7].find("^S(CMP,M,C"), std::string::npos);
  EXPECT_NE(stream.formats[5].find("^S(CMP,M,T"), std::string::npos);
}

TEST_F(XLabelTest, BandsPastTheEdgesAreClipped) {
  lbdrPrinterRecord record = SmallLabel(4, 3);
  record.left_offset = 1;
  lbdrJob* job = Start(record);
  ASSERT_EQ(InitPage(job, nullptr), 0);
  testing::Page band = testing::MakePage(5, 3, 9);
  lbdrRect rect{0, 0, 5, 3};
  lbdrRect at_corner{1, 1, 6, 4};  // lands at x 2 after the left offset
  // The stride is 15 bytes: 5 pixels × 3. left_offset moves the destination right by one, to x 2.
  // Clipping to the 4 × 3 page then keeps source columns 0–1 and rows 0–1, which land at x 2–3, y
  // 1–2.
  ASSERT_EQ(BandOutEx(job, &rect, band.rgb.data(), 15, &at_corner), 0);
  lbdrRect above{-3, -2, 2, 1};  // only its last row's right part lands
  lbdrRect at_above{-3, -2, 2, 1};
  ASSERT_EQ(BandOutEx(job, &above, band.rgb.data(), 15, &at_above), 0);
  ASSERT_EQ(TerminatePage(job), 0);
  ASSERT_EQ(DestroyJob(job), 0);
  Stream stream = Parse();
  ASSERT_EQ(stream.downloads.size(), 1u);
  DecodedPng png;
  ASSERT_TRUE(testing::DecodePng(stream.downloads[0]->payload, &png));
  ASSERT_EQ(png.width, 4);
  ASSERT_EQ(png.height, 3);
  auto pixel = [&](int x, int y) { return png.rgb.data() + (y * 4 + x) * 3; };
  auto source = [&](int x, int y) { return band.row(y) + x * 3; };
  // Trace of the second band: it starts at x -3 + 1 = -2, y -2, so source pixel (2, 2) lands at
  // (0, 0). Its columns 2–4 fill x 0–2 of row 0, leaving (3, 0) white.
  EXPECT_EQ(memcmp(pixel(0, 0), source(2, 2), 3), 0);
  EXPECT_EQ(memcmp(pixel(2, 1), source(0, 0), 3), 0);
  EXPECT_EQ(memcmp(pixel(3, 2), source(1, 1), 3), 0);
  const uint8_t white[3] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(memcmp(pixel(3, 0), white, 3), 0);
}

TEST_F(XLabelTest, JobLayerErrorCodes) {
  lbdrPrinterRecord record = SmallLabel(8, 8);
  lbdrJobOptions options{CollectingOutput::Write, nullptr};
  lbdrJobOptions no_output{nullptr, nullptr};
  lbdrJob* job = nullptr;
  // Each bad argument is refused before a job exists, so `job` is still null after all six calls.
  EXPECT_EQ(InitJob(nullptr, &record, &options), LBDR_JOB_BAD_ARGUMENT);
  EXPECT_EQ(InitJob(&job, nullptr, &options), LBDR_JOB_BAD_ARGUMENT);
  EXPECT_EQ(InitJob(&job, &record, &no_output), LBDR_JOB_BAD_ARGUMENT);
  lbdrPrinterRecord bad = record;
  bad.layout = 1;
  EXPECT_EQ(InitJob(&job, &bad, &options), LBDR_JOB_BAD_ARGUMENT);
  bad = record;
  bad.margin_left = 8;
  EXPECT_EQ(InitJob(&job, &bad, &options), LBDR_JOB_BAD_ARGUMENT);
  bad = record;
  bad.finishing_kind = 0;
  EXPECT_EQ(InitJob(&job, &bad, &options), LBDR_JOB_BAD_ARGUMENT);
  EXPECT_EQ(job, nullptr);

  // A null handle gives LBDR_JOB_MISSING from every entry point, whatever the other arguments are.
  EXPECT_EQ(InitPage(nullptr, nullptr), LBDR_JOB_MISSING);
  EXPECT_EQ(BandOut(nullptr, nullptr, nullptr, 0), LBDR_JOB_MISSING);
  EXPECT_EQ(TerminatePage(nullptr), LBDR_JOB_MISSING);
  EXPECT_EQ(ResetJob(nullptr), LBDR_JOB_MISSING);
  EXPECT_EQ(DestroyJob(nullptr), LBDR_JOB_MISSING);

  // A library that cannot be loaded falls back to the built-in job.
  lbdrJobOptions with_library{CollectingOutput::Write, "/nonexistent/x.so"};
  ASSERT_EQ(InitJob(&job, &record, &with_library), 0);
  lbdrRect band{0, 0, 1, 1};
  uint8_t pixel[3] = {};
  // BandOut before InitPage is refused with LBDR_JOB_NO_PAGE. Once a page is open, a null pixel
  // pointer or 2 bytes (short of one RGB pixel) is a bad argument.
  EXPECT_EQ(BandOut(job, &band, pixel, 3), LBDR_JOB_NO_PAGE);
  ASSERT_EQ(InitPage(job, nullptr), 0);
  EXPECT_EQ(BandOut(job, &band, nullptr, 3), LBDR_JOB_BAD_ARGUMENT);
  EXPECT_EQ(BandOut(job, &band, pixel, 2), LBDR_JOB_BAD_ARGUMENT);
  EXPECT_EQ(DestroyJob(job), 0);
}

// Fails allocations of exactly `fail_size` bytes (page bitmaps) while
// `failures` lasts.
struct BigAllocationFailer {
  static void* Allocate(size_t size) {
    if (size == fail_size && failures > 0) {
      --failures;
      return nullptr;
    }
    return malloc(size);
  }
  static size_t fail_size;
  static int failures;
};
// Both start at zero, so nothing fails until a test sets them. They are static, so each test that
// relies on them sets both.
size_t BigAllocationFailer::fail_size = 0;
int BigAllocationFailer::failures = 0;

class MemoryReductionTest : public XLabelTest {
 protected:
  void SetUp() override {
    XLabelTest::SetUp();
    SetHostAllocator(BigAllocationFailer::Allocate, free);
  }
  void TearDown() override { SetHostAllocator(nullptr, nullptr); }
};

TEST_F(MemoryReductionTest, FreesStoredPagesAndRetries) {
  lbdrPrinterRecord record = SmallLabel(100, 100);
  CXLabel job;
  ASSERT_EQ(job.InitJob(&record, CollectingOutput::Write), 0);
  size_t before = BitmapHeap::bytes_in_use();
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(job.InitPage(nullptr), 0);
    ASSERT_EQ(job.TermPageEx(nullptr), 0);
  }
  // The count adds up every live bitmap (100 x 100 x 3, rows of 304 bytes).
  EXPECT_EQ(BitmapHeap::bytes_in_use() - before, 3u * 304 * 100);
  // The next page bitmap is refused once. InitPage still succeeds by dropping stored pages and
  // retrying, and at least one stored page survives.
  BigAllocationFailer::fail_size = 304 * 100;
  BigAllocationFailer::failures = 1;
  ASSERT_EQ(job.InitPage(nullptr), 0);
  EXPECT_LT(job.stored_page_count(), 3u);
  EXPECT_GE(job.stored_page_count(), 1u);
  ASSERT_EQ(job.TermPageEx(nullptr), 0);

  // With nothing left to free the failure reaches the caller.
  BigAllocationFailer::failures = 1000;
  EXPECT_EQ(job.InitPage(nullptr), LBDR_JOB_OUT_OF_MEMORY);
  // Cleared so that no later allocation of this size is refused.
  BigAllocationFailer::failures = 0;
  EXPECT_EQ(job.DestroyJob(), 0);
}

TEST_F(MemoryReductionTest, FirstPageWithoutMemoryReportsOutOfMemory) {
  lbdrPrinterRecord record = SmallLabel(100, 100);
  lbdrJobOptions options{CollectingOutput::Write, nullptr};
  lbdrJob* job = nullptr;
  ASSERT_EQ(InitJob(&job, &record, &options), 0);
  BigAllocationFailer::fail_size = 304 * 100;
  BigAllocationFailer::failures = 1;
  // With no stored page to free, a single refused bitmap is enough to make InitPage fail.
  EXPECT_EQ(InitPage(job, nullptr), LBDR_JOB_OUT_OF_MEMORY);
  EXPECT_EQ(DestroyJob(job), 0);
}

TEST_F(MemoryReductionTest, StoredPagesStayWithinTheLimit) {
  lbdrPrinterRecord record = SmallLabel(100, 100);
  CXLabel job;
  ASSERT_EQ(job.InitJob(&record, CollectingOutput::Write), 0);
  // The limit allows two page bitmaps, so after five pages and a sixth InitPage exactly two remain
  // stored.
  job.set_memory_limit(2 * 304 * 100);
  for (int page = 0; page < 5; ++page) {
    ASSERT_EQ(job.InitPage(nullptr), 0);
    ASSERT_EQ(job.TermPageEx(nullptr), 0);
  }
  ASSERT_EQ(job.InitPage(nullptr), 0);
  EXPECT_EQ(job.stored_page_count(), 2u);
  EXPECT_EQ(job.DestroyJob(), 0);
}

}  // namespace
}  // namespace labeldrv
