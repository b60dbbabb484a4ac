/*
 * Checks that values written into a MethodCall with MessageWriter read back through MessageReader
 * with the same types, values and signatures. The cases cover every basic type in order, a pop of
 * the wrong type leaving the reader in place, nested arrays, structs, dictionaries and variants
 * with the byte and string array helpers, a file descriptor that still works after the caller's
 * copy is closed, and the name and text of an ErrorResponse. Each test writes the whole body first
 * and only then opens a reader on the same message.
 */
#include "dbus/message.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dbus {
namespace {

// Writes values at the edges of their ranges (65535, 4000000000, UINT64_MAX, a negative 64-bit
// value) and checks that each comes back unchanged.
TEST(MessageTest, BasicValuesReadBackInOrder) {
  MethodCall call("org.zivera.Test", "Method");
  MessageWriter writer(&call);
  writer.AppendByte(0xfe);
  writer.AppendBool(true);
  writer.AppendInt16(-2);
  writer.AppendUint16(65535);
  writer.AppendInt32(-70000);
  writer.AppendUint32(4000000000u);
  writer.AppendInt64(-(int64_t{1} << 40));
  writer.AppendUint64(UINT64_MAX);
  writer.AppendDouble(2.5);
  writer.AppendString("text");
  writer.AppendObjectPath(ObjectPath("/a/b"));
  // One type code per append, in order: y byte, b bool, n int16, q uint16, i int32, u uint32, x
  // int64, t uint64, d double, s string, o object path.
  EXPECT_EQ(call.GetSignature(), "ybnqiuxtdso");

  MessageReader reader(&call);
  uint8_t byte = 0;
  bool boolean = false;
  int16_t int16 = 0;
  uint16_t uint16 = 0;
  int32_t int32 = 0;
  uint32_t uint32 = 0;
  int64_t int64 = 0;
  uint64_t uint64 = 0;
  double floating = 0;
  std::string text;
  ObjectPath path;
  ASSERT_TRUE(reader.PopByte(&byte));
  ASSERT_TRUE(reader.PopBool(&boolean));
  ASSERT_TRUE(reader.PopInt16(&int16));
  ASSERT_TRUE(reader.PopUint16(&uint16));
  ASSERT_TRUE(reader.PopInt32(&int32));
  ASSERT_TRUE(reader.PopUint32(&uint32));
  ASSERT_TRUE(reader.PopInt64(&int64));
  ASSERT_TRUE(reader.PopUint64(&uint64));
  ASSERT_TRUE(reader.PopDouble(&floating));
  ASSERT_TRUE(reader.PopString(&text));
  ASSERT_TRUE(reader.PopObjectPath(&path));
  // All eleven values have been consumed, so nothing is left to read.
  EXPECT_FALSE(reader.HasMoreData());
  EXPECT_EQ(byte, 0xfe);
  EXPECT_TRUE(boolean);
  EXPECT_EQ(int16, -2);
  EXPECT_EQ(uint16, 65535);
  EXPECT_EQ(int32, -70000);
  EXPECT_EQ(uint32, 4000000000u);
  EXPECT_EQ(int64, -(int64_t{1} << 40));
  EXPECT_EQ(uint64, UINT64_MAX);
  EXPECT_EQ(floating, 2.5);
  EXPECT_EQ(text, "text");
  EXPECT_EQ(path.value(), "/a/b");
}

// A failed pop leaves the reader on the same argument, so the string is still readable after three
// attempts with the wrong type.
TEST(MessageTest, MismatchedTypeDoesNotAdvance) {
  MethodCall call("org.zivera.Test", "Method");
  MessageWriter writer(&call);
  writer.AppendString("s");
  MessageReader reader(&call);
  int32_t number = 0;
  bool boolean = false;
  base::ScopedFD fd;
  EXPECT_FALSE(reader.PopInt32(&number));
  EXPECT_FALSE(reader.PopBool(&boolean));
  EXPECT_FALSE(reader.PopFileDescriptor(&fd));
  EXPECT_EQ(reader.GetDataType(), Message::STRING);
  std::string text;
  EXPECT_TRUE(reader.PopString(&text));
  // Once the only argument is consumed, a further pop fails and the reported type becomes
  // INVALID_DATA.
  EXPECT_FALSE(reader.PopString(&text));
  EXPECT_EQ(reader.GetDataType(), Message::INVALID_DATA);
}

TEST(MessageTest, NestedContainersAndSignatures) {
  MethodCall call("org.zivera.Test", "Method");
  MessageWriter writer(&call);
  // Sub-writers start unattached; OpenArray, OpenStruct and OpenVariant bind them to the new
  // container, and the test closes each one before its parent appends again.
  MessageWriter array(nullptr);
  writer.OpenArray("(si)", &array);
  for (int i = 0; i < 2; ++i) {
    MessageWriter entry(nullptr);
    array.OpenStruct(&entry);
    entry.AppendString("n" + std::to_string(i));
    entry.AppendInt32(i);
    array.CloseContainer(&entry);
  }
  writer.CloseContainer(&array);
  MessageWriter empty(nullptr);
  // An empty dictionary array still adds a{sv} to the signature, because the element signature is
  // given when the array is opened.
  writer.OpenArray("{sv}", &empty);
  writer.CloseContainer(&empty);
  MessageWriter variant(nullptr);
  writer.OpenVariant("u", &variant);
  variant.AppendUint32(9);
  writer.CloseContainer(&variant);
  const uint8_t bytes[] = {1, 0, 2};
  writer.AppendArrayOfBytes(bytes, sizeof(bytes));
  writer.AppendArrayOfStrings({"x", "y"});
  // a(si) from the struct array, a{sv} from the empty dictionary, v from the variant, then ay and
  // as from the two helpers.
  EXPECT_EQ(call.GetSignature(), "a(si)a{sv}vayas");

  MessageReader reader(&call);
  // The full signature of the next argument, including its contents, can be read before popping
  // it.
  EXPECT_EQ(reader.GetDataSignature(), "a(si)");
  MessageReader array_reader(nullptr);
  ASSERT_TRUE(reader.PopArray(&array_reader));
  for (int i = 0; i < 2; ++i) {
    MessageReader entry(nullptr);
    ASSERT_TRUE(array_reader.PopStruct(&entry));
    std::string name;
    int32_t value = -1;
    ASSERT_TRUE(entry.PopString(&name));
    ASSERT_TRUE(entry.PopInt32(&value));
    EXPECT_EQ(name, "n" + std::to_string(i));
    EXPECT_EQ(value, i);
  }
  EXPECT_FALSE(array_reader.HasMoreData());
  MessageReader empty_reader(nullptr);
  ASSERT_TRUE(reader.PopArray(&empty_reader));
  // An array with no elements pops successfully and has nothing in it.
  EXPECT_FALSE(empty_reader.HasMoreData());
  MessageReader variant_reader(nullptr);
  ASSERT_TRUE(reader.PopVariant(&variant_reader));
  uint32_t inner = 0;
  ASSERT_TRUE(variant_reader.PopUint32(&inner));
  EXPECT_EQ(inner, 9u);
  const uint8_t* data = nullptr;
  size_t length = 0;
  // The bytes come back as a pointer and a length and are copied into a vector for the comparison.
  ASSERT_TRUE(reader.PopArrayOfBytes(&data, &length));
  EXPECT_EQ(std::vector<uint8_t>(data, data + length),
            std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
  std::vector<std::string> strings;
  ASSERT_TRUE(reader.PopArrayOfStrings(&strings));
  EXPECT_EQ(strings, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(reader.HasMoreData());
}

// Uses a pipe to show that the descriptor popped from the message refers to the same pipe after
// the test has closed its own write end.
TEST(MessageTest, FileDescriptorIsDuplicatedBothWays) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  base::ScopedFD read_end(fds[0]);
  base::ScopedFD write_end(fds[1]);
  MethodCall call("org.zivera.Test", "Method");
  MessageWriter writer(&call);
  writer.AppendFileDescriptor(write_end.get());
  // The message keeps its own copy.
  write_end.reset();

  base::ScopedFD popped;
  MessageReader reader(&call);
  ASSERT_TRUE(reader.PopFileDescriptor(&popped));
  ASSERT_TRUE(popped.is_valid());
  // A byte written through the popped descriptor that arrives at the read end proves it is a
  // working copy of the write end.
  ASSERT_EQ(write(popped.get(), "x", 1), 1);
  char c = 0;
  ASSERT_EQ(read(read_end.get(), &c, 1), 1);
  EXPECT_EQ(c, 'x');
}

// FromMethodCall builds an error reply to |call| that carries the given error name and text.
TEST(MessageTest, ErrorResponseCarriesNameAndMessage) {
  MethodCall call("org.zivera.Test", "Method");
  std::unique_ptr<ErrorResponse> error = ErrorResponse::FromMethodCall(
      &call, "org.zivera.Test.Error.Bad", "bad things");
  EXPECT_EQ(error->GetMessageType(), Message::MESSAGE_ERROR);
  EXPECT_EQ(error->GetErrorName(), "org.zivera.Test.Error.Bad");
  EXPECT_EQ(error->GetErrorMessage(), "bad things");
}

}  // namespace
}  // namespace dbus
