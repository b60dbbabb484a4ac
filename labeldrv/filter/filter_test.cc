// Runs labeldrv-filter as a user or CUPS would and decodes what it printed.
#include <arpa/inet.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "labeldrv/testing/page_files.h"
#include "labeldrv/testing/pages.h"
#include "labeldrv/testing/xlabel_stream.h"

namespace labeldrv::filter {
namespace {

using labeldrv::testing::Page;

// Exit code of one filter run, or -1 if popen failed or the process did not exit normally,
// together with everything written to stdout and stderr.
struct FilterRun {
  int status = -1;
  std::string out;
  std::string err;
};

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/labeldrv-filter-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    // Removes the directory and everything the test wrote in it. A failing rm fails the test.
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // Runs the filter with `args`; `env` ("NAME=value ...") goes before it.
  FilterRun RunFilter(const std::vector<std::string>& args,
                      const std::string& env = "") {
    std::string err_path = dir_ + "/stderr";
    // The command runs through the shell. Assignments in env come before the filter, so they apply
    // only to this process. Each argument is single-quoted, so a CUPS options string with spaces
    // stays one argument, and stderr goes to a file.
    std::string command = env + " " LABELDRV_FILTER_PATH;
    for (const std::string& arg : args)
      command += " '" + arg + "'";
    command += " 2>'" + err_path + "'";
    FilterRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
      return run;
    char buffer[65536];
    size_t got;
    // stdout is read to end of file before pclose, so the child never stalls on a full pipe.
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
      run.out.append(buffer, got);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // stderr is read only after pclose, when the child has exited and the file is complete.
    run.err = testing::ReadWholeFile(err_path);
    return run;
  }

  std::string WritePng(const Page& page) {
    // Every call writes the same path, so each test keeps only its latest picture.
    std::string path = dir_ + "/page.png";
    EXPECT_TRUE(testing::WritePngFile(page, path));
    return path;
  }

  std::string WriteRaster(const std::vector<Page>& pages,
                          const testing::HeaderEdit& edit = nullptr) {
    // Every call writes the same path. The edit hook, if given, can alter page headers before they
    // are written.
    std::string path = dir_ + "/pages.ras";
    EXPECT_TRUE(testing::WriteRasterFile(pages, path, edit));
    return path;
  }

  // The packaged PPD with some of its defaults replaced.
  std::string WritePpd(
      const std::vector<std::pair<std::string, std::string>>& defaults) {
    std::string ppd = testing::ReadWholeFile(LABELDRV_PPD_PATH);
    EXPECT_FALSE(ppd.empty());
    // For each pair, the first line starting with "*Default<keyword>: " is rewritten to name the
    // new choice. For example, {PageSize, 2x1in} gives "*DefaultPageSize: 2x1in". A keyword that
    // is not found is reported and skipped.
    for (const auto& [keyword, choice] : defaults) {
      std::string line = "*Default" + keyword + ": ";
      size_t at = ppd.find(line);
      EXPECT_NE(at, std::string::npos) << keyword;
      if (at == std::string::npos)
        continue;
      size_t end = ppd.find('\n', at);
      // The replacement stops before the newline, so the line break stays in place.
      ppd.replace(at, end - at, line + choice);
    }
    std::string path = dir_ + "/queue.ppd";
    EXPECT_TRUE(testing::WriteWholeFile(path, ppd));
    return path;
  }

  std::string dir_;
};

// Decodes the payload of every ~DY command in stream order and skips all other commands.
std::vector<testing::DecodedPng> Images(const std::string& stream) {
  std::vector<testing::XLabelCommand> commands;
  EXPECT_TRUE(testing::ParseXLabelStream(stream, &commands));
  std::vector<testing::DecodedPng> images;
  for (const auto& command : commands) {
    if (command.text.rfind("~DY", 0) != 0)
      continue;
    images.emplace_back();
    EXPECT_TRUE(testing::DecodePng(command.payload, &images.back()));
  }
  return images;
}

// A 600x300 PNG on a 2x1in label at MaxSpeed, which the stream shows as 300 per inch, must come
// back pixel for pixel.
TEST_F(FilterTest, PrintsAPngPage) {
  Page page = testing::MakePage(600, 300, 2);
  FilterRun run =
      RunFilter({"PrintQuality=MaxSpeed", "pagesize=2x1in", WritePng(page)});
  ASSERT_EQ(run.status, 0);
  std::vector<testing::DecodedPng> images = Images(run.out);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rgb, page.rgb);
  EXPECT_NE(run.out.find("^S(CLR,P,300"), std::string::npos);
}

TEST_F(FilterTest, PrintsCupsRasterAsACupsFilter) {
  Page first = testing::MakePage(600, 300, 3);
  Page second = testing::MakePage(600, 300, 4);
  std::string raster = WriteRaster({first, second});
  // Five arguments before the file make the filter run the CUPS way: job id, user, title, copies
  // (2 here), and all options as one string.
  FilterRun run =
      RunFilter({"17", "user", "title", "2",
                 "PrintQuality=MaxSpeed PageSize=2x1in Collate=True "
                 "number-up=1",
                 raster});
  ASSERT_EQ(run.status, 0);
  std::vector<testing::DecodedPng> images = Images(run.out);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].rgb, first.rgb);
  EXPECT_EQ(images[1].rgb, second.rgb);
  // The second, collated copy recalls both images, then deletes them.
  size_t replay = run.out.rfind("^ILR:DRV00000.PNG");
  ASSERT_NE(replay, std::string::npos);
  EXPECT_LT(replay, run.out.rfind("^ILR:DRV00001.PNG"));
  // 17 is the length of the closing sequence compared here, so the stream must end with it.
  EXPECT_EQ(run.out.substr(run.out.size() - 17), "^XA^IDR:*.*^FS^XZ");
}

TEST_F(FilterTest, ClearErrorsOnBadInput) {
  std::string png = WritePng(testing::MakePage(8, 8, 1));
  // The exit codes asserted are 64 for a bad option or copy count, 66 for a missing input and 65
  // for input that cannot be used.
  EXPECT_EQ(RunFilter({"NoSuchOption=1", png}).status, 64);
  EXPECT_EQ(RunFilter({"MediaType=Cardboard", png}).status, 64);
  EXPECT_EQ(RunFilter({dir_ + "/missing.png"}).status, 66);
  EXPECT_EQ(RunFilter({"--copies", "0", png}).status, 64);
  // 99999999999 is beyond the range of a 32-bit int. It must be refused with a message and no
  // output.
  FilterRun copies = RunFilter({"1", "user", "title", "99999999999", "", png});
  EXPECT_EQ(copies.status, 64);
  EXPECT_EQ(copies.err, "ERROR: unusable number of copies 99999999999\n");
  EXPECT_EQ(copies.out, "");
  FilterRun not_a_picture = RunFilter({"/etc/hostname"});
  EXPECT_EQ(not_a_picture.status, 65);
  EXPECT_EQ(not_a_picture.err,
            "ERROR: input is neither a PNG image nor CUPS raster\n");
  // A small file that claims a 30000x30000 picture is refused before any
  // pixel memory is taken.
  std::string huge = testing::ReadWholeFile(png);
  const uint8_t size[8] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};
  // Bytes 16-23 are the IHDR width and height. They follow the 8-byte signature, the 4-byte chunk
  // length and the 4-byte chunk type.
  huge.replace(16, 8, reinterpret_cast<const char*>(size), 8);
  // The IHDR CRC covers the chunk type plus its 13 data bytes, 17 bytes from offset 12. It is
  // stored big-endian right after them, at offset 29.
  uint32_t crc = htonl(static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17)));
  huge.replace(29, 4, reinterpret_cast<const char*>(&crc), 4);
  ASSERT_TRUE(testing::WriteWholeFile(dir_ + "/huge.png", huge));
  FilterRun too_large = RunFilter({dir_ + "/huge.png"});
  EXPECT_EQ(too_large.status, 65);
  EXPECT_EQ(too_large.err, "ERROR: PNG image too large: 30000x30000\n");
  FilterRun help = RunFilter({"--help"});
  EXPECT_EQ(help.status, 0);
  // The help text lists choices, such as this one from ActionMode.
  EXPECT_NE(help.out.find("AutoCutPeriodically"), std::string::npos);
}

TEST_F(FilterTest, RasterPixelsArePlacedByTheHeader) {
  // A 200x100 picture that the raster header puts in the middle of a 2x1 in
  // page, as imagetoraster does for a picture smaller than the page.
  Page picture = testing::MakePage(200, 100, 5);
  std::string raster = WriteRaster({picture}, [](cups_page_header2_t* h) {
    // The page size is in points, so 144x72 is 2x1 in. At 300 per inch, 48 points are 200 dots and
    // 24 points are 100 dots, which puts the picture where the expected image below copies it.
    h->PageSize[0] = 144;
    h->PageSize[1] = 72;
    unsigned box[4] = {48, 24, 96, 48};
    memcpy(h->ImagingBoundingBox, box, sizeof(box));
  });
  FilterRun run = RunFilter({"3", "user", "title", "1",
                             "PrintQuality=MaxSpeed PageSize=2x1in", raster});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<testing::DecodedPng> images = Images(run.out);
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].width, 600);
  ASSERT_EQ(images[0].height, 300);
  // The expected label is all white, with the picture's rows copied into rows 100-199 and columns
  // 200-399.
  Page expected{600, 300, std::vector<uint8_t>(600 * 300 * 3, 0xFF)};
  for (int y = 0; y < 100; ++y) {
    memcpy(expected.rgb.data() + (size_t(y + 100) * 600 + 200) * 3,
           picture.row(y), 200 * 3);
  }
  EXPECT_TRUE(images[0].rgb == expected.rgb);
  // The filter reports the finished page to CUPS on stderr.
  EXPECT_NE(run.err.find("PAGE: 1 1\n"), std::string::npos) << run.err;
}

// Each case writes some good pages, then spoils the next page by editing its header or by cutting
// bytes off the end of the file.
TEST_F(FilterTest, ABadRasterPagePrintsNothing) {
  struct Case {
    const char* name;
    int pages;  // good pages before the bad one
    long cut;   // bytes cut from the end of the file
    std::function<void(cups_page_header2_t*)> edit;
    const char* reason;
  };
  const Case cases[] = {
      {"truncated first page", 0, 3000, nullptr,
       "ERROR: raster page 1: truncated after "},
      {"truncated second page", 1, 3000, nullptr,
       "ERROR: raster page 2: truncated after "},
      {"line length that is not the width", 0, 0,
       [](cups_page_header2_t* h) { h->cupsBytesPerLine += 3; },
       "ERROR: raster page 1: line length does not match the page width"},
      {"no resolution", 0, 0,
       [](cups_page_header2_t* h) { h->HWResolution[0] = 0; },
       "ERROR: raster page 1: unusable resolution"},
      {"page too large", 0, 0,
       [](cups_page_header2_t* h) { h->cupsHeight = 1u << 20; },
       "ERROR: raster page 1: unusable page size 600x1048576"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Page> pages;
    for (int i = 0; i <= c.pages; ++i)
      pages.push_back(testing::MakePage(600, 300, i + 1));
    int page = 0;
    // The hook runs once for each page header, in order. The page counter makes sure only the
    // header at index c.pages, the first bad page, is edited.
    std::string raster = WriteRaster(pages, [&](cups_page_header2_t* header) {
      if (page++ == c.pages && c.edit)
        c.edit(header);
    });
    if (c.cut) {
      // Cutting from the end of the file damages only the last page, which is the bad one.
      ASSERT_EQ(truncate(raster.c_str(),
                         testing::ReadWholeFile(raster).size() - c.cut),
                0);
    }
    FilterRun run = RunFilter({"3", "user", "title", "1",
                               "PrintQuality=MaxSpeed PageSize=2x1in", raster});
    EXPECT_EQ(run.status, 65);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // The good pages went out whole; the bad one not at all.
    std::vector<testing::DecodedPng> images = Images(run.out);
    ASSERT_EQ(images.size(), size_t(c.pages));
    for (int i = 0; i < c.pages; ++i)
      EXPECT_TRUE(images[i].rgb == pages[i].rgb);
    // With no good page before the bad one, stdout must stay empty.
    if (c.pages == 0) {
      EXPECT_EQ(run.out, "");
    }
  }
}

// The PPD named in the environment supplies the queue defaults when the options argument is empty.
// Options in the job override them.
TEST_F(FilterTest, QueueDefaultsFromThePpdWithTheJobOptionsOverThem) {
  std::string ppd = WritePpd({{"PageSize", "2x1in"},
                              {"MediaType", "Synthetic"},
                              {"PrintQuality", "MaxSpeed"},
                              {"ActionMode", "AutoCutPeriodically"}});
  std::string png = WritePng(testing::MakePage(600, 300, 1));
  std::string env = "PPD='" + ppd + "'";
  FilterRun queue = RunFilter({"3", "user", "title", "1", "", png}, env);
  ASSERT_EQ(queue.status, 0) << queue.err;
  EXPECT_NE(queue.out.find("^S(CLR,P,300^S(CLR,R,300"), std::string::npos);
  EXPECT_NE(queue.out.find("^S(CLM,T,S1"), std::string::npos);
  // A 2x1in label at 300 per inch gives 600 and 300.
  EXPECT_NE(queue.out.find("^S(CLS,P,600^S(CLS,L,300"), std::string::npos);
  EXPECT_NE(queue.out.find("^S(CMP,M,C"), std::string::npos);

  FilterRun job =
      RunFilter({"3", "user", "title", "1",
                 "MediaType=GrossyFilm PrintQuality=Normal media=2x1in", png},
                env);
  ASSERT_EQ(job.status, 0) << job.err;
  EXPECT_NE(job.out.find("^S(CLR,P,600^S(CLR,R,600"), std::string::npos);
  EXPECT_NE(job.out.find("^S(CLM,T,GS1"), std::string::npos);
  // The same label at Normal's 600 per inch gives 1200 and 600, so media=2x1in was taken as the
  // page size.
  EXPECT_NE(job.out.find("^S(CLS,P,1200^S(CLS,L,600"), std::string::npos);

  FilterRun broken = RunFilter({"3", "user", "title", "1", "", png},
                               "PPD='" + dir_ + "/missing.ppd'");
  // An unreadable PPD exits with 78 before anything is printed.
  EXPECT_EQ(broken.status, 78);
  EXPECT_NE(broken.err.find("ERROR: cannot read the PPD"), std::string::npos)
      << broken.err;
  EXPECT_EQ(broken.out, "");
}

TEST_F(FilterTest, AQualityTheMediaLacksFallsBackWithAWarning) {
  // The 1200x600 picture matches a 2x1in label at Normal's 600 per inch, so it passes through
  // unscaled after the fallback.
  Page page = testing::MakePage(1200, 600, 2);
  FilterRun run = RunFilter({"MediaType=PlainPaper", "PrintQuality=MaxQuality",
                             "PageSize=2x1in", WritePng(page)});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("WARNING: Print quality MaxQuality is not offered on "
                         "PlainPaper; printing with Normal\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("^S(CPC,Q,N"), std::string::npos);
  EXPECT_NE(run.out.find("^S(CLM,T,P1"), std::string::npos);
  std::vector<testing::DecodedPng> images = Images(run.out);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0].rgb == page.rgb);
}

}  // namespace
}  // namespace labeldrv::filter
