// The exported lbdr functions: driver context, options, job and page
// lifecycle, and collated copies.
#include "labeldrv/include/labeldrv.h"

#include <string.h>

#include "labeldrv/byte_chain.h"
#include "labeldrv/command/collate_replay.h"
#include "labeldrv/host_memory.h"
#include "labeldrv/include/labeldrv_job.h"
#include "labeldrv/job/job_handle.h"
#include "labeldrv/job/raster_pipeline.h"
#include "labeldrv/options/print_options.h"

namespace labeldrv {
namespace {

// Room for the job name and its terminator. lbdrStartJob refuses a name of 32 or more characters,
// so at most 31 are kept.
constexpr size_t kJobNameRoom = 32;

// The single per-process driver state, reached through g_context. settings and attributes are
// filled from the options at lbdrStartJob. job exists from lbdrStartJob to lbdrEndJob, and
// pipeline from lbdrStartPage to lbdrEndPage. output and pages_in_job stay after the job ends, for
// lbdrCollate.
struct DriverContext {
  lbdrHostFunctions host{};
  char* resource_path = nullptr;
  char job_name[kJobNameRoom] = {};
  lbdrPrinterRecord settings{};
  PageAttributes attributes;
  PrintOptions options;
  lbdrJob* job = nullptr;
  lbdrOutputFunction output = nullptr;
  HostPtr<RasterPipeline> pipeline;
  int pages_in_job = 0;
  // A collated job ended with its page images still on the printer.
  bool images_kept = false;

  // The pipeline was created over the job, so it is freed first. An open job is freed without
  // writing its end.
  ~DriverContext() {
    pipeline.reset();
    AbandonJob(job);
    lbdr_free(resource_path);
  }
};

DriverContext* g_context = nullptr;

// Every field must be non-null, the reserved ones included, or lbdrInitialize refuses the host.
bool HostFunctionsComplete(const lbdrHostFunctions* host) {
  return host && host->allocate && host->free && host->reserved_callback1 &&
         host->reserved_callback2 && host->reserved_pointer1 &&
         host->reserved_pointer2 && host->reserved_pointer3;
}

// Sends `bytes` through the job's output function; false when it failed.
bool Write(lbdrOutputFunction output, const ByteChain& bytes) {
  bool ok = true;
  // Each segment is offered even after an earlier one fails, so the rest of the stream still goes
  // out. ok only records that a failure happened.
  bytes.ForEachSegment([&](const uint8_t* data, size_t length) {
    if (output(data, length) != static_cast<int>(length))
      ok = false;
  });
  return ok;
}

// Finishes the page's raster, frees the pipeline, and terminates the page even when Finish failed.
// The page is counted either way. Any failure is reported as LBDR_ERROR_JOB.
int EndOpenPage(DriverContext* context, bool drop_last_line) {
  int result = context->pipeline->Finish(drop_last_line);
  context->pipeline.reset();
  if (TerminatePageEx(context->job, nullptr) != 0)
    result = LBDR_ERROR_JOB;
  ++context->pages_in_job;
  return result ? LBDR_ERROR_JOB : 0;
}

}  // namespace
}  // namespace labeldrv

using labeldrv::DriverContext;
using labeldrv::g_context;
using labeldrv::HostPtr;

extern "C" {

int lbdrInitialize(const char* model, const lbdrHostFunctions* host) {
  if (!model || !labeldrv::HostFunctionsComplete(host))
    return LBDR_ERROR_NOT_INITIALIZED;
  // Any earlier context is released first. The host allocator is then installed before the context
  // is allocated, so the context itself lives in host memory.
  lbdrRelease();
  labeldrv::SetHostAllocator(host->allocate, host->free);
  HostPtr<DriverContext> context = labeldrv::HostNew<DriverContext>();
  if (!context) {
    // On allocation failure malloc and free are restored, and g_context stays null.
    labeldrv::SetHostAllocator(nullptr, nullptr);
    return LBDR_ERROR_OUT_OF_MEMORY;
  }
  context->host = *host;
  labeldrv::PrintOptions::WriteDefaults(&context->settings,
                                        &context->attributes);
  // g_context is set only once the defaults are written.
  g_context = context.release();
  return LBDR_OK;
}

int lbdrRelease(void) {
  if (g_context) {
    labeldrv::HostDeleter<DriverContext>()(g_context);
    g_context = nullptr;
  }
  // Runs even without a context, so later allocations never reach a host that has been released.
  labeldrv::SetHostAllocator(nullptr, nullptr);
  return LBDR_OK;
}

int lbdrGetVersion(int* major, int* minor) {
  if (major)
    *major = 1;
  if (minor)
    *minor = 0;
  return LBDR_OK;
}

int lbdrSetResource(const char* path, int kind) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  if (!path || kind != LBDR_RESOURCE_PATH)
    return LBDR_ERROR_BAD_PARAMETER;
  size_t length = strlen(path);
  auto* copy = static_cast<char*>(labeldrv::lbdr_malloc(length + 1));
  if (!copy)
    return LBDR_ERROR_OUT_OF_MEMORY;
  memcpy(copy, path, length + 1);
  labeldrv::lbdr_free(g_context->resource_path);
  g_context->resource_path = copy;
  return LBDR_OK;
}

int lbdrGetOptionList(int* count, const char** names) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  if (!count)
    return LBDR_ERROR_BAD_PARAMETER;
  int keywords = labeldrv::PrintOptions::keyword_count();
  // With null names only the count is returned. Otherwise names must have room for that many
  // entries.
  if (names) {
    for (int i = 0; i < keywords; ++i)
      names[i] = labeldrv::PrintOptions::keyword_name(i);
  }
  *count = keywords;
  return LBDR_OK;
}

int lbdrGetChoiceList(const char* keyword, int* count, const char** choices) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  int index = labeldrv::PrintOptions::FindKeyword(keyword);
  if (index < 0 || !count)
    return LBDR_ERROR_BAD_PARAMETER;
  int total = labeldrv::PrintOptions::choice_count(index);
  if (choices) {
    for (int i = 0; i < total; ++i)
      choices[i] = labeldrv::PrintOptions::choice_name(index, i);
  }
  *count = total;
  return LBDR_OK;
}

int lbdrSetPrintOption(const char* keyword, const char* choice) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  return g_context->options.Set(keyword, choice);
}

int lbdrGetPageAttribute(int selector, int* value) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  if (!value)
    return LBDR_ERROR_BAD_PARAMETER;
  // Selectors 0, 1 and 4 index the attribute fields. Selectors 2 and 3 are accepted but always
  // read 0, and every other selector is refused.
  switch (selector) {
    case 0:
    case 1:
    case 4:
      *value = g_context->attributes.fields[selector];
      return LBDR_OK;
    case 2:
    case 3:
      *value = 0;
      return LBDR_OK;
    default:
      return LBDR_ERROR_BAD_PARAMETER;
  }
}

int lbdrStartJob(lbdrOutputFunction output,
                 const char* job_name,
                 int job_flag) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  // strnlen reaching kJobNameRoom means there is no terminator within 32 bytes. A 32-character
  // name is one example, and it would not fit job_name.
  if (!output || !job_name || job_flag < 0 ||
      strnlen(job_name, labeldrv::kJobNameRoom) == labeldrv::kJobNameRoom) {
    return LBDR_ERROR_BAD_PARAMETER;
  }
  DriverContext* context = g_context;
  // Only one job can be open at a time.
  if (context->job)
    return LBDR_ERROR_JOB;
  // The options set so far are turned into settings and attributes here. lbdrSetPrintOption calls
  // made after this point reach only the next job.
  if (int result =
          context->options.Apply(&context->settings, &context->attributes)) {
    return result;
  }
  context->output = output;
  strncpy(context->job_name, job_name, sizeof(context->job_name) - 1);
  context->job_name[sizeof(context->job_name) - 1] = '\0';
  // A job_flag of 0 counts as 1. With Collate set (attribute 4 equal to 1), the job prints one
  // copy and lbdrCollate adds the rest.
  context->settings.copies = job_flag > 0 ? job_flag : 1;
  if (context->attributes.fields[4] == 1)
    context->settings.copies = 1;
  context->pages_in_job = 0;
  context->images_kept = false;
  lbdrJobOptions options{output, nullptr};
  // job is reset to null, so the context shows no open job and a new lbdrStartJob is allowed.
  if (InitJob(&context->job, &context->settings, &options) != 0) {
    context->job = nullptr;
    return LBDR_ERROR_JOB;
  }
  return LBDR_OK;
}

int lbdrStartPage(void) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  DriverContext* context = g_context;
  if (!context->job || context->pipeline)
    return LBDR_ERROR_JOB;
  const lbdrPrinterRecord& settings = context->settings;
  // The printable size is the paper minus its margins. For example, a 2x1in paper at 300 dpi with
  // zero margins gives 600 by 300.
  int width =
      settings.paper_width - settings.margin_left - settings.margin_right;
  int height =
      settings.paper_length - settings.margin_top - settings.margin_bottom;
  context->pipeline =
      labeldrv::RasterPipeline::Create(context->job, width, height);
  if (!context->pipeline)
    return LBDR_ERROR_JOB;
  // The pipeline is freed again when the page cannot start, so a later lbdrStartPage is not
  // refused as a second open page.
  if (InitPage(context->job, nullptr) != 0) {
    context->pipeline.reset();
    return LBDR_ERROR_JOB;
  }
  return LBDR_OK;
}

int lbdrRasterOut(const unsigned char* line, int length, int attributes) {
  (void)attributes;
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  if (!line || length < 0)
    return LBDR_ERROR_BAD_PARAMETER;
  if (!g_context->pipeline)
    return LBDR_ERROR_JOB;
  // The pipeline's result is passed through unchanged.
  return g_context->pipeline->PutLine(line, static_cast<size_t>(length));
}

int lbdrEndPage(int flag) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  if (!g_context->pipeline)
    return LBDR_ERROR_JOB;
  return labeldrv::EndOpenPage(g_context, flag != 0);
}

int lbdrEndJob(void) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  DriverContext* context = g_context;
  if (!context->job)
    return LBDR_ERROR_JOB;
  int result = LBDR_OK;
  // An open page is ended before the job so that its image is written ahead of the job end.
  if (context->pipeline)
    result = labeldrv::EndOpenPage(context, false);
  if (DestroyJob(context->job) != 0)
    result = LBDR_ERROR_JOB;
  context->job = nullptr;
  // Records whether this job's end left the page images on the printer. lbdrCollate deletes them
  // after its replay.
  context->images_kept = context->settings.collate == 1;
  return result;
}

int lbdrCollate(int copies, int pages, const int* label_lengths) {
  if (!g_context)
    return LBDR_ERROR_NOT_INITIALIZED;
  DriverContext* context = g_context;
  // Every check comes before any output, so a refused call leaves the stream unchanged.
  if (copies < 1 || pages < 0 || (pages > 0 && !label_lengths))
    return LBDR_ERROR_BAD_PARAMETER;
  // output is set by lbdrStartJob and kept after the job ends, so it is null only before the first
  // job.
  if (!context->output)
    return LBDR_ERROR_JOB;  // no job has run
  // Without Collate the job end deletes the page images: a replay would
  // print labels without their pictures.
  if (context->settings.collate != 1)
    return LBDR_ERROR_BAD_PARAMETER;
  // Only pages that the job ended can be replayed.
  if (pages > context->pages_in_job)
    return LBDR_ERROR_BAD_PARAMETER;
  for (int i = 0; i < pages; ++i) {
    if (label_lengths[i] < 1)
      return LBDR_ERROR_BAD_PARAMETER;
  }
  int result = LBDR_OK;
  // When called with a job still open, its open page is ended and its post-print counters are
  // restarted before the replay.
  if (context->job) {
    if (context->pipeline)
      result = labeldrv::EndOpenPage(context, false);
    if (ResetJob(context->job) != 0)
      result = LBDR_ERROR_JOB;
  }
  // The job printed copy 1 itself, so the replay starts at 2. Copies 3 with pages 2 writes four
  // formats, in the order page 1, page 2, page 1, page 2.
  for (int copy = 2; copy <= copies; ++copy) {
    for (int page = 1; page <= pages; ++page) {
      labeldrv::ByteChain format(256);
      labeldrv::AppendCollatedPage(context->settings, page, pages,
                                   label_lengths[page - 1], &format);
      // An allocation failure stops the replay at once. A failed write is recorded and the loop
      // goes on.
      if (!format.ok())
        return LBDR_ERROR_JOB;
      if (!labeldrv::Write(context->output, format))
        result = LBDR_ERROR_JOB;
    }
  }
  // The kept images are deleted once, after the replay. pages_in_job is cleared, so a further
  // lbdrCollate is refused for pages greater than 0.
  if (context->images_kept) {
    labeldrv::ByteChain format(64);
    labeldrv::AppendDeleteAllFormat(&format);
    if (!format.ok() || !labeldrv::Write(context->output, format))
      result = LBDR_ERROR_JOB;
    context->images_kept = false;
    context->pages_in_job = 0;  // nothing left on the printer to recall
  }
  return result;
}

}  // extern "C"
