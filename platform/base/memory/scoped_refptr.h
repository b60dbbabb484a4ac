#ifndef BASE_MEMORY_SCOPED_REFPTR_H_
#define BASE_MEMORY_SCOPED_REFPTR_H_

#include <memory>
#include <utility>

// Reference-counted ownership. Shared ownership here is std::shared_ptr; the
// alias keeps the familiar spelling.
template <class T>
using scoped_refptr = std::shared_ptr<T>;

namespace base {

template <class T, class... Args>
scoped_refptr<T> MakeRefCounted(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace base

#endif  // BASE_MEMORY_SCOPED_REFPTR_H_
