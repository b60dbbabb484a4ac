// Test helpers: split an XLabel stream into commands, group them into label
// formats, decode stored PNG images with libpng, and a host allocator that
// counts and can fail on demand.
#ifndef LABELDRV_TESTING_XLABEL_STREAM_H_
#define LABELDRV_TESTING_XLABEL_STREAM_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace labeldrv::testing {

struct XLabelCommand {
  std::string text;     // command with its parameters, e.g. "^S(CLS,P,1275"
  std::string payload;  // bytes that follow a ~DY download
};

// False when the stream does not split into commands.
bool ParseXLabelStream(std::string_view stream,
                       std::vector<XLabelCommand>* commands);

// Each format is the text of its commands from ^XA to ^XZ, concatenated;
// downloads (~DY) outside formats are listed as their header text.
std::vector<std::string> Formats(const std::vector<XLabelCommand>& commands);

struct DecodedPng {
  int width = 0;
  int height = 0;
  int bit_depth = 0;
  int color_type = 0;
  uint32_t ppm_x = 0;
  uint32_t ppm_y = 0;
  std::vector<uint8_t> rgb;  // width * 3 bytes per row
};

bool DecodePng(std::string_view png, DecodedPng* out);

// Host allocator with counters; fails the N-th allocation when asked.
struct CountingAllocator {
  static void* Allocate(size_t size);
  static void Free(void* pointer);
  static void Reset(long fail_at = 0);  // 0: never fail
  static long calls;
  static long fail_at;
  static size_t in_use;
  static size_t peak;
  static long live_blocks;
};

// Output function collecting into Output::bytes; fails calls listed in
// fail_calls (1-based).
struct CollectingOutput {
  static int Write(const void* bytes, size_t length);
  static void Reset();
  static std::string bytes;
  static long calls;
  static std::vector<long> fail_calls;
};

}  // namespace labeldrv::testing

#endif  // LABELDRV_TESTING_XLABEL_STREAM_H_
