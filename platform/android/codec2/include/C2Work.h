// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_CODEC2_C2WORK_H_
#define PLATFORM_ANDROID_CODEC2_C2WORK_H_

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "C2.h"
#include "C2Buffer.h"

struct C2WorkOrdinalStruct {
  uint64_t timestamp = 0;
  uint64_t frameIndex = 0;
  uint64_t customOrdinal = 0;
};

struct C2FrameData {
  enum flags_t : uint32_t {
    FLAG_DROP_FRAME = 1 << 0,
    FLAG_END_OF_STREAM = 1 << 1,
    FLAG_DISCARD_FRAME = 1 << 2,
    FLAG_INCOMPLETE = 1 << 3,
    FLAG_CODEC_CONFIG = 1u << 31,
  };
  flags_t flags = flags_t(0);
  C2WorkOrdinalStruct ordinal;
  std::vector<std::shared_ptr<C2Buffer>> buffers;
};

struct C2Worklet {
  C2FrameData output;
};

// One unit of work: its input, and the output of its one worklet once done.
struct C2Work {
  C2FrameData input;
  std::list<std::unique_ptr<C2Worklet>> worklets;
  uint32_t workletsProcessed = 0;
  c2_status_t result = C2_OK;
};

#endif  // PLATFORM_ANDROID_CODEC2_C2WORK_H_
