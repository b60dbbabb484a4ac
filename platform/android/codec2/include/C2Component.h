// Copyright 2026 The ZiveraOS Authors
// Components, their interfaces and component stores.

#ifndef PLATFORM_ANDROID_CODEC2_C2COMPONENT_H_
#define PLATFORM_ANDROID_CODEC2_C2COMPONENT_H_

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "C2.h"
#include "C2Buffer.h"
#include "C2Config.h"
#include "C2Param.h"
#include "C2Work.h"

class C2ComponentInterface {
 public:
  virtual ~C2ComponentInterface() = default;
  virtual C2String getName() const = 0;
  virtual c2_node_id_t getId() const = 0;
};

class C2Component {
 public:
  typedef C2Config::domain_t domain_t;
  typedef C2Config::kind_t kind_t;

  struct Traits {
    C2String name;
    domain_t domain = C2Config::DOMAIN_OTHER;
    kind_t kind = C2Config::KIND_OTHER;
    uint32_t rank = 0;
    C2String mediaType;
    std::vector<C2StringLiteral> aliases;
  };

  // Called on the component's own threads; must not block.
  class Listener {
   public:
    virtual ~Listener() = default;
    // The list of unique_ptrs hands ownership of the finished work to the listener. The weak_ptr
    // lets the listener reach the component without keeping it alive.
    virtual void onWorkDone_nb(std::weak_ptr<C2Component> component,
                               std::list<std::unique_ptr<C2Work>> workItems) = 0;
    virtual void onTripped_nb(std::weak_ptr<C2Component> component,
                              std::vector<std::shared_ptr<C2SettingResult>>
                                  settingResult) = 0;
    virtual void onError_nb(std::weak_ptr<C2Component> component,
                            uint32_t errorCode) = 0;
  };

  enum flush_mode_t : uint32_t { FLUSH_COMPONENT = 0 };
  enum drain_mode_t : uint32_t {
    DRAIN_COMPONENT_WITH_EOS = 0,
    DRAIN_COMPONENT_NO_EOS = 1,
  };

  virtual ~C2Component() = default;
  // mayBlock says whether the call may wait (C2_MAY_BLOCK) or must return at once (C2_DONT_BLOCK).
  virtual c2_status_t setListener_vb(const std::shared_ptr<Listener>& listener,
                                     c2_blocking_t mayBlock) = 0;
  // Taking the list by pointer lets the call move the unique_ptr items out of the caller's list.
  virtual c2_status_t queue_nb(std::list<std::unique_ptr<C2Work>>* const items) = 0;
  virtual c2_status_t announce_nb(const std::vector<C2WorkOrdinalStruct>& items) = 0;
  // Returns the work not yet done in |flushedWork|.
  virtual c2_status_t flush_sm(flush_mode_t mode,
                               std::list<std::unique_ptr<C2Work>>* const flushedWork) = 0;
  virtual c2_status_t drain_nb(drain_mode_t mode) = 0;
  virtual c2_status_t start() = 0;
  virtual c2_status_t stop() = 0;
  virtual c2_status_t reset() = 0;
  virtual c2_status_t release() = 0;
  virtual std::shared_ptr<C2ComponentInterface> intf() = 0;
};

// Named only through shared_ptr in copyBuffer, so a declaration is enough here.
class C2GraphicBuffer;

class C2ComponentStore {
 public:
  virtual ~C2ComponentStore() = default;
  virtual C2String getName() const = 0;
  virtual c2_status_t createComponent(C2String name,
                                      std::shared_ptr<C2Component>* const component) = 0;
  virtual c2_status_t createInterface(
      C2String name,
      std::shared_ptr<C2ComponentInterface>* const interface) = 0;
  // Traits are handed out as shared_ptr to const, so callers can read them but not change them.
  virtual std::vector<std::shared_ptr<const C2Component::Traits>> listComponents() = 0;
  virtual c2_status_t copyBuffer(std::shared_ptr<C2GraphicBuffer> src,
                                 std::shared_ptr<C2GraphicBuffer> dst) = 0;
  // The types split the results: stackParams are caller-owned objects filled in place, while each
  // index in heapParamIndices yields a newly owned param in heapParams.
  virtual c2_status_t query_sm(
      const std::vector<C2Param*>& stackParams,
      const std::vector<C2Param::Index>& heapParamIndices,
      std::vector<std::unique_ptr<C2Param>>* const heapParams) const = 0;
  virtual c2_status_t config_sm(
      const std::vector<C2Param*>& params,
      std::vector<std::unique_ptr<C2SettingResult>>* const failures) = 0;
  virtual std::shared_ptr<C2ParamReflector> getParamReflector() const = 0;
  virtual c2_status_t querySupportedParams_nb(
      std::vector<std::shared_ptr<C2ParamDescriptor>>* const params) const = 0;
  virtual c2_status_t querySupportedValues_sm(
      std::vector<C2FieldSupportedValuesQuery>& fields) const = 0;
};

// What a media service looks up in a store library it loads:
//   extern "C" void CreateCodec2ComponentStore(
//       std::shared_ptr<C2ComponentStore>* store);
using CreateCodec2ComponentStoreFunc =
    void (*)(std::shared_ptr<C2ComponentStore>* store);
// C linkage leaves the function name unmangled, so this string must match the extern "C" name
// exactly.
inline constexpr char kCreateCodec2ComponentStoreSymbol[] =
    "CreateCodec2ComponentStore";

#endif  // PLATFORM_ANDROID_CODEC2_C2COMPONENT_H_
