// Copyright 2026 The ZiveraOS Authors

#include "encoder/extended_clipboard.h"

#include <zlib.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "gtest/gtest.h"

namespace zivera::vnc {
namespace {

// Builds a byte string from literal values, keeping zero bytes that a C string literal would end
// on.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Passes a payload through the same pointer-and-size interface that ParseExtendedClipboard takes.
ExtClipMessage Parse(const std::string& payload) {
  return ParseExtendedClipboard(
      reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

// A provide payload whose body (length word included) is `body`, zlib
// stream finished or only flushed.
std::string Provide(const std::string& body, bool finish = true) {
  z_stream stream = {};
  deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  // The 16 bytes beyond deflateBound leave room for the empty block that a Z_SYNC_FLUSH appends.
  std::string out(deflateBound(&stream, body.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // With Z_SYNC_FLUSH the stream stays unfinished, so the parser gets Z_OK instead of
  // Z_STREAM_END.
  deflate(&stream, finish ? Z_FINISH : Z_SYNC_FLUSH);
  // Keeps only the bytes deflate wrote.
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  // The flags word 0x10000001 is provide plus text.
  return Bytes({0x10, 0, 0, 1}) + out;
}

// Big-endian, matching how ParseProvide reads the length.
std::string LengthWord(uint32_t n) {
  return Bytes({static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
}

TEST(ExtendedClipboardTest, BuildersWriteTheseBytes) {
  // 0x1F in the top byte sets the five action bits 24 to 28, the last flags byte sets text, and 1
  // MiB follows as 00 10 00 00.
  EXPECT_EQ(BuildCaps(), Bytes({0x1F, 0, 0, 1, 0, 0x10, 0, 0}));
  EXPECT_EQ(BuildRequest(), Bytes({0x02, 0, 0, 1}));
  EXPECT_EQ(BuildNotify(true), Bytes({0x08, 0, 0, 1}));
  // Without text, only the notify bit is left.
  EXPECT_EQ(BuildNotify(false), Bytes({0x08, 0, 0, 0}));

  const std::string provide = BuildProvide("h\xc3\xa9");
  ASSERT_GT(provide.size(), 4u);
  EXPECT_EQ(provide.substr(0, 4), Bytes({0x10, 0, 0, 1}));
  // The body: length 4 (text and NUL), the text, the NUL.
  std::vector<uint8_t> body(64);
  // uncompress reads the buffer capacity from body_size and overwrites it with the number of bytes
  // written.
  uLongf body_size = body.size();
  ASSERT_EQ(uncompress(body.data(), &body_size,
                       reinterpret_cast<const Bytef*>(provide.data() + 4),
                       provide.size() - 4),
            Z_OK);
  EXPECT_EQ(std::string(body.begin(), body.begin() + body_size),
            Bytes({0, 0, 0, 4, 'h', 0xC3, 0xA9, 0}));

  // An empty text is a body of length 1 and a single NUL.
  const std::string empty = BuildProvide("");
  // The reset is needed because the previous uncompress left 8 in body_size.
  body_size = body.size();
  ASSERT_EQ(uncompress(body.data(), &body_size,
                       reinterpret_cast<const Bytef*>(empty.data() + 4),
                       empty.size() - 4),
            Z_OK);
  EXPECT_EQ(std::string(body.begin(), body.begin() + body_size),
            Bytes({0, 0, 0, 1, 0}));
}

TEST(ExtendedClipboardTest, Parses) {
  // Every case checks kind, flags and text. Only caps expects nonzero flags, since it is the one
  // branch that copies them. "provide without text" (format bit 1) is dropped before inflating,
  // and "body shorter than a length word" inflates to just 2 bytes.
  struct Case {
    const char* what;
    std::string payload;
    ExtClipMessage::Kind kind;
    uint32_t flags;
    std::string text;
  } const kCases[] = {
      {"too short", Bytes({0x1F, 0, 0}), ExtClipMessage::kIgnored, 0, ""},
      {"caps", Bytes({0x1F, 0, 0, 1, 0, 0x10, 0, 0}), ExtClipMessage::kCaps,
       0x1F000001, ""},
      {"caps wins over every other action", Bytes({0x03, 0, 0, 0}),
       ExtClipMessage::kCaps, 0x03000000, ""},
      {"request for text", Bytes({0x02, 0, 0, 1}), ExtClipMessage::kRequest, 0,
       ""},
      {"request without text", Bytes({0x02, 0, 0, 2}), ExtClipMessage::kIgnored,
       0, ""},
      {"peek ignores formats", Bytes({0x04, 0, 0, 0}), ExtClipMessage::kPeek, 0,
       ""},
      {"notify with text", Bytes({0x08, 0, 0, 1}), ExtClipMessage::kNotify, 0,
       ""},
      {"notify without text", Bytes({0x08, 0, 0, 0}), ExtClipMessage::kIgnored,
       0, ""},
      {"provide without text", Bytes({0x10, 0, 0, 2, 1, 2}),
       ExtClipMessage::kIgnored, 0, ""},
      {"no action", Bytes({0, 0, 0, 1}), ExtClipMessage::kIgnored, 0, ""},
      {"provide, text with NUL", Provide(LengthWord(4) + "abc" + '\0'),
       ExtClipMessage::kProvide, 0, "abc"},
      {"provide, text without NUL", Provide(LengthWord(3) + "abc"),
       ExtClipMessage::kProvide, 0, "abc"},
      {"provide, flushed stream", Provide(LengthWord(4) + "abc" + '\0', false),
       ExtClipMessage::kProvide, 0, "abc"},
      {"provide, empty text", Provide(LengthWord(0)), ExtClipMessage::kProvide,
       0, ""},
      {"provide, other formats follow",
       Provide(LengthWord(3) + "ab" + '\0' + LengthWord(2) + "{}"),
       ExtClipMessage::kProvide, 0, "ab"},
      {"provide, inner NUL kept",
       Provide(LengthWord(4) + "a" + '\0' + "b" + '\0'),
       ExtClipMessage::kProvide, 0, std::string("a\0b", 3)},
      {"provide, body shorter than a length word", Provide("ab"),
       ExtClipMessage::kIgnored, 0, ""},
      {"provide from BuildProvide", BuildProvide("gr\xc3\xbc\xc3\x9f"),
       ExtClipMessage::kProvide, 0, "gr\xc3\xbc\xc3\x9f"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ExtClipMessage message = Parse(c.payload);
    EXPECT_EQ(message.kind, c.kind);
    EXPECT_EQ(message.flags, c.flags);
    EXPECT_EQ(message.text, c.text);
  }
}

TEST(ExtendedClipboardTest, RejectsMalformedProvides) {
  // Each case pairs a payload with the warning it must log while being ignored.
  struct Case {
    const char* what;
    std::string payload;
    const char* warning;
  } const kCases[] = {
      {"length beyond the body", Provide(LengthWord(64) + "abc" + '\0'),
       "ExtClip: text_len=64 exceeds decompressed body 4"},
      {"length word of 0xFFFFFFFF", Provide(LengthWord(0xFFFFFFFF) + "x"),
       "ExtClip: text_len=4294967295 exceeds decompressed body 1"},
      {"not zlib", Bytes({0x10, 0, 0, 1}) + "plain text, no zlib",
       "ExtClip: zlib inflate failed rc=-3"},
      // More than 4 MiB inflated: the length cannot be satisfied.
      {"text beyond the inflate limit",
       Provide(LengthWord(5u << 20) + std::string(5u << 20, 'x')),
       "ExtClip: text_len=5242880 exceeds decompressed body 4194300"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Logs are captured for one case at a time, so a warning from one case cannot satisfy the
    // next.
    logging::ScopedLogCapture capture;
    EXPECT_EQ(Parse(c.payload).kind, ExtClipMessage::kIgnored);
    // The reported body is the inflated size less 4: "abc\0" gives 4, "x" gives 1, and the 5 MiB
    // text is cut at 4 MiB, so 4194304 - 4 = 4194300. rc=-3 is zlib's Z_DATA_ERROR for input that
    // is not a zlib stream.
    EXPECT_TRUE(capture.Contains(c.warning));
  }
  // Cut off in the middle of the stream: whatever inflated is used.
  std::string truncated = Provide(LengthWord(4) + "abc" + '\0');
  // Halving the compressed payload leaves at most part of the body. Whichever check in
  // ParseProvide stops it, the result must be kIgnored.
  truncated.resize(truncated.size() / 2);
  EXPECT_EQ(Parse(truncated).kind, ExtClipMessage::kIgnored);
}

}  // namespace
}  // namespace zivera::vnc
