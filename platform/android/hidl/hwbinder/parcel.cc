/*
 * The in-process form of a transaction, and its wire encoding. Scalars are appended to data_ and
 * read back through a byte cursor. Buffers, native handles and null binders become Objects in
 * objects_, which are read back in the order they were written through next_object_. An embedded
 * object names a parent buffer by its handle (the parent's index in objects_) and an offset.
 * Writing zeroes the parent's pointer slot, and reading stores the child's local address there.
 * serialize emits a header, the scalar bytes, then each object with its payload, padding every
 * piece to 8 bytes and collecting descriptors in order; deserialize rebuilds and validates the
 * same structure.
 */
#include <hwbinder/Parcel.h>

#include <hwbinder/IBinder.h>
#include <log/log.h>
#include <string.h>

#include <limits>
#include <utility>

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {
namespace {

// A native handle carries at most this many descriptors and integers, far
// more than any HAL hands over and little enough to bound a message.
constexpr int kMaxHandleFds = 64;
constexpr int kMaxHandleInts = 1024;

// These values go on the wire, and deserialize rejects any other kind.
enum class ObjectKind : uint32_t { kBuffer = 1, kNativeHandle = 2, kBinder = 3 };

// Bits for WireObject::flags.
constexpr uint32_t kObjectNull = 1u << 0;
constexpr uint32_t kObjectHasParent = 1u << 1;

// Leads every serialized parcel. Fixed 64-bit fields give the same layout on 32-bit and 64-bit
// peers.
struct WireHeader {
  uint64_t data_size;
  uint64_t object_count;
};

// Precedes each object's payload and is 32 bytes long, so alignment is kept. For a buffer, length
// is its size; for a native handle, it is the byte count of the two counts plus the integers.
struct WireObject {
  uint32_t kind;
  uint32_t flags;
  uint64_t length;
  uint64_t parent;
  uint64_t parent_offset;
};

// Rounds up to a multiple of 8: 0 stays 0, 1 through 8 give 8, and 13 gives 16.
size_t Align8(size_t size) {
  return (size + 7) & ~size_t{7};
}

void Append(std::vector<uint8_t>* bytes, const void* data, size_t size) {
  const auto* begin = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
  // Pads with zero bytes so that the next piece starts on an 8-byte boundary.
  bytes->resize(Align8(bytes->size()));
}

}  // namespace

struct Parcel::Object {
  // Only received handles are owned. Written handles hold the caller's descriptor numbers, and
  // those are not closed here.
  ~Object() {
    if (received_handle) {
      native_handle_close(received_handle);
      native_handle_delete(received_handle);
    }
  }

  // storage is a uint64_t array, so the buffer starts 8-aligned and structures can be read from it
  // in place.
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage.get()); }

  ObjectKind kind = ObjectKind::kBuffer;
  bool null = false;
  bool has_parent = false;
  size_t parent = 0;
  size_t parent_offset = 0;
  // Buffers: the copied bytes, 8-aligned so structures can be read in place.
  std::unique_ptr<uint64_t[]> storage;
  size_t length = 0;
  // Native handles being written: descriptors (not owned) and integers.
  std::vector<int> fds;
  std::vector<int> ints;
  // Native handles received: owned, closed with the parcel.
  native_handle_t* received_handle = nullptr;
};

Parcel::Parcel() = default;
Parcel::~Parcel() = default;

// Only a rewind to 0 resets the object cursor. Any other position moves the scalar cursor alone.
void Parcel::setDataPosition(size_t position) const {
  data_position_ = position;
  if (position == 0)
    next_object_ = 0;
}

// Scalars are packed with no padding: an int8 followed by an int32 takes 5 bytes. Writing always
// succeeds.
status_t Parcel::writeScalar(const void* value, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(value);
  data_.insert(data_.end(), bytes, bytes + size);
  return OK;
}

status_t Parcel::readScalar(void* value, size_t size) const {
  // The first test keeps the subtraction from wrapping when setDataPosition has moved past the
  // end.
  if (data_position_ > data_.size() || data_.size() - data_position_ < size)
    return NOT_ENOUGH_DATA;
  memcpy(value, data_.data() + data_position_, size);
  data_position_ += size;
  return OK;
}

#define DEFINE_SCALAR(Name, Type)                  \
  status_t Parcel::write##Name(Type value) {       \
    return writeScalar(&value, sizeof(value));     \
  }                                                \
  status_t Parcel::read##Name(Type* value) const { \
    return readScalar(value, sizeof(*value));      \
  }
DEFINE_SCALAR(Int8, int8_t)
DEFINE_SCALAR(Uint8, uint8_t)
DEFINE_SCALAR(Int16, int16_t)
DEFINE_SCALAR(Uint16, uint16_t)
DEFINE_SCALAR(Int32, int32_t)
DEFINE_SCALAR(Uint32, uint32_t)
DEFINE_SCALAR(Int64, int64_t)
DEFINE_SCALAR(Uint64, uint64_t)
DEFINE_SCALAR(Float, float)
DEFINE_SCALAR(Double, double)
#undef DEFINE_SCALAR

status_t Parcel::writeBool(bool value) {
  return writeUint8(value ? 1 : 0);
}

status_t Parcel::readBool(bool* value) const {
  uint8_t byte = 0;
  status_t status = readUint8(&byte);
  if (status != OK)
    return status;
  // Only 0 and 1 are accepted, the two values writeBool emits.
  if (byte > 1)
    return BAD_VALUE;
  *value = byte == 1;
  return OK;
}

int32_t Parcel::readInt32() const {
  int32_t value = 0;
  // The status is dropped; on a short read the result is 0.
  readInt32(&value);
  return value;
}

status_t Parcel::writeCString(const char* text) {
  // text must not be null. It is encoded as a uint32 length followed by the bytes without a
  // terminator, so "abc" takes 4 + 3 = 7 bytes.
  const size_t length = strlen(text);
  if (length > std::numeric_limits<uint32_t>::max())
    return BAD_VALUE;
  writeUint32(static_cast<uint32_t>(length));
  return writeScalar(text, length);
}

std::string Parcel::readCString() const {
  uint32_t length = 0;
  // If the length cannot be read, or too few bytes follow it, the result is an empty string. In
  // the second case the cursor stays past the length.
  if (readUint32(&length) != OK || data_.size() - data_position_ < length)
    return std::string();
  std::string text(reinterpret_cast<const char*>(data_.data()) + data_position_,
                   length);
  data_position_ += length;
  return text;
}

status_t Parcel::writeInterfaceToken(const char* interface) {
  return writeCString(interface);
}

bool Parcel::enforceInterface(const char* interface) const {
  const std::string token = readCString();
  // A missing token reads as an empty string, which fails the comparison unless the expected name
  // is empty too.
  if (token == interface)
    return true;
  ALOGE("Expected interface token %s, got '%s'", interface, token.c_str());
  return false;
}

// The handle returned is the object's index, which is what later embedded writes name as
// parent_buffer_handle.
status_t Parcel::addObject(std::unique_ptr<Object> object, size_t* handle) {
  if (object->has_parent) {
    // The parent must already be in the parcel, so parents are written before their children.
    if (object->parent >= objects_.size())
      return BAD_VALUE;
    Object& parent = *objects_[object->parent];
    // offset + 8 must fit inside the parent. The tests are ordered so that nothing wraps: a
    // 16-byte parent accepts offsets 0 through 8.
    if (parent.kind != ObjectKind::kBuffer || parent.null ||
        object->parent_offset > parent.length ||
        parent.length - object->parent_offset < sizeof(uint64_t)) {
      return BAD_VALUE;
    }
    // The peer gets no addresses of ours: the reader patches this pointer
    // to its own copy of the child.
    memset(parent.bytes() + object->parent_offset, 0, sizeof(uint64_t));
  }
  if (handle)
    *handle = objects_.size();
  // On any earlier failure nothing is added and handle is left unset.
  objects_.push_back(std::move(object));
  return OK;
}

status_t Parcel::addBuffer(const void* buffer,
                           size_t length,
                           size_t* handle,
                           bool embedded,
                           size_t parent_buffer_handle,
                           size_t parent_offset) {
  auto object = std::make_unique<Object>();
  // A null pointer records a null buffer of length 0, whatever length says.
  object->null = buffer == nullptr;
  object->has_parent = embedded;
  object->parent = parent_buffer_handle;
  object->parent_offset = parent_offset;
  if (!object->null) {
    object->length = length;
    // Allocates Align8(length)/8 + 1 words, one more than the data needs, so even length 0 gets an
    // allocation; 12 bytes gives 3 words.
    object->storage = std::make_unique<uint64_t[]>(Align8(length) / 8 + 1);
    memcpy(object->bytes(), buffer, length);
  }
  return addObject(std::move(object), handle);
}

status_t Parcel::addNativeHandle(const native_handle_t* handle,
                                 bool embedded,
                                 size_t parent_buffer_handle,
                                 size_t parent_offset) {
  // Counts are checked before the handle's data is read.
  if (handle && (handle->numFds < 0 || handle->numInts < 0 ||
                 handle->numFds > kMaxHandleFds ||
                 handle->numInts > kMaxHandleInts)) {
    return BAD_VALUE;
  }
  auto object = std::make_unique<Object>();
  object->kind = ObjectKind::kNativeHandle;
  object->null = handle == nullptr;
  object->has_parent = embedded;
  object->parent = parent_buffer_handle;
  object->parent_offset = parent_offset;
  if (handle) {
    // Only the descriptor numbers are copied, not duplicated, so the descriptors must stay open
    // until the parcel is serialized.
    object->fds.assign(handle->data, handle->data + handle->numFds);
    object->ints.assign(handle->data + handle->numFds,
                        handle->data + handle->numFds + handle->numInts);
  }
  // Native handles get no handle back and cannot be parents, since addObject accepts only buffer
  // parents.
  return addObject(std::move(object), nullptr);
}

status_t Parcel::writeBuffer(const void* buffer, size_t length, size_t* handle) {
  return addBuffer(buffer, length, handle, false, 0, 0);
}

status_t Parcel::writeEmbeddedBuffer(const void* buffer,
                                     size_t length,
                                     size_t* handle,
                                     size_t parent_buffer_handle,
                                     size_t parent_offset) {
  return addBuffer(buffer, length, handle, true, parent_buffer_handle,
                   parent_offset);
}

const Parcel::Object* Parcel::nextObject() const {
  if (next_object_ >= objects_.size())
    return nullptr;
  return objects_[next_object_].get();
}

// The shared path for every buffer and handle read. It takes the next object and checks it against
// what the caller expects: kind, embedding, parent and offset, nullness, and buffer length.
status_t Parcel::readObject(bool embedded,
                            bool nullable,
                            bool native_handle,
                            size_t length,
                            size_t parent_buffer_handle,
                            size_t parent_offset,
                            const void** out,
                            size_t* handle) const {
  const Object* object = nextObject();
  if (!object)
    return NOT_ENOUGH_DATA;
  const ObjectKind kind =
      native_handle ? ObjectKind::kNativeHandle : ObjectKind::kBuffer;
  // Reads must mirror writes in order. On a mismatch, BAD_TYPE is returned and the cursor does not
  // advance.
  if (object->kind != kind || object->has_parent != embedded)
    return BAD_TYPE;
  if (embedded && (object->parent != parent_buffer_handle ||
                   object->parent_offset != parent_offset)) {
    return BAD_VALUE;
  }
  if (object->null) {
    // A null buffer stands only for an empty one.
    if (!nullable || (!native_handle && length != 0))
      return UNEXPECTED_NULL;
  } else if (!native_handle && object->length != length) {
    // A buffer must have exactly the length asked for; native handles carry no length to compare.
    return BAD_VALUE;
  }

  void* address = nullptr;
  if (!object->null) {
    // The address points into this parcel and lives only as long as the parcel does. For a handle,
    // the parcel keeps ownership.
    address = native_handle ? static_cast<void*>(object->received_handle)
                            : static_cast<void*>(objects_[next_object_]->bytes());
  }
  if (embedded) {
    // The parent was checked when the parcel arrived: a non-null buffer
    // with room for a pointer at |parent_offset|.
    uint64_t pointer = reinterpret_cast<uintptr_t>(address);
    // Stores the child's address as a 64-bit value in the parent's copy, so the parent reads as a
    // structure with a valid pointer field. A null child stores 0.
    memcpy(objects_[parent_buffer_handle]->bytes() + parent_offset, &pointer,
           sizeof(pointer));
  }
  if (handle)
    *handle = next_object_;
  // The cursor advances only on success, so a failed read leaves it on the same object.
  ++next_object_;
  *out = address;
  return OK;
}

status_t Parcel::readBuffer(size_t length,
                            size_t* handle,
                            const void** buffer_out) const {
  return readObject(false, false, false, length, 0, 0, buffer_out, handle);
}

status_t Parcel::readNullableBuffer(size_t length,
                                    size_t* handle,
                                    const void** buffer_out) const {
  return readObject(false, true, false, length, 0, 0, buffer_out, handle);
}

status_t Parcel::readEmbeddedBuffer(size_t length,
                                    size_t* handle,
                                    size_t parent_buffer_handle,
                                    size_t parent_offset,
                                    const void** buffer_out) const {
  return readObject(true, false, false, length, parent_buffer_handle,
                    parent_offset, buffer_out, handle);
}

status_t Parcel::readNullableEmbeddedBuffer(size_t length,
                                            size_t* handle,
                                            size_t parent_buffer_handle,
                                            size_t parent_offset,
                                            const void** buffer_out) const {
  return readObject(true, true, false, length, parent_buffer_handle,
                    parent_offset, buffer_out, handle);
}

status_t Parcel::writeEmbeddedNativeHandle(const native_handle_t* handle,
                                           size_t parent_buffer_handle,
                                           size_t parent_offset) {
  return addNativeHandle(handle, true, parent_buffer_handle, parent_offset);
}

status_t Parcel::writeNativeHandleNoDup(const native_handle_t* handle) {
  return addNativeHandle(handle, false, 0, 0);
}

status_t Parcel::readEmbeddedNativeHandle(size_t parent_buffer_handle,
                                          size_t parent_offset,
                                          const native_handle_t** handle) const {
  // Length is 0 because handle lengths are not compared, and no handle index is returned.
  return readObject(true, false, true, 0, parent_buffer_handle, parent_offset,
                    reinterpret_cast<const void**>(handle), nullptr);
}

status_t Parcel::readNullableEmbeddedNativeHandle(
    size_t parent_buffer_handle,
    size_t parent_offset,
    const native_handle_t** handle) const {
  return readObject(true, true, true, 0, parent_buffer_handle, parent_offset,
                    reinterpret_cast<const void**>(handle), nullptr);
}

status_t Parcel::readNativeHandleNoDup(const native_handle_t** handle) const {
  return readObject(false, false, true, 0, 0, 0,
                    reinterpret_cast<const void**>(handle), nullptr);
}

status_t Parcel::readNullableNativeHandleNoDup(
    const native_handle_t** handle) const {
  return readObject(false, true, true, 0, 0, 0,
                    reinterpret_cast<const void**>(handle), nullptr);
}

status_t Parcel::writeStrongBinder(const sp<IBinder>& binder) {
  // Only a null binder can be written, and it is recorded as a null binder object.
  if (binder != nullptr) {
    ALOGE("Interface objects cannot be passed between processes");
    return INVALID_OPERATION;
  }
  auto object = std::make_unique<Object>();
  object->kind = ObjectKind::kBinder;
  object->null = true;
  return addObject(std::move(object), nullptr);
}

status_t Parcel::readNullableStrongBinder(sp<IBinder>* binder) const {
  const Object* object = nextObject();
  if (!object)
    return NOT_ENOUGH_DATA;
  // Any binder object reads as null, but the object must still be of binder kind.
  if (object->kind != ObjectKind::kBinder)
    return BAD_TYPE;
  ++next_object_;
  *binder = nullptr;
  return OK;
}

status_t Parcel::readStrongBinder(sp<IBinder>* binder) const {
  status_t status = readNullableStrongBinder(binder);
  // A non-nullable binder read always fails: since every binder here is null, OK becomes
  // UNEXPECTED_NULL.
  return status == OK ? UNEXPECTED_NULL : status;
}

// Layout: WireHeader, the scalar data, then each object's WireObject and payload, each padded to
// 8. For example, 5 scalar bytes plus one 12-byte buffer give 16 + 8 + 32 + 16 = 72 bytes.
status_t Parcel::serialize(std::vector<uint8_t>* bytes,
                           std::vector<int>* fds) const {
  bytes->clear();
  fds->clear();
  WireHeader header{data_.size(), objects_.size()};
  Append(bytes, &header, sizeof(header));
  Append(bytes, data_.data(), data_.size());
  for (const auto& object : objects_) {
    WireObject wire{};
    wire.kind = static_cast<uint32_t>(object->kind);
    wire.flags = (object->null ? kObjectNull : 0) |
                 (object->has_parent ? kObjectHasParent : 0);
    // Parent fields are sent for every object; top-level ones carry 0.
    wire.parent = object->parent;
    wire.parent_offset = object->parent_offset;
    if (object->kind == ObjectKind::kBuffer) {
      wire.length = object->length;
      Append(bytes, &wire, sizeof(wire));
      if (!object->null)
        Append(bytes, object->storage.get(), object->length);
    } else if (object->kind == ObjectKind::kNativeHandle && !object->null) {
      // A handle's payload is numFds, numInts, then the integers as int32. With 2 descriptors and
      // 3 integers, length is 20, padded to 24. Descriptors go to fds in object order, which
      // deserialize depends on.
      std::vector<int32_t> counts = {static_cast<int32_t>(object->fds.size()),
                                     static_cast<int32_t>(object->ints.size())};
      counts.insert(counts.end(), object->ints.begin(), object->ints.end());
      wire.length = counts.size() * sizeof(int32_t);
      Append(bytes, &wire, sizeof(wire));
      Append(bytes, counts.data(), wire.length);
      fds->insert(fds->end(), object->fds.begin(), object->fds.end());
    } else {
      // Null handles and binders send only the WireObject.
      Append(bytes, &wire, sizeof(wire));
    }
  }
  return OK;
}

status_t Parcel::deserialize(const uint8_t* bytes,
                             size_t size,
                             std::vector<base::unique_fd> fds) {
  // Earlier contents are dropped first, so the parcel can be reused.
  data_.clear();
  objects_.clear();
  received_fds_.clear();
  setDataPosition(0);

  size_t offset = 0;
  // take copies length bytes from offset, then moves offset to the next 8-byte boundary. Comparing
  // size - offset keeps the bounds check from overflowing.
  auto take = [&](void* out, size_t length) {
    if (offset > size || size - offset < length)
      return false;
    if (length > 0)
      memcpy(out, bytes + offset, length);
    offset = Align8(offset + length);
    return true;
  };

  WireHeader header;
  // The counts are bounded by the input size before anything is allocated. Each object needs at
  // least one 32-byte WireObject, so 320 bytes allow at most 10 objects.
  if (!take(&header, sizeof(header)) || header.data_size > size ||
      header.object_count > size / sizeof(WireObject)) {
    return BAD_VALUE;
  }
  data_.resize(header.data_size);
  if (!take(data_.data(), data_.size()))
    return BAD_VALUE;

  // Native handles consume descriptors in the order serialize collected them.
  size_t next_fd = 0;
  for (uint64_t i = 0; i < header.object_count; ++i) {
    WireObject wire;
    if (!take(&wire, sizeof(wire)))
      return BAD_VALUE;
    auto object = std::make_unique<Object>();
    object->null = wire.flags & kObjectNull;
    object->has_parent = wire.flags & kObjectHasParent;
    object->parent = wire.parent;
    object->parent_offset = wire.parent_offset;
    if (object->has_parent) {
      // A child points into an earlier, non-null buffer, at a pointer-sized
      // slot inside it.
      if (wire.parent >= i)
        return BAD_VALUE;
      // wire.parent < i, and objects_ holds exactly i entries at this point, so the index is in
      // range.
      const Object& parent = *objects_[wire.parent];
      if (parent.kind != ObjectKind::kBuffer || parent.null ||
          wire.parent_offset > parent.length ||
          parent.length - wire.parent_offset < sizeof(uint64_t)) {
        return BAD_VALUE;
      }
    }
    switch (static_cast<ObjectKind>(wire.kind)) {
      case ObjectKind::kBuffer:
        object->kind = ObjectKind::kBuffer;
        if (object->null)
          break;
        // Keeps a huge claimed length from driving the allocation; take below enforces the bytes
        // that actually remain.
        if (wire.length > size)
          return BAD_VALUE;
        object->length = wire.length;
        // Sized the same way as in addBuffer.
        object->storage = std::make_unique<uint64_t[]>(Align8(wire.length) / 8 + 1);
        if (!take(object->storage.get(), wire.length))
          return BAD_VALUE;
        break;
      case ObjectKind::kNativeHandle: {
        object->kind = ObjectKind::kNativeHandle;
        if (object->null)
          break;
        int32_t counts[2];
        if (wire.length < sizeof(counts) || wire.length > size ||
            !take(counts, sizeof(counts))) {
          return BAD_VALUE;
        }
        const int32_t num_fds = counts[0];
        const int32_t num_ints = counts[1];
        // wire.length must equal the two counts plus the integers, and enough unused descriptors
        // must remain. For example, 3 integers need a length of 20.
        if (num_fds < 0 || num_ints < 0 || num_fds > kMaxHandleFds ||
            num_ints > kMaxHandleInts ||
            wire.length != (2 + static_cast<uint64_t>(num_ints)) * sizeof(int32_t) ||
            fds.size() - next_fd < static_cast<size_t>(num_fds)) {
          return BAD_VALUE;
        }
        native_handle_t* handle = native_handle_create(num_fds, num_ints);
        if (!handle)
          return NO_MEMORY;
        for (int32_t f = 0; f < num_fds; ++f)
          handle->data[f] = fds[next_fd++].release();
        // The handle is attached before the integers are read, so a failed take still closes its
        // descriptors through ~Object.
        object->received_handle = handle;
        if (!take(handle->data + num_fds, num_ints * sizeof(int32_t)))
          return BAD_VALUE;
        break;
      }
      case ObjectKind::kBinder:
        object->kind = ObjectKind::kBinder;
        // Binders are accepted only as null, which is all writeStrongBinder produces.
        if (!object->null)
          return BAD_VALUE;
        break;
      default:
        return BAD_VALUE;
    }
    objects_.push_back(std::move(object));
  }
  // Trailing bytes or unused descriptors invalidate the whole parcel. Leftover descriptors close
  // when fds is destroyed.
  if (offset != size || next_fd != fds.size())
    return BAD_VALUE;
  return OK;
}

}  // namespace hardware
}  // namespace android
