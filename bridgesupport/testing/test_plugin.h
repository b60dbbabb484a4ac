// Copyright 2026 The ZiveraOS Authors

#ifndef BRIDGESUPPORT_TESTING_TEST_PLUGIN_H_
#define BRIDGESUPPORT_TESTING_TEST_PLUGIN_H_

#include "mojo/public/c/system/types.h"

// The entry points of a test plug-in that links libbridgesupport, as a
// sensors or Bluetooth plug-in would. Looked up with dlsym.
extern "C" {
// The process's MojoProcessSupport as this plug-in sees it.
using PluginMojoProcessSupportFunction = void* (*)();
// Both ends of a new message pipe, made through this plug-in's Mojo.
using PluginMakePipeFunction = void (*)(MojoHandle*, MojoHandle*);
// Writes |text| as one message on |pipe|.
using PluginWriteTextFunction = MojoResult (*)(MojoHandle, const char*);
// Reads one message from |pipe| into |text| (|size| bytes, terminated).
using PluginReadTextFunction = MojoResult (*)(MojoHandle, char*, size_t);
}

#endif  // BRIDGESUPPORT_TESTING_TEST_PLUGIN_H_
