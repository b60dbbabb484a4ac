/*
 * Defines the value types that HIDL interfaces pass across processes (a native handle, a string, a
 * vector, a fixed array and a memory descriptor) and the toString formatting for them.
 * hidl_handle, hidl_string and hidl_vec follow one scheme. Each either owns its storage and frees
 * it when cleared or destroyed, or points at storage that someone else keeps alive, and a copy
 * always takes storage of its own. Their storage pointer is the first member and sits in an 8-byte
 * hidl_pointer, so the kOffsetOf constants let parcel code find the embedded buffer inside a
 * parent structure.
 */
#ifndef HIDL_HIDLSUPPORT_H_
#define HIDL_HIDLSUPPORT_H_

#include <cutils/native_handle.h>
#include <hidl/HidlInternal.h>
#include <hidl/Status.h>
#include <stddef.h>
#include <stdint.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {

// Told when the process serving an interface goes away (see linkToDeath).
struct hidl_death_recipient : public virtual RefBase {
  // |cookie| is handed back unchanged from the death recipient that holds it, so one recipient can
  // tell its registrations apart.
  virtual void serviceDied(uint64_t cookie,
                           const wp<hidl::base::V1_0::IBase>& who) = 0;
};

// A native handle with optional ownership: an owning hidl_handle closes and
// frees its handle; copying one clones the handle (and dups its
// descriptors), so every copy owns its own.
struct hidl_handle {
  hidl_handle();
  ~hidl_handle();
  // Wraps |handle| without owning it, so the destructor leaves its descriptors open.
  hidl_handle(const native_handle_t* handle);  // NOLINT: not owned
  hidl_handle(const hidl_handle& other);
  hidl_handle(hidl_handle&& other) noexcept;
  hidl_handle& operator=(const hidl_handle& other);
  hidl_handle& operator=(hidl_handle&& other) noexcept;
  hidl_handle& operator=(const native_handle_t* handle);

  // With |shouldOwn| the handle is closed and deleted when this object is cleared, reassigned or
  // destroyed. Any handle owned before is freed first.
  void setTo(native_handle_t* handle, bool shouldOwn = false);

  const native_handle_t* operator->() const { return handle_; }
  operator const native_handle_t*() const { return handle_; }  // NOLINT
  const native_handle_t* getNativeHandle() const { return handle_; }

  // Offset of handle_ inside hidl_handle, added to the parent offset when the handle is written to
  // or read from a parcel as an embedded object.
  static const size_t kOffsetOfNativeHandle;

 private:
  void freeHandle();

  details::hidl_pointer<const native_handle_t> handle_;
  // Decides whether freeHandle closes and deletes handle_; it is false for handles passed in as
  // raw pointers.
  bool owns_handle_;
};

// A length-counted string; the buffer always ends with a NUL past size().
struct hidl_string {
  hidl_string();
  ~hidl_string();
  hidl_string(const hidl_string& other);
  // A null |text| leaves the string empty.
  hidl_string(const char* text);  // NOLINT
  hidl_string(const char* text, size_t length);
  hidl_string(const std::string& text);  // NOLINT
  hidl_string(hidl_string&& other) noexcept;
  hidl_string& operator=(const hidl_string& other);
  hidl_string& operator=(const char* text);
  hidl_string& operator=(const std::string& text);
  hidl_string& operator=(hidl_string&& other) noexcept;

  const char* c_str() const { return buffer_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  operator std::string() const { return std::string(buffer_, size_); }  // NOLINT

  // Frees an owned buffer and points back at a shared static empty string, so c_str() stays valid
  // after clearing.
  void clear();
  // Points at |data| without copying; the caller keeps it alive.
  void setToExternal(const char* data, size_t size);

  // Offset of buffer_ inside hidl_string, which parcel code adds to the parent offset to find the
  // embedded character buffer.
  static const size_t kOffsetOfBuffer;

 private:
  void copyFrom(const char* data, size_t size);
  void moveFrom(hidl_string&& other);

  details::hidl_pointer<const char> buffer_;
  uint32_t size_;
  bool owns_buffer_;
};

bool operator==(const hidl_string& a, const hidl_string& b);
bool operator!=(const hidl_string& a, const hidl_string& b);
bool operator<(const hidl_string& a, const hidl_string& b);
bool operator==(const hidl_string& a, const char* b);
bool operator!=(const hidl_string& a, const char* b);
bool operator==(const char* a, const hidl_string& b);
bool operator!=(const char* a, const hidl_string& b);
bool operator==(const hidl_string& a, const std::string& b);
bool operator!=(const hidl_string& a, const std::string& b);

// A counted array with the same ownership rules as hidl_string.
template <typename T>
struct hidl_vec {
  // An empty vector counts as owning, so clear() may run delete[] on its null buffer, which does
  // nothing.
  hidl_vec() : buffer_(nullptr), size_(0), owns_buffer_(true) {}
  ~hidl_vec() { clear(); }

  // Elements come from new T[size], which default-initializes them, so scalar elements start with
  // unspecified values.
  hidl_vec(size_t size) : hidl_vec() { resize(size); }  // NOLINT
  hidl_vec(const hidl_vec& other) : hidl_vec() { *this = other; }
  hidl_vec(hidl_vec&& other) noexcept : hidl_vec() { *this = std::move(other); }
  hidl_vec(std::initializer_list<T> list) : hidl_vec() {
    copyFrom(list.begin(), list.size());
  }
  hidl_vec(const std::vector<T>& other) : hidl_vec() {  // NOLINT
    copyFrom(other.data(), other.size());
  }
  template <typename InputIterator,
            typename = std::enable_if_t<std::is_convertible_v<
                typename std::iterator_traits<InputIterator>::iterator_category,
                std::input_iterator_tag>>>
  hidl_vec(InputIterator first, InputIterator last) : hidl_vec() {
    // Input iterators may be walked only once and give no count, so the items are gathered into a
    // std::vector first and then copied.
    std::vector<T> items(first, last);
    copyFrom(items.data(), items.size());
  }

  hidl_vec& operator=(const hidl_vec& other) {
    if (this != &other)
      copyFrom(other.buffer_.get(), other.size_);
    return *this;
  }
  hidl_vec& operator=(hidl_vec&& other) noexcept {
    if (this == &other)
      return *this;
    if (!other.owns_buffer_) {
      // Someone else owns the elements: this copy must own its own.
      copyFrom(other.buffer_.get(), other.size_);
      return *this;
    }
    clear();
    // Takes the owned array without copying; |other| is left empty and owning, ready for reuse.
    buffer_ = other.buffer_;
    size_ = other.size_;
    owns_buffer_ = true;
    other.buffer_ = nullptr;
    other.size_ = 0;
    other.owns_buffer_ = true;
    return *this;
  }
  hidl_vec& operator=(const std::vector<T>& other) {
    copyFrom(other.data(), other.size());
    return *this;
  }
  hidl_vec& operator=(std::initializer_list<T> list) {
    copyFrom(list.begin(), list.size());
    return *this;
  }

  // Points at |data| without copying; the caller keeps it alive.
  void setToExternal(T* data, size_t size, bool shouldOwn = false) {
    clear();
    buffer_ = data;
    size_ = static_cast<uint32_t>(size);
    owns_buffer_ = shouldOwn;
  }

  T* data() { return buffer_; }
  const T* data() const { return buffer_; }
  size_t size() const { return size_; }
  T& operator[](size_t index) { return buffer_[index]; }
  const T& operator[](size_t index) const { return buffer_[index]; }
  T* begin() { return buffer_; }
  T* end() { return buffer_.get() + size_; }
  const T* begin() const { return buffer_; }
  const T* end() const { return buffer_.get() + size_; }

  // Moves the first min(old, new) elements into a fresh array and frees the old one. For example,
  // size 3 resized to 5 keeps three moved elements and adds two default-initialized ones, and
  // resizing to 0 leaves a null buffer. The result is always owned, even when the old array was
  // external.
  void resize(size_t size) {
    T* items = size ? new T[size] : nullptr;
    std::move(begin(), begin() + std::min(size, this->size()), items);
    clear();
    buffer_ = items;
    size_ = static_cast<uint32_t>(size);
    owns_buffer_ = true;
  }

  operator std::vector<T>() const {  // NOLINT
    return std::vector<T>(begin(), end());
  }

  // buffer_ is the first member, so the element array sits at offset 0 of the vector in a parcel.
  static const size_t kOffsetOfBuffer = 0;

 private:
  // Resets to the empty owning state that the default constructor and the move source also end in.
  void clear() {
    if (owns_buffer_)
      delete[] buffer_.get();
    buffer_ = nullptr;
    size_ = 0;
    owns_buffer_ = true;
  }
  // The new array is filled before clear() runs, so |items| may point into this vector's own
  // buffer. clear() also sets owns_buffer_ back to true.
  void copyFrom(const T* items, size_t size) {
    T* copy = size ? new T[size] : nullptr;
    std::copy(items, items + size, copy);
    clear();
    buffer_ = copy;
    size_ = static_cast<uint32_t>(size);
  }

  details::hidl_pointer<T> buffer_;
  uint32_t size_;
  bool owns_buffer_;
};

template <typename T>
bool operator==(const hidl_vec<T>& a, const hidl_vec<T>& b) {
  // The four-iterator std::equal also checks the lengths, so vectors of different sizes compare
  // unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
template <typename T>
bool operator!=(const hidl_vec<T>& a, const hidl_vec<T>& b) {
  return !(a == b);
}

// A fixed-size array laid out exactly as T[N].
template <typename T, size_t N>
struct hidl_array {
  hidl_array() = default;
  // Copies all N elements; no size check is needed because the array reference fixes the length.
  hidl_array(const T (&source)[N]) {  // NOLINT
    std::copy(source, source + N, items_);
  }

  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }
  static constexpr size_t size() { return N; }

  bool operator==(const hidl_array& other) const {
    return std::equal(items_, items_ + N, other.items_);
  }
  bool operator!=(const hidl_array& other) const { return !(*this == other); }

 private:
  // The default member initializer value-initializes every element, so a default hidl_array of
  // numbers is all zeros.
  T items_[N] = {};
};

// Shared memory as the memory HAL describes it. Nothing here allocates or
// maps it; the type exists for the layout the generated code checks.
struct hidl_memory {
  hidl_memory() : size_(0) {}
  // Copying |handle| into handle_ clones the native handle, so this memory owns its own
  // descriptors.
  hidl_memory(const hidl_string& name, const hidl_handle& handle, size_t size)
      : handle_(handle), size_(size), name_(name) {}

  const native_handle_t* handle() const { return handle_; }
  const hidl_string& name() const { return name_; }
  uint64_t size() const { return size_; }

 private:
  hidl_handle handle_;
  uint64_t size_;
  hidl_string name_;
};

// The integer type that holds an OR of the values of enum E.
template <typename E>
using hidl_bitfield = std::underlying_type_t<E>;

std::string toString(const hidl_string& value);
std::string toString(const hidl_handle& value);
std::string toString(const hidl_memory& value);
std::string toString(const void* value);

// bool prints as true or false. Every other arithmetic type, char included, goes through
// std::to_string and so prints as a number.
template <typename T>
std::enable_if_t<std::is_arithmetic_v<T>, std::string> toString(T value) {
  if constexpr (std::is_same_v<T, bool>)
    return value ? "true" : "false";
  else
    return std::to_string(value);
}

template <typename T>
std::string toString(const sp<T>& value) {
  // Prints only the address of the pointed-to object, as toString(const void*) formats it.
  return toString(static_cast<const void*>(value.get()));
}

template <typename T>
std::string toString(const hidl_vec<T>& items) {
  // The element count comes first, then the elements joined by ", ". A vector holding 1 and 2
  // gives "[2]{1, 2}", and an empty one gives "[0]{}".
  std::string out = "[" + std::to_string(items.size()) + "]{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += toString(items[i]);
  }
  return out + "}";
}

template <typename T, size_t N>
std::string toString(const hidl_array<T, N>& items) {
  // Same format as for hidl_vec, with the fixed size N as the count.
  std::string out = "[" + std::to_string(N) + "]{";
  for (size_t i = 0; i < N; ++i) {
    if (i > 0)
      out += ", ";
    out += toString(items[i]);
  }
  return out + "}";
}

}  // namespace hardware
}  // namespace android

#endif  // HIDL_HIDLSUPPORT_H_
