#ifndef MOJO_ANDROID_SYSTEM_JNI_H_
#define MOJO_ANDROID_SYSTEM_JNI_H_

#include <jni.h>

namespace mojo::android {

// The natives of the Mojo Java system classes in
// org.chromium.mojo.system.impl. Each registers its class's table (found
// through the caller's class loader); false, logged, if it cannot.
bool RegisterCoreImpl(JNIEnv* env);
bool RegisterBaseRunLoop(JNIEnv* env);
bool RegisterWatcherImpl(JNIEnv* env);

}  // namespace mojo::android

#endif  // MOJO_ANDROID_SYSTEM_JNI_H_
