// The raster path of a page: lines from the host pass through a chain of
// stages and end as one-line bands in the job object.
#ifndef LABELDRV_JOB_RASTER_PIPELINE_H_
#define LABELDRV_JOB_RASTER_PIPELINE_H_

#include <stddef.h>
#include <stdint.h>

#include "labeldrv/host_memory.h"
#include "labeldrv/include/labeldrv_job.h"

namespace labeldrv {

// Stage results: 0, or an LBDR_ERROR_* code.
class RasterStage {
 public:
  virtual ~RasterStage() = default;
  // `line` holds exactly the pipeline's line length.
  virtual int PutLine(const uint8_t* line) = 0;
  virtual int Flush() { return 0; }
};

// Last stage. Keeps one line back, so the page's final line can be dropped
// at the end of the page; every line sent is a band one line high.
class BandStage : public RasterStage {
 public:
  BandStage(lbdrJob* job, int width, int page_height);
  ~BandStage() override;
  bool Initialize();

  int PutLine(const uint8_t* line) override;
  // Sends the kept line if it lies inside the page.
  int SendKeptLine();

 private:
  int SendLine(int number);

  lbdrJob* job_;
  int width_;
  int page_height_;
  size_t line_length_;
  uint8_t* kept_ = nullptr;  // line length rounded up to a multiple of 4
  int kept_number_ = -1;
  int next_number_ = 0;
};

// Places each line `byte_offset` bytes to the right inside a white line,
// after `blank_lines` white lines, and drops lines past `line_limit`.
class OffsetStage : public RasterStage {
 public:
  OffsetStage(RasterStage* next,
              size_t line_length,
              int blank_lines,
              size_t byte_offset,
              int line_limit);
  ~OffsetStage() override;
  bool Initialize();

  int PutLine(const uint8_t* line) override;

 private:
  RasterStage* next_;
  size_t line_length_;
  int blank_lines_;
  size_t byte_offset_;
  int line_limit_;
  int lines_seen_ = 0;
  uint8_t* shifted_ = nullptr;
};

class RasterPipeline {
 public:
  // Lines of `width` 3-byte pixels for a page `height` lines high; null when
  // out of memory.
  static HostPtr<RasterPipeline> Create(lbdrJob* job, int width, int height);

  RasterPipeline(lbdrJob* job, int width, int height);
  ~RasterPipeline();

  // Pads a short line with white and cuts a long one to the line length.
  int PutLine(const uint8_t* line, size_t length);
  // Flushes the stages and, unless `drop_last_line`, sends the kept line.
  int Finish(bool drop_last_line);

 private:
  size_t line_length_;
  uint8_t* padded_ = nullptr;
  BandStage band_;
  RasterStage* first_ = nullptr;
  bool Initialize();
};

}  // namespace labeldrv

#endif  // LABELDRV_JOB_RASTER_PIPELINE_H_
