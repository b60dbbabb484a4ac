#ifndef ANDROID_TESTING_PIPE_MAKER_H_
#define ANDROID_TESTING_PIPE_MAKER_H_

#include "mojo/public/c/system/types.h"

// Both ends of a new message pipe; the caller owns them.
__attribute__((visibility("default"))) void MakeMessagePipe(MojoHandle* end0,
                                                            MojoHandle* end1);

#endif  // ANDROID_TESTING_PIPE_MAKER_H_
