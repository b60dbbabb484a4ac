/*
 * Turns the input descriptor into pages of 8-bit RGB. OpenPageSource reads up to eight bytes to
 * sniff the format, then builds one of two sources. PngPageSource reads the whole stream and
 * decodes its one image at once, while RasterPageSource reads one CUPS raster page per Next call.
 * The sniffed bytes cannot be put back, so the PNG buffer starts with them and the raster reader
 * gets them back through ReadSniffed. Sizes are bounded by kMaxSide and kMaxPageBytes before
 * pixels are allocated, and a failing Next returns kError with error_ set.
 */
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
// Largest page taken, in pixels per side and in bytes.
constexpr unsigned kMaxSide = 32768;
// The limit is checked as width * height * 3 in 64 bits. kMaxSide alone would still allow 32768 *
// 32768 * 3 = 3 GiB.
constexpr uint64_t kMaxPageBytes = 1ull << 30;

// Reads everything left on `fd` after `prefix`.
bool ReadAll(int fd, std::vector<uint8_t>* data) {
  // Appends to what data already holds, which is the sniffed prefix. A read error or passing
  // kMaxPngBytes returns false, and end of file returns true.
  uint8_t buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    data->insert(data->end(), buffer, buffer + got);
    // The check follows the append, so the buffer can pass the cap by up to one 64 KiB read before
    // failing.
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
    // libpng's simplified API needs the struct zeroed and version set before
    // png_image_begin_read_from_memory.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
      error_ = std::string("not a readable PNG image: ") + image.message;
      return false;
    }
    // finish_read is asked for 3-byte RGB whatever the file's own format, so PNG_IMAGE_SIZE sizes
    // the buffer as width * 3 * height.
    image.format = PNG_FORMAT_RGB;
    if (image.width > kMaxSide || image.height > kMaxSide ||
        uint64_t{image.width} * image.height * 3 > kMaxPageBytes) {
      error_ = "PNG image too large: " + std::to_string(image.width) + "x" +
               std::to_string(image.height);
      png_image_free(&image);
      return false;
    }
    page_.width = static_cast<int>(image.width);
    page_.height = static_cast<int>(image.height);
    page_.rgb.resize(PNG_IMAGE_SIZE(image));
    png_color white{0xFF, 0xFF, 0xFF};
    // Stride 0 packs rows at width * 3 bytes, as SourcePage expects. The white background is what
    // transparent parts are composited onto. x_dpi and the page size stay 0, so the layout takes
    // the pixels as label dots.
    if (!png_image_finish_read(&image, &white, page_.rgb.data(), 0, nullptr)) {
      error_ = std::string("damaged PNG image: ") + image.message;
      png_image_free(&image);
      return false;
    }
    return true;
  }

  // The page is moved out on the first call, so every later call returns kEnd.
  Result Next(SourcePage* page) override {
    if (served_)
      return Result::kEnd;
    served_ = true;
    *page = std::move(page_);
    return Result::kPage;
  }

 private:
  SourcePage page_;
  bool served_ = false;
};

// Feeds the raster reader the bytes already taken to sniff the format.
struct SniffedInput {
  int fd;
  std::vector<uint8_t> prefix;
  size_t offset = 0;
};

// Callback for cupsRasterOpenIO. While prefix bytes remain it returns only those, possibly across
// several calls; after that it reads the descriptor directly.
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

// HeaderProblem refuses a resolution of 0 or above this on either axis. A zero would be a divisor
// in PlaceFromHeader.
constexpr unsigned kMaxRasterDpi = 4800;

// Why `header` cannot be printed, or empty.
std::string HeaderProblem(const cups_page_header2_t& header) {
  // Bits per pixel must match the space exactly, 24 for RGB and 8 for grey, so Next can tell them
  // apart by bits per pixel alone.
  bool rgb = header.cupsColorSpace == CUPS_CSPACE_RGB ||
             header.cupsColorSpace == CUPS_CSPACE_SRGB ||
             header.cupsColorSpace == CUPS_CSPACE_ADOBERGB;
  bool grey = header.cupsColorSpace == CUPS_CSPACE_W ||
              header.cupsColorSpace == CUPS_CSPACE_SW;
  if (header.cupsBitsPerColor != 8 ||
      header.cupsColorOrder != CUPS_ORDER_CHUNKED || !(rgb || grey) ||
      header.cupsBitsPerPixel != (rgb ? 24u : 8u)) {
    return "unsupported raster format (needs 8-bit RGB or grey, chunked)";
  }
  if (header.cupsWidth == 0 || header.cupsHeight == 0 ||
      header.cupsWidth > kMaxSide || header.cupsHeight > kMaxSide ||
      uint64_t{header.cupsWidth} * header.cupsHeight * 3 > kMaxPageBytes) {
    return "unusable page size " + std::to_string(header.cupsWidth) + "x" +
           std::to_string(header.cupsHeight);
  }
  // Lines must carry no padding; 100 RGB pixels need exactly 300 bytes, because Next copies a line
  // straight into the page.
  if (header.cupsBytesPerLine != header.cupsWidth * header.cupsBitsPerPixel / 8)
    return "line length does not match the page width";
  if (header.HWResolution[0] == 0 || header.HWResolution[1] == 0 ||
      header.HWResolution[0] > kMaxRasterDpi ||
      header.HWResolution[1] > kMaxRasterDpi) {
    return "unusable resolution";
  }
  return "";
}

// Where the raster's pixels sit on the page: the imaging box, or the
// margins when a producer left the box empty.
void PlaceFromHeader(const cups_page_header2_t& header, SourcePage* page) {
  page->x_dpi = header.HWResolution[0];
  page->y_dpi = header.HWResolution[1];
  page->page_width = header.PageSize[0];
  page->page_height = header.PageSize[1];
  // Without a page size there is nothing to centre on or offset from. Both sides are cleared and
  // left and top stay 0.
  if (page->page_width == 0 || page->page_height == 0) {
    page->page_width = page->page_height = 0;
    return;
  }
  const unsigned* box = header.ImagingBoundingBox;
  if (box[2] > box[0] && box[3] > box[1]) {
    page->left = box[0];
    // The box is in points from the bottom-left, so a 72 pt page with a box top at 60 pt gives top
    // = 72 - 60 = 12.
    page->top = page->page_height - box[3];
    return;
  }
  // Without a box, the raster's height is added to the bottom margin. 300 lines at 300 dpi are 72
  // pt, so with a 10 pt margin on a 100 pt page, top = 100 - 10 - 72 = 18.
  double height_points = header.cupsHeight * 72.0 / page->y_dpi;
  page->left = header.Margins[0];
  page->top = page->page_height - header.Margins[1] - height_points;
}

// CUPS raster pages in RGB or grey, 8 bits per colour, chunked.
class RasterPageSource : public PageSource {
 public:
  RasterPageSource(cups_raster_t* raster, std::unique_ptr<SniffedInput> input)
      : input_(std::move(input)), raster_(raster) {}
  ~RasterPageSource() override { cupsRasterClose(raster_); }

  Result Next(SourcePage* page) override {
    cups_page_header2_t header;
    if (!cupsRasterReadHeader2(raster_, &header))
      return Result::kEnd;
    ++page_number_;
    std::string problem = HeaderProblem(header);
    if (!problem.empty())
      return Fail(problem);
    // HeaderProblem allows only 8 or 24 bits per pixel, so 8 means grey.
    bool grey = header.cupsBitsPerPixel == 8;
    *page = SourcePage();
    page->width = static_cast<int>(header.cupsWidth);
    page->height = static_cast<int>(header.cupsHeight);
    PlaceFromHeader(header, page);
    // Grows as lines arrive: a header that promises more than the stream
    // holds costs only what was read.
    std::vector<uint8_t> line(header.cupsBytesPerLine);
    size_t row_bytes = size_t{header.cupsWidth} * 3;
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster_, line.data(), line.size()) !=
          line.size()) {
        return Fail("truncated after " + std::to_string(y) + " of " +
                    std::to_string(header.cupsHeight) + " lines");
      }
      page->rgb.resize(page->rgb.size() + row_bytes);
      uint8_t* out = page->rgb.data() + page->rgb.size() - row_bytes;
      if (!grey) {
        // An RGB line is exactly row_bytes long, as HeaderProblem checked, so it is copied
        // unchanged.
        memcpy(out, line.data(), line.size());
        continue;
      }
      // Each grey value is repeated into all three channels.
      for (size_t x = 0; x < header.cupsWidth; ++x)
        out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = line[x];
    }
    return Result::kPage;
  }

 private:
  Result Fail(const std::string& reason) {
    // The page is counted from 1, e.g. "raster page 2: truncated after 10 of 100 lines".
    error_ = "raster page " + std::to_string(page_number_) + ": " + reason;
    return Result::kError;
  }

  // The raster reader holds a pointer into input_. Members are destroyed after the destructor
  // body, so raster_ is closed before input_ goes.
  std::unique_ptr<SniffedInput> input_;
  cups_raster_t* raster_;
  int page_number_ = 0;
};

}  // namespace

std::unique_ptr<PageSource> OpenPageSource(int fd, std::string* error) {
  auto input = std::make_unique<SniffedInput>();
  input->fd = fd;
  // Up to eight bytes, the PNG signature's length, are read, looping over short reads. Fewer are
  // read only at end of file.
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
  // Only a full eight-byte match counts as PNG. The prefix then becomes the start of the PNG
  // buffer.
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
  // The first four bytes must equal one of the listed sync words. Input shorter than four bytes
  // matches none.
  for (const auto& sync : kSyncWords)
    raster =
        raster || (have >= 4 && memcmp(input->prefix.data(), sync, 4) == 0);
  if (!raster) {
    *error = "input is neither a PNG image nor CUPS raster";
    return nullptr;
  }
  // input.get() stays valid after input moves into RasterPageSource, because the unique_ptr moves
  // but the object does not.
  cups_raster_t* stream =
      cupsRasterOpenIO(ReadSniffed, input.get(), CUPS_RASTER_READ);
  if (!stream) {
    *error = "cannot open the CUPS raster stream";
    return nullptr;
  }
  return std::make_unique<RasterPageSource>(stream, std::move(input));
}

}  // namespace labeldrv::filter
