// Copyright 2026 The ZiveraOS Authors

#include "input/keysym_map.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "base/logging.h"

namespace zivera::vnc::input {

namespace {

// XKB key codes are evdev codes plus 8; codes below 8 have no evdev key.
constexpr xkb_keycode_t kEvdevOffset = 8;

struct ContextDeleter {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

const char* NameOrNull(const std::optional<std::string>& name) {
  return name ? name->c_str() : nullptr;
}

}  // namespace

KeysymMap::KeysymMap() {
  map_.max_load_factor(1.0f);
}

void KeysymMap::Build(const std::optional<std::string>& rules,
                      const std::optional<std::string>& model,
                      const std::optional<std::string>& layout,
                      const std::optional<std::string>& variant,
                      const std::optional<std::string>& options) {
  map_.clear();

  std::unique_ptr<xkb_context, ContextDeleter> context(
      xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  if (!context) {
    LOG(ERROR) << "xkb_context_new failed; keysym map will be empty";
    return;
  }
  const xkb_rule_names names = {
      .rules = NameOrNull(rules),
      .model = NameOrNull(model),
      .layout = NameOrNull(layout),
      .variant = NameOrNull(variant),
      .options = NameOrNull(options),
  };
  std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(xkb_keymap_new_from_names(
      context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) {
    LOG(ERROR) << "xkb_keymap_new_from_names failed; keysym map will be empty";
    return;
  }

  const xkb_keycode_t min_code = xkb_keymap_min_keycode(keymap.get());
  const xkb_keycode_t max_code = xkb_keymap_max_keycode(keymap.get());
  for (xkb_keycode_t code = min_code; code <= max_code; ++code) {
    if (code < kEvdevOffset)
      continue;
    const uint16_t evdev_code = static_cast<uint16_t>(code - kEvdevOffset);
    for (xkb_level_index_t level = 0; level < 2; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count =
          xkb_keymap_key_get_syms_by_level(keymap.get(), code,
                                           /*layout=*/0, level, &syms);
      for (int i = 0; i < count; ++i) {
        if (syms[i] == XKB_KEY_NoSymbol)
          continue;
        const KeyEntry entry{evdev_code, level == 1};
        auto [it, inserted] = map_.try_emplace(syms[i], entry);
        // An unshifted position beats a shifted one found on a lower code.
        if (!inserted && level == 0 && it->second.shifted)
          it->second = entry;
      }
    }
  }
  VLOG(1) << "Built keysym map with " << map_.size() << " entries";
}

uint16_t KeysymMap::Lookup(uint32_t keysym, bool* shifted) const {
  auto it = map_.find(keysym);
  if (shifted)
    *shifted = it != map_.end() && it->second.shifted;
  return it == map_.end() ? 0 : it->second.keycode;
}

}  // namespace zivera::vnc::input
