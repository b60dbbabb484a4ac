/*
 * BindOnce and BindRepeating turn a functor plus leading arguments into a callback. FunctorTraits
 * reads the functor's return type and parameter list, where a method's receiver counts as the
 * first parameter. DropTypes strips as many parameters as there are bound values, and the
 * remaining list becomes the callback's signature. Bound values are decayed into a tuple inside a
 * BindState, which is wrapped in a OnceCallback or a RepeatingCallback. At call time BindState
 * skips a method call whose WeakPtr receiver is invalid, unwraps pointer wrappers and forwards
 * everything to InvokeFunctor.
 */
#ifndef BASE_FUNCTIONAL_BIND_H_
#define BASE_FUNCTIONAL_BIND_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"

namespace base {

// Binds a raw pointer whose lifetime the caller guarantees.
template <typename T>
class UnretainedWrapper {
 public:
  // The pointer is neither owned nor deleted; it must outlive every run of the callback.
  explicit UnretainedWrapper(T* ptr) : ptr_(ptr) {}
  T* get() const { return ptr_; }

 private:
  T* ptr_;
};

template <typename T>
UnretainedWrapper<T> Unretained(T* ptr) {
  return UnretainedWrapper<T>(ptr);
}

// Binds an object the callback owns and deletes with itself; the function
// receives a raw pointer.
template <typename T>
class OwnedWrapper {
 public:
  // Holding a unique_ptr makes the wrapper move-only; the object is deleted when the bound state
  // holding the wrapper is destroyed.
  explicit OwnedWrapper(std::unique_ptr<T> ptr) : ptr_(std::move(ptr)) {}
  T* get() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

template <typename T>
OwnedWrapper<T> Owned(T* ptr) {
  // Takes ownership of |ptr|, so it must be a heap object that nothing else deletes.
  return OwnedWrapper<T>(std::unique_ptr<T>(ptr));
}

template <typename T>
OwnedWrapper<T> Owned(std::unique_ptr<T> ptr) {
  return OwnedWrapper<T>(std::move(ptr));
}

namespace internal {

template <typename... Ts>
struct TypeList {};

// Removes the first N types, for example DropTypes<1, TypeList<int, int>> gives TypeList<int>. An
// N larger than the list matches no specialization and fails to compile.
template <size_t N, typename List>
struct DropTypes;
template <typename... Ts>
struct DropTypes<0, TypeList<Ts...>> {
  using Type = TypeList<Ts...>;
};
template <size_t N, typename T, typename... Ts>
requires(N > 0) struct DropTypes<N, TypeList<T, Ts...>> {
  using Type = typename DropTypes<N - 1, TypeList<Ts...>>::Type;
};

// What a functor returns and which arguments it takes. For a member
// function the receiver counts as the first argument.
template <typename F, typename = void>
struct FunctorTraits;

template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...)> {
  using ReturnType = R;
  using RunArgs = TypeList<Args...>;
  static constexpr bool kIsMethod = false;
};
template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...) noexcept> : FunctorTraits<R (*)(Args...)> {
};

// For example void (Counter::*)(int) yields RunArgs TypeList<Counter*, int> with kIsMethod true.
#define ZIVERA_METHOD_TRAITS(qualifiers)               \
  template <typename R, typename C, typename... Args>  \
  struct FunctorTraits<R (C::*)(Args...) qualifiers> { \
    using ReturnType = R;                              \
    using RunArgs = TypeList<C*, Args...>;             \
    static constexpr bool kIsMethod = true;            \
  };
ZIVERA_METHOD_TRAITS()
ZIVERA_METHOD_TRAITS(const)
ZIVERA_METHOD_TRAITS(noexcept)
ZIVERA_METHOD_TRAITS(const noexcept)
ZIVERA_METHOD_TRAITS(&)
ZIVERA_METHOD_TRAITS(const&)
#undef ZIVERA_METHOD_TRAITS

template <typename R, typename... Args>
struct FunctorTraits<OnceCallback<R(Args...)>> {
  using ReturnType = R;
  using RunArgs = TypeList<Args...>;
  static constexpr bool kIsMethod = false;
};
// With the OnceCallback traits above, these let an existing callback be bound into a new one.
template <typename R, typename... Args>
struct FunctorTraits<RepeatingCallback<R(Args...)>> {
  using ReturnType = R;
  using RunArgs = TypeList<Args...>;
  static constexpr bool kIsMethod = false;
};

// Lambdas and other functors with a single, non-template operator().
template <typename R, typename... Args>
struct CallOperatorTraits {
  using ReturnType = R;
  using RunArgs = TypeList<Args...>;
  static constexpr bool kIsMethod = false;
};
template <typename T>
struct CallOperator;
// The receiver of operator() is the functor itself, so it is left out of RunArgs. A generic lambda
// or an overloaded operator() makes &F::operator() ill-formed, the void_t specialization below
// does not apply, and binding fails to compile.
#define ZIVERA_CALL_OPERATOR(qualifiers)              \
  template <typename R, typename C, typename... Args> \
  struct CallOperator<R (C::*)(Args...) qualifiers> { \
    using Traits = CallOperatorTraits<R, Args...>;    \
  };
ZIVERA_CALL_OPERATOR()
ZIVERA_CALL_OPERATOR(const)
ZIVERA_CALL_OPERATOR(noexcept)
ZIVERA_CALL_OPERATOR(const noexcept)
ZIVERA_CALL_OPERATOR(&)
ZIVERA_CALL_OPERATOR(const&)
#undef ZIVERA_CALL_OPERATOR

template <typename F>
struct FunctorTraits<F, std::void_t<decltype(&F::operator())>>
    : CallOperator<decltype(&F::operator())>::Traits {};

template <typename T>
struct IsWeakPtr : std::false_type {};
template <typename T>
struct IsWeakPtr<WeakPtr<T>> : std::true_type {};

template <typename T>
struct IsOnceCallback : std::false_type {};
template <typename S>
struct IsOnceCallback<OnceCallback<S>> : std::true_type {};

template <typename T>
struct IsRepeatingCallback : std::false_type {};
template <typename S>
struct IsRepeatingCallback<RepeatingCallback<S>> : std::true_type {};

template <typename T>
struct IsPointerWrapper : std::false_type {};
template <typename T>
struct IsPointerWrapper<UnretainedWrapper<T>> : std::true_type {};
template <typename T>
struct IsPointerWrapper<OwnedWrapper<T>> : std::true_type {};

// OnceCallback::Run is rvalue-qualified, so it must be called on a moved functor. std::invoke
// covers function pointers, lambdas and member pointers called with a pointer receiver.
template <typename F, typename... Args>
decltype(auto) InvokeFunctor(F&& f, Args&&... args) {
  using Plain = std::decay_t<F>;
  if constexpr (IsOnceCallback<Plain>::value)
    return std::move(f).Run(std::forward<Args>(args)...);
  else if constexpr (IsRepeatingCallback<Plain>::value)
    return f.Run(std::forward<Args>(args)...);
  else
    return std::invoke(std::forward<F>(f), std::forward<Args>(args)...);
}

// The functor and the bound arguments; calling it supplies the rest.
template <bool kIsOnce,
          bool kIsWeakCall,
          typename R,
          typename Functor,
          typename BoundTuple,
          typename... Unbound>
class BindState {
 public:
  BindState(Functor functor, BoundTuple bound)
      : functor_(std::move(functor)), bound_(std::move(bound)) {}

  R operator()(Unbound... unbound) {
    return Call(std::make_index_sequence<std::tuple_size_v<BoundTuple>>(),
                std::forward<Unbound>(unbound)...);
  }

 private:
  template <size_t... I>
  R Call(std::index_sequence<I...>, Unbound&&... unbound) {
    // The return with no value compiles only because the static_assert in Bind requires void for a
    // weak call.
    if constexpr (kIsWeakCall) {
      // A call through an invalidated WeakPtr is dropped.
      if (!std::get<0>(bound_))
        return;
    }
    // A once call moves the functor and every bound value out, so a bound unique_ptr reaches a
    // by-value parameter; the state cannot be run again afterwards.
    if constexpr (kIsOnce) {
      return static_cast<R>(InvokeFunctor(
          std::move(functor_), Unwrap<I>(std::move(std::get<I>(bound_)))...,
          std::forward<Unbound>(unbound)...));
    } else {
      // A repeating call passes the bound values as lvalues so they stay for the next run; a bound
      // move-only value cannot go to a by-value parameter here.
      return static_cast<R>(InvokeFunctor(functor_,
                                          Unwrap<I>(std::get<I>(bound_))...,
                                          std::forward<Unbound>(unbound)...));
    }
  }

  // Wrappers hand over their raw pointer; a WeakPtr receiver too, once it
  // has been checked. Everything else passes through.
  template <size_t I, typename T>
  static decltype(auto) Unwrap(T&& value) {
    using Plain = std::decay_t<T>;
    // Only the receiver slot of a weak call is unwrapped; a WeakPtr in another slot, or bound to a
    // non-method, reaches the function as a WeakPtr.
    if constexpr (kIsWeakCall && I == 0)
      return value.get();
    else if constexpr (IsPointerWrapper<Plain>::value)
      return value.get();
    else
      return std::forward<T>(value);
  }

  Functor functor_;
  BoundTuple bound_;
};

template <bool kIsOnce, typename R, typename UnboundList>
struct MakeCallbackType;
template <typename R, typename... Unbound>
struct MakeCallbackType<true, R, TypeList<Unbound...>> {
  using Type = OnceCallback<R(Unbound...)>;
};
template <typename R, typename... Unbound>
struct MakeCallbackType<false, R, TypeList<Unbound...>> {
  using Type = RepeatingCallback<R(Unbound...)>;
};

// Unpacks the TypeList of unbound types into BindState's parameter pack; MakeCallbackType above
// does the same for the signature.
template <bool kIsOnce,
          bool kIsWeakCall,
          typename R,
          typename Functor,
          typename BoundTuple,
          typename UnboundList>
struct MakeBindState;
template <bool kIsOnce,
          bool kIsWeakCall,
          typename R,
          typename Functor,
          typename BoundTuple,
          typename... Unbound>
struct MakeBindState<kIsOnce,
                     kIsWeakCall,
                     R,
                     Functor,
                     BoundTuple,
                     TypeList<Unbound...>> {
  using Type =
      BindState<kIsOnce, kIsWeakCall, R, Functor, BoundTuple, Unbound...>;
};

// An empty pack is not a weak call.
template <typename... Bound>
struct FirstIsWeakPtr : std::false_type {};
template <typename First, typename... Rest>
struct FirstIsWeakPtr<First, Rest...> : IsWeakPtr<std::decay_t<First>> {};

// Worked example, BindOnce(&Add, 2): Functor is int(*)(int, int), RunArgs is TypeList<int, int>,
// dropping one gives TypeList<int>, BoundTuple is std::tuple<int>, and the result is
// OnceCallback<int(int)>.
template <bool kIsOnce, typename F, typename... Bound>
auto Bind(F&& functor, Bound&&... bound) {
  using Functor = std::decay_t<F>;
  using Traits = FunctorTraits<Functor>;
  using R = typename Traits::ReturnType;
  using Unbound =
      typename DropTypes<sizeof...(Bound), typename Traits::RunArgs>::Type;
  // A lambda whose first bound argument is a WeakPtr is not a weak call, because kIsMethod is
  // false for it.
  constexpr bool kIsWeakCall =
      Traits::kIsMethod && FirstIsWeakPtr<Bound...>::value;
  static_assert(!kIsWeakCall || std::is_void_v<R>,
                "a call through a WeakPtr may be dropped, so it must return "
                "void");
  static_assert(!Traits::kIsMethod || sizeof...(Bound) > 0,
                "a method needs its receiver bound");
  using BoundTuple = std::tuple<std::decay_t<Bound>...>;
  using State = typename MakeBindState<kIsOnce, kIsWeakCall, R, Functor,
                                       BoundTuple, Unbound>::Type;
  using Callback = typename MakeCallbackType<kIsOnce, R, Unbound>::Type;
  // The callback wraps the state through its functor constructor, which accepts the state only if
  // it is invocable with the unbound arguments.
  return Callback(State(Functor(std::forward<F>(functor)),
                        BoundTuple(std::forward<Bound>(bound)...)));
}

}  // namespace internal

// Binds leading arguments (for a method, the receiver first: a raw pointer,
// Unretained(), a WeakPtr or a scoped_refptr); the rest are given to Run().
template <typename F, typename... Bound>
auto BindOnce(F&& functor, Bound&&... bound) {
  return internal::Bind<true>(std::forward<F>(functor),
                              std::forward<Bound>(bound)...);
}

template <typename F, typename... Bound>
auto BindRepeating(F&& functor, Bound&&... bound) {
  // A OnceCallback can run only once, so a repeating callback built on it would fail on its second
  // run.
  static_assert(!internal::IsOnceCallback<std::decay_t<F>>::value,
                "a OnceCallback can only be bound with BindOnce");
  return internal::Bind<false>(std::forward<F>(functor),
                               std::forward<Bound>(bound)...);
}

}  // namespace base

#endif  // BASE_FUNCTIONAL_BIND_H_
