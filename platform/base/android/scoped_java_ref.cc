/*
 * Implements the move-only owner of one JNI global reference: construction takes a new global
 * reference, a move hands the pointer over and empties the source, and Reset deletes it through
 * whatever environment the current thread can get.
 */
#include "base/android/scoped_java_ref.h"

#include <utility>

#include "base/android/jni_android.h"

namespace base::android {

ScopedJavaGlobalRef::ScopedJavaGlobalRef(JNIEnv* env, jobject obj)
    : obj_(obj ? env->NewGlobalRef(obj) : nullptr) {}

ScopedJavaGlobalRef::ScopedJavaGlobalRef(ScopedJavaGlobalRef&& other) noexcept
    : obj_(std::exchange(other.obj_, nullptr)) {}

ScopedJavaGlobalRef& ScopedJavaGlobalRef::operator=(
    ScopedJavaGlobalRef&& other) noexcept {
  if (this != &other) {
    Reset();
    obj_ = std::exchange(other.obj_, nullptr);
  }
  return *this;
}

ScopedJavaGlobalRef::~ScopedJavaGlobalRef() {
  Reset();
}

void ScopedJavaGlobalRef::Reset() {
  if (!obj_)
    return;
  if (JNIEnv* env = AttachCurrentThread())
    env->DeleteGlobalRef(obj_);
  obj_ = nullptr;
}

}  // namespace base::android
