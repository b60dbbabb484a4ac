#ifndef CAPTURE_DRM_RECORDS_H_
#define CAPTURE_DRM_RECORDS_H_

#include <xf86drmMode.h>

#include <memory>

namespace zivera::vnc::capture {

// Owning pointers to the records libdrm hands out. Every record, including
// the ones the fake display builds, is laid out and allocated the way libdrm
// allocates it (malloc'ed arrays), so the libdrm free functions release all.
struct DrmRecordDeleter {
  void operator()(drmModeRes* p) const { drmModeFreeResources(p); }
  void operator()(drmModeConnector* p) const { drmModeFreeConnector(p); }
  void operator()(drmModeEncoder* p) const { drmModeFreeEncoder(p); }
  void operator()(drmModeCrtc* p) const { drmModeFreeCrtc(p); }
  void operator()(drmModeFB2* p) const { drmModeFreeFB2(p); }
  void operator()(drmModeObjectProperties* p) const {
    drmModeFreeObjectProperties(p);
  }
  void operator()(drmModePropertyRes* p) const { drmModeFreeProperty(p); }
  void operator()(drmModePlaneRes* p) const { drmModeFreePlaneResources(p); }
  void operator()(drmModePlane* p) const { drmModeFreePlane(p); }
};

using ScopedDrmResources = std::unique_ptr<drmModeRes, DrmRecordDeleter>;
using ScopedDrmConnector = std::unique_ptr<drmModeConnector, DrmRecordDeleter>;
using ScopedDrmEncoder = std::unique_ptr<drmModeEncoder, DrmRecordDeleter>;
using ScopedDrmCrtc = std::unique_ptr<drmModeCrtc, DrmRecordDeleter>;
using ScopedDrmFB2Record = std::unique_ptr<drmModeFB2, DrmRecordDeleter>;
using ScopedDrmObjectProperties =
    std::unique_ptr<drmModeObjectProperties, DrmRecordDeleter>;
using ScopedDrmProperty = std::unique_ptr<drmModePropertyRes, DrmRecordDeleter>;
using ScopedDrmPlaneResources =
    std::unique_ptr<drmModePlaneRes, DrmRecordDeleter>;
using ScopedDrmPlane = std::unique_ptr<drmModePlane, DrmRecordDeleter>;

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_DRM_RECORDS_H_
