// A second library on the shared Mojo runtime: it writes on pipes another
// library made.

#include "android/testing/pipe_writer.h"

#include <cstring>

#include "mojo/public/cpp/system/message_pipe.h"

MojoResult WriteText(MojoHandle pipe, const char* text) {
  return mojo::WriteMessageRaw(mojo::MessagePipeHandle(pipe), text,
                               strlen(text), {});
}
