#ifndef BASE_FUNCTIONAL_CALLBACK_HELPERS_H_
#define BASE_FUNCTIONAL_CALLBACK_HELPERS_H_

namespace base {

// A callable that accepts any arguments and does nothing; converts to any
// callback returning void.
class DoNothing {
 public:
  template <typename... Args>
  void operator()(Args&&...) const {}
};

}  // namespace base

#endif  // BASE_FUNCTIONAL_CALLBACK_HELPERS_H_
