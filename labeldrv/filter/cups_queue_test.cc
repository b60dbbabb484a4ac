// Prints through a real CUPS scheduler: the installed filter and PPD on a
// file: queue, jobs submitted with lp, the printed stream decoded.
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "labeldrv/testing/page_files.h"
#include "labeldrv/testing/pages.h"
#include "labeldrv/testing/private_cups.h"
#include "labeldrv/testing/xlabel_stream.h"
#include "testing/scoped_temp_dir.h"

namespace labeldrv::filter {
namespace {

using labeldrv::testing::DecodedPng;
using labeldrv::testing::Page;
using labeldrv::testing::PrivateCups;

// Imaging and our filter under the sanitizers on a loaded machine.
constexpr base::TimeDelta kJobBound = base::Seconds(180);
// The white pixel value, packed the way At packs it: red in bits 16-23, green in bits 8-15 and
// blue in bits 0-7.
constexpr uint32_t kWhite = 0xFFFFFF;

// One job's parsed output. The downloads and images lists share the same order and length, one
// entry for each ~DY command.
struct Printed {
  std::string stream;
  std::vector<std::string> downloads;  // the PNG files stored on the printer
  std::vector<DecodedPng> images;
  int labels = 0;  // quantities of every ^PQ
};

// Each command whose text starts with ~DY adds its payload and the decoded image. Each command
// starting with ^PQ adds its count to labels. A parse or decode failure is recorded as a test
// failure, and whatever was gathered is still returned.
Printed Decode(const std::string& stream) {
  Printed printed;
  printed.stream = stream;
  std::vector<testing::XLabelCommand> commands;
  EXPECT_TRUE(testing::ParseXLabelStream(stream, &commands));
  for (const auto& command : commands) {
    // rfind with position 0 can only match at the start of the text, so this is a prefix test.
    if (command.text.rfind("~DY", 0) == 0) {
      printed.downloads.push_back(command.payload);
      printed.images.emplace_back();
      EXPECT_TRUE(testing::DecodePng(command.payload, &printed.images.back()));
    } else if (command.text.rfind("^PQ", 0) == 0) {
      // atoi reads the leading digits after the three-character prefix, so text ^PQ2 adds 2, and
      // text with no digits adds 0.
      printed.labels += atoi(command.text.c_str() + 3);
    }
  }
  return printed;
}

uint32_t At(const DecodedPng& image, int x, int y) {
  // Rows are packed RGB with no padding, so pixel (x, y) starts at byte (y * width + x) * 3. For
  // example, (1, 2) in a 600-wide image starts at byte 3603.
  const uint8_t* p = image.rgb.data() + (size_t(y) * image.width + x) * 3;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// The smallest rectangle holding every pixel that is not white, as left,
// top, right, bottom (inclusive).
std::vector<int> InkBox(const DecodedPng& image) {
  // The box starts inverted so that the first ink pixel sets all four bounds. An all-white image
  // returns {width, height, -1, -1}.
  std::vector<int> box = {image.width, image.height, -1, -1};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (At(image, x, y) == kWhite)
        continue;
      box[0] = std::min(box[0], x);
      box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x);
      box[3] = std::max(box[3], y);
    }
  }
  return box;
}

// Width and height of the one image downloaded, or an empty list.
std::vector<int> ImageSize(const Printed& printed) {
  // No download, or more than one, gives an empty size, so a comparison against a two-element list
  // fails.
  if (printed.images.size() != 1)
    return {};
  return {printed.images[0].width, printed.images[0].height};
}

// Substring match: a log line only has to contain the text somewhere.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos)
      return true;
  }
  return false;
}

// Each line gets a trailing newline so the job log reads line by line in failure messages.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines)
    all += line + "\n";
  return all;
}

class CupsQueueTest : public ::testing::Test {
 protected:
  // One scheduler serves the whole suite. A failed start is not asserted here. It is kept in
  // start_error_ so that every test's SetUp fails and shows the message.
  static void SetUpTestSuite() {
    cups_ = new PrivateCups();
    if (!cups_->Start(LABELDRV_STAGED_FILTER, LABELDRV_STAGED_MODEL_DIR,
                      &start_error_)) {
      start_error_ = "cannot start cupsd: " + start_error_;
    }
  }
  static void TearDownTestSuite() {
    delete cups_;
    cups_ = nullptr;
  }

  void SetUp() override {
    // Stops each test at once if the shared scheduler never started.
    ASSERT_EQ(start_error_, "");
    ASSERT_TRUE(files_.IsValid());
    // Every test gets its own temporary directory holding a 200x100 PNG to print.
    picture_ = files_.path().string() + "/picture.png";
    ASSERT_TRUE(
        testing::WritePngFile(testing::MakePage(200, 100, 7), picture_));
  }

  void AddQueue(const std::string& name,
                const std::vector<std::string>& options) {
    std::string error;
    // As a person would after installing: lpadmin -m with the model name.
    ASSERT_TRUE(cups_->AddQueue(name, "zivera/lx-m300.ppd", options, &error))
        << error;
  }

  // Prints `file` and waits for the job; its id, or 0.
  int PrintAndWait(const std::string& queue,
                   const std::string& file,
                   const std::vector<std::string>& options,
                   PrivateCups::JobEnd expected) {
    std::string error;
    // On failure Print returns 0 or less and fills error.
    int job = cups_->Print(queue, file, options, &error);
    EXPECT_GT(job, 0) << error;
    if (job <= 0)
      return 0;
    PrivateCups::JobEnd end = cups_->WaitForJob(job, kJobBound);
    EXPECT_EQ(end, expected) << Joined(cups_->JobLog(job));
    // Returns 0 both when submission fails and when the job ends in any way other than expected,
    // so a caller's ASSERT_TRUE catches either case.
    return end == expected ? job : 0;
  }

  // What the queue's printer received; keeps its first page image where a
  // person can look at it.
  Printed Output(const std::string& queue) {
    // The tests expect this file to hold only the latest job. After the second job in the defaults
    // test, ImageSize needs exactly one image.
    Printed printed = Decode(testing::ReadWholeFile(cups_->OutputPath(queue)));
    if (!printed.downloads.empty()) {
      testing::WriteWholeFile(
          std::string(LABELDRV_PRINTED_DIR) + "/" + queue + ".png",
          printed.downloads.front());
    }
    return printed;
  }

  static PrivateCups* cups_;
  static std::string start_error_;
  zivera::test::ScopedTempDir files_;
  std::string picture_;
};

PrivateCups* CupsQueueTest::cups_ = nullptr;
std::string CupsQueueTest::start_error_;

// A 4x6in default page gives a 1200x1800 image, which is 300 per inch on both axes, matching the
// 300 in the stream. The job's 2x1in then gives 600x300 at the same resolution, because the
// quality default still applies.
TEST_F(CupsQueueTest, QueueDefaultsApplyAndJobOptionsOverrideThem) {
  AddQueue("defaults", {"-o", "PageSize=4x6in", "-o", "MediaType=Synthetic",
                        "-o", "PrintQuality=MaxSpeed"});
  ASSERT_TRUE(
      PrintAndWait("defaults", picture_, {}, PrivateCups::JobEnd::kCompleted));
  Printed queue = Output("defaults");
  EXPECT_NE(queue.stream.find("^S(CLR,P,300^S(CLR,R,300"), std::string::npos);
  EXPECT_NE(queue.stream.find("^S(CLM,T,S1"), std::string::npos);
  ASSERT_EQ(ImageSize(queue), (std::vector<int>{1200, 1800}));

  ASSERT_TRUE(
      PrintAndWait("defaults", picture_,
                   {"-o", "MediaType=TexturePaper", "-o", "PageSize=2x1in"},
                   PrivateCups::JobEnd::kCompleted));
  Printed job = Output("defaults");
  EXPECT_NE(job.stream.find("^S(CLR,P,300"), std::string::npos);
  EXPECT_NE(job.stream.find("^S(CLM,T,T1"), std::string::npos);
  ASSERT_EQ(ImageSize(job), (std::vector<int>{600, 300}));
}

// With -n 2 the picture is downloaded only once and the quantities add up to 2, so copies come
// from the count, not from sending the page twice.
TEST_F(CupsQueueTest, CopiesAreMadeOnceByTheDriver) {
  AddQueue("copies", {"-o", "PageSize=2x1in", "-o", "PrintQuality=MaxSpeed"});
  ASSERT_TRUE(PrintAndWait("copies", picture_, {"-n", "2"},
                           PrivateCups::JobEnd::kCompleted));
  Printed printed = Output("copies");
  EXPECT_EQ(printed.downloads.size(), 1u);
  EXPECT_EQ(printed.labels, 2);
}

TEST_F(CupsQueueTest, ThePictureSitsWhereTheRasterHeaderPutsIt) {
  // At 300 pixels per inch the 200x100 picture is smaller than the 2x1 in
  // label; imagetoraster centres it through the header's imaging box.
  AddQueue("centred", {"-o", "PageSize=2x1in", "-o", "PrintQuality=MaxSpeed"});
  ASSERT_TRUE(PrintAndWait("centred", picture_, {"-o", "ppi=300"},
                           PrivateCups::JobEnd::kCompleted));
  Printed printed = Output("centred");
  ASSERT_EQ(ImageSize(printed), (std::vector<int>{600, 300}));
  // The 200x100 picture is centred on the 600x300 label. Left is (600-200)/2 = 200 and top is
  // (300-100)/2 = 100. Right is 200+200-1 = 399 and bottom is 100+100-1 = 199.
  EXPECT_EQ(InkBox(printed.images[0]), (std::vector<int>{200, 100, 399, 199}));
}

TEST_F(CupsQueueTest, AQualityTheMediaLacksFallsBackWithAWarning) {
  AddQueue("plain", {"-o", "PageSize=2x1in", "-o", "MediaType=PlainPaper"});
  int job = PrintAndWait("plain", picture_, {"-o", "PrintQuality=MaxQuality"},
                         PrivateCups::JobEnd::kCompleted);
  ASSERT_TRUE(job);
  std::vector<std::string> log = cups_->JobLog(job);
  EXPECT_TRUE(Contains(log,
                       "Print quality MaxQuality is not offered on "
                       "PlainPaper; printing with Normal"))
      << Joined(log);
  Printed printed = Output("plain");
  // The fallback to Normal shows up as 600 in the stream and as a 1200x600 image for the 2x1in
  // label, which is 600 per inch on both axes.
  EXPECT_NE(printed.stream.find("^S(CLR,P,600^S(CLR,R,600"), std::string::npos);
  EXPECT_NE(printed.stream.find("^S(CPC,Q,N"), std::string::npos);
  EXPECT_NE(printed.stream.find("^S(CLM,T,P1"), std::string::npos);
  ASSERT_EQ(ImageSize(printed), (std::vector<int>{1200, 600}));
  // The 1200x600 dpi raster fills the 600 dpi label, not half of it.
  EXPECT_EQ(InkBox(printed.images[0]), (std::vector<int>{0, 0, 1199, 599}));
}

// A PNG cut in half and a CUPS raster missing its last 3000 bytes must each fail the job without
// output. The same queue must then still print a good job.
TEST_F(CupsQueueTest, BadInputPrintsNothingAndTheNextJobPrints) {
  AddQueue("failing", {"-o", "PageSize=2x1in", "-o", "PrintQuality=MaxSpeed"});
  std::string png = testing::ReadWholeFile(picture_);
  std::string corrupt = files_.path().string() + "/corrupt.png";
  // Keeping only the first half of the valid picture file makes the PNG unreadable partway
  // through.
  ASSERT_TRUE(testing::WriteWholeFile(corrupt, png.substr(0, png.size() / 2)));
  ASSERT_TRUE(
      PrintAndWait("failing", corrupt, {}, PrivateCups::JobEnd::kFailed));
  // With no ^XA anywhere, nothing of the failed job reached the output file.
  EXPECT_EQ(Output("failing").stream.find("^XA"), std::string::npos);

  std::string raster = files_.path().string() + "/page.ras";
  ASSERT_TRUE(
      testing::WriteRasterFile({testing::MakePage(600, 300, 2)}, raster));
  // truncate shortens the file in place, dropping the last 3000 bytes of the page's pixel data.
  ASSERT_EQ(
      truncate(raster.c_str(), testing::ReadWholeFile(raster).size() - 3000),
      0);
  int job = PrintAndWait("failing", raster,
                         {"-o", "document-format=application/vnd.cups-raster"},
                         PrivateCups::JobEnd::kFailed);
  ASSERT_TRUE(job);
  std::vector<std::string> log = cups_->JobLog(job);
  EXPECT_TRUE(Contains(log, "raster page 1: truncated after")) << Joined(log);
  EXPECT_EQ(Output("failing").stream.find("^XA"), std::string::npos);

  ASSERT_TRUE(
      PrintAndWait("failing", picture_, {}, PrivateCups::JobEnd::kCompleted));
  Printed printed = Output("failing");
  // Exactly one image and one label: the failed jobs left nothing that the good job carries along.
  ASSERT_EQ(printed.images.size(), 1u);
  EXPECT_EQ(printed.labels, 1);
}

}  // namespace
}  // namespace labeldrv::filter
