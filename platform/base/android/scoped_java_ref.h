#ifndef BASE_ANDROID_SCOPED_JAVA_REF_H_
#define BASE_ANDROID_SCOPED_JAVA_REF_H_

#include <jni.h>

namespace base::android {

// Owns a JNI global reference. The destructor may run on any thread; it
// attaches the thread to the VM if it has to.
class ScopedJavaGlobalRef {
 public:
  ScopedJavaGlobalRef() = default;
  ScopedJavaGlobalRef(JNIEnv* env, jobject obj);
  ScopedJavaGlobalRef(ScopedJavaGlobalRef&& other) noexcept;
  ScopedJavaGlobalRef& operator=(ScopedJavaGlobalRef&& other) noexcept;
  ScopedJavaGlobalRef(const ScopedJavaGlobalRef&) = delete;
  ScopedJavaGlobalRef& operator=(const ScopedJavaGlobalRef&) = delete;
  ~ScopedJavaGlobalRef();

  jobject obj() const { return obj_; }
  void Reset();

 private:
  jobject obj_ = nullptr;
};

}  // namespace base::android

#endif  // BASE_ANDROID_SCOPED_JAVA_REF_H_
