// The label formats that print collated copies 2 and up from the page
// images a job left on the printer.
#ifndef LABELDRV_COMMAND_COLLATE_REPLAY_H_
#define LABELDRV_COMMAND_COLLATE_REPLAY_H_

#include "labeldrv/byte_chain.h"
#include "labeldrv/include/labeldrv_job.h"

namespace labeldrv {

// Appends the format recalling the stored image of page `page` (1-based) of
// `pages` for one copy.
void AppendCollatedPage(const lbdrPrinterRecord& settings,
                        int page,
                        int pages,
                        int label_length,
                        ByteChain* out);

// Appends the format deleting every stored image.
void AppendDeleteAllFormat(ByteChain* out);

}  // namespace labeldrv

#endif  // LABELDRV_COMMAND_COLLATE_REPLAY_H_
