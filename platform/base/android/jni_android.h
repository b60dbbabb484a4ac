#ifndef BASE_ANDROID_JNI_ANDROID_H_
#define BASE_ANDROID_JNI_ANDROID_H_

#include <jni.h>

#include <cstddef>
#include <string>

namespace base::android {

// The process's one Java VM, stored when a library is loaded into it.
void InitVM(JavaVM* vm);
JavaVM* GetVM();

// The calling thread's JNI environment, attaching it under a name the VM
// chooses if needed. Null when there is no VM or attaching fails.
JNIEnv* AttachCurrentThread();

// The calling thread's JNI environment, attaching the thread to the VM
// under |thread_name| (JNI 1.6) if it is not attached yet. Threads stay
// attached. Null when there is no VM or attaching fails.
JNIEnv* AttachCurrentThreadWithName(const std::string& thread_name);

// One row of a natives table.
template <typename Function>
JNINativeMethod NativeMethod(const char* name,
                             const char* signature,
                             Function* function) {
  return {const_cast<char*>(name), const_cast<char*>(signature),
          reinterpret_cast<void*>(function)};
}

// Registers |count| natives on |clazz|. On failure logs "RegisterNatives
// failed in " + |file| (the registering file), clears the pending Java
// exception so that the caller decides what the VM sees, and returns false.
bool RegisterNativeMethods(JNIEnv* env,
                           jclass clazz,
                           const JNINativeMethod* methods,
                           size_t count,
                           const char* file);

// The same for the class named |class_name|, looked up through the
// caller's class loader; a missing class fails the same way.
bool RegisterNativeMethods(JNIEnv* env,
                           const char* class_name,
                           const JNINativeMethod* methods,
                           size_t count,
                           const char* file);

}  // namespace base::android

#endif  // BASE_ANDROID_JNI_ANDROID_H_
