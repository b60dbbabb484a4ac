#ifndef CAPTURE_DISPLAY_PREFERENCE_H_
#define CAPTURE_DISPLAY_PREFERENCE_H_

#include <cstdint>

namespace zivera::vnc::capture {

// Which kind of display to capture when several are lit.
enum class DisplayPreference : int32_t {
  kAny = 0,
  kInternal = 1,
  kExternal = 2,
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_DISPLAY_PREFERENCE_H_
