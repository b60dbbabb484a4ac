// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_TESTING_TOY_STREAM_H_
#define VENDOR_C2_SERVICE_MOJO_TESTING_TOY_STREAM_H_

#include <C2Buffer.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace android::testing {

// A linear block holding the stand-in browser's toy frame |index| at
// |width| x |height|.
std::optional<C2ConstLinearBlock> ToyFrameBlock(uint32_t index,
                                                uint32_t width,
                                                uint32_t height);

// Whether a decoded picture shows frame |index|'s pattern within its crop.
bool ShowsToyFrame(const C2ConstGraphicBlock& block, uint32_t index);

}  // namespace android::testing

#endif  // VENDOR_C2_SERVICE_MOJO_TESTING_TOY_STREAM_H_
