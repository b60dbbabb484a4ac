// Copyright 2026 The ZiveraOS Authors
// The JSON answer of the D-Bus method ListDisplays. Display names come from
// the browser unchecked, so the writer makes valid UTF-8 of them.

#ifndef DAEMON_DISPLAY_LIST_JSON_H_
#define DAEMON_DISPLAY_LIST_JSON_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace zivera::vnc::daemon {

struct ListedDisplay {
  int64_t id = 0;
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  bool is_primary = false;
};

struct DisplayListing {
  std::string mode;  // "disabled", "kms" or "framesink"
  int64_t current = 0;
  std::vector<ListedDisplay> displays;
};

// One compact object with the keys in ascending byte order:
// {"current":"<id>","displays":[{"active":…,"height":…,"id":"<id>",
// "isPrimary":…,"name":"…","width":…},…],"mode":"…"}. Ids are decimal
// strings (64-bit values do not survive JavaScript numbers).
std::string DisplayListJson(const DisplayListing& listing);

// `text` as a JSON string literal: invalid UTF-8 becomes U+FFFD, quotes,
// backslashes and control characters are escaped.
std::string JsonString(std::string_view text);

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_DISPLAY_LIST_JSON_H_
