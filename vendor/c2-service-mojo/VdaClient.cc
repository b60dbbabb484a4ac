// Copyright 2026 The ZiveraOS Authors

#define LOG_TAG "MojoDecoder"

#include "vendor/c2-service-mojo/VdaClient.h"

#include <log/log.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "vendor/c2-service-mojo/MojoDecoder.h"

namespace android {

// Every task below binds the weak pointer, so a task that reaches the decoder's runner after the
// decoder is gone is dropped there instead of running.
VdaClient::VdaClient(base::WeakPtr<MojoDecoder> decoder,
                     scoped_refptr<base::SingleThreadTaskRunner> decoder_runner)
    : decoder_(std::move(decoder)), decoder_runner_(std::move(decoder_runner)) {}

void VdaClient::ProvidePictureBuffers(arc::mojom::PictureBufferFormatPtr format,
                                      arc::mojom::RectPtr visible_rect) {
  const ui::Size coded{format->coded_size->width, format->coded_size->height};
  // The Mojo rect is origin plus extent while Rect takes edges: x 0, y 0, width 64, height 36
  // becomes {0, 0, 64, 36}, and x 8 with width 100 gives a right edge of 108.
  const Rect visible{visible_rect->x, visible_rect->y,
                     visible_rect->x + visible_rect->width,
                     visible_rect->y + visible_rect->height};
  decoder_runner_->PostTask(
      FROM_HERE, base::BindOnce(&MojoDecoder::onProvidePictureBuffers, decoder_,
                                format->min_num_buffers, coded, visible));
}

void VdaClient::PictureReady(arc::mojom::PicturePtr picture) {
  const arc::mojom::Rect& crop = *picture->crop_rect;
  // The ids and the crop edges are copied into the task by value, since the picture is freed when
  // this method returns.
  decoder_runner_->PostTask(
      FROM_HERE,
      base::BindOnce(&MojoDecoder::onPictureReady, decoder_,
                     picture->picture_buffer_id, picture->bitstream_id,
                     Rect{crop.x, crop.y, crop.x + crop.width,
                          crop.y + crop.height}));
}

void VdaClient::NotifyEndOfBitstreamBuffer(int32_t bitstream_id) {
  decoder_runner_->PostTask(
      FROM_HERE, base::BindOnce(&MojoDecoder::onNotifyEndOfBitstreamBuffer,
                                decoder_, bitstream_id));
}

void VdaClient::NotifyError(arc::mojom::VideoDecodeResult error) {
  ALOGE("VdaClient::NotifyError(%d)", static_cast<int>(error));
  // The error code reaches only the log; the decoder is told just that an error happened.
  decoder_runner_->PostTask(
      FROM_HERE,
      base::BindOnce(&MojoDecoder::onNotifyErrorOnDecoder, decoder_));
}

}  // namespace android
