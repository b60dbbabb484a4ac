#ifndef CAPTURE_CRTC_H_
#define CAPTURE_CRTC_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/display_preference.h"
#include "capture/drm_device.h"
#include "capture/drm_records.h"

namespace zivera::vnc::capture {

// Which active CRTC FindCrtc() returns.
struct CrtcSpec {
  enum Kind : int32_t {
    kAny = 0,
    kInternal = 1,
    kExternal = 2,
    kCrtcId = 3,
  };

  CrtcSpec() = default;
  explicit CrtcSpec(DisplayPreference preference)
      : kind(static_cast<int32_t>(preference)) {}

  int32_t kind = kAny;
  // Read only by kCrtcId.
  uint32_t crtc_id = 0;
};

// How the panel is mounted, in clockwise quarter turns.
enum class PanelRotation : int32_t { k0 = 0, k90 = 1, k180 = 2, k270 = 3 };

enum class ColorEncoding : int32_t {
  kDefault = 0,
  kBt601 = 1,
  kBt709 = 2,
  kBt2020 = 3,
};

enum class ColorRange : int32_t { kDefault = 0, kLimited = 1, kFull = 2 };

// A framebuffer-2 record together with the device its buffer handles were
// opened on. Destruction closes each distinct handle once, then frees the
// record. Move-only; a moved-from or default object holds nothing.
class ScopedFB2 {
 public:
  ScopedFB2() = default;
  ScopedFB2(ScopedDrmFB2Record record, DrmDevice* device);
  ScopedFB2(ScopedFB2&& other) noexcept;
  ScopedFB2& operator=(ScopedFB2&& other) noexcept;
  ~ScopedFB2();

  const drmModeFB2* get() const { return record_.get(); }
  const drmModeFB2* operator->() const { return record_.get(); }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  void Reset();

  ScopedDrmFB2Record record_;
  DrmDevice* device_ = nullptr;
};

// One hardware plane on a CRTC, as it was when queried.
struct PlaneInfo {
  ScopedFB2 fb;
  // Source rectangle in framebuffer pixels.
  float src_x = 0;
  float src_y = 0;
  float src_w = 0;
  float src_h = 0;
  // Destination on the CRTC.
  int32_t crtc_x = 0;
  int32_t crtc_y = 0;
  uint32_t crtc_w = 0;
  uint32_t crtc_h = 0;
  ColorEncoding color_encoding = ColorEncoding::kDefault;
  ColorRange color_range = ColorRange::kDefault;
};

// One active scanout: the device file, the connector driving the CRTC, its
// encoder, the CRTC and the framebuffer it scans out. A snapshot of the time
// it was found, except that UpdateScanout() follows the CRTC afterwards.
// Use on one thread at a time.
class Crtc {
 public:
  Crtc(std::unique_ptr<DrmDevice> file,
       ScopedDrmConnector connector,
       ScopedDrmEncoder encoder,
       ScopedDrmCrtc crtc,
       ScopedFB2 fb2,
       PanelRotation rotation);
  Crtc(const Crtc&) = delete;
  Crtc& operator=(const Crtc&) = delete;
  ~Crtc();

  DrmDevice& file() const { return *file_; }
  const drmModeConnector* connector() const { return connector_.get(); }
  const drmModeEncoder* encoder() const { return encoder_.get(); }
  const drmModeCrtc* crtc() const { return crtc_.get(); }
  // Null when the framebuffer could not be described.
  const drmModeFB2* fb2() const { return fb2_.get(); }
  // Null when the atomic client capability was refused.
  const drmModePlaneRes* plane_res() const { return plane_res_.get(); }
  PanelRotation rotation() const { return rotation_; }

  // Size of the current mode.
  uint32_t width() const { return crtc_->mode.hdisplay; }
  uint32_t height() const { return crtc_->mode.vdisplay; }

  // Takes the device's plane list (fatal when it cannot be read).
  void FetchPlaneResources();

  // The usable planes on this CRTC, read afresh, in the device's order.
  // Empty when there is no usable plane information.
  std::vector<PlaneInfo> GetConnectedPlanes() const;

  // Reads the CRTC again. Returns false when it no longer scans out an
  // exportable framebuffer in the mode this object was found with (panel
  // off, unplugged, mode change, DRM master lost); the caller then looks
  // for the scanout anew. A newly flipped framebuffer replaces fb2().
  bool UpdateScanout();

 private:
  // Released in the reverse of this order.
  std::unique_ptr<DrmDevice> file_;
  ScopedDrmConnector connector_;
  ScopedDrmEncoder encoder_;
  ScopedDrmCrtc crtc_;
  ScopedFB2 fb2_;
  ScopedDrmPlaneResources plane_res_;
  PanelRotation rotation_;
};

// The first active CRTC that matches `spec`, or null when none does.
std::unique_ptr<Crtc> FindCrtc(const CrtcSpec& spec);
std::unique_ptr<Crtc> FindCrtc(const CrtcSpec& spec, DrmSystem& system);

// The name of the entry of the enum property `property` whose value is
// `value`. Fatal for a non-enum property or an unknown value.
std::string DRMEnumValueToString(const drmModePropertyRes& property,
                                 uint64_t value);

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_CRTC_H_
