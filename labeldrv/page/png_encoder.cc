/*
 * Encodes a bitmap through libpng into a local ByteChain, with libpng's memory taken from the host
 * allocator. RunEncode holds the setjmp point. When output fails, WriteToChain raises png_error,
 * which jumps back there. Encode destroys the libpng structures on both the success and the
 * failure path. The encoded bytes are spliced onto out only on success. The pHYs chunk carries the
 * vertical resolution on both axes.
 */
#include "labeldrv/page/png_encoder.h"

#include <png.h>
#include <setjmp.h>

#include "labeldrv/host_memory.h"

namespace labeldrv {
namespace {

png_voidp AllocateForPng(png_structp, png_alloc_size_t size) {
  return lbdr_malloc_uninitialized(size);
}

void FreeForPng(png_structp, png_voidp pointer) {
  lbdr_free(pointer);
}

void WriteToChain(png_structp png, png_bytep data, size_t length) {
  auto* chain = static_cast<ByteChain*>(png_get_io_ptr(png));
  chain->Append(data, length);
  // png_error does not return: it jumps back to the setjmp in RunEncode, which then returns false.
  if (!chain->ok())
    png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

// Warnings are dropped; only errors stop the encoding.
void IgnoreWarning(png_structp, png_const_charp) {}

struct EncodeJob {
  ByteChain* out;
  const uint8_t* pixels;
  png_uint_32 width;
  png_uint_32 height;
  size_t stride;
  png_uint_32 pixels_per_metre;
  int filter;
  int zlib_level;
  int zlib_mem_level;
  int zlib_strategy;
  int zlib_window_bits;
  int zlib_method;
};

// Only plain data lives in this frame: libpng leaves it by longjmp on error.
bool RunEncode(png_structp png, png_infop info, const EncodeJob& job) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_write_fn(png, job.out, WriteToChain, FlushNothing);
  png_set_IHDR(png, info, job.width, job.height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, job.pixels_per_metre, job.pixels_per_metre,
               PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, job.filter);
  png_set_compression_level(png, job.zlib_level);
  png_set_compression_mem_level(png, job.zlib_mem_level);
  png_set_compression_strategy(png, job.zlib_strategy);
  png_set_compression_window_bits(png, job.zlib_window_bits);
  png_set_compression_method(png, job.zlib_method);
  png_write_info(png, info);
  // Rows are read stride bytes apart, so the row padding never reaches the PNG.
  for (png_uint_32 row = 0; row < job.height; ++row)
    png_write_row(png, job.pixels + row * job.stride);
  png_write_end(png, info);
  return true;
}

}  // namespace

uint32_t PixelsPerMetre(int dpi) {
  if (dpi <= 0)
    return 0;
  // Computes dpi / 0.0254 in integers, truncated: 600 dpi gives 3,000,000 / 127 = 23622 pixels per
  // metre.
  return static_cast<uint32_t>((static_cast<int64_t>(dpi) * 10000 / 2) / 127);
}

bool CPNGEncoder::Encode(ByteChain* out,
                         const uint8_t* pixels,
                         int width,
                         int height,
                         size_t stride,
                         int dpi_x,
                         int dpi_y) {
  (void)dpi_x;  // the printer reads both axes from the vertical resolution
  if (!out || !pixels || width <= 0 || height <= 0 ||
      stride < static_cast<size_t>(width) * 3) {
    return false;
  }
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr,
                                              nullptr, IgnoreWarning, nullptr,
                                              AllocateForPng, FreeForPng);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Encoding into a local chain leaves out unchanged when encoding fails partway.
  ByteChain encoded(64 * 1024);
  EncodeJob job{&encoded,
                pixels,
                static_cast<png_uint_32>(width),
                static_cast<png_uint_32>(height),
                stride,
                PixelsPerMetre(dpi_y),
                filter_,
                zlib_level_,
                zlib_mem_level_,
                zlib_strategy_,
                zlib_window_bits_,
                zlib_method_};
  bool encoded_ok = RunEncode(png, info, job);
  png_destroy_write_struct(&png, &info);
  // The chain's own state is checked as well as libpng's result.
  if (!encoded_ok || !encoded.ok())
    return false;
  out->Splice(&encoded);
  return true;
}

}  // namespace labeldrv
