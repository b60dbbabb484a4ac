// Copyright 2026 The ZiveraOS Authors
// The service manager: services are named "<descriptor>/<instance>" and
// live in the HIDL runtime's service directory ($HWSERVICE_DIR), so other
// processes can find, ping and dump them.

#ifndef ANDROID_BINDER_MANAGER_H_
#define ANDROID_BINDER_MANAGER_H_

#include <android/binder_ibinder.h>

#ifdef __cplusplus
extern "C" {
#endif

// STATUS_BAD_VALUE for a name that is not "<descriptor>/<instance>".
binder_status_t AServiceManager_addService(AIBinder* binder,
                                           const char* instance);
// A new strong reference, or null when nobody serves |instance|.
AIBinder* AServiceManager_checkService(const char* instance);
// Like checkService, but waits for the service to appear.
AIBinder* AServiceManager_waitForService(const char* instance);

#ifdef __cplusplus
}
#endif

#endif  // ANDROID_BINDER_MANAGER_H_
