#ifndef BASE_FUNCTIONAL_CALLBACK_H_
#define BASE_FUNCTIONAL_CALLBACK_H_

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/functional/callback_forward.h"

namespace base {
namespace internal {

template <typename R, typename... Args>
class CallableBase {
 public:
  virtual ~CallableBase() = default;
  virtual R Run(Args... args) = 0;
};

template <typename F, typename R, typename... Args>
class CallableImpl final : public CallableBase<R, Args...> {
 public:
  template <typename G>
  explicit CallableImpl(G&& f) : f_(std::forward<G>(f)) {}

  R Run(Args... args) override {
    if constexpr (std::is_void_v<R>)
      std::invoke(f_, std::forward<Args>(args)...);
    else
      return std::invoke(f_, std::forward<Args>(args)...);
  }

 private:
  F f_;
};

template <typename F, typename R, typename... Args>
inline constexpr bool kIsCompatibleFunctor =
    std::is_invocable_r_v<R, std::decay_t<F>&, Args...>;

[[noreturn]] void RunNullCallback();

}  // namespace internal

// A callback that runs at most once: move-only, and Run() consumes it.
template <typename R, typename... Args>
class OnceCallback<R(Args...)> {
 public:
  using ResultType = R;
  using RunType = R(Args...);

  OnceCallback() = default;
  OnceCallback(std::nullptr_t) {}  // NOLINT: null is a valid callback value.
  OnceCallback(OnceCallback&&) noexcept = default;
  OnceCallback& operator=(OnceCallback&&) noexcept = default;
  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;

  // Any callable object: a lambda, a function pointer, a functor.
  template <typename F>
  requires(!std::is_same_v<std::decay_t<F>, OnceCallback>) &&
      internal::kIsCompatibleFunctor<F, R, Args...> OnceCallback(
          F&& f)  // NOLINT: implicit so lambdas can be passed directly.
      : impl_(std::make_unique<
              internal::CallableImpl<std::decay_t<F>, R, Args...>>(
            std::forward<F>(f))) {}

  // A repeating callback is also a once callback.
  OnceCallback(RepeatingCallback<R(Args...)> repeating);  // NOLINT

  bool is_null() const { return !impl_; }
  explicit operator bool() const { return !is_null(); }
  void Reset() { impl_.reset(); }

  R Run(Args... args) && {
    if (!impl_)
      internal::RunNullCallback();
    // The callable is released before it runs, so the callback is null even
    // if the call re-enters its owner.
    std::unique_ptr<internal::CallableBase<R, Args...>> impl = std::move(impl_);
    return impl->Run(std::forward<Args>(args)...);
  }

 private:
  std::unique_ptr<internal::CallableBase<R, Args...>> impl_;
};

// A callback that can run any number of times; copies share the callable.
template <typename R, typename... Args>
class RepeatingCallback<R(Args...)> {
 public:
  using ResultType = R;
  using RunType = R(Args...);

  RepeatingCallback() = default;
  RepeatingCallback(std::nullptr_t) {}  // NOLINT

  template <typename F>
  requires(!std::is_same_v<std::decay_t<F>, RepeatingCallback>) &&
      internal::kIsCompatibleFunctor<F, R, Args...> RepeatingCallback(
          F&& f)  // NOLINT: implicit so lambdas can be passed.
      : impl_(std::make_shared<
              internal::CallableImpl<std::decay_t<F>, R, Args...>>(
            std::forward<F>(f))) {}

  bool is_null() const { return !impl_; }
  explicit operator bool() const { return !is_null(); }
  void Reset() { impl_.reset(); }

  R Run(Args... args) const& {
    if (!impl_)
      internal::RunNullCallback();
    // Holds a reference so the callable survives if the call resets or
    // destroys this callback.
    std::shared_ptr<internal::CallableBase<R, Args...>> impl = impl_;
    return impl->Run(std::forward<Args>(args)...);
  }
  R Run(Args... args) && {
    if (!impl_)
      internal::RunNullCallback();
    std::shared_ptr<internal::CallableBase<R, Args...>> impl = std::move(impl_);
    return impl->Run(std::forward<Args>(args)...);
  }

  bool operator==(const RepeatingCallback& other) const {
    return impl_ == other.impl_;
  }

 private:
  std::shared_ptr<internal::CallableBase<R, Args...>> impl_;
};

template <typename R, typename... Args>
OnceCallback<R(Args...)>::OnceCallback(
    RepeatingCallback<R(Args...)> repeating) {
  if (repeating.is_null())
    return;
  impl_ = std::make_unique<
      internal::CallableImpl<std::function<R(Args...)>, R, Args...>>(
      [repeating = std::move(repeating)](Args... args) -> R {
        return repeating.Run(std::forward<Args>(args)...);
      });
}

}  // namespace base

#endif  // BASE_FUNCTIONAL_CALLBACK_H_
