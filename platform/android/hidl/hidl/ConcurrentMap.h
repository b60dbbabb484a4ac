#ifndef HIDL_CONCURRENTMAP_H_
#define HIDL_CONCURRENTMAP_H_

#include <map>
#include <mutex>

namespace android {
namespace hardware {
namespace details {

// A map behind one mutex, for the runtime's process-wide tables.
template <typename K, typename V>
class ConcurrentMap {
 public:
  void set(const K& key, const V& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_[key] = value;
  }

  V get(const K& key, const V& fallback) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    return it == map_.end() ? fallback : it->second;
  }

  size_t erase(const K& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return map_.erase(key);
  }

  // Erases the entry only while it still maps to |value|.
  size_t eraseIfEqual(const K& key, const V& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end() || !(it->second == value))
      return 0;
    map_.erase(it);
    return 1;
  }

  // For a lookup and an insertion under one lock.
  std::unique_lock<std::mutex> lock() const {
    return std::unique_lock<std::mutex>(mutex_);
  }
  V getLocked(const K& key, const V& fallback) const {
    auto it = map_.find(key);
    return it == map_.end() ? fallback : it->second;
  }
  void setLocked(const K& key, const V& value) { map_[key] = value; }

 private:
  mutable std::mutex mutex_;
  std::map<K, V> map_;
};

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HIDL_CONCURRENTMAP_H_
