// Pages for the print filter, from a PNG image or a CUPS raster stream, each
// read and checked whole before the driver sees any of it.
#ifndef LABELDRV_FILTER_PAGE_SOURCE_H_
#define LABELDRV_FILTER_PAGE_SOURCE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace labeldrv::filter {

// One page as 8-bit RGB, with where its pixels belong on the page.
struct SourcePage {
  int width = 0;  // pixels
  int height = 0;
  std::vector<uint8_t> rgb;  // width * 3 bytes per row

  // Pixels per inch; 0 for a PNG image, whose pixels are the label's dots.
  double x_dpi = 0;
  double y_dpi = 0;
  // Page size in points; 0 when the raster does not say (the pixels then
  // start at the label's top-left corner).
  double page_width = 0;
  double page_height = 0;
  // Top-left corner of the pixels, in points from the page's top-left.
  double left = 0;
  double top = 0;
};

class PageSource {
 public:
  enum class Result { kPage, kEnd, kError };

  virtual ~PageSource() = default;

  // Reads the next page whole. kError leaves the reason in error().
  virtual Result Next(SourcePage* page) = 0;

  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// Reads from `fd` (a file or standard input, not closed): PNG when the data
// starts with the PNG signature, CUPS raster otherwise. Null with `error`
// set when the input is neither.
std::unique_ptr<PageSource> OpenPageSource(int fd, std::string* error);

}  // namespace labeldrv::filter

#endif  // LABELDRV_FILTER_PAGE_SOURCE_H_
