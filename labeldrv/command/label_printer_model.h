// Builds the XLabel commands of a job from the printer record: settings,
// page formats, image downloads and post-print actions. Builders append to a
// byte chain; an allocation failure shows up as a failed chain.
#ifndef LABELDRV_COMMAND_LABEL_PRINTER_MODEL_H_
#define LABELDRV_COMMAND_LABEL_PRINTER_MODEL_H_

#include <stddef.h>
#include <stdint.h>

#include "labeldrv/byte_chain.h"
#include "labeldrv/command/command_table.h"
#include "labeldrv/command/post_print_action.h"
#include "labeldrv/host_memory.h"
#include "labeldrv/include/labeldrv_job.h"
#include "labeldrv/page/graphic_data.h"

namespace labeldrv {

// 36 to the fifth power: five base-36 digits.
inline constexpr uint32_t kFileNameCount = 60466176;

// "DRV" and `index` as five upper-case base-36 digits, NUL-terminated.
void FormatImageName(uint32_t index,
                     char out[CGraphicData::kFileNameLength + 1]);

class CLabelPrinterModel {
 public:
  // `record` must outlive the model. Null when the record's finishing kind
  // has no post-print action or memory runs out.
  static HostPtr<CLabelPrinterModel> Create(const lbdrPrinterRecord* record);

  explicit CLabelPrinterModel(const lbdrPrinterRecord* record);

  bool CmdStartJob(ByteChain* buffer);
  bool CmdEndJob(ByteChain* buffer);
  bool CmdStartFormat(ByteChain* buffer);
  bool CmdEndFormat(ByteChain* buffer);
  bool CmdFormatPageSize(ByteChain* buffer, int width, unsigned length);
  bool CmdFormatDeleteAll(ByteChain* buffer);
  bool CmdFormatImageLoadField(ByteChain* buffer, const CGraphicData& graphic);
  bool CmdFormatImageMoveField(ByteChain* buffer,
                               const CGraphicData& graphic,
                               int x,
                               int y);
  // Encodes and names the graphic when needed, then moves its PNG bytes
  // into the download command.
  bool CmdControlDownloadPNG(ByteChain* buffer, CGraphicData* graphic);
  bool CmdFormatStartJob(ByteChain* buffer);
  bool CmdFormatEndJob(ByteChain* buffer);
  bool CmdFormatActionAfterPrint(ByteChain* buffer, unsigned count, bool last);
  bool CmdDLSpotcolor(ByteChain* buffer,
                      const unsigned char* table,
                      size_t size);

  // PNG-encodes the graphic unless it already is; false on failure.
  bool CompressGraphicData(CGraphicData* graphic);
  void MakePNGFilename(CGraphicData* graphic);

  CPostPrintAction* post_print_action() { return action_.get(); }
  CommandTable* commands() { return &commands_; }
  uint32_t storage_in_use() const { return storage_in_use_; }

 private:
  uint32_t file_counter_ = 0;
  uint32_t storage_in_use_ = 0;
  const lbdrPrinterRecord* record_;
  CommandTable commands_;
  HostPtr<CPostPrintAction> action_;
};

}  // namespace labeldrv

#endif  // LABELDRV_COMMAND_LABEL_PRINTER_MODEL_H_
