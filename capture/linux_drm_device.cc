#include "capture/linux_drm_device.h"

#include <fcntl.h>
#include <gbm.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace zivera::vnc::capture {
namespace {

constexpr char kDeviceDirectory[] = "/dev/dri";

class LinuxGbmDevice : public GbmDevice {
 public:
  explicit LinuxGbmDevice(gbm_device* device) : device_(device) {}
  ~LinuxGbmDevice() override { gbm_device_destroy(device_); }

 private:
  gbm_device* const device_;
};

class LinuxDmaBufImporter : public DmaBufImporter {
 public:
  explicit LinuxDmaBufImporter(EGLDisplay display) : display_(display) {}

  void CheckExtensions(const char* egl_extensions) override {
    CHECK(strstr(egl_extensions, "EGL_EXT_image_dma_buf_import"))
        << "Missing EGL extension: EGL_EXT_image_dma_buf_import";
  }

  EGLImageKHR CreateImage(PFNEGLCREATEIMAGEKHRPROC create_image,
                          const EGLint* attribs) override {
    return create_image(display_, EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT,
                        nullptr, attribs);
  }

 private:
  const EGLDisplay display_;
};

}  // namespace

LinuxDrmDevice::LinuxDrmDevice(base::ScopedFD fd) : fd_(std::move(fd)) {}

LinuxDrmDevice::~LinuxDrmDevice() = default;

std::unique_ptr<DrmDevice> LinuxDrmDevice::Duplicate() {
  base::ScopedFD copy(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.is_valid()) {
    return nullptr;
  }
  return std::make_unique<LinuxDrmDevice>(std::move(copy));
}

int LinuxDrmDevice::SetClientCap(uint64_t capability, uint64_t value) {
  return drmSetClientCap(fd_.get(), capability, value);
}

ScopedDrmResources LinuxDrmDevice::GetResources() {
  return ScopedDrmResources(drmModeGetResources(fd_.get()));
}

ScopedDrmConnector LinuxDrmDevice::GetConnector(uint32_t connector_id) {
  return ScopedDrmConnector(drmModeGetConnector(fd_.get(), connector_id));
}

ScopedDrmEncoder LinuxDrmDevice::GetEncoder(uint32_t encoder_id) {
  return ScopedDrmEncoder(drmModeGetEncoder(fd_.get(), encoder_id));
}

ScopedDrmCrtc LinuxDrmDevice::GetCrtc(uint32_t crtc_id) {
  return ScopedDrmCrtc(drmModeGetCrtc(fd_.get(), crtc_id));
}

ScopedDrmFB2Record LinuxDrmDevice::GetFB2(uint32_t fb_id) {
  return ScopedDrmFB2Record(drmModeGetFB2(fd_.get(), fb_id));
}

ScopedDrmObjectProperties LinuxDrmDevice::GetObjectProperties(
    uint32_t object_id,
    uint32_t object_type) {
  return ScopedDrmObjectProperties(
      drmModeObjectGetProperties(fd_.get(), object_id, object_type));
}

ScopedDrmProperty LinuxDrmDevice::GetProperty(uint32_t property_id) {
  return ScopedDrmProperty(drmModeGetProperty(fd_.get(), property_id));
}

ScopedDrmPlaneResources LinuxDrmDevice::GetPlaneResources() {
  return ScopedDrmPlaneResources(drmModeGetPlaneResources(fd_.get()));
}

ScopedDrmPlane LinuxDrmDevice::GetPlane(uint32_t plane_id) {
  return ScopedDrmPlane(drmModeGetPlane(fd_.get(), plane_id));
}

int LinuxDrmDevice::CloseBufferHandle(uint32_t handle) {
  return drmCloseBufferHandle(fd_.get(), handle);
}

int LinuxDrmDevice::PrimeHandleToFD(uint32_t handle,
                                    uint32_t flags,
                                    int* prime_fd) {
  return drmPrimeHandleToFD(fd_.get(), handle, flags, prime_fd);
}

int LinuxDrmDevice::WaitVBlank(drmVBlank* vblank) {
  return drmWaitVBlank(fd_.get(), vblank);
}

std::unique_ptr<GbmDevice> LinuxDrmDevice::CreateGbmDevice() {
  gbm_device* device = gbm_create_device(fd_.get());
  if (!device) {
    return nullptr;
  }
  return std::make_unique<LinuxGbmDevice>(device);
}

std::unique_ptr<DmaBufImporter> LinuxDrmDevice::CreateImporter(
    EGLDisplay display) {
  return std::make_unique<LinuxDmaBufImporter>(display);
}

std::vector<std::string> LinuxDrmSystem::ListDeviceNodes() {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(kDeviceDirectory, error);
  for (; !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    if (!it->is_directory(error)) {
      names.push_back(it->path().filename().string());
    }
  }
  return names;
}

std::unique_ptr<DrmDevice> LinuxDrmSystem::Open(const std::string& name) {
  const std::string path = std::string(kDeviceDirectory) + "/" + name;
  base::ScopedFD fd(HANDLE_EINTR(open(path.c_str(), O_RDWR | O_CLOEXEC)));
  if (!fd.is_valid()) {
    return nullptr;
  }
  return std::make_unique<LinuxDrmDevice>(std::move(fd));
}

DrmSystem& DefaultDrmSystem() {
  static LinuxDrmSystem* const system = new LinuxDrmSystem();
  return *system;
}

}  // namespace zivera::vnc::capture
