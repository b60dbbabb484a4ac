/*
 * Gathers the bindings headers and the small helpers that generated code calls. Pointer targets
 * and strings are read straight from wire data that has already been validated, and value equality
 * and cloning recurse through unique_ptr, vectors and maps of them, so a generated struct can
 * compare and copy its nested fields.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_GENERATED_CODE_SUPPORT_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_GENERATED_CODE_SUPPORT_H_

// Everything the generated bindings refer to.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "mojo/public/cpp/bindings/associated_receiver.h"
#include "mojo/public/cpp/bindings/associated_remote.h"
#include "mojo/public/cpp/bindings/binding.h"
#include "mojo/public/cpp/bindings/interface_ptr.h"
#include "mojo/public/cpp/bindings/lib/message_builder.h"
#include "mojo/public/cpp/bindings/lib/message_header.h"
#include "mojo/public/cpp/bindings/lib/serialization_buffer.h"
#include "mojo/public/cpp/bindings/lib/serialization_context.h"
#include "mojo/public/cpp/bindings/lib/validation_context.h"
#include "mojo/public/cpp/bindings/lib/wire_io.h"
#include "mojo/public/cpp/bindings/message.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/platform/platform_handle.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/public/cpp/system/handle.h"

namespace mojo::internal {

// The target of an already validated pointer field, or null.
inline const uint8_t* PointerTarget(const uint8_t* field) {
  // Offsets are counted from the field itself and 0 means null, so a field at byte 16 holding 24
  // points at byte 40.
  uint64_t offset = ReadWire<uint64_t>(field);
  return offset ? field + offset : nullptr;
}

inline std::string ReadString(const uint8_t* array) {
  // A wire array has an 8-byte header with its element count at +4, and the characters follow at
  // +8 with no terminator.
  return std::string(reinterpret_cast<const char*>(array + 8),
                     ReadWire<uint32_t>(array + 4));
}

template <typename T>
bool ValueEquals(const T& a, const T& b) {
  // Plain values compare with ==; the overloads below handle owned pointers and containers of
  // them.
  return a == b;
}
template <typename T>
bool ValueEquals(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
  // Two nulls are equal, while a null and a non-null value never are.
  if (!a || !b)
    return !a && !b;
  // Non-null values compare deeply through their own Equals.
  return a->Equals(*b);
}
template <typename T>
bool ValueEquals(const std::vector<std::unique_ptr<T>>& a,
                 const std::vector<std::unique_ptr<T>>& b) {
  // A size mismatch fails at once, before any element is compared.
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!ValueEquals(a[i], b[i]))
      return false;
  }
  return true;
}

template <typename K, typename T>
bool ValueEquals(const std::map<K, std::unique_ptr<T>>& a,
                 const std::map<K, std::unique_ptr<T>>& b) {
  if (a.size() != b.size())
    return false;
  // Both maps are walked in key order, so equal maps line up entry by entry and a difference in
  // keys or values fails at the first mismatch.
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (!(i->first == j->first) || !ValueEquals(i->second, j->second))
      return false;
  }
  return true;
}

template <typename T>
std::unique_ptr<T> CloneValue(const std::unique_ptr<T>& value) {
  // Null stays null; anything else is deep-copied through its own Clone.
  return value ? value->Clone() : nullptr;
}
template <typename T>
std::vector<std::unique_ptr<T>> CloneValue(
    const std::vector<std::unique_ptr<T>>& values) {
  std::vector<std::unique_ptr<T>> result;
  // Reserving first means the result never reallocates while it is being filled.
  result.reserve(values.size());
  for (const auto& value : values)
    result.push_back(CloneValue(value));
  return result;
}

template <typename K, typename T>
std::map<K, std::unique_ptr<T>> CloneValue(
    const std::map<K, std::unique_ptr<T>>& values) {
  std::map<K, std::unique_ptr<T>> result;
  // Each entry keeps its key, and its value is cloned deeply, or stays null if it was null.
  for (const auto& [key, value] : values)
    result.emplace(key, CloneValue(value));
  return result;
}

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_GENERATED_CODE_SUPPORT_H_
