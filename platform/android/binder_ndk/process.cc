// Copyright 2026 The ZiveraOS Authors

#include <android/binder_process.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>

// The NDK's pool is the process's one transport pool, shared with HIDL.

bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) {
  return android::hardware::ProcessState::self()->setThreadPoolConfiguration(
             numThreads < 1 ? 1 : numThreads, /*callerJoinsPool=*/false) ==
         android::OK;
}

void ABinderProcess_startThreadPool() {
  android::hardware::ProcessState::self()->startThreadPool();
}

void ABinderProcess_joinThreadPool() {
  android::hardware::IPCThreadState::self()->joinThreadPool();
}
