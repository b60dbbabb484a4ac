/*
 * Keeps the process's Java VM in an atomic pointer and wraps the JNI calls native code most needs:
 * getting the calling thread's environment and registering native methods with logging. Both
 * attach entry points share one helper that asks the VM for an existing environment first and
 * attaches only when there is none. Registration by name looks the class up, calls the jclass
 * overload, then deletes the local reference it created.
 */
#include "base/android/jni_android.h"

#include <atomic>

#include "base/logging.h"

namespace base::android {
namespace {

std::atomic<JavaVM*> g_vm{nullptr};

// A null |thread_name| lets the VM choose the name. A thread that is already attached is returned
// as it is, so a name only takes effect on the first attach.
JNIEnv* Attach(const char* thread_name) {
  JavaVM* vm = GetVM();
  if (!vm)
    return nullptr;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK)
    return env;
  // The VM copies the name.
  JavaVMAttachArgs args = {JNI_VERSION_1_6, const_cast<char*>(thread_name),
                           nullptr};
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args) !=
      JNI_OK) {
    LOG(ERROR) << "cannot attach a thread to the VM";
    return nullptr;
  }
  return env;
}

}  // namespace

void InitVM(JavaVM* vm) {
  g_vm.store(vm);
}

JavaVM* GetVM() {
  return g_vm.load();
}

JNIEnv* AttachCurrentThread() {
  return Attach(nullptr);
}

JNIEnv* AttachCurrentThreadWithName(const std::string& thread_name) {
  return Attach(thread_name.c_str());
}

bool RegisterNativeMethods(JNIEnv* env,
                           jclass clazz,
                           const JNINativeMethod* methods,
                           size_t count,
                           const char* file) {
  if (env->RegisterNatives(clazz, methods, static_cast<jint>(count)) ==
      JNI_OK) {
    return true;
  }
  LOG(ERROR) << "RegisterNatives failed in " << file;
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
  return false;
}

bool RegisterNativeMethods(JNIEnv* env,
                           const char* class_name,
                           const JNINativeMethod* methods,
                           size_t count,
                           const char* file) {
  jclass clazz = env->FindClass(class_name);
  if (!clazz) {
    // FindClass leaves a pending exception when it fails; it is cleared first so that later JNI
    // calls can run.
    env->ExceptionClear();
    LOG(ERROR) << "RegisterNatives failed in " << file << ": no class "
               << class_name;
    return false;
  }
  const bool registered =
      RegisterNativeMethods(env, clazz, methods, count, file);
  env->DeleteLocalRef(clazz);
  return registered;
}

}  // namespace base::android
