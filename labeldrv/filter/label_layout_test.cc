/*
 * Checks LayOutPage against a synthetic picture from MakePage. Each test builds a SourcePage from
 * a testing Page, sets its resolution and placement, and lays it out on a LabelGeometry. It then
 * compares single pixels of the result with the picture's pixels or with white. The table cases
 * cover placement, downscaling and unequal axis resolutions. The other tests cover a page with no
 * resolution and the clipping of a page that is wider than the label or offset past its corner.
 */
#include "labeldrv/filter/label_layout.h"

#include <gtest/gtest.h>

#include "labeldrv/testing/pages.h"

namespace labeldrv::filter {
namespace {

using labeldrv::testing::MakePage;
using labeldrv::testing::Page;

SourcePage FromPage(const Page& page) {
  SourcePage source;
  source.width = page.width;
  source.height = page.height;
  source.rgb = page.rgb;
  return source;
}

// The label's pixel at (x, y), as 0xRRGGBB.
uint32_t At(const LaidOutLabel& label, int label_width, int x, int y) {
  // The row stride is label_width * 3 bytes, the layout LaidOutLabel documents. Nothing is
  // bounds-checked, so x and y must lie inside the label.
  const uint8_t* p = label.rgb.data() + (size_t(y) * label_width + x) * 3;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

uint32_t At(const Page& page, int x, int y) {
  const uint8_t* p = page.row(y) + x * 3;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

constexpr uint32_t kWhite = 0xFFFFFF;

TEST(LabelLayoutTest, PixelsLandWhereTheHeaderPutsThem) {
  struct Case {
    const char* name;
    double x_dpi, y_dpi;  // of the pixels
    double left, top;     // points from the page's top-left
    int label_dpi_x, label_dpi_y;
    int expect_x, expect_y;  // label dots of the first pixel
    int expect_width, expect_height;
  };
  // A 200x100 picture on a 2x1 in page.
  const Case cases[] = {
      {"centred box, same resolution", 300, 300, 48, 24, 300, 300, 200, 100,
       200, 100},
      {"whole page at the origin", 300, 300, 0, 0, 300, 300, 0, 0, 200, 100},
      {"raster at twice the label's resolution", 600, 600, 48, 24, 300, 300,
       200, 100, 100, 50},
      {"1200x600 raster on a 600 dpi label", 1200, 600, 0, 0, 600, 600, 0, 0,
       100, 100},
  };
  Page picture = MakePage(200, 100, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourcePage page = FromPage(picture);
    page.x_dpi = c.x_dpi;
    page.y_dpi = c.y_dpi;
    // 144 x 72 points is the 2 x 1 in page that every case shares. The label below is 2 * dpi by
    // dpi dots, so it is the same size and page_size_differs stays false.
    page.page_width = 144;
    page.page_height = 72;
    page.left = c.left;
    page.top = c.top;
    // For the first case, left 48 pt at 300 dpi is 48 * 300 / 72 = 200 dots and top 24 pt is 100
    // dots, so the picture's first pixel lands at (200, 100).
    LabelGeometry label{2 * c.label_dpi_x, c.label_dpi_y, c.label_dpi_x,
                        c.label_dpi_y};
    LaidOutLabel out = LayOutPage(page, label);
    EXPECT_FALSE(out.page_size_differs);
    ASSERT_EQ(out.rgb.size(), size_t(label.width) * label.height * 3);
    // Corners of the picture, and white just outside it.
    int right = c.expect_x + c.expect_width - 1;
    // In the 1200x600 case only the x axis halves, so the 200 x 100 picture covers 100 x 100 dots.
    // Its last dot shows picture pixel (99 * 200 / 100, 99 * 100 / 100) = (198, 99).
    int bottom = c.expect_y + c.expect_height - 1;
    EXPECT_EQ(At(out, label.width, c.expect_x, c.expect_y), At(picture, 0, 0));
    // Scaled pictures show their nearest pixels.
    EXPECT_EQ(At(out, label.width, right, bottom),
              At(picture, (c.expect_width - 1) * 200 / c.expect_width,
                 (c.expect_height - 1) * 100 / c.expect_height));
    // Each white-neighbour check is skipped at the label's edge, where the neighbour would fall
    // outside the buffer.
    if (c.expect_x > 0) {
      EXPECT_EQ(At(out, label.width, c.expect_x - 1, c.expect_y), kWhite);
    }
    if (c.expect_y > 0) {
      EXPECT_EQ(At(out, label.width, c.expect_x, c.expect_y - 1), kWhite);
    }
    if (right + 1 < label.width) {
      EXPECT_EQ(At(out, label.width, right + 1, bottom), kWhite);
    }
    if (bottom + 1 < label.height) {
      EXPECT_EQ(At(out, label.width, right, bottom + 1), kWhite);
    }
  }
}

TEST(LabelLayoutTest, PngPixelsAreLabelDotsFromTheCorner) {
  Page picture = MakePage(30, 20, 1);
  // No resolution or page size is set, so the 30 x 20 pixels are taken as dots starting at the
  // corner of the 40 x 25 label, with white to their right and below.
  LaidOutLabel out = LayOutPage(FromPage(picture), {40, 25, 300, 300});
  EXPECT_EQ(At(out, 40, 0, 0), At(picture, 0, 0));
  EXPECT_EQ(At(out, 40, 29, 19), At(picture, 29, 19));
  EXPECT_EQ(At(out, 40, 30, 19), kWhite);
  EXPECT_EQ(At(out, 40, 29, 20), kWhite);
}

TEST(LabelLayoutTest, ClipsToTheLabelAndCentresAPageOfAnotherSize) {
  // A 4 in wide page of pixels on a 2x1 in label: centred, both sides cut.
  Page picture = MakePage(400, 100, 2);
  SourcePage page = FromPage(picture);
  // 400 pixels at 100 dpi is 4 in, or 288 pt, against a 200-dot label. (400 - 200) / 2 = 100
  // columns are cut from each side, so dot 0 shows picture column 100 and dot 199 shows column
  // 299.
  page.x_dpi = page.y_dpi = 100;
  page.page_width = 288;
  page.page_height = 72;
  LaidOutLabel out = LayOutPage(page, {200, 100, 100, 100});
  EXPECT_TRUE(out.page_size_differs);
  EXPECT_EQ(At(out, 200, 0, 0), At(picture, 100, 0));
  EXPECT_EQ(At(out, 200, 199, 99), At(picture, 299, 99));

  // Pixels placed past the corner are dropped, never written outside.
  page = FromPage(picture);
  page.x_dpi = page.y_dpi = 100;
  page.page_width = 144;
  page.page_height = 72;
  // 72 pt and 36 pt at 100 dpi put the first pixel at dot (100, 50). Only 100 x 50 of the
  // picture's pixels fit before the corner, so dot (199, 99) shows pixel (99, 49).
  page.left = 72;
  page.top = 36;
  out = LayOutPage(page, {200, 100, 100, 100});
  EXPECT_FALSE(out.page_size_differs);
  EXPECT_EQ(out.rgb.size(), size_t(200) * 100 * 3);
  EXPECT_EQ(At(out, 200, 99, 50), kWhite);
  EXPECT_EQ(At(out, 200, 100, 50), At(picture, 0, 0));
  EXPECT_EQ(At(out, 200, 199, 99), At(picture, 99, 49));
}

}  // namespace
}  // namespace labeldrv::filter
