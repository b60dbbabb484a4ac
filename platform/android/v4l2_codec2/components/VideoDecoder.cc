// Copyright 2026 The ZiveraOS Authors

#include "v4l2_codec2/components/VideoDecoder.h"

namespace android {

// Each status has a fixed name; a value outside the three enumerators falls through to "unknown".
const char* VideoDecoder::DecodeStatusToString(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kOk:
      return "OK";
    case DecodeStatus::kAborted:
      return "ABORTED";
    case DecodeStatus::kError:
      return "ERROR";
  }
  return "unknown";
}

}  // namespace android
