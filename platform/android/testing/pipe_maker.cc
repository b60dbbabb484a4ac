// A library of its own that makes message pipes through the shared Mojo
// runtime, for the test that a process has one Mojo core.

#include "android/testing/pipe_maker.h"

#include "mojo/public/cpp/system/message_pipe.h"

void MakeMessagePipe(MojoHandle* end0, MojoHandle* end1) {
  mojo::MessagePipe pipe;
  *end0 = pipe.handle0.release().value();
  *end1 = pipe.handle1.release().value();
}
