// Copyright 2026 The ZiveraOS Authors
// The base classes of NDK interfaces and their local implementations.

#ifndef ANDROID_BINDER_INTERFACE_UTILS_H_
#define ANDROID_BINDER_INTERFACE_UTILS_H_

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <memory>
#include <utility>

namespace ndk {

// Objects that are shared by std::shared_ptr and hand out references to
// themselves; make them with make<T>().
class SharedRefBase : public std::enable_shared_from_this<SharedRefBase> {
 public:
  virtual ~SharedRefBase() = default;

  template <typename T, typename... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...));
  }

  template <typename T = SharedRefBase>
  std::shared_ptr<T> ref() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
};

// Every interface.
class ICInterface : public SharedRefBase {
 public:
  // A binder object for this interface, for the service manager.
  virtual SpAIBinder asBinder() = 0;
  virtual bool isRemote() = 0;
  // Writes the object's state to |fd|.
  virtual binder_status_t dump(int /* fd */,
                               const char** /* args */,
                               uint32_t /* numArgs */) {
    return STATUS_OK;
  }
};

namespace internal {
// A binder object that serves |object| locally.
AIBinder* NewLocalBinder(std::shared_ptr<ICInterface> object);
}  // namespace internal

// The local implementation of INTERFACE.
template <typename INTERFACE>
class BnCInterface : public INTERFACE {
 public:
  SpAIBinder asBinder() override {
    return SpAIBinder(internal::NewLocalBinder(this->template ref<ICInterface>()));
  }
  bool isRemote() override { return false; }
};

}  // namespace ndk

#endif  // ANDROID_BINDER_INTERFACE_UTILS_H_
