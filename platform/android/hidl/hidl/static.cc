#include <hidl/Static.h>

namespace android {
namespace hardware {
namespace details {

DoNotDestruct<ConcurrentMap<wp<hidl::base::V1_0::IBase>, wp<BHwBinder>>> gBnMap;
DoNotDestruct<ConcurrentMap<wp<hidl::base::V1_0::IBase>, SchedPrio>>
    gServicePrioMap;
DoNotDestruct<ConcurrentMap<wp<hidl::base::V1_0::IBase>, bool>> gServiceSidMap;

BnConstructorMap& getBnConstructorMap() {
  // Generated code fills it from static constructors: it must exist first.
  static auto* map = new BnConstructorMap();
  return *map;
}

BsConstructorMap& getBsConstructorMap() {
  static auto* map = new BsConstructorMap();
  return *map;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
