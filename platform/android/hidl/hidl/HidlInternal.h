#ifndef HIDL_HIDLINTERNAL_H_
#define HIDL_HIDLINTERNAL_H_

#include <stdint.h>

#include <array>
#include <string>

namespace android {
namespace hardware {
namespace details {

// Tags the generated classes carry so templates can tell them apart.
struct i_tag {};
struct bnhw_tag {};
struct bphw_tag {};
struct bs_tag {};

// Every value of a generated enum; hidl-gen specialises it per enum in
// headers. The specialisations are not inline, so the template has
// internal linkage: every file holds its own copy instead of clashing
// with the others at link time.
inline namespace {
template <typename T>
constexpr std::array<T, 0> hidl_enum_values = {};
}  // namespace

// A pointer that takes 8 bytes on every architecture, so that structures
// keep one layout on the wire.
template <typename T>
struct hidl_pointer {
  hidl_pointer() : pad_(0) {}
  hidl_pointer(T* pointer) : hidl_pointer() { pointer_ = pointer; }  // NOLINT
  hidl_pointer(const hidl_pointer& other) : hidl_pointer() {
    pointer_ = other.pointer_;
  }
  hidl_pointer& operator=(const hidl_pointer& other) {
    pointer_ = other.pointer_;
    return *this;
  }
  hidl_pointer& operator=(T* pointer) {
    pointer_ = pointer;
    return *this;
  }

  operator T*() const { return pointer_; }
  T* get() const { return pointer_; }
  T& operator*() const { return *pointer_; }
  T* operator->() const { return pointer_; }
  T& operator[](size_t index) const { return pointer_[index]; }

 private:
  union {
    T* pointer_;
    uint64_t pad_;
  };
};

// Instrumentation hooks of debuggable builds. This runtime never enables
// them; the generated classes still derive from it.
class HidlInstrumentor {
 public:
  HidlInstrumentor(const std::string& package, const std::string& interface);
  virtual ~HidlInstrumentor();

 protected:
  void configureInstrumentation(bool /* log */ = true) {}

  const std::string package_;
  const std::string interface_;
};

std::string toHexString(uint64_t value, bool prefix = true);

template <typename T>
std::string toHexString(T value, bool prefix = true) {
  return toHexString(static_cast<uint64_t>(value), prefix);
}

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HIDL_HIDLINTERNAL_H_
