/*
 * Builds one command's text. Each Add method appends formatted text to parameters_ and returns
 * *this so calls can be chained; all of them do nothing while inert() holds. Output writes header_
 * and then the parameters into a ByteChain, and empties parameters_.
 */
#include "labeldrv/command/ccmd.h"

#include <stdio.h>

namespace labeldrv {

CCmd& CCmd::AddChar(char value) {
  if (!inert())
    parameters_.AppendByte(static_cast<uint8_t>(value));
  return *this;
}

CCmd& CCmd::AddInt(int value) {
  if (!inert()) {
    char text[16];
    // The buffer holds the longest 32-bit value, "-2147483648", which is 11 characters.
    int length = snprintf(text, sizeof(text), "%d", value);
    parameters_.Append(text, static_cast<size_t>(length));
  }
  return *this;
}

CCmd& CCmd::AddUnsigned(unsigned value) {
  if (!inert()) {
    char text[16];
    int length = snprintf(text, sizeof(text), "%u", value);
    parameters_.Append(text, static_cast<size_t>(length));
  }
  return *this;
}

CCmd& CCmd::AddFloat(float value) {
  if (!inert()) {
    // The shortest form with six significant digits: 0.5, 1, 2.5.
    char text[32];
    int length = snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    parameters_.Append(text, static_cast<size_t>(length));
  }
  return *this;
}

CCmd& CCmd::AddText(std::string_view text) {
  if (!inert())
    parameters_.Append(text);
  return *this;
}

CCmd& CCmd::AddChar4(std::string_view text) {
  // Appends at most the first four characters; shorter text is appended as it is, without padding.
  return AddText(text.substr(0, 4));
}

// For example, AddPair(3, -4) appends "3,-4".
CCmd& CCmd::AddPair(int first, int second) {
  AddInt(first);
  AddChar(',');
  return AddInt(second);
}

void CCmd::Output(ByteChain* buffer) {
  if (inert())
    return;
  buffer->Append(header_);
  // The failure is copied over before Clear below resets parameters_' flag.
  if (!parameters_.ok())
    buffer->MarkFailed();
  parameters_.ForEachSegment([buffer](const uint8_t* bytes, size_t length) {
    buffer->Append(bytes, length);
  });
  parameters_.Clear();
}

}  // namespace labeldrv
