// The natives of org.chromium.mojo.system.impl.WatcherImpl: watches a
// handle on the calling thread's loop and calls the Java object back.

#include <jni.h>

#include <memory>

#include "base/android/jni_android.h"
#include "base/android/scoped_java_ref.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/android/system_jni.h"
#include "mojo/public/cpp/system/simple_watcher.h"

namespace mojo::android {
namespace {

// Backs each Java WatcherImpl with a JavaWatcher, passed as a jlong id made from its address.
// CreateWatcher keeps a global reference to the Java object and the id of its onHandleReady(int)
// method. Start builds a SimpleWatcher on the calling thread's default task runner that reports
// each readiness result to that method. Cancel drops the SimpleWatcher, and Delete frees the whole
// struct.
constexpr char kWatcherImplClass[] =
    "org/chromium/mojo/system/impl/WatcherImpl";

struct JavaWatcher {
  // A global reference, so the Java object stays reachable for callbacks as long as this struct
  // lives.
  base::android::ScopedJavaGlobalRef java_watcher;
  jmethodID on_handle_ready = nullptr;
  std::unique_ptr<SimpleWatcher> watcher;
};

JavaWatcher* FromId(jlong id) {
  return reinterpret_cast<JavaWatcher*>(id);
}

jlong CreateWatcher(JNIEnv* env, jobject self) {
  auto watcher = std::make_unique<JavaWatcher>();
  watcher->java_watcher = base::android::ScopedJavaGlobalRef(env, self);
  jclass clazz = env->GetObjectClass(self);
  watcher->on_handle_ready = env->GetMethodID(clazz, "onHandleReady", "(I)V");
  env->DeleteLocalRef(clazz);
  // Zero tells Java that no watcher was made; the unique_ptr frees the partial struct.
  if (!watcher->on_handle_ready)
    return 0;  // NoSuchMethodError pending.
  return reinterpret_cast<jlong>(watcher.release());
}

void OnReady(JavaWatcher* watcher, MojoResult result) {
  JNIEnv* env = base::android::AttachCurrentThread();
  env->CallVoidMethod(watcher->java_watcher.obj(), watcher->on_handle_ready,
                      static_cast<jint>(result));
  // ExceptionDescribe prints the exception to the log before it is cleared, so the failure leaves
  // a trace.
  if (env->ExceptionCheck()) {
    // Nobody up the loop could catch it.
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
}

jint Start(JNIEnv*, jobject, jlong id, jint handle, jint signals) {
  // A watch needs the calling thread's default runner; without one, no SimpleWatcher is made.
  if (!base::SingleThreadTaskRunner::HasCurrentDefault())
    return MOJO_RESULT_FAILED_PRECONDITION;
  JavaWatcher* watcher = FromId(id);
  // Replaces and destroys any earlier SimpleWatcher. Automatic arming re-arms after each
  // notification, so onHandleReady can fire repeatedly.
  watcher->watcher = std::make_unique<SimpleWatcher>(
      FROM_HERE, SimpleWatcher::ArmingPolicy::AUTOMATIC,
      base::SingleThreadTaskRunner::GetCurrentDefault());
  // The callback holds the raw struct pointer; Delete frees the struct together with the
  // SimpleWatcher that holds the callback.
  return static_cast<jint>(
      watcher->watcher->Watch(Handle(static_cast<MojoHandle>(handle)),
                              static_cast<MojoHandleSignals>(signals),
                              base::BindRepeating(&OnReady, watcher)));
}

void Cancel(JNIEnv*, jobject, jlong id) {
  // Start may be called again afterwards with a new handle.
  FromId(id)->watcher.reset();
}

void Delete(JNIEnv*, jobject, jlong id) {
  delete FromId(id);
}

using base::android::NativeMethod;
const JNINativeMethod kMethods[] = {
    NativeMethod("nativeCreateWatcher", "()J", &CreateWatcher),
    NativeMethod("nativeStart", "(JII)I", &Start),
    NativeMethod("nativeCancel", "(J)V", &Cancel),
    NativeMethod("nativeDelete", "(J)V", &Delete),
};

}  // namespace

bool RegisterWatcherImpl(JNIEnv* env) {
  return base::android::RegisterNativeMethods(env, kWatcherImplClass, kMethods,
                                              std::size(kMethods), __FILE__);
}

}  // namespace mojo::android
