#include "labeldrv/filter/page_source.h"

#include <cups/raster.h>
#include <png.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace labeldrv::filter {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P',  'N',  'G',
                                      '\r', '\n', 0x1A, '\n'};
constexpr size_t kMaxPngBytes = 256u << 20;

// Reads everything left on `fd` after `prefix`.
bool ReadAll(int fd, std::vector<uint8_t>* data) {
  uint8_t buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    data->insert(data->end(), buffer, buffer + got);
    if (data->size() > kMaxPngBytes)
      return false;
  }
}

// One PNG image as one page, composited onto white.
class PngPageSource : public PageSource {
 public:
  bool Load(std::vector<uint8_t> data) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
      error_ = std::string("not a readable PNG image: ") + image.message;
      return false;
    }
    image.format = PNG_FORMAT_RGB;
    width_ = static_cast<int>(image.width);
    height_ = static_cast<int>(image.height);
    pixels_.resize(PNG_IMAGE_SIZE(image));
    png_color white{0xFF, 0xFF, 0xFF};
    if (!png_image_finish_read(&image, &white, pixels_.data(), 0, nullptr)) {
      error_ = std::string("damaged PNG image: ") + image.message;
      png_image_free(&image);
      return false;
    }
    return true;
  }

  bool NextPage() override {
    if (served_)
      return false;
    served_ = true;
    return true;
  }
  int width() const override { return width_; }
  int height() const override { return height_; }
  bool ReadLine(std::vector<uint8_t>* rgb) override {
    if (line_ >= height_)
      return false;
    size_t row_bytes = static_cast<size_t>(width_) * 3;
    const uint8_t* row = pixels_.data() + row_bytes * line_++;
    rgb->assign(row, row + row_bytes);
    return true;
  }

 private:
  std::vector<uint8_t> pixels_;
  int width_ = 0;
  int height_ = 0;
  int line_ = 0;
  bool served_ = false;
};

// Feeds the raster reader the bytes already taken to sniff the format.
struct SniffedInput {
  int fd;
  std::vector<uint8_t> prefix;
  size_t offset = 0;
};

ssize_t ReadSniffed(void* context, unsigned char* buffer, size_t length) {
  auto* input = static_cast<SniffedInput*>(context);
  if (input->offset < input->prefix.size()) {
    size_t count = std::min(length, input->prefix.size() - input->offset);
    memcpy(buffer, input->prefix.data() + input->offset, count);
    input->offset += count;
    return static_cast<ssize_t>(count);
  }
  return read(input->fd, buffer, length);
}

// CUPS raster pages in RGB or grey, 8 bits per colour, chunked.
class RasterPageSource : public PageSource {
 public:
  RasterPageSource(cups_raster_t* raster, std::unique_ptr<SniffedInput> input)
      : input_(std::move(input)), raster_(raster) {}
  ~RasterPageSource() override { cupsRasterClose(raster_); }

  bool NextPage() override {
    if (!cupsRasterReadHeader2(raster_, &header_))
      return false;
    bool rgb = header_.cupsColorSpace == CUPS_CSPACE_RGB ||
               header_.cupsColorSpace == CUPS_CSPACE_SRGB ||
               header_.cupsColorSpace == CUPS_CSPACE_ADOBERGB;
    bool grey = header_.cupsColorSpace == CUPS_CSPACE_W ||
                header_.cupsColorSpace == CUPS_CSPACE_SW;
    if (header_.cupsBitsPerColor != 8 ||
        header_.cupsColorOrder != CUPS_ORDER_CHUNKED || !(rgb || grey) ||
        header_.cupsBitsPerPixel != (rgb ? 24u : 8u)) {
      error_ = "unsupported raster format (needs 8-bit RGB or grey, chunked)";
      return false;
    }
    grey_ = grey;
    line_.resize(header_.cupsBytesPerLine);
    lines_read_ = 0;
    return true;
  }
  int width() const override { return static_cast<int>(header_.cupsWidth); }
  int height() const override { return static_cast<int>(header_.cupsHeight); }
  bool ReadLine(std::vector<uint8_t>* rgb) override {
    if (lines_read_ >= header_.cupsHeight)
      return false;
    if (cupsRasterReadPixels(raster_, line_.data(), header_.cupsBytesPerLine) !=
        header_.cupsBytesPerLine) {
      error_ = "truncated raster page";
      return false;
    }
    ++lines_read_;
    size_t pixels = header_.cupsWidth;
    rgb->resize(pixels * 3);
    for (size_t x = 0; x < pixels; ++x) {
      if (grey_) {
        (*rgb)[x * 3] = (*rgb)[x * 3 + 1] = (*rgb)[x * 3 + 2] = line_[x];
      } else {
        memcpy(rgb->data() + x * 3, line_.data() + x * 3, 3);
      }
    }
    return true;
  }

 private:
  std::unique_ptr<SniffedInput> input_;
  cups_raster_t* raster_;
  cups_page_header2_t header_{};
  std::vector<uint8_t> line_;
  unsigned lines_read_ = 0;
  bool grey_ = false;
};

}  // namespace

std::unique_ptr<PageSource> OpenPageSource(int fd, std::string* error) {
  auto input = std::make_unique<SniffedInput>();
  input->fd = fd;
  input->prefix.resize(sizeof(kPngSignature));
  size_t have = 0;
  while (have < input->prefix.size()) {
    ssize_t got =
        read(fd, input->prefix.data() + have, input->prefix.size() - have);
    if (got < 0) {
      *error = std::string("cannot read input: ") + strerror(errno);
      return nullptr;
    }
    if (got == 0)
      break;
    have += static_cast<size_t>(got);
  }
  input->prefix.resize(have);
  if (have == 0) {
    *error = "empty input";
    return nullptr;
  }
  if (have == sizeof(kPngSignature) &&
      memcmp(input->prefix.data(), kPngSignature, have) == 0) {
    std::vector<uint8_t> data = std::move(input->prefix);
    if (!ReadAll(fd, &data)) {
      *error = "cannot read the PNG input";
      return nullptr;
    }
    auto source = std::make_unique<PngPageSource>();
    if (!source->Load(std::move(data))) {
      *error = source->error();
      return nullptr;
    }
    return source;
  }
  static constexpr char kSyncWords[][4] = {
      {'R', 'a', 'S', 't'}, {'t', 'S', 'a', 'R'}, {'R', 'a', 'S', '2'},
      {'2', 'S', 'a', 'R'}, {'R', 'a', 'S', '3'}, {'3', 'S', 'a', 'R'}};
  bool raster = false;
  for (const auto& sync : kSyncWords)
    raster =
        raster || (have >= 4 && memcmp(input->prefix.data(), sync, 4) == 0);
  if (!raster) {
    *error = "input is neither a PNG image nor CUPS raster";
    return nullptr;
  }
  cups_raster_t* stream =
      cupsRasterOpenIO(ReadSniffed, input.get(), CUPS_RASTER_READ);
  if (!stream) {
    *error = "cannot open the CUPS raster stream";
    return nullptr;
  }
  return std::make_unique<RasterPageSource>(stream, std::move(input));
}

}  // namespace labeldrv::filter
