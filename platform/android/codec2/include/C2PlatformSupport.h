// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_CODEC2_C2PLATFORMSUPPORT_H_
#define PLATFORM_ANDROID_CODEC2_C2PLATFORMSUPPORT_H_

#include <memory>

#include "C2Buffer.h"
#include "C2Component.h"

namespace android {

// The basic pools: BASIC_LINEAR and BASIC_GRAPHIC hand out fresh ashmem
// blocks. Other ids are not found.
c2_status_t GetCodec2BlockPool(C2BlockPool::local_id_t id,
                               std::shared_ptr<const C2Component> component,
                               std::shared_ptr<C2BlockPool>* pool);

}  // namespace android

#endif  // PLATFORM_ANDROID_CODEC2_C2PLATFORMSUPPORT_H_
