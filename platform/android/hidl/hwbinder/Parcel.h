#ifndef HWBINDER_PARCEL_H_
#define HWBINDER_PARCEL_H_

#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <stddef.h>
#include <stdint.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

#include <memory>
#include <string>
#include <vector>

namespace android {
namespace hardware {

class IBinder;

// The contents of one transaction: a stream of scalars, then buffers that
// may point into each other, and native handles whose descriptors travel as
// SCM_RIGHTS.
//
// Writing copies every buffer at once, so the caller's objects need not
// outlive the call. Reading a buffer embedded in another patches the
// parent's pointer to the received copy, as the hwbinder driver does, so the
// generated code reads structures in place. Received descriptors belong to
// the parcel and close with it; callers dup what they keep.
//
// Binder objects (interface arguments) do not cross processes here: writing
// a non-null one fails with INVALID_OPERATION.
class Parcel {
 public:
  Parcel();
  Parcel(const Parcel&) = delete;
  Parcel& operator=(const Parcel&) = delete;
  ~Parcel();

  void setDataPosition(size_t position) const;
  size_t dataSize() const { return data_.size(); }

  status_t writeInterfaceToken(const char* interface);
  bool enforceInterface(const char* interface) const;

  status_t writeInt8(int8_t value);
  status_t writeUint8(uint8_t value);
  status_t writeInt16(int16_t value);
  status_t writeUint16(uint16_t value);
  status_t writeInt32(int32_t value);
  status_t writeUint32(uint32_t value);
  status_t writeInt64(int64_t value);
  status_t writeUint64(uint64_t value);
  status_t writeFloat(float value);
  status_t writeDouble(double value);
  status_t writeBool(bool value);
  status_t writeCString(const char* text);

  status_t readInt8(int8_t* value) const;
  status_t readUint8(uint8_t* value) const;
  status_t readInt16(int16_t* value) const;
  status_t readUint16(uint16_t* value) const;
  status_t readInt32(int32_t* value) const;
  status_t readUint32(uint32_t* value) const;
  status_t readInt64(int64_t* value) const;
  status_t readUint64(uint64_t* value) const;
  status_t readFloat(float* value) const;
  status_t readDouble(double* value) const;
  status_t readBool(bool* value) const;
  // Empty string when the text is missing.
  std::string readCString() const;
  int32_t readInt32() const;

  status_t writeBuffer(const void* buffer, size_t length, size_t* handle);
  status_t writeEmbeddedBuffer(const void* buffer,
                               size_t length,
                               size_t* handle,
                               size_t parent_buffer_handle,
                               size_t parent_offset);
  status_t readBuffer(size_t length,
                      size_t* handle,
                      const void** buffer_out) const;
  status_t readNullableBuffer(size_t length,
                              size_t* handle,
                              const void** buffer_out) const;
  status_t readEmbeddedBuffer(size_t length,
                              size_t* handle,
                              size_t parent_buffer_handle,
                              size_t parent_offset,
                              const void** buffer_out) const;
  status_t readNullableEmbeddedBuffer(size_t length,
                                      size_t* handle,
                                      size_t parent_buffer_handle,
                                      size_t parent_offset,
                                      const void** buffer_out) const;

  status_t writeEmbeddedNativeHandle(const native_handle_t* handle,
                                     size_t parent_buffer_handle,
                                     size_t parent_offset);
  status_t writeNativeHandleNoDup(const native_handle_t* handle);
  status_t readEmbeddedNativeHandle(size_t parent_buffer_handle,
                                    size_t parent_offset,
                                    const native_handle_t** handle) const;
  status_t readNullableEmbeddedNativeHandle(
      size_t parent_buffer_handle,
      size_t parent_offset,
      const native_handle_t** handle) const;
  status_t readNativeHandleNoDup(const native_handle_t** handle) const;
  status_t readNullableNativeHandleNoDup(const native_handle_t** handle) const;

  status_t writeStrongBinder(const sp<IBinder>& binder);
  status_t readStrongBinder(sp<IBinder>* binder) const;
  status_t readNullableStrongBinder(sp<IBinder>* binder) const;

  // The transport's side: the bytes of one message and the descriptors that
  // go with it, and the way back.
  status_t serialize(std::vector<uint8_t>* bytes, std::vector<int>* fds) const;
  status_t deserialize(const uint8_t* bytes,
                       size_t size,
                       std::vector<base::unique_fd> fds);

 private:
  struct Object;

  status_t writeScalar(const void* value, size_t size);
  status_t readScalar(void* value, size_t size) const;
  status_t addObject(std::unique_ptr<Object> object, size_t* handle);
  status_t addBuffer(const void* buffer,
                     size_t length,
                     size_t* handle,
                     bool embedded,
                     size_t parent_buffer_handle,
                     size_t parent_offset);
  status_t addNativeHandle(const native_handle_t* handle,
                           bool embedded,
                           size_t parent_buffer_handle,
                           size_t parent_offset);
  const Object* nextObject() const;
  status_t readObject(bool embedded,
                      bool nullable,
                      bool native_handle,
                      size_t length,
                      size_t parent_buffer_handle,
                      size_t parent_offset,
                      const void** out,
                      size_t* handle) const;

  std::vector<uint8_t> data_;
  mutable size_t data_position_ = 0;
  std::vector<std::unique_ptr<Object>> objects_;
  mutable size_t next_object_ = 0;
  // Descriptors received with the parcel; they close with it.
  std::vector<base::unique_fd> received_fds_;
};

}  // namespace hardware
}  // namespace android

#endif  // HWBINDER_PARCEL_H_
