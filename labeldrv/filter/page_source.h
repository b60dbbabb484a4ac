// Pages for the print filter, from a PNG image or a CUPS raster stream,
// delivered line by line as 8-bit RGB.
#ifndef LABELDRV_FILTER_PAGE_SOURCE_H_
#define LABELDRV_FILTER_PAGE_SOURCE_H_

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

namespace labeldrv::filter {

class PageSource {
 public:
  virtual ~PageSource() = default;

  // Moves to the next page; false at the end of the input or on an error
  // (then error() is not empty).
  virtual bool NextPage() = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Fills `rgb` with the next line of the page (width() * 3 bytes).
  virtual bool ReadLine(std::vector<uint8_t>* rgb) = 0;

  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// Reads from `fd` (a file or standard input): PNG when the data starts with
// the PNG signature, CUPS raster otherwise. Null with `error` set when the
// input is neither.
std::unique_ptr<PageSource> OpenPageSource(int fd, std::string* error);

}  // namespace labeldrv::filter

#endif  // LABELDRV_FILTER_PAGE_SOURCE_H_
