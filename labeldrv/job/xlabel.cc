/*
 * Builds a label printer job from host bands. Each page is copied into a page bitmap, downloaded
 * to the printer as a PNG, and printed by one label format per group of copies. All commands go
 * through the rearrange queue and are written with the host output function once the queue reports
 * them ready. A page is finished only when the next page starts or the job is reset or destroyed,
 * so InternalTermPageEx knows whether the page is the last one. Finished pages stay in a list of
 * stored pages, newest first, and are removed by usage and size when bitmap memory is short.
 */
#include "labeldrv/job/xlabel.h"

#include <string.h>

#include <algorithm>

#include "labeldrv/page/bitmap_heap.h"

namespace labeldrv {
namespace {

// Minimum paper-saved label lengths in tenths of a millimetre.
constexpr unsigned kPeelerMinimum = 127;
constexpr unsigned kCutterMinimum = 150;
constexpr unsigned kFeedMinimum = 80;

}  // namespace

CXLabel::~CXLabel() {
  ReleaseStoredPages();
}

int CXLabel::InitJob(const lbdrPrinterRecord* printer,
                     lbdrOutputFunction output) {
  // Only layout 0 is accepted.
  if (!printer || !output || printer->layout != 0)
    return LBDR_JOB_BAD_ARGUMENT;
  static_assert(sizeof(lbdrPrinterRecord) <= 1056);
  memcpy(&printer_, printer, sizeof(printer_));
  // The sums are done in 64 bits so that large margins cannot overflow. The width is capped at
  // INT32_MAX / 3 because each pixel takes three bytes.
  int64_t width = static_cast<int64_t>(printer_.paper_width) -
                  printer_.margin_left - printer_.margin_right;
  int64_t length = static_cast<int64_t>(printer_.paper_length) -
                   printer_.margin_top - printer_.margin_bottom;
  if (width <= 0 || length <= 0 || width > INT32_MAX / 3 ||
      length > INT32_MAX) {
    return LBDR_JOB_BAD_ARGUMENT;
  }
  printable_width_ = static_cast<int>(width);
  printable_length_ = static_cast<int>(length);
  if (printer_.finishing_kind != LBDR_FINISHING_CUTTER &&
      printer_.finishing_kind != LBDR_FINISHING_PEELER &&
      printer_.finishing_kind != LBDR_FINISHING_CUTTER_AND_PEELER) {
    return LBDR_JOB_BAD_ARGUMENT;
  }
  output_ = output;
  model_ = CLabelPrinterModel::Create(&printer_);
  if (!model_)
    return LBDR_JOB_OUT_OF_MEMORY;
  queue_.SwitchMode(printer_.rearrange_mode);
  model_->post_print_action()->Initialize();

  // The job's first buffer starts the job, deletes every stored format, loads an optional spot
  // colour table and starts the format job. It is pushed as ready and written at once.
  HostPtr<CommandBuffer> buffer = NewCommandBuffer();
  if (!buffer)
    return LBDR_JOB_OUT_OF_MEMORY;
  ByteChain* bytes = &buffer->bytes;
  model_->CmdStartJob(bytes);
  model_->CmdStartFormat(bytes);
  model_->CmdFormatDeleteAll(bytes);
  model_->CmdEndFormat(bytes);
  if (printer_.has_spot_color_table) {
    model_->CmdDLSpotcolor(bytes, printer_.spot_color_table,
                           sizeof(printer_.spot_color_table));
  }
  model_->CmdStartFormat(bytes);
  model_->CmdFormatStartJob(bytes);
  model_->CmdEndFormat(bytes);
  if (!bytes->ok())
    return LBDR_JOB_OUT_OF_MEMORY;
  Push(std::move(buffer), true);
  return OutputReadyCommand();
}

int CXLabel::InitPage(const void* halftone) {
  (void)halftone;
  if (!model_)
    return LBDR_JOB_MISSING;
  // Finishing the previous page here, not as the last page, is what produces that page's output.
  if (int result = FinishOpenPage(false))
    return result;
  page_ = HostNew<CPageData>(next_page_number_);
  if (!page_)
    return LBDR_JOB_OUT_OF_MEMORY;
  // Each failed allocation frees stored pages and retries. It gives up when ReduceMemoryUsage
  // reports that nothing was freed.
  while (!page_->AllocateBitmap(printable_width_, printable_length_)) {
    if (!ReduceMemoryUsage()) {
      page_.reset();
      return LBDR_JOB_OUT_OF_MEMORY;
    }
  }
  // The page number advances only once the bitmap exists.
  ++next_page_number_;
  return 0;
}

int CXLabel::BandOutEx(const lbdrRect* band,
                       const uint8_t* bits,
                       int stride,
                       const lbdrRect* destination) {
  if (!band || !bits || !destination)
    return LBDR_JOB_BAD_ARGUMENT;
  if (!page_ || page_pending_ || !page_->graphic().bitmap())
    return LBDR_JOB_NO_PAGE;
  int64_t band_width = static_cast<int64_t>(band->right) - band->left;
  int64_t band_height = static_cast<int64_t>(band->bottom) - band->top;
  if (band_width < 0 || band_height < 0 || stride < 0 ||
      stride < band_width * 3) {
    return LBDR_JOB_BAD_ARGUMENT;
  }
  CGraphicData& graphic = page_->graphic();
  // The destination is moved by the printer's left offset and then clipped to the bitmap. For
  // example, with x = -2, a band width of 10 and a bitmap width of 6, columns 0 to 5 are written,
  // and each source row starts 6 bytes in.
  int64_t x = static_cast<int64_t>(destination->left) + printer_.left_offset;
  int64_t y = destination->top;
  int64_t left = std::max<int64_t>(x, 0);
  int64_t top = std::max<int64_t>(y, 0);
  int64_t right = std::min<int64_t>(x + band_width, graphic.width());
  int64_t bottom = std::min<int64_t>(y + band_height, graphic.height());
  // A band that lies wholly outside the bitmap is accepted and ignored.
  if (right <= left || bottom <= top)
    return 0;
  page_->AddImageArea({static_cast<int32_t>(left), static_cast<int32_t>(top),
                       static_cast<int32_t>(right),
                       static_cast<int32_t>(bottom)});
  // Rows this band covers from edge to edge need no white first.
  bool whole_rows = left == 0 && right == graphic.width();
  graphic.PrepareRows(static_cast<int>(bottom),
                      whole_rows ? static_cast<int>(top) : 0,
                      whole_rows ? static_cast<int>(bottom) : 0);
  size_t row_bytes = static_cast<size_t>(right - left) * 3;
  for (int64_t row = top; row < bottom; ++row) {
    const uint8_t* source = bits + (row - y) * stride + (left - x) * 3;
    uint8_t* target = graphic.bitmap() + row * graphic.stride() + left * 3;
    memcpy(target, source, row_bytes);
  }
  return 0;
}

int CXLabel::TermPageEx(const lbdrPageEndInfo* info) {
  if (!model_)
    return LBDR_JOB_MISSING;
  if (!page_ || page_pending_)
    return LBDR_JOB_NO_PAGE;
  // A null info is stored as a zeroed record. The page only becomes pending; its output waits for
  // FinishOpenPage.
  term_info_ = info ? *info : lbdrPageEndInfo{};
  page_pending_ = true;
  page_->ApplyPaperSaving(printer_.paper_saving);
  return 0;
}

int CXLabel::ResetJob() {
  if (!model_)
    return LBDR_JOB_MISSING;
  // Finishing the open page as the last one lets the post-print action close the job's run of
  // labels.
  int result = FinishOpenPage(true);
  model_->post_print_action()->Initialize();
  // Whatever was held goes out now, ahead of anything that follows the reset.
  int mode = queue_.mode();
  queue_.SwitchMode(CRearrangeCommand::kPassThrough);
  queue_.SwitchMode(mode);
  int flushed = OutputReadyCommand();
  // The page's error takes priority over an output error.
  return result ? result : flushed;
}

int CXLabel::DestroyJob() {
  if (!model_)
    return LBDR_JOB_MISSING;
  int result = FinishOpenPage(true);
  HostPtr<CommandBuffer> buffer = NewCommandBuffer();
  if (buffer) {
    ByteChain* bytes = &buffer->bytes;
    model_->CmdStartFormat(bytes);
    // A collated job keeps its images on the printer until the copies have
    // been replayed; the replay deletes them.
    if (!printer_.collate)
      model_->CmdFormatDeleteAll(bytes);
    // The stored pages are released here whether or not the formats were deleted.
    ReleaseStoredPages();
    model_->CmdFormatEndJob(bytes);
    model_->CmdEndFormat(bytes);
    model_->CmdEndJob(bytes);
    if (bytes->ok())
      Push(std::move(buffer), false);
    else if (!result)
      result = LBDR_JOB_OUT_OF_MEMORY;
  } else if (!result) {
    result = LBDR_JOB_OUT_OF_MEMORY;
  }
  // Pass-through is left on, so the queue holds nothing back after the job's end.
  queue_.SwitchMode(CRearrangeCommand::kPassThrough);
  int flushed = OutputReadyCommand();
  return result ? result : flushed;
}

unsigned CXLabel::LimitMinLabelLength(unsigned length) const {
  unsigned minimum = 0;
  if (printer_.finishing_kind == LBDR_FINISHING_PEELER) {
    minimum = kPeelerMinimum;
  } else if (printer_.finishing_kind == LBDR_FINISHING_CUTTER) {
    switch (printer_.action_code) {
      case 1:
      case 2:
      case 3:
        minimum = kCutterMinimum;
        break;
      case 4:
      case 5:
      case 6:
        minimum = kFeedMinimum;
        break;
      default:
        break;
    }
  }
  if (minimum == 0 || printer_.resolution_y <= 0)
    return length;
  // The minimum is converted from tenths of a millimetre to dots, rounded to nearest, with
  // resolution_y taken as dots per inch (an inch is 254 tenths). For example, 150 at 203 gives
  // (30450 + 127) / 254 = 120 dots.
  unsigned dots = static_cast<unsigned>(
      (static_cast<uint64_t>(minimum) * printer_.resolution_y + 127) / 254);
  return std::max(length, dots);
}

size_t CXLabel::stored_page_count() const {
  size_t count = 0;
  for (CPageData* page = stored_pages_; page; page = page->next)
    ++count;
  return count;
}

int CXLabel::FinishOpenPage(bool last) {
  if (page_ && !page_pending_) {
    // A page that got bands but no TermPageEx is ended here with a zeroed info.
    if (int result = TermPageEx(nullptr))
      return result;
  }
  if (!page_pending_)
    return 0;
  return InternalTermPageEx(last);
}

bool CXLabel::IsFreeStorageEnough(CGraphicData* graphic, bool* enough) {
  // Compression runs before the size check, and false here means only that compression failed.
  if (!model_->CompressGraphicData(graphic))
    return false;
  uint64_t needed =
      static_cast<uint64_t>(model_->storage_in_use()) + graphic->storage_size();
  *enough = printer_.storage_capacity >= needed;
  return true;
}

int CXLabel::InternalTermPageEx(bool last) {
  // The pending flag is cleared and the page is taken before any early return, so a failure drops
  // the page instead of leaving it pending.
  page_pending_ = false;
  HostPtr<CPageData> page = std::move(page_);
  if (!page)
    return 0;
  CGraphicData* graphic = &page->graphic();

  bool enough = false;
  if (!IsFreeStorageEnough(graphic, &enough))
    return LBDR_JOB_OUT_OF_MEMORY;
  // If the printer lacks room, everything held is released first. Then all stored formats are
  // deleted and the stored pages go with them, because their images are no longer on the printer.
  if (!enough) {
    queue_.SwitchMode(CRearrangeCommand::kPassThrough);
    HostPtr<CommandBuffer> delete_all = NewCommandBuffer();
    if (!delete_all)
      return LBDR_JOB_OUT_OF_MEMORY;
    model_->CmdStartFormat(&delete_all->bytes);
    model_->CmdFormatDeleteAll(&delete_all->bytes);
    model_->CmdEndFormat(&delete_all->bytes);
    if (!delete_all->bytes.ok())
      return LBDR_JOB_OUT_OF_MEMORY;
    Push(std::move(delete_all), true);
    ReleaseStoredPages();
  }

  HostPtr<CommandBuffer> download = NewCommandBuffer();
  if (!download || !model_->CmdControlDownloadPNG(&download->bytes, graphic))
    return LBDR_JOB_OUT_OF_MEMORY;
  Push(std::move(download), true);

  unsigned length = static_cast<unsigned>(printable_length_);
  // A paper-saved page prints at its own height, raised to the finishing minimum, instead of the
  // full printable length.
  if (page->paper_saving())
    length = LimitMinLabelLength(static_cast<unsigned>(page->height()));
  CPostPrintAction* action = model_->post_print_action();
  unsigned copies =
      printer_.copies > 0 ? static_cast<unsigned>(printer_.copies) : 1u;
  while (copies > 0) {
    unsigned count = copies;
    // The post-print action may split the copies into several formats. A refused, zero or
    // too-large count falls back to all remaining copies.
    if (!action->CalcCountForThisIteration(copies, last, &count) ||
        count == 0 || count > copies) {
      count = copies;
    }
    HostPtr<CommandBuffer> format = NewCommandBuffer();
    if (!format)
      return LBDR_JOB_OUT_OF_MEMORY;
    ByteChain* bytes = &format->bytes;
    model_->CmdStartFormat(bytes);
    model_->CmdFormatPageSize(bytes, printable_width_, length);
    model_->CmdFormatImageLoadField(bytes, *graphic);
    // Only the final group of copies on the last page is marked as the end.
    model_->CmdFormatActionAfterPrint(bytes, count, last && count == copies);
    model_->CmdEndFormat(bytes);
    if (!bytes->ok())
      return LBDR_JOB_OUT_OF_MEMORY;
    page->IncreaseUsage();
    Push(std::move(format), false);
    printed_labels_ += count;
    // Once one more label would push the buffered length past buffering_limit, the queue stops
    // holding commands. With a length of 1000 and a limit of 5000, this happens after 5 labels,
    // since 1000 × 6 > 5000.
    if (static_cast<uint64_t>(printable_length_) * (printed_labels_ + 1ull) >
        printer_.buffering_limit) {
      queue_.SwitchMode(CRearrangeCommand::kPassThrough);
    }
    copies -= count;
  }

  page->next = stored_pages_;
  // New pages go to the front of the list, so the list runs newest first.
  stored_pages_ = page.release();
  EnforceMemoryLimit();
  return OutputReadyCommand();
}

size_t CXLabel::PageBytes() const {
  return static_cast<size_t>(printable_width_) *
         static_cast<size_t>(printable_length_) * 3;
}

bool CXLabel::ReduceMemoryUsage() {
  size_t counted = BitmapHeap::bytes_in_use();
  size_t page_bytes = PageBytes();
  // It gives up when nothing is counted, when the limit is below one page, or when less than one
  // page is in use, since freeing could not make room for the bitmap.
  if (counted == 0 || memory_limit_ < page_bytes || counted < page_bytes)
    return false;
  // The limit is halved until it is no more than the bytes in use, and it stays lowered: with 256
  // MiB and 100 MiB in use it becomes 64 MiB.
  while (memory_limit_ > counted)
    memory_limit_ /= 2;
  // Only a page actually freed makes a retry worthwhile; reporting success
  // without freeing anything would retry forever.
  bool removed = false;
  while (BitmapHeap::bytes_in_use() >= memory_limit_) {
    CPageData* page = PickPageToRemove();
    if (!page)
      break;
    RemoveStoredPage(page);
    removed = true;
  }
  return removed;
}

void CXLabel::EnforceMemoryLimit() {
  // It stops early when every remaining page is still referenced.
  while (BitmapHeap::bytes_in_use() > memory_limit_) {
    CPageData* page = PickPageToRemove();
    if (!page)
      return;
    RemoveStoredPage(page);
  }
}

CPageData* CXLabel::PickPageToRemove() const {
  CPageData* best = nullptr;
  for (CPageData* page = stored_pages_; page; page = page->next) {
    if (page->reference_count() != 0)
      continue;
    // Among unreferenced pages, it picks the lowest usage count, then the largest host size, then
    // the highest page number.
    if (!best || page->usage_count() < best->usage_count() ||
        (page->usage_count() == best->usage_count() &&
         (page->graphic().host_size() > best->graphic().host_size() ||
          (page->graphic().host_size() == best->graphic().host_size() &&
           page->page_number() > best->page_number())))) {
      best = page;
    }
  }
  return best;
}

void CXLabel::RemoveStoredPage(CPageData* page) {
  // The walk keeps a pointer to each link so the page can be unlinked without tracking the
  // previous node. A page that is not in the list is left alone.
  for (CPageData** link = &stored_pages_; *link; link = &(*link)->next) {
    if (*link == page) {
      *link = page->next;
      HostDeleter<CPageData>()(page);
      return;
    }
  }
}

void CXLabel::ReleaseStoredPages() {
  while (stored_pages_) {
    CPageData* next = stored_pages_->next;
    HostDeleter<CPageData>()(stored_pages_);
    stored_pages_ = next;
  }
}

void CXLabel::Push(HostPtr<CommandBuffer> buffer, bool ready) {
  // Buffers pushed as not ready may be held and rearranged by the queue until it releases them.
  queue_.PushCommand(std::move(buffer), ready);
}

int CXLabel::OutputReadyCommand() {
  int result = 0;
  while (HostPtr<CommandBuffer> buffer = queue_.PopReadyCommand()) {
    // Every buffer is offered even after a failure.
    buffer->bytes.ForEachSegment([&](const uint8_t* bytes, size_t length) {
      // A write counts as failed unless the output function reports exactly the segment length.
      if (output_(bytes, length) != static_cast<int>(length))
        result = LBDR_JOB_OUTPUT_FAILED;
    });
  }
  return result;
}

}  // namespace labeldrv
