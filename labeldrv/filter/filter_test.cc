// Runs labeldrv-filter as a user or CUPS would and decodes what it printed.
#include <cups/raster.h>
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "labeldrv/testing/pages.h"
#include "labeldrv/testing/xlabel_stream.h"

namespace labeldrv::filter {
namespace {

using labeldrv::testing::Page;

struct FilterRun {
  int status = -1;
  std::string out;
};

FilterRun RunFilter(const std::vector<std::string>& args) {
  std::string command = LABELDRV_FILTER_PATH;
  for (const std::string& arg : args)
    command += " '" + arg + "'";
  command += " 2>/dev/null";
  FilterRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return run;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    run.out.append(buffer, got);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/labeldrv-filter-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  std::string WritePng(const Page& page) {
    std::string path = dir_ + "/page.png";
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = page.width;
    image.height = page.height;
    image.format = PNG_FORMAT_RGB;
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0,
                                        page.rgb.data(), 0, nullptr));
    return path;
  }

  std::string WriteRaster(const std::vector<Page>& pages) {
    std::string path = dir_ + "/pages.ras";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    for (const Page& page : pages) {
      cups_page_header2_t header;
      memset(&header, 0, sizeof(header));
      header.cupsWidth = page.width;
      header.cupsHeight = page.height;
      header.cupsBitsPerColor = 8;
      header.cupsBitsPerPixel = 24;
      header.cupsBytesPerLine = page.width * 3;
      header.cupsColorOrder = CUPS_ORDER_CHUNKED;
      header.cupsColorSpace = CUPS_CSPACE_RGB;
      header.HWResolution[0] = header.HWResolution[1] = 300;
      EXPECT_TRUE(cupsRasterWriteHeader2(raster, &header));
      for (int y = 0; y < page.height; ++y) {
        cupsRasterWritePixels(raster, const_cast<uint8_t*>(page.row(y)),
                              header.cupsBytesPerLine);
      }
    }
    cupsRasterClose(raster);
    close(fd);
    return path;
  }

  std::string dir_;
};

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
  EXPECT_EQ(run.out.substr(run.out.size() - 17), "^XA^IDR:*.*^FS^XZ");
}

TEST_F(FilterTest, ClearErrorsOnBadInput) {
  std::string png = WritePng(testing::MakePage(8, 8, 1));
  EXPECT_EQ(RunFilter({"NoSuchOption=1", png}).status, 64);
  EXPECT_EQ(RunFilter({"MediaType=Cardboard", png}).status, 64);
  EXPECT_EQ(RunFilter({dir_ + "/missing.png"}).status, 66);
  EXPECT_EQ(RunFilter({"/etc/hostname"}).status, 65);
  FilterRun help = RunFilter({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("AutoCutPeriodically"), std::string::npos);
}

}  // namespace
}  // namespace labeldrv::filter
