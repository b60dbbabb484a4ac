/*
 * Splits a label-printer byte stream into commands, groups them into ^XA to ^XZ formats, and
 * decodes PNG data from memory with libpng. It also provides two static test doubles: an allocator
 * that tracks usage and can fail a chosen call, and an output sink that collects bytes and can
 * fail chosen calls. Both doubles keep their state in static members, so Reset has to run between
 * tests.
 */
#include "labeldrv/testing/xlabel_stream.h"

#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace labeldrv::testing {

bool ParseXLabelStream(std::string_view stream,
                       std::vector<XLabelCommand>* commands) {
  size_t pos = 0;
  while (pos < stream.size()) {
    char lead = stream[pos];
    // Every command starts with ^ or ~. Any other byte ends the parse with false, and the commands
    // found so far stay appended to the caller's vector.
    if (lead != '^' && lead != '~')
      return false;
    // A ~DY download carries binary data that may contain ^ or ~, so its length comes from its
    // header instead of from the next lead byte.
    if (stream.substr(pos, 3) == "~DY") {
      // ~DYR:NAME,B,P,SIZE,0, then SIZE bytes.
      size_t cursor = pos;
      std::string_view fields[5];
      // For example, "~DYR:A,B,P,4,0,abcd^XA": the five fields end at the fifth comma, the size is
      // 4, the payload is "abcd", and parsing resumes at "^XA".
      for (int i = 0; i < 5; ++i) {
        size_t comma = stream.find(',', cursor);
        if (comma == std::string_view::npos)
          return false;
        fields[i] = stream.substr(cursor, comma - cursor);
        cursor = comma + 1;
      }
      // A size that is not a number parses as 0, which gives an empty payload.
      size_t size = strtoul(std::string(fields[3]).c_str(), nullptr, 10);
      if (cursor + size > stream.size())
        return false;
      XLabelCommand command;
      command.text = std::string(stream.substr(pos, cursor - pos));
      command.payload = std::string(stream.substr(cursor, size));
      commands->push_back(std::move(command));
      pos = cursor + size;
      continue;
    }
    // Every other command runs to the next ^ or ~, or to the end of the stream, with its
    // parameters kept in its text.
    size_t next = stream.find_first_of("^~", pos + 1);
    if (next == std::string_view::npos)
      next = stream.size();
    commands->push_back({std::string(stream.substr(pos, next - pos)), {}});
    pos = next;
  }
  return true;
}

std::vector<std::string> Formats(const std::vector<XLabelCommand>& commands) {
  std::vector<std::string> formats;
  std::string current;
  bool open = false;
  for (const XLabelCommand& command : commands) {
    // A second ^XA before ^XZ starts over and drops the unfinished format; a format that is never
    // closed is left out entirely.
    if (command.text == "^XA") {
      open = true;
      current = command.text;
    } else if (open) {
      current += command.text;
      if (command.text == "^XZ") {
        formats.push_back(current);
        open = false;
      }
    } else {
      // Commands outside a format are listed one by one, as text only.
      formats.push_back(command.text);
    }
  }
  return formats;
}

namespace {

struct ReadSource {
  std::string_view data;
  size_t offset = 0;
};

// The libpng read callback. Running past the end raises png_error, which jumps back to the setjmp
// in RunDecode.
void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
  if (source->offset + length > source->data.size())
    png_error(png, "truncated");
  memcpy(out, source->data.data() + source->offset, length);
  source->offset += length;
}

bool RunDecode(png_structp png,
               png_infop info,
               ReadSource* source,
               DecodedPng* out,
               std::vector<png_bytep>* rows) {
  // After a libpng error, control comes back here a second time and the function returns false.
  // rows lives in DecodePng's frame, so DecodePng still frees it and the read struct.
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_read_fn(png, source, ReadFromMemory);
  png_read_info(png, info);
  out->width = static_cast<int>(png_get_image_width(png, info));
  out->height = static_cast<int>(png_get_image_height(png, info));
  out->bit_depth = png_get_bit_depth(png, info);
  out->color_type = png_get_color_type(png, info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  // ppm_x and ppm_y keep their earlier values when the image has no pHYs chunk.
  if (png_get_pHYs(png, info, &x, &y, &unit)) {
    out->ppm_x = x;
    out->ppm_y = y;
  }
  // The header fields are already stored, so a caller can see why an image that is not 8-bit RGB
  // was refused.
  if (out->bit_depth != 8 || out->color_type != PNG_COLOR_TYPE_RGB)
    return false;
  out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
  rows->resize(static_cast<size_t>(out->height));
  for (int row = 0; row < out->height; ++row)
    (*rows)[row] = out->rgb.data() + static_cast<size_t>(row) * out->width * 3;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool DecodePng(std::string_view data, DecodedPng* out) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  ReadSource source{data};
  std::vector<png_bytep> rows;
  bool ok = info && RunDecode(png, info, &source, out, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

long CountingAllocator::calls = 0;
long CountingAllocator::fail_at = 0;
size_t CountingAllocator::in_use = 0;
size_t CountingAllocator::peak = 0;
long CountingAllocator::live_blocks = 0;

void* CountingAllocator::Allocate(size_t size) {
  ++calls;
  // calls counts the failing call too. Reset(3) makes the third call return null, and later calls
  // succeed again.
  if (fail_at && calls == fail_at)
    return nullptr;
  // The 16 bytes before the caller's pointer hold the size, so Free can subtract it from in_use.
  auto* block = static_cast<size_t*>(malloc(size + 16));
  if (!block)
    return nullptr;
  block[0] = size;
  in_use += size;
  peak = std::max(peak, in_use);
  ++live_blocks;
  return reinterpret_cast<char*>(block) + 16;
}

void CountingAllocator::Free(void* pointer) {
  if (!pointer)
    return;
  auto* block = reinterpret_cast<size_t*>(static_cast<char*>(pointer) - 16);
  in_use -= block[0];
  --live_blocks;
  free(block);
}

// Only the counters are cleared; blocks that are still allocated are not freed.
void CountingAllocator::Reset(long fail) {
  calls = 0;
  fail_at = fail;
  in_use = 0;
  peak = 0;
  live_blocks = 0;
}

std::string CollectingOutput::bytes;
long CollectingOutput::calls = 0;
std::vector<long> CollectingOutput::fail_calls;

int CollectingOutput::Write(const void* data, size_t length) {
  ++calls;
  // For example, with fail_calls {2} the first write is appended, the second returns 0 and appends
  // nothing, and the third is appended again.
  if (std::find(fail_calls.begin(), fail_calls.end(), calls) !=
      fail_calls.end()) {
    return 0;
  }
  bytes.append(static_cast<const char*>(data), length);
  return static_cast<int>(length);
}

void CollectingOutput::Reset() {
  bytes.clear();
  calls = 0;
  fail_calls.clear();
}

}  // namespace labeldrv::testing
