#ifndef CAPTURE_DRM_DEVICE_H_
#define CAPTURE_DRM_DEVICE_H_

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <xf86drm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/drm_records.h"

namespace zivera::vnc::capture {

// A gbm device created on a DRM device file; destruction releases it.
class GbmDevice {
 public:
  virtual ~GbmDevice() = default;
};

// Turns the exported buffers of one framebuffer into an EGL image. Used on
// the thread whose EGL context is current.
class DmaBufImporter {
 public:
  virtual ~DmaBufImporter() = default;

  // Stops the process when the display cannot import this kind of buffer.
  virtual void CheckExtensions(const char* egl_extensions) = 0;

  // `attribs` is an EGL_LINUX_DMA_BUF_EXT attribute list ending in EGL_NONE.
  // Returns EGL_NO_IMAGE_KHR on failure. The image holds its own references
  // to the buffers: the caller closes the descriptors afterwards.
  virtual EGLImageKHR CreateImage(PFNEGLCREATEIMAGEKHRPROC create_image,
                                  const EGLint* attribs) = 0;
};

// One open DRM device file. Each method is exactly one libdrm (or gbm) call
// on that file, so the discovery and readback code can run against a
// described display where no display controller exists.
class DrmDevice {
 public:
  virtual ~DrmDevice() = default;

  // dup() of the device file; null when it fails.
  virtual std::unique_ptr<DrmDevice> Duplicate() = 0;

  virtual int SetClientCap(uint64_t capability, uint64_t value) = 0;
  virtual ScopedDrmResources GetResources() = 0;
  virtual ScopedDrmConnector GetConnector(uint32_t connector_id) = 0;
  virtual ScopedDrmEncoder GetEncoder(uint32_t encoder_id) = 0;
  virtual ScopedDrmCrtc GetCrtc(uint32_t crtc_id) = 0;
  // Opens new buffer handles on this file; close them with
  // CloseBufferHandle().
  virtual ScopedDrmFB2Record GetFB2(uint32_t fb_id) = 0;
  virtual ScopedDrmObjectProperties GetObjectProperties(
      uint32_t object_id,
      uint32_t object_type) = 0;
  virtual ScopedDrmProperty GetProperty(uint32_t property_id) = 0;
  virtual ScopedDrmPlaneResources GetPlaneResources() = 0;
  virtual ScopedDrmPlane GetPlane(uint32_t plane_id) = 0;
  virtual int CloseBufferHandle(uint32_t handle) = 0;
  virtual int PrimeHandleToFD(uint32_t handle,
                              uint32_t flags,
                              int* prime_fd) = 0;
  virtual int WaitVBlank(drmVBlank* vblank) = 0;

  // gbm_create_device() on this file; null when it fails.
  virtual std::unique_ptr<GbmDevice> CreateGbmDevice() = 0;

  // The import step for buffers exported from this device.
  virtual std::unique_ptr<DmaBufImporter> CreateImporter(
      EGLDisplay display) = 0;
};

// The DRM device nodes of the machine (the entries of /dev/dri).
class DrmSystem {
 public:
  virtual ~DrmSystem() = default;

  // Names of the non-directory entries of the device directory, unsorted.
  virtual std::vector<std::string> ListDeviceNodes() = 0;

  // Opens the node `name` for reading and writing; null when that fails.
  virtual std::unique_ptr<DrmDevice> Open(const std::string& name) = 0;
};

// The real /dev/dri. Tests hand their fake to the code under test instead.
DrmSystem& DefaultDrmSystem();

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_DRM_DEVICE_H_
