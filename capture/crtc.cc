/*
 * Finds an active display scanout through DRM and describes its framebuffer and hardware planes
 * for capture. FindCrtc walks the card nodes in sorted order; for each device, CollectCrtcs
 * follows connector, encoder, CRTC and framebuffer, and wraps every active chain in a Crtc that
 * owns its own duplicate of the device. The first candidate that passes Matches is returned and
 * the rest are destroyed. ScopedFB2 pairs a framebuffer record with the device on which its buffer
 * handles must be closed. After that, UpdateScanout follows page flips on the same CRTC, and
 * GetConnectedPlanes reads each plane's geometry and colour properties afresh, but only when the
 * atomic capability was granted.
 */
#include "capture/crtc.h"

#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "base/logging.h"

namespace zivera::vnc::capture {
namespace {

// Connector types below 17 that are built into the device or the board.
constexpr uint32_t kInternalConnectorMask = 0x1C080;
// Connector types below 17 that reach an external display.
constexpr uint32_t kExternalConnectorMask = 0x3F7F;
// Types from 17 up lie beyond both masks, so they count as external and never as internal; the
// range test also runs before the shift, which keeps the shift under 32.
constexpr uint32_t kFirstUnlistedConnectorType = 17;

constexpr char kPanelOrientation[] = "panel orientation";

// Lost DRM master shows on every capture; say it once per process.
std::atomic<bool> g_zeroed_plane_handles_logged{false};

// Bit `type` of the mask decides membership; for example, type 20 is never internal, and
// IsExternalConnector(20) is true without touching its mask.
bool IsInternalConnector(uint32_t type) {
  return type < kFirstUnlistedConnectorType &&
         (kInternalConnectorMask & (1u << type)) != 0;
}

bool IsExternalConnector(uint32_t type) {
  return type >= kFirstUnlistedConnectorType ||
         (kExternalConnectorMask & (1u << type)) != 0;
}

// `kind` is a raw int32 (CrtcSpec can be built from a cast DisplayPreference), so a value outside
// the four cases falls out of the switch into LOG(FATAL).
bool Matches(const CrtcSpec& spec, const Crtc& crtc) {
  switch (spec.kind) {
    case CrtcSpec::kAny:
      return true;
    case CrtcSpec::kInternal:
      return IsInternalConnector(crtc.connector()->connector_type);
    case CrtcSpec::kExternal:
      return IsExternalConnector(crtc.connector()->connector_type);
    case CrtcSpec::kCrtcId:
      return crtc.crtc()->crtc_id == spec.crtc_id;
  }
  LOG(FATAL) << "Invalid spec";
  return false;
}

// The first property named "panel orientation" decides the result; unreadable properties, a
// missing property or an unknown value all give k0.
PanelRotation ReadPanelRotation(DrmDevice& device,
                                const drmModeConnector& connector) {
  ScopedDrmObjectProperties properties = device.GetObjectProperties(
      connector.connector_id, DRM_MODE_OBJECT_CONNECTOR);
  if (!properties) {
    return PanelRotation::k0;
  }
  for (uint32_t i = 0; i < properties->count_props; ++i) {
    ScopedDrmProperty property = device.GetProperty(properties->props[i]);
    if (!property || strcmp(property->name, kPanelOrientation) != 0) {
      continue;
    }
    switch (properties->prop_values[i]) {
      case 0:
        VLOG(1) << "panel orientation 0 degrees.";
        return PanelRotation::k0;
      case 1:
        VLOG(1) << "panel orientation 180 degrees.";
        return PanelRotation::k180;
      case 2:
        VLOG(1) << "panel orientation 270 degrees.";
        return PanelRotation::k270;
      case 3:
        VLOG(1) << "panel orientation 90 degrees.";
        return PanelRotation::k90;
      default:
        VLOG(1) << "unable to detect panel orientation, using 0 degrees.";
        return PanelRotation::k0;
    }
  }
  return PanelRotation::k0;
}

// Every active CRTC of one device, in connector order.
void CollectCrtcs(std::unique_ptr<DrmDevice> device,
                  std::vector<std::unique_ptr<Crtc>>& candidates) {
  // The capability is requested before any resources are read; only a return of 0 counts as
  // granted, and it later decides whether plane resources are fetched.
  const bool atomic = device->SetClientCap(DRM_CLIENT_CAP_ATOMIC, 1) == 0;
  ScopedDrmResources resources = device->GetResources();
  if (!resources) {
    return;
  }
  for (int i = 0; i < resources->count_connectors; ++i) {
    ScopedDrmConnector connector =
        device->GetConnector(resources->connectors[i]);
    // Only complete chains count: a connector with no encoder, an encoder with no CRTC, or a CRTC
    // with an invalid mode or no buffer is skipped.
    if (!connector || connector->encoder_id == 0) {
      continue;
    }
    ScopedDrmEncoder encoder = device->GetEncoder(connector->encoder_id);
    if (!encoder || encoder->crtc_id == 0) {
      continue;
    }
    ScopedDrmCrtc crtc = device->GetCrtc(encoder->crtc_id);
    if (!crtc || !crtc->mode_valid || crtc->buffer_id == 0) {
      continue;
    }
    ScopedDrmFB2Record fb2_record = device->GetFB2(crtc->buffer_id);
    // A connector whose framebuffer cannot be described is skipped, so every Crtc built here has a
    // non-null fb2().
    if (!fb2_record) {
      LOG(ERROR) << "getfb2 failed";
      continue;
    }
    // Owns the handles from here on, so a skipped connector closes them.
    ScopedFB2 fb2(std::move(fb2_record), device.get());
    const PanelRotation rotation = ReadPanelRotation(*device, *connector);

    // Each Crtc needs a device of its own, so the current one goes into the Crtc and the duplicate
    // carries on to the next connector. If duplication fails, the connector is skipped and `fb2`
    // closes its handles on leaving scope.
    std::unique_ptr<DrmDevice> duplicate = device->Duplicate();
    if (!duplicate) {
      continue;
    }
    // The handles live on the open file description, which the duplicate
    // shares, so they stay valid whichever descriptor closes first.
    auto found = std::make_unique<Crtc>(
        std::exchange(device, std::move(duplicate)), std::move(connector),
        std::move(encoder), std::move(crtc), std::move(fb2), rotation);
    // FetchPlaneResources is fatal when the plane list cannot be read, so it is only called when
    // the atomic capability was granted.
    if (atomic) {
      found->FetchPlaneResources();
    }
    candidates.push_back(std::move(found));
  }
}

// Reads 16.16 fixed point: the high bits are the integer part and the low 16 bits the fraction.
// For example, 0x18000 gives 1 + 0x8000/65536 = 1.5.
float FromFixed16(uint64_t value) {
  return static_cast<float>(value >> 16) +
         static_cast<float>(value & 0xFFFF) / 65536.0f;
}

// Any name other than these three gives kDefault.
ColorEncoding ToColorEncoding(const std::string& name) {
  if (name == "ITU-R BT.601 YCbCr") {
    return ColorEncoding::kBt601;
  }
  if (name == "ITU-R BT.709 YCbCr") {
    return ColorEncoding::kBt709;
  }
  if (name == "ITU-R BT.2020 YCbCr") {
    return ColorEncoding::kBt2020;
  }
  return ColorEncoding::kDefault;
}

// Any name other than these two gives kDefault.
ColorRange ToColorRange(const std::string& name) {
  if (name == "YCbCr limited range") {
    return ColorRange::kLimited;
  }
  if (name == "YCbCr full range") {
    return ColorRange::kFull;
  }
  return ColorRange::kDefault;
}

// Keeps the property's metadata beside its value, so that an enum value can be turned into its
// entry name later.
struct PlaneProperty {
  ScopedDrmProperty metadata;
  uint64_t value = 0;
};

// Fills the position and colour fields of `plane` from the plane's
// properties. Returns false when they are incomplete or contradictory.
bool ReadPlaneProperties(DrmDevice& device,
                         uint32_t plane_id,
                         PlaneInfo& plane) {
  static constexpr const char* kRequired[] = {
      "CRTC_X", "CRTC_Y", "CRTC_W", "CRTC_H",
      "SRC_X",  "SRC_Y",  "SRC_W",  "SRC_H",
  };
  static constexpr const char* kOptional[] = {"COLOR_ENCODING", "COLOR_RANGE"};

  ScopedDrmObjectProperties properties =
      device.GetObjectProperties(plane_id, DRM_MODE_OBJECT_PLANE);
  if (!properties) {
    return false;
  }
  std::map<std::string, PlaneProperty> found;
  // Because a duplicate returns early, this counts distinct required names; reaching all eight
  // means every required key is in `found`, so the operator[] reads below never insert empty
  // entries.
  size_t required_seen = 0;
  for (uint32_t i = 0; i < properties->count_props; ++i) {
    ScopedDrmProperty metadata = device.GetProperty(properties->props[i]);
    if (!metadata) {
      continue;
    }
    const std::string name = metadata->name;
    // Properties in neither list are ignored.
    const bool required = std::find(std::begin(kRequired), std::end(kRequired),
                                    name) != std::end(kRequired);
    const bool optional = std::find(std::begin(kOptional), std::end(kOptional),
                                    name) != std::end(kOptional);
    if (!required && !optional) {
      continue;
    }
    // A second occurrence of any listed name rejects the whole plane.
    if (found.count(name)) {
      LOG(ERROR) << "Detected a duplicate property";
      return false;
    }
    if (required) {
      ++required_seen;
    }
    found[name] = {std::move(metadata), properties->prop_values[i]};
  }
  if (required_seen < std::size(kRequired)) {
    LOG(ERROR) << "Could not find all required properties";
    return false;
  }

  // The casts keep the low 32 bits, so the signed CRTC_X and CRTC_Y come out as int32 values.
  plane.crtc_x = static_cast<int32_t>(found["CRTC_X"].value);
  plane.crtc_y = static_cast<int32_t>(found["CRTC_Y"].value);
  plane.crtc_w = static_cast<uint32_t>(found["CRTC_W"].value);
  plane.crtc_h = static_cast<uint32_t>(found["CRTC_H"].value);
  plane.src_x = FromFixed16(found["SRC_X"].value);
  plane.src_y = FromFixed16(found["SRC_Y"].value);
  plane.src_w = FromFixed16(found["SRC_W"].value);
  plane.src_h = FromFixed16(found["SRC_H"].value);

  auto encoding = found.find("COLOR_ENCODING");
  auto range = found.find("COLOR_RANGE");
  // COLOR_ENCODING and COLOR_RANGE must both be present or both be absent; a plane that has only
  // one of them is rejected.
  if ((encoding == found.end()) != (range == found.end())) {
    LOG(ERROR) << "Detected an inconsistency between the COLOR_ENCODING and "
                  "the COLOR_RANGE properties";
    return false;
  }
  if (encoding != found.end()) {
    const drmModePropertyRes& metadata = *encoding->second.metadata;
    if (strcmp(metadata.name, "COLOR_ENCODING") != 0) {
      LOG(FATAL) << "Assert failed: strcmp(property_metadata.name, "
                    "\"COLOR_ENCODING\") == 0. ";
    }
    // DRMEnumValueToString is fatal when the value is not one of the property's enum entries.
    plane.color_encoding =
        ToColorEncoding(DRMEnumValueToString(metadata, encoding->second.value));
  }
  if (range != found.end()) {
    const drmModePropertyRes& metadata = *range->second.metadata;
    if (strcmp(metadata.name, "COLOR_RANGE") != 0) {
      LOG(FATAL) << "Assert failed: strcmp(property_metadata.name, "
                    "\"COLOR_RANGE\") == 0. ";
    }
    plane.color_range =
        ToColorRange(DRMEnumValueToString(metadata, range->second.value));
  }
  return true;
}

}  // namespace

ScopedFB2::ScopedFB2(ScopedDrmFB2Record record, DrmDevice* device)
    : record_(std::move(record)), device_(device) {}

ScopedFB2::ScopedFB2(ScopedFB2&& other) noexcept
    : record_(std::move(other.record_)),
      device_(std::exchange(other.device_, nullptr)) {}

// The object's own handles are closed before the other's are taken over; moving an object into
// itself leaves it unchanged.
ScopedFB2& ScopedFB2::operator=(ScopedFB2&& other) noexcept {
  if (this != &other) {
    Reset();
    record_ = std::move(other.record_);
    device_ = std::exchange(other.device_, nullptr);
  }
  return *this;
}

ScopedFB2::~ScopedFB2() {
  Reset();
}

// Closes handles in order and stops at the first zero, skipping repeats. For example, handles {5,
// 5, 0, 0} close 5 once and then stop.
void ScopedFB2::Reset() {
  if (record_ && device_) {
    // drmModeFB2 carries four handle slots, so four entries are enough to remember the handles
    // already closed.
    uint32_t closed[4] = {};
    size_t closed_count = 0;
    for (uint32_t handle : record_->handles) {
      if (handle == 0) {
        break;
      }
      if (std::find(closed, closed + closed_count, handle) !=
          closed + closed_count) {
        continue;
      }
      device_->CloseBufferHandle(handle);
      closed[closed_count++] = handle;
    }
  }
  // The record and the device pointer are cleared, so a later Reset, or the destructor after a
  // move, does nothing.
  record_.reset();
  device_ = nullptr;
}

Crtc::Crtc(std::unique_ptr<DrmDevice> file,
           ScopedDrmConnector connector,
           ScopedDrmEncoder encoder,
           ScopedDrmCrtc crtc,
           ScopedFB2 fb2,
           PanelRotation rotation)
    : file_(std::move(file)),
      connector_(std::move(connector)),
      encoder_(std::move(encoder)),
      crtc_(std::move(crtc)),
      fb2_(std::move(fb2)),
      rotation_(rotation) {}

Crtc::~Crtc() = default;

// Fatal when the list cannot be read; a Crtc that never calls this keeps a null plane_res().
void Crtc::FetchPlaneResources() {
  plane_res_ = file_->GetPlaneResources();
  CHECK(plane_res_) << " Failed to get plane resources";
}

std::vector<PlaneInfo> Crtc::GetConnectedPlanes() const {
  CHECK(fb2()) << "This code path is supported only if drmModeGetFB2() "
                  "succeeded for the CRTC.";
  std::vector<PlaneInfo> planes;
  if (!plane_res_ || plane_res_->count_planes == 0) {
    return planes;
  }
  for (uint32_t i = 0; i < plane_res_->count_planes; ++i) {
    ScopedDrmPlane plane = file_->GetPlane(plane_res_->planes[i]);
    // Planes that are unreadable or attached to another CRTC are skipped.
    if (!plane || plane->crtc_id != crtc_->crtc_id) {
      continue;
    }
    PlaneInfo info;
    if (!ReadPlaneProperties(*file_, plane->plane_id, info)) {
      LOG(WARNING) << "Failed to query plane position, skipping.\n";
      continue;
    }
    ScopedDrmFB2Record record = file_->GetFB2(plane->fb_id);
    if (!record) {
      LOG(WARNING) << "Failed to query plane fb info, skipping.\n";
      continue;
    }
    // The record is wrapped before the zero check, so a skipped plane's record is still freed;
    // Reset closes nothing when handles[0] is 0.
    info.fb = ScopedFB2(std::move(record), file_.get());
    if (info.fb->handles[0] == 0) {
      // exchange() returns the previous value, so only the first caller in the process logs,
      // whichever Crtc it belongs to.
      if (!g_zeroed_plane_handles_logged.exchange(true)) {
        LOG(WARNING)
            << "Plane fb has zeroed handles (lost DRM master?), skipping.";
      }
      continue;
    }
    planes.push_back(std::move(info));
  }
  return planes;
}

bool Crtc::UpdateScanout() {
  ScopedDrmCrtc current = file_->GetCrtc(crtc_->crtc_id);
  // Any change in mode size counts as a lost scanout, even if a buffer is still displayed.
  if (!current || !current->mode_valid || current->buffer_id == 0 ||
      current->mode.hdisplay != crtc_->mode.hdisplay ||
      current->mode.vdisplay != crtc_->mode.vdisplay) {
    return false;
  }
  // If the buffer id is unchanged and fb2_ exists, the old record and its handles are kept; a new
  // id, or a missing fb2_, is exported again.
  if (current->buffer_id != crtc_->buffer_id || !fb2_) {
    ScopedDrmFB2Record record = file_->GetFB2(current->buffer_id);
    if (!record) {
      return false;
    }
    ScopedFB2 flipped(std::move(record), file_.get());
    if (flipped->handles[0] == 0) {
      return false;
    }
    // The move assignment closes the handles of the previous framebuffer.
    fb2_ = std::move(flipped);
  }
  // crtc_ is replaced only on success; each failure return above leaves the previous snapshot in
  // place.
  crtc_ = std::move(current);
  return true;
}

std::unique_ptr<Crtc> FindCrtc(const CrtcSpec& spec) {
  return FindCrtc(spec, DefaultDrmSystem());
}

std::unique_ptr<Crtc> FindCrtc(const CrtcSpec& spec, DrmSystem& system) {
  std::vector<std::string> names;
  for (std::string& name : system.ListDeviceNodes()) {
    // "card?" matches exactly one character after "card": card0 is kept, while card10 and
    // renderD128 are not.
    if (fnmatch("card?", name.c_str(), 0) == 0) {
      names.push_back(std::move(name));
    }
  }
  // Sorting fixes the order in which devices are searched, so the same hardware yields the same
  // choice.
  std::sort(names.begin(), names.end());

  std::vector<std::unique_ptr<Crtc>> candidates;
  for (const std::string& name : names) {
    std::unique_ptr<DrmDevice> device = system.Open(name);
    if (device) {
      CollectCrtcs(std::move(device), candidates);
    }
  }
  // Every device is collected before any matching is done, so the result is the first match in
  // device-then-connector order. Candidates that are not returned are destroyed here, which closes
  // their devices and handles.
  for (std::unique_ptr<Crtc>& candidate : candidates) {
    if (Matches(spec, *candidate)) {
      return std::move(candidate);
    }
  }
  return nullptr;
}

std::string DRMEnumValueToString(const drmModePropertyRes& property,
                                 uint64_t value) {
  // Fatal unless the property is flagged as an enum.
  if (!(property.flags & DRM_MODE_PROP_ENUM)) {
    LOG(FATAL) << "Assert failed: property_metadata.flags & "
                  "DRM_MODE_PROP_ENUM. DRMEnumValueToString() is being called "
                  "for a non-enum property";
  }
  std::optional<std::string> drm_enum_name;
  // The first entry with an equal value supplies the name; if no entry matches, the call is fatal.
  for (int i = 0; i < property.count_enums; ++i) {
    if (property.enums[i].value == value) {
      drm_enum_name = property.enums[i].name;
      break;
    }
  }
  if (!drm_enum_name.has_value()) {
    LOG(FATAL) << "Assert failed: drm_enum_name.has_value(). |property_value| "
                  "does not correspond to a valid enum value";
  }
  return *drm_enum_name;
}

}  // namespace zivera::vnc::capture
