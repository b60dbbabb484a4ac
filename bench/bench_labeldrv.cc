// A 4 x 6 inch label at 300 dpi through the whole lbdr API to the command
// stream, against a bare libpng encode of the same page bitmap with the same
// settings. Prints the time ratio per page kind and the driver's peak host
// memory in page bitmaps.
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ratio_harness.h"
#include "labeldrv/include/labeldrv.h"

namespace {

// The page is 1200 x 1800 RGB, so kBitmapBytes is 1200 * 1800 * 3 = 6,480,000, the unit the
// peak-memory lines report in.
constexpr int kWidth = 1200;   // 4 in at 300 dpi
constexpr int kHeight = 1800;  // 6 in
constexpr size_t kBitmapBytes = size_t(kWidth) * kHeight * 3;

enum PageKind { kBarcode, kPhoto };

// Starts white everywhere (0xFF) and darkens or colours pixels by kind. The generator has a fixed
// seed, so every call for a kind yields the same bytes, and both paths encode identical input in
// every run.
std::vector<uint8_t> MakePage(PageKind kind) {
  std::vector<uint8_t> rgb(kBitmapBytes, 0xFF);
  uint32_t seed = 12345;
  // A linear congruential step; the shift and mask keep bits 16 to 30, so each result lies in 0 to
  // 32767.
  auto random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  if (kind == kBarcode) {
    // Bars of varying width across the middle, a few text-like blocks.
    std::vector<bool> bar(kWidth, false);
    // Bar widths are 3, 6, 9 or 12 pixels, each randomly black or white, filling x from 100 to
    // 1099; the inner bound cuts short a bar that would run into the right margin.
    for (int x = 100; x < kWidth - 100;) {
      int width = 3 + int(random() % 4) * 3;
      bool black = (random() & 1) != 0;
      for (int i = 0; i < width && x < kWidth - 100; ++i, ++x)
        bar[size_t(x)] = black;
    }
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = rgb.data() + size_t(y) * kWidth * 3;
      // Bars cover rows 601 to 1199. Text bands are 40 rows each, one band in three, above row
      // 500: rows 0-39, 120-159, 240-279, 360-399 and 480-499.
      bool in_bars = y > 600 && y < 1200;
      bool in_text = (y / 40) % 3 == 0 && y < 500;
      for (int x = 0; x < kWidth; ++x) {
        // In a text band, pixels darken where x / 12 + y / 6 is a multiple of 5, giving slanted
        // stripes; for y = 0 the runs are x 0-11, 60-71, 120-131 and so on, and the margin test
        // leaves 120-131 as the first visible one.
        bool dark =
            (in_bars && bar[size_t(x)]) ||
            (in_text && x > 100 && x < 1100 && ((x / 12 + y / 6) % 5 == 0));
        if (dark)
          row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
      }
    }
  } else {
    // Red ramps with x, green with y, and blue moves away from 128 by the product of the offsets
    // from (600, 900); all three share noise of -4 to 4. At x = 600 red is 600 * 255 / 1200 = 127,
    // and at x = 0, y = 0 blue is 128 + 540000 / 8000 = 195. Clamping stops the noise wrapping a
    // byte.
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = rgb.data() + size_t(y) * kWidth * 3;
      for (int x = 0; x < kWidth; ++x) {
        int noise = int(random() % 9) - 4;
        row[x * 3] = uint8_t(std::clamp(x * 255 / kWidth + noise, 0, 255));
        row[x * 3 + 1] = uint8_t(std::clamp(y * 255 / kHeight + noise, 0, 255));
        row[x * 3 + 2] = uint8_t(
            std::clamp(128 + ((x - 600) * (y - 900)) / 8000 + noise, 0, 255));
      }
    }
  }
  return rgb;
}

// Both pages are built once, on the first call for either kind. Measure fetches the page before
// its timed loop, so generating it stays out of the timings.
const std::vector<uint8_t>& Page(PageKind kind) {
  static const std::vector<uint8_t> barcode = MakePage(kBarcode);
  static const std::vector<uint8_t> photo = MakePage(kPhoto);
  return kind == kBarcode ? barcode : photo;
}

// Host allocator hooks counting live and peak bytes.
size_t g_in_use = 0;
size_t g_peak = 0;

// Each block carries a 16-byte header holding the requested size, which CountingFree reads back.
// Using 16 bytes rather than one size_t keeps the returned pointer as aligned as malloc's, up to
// 16. The peak is raised on allocation only.
void* CountingAllocate(size_t size) {
  auto* block = static_cast<size_t*>(malloc(size + 16));
  if (!block)
    return nullptr;
  block[0] = size;
  g_in_use += size;
  g_peak = std::max(g_peak, g_in_use);
  return reinterpret_cast<char*>(block) + 16;
}

// Null is ignored, as free ignores it. Otherwise the size stored by CountingAllocate is subtracted
// before the whole block, header included, is freed.
void CountingFree(void* pointer) {
  if (!pointer)
    return;
  auto* block = reinterpret_cast<size_t*>(static_cast<char*>(pointer) - 16);
  g_in_use -= block[0];
  free(block);
}

void Unused() {}
int g_reserved;
size_t g_stream_bytes = 0;

// Sums every chunk the driver emits and reports the whole length as written, so the command stream
// goes nowhere.
int CountOutput(const void*, size_t length) {
  g_stream_bytes += length;
  return static_cast<int>(length);
}

// One complete job per call, so the driver's set-up is part of every timed page. Each step runs
// only if all before it succeeded, rows go in one lbdrRasterOut of 3600 bytes at a time, and
// lbdrRelease runs whatever failed.
bool PrintLabel(const std::vector<uint8_t>& page) {
  lbdrHostFunctions host{CountingAllocate, CountingFree, Unused,     Unused,
                         &g_reserved,      &g_reserved,  &g_reserved};
  bool ok = lbdrInitialize("LX-M300", &host) == LBDR_OK &&
            lbdrSetPrintOption("PrintQuality", "MaxSpeed") == LBDR_OK &&
            lbdrSetPrintOption("PageSize", "4x6in") == LBDR_OK &&
            lbdrStartJob(CountOutput, "bench", 1) == LBDR_OK &&
            lbdrStartPage() == LBDR_OK;
  for (int y = 0; ok && y < kHeight; ++y) {
    ok = lbdrRasterOut(page.data() + size_t(y) * kWidth * 3, kWidth * 3, 0) ==
         LBDR_OK;
  }
  ok = ok && lbdrEndPage(0) == LBDR_OK && lbdrEndJob() == LBDR_OK;
  lbdrRelease();
  return ok;
}

void CountPng(png_structp, png_bytep, size_t length) {
  g_stream_bytes += length;
}
void NoFlush(png_structp) {}

bool EncodeWithLibpng(const std::vector<uint8_t>& page) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by a longjmp back to this point, where the structures are destroyed and
  // the encode counts as failed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, nullptr, CountPng, NoFlush);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_set_compression_mem_level(png, 7);
  png_set_compression_strategy(png, 1);
  png_set_compression_window_bits(png, 15);
  png_set_compression_method(png, 8);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y)
    png_write_row(png, page.data() + size_t(y) * kWidth * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Seconds per page.
template <bool (*Run)(const std::vector<uint8_t>&)>
double Measure(benchmark::State& state, PageKind kind) {
  // Run is the path under test, fixed at compile time. A failed page marks the benchmark as
  // skipped instead of giving it a time.
  const std::vector<uint8_t>& page = Page(kind);
  const double seconds = zivera::bench::TimeIterations(state, [&] {
    if (!Run(page))
      state.SkipWithError("print failed");
  });
  // Bytes processed count the input bitmap, 6,480,000 per page, for both paths alike.
  state.SetBytesProcessed(int64_t(kBitmapBytes) * state.iterations());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  zivera::bench::RatioHarness harness(/*rounds=*/3, /*min_time_seconds=*/0.5);
  // Each entry holds the indices Add returns for one page kind. Braced initialisers run in order,
  // so registration goes libpng barcode, driver barcode, libpng photo, driver photo.
  struct {
    const char* name;
    int bare;
    int driver;
  } kinds[] = {
      {"barcode",
       harness.Add("BM_LibpngBarcode",
                   [](auto& state) {
                     return Measure<EncodeWithLibpng>(state, kBarcode);
                   }),
       harness.Add(
           "BM_DriverBarcode",
           [](auto& state) { return Measure<PrintLabel>(state, kBarcode); })},
      {"photo",
       harness.Add("BM_LibpngPhoto",
                   [](auto& state) {
                     return Measure<EncodeWithLibpng>(state, kPhoto);
                   }),
       harness.Add(
           "BM_DriverPhoto",
           [](auto& state) { return Measure<PrintLabel>(state, kPhoto); })},
  };
  harness.Run(&argc, argv);

  double worst_ratio = 0;
  // worst_ratio keeps the larger of the two per-kind ratios, and it is the figure PrintRatio
  // reports.
  for (const auto& kind : kinds) {
    const double ratio = harness.Ratio(kind.driver, kind.bare);
    worst_ratio = std::max(worst_ratio, ratio);
    printf("%s page: driver %.2f ms, bare libpng %.2f ms, ratio: %.3f\n",
           kind.name, harness.Best(kind.driver) * 1e3,
           harness.Best(kind.bare) * 1e3, ratio);
  }
  // One untimed print per kind after the benchmarks. The counters are reset first, so each peak
  // covers only that page; a peak of 3,240,000 bytes would print as 0.50 page bitmaps.
  for (PageKind kind : {kBarcode, kPhoto}) {
    g_peak = g_in_use = 0;
    PrintLabel(Page(kind));
    printf("%s page: peak host memory %zu bytes = %.2f page bitmaps (%zu)\n",
           kind == kBarcode ? "barcode" : "photo", g_peak,
           double(g_peak) / double(kBitmapBytes), kBitmapBytes);
  }
  zivera::bench::PrintRatio(worst_ratio);
  return 0;
}
