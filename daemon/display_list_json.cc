// Copyright 2026 The ZiveraOS Authors

#include "daemon/display_list_json.h"

#include <stdio.h>

#include "base/strings/utf8.h"

namespace zivera::vnc::daemon {
namespace {

// Appended once for each byte that base::Utf8SequenceLength rejects, so every name comes out as
// valid UTF-8 whatever bytes it held.
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// The keys go out in ascending byte order, matching the outer object. Width and height are plain
// JSON numbers, but the id is a quoted decimal string.
void AppendDisplay(std::string* json, const ListedDisplay& display,
                   bool active) {
  *json += "{\"active\":";
  *json += active ? "true" : "false";
  *json += ",\"height\":" + std::to_string(display.height);
  *json += ",\"id\":\"" + std::to_string(display.id) + "\"";
  *json += ",\"isPrimary\":";
  *json += display.is_primary ? "true" : "false";
  *json += ",\"name\":" + JsonString(display.name);
  *json += ",\"width\":" + std::to_string(display.width);
  *json += "}";
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const size_t length = base::Utf8SequenceLength(text);
    // A length of 0 means no valid sequence starts here. Only one byte is dropped before trying
    // again, so a truncated two-byte tail becomes two replacement characters.
    if (length == 0) {
      out += kReplacementCharacter;
      text.remove_prefix(1);
      continue;
    }
    const char c = text[0];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<uint8_t>(c) < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out + "\"";
}

std::string DisplayListJson(const DisplayListing& listing) {
  std::string json = "{\"current\":\"" + std::to_string(listing.current) +
                     "\",\"displays\":[";
  for (size_t i = 0; i < listing.displays.size(); ++i) {
    const ListedDisplay& display = listing.displays[i];
    // With current 0, the primary display is marked active. Otherwise only the display whose id
    // equals current is active.
    const bool active = display.id == listing.current ||
                        (listing.current == 0 && display.is_primary);
    if (i > 0)
      json += ",";
    AppendDisplay(&json, display, active);
  }
  // The mode comes last because "mode" sorts after "displays".
  json += "],\"mode\":" + JsonString(listing.mode) + "}";
  return json;
}

}  // namespace zivera::vnc::daemon
