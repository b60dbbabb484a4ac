/*
 * Declares the C entry points for closing a handle, creating the two ends of a message pipe, and
 * reading a handle's current and still-reachable signals, each reporting its outcome as a
 * MojoResult.
 */
#ifndef MOJO_PUBLIC_C_SYSTEM_FUNCTIONS_H_
#define MOJO_PUBLIC_C_SYSTEM_FUNCTIONS_H_

#include "mojo/public/c/system/types.h"

#ifdef __cplusplus
extern "C" {
#endif

MojoResult MojoClose(MojoHandle handle);

MojoResult MojoCreateMessagePipe(const void* options,
                                 MojoHandle* message_pipe_handle0,
                                 MojoHandle* message_pipe_handle1);

// Current signals of |handle| (satisfied) and those it may still reach.
MojoResult MojoQueryHandleSignalsState(MojoHandle handle,
                                       MojoHandleSignals* satisfied,
                                       MojoHandleSignals* satisfiable);

#ifdef __cplusplus
}
#endif

#endif  // MOJO_PUBLIC_C_SYSTEM_FUNCTIONS_H_
