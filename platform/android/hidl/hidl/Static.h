#ifndef HIDL_STATIC_H_
#define HIDL_STATIC_H_

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/ConcurrentMap.h>
#include <hwbinder/Binder.h>

#include <functional>
#include <string>

namespace android {
namespace hardware {
namespace details {

// Never destroyed: pool threads may use the tables while the process exits.
template <typename T>
class DoNotDestruct {
 public:
  DoNotDestruct() : value_(new T()) {}
  T* operator->() { return value_; }
  T& operator*() { return *value_; }

 private:
  T* const value_;
};

struct SchedPrio {
  int sched_policy;
  int prio;
};

// Stubs already made for local objects, so that one object has one stub.
extern DoNotDestruct<ConcurrentMap<wp<hidl::base::V1_0::IBase>, wp<BHwBinder>>>
    gBnMap;
extern DoNotDestruct<ConcurrentMap<wp<hidl::base::V1_0::IBase>, SchedPrio>>
    gServicePrioMap;
extern DoNotDestruct<ConcurrentMap<wp<hidl::base::V1_0::IBase>, bool>>
    gServiceSidMap;

// How to wrap a local object of a descriptor in a stub (Bn) or a
// passthrough wrapper (Bs); every generated interface adds itself.
using BnConstructorMap =
    ConcurrentMap<std::string, std::function<sp<IBinder>(void*)>>;
using BsConstructorMap =
    ConcurrentMap<std::string,
                  std::function<sp<hidl::base::V1_0::IBase>(void*)>>;
BnConstructorMap& getBnConstructorMap();
BsConstructorMap& getBsConstructorMap();

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HIDL_STATIC_H_
