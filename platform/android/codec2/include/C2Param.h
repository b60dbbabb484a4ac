// Copyright 2026 The ZiveraOS Authors
// Parameter types named by the store and component signatures. The bridge
// configures nothing through them, so they carry no fields here.

#ifndef PLATFORM_ANDROID_CODEC2_C2PARAM_H_
#define PLATFORM_ANDROID_CODEC2_C2PARAM_H_

#include <cstdint>
#include <memory>

struct C2Param {
  struct Index {
    uint32_t value = 0;
  };
};
struct C2ParamDescriptor {};
struct C2SettingResult {};
struct C2FieldSupportedValuesQuery {};

// Describes parameter structures to whoever asks; empty in the stand-in.
class C2ParamReflector {
 public:
  virtual ~C2ParamReflector() = default;
};

#endif  // PLATFORM_ANDROID_CODEC2_C2PARAM_H_
