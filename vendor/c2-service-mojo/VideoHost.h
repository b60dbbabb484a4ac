// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_VIDEOHOST_H_
#define VENDOR_C2_SERVICE_MOJO_VIDEOHOST_H_

#include "arc/mojom/video.mojom.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace android {

// The process's one VideoHost remote, shared by every decoder and encoder.
// Mojo thread only.
mojo::Remote<arc::mojom::VideoHost>* GetVideoHost();

// Binds GetVideoHost() through IArcVideoBridgeService unless it is bound and
// still connected; a remote whose browser went away is bootstrapped afresh.
// False, with the reason logged, when there is no host. Mojo thread only;
// blocks on the HIDL call.
bool BootstrapVideoHostIfNeeded();

}  // namespace android

#endif  // VENDOR_C2_SERVICE_MOJO_VIDEOHOST_H_
