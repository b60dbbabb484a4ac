/*
 * Turns host raster lines of three-byte pixels into one-line bands that are passed to the job
 * through BandOut. RasterPipeline pads each line to full length and hands it to its first stage,
 * which Initialize sets to the pipeline's own BandStage. An OffsetStage can sit in front of
 * another stage to shift lines right and add white lines at the top. BandStage holds each line
 * back until the next one arrives, so Finish decides whether the page's last line is sent.
 */
#include "labeldrv/job/raster_pipeline.h"

#include <string.h>

#include <algorithm>

#include "labeldrv/include/labeldrv.h"

namespace labeldrv {

BandStage::BandStage(lbdrJob* job, int width, int page_height)
    : job_(job),
      width_(width),
      page_height_(page_height),
      line_length_(static_cast<size_t>(width) * 3) {}

BandStage::~BandStage() {
  lbdr_free(kept_);
}

bool BandStage::Initialize() {
  // The buffer is rounded up to a multiple of four bytes, which SendLine also reports as the
  // stride; for a width of 5, the 15-byte line gets a 16-byte buffer.
  kept_ = static_cast<uint8_t*>(lbdr_malloc((line_length_ + 3) & ~size_t{3}));
  return kept_ != nullptr;
}

int BandStage::SendLine(int number) {
  lbdrRect band{0, number, width_, number + 1};
  int stride = static_cast<int>((line_length_ + 3) & ~size_t{3});
  // Any nonzero result from BandOut becomes LBDR_ERROR_JOB.
  return BandOut(job_, &band, kept_, stride) ? LBDR_ERROR_JOB : 0;
}

int BandStage::PutLine(const uint8_t* line) {
  if (next_number_ >= page_height_)
    return 0;  // past the page
  // The line kept earlier is sent only now that a newer line replaces it; -1 means no line is kept
  // yet.
  if (kept_number_ >= 0) {
    if (int result = SendLine(kept_number_))
      return result;
  }
  // Every line, the first included, is kept with its own data; the bytes
  // past the line length stay white.
  memcpy(kept_, line, line_length_);
  memset(kept_ + line_length_, 0xFF,
         ((line_length_ + 3) & ~size_t{3}) - line_length_);
  kept_number_ = next_number_++;
  return 0;
}

int BandStage::SendKeptLine() {
  if (kept_number_ < 0 || kept_number_ >= page_height_)
    return 0;
  int result = SendLine(kept_number_);
  // Cleared, so a second call sends nothing.
  kept_number_ = -1;
  return result;
}

OffsetStage::OffsetStage(RasterStage* next,
                         size_t line_length,
                         int blank_lines,
                         size_t byte_offset,
                         int line_limit)
    : next_(next),
      line_length_(line_length),
      blank_lines_(blank_lines),
      byte_offset_(byte_offset),
      line_limit_(line_limit) {}

OffsetStage::~OffsetStage() {
  lbdr_free(shifted_);
}

bool OffsetStage::Initialize() {
  shifted_ = static_cast<uint8_t*>(lbdr_malloc(line_length_));
  return shifted_ != nullptr;
}

int OffsetStage::PutLine(const uint8_t* line) {
  if (lines_seen_ == 0) {
    // Before the first accepted line, blank_lines_ white lines go to the next stage.
    memset(shifted_, 0xFF, line_length_);
    for (int i = 0; i < blank_lines_; ++i) {
      if (int result = next_->PutLine(shifted_))
        return result;
    }
  }
  if (lines_seen_ >= line_limit_)
    return 0;
  ++lines_seen_;
  memset(shifted_, 0xFF, line_length_);
  // An offset at or past the line length leaves the line all white. Otherwise the input's last
  // byte_offset_ bytes are lost: with length 12 and offset 3, input bytes 0 to 8 land at positions
  // 3 to 11.
  if (byte_offset_ < line_length_)
    memcpy(shifted_ + byte_offset_, line, line_length_ - byte_offset_);
  return next_->PutLine(shifted_);
}

HostPtr<RasterPipeline> RasterPipeline::Create(lbdrJob* job,
                                               int width,
                                               int height) {
  if (width <= 0 || height <= 0)
    return nullptr;
  auto pipeline = HostNew<RasterPipeline>(job, width, height);
  if (!pipeline || !pipeline->Initialize())
    return nullptr;
  return pipeline;
}

RasterPipeline::RasterPipeline(lbdrJob* job, int width, int height)
    : line_length_(static_cast<size_t>(width) * 3), band_(job, width, height) {}

RasterPipeline::~RasterPipeline() {
  lbdr_free(padded_);
}

bool RasterPipeline::Initialize() {
  padded_ = static_cast<uint8_t*>(lbdr_malloc(line_length_));
  if (!padded_ || !band_.Initialize())
    return false;
  first_ = &band_;
  return true;
}

int RasterPipeline::PutLine(const uint8_t* line, size_t length) {
  // A line at least as long as the line length is passed unchanged, because the stages read only
  // line_length_ bytes of it.
  if (length >= line_length_)
    return first_->PutLine(line);
  memcpy(padded_, line, length);
  memset(padded_ + length, 0xFF, line_length_ - length);
  return first_->PutLine(padded_);
}

int RasterPipeline::Finish(bool drop_last_line) {
  if (int result = first_->Flush())
    return result;
  // Lines are flushed first, so the kept line is decided only after every earlier stage has
  // delivered.
  return drop_last_line ? 0 : band_.SendKeptLine();
}

}  // namespace labeldrv
