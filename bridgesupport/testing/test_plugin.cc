// Copyright 2026 The ZiveraOS Authors
// A plug-in on libbridgesupport: built twice, loaded twice into one process.

#include <cstring>
#include <string>
#include <vector>

#include "bridgesupport/MojoProcessSupport.h"
#include "bridgesupport/testing/test_plugin.h"
#include "mojo/public/cpp/system/message_pipe.h"

// C linkage and default visibility keep the names unmangled and visible, so dlsym finds them by
// plain name.
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

PLUGIN_EXPORT void* PluginMojoProcessSupport() {
  return arc::MojoProcessSupport::GetInstance();
}

PLUGIN_EXPORT void PluginMakePipe(MojoHandle* end0, MojoHandle* end1) {
  // Called only to make sure the process's Mojo runtime is set up before a pipe is created; the
  // result is unused.
  arc::MojoProcessSupport::GetInstance();
  mojo::MessagePipe pipe;
  *end0 = pipe.handle0.release().value();
  *end1 = pipe.handle1.release().value();
}

PLUGIN_EXPORT MojoResult PluginWriteText(MojoHandle pipe, const char* text) {
  // Sends exactly strlen(text) bytes, without the terminator, and attaches no handles.
  return mojo::WriteMessageRaw(mojo::MessagePipeHandle(pipe), text,
                               strlen(text), {});
}

PLUGIN_EXPORT MojoResult PluginReadText(MojoHandle pipe,
                                        char* text,
                                        size_t size) {
  std::vector<uint8_t> bytes;
  std::vector<mojo::ScopedHandle> handles;
  MojoResult result =
      mojo::ReadMessageRaw(mojo::MessagePipeHandle(pipe), &bytes, &handles);
  if (result != MOJO_RESULT_OK)
    return result;
  // One byte must stay free for the terminator: "hello" needs a size of at least 6. When the
  // message does not fit, it has already been read and is lost.
  if (bytes.size() >= size)
    return MOJO_RESULT_RESOURCE_EXHAUSTED;
  memcpy(text, bytes.data(), bytes.size());
  text[bytes.size()] = '\0';
  return MOJO_RESULT_OK;
}
