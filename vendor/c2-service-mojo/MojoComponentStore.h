// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_MOJOCOMPONENTSTORE_H_
#define VENDOR_C2_SERVICE_MOJO_MOJOCOMPONENTSTORE_H_

#include <C2Component.h>
#include <C2ComponentFactory.h>
#include <util/C2InterfaceHelper.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace android {

// The Codec2 component store of the library: the V4L2 video components,
// decoding and encoding on the browser's accelerators. One store per
// process while anyone holds it; the first registers the Mojo back ends.
class MojoComponentStore : public C2ComponentStore {
 public:
  static constexpr uint32_t kComponentRank = 128;

  static std::shared_ptr<C2ComponentStore> Create();
  ~MojoComponentStore() override;

  C2String getName() const override;
  c2_status_t createComponent(C2String name,
                              std::shared_ptr<C2Component>* const component) override;
  c2_status_t createInterface(
      C2String name,
      std::shared_ptr<C2ComponentInterface>* const interface) override;
  std::vector<std::shared_ptr<const C2Component::Traits>> listComponents() override;
  c2_status_t copyBuffer(std::shared_ptr<C2GraphicBuffer> src,
                         std::shared_ptr<C2GraphicBuffer> dst) override;
  c2_status_t query_sm(
      const std::vector<C2Param*>& stackParams,
      const std::vector<C2Param::Index>& heapParamIndices,
      std::vector<std::unique_ptr<C2Param>>* const heapParams) const override;
  c2_status_t config_sm(
      const std::vector<C2Param*>& params,
      std::vector<std::unique_ptr<C2SettingResult>>* const failures) override;
  std::shared_ptr<C2ParamReflector> getParamReflector() const override;
  c2_status_t querySupportedParams_nb(
      std::vector<std::shared_ptr<C2ParamDescriptor>>* const params) const override;
  c2_status_t querySupportedValues_sm(
      std::vector<C2FieldSupportedValuesQuery>& fields) const override;

 private:
  MojoComponentStore();
  // The cached factory of |name|, made now if need be; null if it cannot be.
  C2ComponentFactory* getFactory(const std::string& name);
  std::shared_ptr<const C2Component::Traits> getTraits(const std::string& name);

  const std::shared_ptr<C2ReflectorHelper> reflector_;
  std::mutex factories_mutex_;
  std::map<std::string, std::unique_ptr<C2ComponentFactory>> factories_;
  std::mutex traits_mutex_;
  std::map<std::string, std::shared_ptr<const C2Component::Traits>> traits_;
};

}  // namespace android

#endif  // VENDOR_C2_SERVICE_MOJO_MOJOCOMPONENTSTORE_H_
