// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_CODEC2_UTIL_C2INTERFACEHELPER_H_
#define PLATFORM_ANDROID_CODEC2_UTIL_C2INTERFACEHELPER_H_

#include "C2Param.h"

// The reflector a store shares with the component interfaces it makes.
class C2ReflectorHelper : public C2ParamReflector {};

#endif  // PLATFORM_ANDROID_CODEC2_UTIL_C2INTERFACEHELPER_H_
