#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_WIRE_IO_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_WIRE_IO_H_

#include <cstdint>
#include <cstring>

namespace mojo::internal {

// Unaligned-safe little-endian loads; every supported target is
// little-endian, as the wire format is.
template <typename T>
inline T ReadWire(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

template <typename T>
inline void WriteWire(void* p, T value) {
  std::memcpy(p, &value, sizeof(T));
}

inline bool ReadWireBit(const void* p, int bit) {
  return (*static_cast<const uint8_t*>(p) >> bit) & 1;
}

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_WIRE_IO_H_
