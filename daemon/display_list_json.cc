// Copyright 2026 The ZiveraOS Authors

#include "daemon/display_list_json.h"

#include <stdio.h>

namespace zivera::vnc::daemon {
namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `text` (Unicode
// table 3-7), or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80)
    return 1;
  size_t length;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;  // no overlong forms
    if (lead == 0xED)
      high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length)
    return 0;
  if (byte(1) < low || byte(1) > high)
    return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF)
      return 0;
  }
  return length;
}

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
    const size_t length = Utf8SequenceLength(text);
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
    const bool active = display.id == listing.current ||
                        (listing.current == 0 && display.is_primary);
    if (i > 0)
      json += ",";
    AppendDisplay(&json, display, active);
  }
  json += "],\"mode\":" + JsonString(listing.mode) + "}";
  return json;
}

}  // namespace zivera::vnc::daemon
