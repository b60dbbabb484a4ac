// Copyright 2026 The ZiveraOS Authors
// The process's binder thread pool, which serves the registered services to
// other processes.

#ifndef ANDROID_BINDER_PROCESS_H_
#define ANDROID_BINDER_PROCESS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Before startThreadPool(); false once the pool runs.
bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads);
void ABinderProcess_startThreadPool(void);
// Serves on the calling thread; never returns.
void ABinderProcess_joinThreadPool(void);

#ifdef __cplusplus
}
#endif

#endif  // ANDROID_BINDER_PROCESS_H_
