// The job object: takes the bands of each page into a page bitmap, stores
// every page on the printer as a PNG image and prints it from short label
// formats, queued and written through the host's output function.
//
// A page's output is produced when it is finished for good: at the next
// InitPage, at ResetJob or at DestroyJob. Single-threaded.
#ifndef LABELDRV_JOB_XLABEL_H_
#define LABELDRV_JOB_XLABEL_H_

#include <stddef.h>
#include <stdint.h>

#include "labeldrv/command/label_printer_model.h"
#include "labeldrv/command/rearrange_command.h"
#include "labeldrv/host_memory.h"
#include "labeldrv/include/labeldrv_job.h"
#include "labeldrv/page/page_data.h"

namespace labeldrv {

class CXLabel {
 public:
  // Finished page bitmaps kept in host memory before the oldest go.
  static constexpr size_t kDefaultMemoryLimit = 256u << 20;

  CXLabel() = default;
  CXLabel(const CXLabel&) = delete;
  CXLabel& operator=(const CXLabel&) = delete;
  virtual ~CXLabel();

  // Job-object results: 0 or LBDR_JOB_* codes.
  virtual int InitJob(const lbdrPrinterRecord* printer,
                      lbdrOutputFunction output);
  virtual int InitPage(const void* halftone);
  virtual int BandOutEx(const lbdrRect* band,
                        const uint8_t* bits,
                        int stride,
                        const lbdrRect* destination);
  virtual int TermPageEx(const lbdrPageEndInfo* info);
  virtual int ResetJob();
  // Writes the job's end; the caller deletes the object afterwards.
  virtual int DestroyJob();

  // Minimum label length in dots for paper-saved pages.
  unsigned LimitMinLabelLength(unsigned length) const;

  size_t stored_page_count() const;
  size_t memory_limit() const { return memory_limit_; }
  void set_memory_limit(size_t limit) { memory_limit_ = limit; }

 private:
  int FinishOpenPage(bool last);
  int InternalTermPageEx(bool last);
  bool IsFreeStorageEnough(CGraphicData* graphic, bool* enough);
  // Frees stored pages after an allocation failure; true when the
  // allocation is worth retrying.
  bool ReduceMemoryUsage();
  // Removes stored pages while their bitmaps exceed the limit.
  void EnforceMemoryLimit();
  CPageData* PickPageToRemove() const;
  void RemoveStoredPage(CPageData* page);
  void ReleaseStoredPages();
  size_t PageBytes() const;
  void Push(HostPtr<CommandBuffer> buffer, bool ready);
  int OutputReadyCommand();

  lbdrPrinterRecord printer_{};
  lbdrOutputFunction output_ = nullptr;
  int printable_width_ = 0;
  int printable_length_ = 0;
  HostPtr<CLabelPrinterModel> model_;
  CRearrangeCommand queue_;
  HostPtr<CPageData> page_;
  bool page_pending_ = false;
  lbdrPageEndInfo term_info_{};
  CPageData* stored_pages_ = nullptr;
  int next_page_number_ = 1;
  unsigned printed_labels_ = 0;
  size_t memory_limit_ = kDefaultMemoryLimit;
};

}  // namespace labeldrv

#endif  // LABELDRV_JOB_XLABEL_H_
