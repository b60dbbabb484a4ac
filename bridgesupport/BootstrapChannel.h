// Copyright 2026 The ZiveraOS Authors

#ifndef BRIDGESUPPORT_BOOTSTRAPCHANNEL_H_
#define BRIDGESUPPORT_BOOTSTRAPCHANNEL_H_

#include <cstdint>

#include <vendor/hostlink/bridge/1.0/IArcBridgeService.h>

#include "mojo/public/cpp/system/handle.h"

namespace arc {

// How the native and the Java bootstrap word their log lines.
struct BootstrapLogTexts {
  const char* prefix;         // "ArcBridgeSupport: "
  const char* names_label;    // " pipeNames count="
  const char* no_pipe_names;  // "no pipe names in bootstrap channel"
};

// Asks |service| for a bootstrap channel at |version|, accepts the
// invitation on it and extracts the pipe its first name names. Each failure
// is logged with |texts| and yields an invalid handle. Mojo thread.
mojo::ScopedMessagePipeHandle OpenBootstrapPipe(
    vendor::hostlink::bridge::V1_0::IArcBridgeService* service,
    uint32_t version,
    const BootstrapLogTexts& texts);

}  // namespace arc

#endif  // BRIDGESUPPORT_BOOTSTRAPCHANNEL_H_
