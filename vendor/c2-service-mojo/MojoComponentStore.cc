// Copyright 2026 The ZiveraOS Authors

#define LOG_TAG "MojoComponentStore"

#include "vendor/c2-service-mojo/MojoComponentStore.h"

#include <log/log.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <atomic>

#include "v4l2_codec2/common/V4L2ComponentCommon.h"
#include "v4l2_codec2/components/V4L2ComponentFactory.h"
#include "vendor/c2-service-mojo/MojoBackends.h"

namespace android {
namespace {

// The mutex is a function-local static, so it is constructed on first use, whatever order static
// initializers run in.
std::mutex& StoreMutex() {
  static std::mutex mutex;
  return mutex;
}

// The weak_ptr is allocated once and never deleted, so it is never destroyed at exit. Because it
// is weak, it does not keep the store alive.
std::weak_ptr<C2ComponentStore>& StoreRef() {
  static auto* store = new std::weak_ptr<C2ComponentStore>();
  return *store;
}

// Any codec value that matches no case falls through to the raw video type.
const char* MediaTypeOf(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::H264:
      return MEDIA_MIMETYPE_VIDEO_AVC;
    case VideoCodec::VP8:
      return MEDIA_MIMETYPE_VIDEO_VP8;
    case VideoCodec::VP9:
      return MEDIA_MIMETYPE_VIDEO_VP9;
    case VideoCodec::HEVC:
      return MEDIA_MIMETYPE_VIDEO_HEVC;
  }
  return MEDIA_MIMETYPE_VIDEO_RAW;
}

// A single atomic counter is shared by all stores in the process. It gives each created component
// or interface a distinct node id, starting at 0, and it is never reset when a new store is made.
c2_node_id_t NextNodeId() {
  static std::atomic<c2_node_id_t> next{0};
  return next++;
}

}  // namespace

// While some caller still holds the previous store, lock() returns it. Once every holder has
// released it, the next call registers the decoder backend again and builds a new store.
// StoreMutex keeps two concurrent first calls from building two stores.
std::shared_ptr<C2ComponentStore> MojoComponentStore::Create() {
  std::lock_guard<std::mutex> lock(StoreMutex());
  if (std::shared_ptr<C2ComponentStore> store = StoreRef().lock())
    return store;
  RegisterMojoDecoderBackend();
  std::shared_ptr<C2ComponentStore> store(new MojoComponentStore());
  StoreRef() = store;
  return store;
}

// The same reflector is handed to every factory that getFactory creates.
MojoComponentStore::MojoComponentStore()
    : reflector_(std::make_shared<C2ReflectorHelper>()) {}

MojoComponentStore::~MojoComponentStore() = default;

C2String MojoComponentStore::getName() const {
  return "android.componentStore.mojo";
}

std::vector<std::shared_ptr<const C2Component::Traits>>
MojoComponentStore::listComponents() {
  // This order is the order listComponents returns. Any name whose traits cannot be built is
  // skipped, not returned as null.
  static const std::string* const kNames[] = {
      &V4L2ComponentName::kH264Encoder,      &V4L2ComponentName::kH264Decoder,
      &V4L2ComponentName::kH264SecureDecoder, &V4L2ComponentName::kVP8Decoder,
      &V4L2ComponentName::kVP8SecureDecoder, &V4L2ComponentName::kVP9Decoder,
      &V4L2ComponentName::kVP9SecureDecoder, &V4L2ComponentName::kHEVCDecoder,
      &V4L2ComponentName::kHEVCSecureDecoder,
  };
  std::vector<std::shared_ptr<const C2Component::Traits>> list;
  for (const std::string* name : kNames) {
    if (auto traits = getTraits(*name))
      list.push_back(std::move(traits));
  }
  return list;
}

std::shared_ptr<const C2Component::Traits> MojoComponentStore::getTraits(
    const std::string& name) {
  // Traits are built once per name and cached under traits_mutex_, so repeated calls return the
  // same shared_ptr. A name that codecOf does not recognise returns null and is not cached.
  std::lock_guard<std::mutex> lock(traits_mutex_);
  auto it = traits_.find(name);
  if (it != traits_.end())
    return it->second;
  const std::optional<VideoCodec> codec = V4L2ComponentName::codecOf(name);
  if (!codec)
    return nullptr;
  auto traits = std::make_shared<C2Component::Traits>();
  traits->name = name;
  traits->domain = C2Config::DOMAIN_VIDEO;
  // Any name that isEncoder rejects becomes a decoder, including the secure decoders.
  traits->kind = V4L2ComponentName::isEncoder(name) ? C2Config::KIND_ENCODER
                                                    : C2Config::KIND_DECODER;
  traits->rank = kComponentRank;
  traits->mediaType = MediaTypeOf(*codec);
  traits_[name] = traits;
  return traits;
}

C2ComponentFactory* MojoComponentStore::getFactory(const std::string& name) {
  // A factory is made once per name. The returned raw pointer stays valid for the store's lifetime
  // because the map owns the factory. A failed creation is logged and not cached, so the next call
  // tries again.
  std::lock_guard<std::mutex> lock(factories_mutex_);
  auto it = factories_.find(name);
  if (it != factories_.end())
    return it->second.get();
  std::unique_ptr<C2ComponentFactory> factory =
      V4L2ComponentFactory::create(name, reflector_);
  if (!factory) {
    ALOGE("Failed to create factory for %s", name.c_str());
    return nullptr;
  }
  return (factories_[name] = std::move(factory)).get();
}

c2_status_t MojoComponentStore::createComponent(
    C2String name,
    std::shared_ptr<C2Component>* const component) {
  // Invalid names are rejected before getFactory, so they return C2_NOT_FOUND without creating a
  // factory or logging a factory failure.
  if (!V4L2ComponentName::isValid(name))
    return C2_NOT_FOUND;
  C2ComponentFactory* factory = getFactory(name);
  if (!factory)
    return C2_NOT_FOUND;
  // Each component gets a fresh node id from NextNodeId.
  return factory->createComponent(NextNodeId(), component,
                                  std::default_delete<C2Component>());
}

c2_status_t MojoComponentStore::createInterface(
    C2String name,
    std::shared_ptr<C2ComponentInterface>* const interface) {
  if (!V4L2ComponentName::isValid(name))
    return C2_NOT_FOUND;
  C2ComponentFactory* factory = getFactory(name);
  if (!factory)
    return C2_NOT_FOUND;
  return factory->createInterface(NextNodeId(), interface,
                                  std::default_delete<C2ComponentInterface>());
}

c2_status_t MojoComponentStore::copyBuffer(std::shared_ptr<C2GraphicBuffer>,
                                           std::shared_ptr<C2GraphicBuffer>) {
  // Buffer copying is not offered by this store.
  return C2_OMITTED;
}

c2_status_t MojoComponentStore::query_sm(
    const std::vector<C2Param*>& stackParams,
    const std::vector<C2Param::Index>& heapParamIndices,
    std::vector<std::unique_ptr<C2Param>>* const) const {
  // The store has no parameters of its own.
  return stackParams.empty() && heapParamIndices.empty() ? C2_OK : C2_BAD_INDEX;
}

c2_status_t MojoComponentStore::config_sm(
    const std::vector<C2Param*>& params,
    std::vector<std::unique_ptr<C2SettingResult>>* const) {
  // Only an empty request succeeds, because the store has no parameters.
  return params.empty() ? C2_OK : C2_BAD_INDEX;
}

std::shared_ptr<C2ParamReflector> MojoComponentStore::getParamReflector() const {
  return reflector_;
}

c2_status_t MojoComponentStore::querySupportedParams_nb(
    std::vector<std::shared_ptr<C2ParamDescriptor>>* const params) const {
  // The store reports no parameters, so the list is emptied rather than left with whatever the
  // caller passed in.
  params->clear();
  return C2_OK;
}

c2_status_t MojoComponentStore::querySupportedValues_sm(
    std::vector<C2FieldSupportedValuesQuery>& fields) const {
  return fields.empty() ? C2_OK : C2_BAD_INDEX;
}

}  // namespace android

// The store's entry point, looked up by the media service.
extern "C" __attribute__((visibility("default"))) void
CreateCodec2ComponentStore(std::shared_ptr<C2ComponentStore>* store) {
  *store = android::MojoComponentStore::Create();
}
