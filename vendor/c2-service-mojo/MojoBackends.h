// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_MOJOBACKENDS_H_
#define VENDOR_C2_SERVICE_MOJO_MOJOBACKENDS_H_

namespace android {

// Makes the V4L2 decode component decode through MojoDecoder.
void RegisterMojoDecoderBackend();

}  // namespace android

#endif  // VENDOR_C2_SERVICE_MOJO_MOJOBACKENDS_H_
