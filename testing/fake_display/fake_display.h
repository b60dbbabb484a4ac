#ifndef TESTING_FAKE_DISPLAY_FAKE_DISPLAY_H_
#define TESTING_FAKE_DISPLAY_FAKE_DISPLAY_H_

#include <drm_fourcc.h>
#include <xf86drmMode.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/drm_device.h"

namespace zivera::test {

// A framebuffer whose pixels live in memfds. Single-plane formats take
// `pixels` (width x height words, rows top first, as the format lays them
// out in memory); other formats get zeroed buffers of `plane_count` planes,
// each in a buffer of its own unless `shared_buffer`.
struct FakeFramebufferSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = DRM_FORMAT_XRGB8888;
  uint64_t modifier = DRM_FORMAT_MOD_LINEAR;
  uint32_t flags = 0;
  std::vector<uint32_t> pixels;
  int plane_count = 1;
  bool shared_buffer = false;
};

// A connector lit by an encoder and a CRTC in one mode.
struct FakeScreenSpec {
  uint32_t connector_type = DRM_MODE_CONNECTOR_eDP;
  drmModeConnection connection = DRM_MODE_CONNECTED;
  uint32_t width = 0;
  uint32_t height = 0;
  // The framebuffer scanned out; 0 leaves the CRTC without one.
  uint32_t fb_id = 0;
  // False leaves the connector without an encoder (nothing drives it).
  bool driven = true;
  // Raw value of the "panel orientation" property; absent when unset.
  std::optional<uint64_t> panel_orientation;
};

// A hardware plane and the properties it reports.
struct FakePlaneSpec {
  uint32_t crtc_id = 0;
  uint32_t fb_id = 0;
  uint64_t type = DRM_PLANE_TYPE_PRIMARY;
  int32_t crtc_x = 0;
  int32_t crtc_y = 0;
  uint32_t crtc_w = 0;
  uint32_t crtc_h = 0;
  // 16.16 fixed point, as the kernel reports them.
  uint64_t src_x = 0;
  uint64_t src_y = 0;
  uint64_t src_w = 0;
  uint64_t src_h = 0;
  // Enum entry names; absent properties when unset.
  std::optional<std::string> color_encoding;
  std::optional<std::string> color_range;
  // Leave these out of the property list / report one of them twice.
  std::vector<std::string> omitted_properties;
  std::string duplicated_property;
};

// A display controller described as a table: device nodes, connectors,
// encoders, CRTCs, planes, properties and framebuffers with their pixels in
// memfds. Serves as the DrmSystem of FindCrtc() and the capture source, and
// imports its buffers into EGL by uploading their pixels into a 2D texture.
// Thread-safe: tests may change the table while a capture thread reads it.
class FakeDisplay : public zivera::vnc::capture::DrmSystem {
 public:
  FakeDisplay();
  FakeDisplay(const FakeDisplay&) = delete;
  FakeDisplay& operator=(const FakeDisplay&) = delete;
  ~FakeDisplay() override;

  // Device nodes. A card that cannot be opened still shows in the listing.
  void AddCard(const std::string& name, bool openable = true);
  void AddOtherNode(const std::string& name);
  // Whether the card grants the atomic client capability (default yes).
  void SetAtomicSupported(const std::string& card, bool supported);

  // Returns the framebuffer id.
  uint32_t AddFramebuffer(const std::string& card,
                          const FakeFramebufferSpec& spec);
  // Replaces the pixels of a single-plane framebuffer.
  void WritePixels(const std::string& card,
                   uint32_t fb_id,
                   const std::vector<uint32_t>& pixels);
  // Importing the framebuffer's buffers into EGL fails from now on.
  void RefuseImport(const std::string& card, uint32_t fb_id);
  // Returns the CRTC id.
  uint32_t AddScreen(const std::string& card, const FakeScreenSpec& spec);
  // Points the CRTC at another framebuffer; 0 turns the scanout off.
  void SetCrtcFramebuffer(const std::string& card,
                          uint32_t crtc_id,
                          uint32_t fb_id);
  // Returns the plane id.
  uint32_t AddPlane(const std::string& card, const FakePlaneSpec& spec);
  void SetPlaneFramebuffer(const std::string& card,
                           uint32_t plane_id,
                           uint32_t fb_id);
  // Takes the plane off its CRTC, as a compositor does with unused planes.
  void DisablePlane(const std::string& card, uint32_t plane_id);
  // Puts the plane on a CRTC, showing `fb_id`.
  void AttachPlane(const std::string& card,
                   uint32_t plane_id,
                   uint32_t crtc_id,
                   uint32_t fb_id);

  // While set, framebuffer queries return zeroed buffer handles, as the
  // kernel does for a client that is not DRM master.
  void SetMasterHeldElsewhere(bool held);

  // Resource accounting, for leak checks.
  int open_files() const;
  int open_buffer_handles() const;
  int gbm_devices() const;
  int vblank_waits() const;
  int imports() const;
  // Buffer handles closed that were not open (double closes).
  int failed_handle_closes() const;
  // How often the device nodes were listed (each FindCrtc() lists once).
  int listings() const;
  // The attribute list of the latest import, up to EGL_NONE.
  std::vector<EGLint> last_import_attributes() const;

  // DrmSystem:
  std::vector<std::string> ListDeviceNodes() override;
  std::unique_ptr<zivera::vnc::capture::DrmDevice> Open(
      const std::string& name) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zivera::test

#endif  // TESTING_FAKE_DISPLAY_FAKE_DISPLAY_H_
