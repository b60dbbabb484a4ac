/*
 * Implements the out-of-line parts of hidl_handle and hidl_string, their comparison operators, the
 * toString and toHexString formatters, and HidlInstrumentor. Both types route each assignment
 * through one freeing helper (freeHandle or clear) before taking new state. Empty strings point at
 * one shared static buffer that is never freed.
 */
#include <hidl/HidlSupport.h>

#include <stdio.h>
#include <string.h>

#include <utility>

namespace android {
namespace hardware {
namespace {

// The shared buffer of every empty, non-owning hidl_string. clear() never deletes it, because
// owns_buffer_ is false whenever it is in use.
const char kEmptyString[] = "";

}  // namespace

// Both pointers are the first member of their type, hence offset 0.
const size_t hidl_handle::kOffsetOfNativeHandle = 0;
const size_t hidl_string::kOffsetOfBuffer = 0;

hidl_handle::hidl_handle() : handle_(nullptr), owns_handle_(false) {}

hidl_handle::~hidl_handle() {
  freeHandle();
}

hidl_handle::hidl_handle(const native_handle_t* handle)
    : handle_(handle), owns_handle_(false) {}

hidl_handle::hidl_handle(const hidl_handle& other) : hidl_handle() {
  *this = other;
}

hidl_handle::hidl_handle(hidl_handle&& other) noexcept : hidl_handle() {
  *this = std::move(other);
}

hidl_handle& hidl_handle::operator=(const hidl_handle& other) {
  if (this == &other)
    return *this;
  freeHandle();
  // A null source leaves this handle null and non-owning, as freeHandle set it.
  if (other.handle_ != nullptr) {
    // The clone has its own duplicated descriptors, so the copy owns it even when |other| did not
    // own its handle. A failed clone leaves a null, non-owning handle.
    handle_ = native_handle_clone(other.handle_);
    owns_handle_ = handle_ != nullptr;
  }
  return *this;
}

hidl_handle& hidl_handle::operator=(hidl_handle&& other) noexcept {
  if (this == &other)
    return *this;
  freeHandle();
  // Ownership travels with the pointer and |other| is left null, so only one object frees the
  // handle.
  handle_ = other.handle_;
  owns_handle_ = other.owns_handle_;
  other.handle_ = nullptr;
  other.owns_handle_ = false;
  return *this;
}

hidl_handle& hidl_handle::operator=(const native_handle_t* handle) {
  freeHandle();
  handle_ = handle;
  owns_handle_ = false;
  return *this;
}

void hidl_handle::setTo(native_handle_t* handle, bool shouldOwn) {
  freeHandle();
  handle_ = handle;
  owns_handle_ = shouldOwn;
}

void hidl_handle::freeHandle() {
  if (owns_handle_ && handle_ != nullptr) {
    auto* handle = const_cast<native_handle_t*>(handle_.get());
    // Closes the descriptors before freeing the handle structure itself.
    native_handle_close(handle);
    native_handle_delete(handle);
  }
  handle_ = nullptr;
  owns_handle_ = false;
}

hidl_string::hidl_string()
    : buffer_(kEmptyString), size_(0), owns_buffer_(false) {}

hidl_string::~hidl_string() {
  clear();
}

hidl_string::hidl_string(const hidl_string& other) : hidl_string() {
  copyFrom(other.c_str(), other.size());
}

hidl_string::hidl_string(const char* text) : hidl_string() {
  if (text)
    copyFrom(text, strlen(text));
}

hidl_string::hidl_string(const char* text, size_t length) : hidl_string() {
  copyFrom(text, length);
}

hidl_string::hidl_string(const std::string& text) : hidl_string() {
  copyFrom(text.c_str(), text.size());
}

hidl_string::hidl_string(hidl_string&& other) noexcept : hidl_string() {
  moveFrom(std::move(other));
}

hidl_string& hidl_string::operator=(const hidl_string& other) {
  if (this != &other)
    copyFrom(other.c_str(), other.size());
  return *this;
}

hidl_string& hidl_string::operator=(const char* text) {
  if (!text) {
    clear();
    return *this;
  }
  copyFrom(text, strlen(text));
  return *this;
}

hidl_string& hidl_string::operator=(const std::string& text) {
  copyFrom(text.c_str(), text.size());
  return *this;
}

hidl_string& hidl_string::operator=(hidl_string&& other) noexcept {
  if (this != &other)
    moveFrom(std::move(other));
  return *this;
}

void hidl_string::copyFrom(const char* data, size_t size) {
  // |data| may point into our own buffer.
  char* copy = new char[size + 1];
  memcpy(copy, data, size);
  copy[size] = '\0';
  clear();
  buffer_ = copy;
  size_ = static_cast<uint32_t>(size);
  owns_buffer_ = true;
}

void hidl_string::moveFrom(hidl_string&& other) {
  // A buffer this string does not own may be released by its owner, so it is copied instead of
  // taken.
  if (!other.owns_buffer_) {
    copyFrom(other.c_str(), other.size());
    return;
  }
  clear();
  buffer_ = other.buffer_;
  size_ = other.size_;
  owns_buffer_ = true;
  // |other| becomes the empty non-owning string, so its destructor frees nothing.
  other.owns_buffer_ = false;
  other.buffer_ = kEmptyString;
  other.size_ = 0;
}

void hidl_string::clear() {
  if (owns_buffer_)
    delete[] buffer_.get();
  buffer_ = kEmptyString;
  size_ = 0;
  owns_buffer_ = false;
}

void hidl_string::setToExternal(const char* data, size_t size) {
  clear();
  buffer_ = data;
  size_ = static_cast<uint32_t>(size);
  owns_buffer_ = false;
}

bool operator==(const hidl_string& a, const hidl_string& b) {
  // memcmp runs over the shared length, so embedded NULs are compared too.
  return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}
bool operator!=(const hidl_string& a, const hidl_string& b) {
  return !(a == b);
}
bool operator<(const hidl_string& a, const hidl_string& b) {
  // Compares through std::string copies, which order by character and then by length, so a prefix
  // sorts first.
  return std::string(a) < std::string(b);
}
bool operator==(const hidl_string& a, const char* b) {
  // strcmp stops at the first NUL, so the length check follows. A hidl_string of size 4 holding
  // "ab", NUL, "c" matches "ab" under strcmp, but strlen gives 2, not 4, so the result is false. A
  // null |b| never compares equal.
  return b && strcmp(a.c_str(), b) == 0 && strlen(b) == a.size();
}
bool operator!=(const hidl_string& a, const char* b) {
  return !(a == b);
}
bool operator==(const char* a, const hidl_string& b) {
  return b == a;
}
bool operator!=(const char* a, const hidl_string& b) {
  return !(b == a);
}
bool operator==(const hidl_string& a, const std::string& b) {
  // Builds a temporary hidl_string so that the comparison covers every byte of |b|.
  return a == hidl_string(b);
}
bool operator!=(const hidl_string& a, const std::string& b) {
  return !(a == b);
}

std::string toString(const hidl_string& value) {
  return "\"" + std::string(value) + "\"";
}

std::string toString(const hidl_handle& value) {
  const native_handle_t* handle = value.getNativeHandle();
  if (!handle)
    return "(null)";
  // Shows only the counts of descriptors and integers, not their values.
  std::string out = "{.numFds = " + std::to_string(handle->numFds) +
                    ", .numInts = " + std::to_string(handle->numInts) + "}";
  return out;
}

std::string toString(const hidl_memory& value) {
  return "{.size = " + std::to_string(value.size()) +
         ", .name = " + toString(value.name()) + "}";
}

std::string toString(const void* value) {
  char text[32];
  snprintf(text, sizeof(text), "%p", value);
  return text;
}

namespace details {

HidlInstrumentor::HidlInstrumentor(const std::string& package,
                                   const std::string& interface)
    : package_(package), interface_(interface) {}

HidlInstrumentor::~HidlInstrumentor() = default;

std::string toHexString(uint64_t value, bool prefix) {
  char text[24];
  // For example, 255 gives "0xff", or "ff" without |prefix|.
  snprintf(text, sizeof(text), prefix ? "0x%llx" : "%llx",
           static_cast<unsigned long long>(value));
  return text;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
