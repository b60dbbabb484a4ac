// Copyright 2026 The ZiveraOS Authors

#include "vendor/c2-service-mojo/MojoBackends.h"

#include "v4l2_codec2/components/V4L2DecodeComponent.h"
#include "vendor/c2-service-mojo/MojoDecoder.h"

namespace android {

void RegisterMojoDecoderBackend() {
  // Every later V4L2 decode component then creates its decoder through MojoDecoder::Create.
  V4L2DecodeComponent::SetDecoderFactory(&MojoDecoder::Create);
}

}  // namespace android
