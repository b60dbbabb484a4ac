// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_VDACLIENT_H_
#define VENDOR_C2_SERVICE_MOJO_VDACLIENT_H_

#include "arc/mojom/video.mojom.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"

namespace android {

class MojoDecoder;

// The VideoDecodeClient served to the browser. Runs on the Mojo thread and
// only posts to the decoder's sequence, through its weak pointer.
class VdaClient : public arc::mojom::VideoDecodeClient {
 public:
  VdaClient(base::WeakPtr<MojoDecoder> decoder,
            scoped_refptr<base::SingleThreadTaskRunner> decoder_runner);

  void ProvidePictureBuffers(arc::mojom::PictureBufferFormatPtr format,
                             arc::mojom::RectPtr visible_rect) override;
  void PictureReady(arc::mojom::PicturePtr picture) override;
  void NotifyEndOfBitstreamBuffer(int32_t bitstream_id) override;
  void NotifyError(arc::mojom::VideoDecodeResult error) override;

 private:
  const base::WeakPtr<MojoDecoder> decoder_;
  const scoped_refptr<base::SingleThreadTaskRunner> decoder_runner_;
};

}  // namespace android

#endif  // VENDOR_C2_SERVICE_MOJO_VDACLIENT_H_
