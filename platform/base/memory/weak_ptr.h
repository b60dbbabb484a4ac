#ifndef BASE_MEMORY_WEAK_PTR_H_
#define BASE_MEMORY_WEAK_PTR_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace base {

template <typename T>
class WeakPtrFactory;

namespace internal {

// Shared between a factory and the pointers it handed out; cleared when the
// factory invalidates them.
class WeakReferenceFlag {
 public:
  bool IsValid() const { return valid_.load(std::memory_order_acquire); }
  void Invalidate() { valid_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> valid_{true};
};

}  // namespace internal

// A pointer that becomes null once its factory invalidates it or is
// destroyed. Dereference it only on the thread that owns the object.
template <typename T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}  // NOLINT

  template <typename U>
  requires std::is_convertible_v<U*, T*> WeakPtr(
      const WeakPtr<U>& other)  // NOLINT: upcasts are implicit.
      : flag_(other.flag_), ptr_(other.ptr_) {}

  T* get() const { return flag_ && flag_->IsValid() ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  // True unless this pointer is known to be invalid. Unlike get() this is
  // meaningful on any thread, but only as a hint.
  bool MaybeValid() const { return flag_ && flag_->IsValid(); }
  bool WasInvalidated() const { return flag_ && !flag_->IsValid(); }

  void reset() {
    flag_.reset();
    ptr_ = nullptr;
  }

 private:
  template <typename U>
  friend class WeakPtr;
  friend class WeakPtrFactory<T>;

  WeakPtr(std::shared_ptr<const internal::WeakReferenceFlag> flag, T* ptr)
      : flag_(std::move(flag)), ptr_(ptr) {}

  std::shared_ptr<const internal::WeakReferenceFlag> flag_;
  T* ptr_ = nullptr;
};

template <typename T>
bool operator==(const WeakPtr<T>& weak, std::nullptr_t) {
  return weak.get() == nullptr;
}

// Hands out WeakPtrs to |ptr|. Make it the last member so the pointers are
// invalidated before the rest of the owner is torn down.
template <typename T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* ptr) : ptr_(ptr) {}
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;
  ~WeakPtrFactory() { InvalidateWeakPtrs(); }

  WeakPtr<T> GetWeakPtr() {
    if (!flag_)
      flag_ = std::make_shared<internal::WeakReferenceFlag>();
    return WeakPtr<T>(flag_, ptr_);
  }

  // Nulls every WeakPtr handed out so far; later ones are valid again.
  void InvalidateWeakPtrs() {
    if (flag_) {
      flag_->Invalidate();
      flag_.reset();
    }
  }

  bool HasWeakPtrs() const { return flag_ && flag_.use_count() > 1; }

 private:
  T* const ptr_;
  std::shared_ptr<internal::WeakReferenceFlag> flag_;
};

}  // namespace base

#endif  // BASE_MEMORY_WEAK_PTR_H_
