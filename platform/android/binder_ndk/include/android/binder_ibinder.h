// Copyright 2026 The ZiveraOS Authors
// The NDK's binder object. A local binder is served in this process; a
// remote one reaches a service of another process, which answers only ping
// and dump here.

#ifndef ANDROID_BINDER_IBINDER_H_
#define ANDROID_BINDER_IBINDER_H_

#include <android/binder_status.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AIBinder;
typedef struct AIBinder AIBinder;

void AIBinder_incStrong(AIBinder* binder);
void AIBinder_decStrong(AIBinder* binder);
bool AIBinder_isRemote(const AIBinder* binder);
bool AIBinder_isAlive(const AIBinder* binder);
binder_status_t AIBinder_ping(AIBinder* binder);
// Writes the service's dump to |fd|.
binder_status_t AIBinder_dump(AIBinder* binder,
                              int fd,
                              const char** args,
                              uint32_t numArgs);

#ifdef __cplusplus
}
#endif

#endif  // ANDROID_BINDER_IBINDER_H_
