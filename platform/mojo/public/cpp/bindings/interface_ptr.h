/*
 * Keeps the older InterfacePtr name for Remote along with its older method names, and supplies
 * MakeRequest, which binds a pointer to a new pipe and returns the other end.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_INTERFACE_PTR_H_
#define MOJO_PUBLIC_CPP_BINDINGS_INTERFACE_PTR_H_

#include <utility>

#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace mojo {

// Because this is an alias, the older and newer pending types can be passed to each other's
// methods without conversion.
template <typename Interface>
using InterfacePtrInfo = PendingRemote<Interface>;

// The older name of Remote, with its older method names.
template <typename Interface>
class InterfacePtr : public Remote<Interface> {
 public:
  InterfacePtr() = default;
  InterfacePtr(InterfacePtr&&) = default;
  InterfacePtr& operator=(InterfacePtr&&) = default;

  void Bind(InterfacePtrInfo<Interface> info,
            scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    Remote<Interface>::Bind(std::move(info), std::move(runner));
  }
  void set_connection_error_handler(base::OnceClosure handler) {
    this->set_disconnect_handler(std::move(handler));
  }
  // An unbound pointer reports false; only a bound one that has lost its connection reports true.
  bool encountered_error() const {
    return this->is_bound() && !this->is_connected();
  }
  // The pipe leaves the pointer through Unbind and comes back as the pending remote type.
  InterfacePtrInfo<Interface> PassInterface() { return this->Unbind(); }
};

// Creates a pipe: binds |ptr| to one end and returns the other.
template <typename Interface>
InterfaceRequest<Interface> MakeRequest(
    InterfacePtr<Interface>* ptr,
    scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
  // |ptr| is bound to one end of a new pipe, optionally on |runner|, and the other end is
  // returned.
  return ptr->BindNewPipeAndPassReceiver(std::move(runner));
}

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_INTERFACE_PTR_H_
