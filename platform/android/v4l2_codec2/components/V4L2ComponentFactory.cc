// Copyright 2026 The ZiveraOS Authors

#include "v4l2_codec2/components/V4L2ComponentFactory.h"

#include <utility>

#include "v4l2_codec2/common/V4L2ComponentCommon.h"
#include "v4l2_codec2/components/V4L2DecodeComponent.h"

namespace android {

// Returns null when the name fails validation or no reflector is given. Otherwise the encoder flag
// is worked out once here, so the create methods below only read it.
std::unique_ptr<V4L2ComponentFactory> V4L2ComponentFactory::create(
    const std::string& componentName,
    std::shared_ptr<C2ReflectorHelper> reflector) {
  if (!V4L2ComponentName::isValid(componentName) || !reflector)
    return nullptr;
  return std::make_unique<V4L2ComponentFactory>(
      componentName, V4L2ComponentName::isEncoder(componentName),
      std::move(reflector));
}

V4L2ComponentFactory::V4L2ComponentFactory(
    const std::string& componentName,
    bool isEncoder,
    std::shared_ptr<C2ReflectorHelper> reflector)
    : component_name_(componentName),
      is_encoder_(isEncoder),
      reflector_(std::move(reflector)) {}

c2_status_t V4L2ComponentFactory::createComponent(
    c2_node_id_t id,
    std::shared_ptr<C2Component>* const component,
    ComponentDeleter deleter) {
  // Encoder names are answered with C2_OMITTED, because only decode components are built here.
  if (is_encoder_)
    return C2_OMITTED;
  *component = V4L2DecodeComponent::create(component_name_, id, std::move(deleter));
  // V4L2DecodeComponent::create returns null for a name with no codec or for an encoder name, and
  // that null is reported as C2_NO_MEMORY.
  return *component ? C2_OK : C2_NO_MEMORY;
}

c2_status_t V4L2ComponentFactory::createInterface(
    c2_node_id_t id,
    std::shared_ptr<C2ComponentInterface>* const interface,
    InterfaceDeleter deleter) {
  if (is_encoder_)
    return C2_OMITTED;
  // The interface gets the name's codec and is handed to the caller wrapped with the caller's
  // deleter.
  const std::optional<VideoCodec> codec = V4L2ComponentName::codecOf(component_name_);
  interface->reset(new V4L2DecodeInterface(component_name_, id, *codec),
                   std::move(deleter));
  return C2_OK;
}

}  // namespace android
