// Copyright 2026 The ZiveraOS Authors
// Reverse table from X11 keysym to Linux evdev key code, compiled from an
// XKB keymap. Built once by its owner; lookups are single hash finds.

#ifndef INPUT_KEYSYM_MAP_H_
#define INPUT_KEYSYM_MAP_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace zivera::vnc::input {

class KeysymMap {
 public:
  struct KeyEntry {
    uint16_t keycode = 0;  // evdev code: XKB code - 8
    bool shifted = false;  // found on shift level 1, not level 0
  };

  KeysymMap();
  KeysymMap(const KeysymMap&) = delete;
  KeysymMap& operator=(const KeysymMap&) = delete;

  // Unset names take libxkbcommon's defaults (and its XKB_DEFAULT_*
  // environment variables). Failures are logged and leave the map empty.
  void Build(const std::optional<std::string>& rules = std::nullopt,
             const std::optional<std::string>& model = std::nullopt,
             const std::optional<std::string>& layout = std::nullopt,
             const std::optional<std::string>& variant = std::nullopt,
             const std::optional<std::string>& options = std::nullopt);

  // The key code, 0 when no key produces `keysym`; `shifted` (optional)
  // receives whether the key needs shift level 1.
  uint16_t Lookup(uint32_t keysym, bool* shifted = nullptr) const;

  size_t size() const { return map_.size(); }

 private:
  std::unordered_map<uint32_t, KeyEntry> map_;
};

}  // namespace zivera::vnc::input

#endif  // INPUT_KEYSYM_MAP_H_
