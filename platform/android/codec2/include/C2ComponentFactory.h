// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_CODEC2_C2COMPONENTFACTORY_H_
#define PLATFORM_ANDROID_CODEC2_C2COMPONENTFACTORY_H_

#include <functional>
#include <memory>

#include "C2Component.h"

// Creates components and their interfaces by node id. The deleter is what the returned shared_ptr
// runs when its last owner drops; the default frees the object with plain delete.
class C2ComponentFactory {
 public:
  typedef std::function<void(::C2Component*)> ComponentDeleter;
  typedef std::function<void(::C2ComponentInterface*)> InterfaceDeleter;

  virtual ~C2ComponentFactory() = default;
  virtual c2_status_t createComponent(
      c2_node_id_t id,
      std::shared_ptr<C2Component>* const component,
      ComponentDeleter deleter = std::default_delete<C2Component>()) = 0;
  virtual c2_status_t createInterface(
      c2_node_id_t id,
      std::shared_ptr<C2ComponentInterface>* const interface,
      InterfaceDeleter deleter = std::default_delete<C2ComponentInterface>()) = 0;
};

#endif  // PLATFORM_ANDROID_CODEC2_C2COMPONENTFACTORY_H_
