// Copyright 2026 The ZiveraOS Authors
// What the command line sets for the remote desktop, handed from the entry
// to the daemon and on to the pipeline.

#ifndef DAEMON_PIPELINE_CONFIG_H_
#define DAEMON_PIPELINE_CONFIG_H_

#include <stdint.h>

#include <filesystem>

#include "capture/display_preference.h"

namespace zivera::vnc::daemon {

struct PipelineConfig {
  std::filesystem::path state_dir;
  int32_t port = 5900;
  capture::DisplayPreference display = capture::DisplayPreference::kAny;
  int32_t kms_fps = 5;
};

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_PIPELINE_CONFIG_H_
