// Copyright 2026 The ZiveraOS Authors
// Display lists as the browser might report them, through the JSON writer of
// ListDisplays: the answer must always be valid UTF-8 and strict JSON that
// carries every display.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "base/strings/utf8.h"
#include "daemon/display_list_json.h"
#include "testing/strict_json.h"

namespace {

// Cursor over the fuzz input. Reads past the end give zeros instead of failing.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }

  template <typename T>
  T Take() {
    T value{};
    // Copies at most the bytes left, and a short tail fills only the low-address bytes of a zeroed
    // value. For example, with 3 bytes left, an int64 gets bytes 0 to 2 from the input and the
    // rest zero.
    const size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
    memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }

  std::string TakeString() {
    // One-byte length prefix, clipped to what remains, so a name is at most 255 bytes.
    size_t length = Take<uint8_t>();
    if (length > size_)
      length = size_;
    std::string text(reinterpret_cast<const char*>(data_), length);
    data_ += length;
    size_ -= length;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zivera::vnc::daemon::DisplayListing;
  using zivera::vnc::daemon::ListedDisplay;
  Input input(data, size);
  DisplayListing listing;
  static const char* const kModes[] = {"disabled", "kms", "framesink"};
  // Modulo 3 keeps the index inside kModes. Empty input picks "disabled" because Take returns
  // zero.
  listing.mode = kModes[input.Take<uint8_t>() % 3];
  listing.current = input.Take<int64_t>();
  // A display is added while any byte remains, even when its later fields run out and read as
  // zero. The list is capped at 64.
  while (!input.empty() && listing.displays.size() < 64) {
    ListedDisplay display;
    display.id = input.Take<int64_t>();
    display.width = input.Take<int32_t>();
    display.height = input.Take<int32_t>();
    display.is_primary = input.Take<uint8_t>() & 1;
    display.name = input.TakeString();
    listing.displays.push_back(std::move(display));
  }

  const std::string json = zivera::vnc::daemon::DisplayListJson(listing);
  // abort makes the fuzzer record the input as a crash.
  if (!base::IsStringUTF8(json))
    abort();
  std::string error;
  auto value = zivera::test::ParseStrictJson(json, &error);
  if (!value)
    abort();
  const zivera::test::JsonValue* displays = value->Find("displays");
  if (!displays || displays->array.size() != listing.displays.size())
    abort();
  for (size_t i = 0; i < listing.displays.size(); ++i) {
    const zivera::test::JsonValue* id = displays->array[i].Find("id");
    // The id must come back as a JSON string holding its decimal text, so -5 is expected as "-5".
    if (!id || id->string != std::to_string(listing.displays[i].id))
      abort();
    // Valid names without control characters pass unchanged.
    const std::string& name = listing.displays[i].name;
    bool plain = base::IsStringUTF8(name);
    // The cast to uint8_t keeps bytes 0x80 and above from counting as control characters. Only
    // bytes below 0x20, or invalid UTF-8, exempt a name from the comparison.
    for (char c : name)
      plain = plain && static_cast<uint8_t>(c) >= 0x20;
    if (plain && displays->array[i].Find("name")->string != name)
      abort();
  }
  return 0;
}
