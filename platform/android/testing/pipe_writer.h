#ifndef ANDROID_TESTING_PIPE_WRITER_H_
#define ANDROID_TESTING_PIPE_WRITER_H_

#include "mojo/public/c/system/types.h"

// Writes |text| as one message on |pipe| (not taken over).
__attribute__((visibility("default"))) MojoResult WriteText(MojoHandle pipe,
                                                            const char* text);

#endif  // ANDROID_TESTING_PIPE_WRITER_H_
