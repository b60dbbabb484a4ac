// Copyright 2026 The ZiveraOS Authors
// The Java face of libbridgesupport: the natives of
// org.chromium.arc.bridge.ArcBridgeSupport, which bootstrap a Java process
// through IArcBridgeService and hand the pipe to Java, and the registration
// of the Mojo Java system natives.

#include <jni.h>

#include <mutex>
#include <utility>

#include <vendor/hostlink/bridge/1.0/IArcBridgeService.h>

#include "base/android/jni_android.h"
#include "base/android/scoped_java_ref.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "bridgesupport/BootstrapChannel.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "mojo/android/system_jni.h"
#include "mojo/public/c/system/platform_handle.h"
#include "vendor/arcbridge/ArcBridgeHostMethods.h"

namespace arc {
namespace {

using base::android::ScopedJavaGlobalRef;
using vendor::hostlink::bridge::V1_0::IArcBridgeService;

// Slash form, as FindClass takes in JNI_OnLoad.
constexpr char kArcBridgeSupportClass[] =
    "org/chromium/arc/bridge/ArcBridgeSupport";
// Dotted form, because it is passed to ClassLoader.loadClass rather than to FindClass.
constexpr char kCoreImplClassName[] = "org.chromium.mojo.system.impl.CoreImpl";
constexpr char kMojoThreadName[] = "MojoThread";

// What a Java ArcBridgeSupport holds as its native handle.
struct JavaArcBridgeSupport {
  MojoProcessSupport* support = nullptr;
  // The global reference is owned by this struct and deleted by NativeDispose.
  jobject java_object = nullptr;  // Global reference.
};

// The class loader of the first Java ArcBridgeSupport class seen: the Mojo
// thread is no Java thread, and FindClass there would only see the system
// classes.
std::mutex g_loader_mutex;
// Written once under g_loader_mutex and never released; readers copy both values under the same
// mutex.
jobject g_class_loader = nullptr;
jmethodID g_load_class = nullptr;

// The first call that finds a loader caches it, and later calls return at once. A null loader
// caches nothing, so the next nativeInit tries again. The local references are deleted because
// Java may call nativeInit many times within one native frame.
void CacheClassLoader(JNIEnv* env, jobject object) {
  std::lock_guard<std::mutex> lock(g_loader_mutex);
  if (g_class_loader)
    return;
  jclass clazz = env->GetObjectClass(object);
  jclass class_class = env->GetObjectClass(clazz);
  jmethodID get_loader = env->GetMethodID(class_class, "getClassLoader",
                                          "()Ljava/lang/ClassLoader;");
  jobject loader = env->CallObjectMethod(clazz, get_loader);
  jclass loader_class = env->FindClass("java/lang/ClassLoader");
  if (loader && loader_class) {
    g_load_class = env->GetMethodID(loader_class, "loadClass",
                                    "(Ljava/lang/String;)Ljava/lang/Class;");
    g_class_loader = env->NewGlobalRef(loader);
    LOG(INFO) << "ArcBridgeSupportJni: classloader cached";
  }
  env->DeleteLocalRef(loader_class);
  env->DeleteLocalRef(loader);
  env->DeleteLocalRef(class_class);
  env->DeleteLocalRef(clazz);
}

// Logs |what|, then describes and clears the pending exception; false if
// there was none.
bool HandledException(JNIEnv* env, const char* what) {
  if (!env->ExceptionCheck())
    return false;
  LOG(ERROR) << "ArcBridgeSupportJni: " << what;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

// Gives |pipe| to |java_object| through the Mojo Java system. Mojo thread.
void HandPipeToJava(mojo::ScopedMessagePipeHandle pipe, jobject java_object) {
  // Dropping out here closes `pipe`, since the scoped handle still owns it.
  JNIEnv* env = base::android::AttachCurrentThreadWithName(kMojoThreadName);
  if (!env)
    return;
  jobject loader;
  jmethodID load_class;
  {
    std::lock_guard<std::mutex> lock(g_loader_mutex);
    loader = g_class_loader;
    load_class = g_load_class;
  }
  jstring name = env->NewStringUTF(kCoreImplClassName);
  // Without a cached loader this counts as "class not found", because FindClass on this thread
  // would not see application classes.
  auto core_class = static_cast<jclass>(
      loader ? env->CallObjectMethod(loader, load_class, name) : nullptr);
  env->DeleteLocalRef(name);
  if (!core_class || env->ExceptionCheck()) {
    LOG(ERROR) << "ArcBridgeSupportJni: class not found: "
               << kCoreImplClassName;
    if (env->ExceptionCheck()) {
      env->ExceptionDescribe();
      env->ExceptionClear();
    }
    return;
  }
  jmethodID get_instance = env->GetStaticMethodID(
      core_class, "getInstance", "()Lorg/chromium/mojo/system/Core;");
  jobject core = get_instance
                     ? env->CallStaticObjectMethod(core_class, get_instance)
                     : nullptr;
  // A pending exception is cleared before any further JNI call, and a null instance ends the
  // hand-over here.
  if (HandledException(env, "CoreImpl.getInstance() failed") || !core) {
    env->DeleteLocalRef(core_class);
    return;
  }
  jmethodID acquire =
      env->GetMethodID(core_class, "acquireNativeHandle",
                       "(I)Lorg/chromium/mojo/system/UntypedHandle;");
  jobject untyped = nullptr;
  jobject pipe_handle = nullptr;
  if (acquire) {
    // From here the raw handle belongs to the Java side; the scoped handle no longer closes it.
    untyped = env->CallObjectMethod(core, acquire,
                                    static_cast<jint>(pipe.release().value()));
  }
  if (untyped && !env->ExceptionCheck()) {
    jclass untyped_class = env->GetObjectClass(untyped);
    jmethodID to_pipe =
        env->GetMethodID(untyped_class, "toMessagePipeHandle",
                         "()Lorg/chromium/mojo/system/MessagePipeHandle;");
    if (to_pipe)
      pipe_handle = env->CallObjectMethod(untyped, to_pipe);
    env->DeleteLocalRef(untyped_class);
  }
  // Each step runs only when the previous one produced a result and left no exception pending.
  if (pipe_handle && !env->ExceptionCheck()) {
    jclass java_class = env->GetObjectClass(java_object);
    jmethodID ready =
        env->GetMethodID(java_class, "onMessagePipeReady",
                         "(Lorg/chromium/mojo/system/MessagePipeHandle;I)V");
    if (ready) {
      // Java is told kArcBridgeHostVersion as the version of the pipe.
      env->CallVoidMethod(java_object, ready, pipe_handle,
                          static_cast<jint>(kArcBridgeHostVersion));
    }
    env->DeleteLocalRef(java_class);
  }
  // One check covers an exception from any of the calls above that was not handled yet.
  HandledException(env, "exception in onMessagePipeReady");
  // This thread stays attached and never returns to Java, so local references would pile up unless
  // they are deleted here.
  env->DeleteLocalRef(pipe_handle);
  env->DeleteLocalRef(untyped);
  env->DeleteLocalRef(core);
  env->DeleteLocalRef(core_class);
}

// The Java bootstrap. Mojo thread. |java_object| is the task's own
// reference: the Java object may have been disposed of meanwhile.
void BootstrapJava(ScopedJavaGlobalRef java_object) {
  LOG(INFO) << "ArcBridgeSupportJni: bootstrapping on Mojo thread";
  // The lookup blocks the Mojo thread until the service is registered.
  android::sp<IArcBridgeService> service =
      IArcBridgeService::getService("default", false);
  if (!service) {
    LOG(ERROR) << "ArcBridgeSupportJni: IArcBridgeService not available";
    return;
  }
  LOG(INFO) << "ArcBridgeSupportJni: got IArcBridgeService";

  // The bootstrap asks with version 0, while Java is told kArcBridgeHostVersion.
  mojo::ScopedMessagePipeHandle pipe = OpenBootstrapPipe(
      service.get(), 0,
      {"ArcBridgeSupportJni: ", " pipeNames=", "no pipe names"});
  if (!pipe.is_valid())
    return;
  LOG(INFO) << "ArcBridgeSupportJni: calling onMessagePipeReady, version="
            << kArcBridgeHostVersion;
  // The task's global reference keeps the Java object valid for this call, even if NativeDispose
  // has already run.
  HandPipeToJava(std::move(pipe), java_object.obj());
}

// Posts the Java bootstrap for |java_object| with a reference of its own.
void PostJavaBootstrap(JNIEnv* env,
                       MojoProcessSupport* support,
                       jobject java_object) {
  // `support` must be non-null. The new global reference is owned by the task and released when it
  // finishes.
  support->getThread()->getTaskRunner()->PostTask(
      FROM_HERE,
      base::BindOnce(&BootstrapJava, ScopedJavaGlobalRef(env, java_object)));
}

jlong NativeInit(JNIEnv* env, jclass, jobject java_object) {
  LOG(INFO) << "ArcBridgeSupportJni: nativeInit";
  // The struct lives until Java passes this value to nativeDispose.
  auto* native = new JavaArcBridgeSupport;
  native->support = MojoProcessSupport::GetInstance();
  native->java_object = env->NewGlobalRef(java_object);
  // The class loader is cached before the bootstrap is posted, so HandPipeToJava on the Mojo
  // thread finds it.
  CacheClassLoader(env, java_object);
  PostJavaBootstrap(env, native->support, java_object);
  return reinterpret_cast<jlong>(native);
}

// Registered for Java, but it does nothing.
void NativeBuildInfoInit(JNIEnv*, jclass, jlong) {}

jint NativeConvertFileDescriptorToMojoHandle(JNIEnv*, jclass, jlong, jint fd) {
  MojoPlatformHandle platform = {};
  platform.struct_size = sizeof(platform);
  platform.type = MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR;
  // The fd goes through int64_t so that a negative value is sign-extended, e.g. -1 becomes all
  // ones, rather than zero-extended.
  platform.value = static_cast<uint64_t>(static_cast<int64_t>(fd));
  MojoHandle handle = MOJO_HANDLE_INVALID;
  MojoResult result = MojoWrapPlatformHandle(&platform, nullptr, &handle);
  if (result != MOJO_RESULT_OK) {
    LOG(ERROR) << "ArcBridgeSupportJni: MojoWrapPlatformHandle failed: "
               << result;
    // 0 is what Java receives on failure.
    return 0;
  }
  return static_cast<jint>(handle);
}

jint NativeConvertMojoHandleToFileDescriptor(JNIEnv*,
                                             jclass,
                                             jlong,
                                             jint handle) {
  MojoPlatformHandle platform = {};
  platform.struct_size = sizeof(platform);
  MojoResult result = MojoUnwrapPlatformHandle(static_cast<MojoHandle>(handle),
                                               nullptr, &platform);
  // The call also fails when the handle wraps something other than a file descriptor; Java then
  // receives -1.
  if (result != MOJO_RESULT_OK ||
      platform.type != MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR) {
    LOG(ERROR) << "ArcBridgeSupportJni: MojoUnwrapPlatformHandle failed: "
               << result;
    return -1;
  }
  return static_cast<jint>(platform.value);
}

// A zero handle is ignored. Tasks already posted hold their own global references and still run
// after this.
void NativeDispose(JNIEnv* env, jclass, jlong handle) {
  auto* native = reinterpret_cast<JavaArcBridgeSupport*>(handle);
  if (!native)
    return;
  if (native->java_object)
    env->DeleteGlobalRef(native->java_object);
  delete native;
}

// Runs |runnable| on the Mojo thread; an exception is logged and cleared so
// that the next task still runs.
void RunJavaRunnable(ScopedJavaGlobalRef runnable) {
  JNIEnv* env = base::android::AttachCurrentThreadWithName(kMojoThreadName);
  if (!env)
    return;
  // The method is looked up on each call, so any Runnable class works.
  jclass clazz = env->GetObjectClass(runnable.obj());
  jmethodID run = env->GetMethodID(clazz, "run", "()V");
  env->DeleteLocalRef(clazz);
  if (run)
    env->CallVoidMethod(runnable.obj(), run);
  // Clearing the exception keeps it from staying pending on the attached thread into the next
  // task.
  HandledException(env, "exception in Runnable on Mojo thread");
}

void NativeRunOnMojoThread(JNIEnv* env,
                           jclass,
                           jlong handle,
                           jobject runnable) {
  auto* native = reinterpret_cast<JavaArcBridgeSupport*>(handle);
  // A null handle or missing support only logs, and the runnable is not run.
  if (!native || !native->support) {
    LOG(ERROR) << "ArcBridgeSupportJni: nativeRunOnMojoThread null native";
    return;
  }
  native->support->getThread()->getTaskRunner()->PostTask(
      FROM_HERE,
      base::BindOnce(&RunJavaRunnable, ScopedJavaGlobalRef(env, runnable)));
}

void NativeBootstrap(JNIEnv* env, jclass, jlong handle) {
  auto* native = reinterpret_cast<JavaArcBridgeSupport*>(handle);
  // This must come before nativeDispose, because the handle is freed there.
  if (!native || !native->support || !native->java_object) {
    LOG(ERROR) << "ArcBridgeSupportJni: nativeBootstrap null native";
    return;
  }
  LOG(INFO) << "ArcBridgeSupportJni: nativeBootstrap \u2014 re-running "
               "bootstrap";
  // It takes the same path as nativeInit, with a fresh global reference for the new task.
  PostJavaBootstrap(env, native->support, native->java_object);
}

}  // namespace
}  // namespace arc

extern "C" __attribute__((visibility("default"))) jint JNI_OnLoad(
    JavaVM* vm,
    void* /*reserved*/) {
  using base::android::NativeMethod;
  // The VM is stored first, so that AttachCurrentThreadWithName can attach the Mojo thread later.
  base::android::InitVM(vm);
  JNIEnv* env = nullptr;
  // Returning -1 from JNI_OnLoad makes loading the library fail on the Java side.
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    LOG(ERROR) << "ArcBridgeSupportJni: JNI_OnLoad failed to get JNIEnv";
    return -1;
  }
  // Here FindClass runs on the thread loading the library, which sees the application's classes,
  // unlike the Mojo thread.
  jclass clazz = env->FindClass(arc::kArcBridgeSupportClass);
  if (!clazz) {
    env->ExceptionClear();
    LOG(ERROR) << "ArcBridgeSupportJni: ArcBridgeSupport class not found";
    return -1;
  }
  // Each signature must match the Java declaration. Every native except nativeInit takes the jlong
  // handle first.
  const JNINativeMethod methods[] = {
      NativeMethod("nativeInit",
                   "(Lorg/chromium/arc/bridge/ArcBridgeSupport;)J",
                   &arc::NativeInit),
      NativeMethod("nativeBuildInfoInit", "(J)V", &arc::NativeBuildInfoInit),
      NativeMethod("nativeConvertFileDescriptorToMojoHandle", "(JI)I",
                   &arc::NativeConvertFileDescriptorToMojoHandle),
      NativeMethod("nativeConvertMojoHandleToFileDescriptor", "(JI)I",
                   &arc::NativeConvertMojoHandleToFileDescriptor),
      NativeMethod("nativeDispose", "(J)V", &arc::NativeDispose),
      NativeMethod("nativeRunOnMojoThread", "(JLjava/lang/Runnable;)V",
                   &arc::NativeRunOnMojoThread),
      NativeMethod("nativeBootstrap", "(J)V", &arc::NativeBootstrap),
  };
  const bool registered = base::android::RegisterNativeMethods(
      env, clazz, methods, std::size(methods), __FILE__);
  env->DeleteLocalRef(clazz);
  if (!registered) {
    LOG(ERROR) << "ArcBridgeSupportJni: RegisterNatives failed";
    return -1;
  }
  // The Mojo Java system natives are registered after the bridge natives. Any failure aborts the
  // load with -1.
  if (!mojo::android::RegisterCoreImpl(env)) {
    LOG(ERROR) << "ArcBridgeSupportJni: RegisterNative CoreImpl failed";
    return -1;
  }
  if (!mojo::android::RegisterBaseRunLoop(env)) {
    LOG(ERROR) << "ArcBridgeSupportJni: RegisterNative BaseRunLoop failed";
    return -1;
  }
  if (!mojo::android::RegisterWatcherImpl(env)) {
    LOG(ERROR) << "ArcBridgeSupportJni: RegisterNative WatcherImpl failed";
    return -1;
  }
  LOG(INFO) << "ArcBridgeSupportJni: JNI_OnLoad completed, "
            << std::size(methods) << " methods registered"
            << " + Mojo system JNI methods";
  // The version returned must be one the VM supports, here the same one used for GetEnv.
  return JNI_VERSION_1_6;
}
