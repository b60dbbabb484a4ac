// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_V4L2COMPONENTFACTORY_H_
#define PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_V4L2COMPONENTFACTORY_H_

#include <C2ComponentFactory.h>
#include <util/C2InterfaceHelper.h>

#include <memory>
#include <string>

namespace android {

// Makes the components, and their interfaces, of one component name.
class V4L2ComponentFactory : public C2ComponentFactory {
 public:
  // Null for a name the library does not know.
  static std::unique_ptr<V4L2ComponentFactory> create(
      const std::string& componentName,
      std::shared_ptr<C2ReflectorHelper> reflector);
  V4L2ComponentFactory(const std::string& componentName,
                       bool isEncoder,
                       std::shared_ptr<C2ReflectorHelper> reflector);
  ~V4L2ComponentFactory() override = default;

  c2_status_t createComponent(c2_node_id_t id,
                              std::shared_ptr<C2Component>* const component,
                              ComponentDeleter deleter) override;
  c2_status_t createInterface(c2_node_id_t id,
                              std::shared_ptr<C2ComponentInterface>* const interface,
                              InterfaceDeleter deleter) override;

 private:
  const std::string component_name_;
  const bool is_encoder_;
  const std::shared_ptr<C2ReflectorHelper> reflector_;
};

}  // namespace android

#endif  // PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_V4L2COMPONENTFACTORY_H_
