/*
 * Maps C++ types to D-Bus signatures and to the matching MessageWriter and MessageReader calls
 * through DBusType specializations; the free functions at the end dispatch on T. Basic types come
 * from one macro, and file descriptors travel as raw numbers but are read into a ScopedFD. Vectors
 * nest recursively, so std::vector<std::vector<int32_t>> has signature "aai".
 */
#ifndef BRILLO_DBUS_DATA_SERIALIZATION_H_
#define BRILLO_DBUS_DATA_SERIALIZATION_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "dbus/message.h"
#include "dbus/object_path.h"

// Typed reading and writing of D-Bus arguments for the method handlers and
// signals of DBusObject.
namespace brillo::dbus_utils {

// Declared but never defined, so a type without a specialization fails to compile.
template <typename T>
struct DBusType;

// Name selects the AppendX/PopX pair; for example, Int32 forwards to AppendInt32 and PopInt32.
#define ZIVERA_BRILLO_DBUS_BASIC_TYPE(T, code, Name)                 \
  template <>                                                        \
  struct DBusType<T> {                                               \
    static std::string GetSignature() { return code; }               \
    static void Write(dbus::MessageWriter* writer, const T& value) { \
      writer->Append##Name(value);                                   \
    }                                                                \
    static bool Read(dbus::MessageReader* reader, T* value) {        \
      return reader->Pop##Name(value);                               \
    }                                                                \
  };

ZIVERA_BRILLO_DBUS_BASIC_TYPE(bool, "b", Bool)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(uint8_t, "y", Byte)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(int16_t, "n", Int16)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(uint16_t, "q", Uint16)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(int32_t, "i", Int32)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(uint32_t, "u", Uint32)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(int64_t, "x", Int64)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(uint64_t, "t", Uint64)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(double, "d", Double)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(std::string, "s", String)
ZIVERA_BRILLO_DBUS_BASIC_TYPE(dbus::ObjectPath, "o", ObjectPath)

#undef ZIVERA_BRILLO_DBUS_BASIC_TYPE

template <>
struct DBusType<base::ScopedFD> {
  static std::string GetSignature() { return "h"; }
  static void Write(dbus::MessageWriter* writer, const base::ScopedFD& fd) {
    // Writes the number from fd.get(); fd keeps its own descriptor.
    writer->AppendFileDescriptor(fd.get());
  }
  static bool Read(dbus::MessageReader* reader, base::ScopedFD* fd) {
    return reader->PopFileDescriptor(fd);
  }
};

template <typename T>
struct DBusType<std::vector<T>> {
  static std::string GetSignature() {
    return "a" + DBusType<T>::GetSignature();
  }
  static void Write(dbus::MessageWriter* writer, const std::vector<T>& values) {
    // Elements go into a child writer opened on the array, which must be closed on the parent
    // before the parent writes anything else.
    dbus::MessageWriter array(nullptr);
    writer->OpenArray(DBusType<T>::GetSignature(), &array);
    for (const T& value : values)
      DBusType<T>::Write(&array, value);
    writer->CloseContainer(&array);
  }
  static bool Read(dbus::MessageReader* reader, std::vector<T>* values) {
    // The whole array signature is compared first, so "as" offered for a vector of int32_t fails
    // before any element is read.
    if (reader->GetDataSignature() != GetSignature())
      return false;
    dbus::MessageReader array(nullptr);
    if (!reader->PopArray(&array))
      return false;
    // A failure part-way leaves the elements read so far in values.
    values->clear();
    while (array.HasMoreData()) {
      // Value-initialized, so numbers start at zero before Read fills them.
      T value{};
      if (!DBusType<T>::Read(&array, &value))
        return false;
      values->push_back(std::move(value));
    }
    return true;
  }
};

template <typename T>
std::string GetDBusSignature() {
  return DBusType<T>::GetSignature();
}

template <typename T>
void AppendValueToWriter(dbus::MessageWriter* writer, const T& value) {
  DBusType<T>::Write(writer, value);
}

// As a non-template function it wins over the template for string literals and const char*,
// writing them with signature "s".
inline void AppendValueToWriter(dbus::MessageWriter* writer,
                                const char* value) {
  writer->AppendString(value);
}

template <typename T>
bool PopValueFromReader(dbus::MessageReader* reader, T* value) {
  return DBusType<T>::Read(reader, value);
}

}  // namespace brillo::dbus_utils

#endif  // BRILLO_DBUS_DATA_SERIALIZATION_H_
