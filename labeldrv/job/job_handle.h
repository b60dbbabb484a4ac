// Internal helpers over the exported job handle.
#ifndef LABELDRV_JOB_JOB_HANDLE_H_
#define LABELDRV_JOB_JOB_HANDLE_H_

#include "labeldrv/include/labeldrv_job.h"

namespace labeldrv {

// Frees a job without writing anything more to its output.
void AbandonJob(lbdrJob* job);

}  // namespace labeldrv

#endif  // LABELDRV_JOB_JOB_HANDLE_H_
