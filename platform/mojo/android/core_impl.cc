// The natives of org.chromium.mojo.system.impl.CoreImpl over the compact
// Mojo. Handles cross into Java as their int values.

#include <jni.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "base/android/jni_android.h"
#include "mojo/android/system_jni.h"
#include "mojo/public/c/system/functions.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo::android {
namespace {

// Implements the Java CoreImpl natives over the Mojo C and C++ system API. Handles go to Java as
// plain int values and results as int MojoResult codes. Outputs go into caller-supplied int arrays
// and are written only on success; the exception is ReadMessage, which returns a RawReadResult
// built from the class and constructor that RegisterCoreImpl caches. Map hands out direct
// ByteBuffers over shared memory and keeps each mapping in a mutex-guarded table keyed by address
// until Unmap removes it. The data-pipe natives are registered but always return
// MOJO_RESULT_UNIMPLEMENTED.
constexpr char kCoreImplClass[] = "org/chromium/mojo/system/impl/CoreImpl";
constexpr char kRawReadResultClass[] =
    "org/chromium/mojo/system/impl/CoreImpl$RawReadResult";

// The read result's class and constructor, resolved at registration.
jclass g_raw_read_result_class = nullptr;
// Both are set by RegisterCoreImpl, which must succeed before ReadMessage runs; the class is a
// global reference, so it stays valid across JNI calls and threads.
jmethodID g_raw_read_result_init = nullptr;

// Mappings handed to Java, by address, until Java unmaps them.
std::mutex g_mappings_mutex;
// Allocated once and never destroyed, so it has no destructor at exit. Keying by the mapped
// address is what lets Unmap find a mapping from the ByteBuffer alone.
std::map<void*, ScopedSharedBufferMapping>& Mappings() {
  static auto* mappings = new std::map<void*, ScopedSharedBufferMapping>();
  return *mappings;
}

// Writes values to the start of out. Out must hold at least values.size() elements (two for a pipe
// pair or a signals state, one otherwise), or JNI raises ArrayIndexOutOfBoundsException.
void SetInts(JNIEnv* env, jintArray out, std::initializer_list<jint> values) {
  std::vector<jint> copy(values);
  env->SetIntArrayRegion(out, 0, static_cast<jsize>(copy.size()), copy.data());
}

jlong GetTimeTicksNow(JNIEnv*, jobject) {
  // Microseconds from the monotonic clock's own epoch; only the difference between two readings
  // means anything.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

jint CreateMessagePipe(JNIEnv* env,
                       jobject,
                       jobject /*options*/,
                       jintArray out) {
  MojoHandle a = MOJO_HANDLE_INVALID;
  MojoHandle b = MOJO_HANDLE_INVALID;
  // The options buffer is ignored and default pipe options are used.
  MojoResult result = MojoCreateMessagePipe(nullptr, &a, &b);
  if (result == MOJO_RESULT_OK)
    SetInts(env, out, {static_cast<jint>(a), static_cast<jint>(b)});
  return static_cast<jint>(result);
}

jint CreateSharedBuffer(JNIEnv* env,
                        jobject,
                        jobject /*options*/,
                        jlong num_bytes,
                        jintArray out) {
  // Rejected before the cast, since a negative jlong would become a huge uint64_t.
  if (num_bytes <= 0)
    return MOJO_RESULT_INVALID_ARGUMENT;
  ScopedSharedBufferHandle buffer =
      SharedBufferHandle::Create(static_cast<uint64_t>(num_bytes));
  // Any failure to create is reported as RESOURCE_EXHAUSTED.
  if (!buffer.is_valid())
    return MOJO_RESULT_RESOURCE_EXHAUSTED;
  // release() hands ownership to Java, so the native wrapper does not close the handle.
  SetInts(env, out, {static_cast<jint>(buffer.release().value())});
  return MOJO_RESULT_OK;
}

jint Close(JNIEnv*, jobject, jint handle) {
  return static_cast<jint>(MojoClose(static_cast<MojoHandle>(handle)));
}

jint QueryHandleSignalsState(JNIEnv* env, jobject, jint handle, jintArray out) {
  MojoHandleSignals satisfied = 0;
  MojoHandleSignals satisfiable = 0;
  MojoResult result = MojoQueryHandleSignalsState(
      static_cast<MojoHandle>(handle), &satisfied, &satisfiable);
  if (result == MOJO_RESULT_OK) {
    // out[0] gets the satisfied signals and out[1] the satisfiable ones.
    SetInts(env, out,
            {static_cast<jint>(satisfied), static_cast<jint>(satisfiable)});
  }
  return static_cast<jint>(result);
}

jint WriteMessage(JNIEnv* env,
                  jobject,
                  jint pipe,
                  jbyteArray bytes,
                  jintArray handles,
                  jint /*flags*/) {
  std::vector<uint8_t> data;
  // A null byte array sends an empty payload, and a null handles array sends no handles.
  if (bytes) {
    data.resize(env->GetArrayLength(bytes));
    env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(data.size()),
                            reinterpret_cast<jbyte*>(data.data()));
  }
  std::vector<ScopedHandle> attached;
  if (handles) {
    std::vector<jint> values(env->GetArrayLength(handles));
    env->GetIntArrayRegion(handles, 0, static_cast<jsize>(values.size()),
                           values.data());
    for (jint value : values)
      attached.emplace_back(Handle(static_cast<MojoHandle>(value)));
  }
  return static_cast<jint>(
      WriteMessageRaw(MessagePipeHandle(static_cast<MojoHandle>(pipe)),
                      data.data(), data.size(), std::move(attached)));
}

jobject ReadMessage(JNIEnv* env, jobject, jint pipe, jint /*flags*/) {
  std::vector<uint8_t> data;
  std::vector<ScopedHandle> handles;
  MojoResult result = ReadMessageRaw(
      MessagePipeHandle(static_cast<MojoHandle>(pipe)), &data, &handles);
  // The arrays are built whatever the result, so a failed read still yields a RawReadResult that
  // carries its code.
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(data.size()));
  jintArray raw_handles = env->NewIntArray(static_cast<jsize>(handles.size()));
  if (!bytes || !raw_handles)
    return nullptr;  // OutOfMemoryError pending; the handles close.
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(data.size()),
                          reinterpret_cast<const jbyte*>(data.data()));
  std::vector<jint> values;
  for (ScopedHandle& handle : handles)
    values.push_back(static_cast<jint>(handle.release().value()));
  env->SetIntArrayRegion(raw_handles, 0, static_cast<jsize>(values.size()),
                         values.data());
  // The argument order (result, bytes, handles) matches the (I[B[I)V constructor resolved at
  // registration; a null return leaves its Java exception pending.
  return env->NewObject(g_raw_read_result_class, g_raw_read_result_init,
                        static_cast<jint>(result), bytes, raw_handles);
}

// The compact Mojo has no data pipes.
jint CreateDataPipe(JNIEnv*, jobject, jobject, jintArray) {
  return MOJO_RESULT_UNIMPLEMENTED;
}
jint ReadData(JNIEnv*, jobject, jint, jobject, jint, jint) {
  return MOJO_RESULT_UNIMPLEMENTED;
}
jint BeginReadData(JNIEnv*, jobject, jint, jint, jint) {
  return MOJO_RESULT_UNIMPLEMENTED;
}
jint EndReadData(JNIEnv*, jobject, jint, jint) {
  return MOJO_RESULT_UNIMPLEMENTED;
}
jint WriteData(JNIEnv*, jobject, jint, jobject, jint, jint) {
  return MOJO_RESULT_UNIMPLEMENTED;
}
jint BeginWriteData(JNIEnv*, jobject, jint, jint, jint) {
  return MOJO_RESULT_UNIMPLEMENTED;
}
jint EndWriteData(JNIEnv*, jobject, jint, jint) {
  return MOJO_RESULT_UNIMPLEMENTED;
}

jint Duplicate(JNIEnv* env,
               jobject,
               jint handle,
               jboolean read_only,
               jintArray out) {
  // Not scoped, so the source handle stays open and still belongs to Java.
  SharedBufferHandle buffer(static_cast<MojoHandle>(handle));
  ScopedSharedBufferHandle copy =
      buffer.Clone(read_only ? SharedBufferHandle::AccessMode::READ_ONLY
                             : SharedBufferHandle::AccessMode::READ_WRITE);
  // Any clone failure is reported as INVALID_ARGUMENT.
  if (!copy.is_valid())
    return MOJO_RESULT_INVALID_ARGUMENT;
  SetInts(env, out, {static_cast<jint>(copy.release().value())});
  return MOJO_RESULT_OK;
}

jobject Map(JNIEnv* env,
            jobject,
            jint handle,
            jlong offset,
            jlong num_bytes,
            jint /*flags*/) {
  // Checked before the casts to uint64_t. A null return means failure and gives no result code.
  if (offset < 0 || num_bytes <= 0)
    return nullptr;
  ScopedSharedBufferMapping mapping =
      SharedBufferHandle(static_cast<MojoHandle>(handle))
          .MapAtOffset(static_cast<uint64_t>(num_bytes),
                       static_cast<uint64_t>(offset));
  if (!mapping)
    return nullptr;
  // The ByteBuffer only points at the memory; the Mappings entry added below is what keeps it
  // mapped. If this call fails, the mapping is dropped on return.
  jobject buffer = env->NewDirectByteBuffer(mapping->get(), num_bytes);
  if (!buffer)
    return nullptr;
  // The lock covers only the table; the mapping itself was made without it.
  std::lock_guard<std::mutex> lock(g_mappings_mutex);
  void* address = mapping->get();
  Mappings()[address] = std::move(mapping);
  return buffer;
}

jint Unmap(JNIEnv* env, jobject, jobject buffer) {
  // The lookup uses the buffer's start address; a buffer that Map did not make, or one already
  // unmapped, yields INVALID_ARGUMENT.
  void* address = env->GetDirectBufferAddress(buffer);
  std::lock_guard<std::mutex> lock(g_mappings_mutex);
  return Mappings().erase(address) ? MOJO_RESULT_OK
                                   : MOJO_RESULT_INVALID_ARGUMENT;
}

jint GetNativeBufferOffset(JNIEnv* env,
                           jobject,
                           jobject buffer,
                           jint alignment) {
  // A non-positive alignment asks for no padding, which also keeps the modulo below from dividing
  // by zero.
  if (alignment <= 0)
    return 0;
  const auto address =
      reinterpret_cast<uintptr_t>(env->GetDirectBufferAddress(buffer));
  // Bytes to skip to reach the next aligned address. With address 0x1003 and alignment 8 the
  // remainder is 3, giving 5; an aligned address gives 0.
  const auto remainder = static_cast<jint>(address % alignment);
  return remainder == 0 ? 0 : alignment - remainder;
}

using base::android::NativeMethod;
// Each entry binds a Java native name and JNI signature to a function here; both must match the
// Java declarations.
const JNINativeMethod kMethods[] = {
    NativeMethod("nativeGetTimeTicksNow", "()J", &GetTimeTicksNow),
    NativeMethod("nativeCreateMessagePipe",
                 "(Ljava/nio/ByteBuffer;[I)I",
                 &CreateMessagePipe),
    NativeMethod("nativeCreateDataPipe",
                 "(Ljava/nio/ByteBuffer;[I)I",
                 &CreateDataPipe),
    NativeMethod("nativeCreateSharedBuffer",
                 "(Ljava/nio/ByteBuffer;J[I)I",
                 &CreateSharedBuffer),
    NativeMethod("nativeClose", "(I)I", &Close),
    NativeMethod("nativeQueryHandleSignalsState",
                 "(I[I)I",
                 &QueryHandleSignalsState),
    NativeMethod("nativeWriteMessage", "(I[B[II)I", &WriteMessage),
    NativeMethod("nativeReadMessage",
                 "(II)Lorg/chromium/mojo/system/impl/CoreImpl$RawReadResult;",
                 &ReadMessage),
    NativeMethod("nativeReadData", "(ILjava/nio/ByteBuffer;II)I", &ReadData),
    NativeMethod("nativeBeginReadData", "(III)I", &BeginReadData),
    NativeMethod("nativeEndReadData", "(II)I", &EndReadData),
    NativeMethod("nativeWriteData", "(ILjava/nio/ByteBuffer;II)I", &WriteData),
    NativeMethod("nativeBeginWriteData", "(III)I", &BeginWriteData),
    NativeMethod("nativeEndWriteData", "(II)I", &EndWriteData),
    NativeMethod("nativeDuplicate", "(IZ[I)I", &Duplicate),
    NativeMethod("nativeMap", "(IJJI)Ljava/nio/ByteBuffer;", &Map),
    NativeMethod("nativeUnmap", "(Ljava/nio/ByteBuffer;)I", &Unmap),
    NativeMethod("nativeGetNativeBufferOffset",
                 "(Ljava/nio/ByteBuffer;I)I",
                 &GetNativeBufferOffset),
};

}  // namespace

bool RegisterCoreImpl(JNIEnv* env) {
  if (!base::android::RegisterNativeMethods(env, kCoreImplClass, kMethods,
                                            std::size(kMethods), __FILE__)) {
    return false;
  }
  // Natives are registered on every call, but the read-result class is resolved only the first
  // time.
  if (g_raw_read_result_class)
    return true;
  jclass result = env->FindClass(kRawReadResultClass);
  if (!result) {
    // FindClass leaves NoClassDefFoundError pending; it is cleared so that registration just
    // reports false.
    env->ExceptionClear();
    return false;
  }
  g_raw_read_result_init = env->GetMethodID(result, "<init>", "(I[B[I)V");
  // The global reference is never deleted here, so ReadMessage can use the class on any thread
  // later.
  g_raw_read_result_class = static_cast<jclass>(env->NewGlobalRef(result));
  env->DeleteLocalRef(result);
  return g_raw_read_result_init != nullptr;
}

}  // namespace mojo::android
