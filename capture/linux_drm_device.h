#ifndef CAPTURE_LINUX_DRM_DEVICE_H_
#define CAPTURE_LINUX_DRM_DEVICE_H_

#include <memory>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "capture/drm_device.h"

namespace zivera::vnc::capture {

// A DRM device file driven through libdrm and gbm.
class LinuxDrmDevice : public DrmDevice {
 public:
  explicit LinuxDrmDevice(base::ScopedFD fd);
  ~LinuxDrmDevice() override;

  std::unique_ptr<DrmDevice> Duplicate() override;
  int SetClientCap(uint64_t capability, uint64_t value) override;
  ScopedDrmResources GetResources() override;
  ScopedDrmConnector GetConnector(uint32_t connector_id) override;
  ScopedDrmEncoder GetEncoder(uint32_t encoder_id) override;
  ScopedDrmCrtc GetCrtc(uint32_t crtc_id) override;
  ScopedDrmFB2Record GetFB2(uint32_t fb_id) override;
  ScopedDrmObjectProperties GetObjectProperties(uint32_t object_id,
                                                uint32_t object_type) override;
  ScopedDrmProperty GetProperty(uint32_t property_id) override;
  ScopedDrmPlaneResources GetPlaneResources() override;
  ScopedDrmPlane GetPlane(uint32_t plane_id) override;
  int CloseBufferHandle(uint32_t handle) override;
  int PrimeHandleToFD(uint32_t handle, uint32_t flags, int* prime_fd) override;
  int WaitVBlank(drmVBlank* vblank) override;
  std::unique_ptr<GbmDevice> CreateGbmDevice() override;
  std::unique_ptr<DmaBufImporter> CreateImporter(EGLDisplay display) override;

 private:
  base::ScopedFD fd_;
};

// The device nodes under /dev/dri.
class LinuxDrmSystem : public DrmSystem {
 public:
  std::vector<std::string> ListDeviceNodes() override;
  std::unique_ptr<DrmDevice> Open(const std::string& name) override;
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_LINUX_DRM_DEVICE_H_
