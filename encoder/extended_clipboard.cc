// Copyright 2026 The ZiveraOS Authors

#include "encoder/extended_clipboard.h"

#include <zlib.h>

#include <ios>
#include <memory>
#include <vector>

#include "base/logging.h"

namespace zivera::vnc {

namespace {

// Reads four bytes as a big-endian integer. Both callers first make sure four bytes are there:
// ParseExtendedClipboard through size, ParseProvide through produced.
uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Appends the value most significant byte first, the order ReadU32 reads, so 1 << 20 becomes 00 10
// 00 00.
void AppendU32(std::string* out, uint32_t value) {
  out->push_back(static_cast<char>(value >> 24));
  out->push_back(static_cast<char>(value >> 16));
  out->push_back(static_cast<char>(value >> 8));
  out->push_back(static_cast<char>(value));
}

// A default message, with kind kIgnored, flags 0 and empty text.
ExtClipMessage Ignored() {
  return ExtClipMessage();
}

// body is the zlib stream after the flags word. Only what one inflate call fits into
// kExtClipInflateLimit bytes is examined, so a longer text fails the length check below rather
// than being returned in part.
ExtClipMessage ParseProvide(const uint8_t* body, size_t size) {
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) {
    LOG(WARNING) << "ExtClip: inflateInit failed";
    return Ignored();
  }
  // Only the inflated bytes are ever read, so the buffer is not cleared.
  auto out = std::make_unique_for_overwrite<uint8_t[]>(kExtClipInflateLimit);
  // zlib counts in 32 bits; anything beyond cannot inflate within the limit
  // anyway.
  stream.next_in = const_cast<Bytef*>(body);
  stream.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
  stream.next_out = out.get();
  stream.avail_out = static_cast<uInt>(kExtClipInflateLimit);
  // One Z_SYNC_FLUSH call serves both a finished stream (Z_STREAM_END) and one the sender only
  // flushed (Z_OK).
  const int rc = inflate(&stream, Z_SYNC_FLUSH);
  const size_t produced = kExtClipInflateLimit - stream.avail_out;
  // produced is taken before the stream is released, and the release comes before any of the
  // returns below.
  inflateEnd(&stream);
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
    LOG(WARNING) << "ExtClip: zlib inflate failed rc=" << rc;
    return Ignored();
  }
  // An inflated body of fewer than four bytes, such as "ab", cannot hold the length word.
  if (produced < 4)
    return Ignored();
  const uint32_t length = ReadU32(out.get());
  // produced is at least 4 here, so produced - 4 cannot wrap. A length of 0xFFFFFFFF over one text
  // byte fails as 4294967295 > 1.
  if (length > produced - 4) {
    LOG(WARNING) << "ExtClip: text_len=" << length
                 << " exceeds decompressed body " << (produced - 4);
    return Ignored();
  }
  ExtClipMessage message;
  message.kind = ExtClipMessage::kProvide;
  size_t text_length = length;
  // Drops one NUL only when it is the last counted byte, so length 4 over "abc\0" gives "abc".
  // Bytes after the counted length, such as further formats, are not read.
  if (text_length > 0 && out[4 + text_length - 1] == 0)
    --text_length;
  message.text.assign(reinterpret_cast<const char*>(out.get() + 4),
                      text_length);
  return message;
}

}  // namespace

// Only the first set action counts, tested in the order caps, request, peek, notify, provide. For
// example, 0x03000000 sets both caps and request and yields kCaps.
ExtClipMessage ParseExtendedClipboard(const uint8_t* data, size_t size) {
  if (!data || size < 4)
    return Ignored();
  const uint32_t flags = ReadU32(data);
  const bool text = flags & kExtClipFormatText;
  if (flags & kExtClipActionCaps) {
    VLOG(1) << "ExtClip: client caps flags=0x" << std::hex << flags;
    ExtClipMessage message;
    message.kind = ExtClipMessage::kCaps;
    message.flags = flags;
    return message;
  }
  if (flags & kExtClipActionRequest) {
    ExtClipMessage message;
    message.kind = text ? ExtClipMessage::kRequest : ExtClipMessage::kIgnored;
    return message;
  }
  if (flags & kExtClipActionPeek) {
    ExtClipMessage message;
    message.kind = ExtClipMessage::kPeek;
    return message;
  }
  if (flags & kExtClipActionNotify) {
    ExtClipMessage message;
    message.kind = text ? ExtClipMessage::kNotify : ExtClipMessage::kIgnored;
    return message;
  }
  // Provide is the only action whose body is parsed past the flags word.
  if ((flags & kExtClipActionProvide) && text)
    return ParseProvide(data + 4, size - 4);
  return Ignored();
}

std::string BuildCaps() {
  std::string out;
  // A single size word follows, for the single format (text) that is announced.
  AppendU32(&out, kExtClipActionCaps | kExtClipActionRequest |
                      kExtClipActionPeek | kExtClipActionNotify |
                      kExtClipActionProvide | kExtClipFormatText);
  AppendU32(&out, kExtClipMaxUnsolicitedText);
  return out;
}

std::string BuildRequest() {
  std::string out;
  AppendU32(&out, kExtClipActionRequest | kExtClipFormatText);
  return out;
}

std::string BuildNotify(bool has_text) {
  std::string out;
  AppendU32(&out, kExtClipActionNotify | (has_text ? kExtClipFormatText : 0));
  return out;
}

std::string BuildProvide(std::string_view text) {
  std::string body;
  body.reserve(text.size() + 5);
  // The length counts the trailing NUL, so "h\xc3\xa9" (3 bytes) is sent as 4. The reserve of size
  // + 5 covers the length word and the NUL.
  AppendU32(&body, static_cast<uint32_t>(text.size() + 1));
  body.append(text);
  body.push_back('\0');

  // compressBound is the worst case. compress2 then lowers compressed_size to the bytes it
  // actually wrote, and only those are appended.
  uLongf compressed_size = compressBound(body.size());
  std::vector<Bytef> compressed(compressed_size);
  if (compress2(compressed.data(), &compressed_size,
                reinterpret_cast<const Bytef*>(body.data()), body.size(),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    LOG(WARNING) << "ExtClip: zlib compress failed";
    return std::string();
  }
  std::string out;
  AppendU32(&out, kExtClipActionProvide | kExtClipFormatText);
  out.append(reinterpret_cast<const char*>(compressed.data()), compressed_size);
  return out;
}

}  // namespace zivera::vnc
