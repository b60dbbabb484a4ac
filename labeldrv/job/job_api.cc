// The exported job-object layer: C entry points over CXLabel.
#include <dlfcn.h>

#include "labeldrv/host_memory.h"
#include "labeldrv/include/labeldrv_job.h"
#include "labeldrv/job/job_handle.h"
#include "labeldrv/job/xlabel.h"

using labeldrv::CXLabel;
using labeldrv::HostDeleter;
using labeldrv::HostNew;

// The opaque handle that the C functions hand out. It owns object, and DeleteJob frees both.
struct lbdrJob {
  CXLabel* object = nullptr;
  // Set when the object came from a library's "xlabel2" factory; the object
  // is then deleted with the library's own delete and the library unloaded.
  void* library = nullptr;
};

namespace {

using JobFactory = CXLabel* (*)();

// Frees the object the same way it was made. A library object gets plain delete before its library
// is unloaded, while its destructor's code is still mapped. A built-in object goes through
// HostDeleter. The handle itself is always host memory.
void DeleteJob(lbdrJob* job) {
  if (job->library) {
    delete job->object;
    dlclose(job->library);
  } else {
    HostDeleter<CXLabel>()(job->object);
  }
  HostDeleter<lbdrJob>()(job);
}

// Loads the library and calls its xlabel2 factory. On any failure the library is closed again and
// null is returned, which makes InitJob fall back to the built-in job.
CXLabel* CreateFromLibrary(const char* path, void** library) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    return nullptr;
  auto factory = reinterpret_cast<JobFactory>(dlsym(handle, "xlabel2"));
  CXLabel* object = factory ? factory() : nullptr;
  if (!object) {
    dlclose(handle);
    return nullptr;
  }
  *library = handle;
  return object;
}

}  // namespace

namespace labeldrv {

void AbandonJob(lbdrJob* job) {
  if (job)
    DeleteJob(job);
}

}  // namespace labeldrv

extern "C" {

int InitJob(lbdrJob** job,
            const lbdrPrinterRecord* printer,
            const lbdrJobOptions* options) {
  if (!job || !printer || !options || !options->output)
    return LBDR_JOB_BAD_ARGUMENT;
  auto handle = HostNew<lbdrJob>();
  if (!handle)
    return LBDR_JOB_OUT_OF_MEMORY;
  if (options->library_path)
    handle->object = CreateFromLibrary(options->library_path, &handle->library);
  // Also reached when a library path gave no object.
  if (!handle->object) {
    auto built_in = HostNew<CXLabel>();
    // The handle goes out of scope here and HostDeleter frees it; its library is null in this
    // case.
    if (!built_in)
      return LBDR_JOB_OUT_OF_MEMORY;
    handle->object = built_in.release();
  }
  // When the job cannot start, the handle and object are freed and *job is left untouched. *job is
  // written only on success.
  int result = handle->object->InitJob(printer, options->output);
  if (result) {
    DeleteJob(handle.release());
    return result;
  }
  *job = handle.release();
  return 0;
}

int InitPage(lbdrJob* job, const void* halftone) {
  if (!job)
    return LBDR_JOB_MISSING;
  return job->object->InitPage(halftone);
}

int BandOut(lbdrJob* job,
            const lbdrRect* band,
            const unsigned char* bits,
            int stride) {
  if (!job)
    return LBDR_JOB_MISSING;
  // BandOut is BandOutEx with the band as its own destination.
  return job->object->BandOutEx(band, bits, stride, band);
}

int BandOutEx(lbdrJob* job,
              const lbdrRect* band,
              const unsigned char* bits,
              int stride,
              const lbdrRect* destination) {
  if (!job)
    return LBDR_JOB_MISSING;
  return job->object->BandOutEx(band, bits, stride, destination);
}

int TerminatePage(lbdrJob* job) {
  // TerminatePage is TerminatePageEx with no end info.
  return TerminatePageEx(job, nullptr);
}

int TerminatePageEx(lbdrJob* job, const lbdrPageEndInfo* info) {
  if (!job)
    return LBDR_JOB_MISSING;
  return job->object->TermPageEx(info);
}

int DestroyJob(lbdrJob* job) {
  if (!job)
    return LBDR_JOB_MISSING;
  int result = job->object->DestroyJob();
  DeleteJob(job);
  return result;
}

int ResetJob(lbdrJob* job) {
  if (!job)
    return LBDR_JOB_MISSING;
  return job->object->ResetJob();
}

}  // extern "C"
