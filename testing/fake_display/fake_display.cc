#include "testing/fake_display/fake_display.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "testing/fake_display/fake_image_importer.h"

namespace zivera::test {

using zivera::vnc::capture::DmaBufImporter;
using zivera::vnc::capture::DrmDevice;
using zivera::vnc::capture::GbmDevice;
using zivera::vnc::capture::ScopedDrmConnector;
using zivera::vnc::capture::ScopedDrmCrtc;
using zivera::vnc::capture::ScopedDrmEncoder;
using zivera::vnc::capture::ScopedDrmFB2Record;
using zivera::vnc::capture::ScopedDrmObjectProperties;
using zivera::vnc::capture::ScopedDrmPlane;
using zivera::vnc::capture::ScopedDrmPlaneResources;
using zivera::vnc::capture::ScopedDrmProperty;
using zivera::vnc::capture::ScopedDrmResources;

namespace {

// libdrm frees every record and array with free(): allocate the same way.
template <typename T>
T* AllocateRecord() {
  // calloc zeroes every field, so counts and pointers a getter does not set read as 0 and null.
  return static_cast<T*>(calloc(1, sizeof(T)));
}

template <typename T>
T* CopyArray(const std::vector<T>& values) {
  // An empty list gives null, which goes with the zero count stored beside it.
  if (values.empty()) {
    return nullptr;
  }
  T* array = static_cast<T*>(malloc(sizeof(T) * values.size()));
  std::copy(values.begin(), values.end(), array);
  return array;
}

// Only the size, a refresh of 60 and the name are filled; for example, 1920 by 1080 is named
// "1920x1080". Sizes are truncated to 16 bits.
drmModeModeInfo MakeMode(uint32_t width, uint32_t height) {
  drmModeModeInfo mode = {};
  mode.hdisplay = static_cast<uint16_t>(width);
  mode.vdisplay = static_cast<uint16_t>(height);
  mode.vrefresh = 60;
  snprintf(mode.name, sizeof(mode.name), "%ux%u", width, height);
  return mode;
}

// A property's name, its DRM_MODE_PROP flags and its enum entries as (value, name) pairs.
struct PropertyDef {
  std::string name;
  uint32_t flags = 0;
  std::vector<std::pair<uint64_t, std::string>> enums;
};

// A memfd standing in for a dma-buf. Its inode identifies the buffer through any duplicate
// descriptor, which is how BufferGeneration and ImportRefused find it.
struct Buffer {
  base::ScopedFD fd;
  ino_t inode = 0;
  size_t size = 0;
  // Changes whenever the pixels do.
  uint64_t generation = 0;
  bool import_refused = false;
};

// Only the first plane_count entries of the per-plane arrays are meaningful; buffers holds Buffer
// ids on the same card.
struct Framebuffer {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint64_t modifier = 0;
  uint32_t flags = 0;
  int plane_count = 0;
  uint32_t buffers[4] = {};
  uint32_t pitches[4] = {};
  uint32_t offsets[4] = {};
};

// An encoder_id of 0 means no encoder drives the connector.
struct Connector {
  uint32_t type = 0;
  drmModeConnection connection = DRM_MODE_CONNECTED;
  uint32_t encoder_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A zero width or height makes GetCrtc report mode_valid 0.
struct Crtc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fb_id = 0;
};

// Zero in both fields means the plane is disabled (DisablePlane).
struct Plane {
  uint32_t crtc_id = 0;
  uint32_t fb_id = 0;
};

// One id counter serves every kind of object on the card, so ids never collide across kinds, and 0
// is never issued and can mean "none". The *_order vectors keep creation order for resource
// listings, while the maps hold the data.
struct Card {
  bool openable = true;
  bool atomic = true;
  uint32_t next_id = 1;
  std::vector<uint32_t> connector_order;
  std::vector<uint32_t> encoder_order;
  std::vector<uint32_t> crtc_order;
  std::vector<uint32_t> plane_order;
  std::map<uint32_t, Connector> connectors;
  // Encoder id to its CRTC id; encoders have no other state.
  std::map<uint32_t, uint32_t> encoder_crtcs;
  std::map<uint32_t, Crtc> crtcs;
  std::map<uint32_t, Plane> planes;
  std::map<uint32_t, Framebuffer> framebuffers;
  std::map<uint32_t, Buffer> buffers;
  std::map<uint32_t, PropertyDef> properties;
  // An ordered (property id, value) list per object id. The same property may appear twice
  // (duplicated_property).
  std::map<uint32_t, std::vector<std::pair<uint32_t, uint64_t>>>
      object_properties;

  uint32_t NewId() { return next_id++; }

  // Property ids are per name, as on a real device.
  uint32_t PropertyId(const std::string& name,
                      uint32_t flags,
                      const std::vector<std::string>& enum_names) {
    // The search is linear by name. If the name already exists, the flags and enum names passed
    // now are ignored, so a second AddScreen reuses the same "DPMS" id.
    for (auto& [id, def] : properties) {
      if (def.name == name) {
        return id;
      }
    }
    const uint32_t id = NewId();
    PropertyDef& def = properties[id];
    def.name = name;
    def.flags = flags;
    for (size_t i = 0; i < enum_names.size(); ++i) {
      // Enum values are list positions: "On" is 0 and "Standby" is 1.
      def.enums.emplace_back(i, enum_names[i]);
    }
    return id;
  }

  // The value of `entry` in the enum property `id`, added when missing.
  uint64_t EnumValue(uint32_t id, const std::string& entry) {
    // operator[] creates an empty definition if id is unknown.
    PropertyDef& def = properties[id];
    for (const auto& [value, name] : def.enums) {
      if (name == entry) {
        return value;
      }
    }
    // A new entry takes the next position: for COLOR_RANGE's two entries, an unknown name becomes
    // 2.
    const uint64_t value = def.enums.size();
    def.enums.emplace_back(value, entry);
    return value;
  }
};

// One open file description; duplicated descriptors share it, and so do
// the buffer handles opened on it.
struct File {
  // handles maps each handle to a Buffer id on the named card. Handle numbers start at 1 and are
  // never reused within one File.
  std::string card;
  std::map<uint32_t, uint32_t> handles;  // handle -> buffer id
  uint32_t next_handle = 1;
};

}  // namespace

struct FakeDisplay::State : public FakeImportHost {
  void OnImport(const std::vector<EGLint>& attributes) override {
    // Importers may call from other threads, so every host callback takes the State lock.
    std::lock_guard<std::mutex> hold(lock);
    ++imports;
    last_import = attributes;
  }

  uint64_t BufferGeneration(ino_t inode) override {
    std::lock_guard<std::mutex> hold(lock);
    // Scans every card's buffers for the inode. An unknown inode gives 0, which never equals a
    // real generation, since generations start at 1.
    for (const auto& [name, card] : cards) {
      for (const auto& [id, buffer] : card.buffers) {
        if (buffer.inode == inode) {
          return buffer.generation;
        }
      }
    }
    return 0;
  }

  bool ImportRefused(ino_t inode) override {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& [name, card] : cards) {
      for (const auto& [id, buffer] : card.buffers) {
        if (buffer.inode == inode) {
          return buffer.import_refused;
        }
      }
    }
    return false;
  }

  mutable std::mutex lock;
  uint64_t next_generation = 1;
  std::map<std::string, Card> cards;
  // These names are listed by ListDeviceNodes but cannot be opened, because Open only looks in
  // cards.
  std::vector<std::string> other_nodes;
  // When set, GetFB2 reports geometry but leaves every handle 0 and allocates none.
  bool master_elsewhere = false;
  int open_files = 0;
  int gbm_devices = 0;
  int vblank_waits = 0;
  int imports = 0;
  int failed_handle_closes = 0;
  int listings = 0;
  std::vector<EGLint> last_import;
  // Live open file descriptions; open_buffer_handles sums their handles.
  std::vector<std::shared_ptr<File>> files;

  Card& GetCard(const std::string& name) {
    auto it = cards.find(name);
    // A card name that was never added is a fatal CHECK failure.
    CHECK(it != cards.end()) << "no card " << name;
    return it->second;
  }
};

namespace {

class FakeGbmDevice : public GbmDevice {
 public:
  // A fake GBM device only adds itself to the live count and removes itself again.
  explicit FakeGbmDevice(std::shared_ptr<FakeDisplay::State> state)
      : state_(std::move(state)) {
    std::lock_guard<std::mutex> hold(state_->lock);
    ++state_->gbm_devices;
  }
  ~FakeGbmDevice() override {
    std::lock_guard<std::mutex> hold(state_->lock);
    --state_->gbm_devices;
  }

 private:
  const std::shared_ptr<FakeDisplay::State> state_;
};

class FakeDrmDevice : public DrmDevice {
 public:
  FakeDrmDevice(std::shared_ptr<FakeDisplay::State> state,
                std::shared_ptr<File> file)
      : state_(std::move(state)), file_(std::move(file)) {
    // No lock is taken here because std::mutex is not recursive, and both Open and Duplicate
    // construct devices inside their own lock.
    ++state_->open_files;  // Callers hold the lock.
  }

  ~FakeDrmDevice() override {
    std::lock_guard<std::mutex> hold(state_->lock);
    --state_->open_files;
    // The last descriptor of a file description releases its handles.
    if (file_.use_count() == 2) {
      std::erase(state_->files, file_);
    }
  }

  // Like dup(), the copy shares the File, so handles opened through one device can be used or
  // closed through the other.
  std::unique_ptr<DrmDevice> Duplicate() override {
    std::lock_guard<std::mutex> hold(state_->lock);
    return std::make_unique<FakeDrmDevice>(state_, file_);
  }

  int SetClientCap(uint64_t capability, uint64_t value) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    // Only enabling the atomic capability on an atomic card succeeds; every other request returns
    // -EOPNOTSUPP and sets errno.
    if (capability == DRM_CLIENT_CAP_ATOMIC && value == 1 && card().atomic) {
      return 0;
    }
    errno = EOPNOTSUPP;
    return -EOPNOTSUPP;
  }

  ScopedDrmResources GetResources() override {
    std::lock_guard<std::mutex> hold(state_->lock);
    Card& c = card();
    drmModeRes* res = AllocateRecord<drmModeRes>();
    std::vector<uint32_t> fbs;
    // Framebuffer ids come out in ascending map order; CRTCs, connectors and encoders come out in
    // creation order.
    for (const auto& [id, fb] : c.framebuffers) {
      fbs.push_back(id);
    }
    res->count_fbs = static_cast<int>(fbs.size());
    res->fbs = CopyArray(fbs);
    res->count_crtcs = static_cast<int>(c.crtc_order.size());
    res->crtcs = CopyArray(c.crtc_order);
    res->count_connectors = static_cast<int>(c.connector_order.size());
    res->connectors = CopyArray(c.connector_order);
    res->count_encoders = static_cast<int>(c.encoder_order.size());
    res->encoders = CopyArray(c.encoder_order);
    res->max_width = res->max_height = 8192;
    return ScopedDrmResources(res);
  }

  ScopedDrmConnector GetConnector(uint32_t connector_id) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    Card& c = card();
    auto it = c.connectors.find(connector_id);
    if (it == c.connectors.end()) {
      return nullptr;
    }
    const Connector& source = it->second;
    drmModeConnector* connector = AllocateRecord<drmModeConnector>();
    connector->connector_id = connector_id;
    connector->encoder_id = source.encoder_id;
    connector->connector_type = source.type;
    connector->connector_type_id = 1;
    connector->connection = source.connection;
    connector->subpixel = DRM_MODE_SUBPIXEL_UNKNOWN;
    // Only a connected connector reports modes, and then exactly one, at its stored size.
    if (source.connection == DRM_MODE_CONNECTED) {
      connector->count_modes = 1;
      connector->modes = CopyArray(
          std::vector<drmModeModeInfo>{MakeMode(source.width, source.height)});
    }
    std::vector<uint32_t> props;
    std::vector<uint64_t> values;
    // operator[] adds an empty property list for a connector that has none.
    for (const auto& [prop, value] : c.object_properties[connector_id]) {
      props.push_back(prop);
      values.push_back(value);
    }
    connector->count_props = static_cast<int>(props.size());
    connector->props = CopyArray(props);
    connector->prop_values = CopyArray(values);
    // The encoder list is only filled for a driven screen.
    if (source.encoder_id) {
      connector->count_encoders = 1;
      connector->encoders = CopyArray(std::vector<uint32_t>{source.encoder_id});
    }
    return ScopedDrmConnector(connector);
  }

  ScopedDrmEncoder GetEncoder(uint32_t encoder_id) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    Card& c = card();
    auto it = c.encoder_crtcs.find(encoder_id);
    if (it == c.encoder_crtcs.end()) {
      return nullptr;
    }
    drmModeEncoder* encoder = AllocateRecord<drmModeEncoder>();
    encoder->encoder_id = encoder_id;
    // Every encoder reports the TMDS type and a possible_crtcs mask of 1.
    encoder->encoder_type = DRM_MODE_ENCODER_TMDS;
    encoder->crtc_id = it->second;
    encoder->possible_crtcs = 1;
    return ScopedDrmEncoder(encoder);
  }

  ScopedDrmCrtc GetCrtc(uint32_t crtc_id) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    Card& c = card();
    auto it = c.crtcs.find(crtc_id);
    if (it == c.crtcs.end()) {
      return nullptr;
    }
    drmModeCrtc* crtc = AllocateRecord<drmModeCrtc>();
    crtc->crtc_id = crtc_id;
    crtc->buffer_id = it->second.fb_id;
    crtc->width = it->second.width;
    crtc->height = it->second.height;
    // The mode is valid only when both width and height are nonzero.
    crtc->mode_valid = it->second.width && it->second.height ? 1 : 0;
    crtc->mode = MakeMode(it->second.width, it->second.height);
    crtc->gamma_size = 256;
    return ScopedDrmCrtc(crtc);
  }

  ScopedDrmFB2Record GetFB2(uint32_t fb_id) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    Card& c = card();
    auto it = c.framebuffers.find(fb_id);
    if (it == c.framebuffers.end()) {
      // A missing framebuffer returns null with errno set to ENOENT.
      errno = ENOENT;
      return nullptr;
    }
    const Framebuffer& fb = it->second;
    drmModeFB2* record = AllocateRecord<drmModeFB2>();
    record->fb_id = fb_id;
    record->width = fb.width;
    record->height = fb.height;
    record->pixel_format = fb.format;
    record->modifier = fb.modifier;
    record->flags = fb.flags;
    for (int i = 0; i < fb.plane_count; ++i) {
      record->pitches[i] = fb.pitches[i];
      record->offsets[i] = fb.offsets[i];
      // With the master held elsewhere, pitches and offsets are still filled but handles stay 0.
      if (state_->master_elsewhere) {
        continue;
      }
      // Planes in one buffer object share one handle.
      uint32_t handle = 0;
      // Planes backed by the same buffer reuse the earlier plane's handle. Each GetFB2 call
      // creates fresh handles, so two calls on one framebuffer yield, say, handles 1 and then 2,
      // and each must be closed.
      for (int j = 0; j < i; ++j) {
        if (fb.buffers[j] == fb.buffers[i]) {
          handle = record->handles[j];
        }
      }
      if (!handle) {
        handle = file_->next_handle++;
        file_->handles[handle] = fb.buffers[i];
      }
      record->handles[i] = handle;
    }
    return ScopedDrmFB2Record(record);
  }

  ScopedDrmObjectProperties GetObjectProperties(uint32_t object_id,
                                                uint32_t) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    Card& c = card();
    auto it = c.object_properties.find(object_id);
    // Null only for an object that has never had a property list; GetConnector can create an empty
    // one.
    if (it == c.object_properties.end()) {
      return nullptr;
    }
    drmModeObjectProperties* record = AllocateRecord<drmModeObjectProperties>();
    std::vector<uint32_t> props;
    std::vector<uint64_t> values;
    for (const auto& [prop, value] : it->second) {
      props.push_back(prop);
      values.push_back(value);
    }
    record->count_props = static_cast<uint32_t>(props.size());
    record->props = CopyArray(props);
    record->prop_values = CopyArray(values);
    return ScopedDrmObjectProperties(record);
  }

  ScopedDrmProperty GetProperty(uint32_t property_id) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    Card& c = card();
    auto it = c.properties.find(property_id);
    if (it == c.properties.end()) {
      return nullptr;
    }
    const PropertyDef& def = it->second;
    drmModePropertyRes* property = AllocateRecord<drmModePropertyRes>();
    property->prop_id = property_id;
    property->flags = def.flags;
    // A name longer than the fixed field is truncated.
    snprintf(property->name, sizeof(property->name), "%s", def.name.c_str());
    std::vector<uint64_t> values;
    std::vector<drm_mode_property_enum> enums;
    // Range properties have no enum entries, so their counts are 0 and their arrays null.
    for (const auto& [value, name] : def.enums) {
      values.push_back(value);
      drm_mode_property_enum entry = {};
      entry.value = value;
      snprintf(entry.name, sizeof(entry.name), "%s", name.c_str());
      enums.push_back(entry);
    }
    property->count_values = static_cast<int>(values.size());
    property->values = CopyArray(values);
    property->count_enums = static_cast<int>(enums.size());
    property->enums = CopyArray(enums);
    return ScopedDrmProperty(property);
  }

  ScopedDrmPlaneResources GetPlaneResources() override {
    std::lock_guard<std::mutex> hold(state_->lock);
    drmModePlaneRes* res = AllocateRecord<drmModePlaneRes>();
    res->count_planes = static_cast<uint32_t>(card().plane_order.size());
    res->planes = CopyArray(card().plane_order);
    return ScopedDrmPlaneResources(res);
  }

  ScopedDrmPlane GetPlane(uint32_t plane_id) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    Card& c = card();
    auto it = c.planes.find(plane_id);
    if (it == c.planes.end()) {
      return nullptr;
    }
    drmModePlane* plane = AllocateRecord<drmModePlane>();
    // Every plane reports the single format XRGB8888 and a possible_crtcs mask of 1.
    plane->count_formats = 1;
    plane->formats = CopyArray(std::vector<uint32_t>{DRM_FORMAT_XRGB8888});
    plane->plane_id = plane_id;
    plane->crtc_id = it->second.crtc_id;
    plane->fb_id = it->second.fb_id;
    plane->possible_crtcs = 1;
    return ScopedDrmPlane(plane);
  }

  int CloseBufferHandle(uint32_t handle) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    // An unknown or already-closed handle is counted in failed_handle_closes and returns -EINVAL
    // with errno set.
    if (file_->handles.erase(handle) == 0) {
      ++state_->failed_handle_closes;
      errno = EINVAL;
      return -EINVAL;
    }
    return 0;
  }

  int PrimeHandleToFD(uint32_t handle, uint32_t, int* prime_fd) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    auto it = file_->handles.find(handle);
    if (it == file_->handles.end()) {
      errno = ENOENT;
      return -1;
    }
    // The handle keeps the buffer alive even after its framebuffer is gone.
    const Buffer& buffer = card().buffers.at(it->second);
    *prime_fd = fcntl(buffer.fd.get(), F_DUPFD_CLOEXEC, 0);
    // On failure errno comes from fcntl.
    return *prime_fd >= 0 ? 0 : -1;
  }

  int WaitVBlank(drmVBlank*) override {
    std::lock_guard<std::mutex> hold(state_->lock);
    // Returns at once without waiting; it only counts calls.
    ++state_->vblank_waits;
    return 0;
  }

  std::unique_ptr<GbmDevice> CreateGbmDevice() override {
    // No lock is taken here; the FakeGbmDevice constructor locks the mutex itself.
    return std::make_unique<FakeGbmDevice>(state_);
  }

  std::unique_ptr<DmaBufImporter> CreateImporter(EGLDisplay display) override {
    // The importer gets the State as its FakeImportHost, which is how imports are counted and
    // buffers checked.
    return std::make_unique<FakeImageImporter>(display, state_);
  }

 private:
  // Must be called with the lock held; the card is looked up by name on every call.
  Card& card() { return state_->GetCard(file_->card); }

  const std::shared_ptr<FakeDisplay::State> state_;
  const std::shared_ptr<File> file_;
};

}  // namespace

FakeDisplay::FakeDisplay() : state_(std::make_shared<State>()) {}

FakeDisplay::~FakeDisplay() {
  std::lock_guard<std::mutex> hold(state_->lock);
  // Any FakeDrmDevice still alive is a fatal failure; GBM devices and importers are not checked.
  CHECK_EQ(state_->open_files, 0) << "a device file outlives the display";
}

void FakeDisplay::AddCard(const std::string& name, bool openable) {
  std::lock_guard<std::mutex> hold(state_->lock);
  // operator[] creates the card, or only updates openable on a card that already exists and keeps
  // its contents.
  state_->cards[name].openable = openable;
}

void FakeDisplay::AddOtherNode(const std::string& name) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->other_nodes.push_back(name);
}

void FakeDisplay::SetAtomicSupported(const std::string& card, bool supported) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->GetCard(card).atomic = supported;
}

uint32_t FakeDisplay::AddFramebuffer(const std::string& card_name,
                                     const FakeFramebufferSpec& spec) {
  std::lock_guard<std::mutex> hold(state_->lock);
  Card& card = state_->GetCard(card_name);
  // At most 4 planes, the size of the per-plane arrays.
  CHECK(spec.plane_count >= 1 && spec.plane_count <= 4);
  Framebuffer fb;
  fb.width = spec.width;
  fb.height = spec.height;
  fb.format = spec.format;
  fb.modifier = spec.modifier;
  fb.flags = spec.flags;
  fb.plane_count = spec.plane_count;
  // Every format is given 4 bytes per pixel. For a 100 by 50 framebuffer, the pitch is 400 and
  // plane_size is 20000. With shared_buffer and 2 planes, one 40000-byte buffer holds offsets 0
  // and 20000; otherwise each plane gets its own 20000-byte buffer at offset 0.
  const uint32_t pitch = spec.width * 4;
  const size_t plane_size = static_cast<size_t>(pitch) * spec.height;
  uint32_t buffer_id = 0;
  for (int i = 0; i < spec.plane_count; ++i) {
    // Plane 0 always gets a new buffer; later planes get one only when buffers are not shared.
    if (i == 0 || !spec.shared_buffer) {
      buffer_id = card.NewId();
      const size_t size =
          spec.shared_buffer ? plane_size * spec.plane_count : plane_size;
      Buffer& buffer = card.buffers[buffer_id];
      buffer.fd.reset(memfd_create("fake-scanout", MFD_CLOEXEC));
      PCHECK(buffer.fd.is_valid());
      // ftruncate leaves the new memfd zero-filled at the required size.
      PCHECK(ftruncate(buffer.fd.get(), static_cast<off_t>(size)) == 0);
      struct stat info = {};
      PCHECK(fstat(buffer.fd.get(), &info) == 0);
      // The inode is recorded so that descriptors later handed to the importer can be matched back
      // to this buffer.
      buffer.inode = info.st_ino;
      buffer.size = size;
      buffer.generation = state_->next_generation++;
    }
    fb.buffers[i] = buffer_id;
    fb.pitches[i] = pitch;
    fb.offsets[i] =
        spec.shared_buffer ? static_cast<uint32_t>(plane_size * i) : 0;
  }
  // The framebuffer id is taken after its buffer ids, from the same counter.
  const uint32_t fb_id = card.NewId();
  card.framebuffers[fb_id] = fb;
  if (!spec.pixels.empty()) {
    // Pixels are one uint32 each, width times height of them, written to plane 0's buffer at
    // offset 0.
    CHECK_EQ(spec.pixels.size(), static_cast<size_t>(spec.width) * spec.height);
    const Buffer& buffer = card.buffers[fb.buffers[0]];
    PCHECK(pwrite(buffer.fd.get(), spec.pixels.data(), plane_size, 0) ==
           static_cast<ssize_t>(plane_size));
  }
  return fb_id;
}

void FakeDisplay::WritePixels(const std::string& card_name,
                              uint32_t fb_id,
                              const std::vector<uint32_t>& pixels) {
  std::lock_guard<std::mutex> hold(state_->lock);
  Card& card = state_->GetCard(card_name);
  const Framebuffer& fb = card.framebuffers.at(fb_id);
  const size_t size = static_cast<size_t>(fb.pitches[0]) * fb.height;
  // The pixel data must fill the whole of plane 0: 4 bytes per pixel times pitch times height.
  CHECK_EQ(pixels.size() * 4, size);
  Buffer& buffer = card.buffers.at(fb.buffers[0]);
  PCHECK(pwrite(buffer.fd.get(), pixels.data(), size, fb.offsets[0]) ==
         static_cast<ssize_t>(size));
  // The new generation tells the importer that this buffer's contents changed.
  buffer.generation = state_->next_generation++;
}

void FakeDisplay::RefuseImport(const std::string& card_name, uint32_t fb_id) {
  std::lock_guard<std::mutex> hold(state_->lock);
  Card& card = state_->GetCard(card_name);
  const Framebuffer& fb = card.framebuffers.at(fb_id);
  // Every buffer behind the framebuffer is marked, so an import of any of its planes is refused.
  for (int i = 0; i < fb.plane_count; ++i)
    card.buffers.at(fb.buffers[i]).import_refused = true;
}

uint32_t FakeDisplay::AddScreen(const std::string& card_name,
                                const FakeScreenSpec& spec) {
  std::lock_guard<std::mutex> hold(state_->lock);
  Card& card = state_->GetCard(card_name);
  const uint32_t crtc_id = card.NewId();
  // Ids on a fresh card: CRTC 1, encoder 2, connector 3, then the DPMS property 4.
  card.crtcs[crtc_id] = {spec.width, spec.height, spec.fb_id};
  card.crtc_order.push_back(crtc_id);
  uint32_t encoder_id = 0;
  // An undriven screen gets no encoder, and its connector's encoder_id stays 0.
  if (spec.driven) {
    encoder_id = card.NewId();
    card.encoder_crtcs[encoder_id] = crtc_id;
    card.encoder_order.push_back(encoder_id);
  }
  const uint32_t connector_id = card.NewId();
  card.connectors[connector_id] = {spec.connector_type, spec.connection,
                                   encoder_id, spec.width, spec.height};
  card.connector_order.push_back(connector_id);
  auto& properties = card.object_properties[connector_id];
  // Every connector gets DPMS with value 0, the position of "On".
  properties.emplace_back(
      card.PropertyId("DPMS", DRM_MODE_PROP_ENUM, {"On", "Standby"}), 0);
  if (spec.panel_orientation) {
    properties.emplace_back(
        card.PropertyId(
            "panel orientation", DRM_MODE_PROP_ENUM,
            {"Normal", "Upside Down", "Left Side Up", "Right Side Up"}),
        *spec.panel_orientation);
  }
  // The CRTC id is what SetCrtcFramebuffer and FakePlaneSpec::crtc_id refer to.
  return crtc_id;
}

void FakeDisplay::SetCrtcFramebuffer(const std::string& card,
                                     uint32_t crtc_id,
                                     uint32_t fb_id) {
  std::lock_guard<std::mutex> hold(state_->lock);
  // at() rejects an unknown CRTC; the framebuffer id is not checked.
  state_->GetCard(card).crtcs.at(crtc_id).fb_id = fb_id;
}

uint32_t FakeDisplay::AddPlane(const std::string& card_name,
                               const FakePlaneSpec& spec) {
  std::lock_guard<std::mutex> hold(state_->lock);
  Card& card = state_->GetCard(card_name);
  const uint32_t plane_id = card.NewId();
  card.planes[plane_id] = {spec.crtc_id, spec.fb_id};
  card.plane_order.push_back(plane_id);

  // CRTC_X and CRTC_Y are signed; casting through int64 stores -10 as 2^64 - 10, the
  // two's-complement bit pattern.
  std::vector<std::pair<std::string, uint64_t>> values = {
      {"CRTC_X", static_cast<uint64_t>(static_cast<int64_t>(spec.crtc_x))},
      {"CRTC_Y", static_cast<uint64_t>(static_cast<int64_t>(spec.crtc_y))},
      {"CRTC_W", spec.crtc_w},
      {"CRTC_H", spec.crtc_h},
      {"SRC_X", spec.src_x},
      {"SRC_Y", spec.src_y},
      {"SRC_W", spec.src_w},
      {"SRC_H", spec.src_h},
  };
  auto& properties = card.object_properties[plane_id];
  // The type property always comes first in the plane's list, and it is never omitted.
  properties.emplace_back(card.PropertyId("type", DRM_MODE_PROP_ENUM,
                                          {"Overlay", "Primary", "Cursor"}),
                          spec.type);
  for (const auto& [name, value] : values) {
    if (std::count(spec.omitted_properties.begin(),
                   spec.omitted_properties.end(), name)) {
      continue;
    }
    const uint32_t id = card.PropertyId(name, DRM_MODE_PROP_RANGE, {});
    properties.emplace_back(id, value);
    // The named property is listed a second time with the same id and value.
    if (name == spec.duplicated_property) {
      properties.emplace_back(id, value);
    }
  }
  if (spec.color_encoding) {
    const uint32_t id = card.PropertyId(
        "COLOR_ENCODING", DRM_MODE_PROP_ENUM,
        {"ITU-R BT.601 YCbCr", "ITU-R BT.709 YCbCr", "ITU-R BT.2020 YCbCr"});
    // EnumValue maps the name to its position, appending names the list did not have.
    properties.emplace_back(id, card.EnumValue(id, *spec.color_encoding));
  }
  if (spec.color_range) {
    const uint32_t id =
        card.PropertyId("COLOR_RANGE", DRM_MODE_PROP_ENUM,
                        {"YCbCr limited range", "YCbCr full range"});
    properties.emplace_back(id, card.EnumValue(id, *spec.color_range));
  }
  return plane_id;
}

void FakeDisplay::SetPlaneFramebuffer(const std::string& card,
                                      uint32_t plane_id,
                                      uint32_t fb_id) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->GetCard(card).planes.at(plane_id).fb_id = fb_id;
}

void FakeDisplay::DisablePlane(const std::string& card, uint32_t plane_id) {
  std::lock_guard<std::mutex> hold(state_->lock);
  // Zero CRTC and zero framebuffer detach the plane, as GetPlane then reports.
  state_->GetCard(card).planes.at(plane_id) = {0, 0};
}

void FakeDisplay::AttachPlane(const std::string& card,
                              uint32_t plane_id,
                              uint32_t crtc_id,
                              uint32_t fb_id) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->GetCard(card).planes.at(plane_id) = {crtc_id, fb_id};
}

void FakeDisplay::SetMasterHeldElsewhere(bool held) {
  std::lock_guard<std::mutex> hold(state_->lock);
  // Affects every later GetFB2 call on every card.
  state_->master_elsewhere = held;
}

int FakeDisplay::open_files() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->open_files;
}

int FakeDisplay::open_buffer_handles() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  int count = 0;
  // Handles are summed over all live File descriptions, across every card.
  for (const auto& file : state_->files) {
    count += static_cast<int>(file->handles.size());
  }
  return count;
}

int FakeDisplay::gbm_devices() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->gbm_devices;
}

int FakeDisplay::vblank_waits() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->vblank_waits;
}

int FakeDisplay::imports() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->imports;
}

int FakeDisplay::failed_handle_closes() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->failed_handle_closes;
}

int FakeDisplay::listings() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->listings;
}

std::vector<EGLint> FakeDisplay::last_import_attributes() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->last_import;
}

std::vector<std::string> FakeDisplay::ListDeviceNodes() {
  std::lock_guard<std::mutex> hold(state_->lock);
  ++state_->listings;
  // Other nodes come first, then the cards in reverse name order: cards card0 and card1 plus
  // another node x list as x, card1, card0.
  std::vector<std::string> names = state_->other_nodes;
  // Listed in reverse, as a directory may list them.
  for (auto it = state_->cards.rbegin(); it != state_->cards.rend(); ++it) {
    names.push_back(it->first);
  }
  return names;
}

std::unique_ptr<DrmDevice> FakeDisplay::Open(const std::string& name) {
  std::lock_guard<std::mutex> hold(state_->lock);
  auto it = state_->cards.find(name);
  // An unknown or unopenable card returns null with errno set to ENOENT.
  if (it == state_->cards.end() || !it->second.openable) {
    errno = ENOENT;
    return nullptr;
  }
  auto file = std::make_shared<File>();
  file->card = name;
  // The File is registered while the lock is still held, so the device constructor's open_files
  // increment also runs under the lock.
  state_->files.push_back(file);
  return std::make_unique<FakeDrmDevice>(state_, std::move(file));
}

}  // namespace zivera::test
