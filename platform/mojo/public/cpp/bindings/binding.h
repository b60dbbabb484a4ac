/*
 * Keeps the older Binding name for Receiver, renaming Close, set_connection_error_handler and
 * Unbind onto reset, set_disconnect_handler and the base Unbind, with no behaviour of its own.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_BINDING_H_
#define MOJO_PUBLIC_CPP_BINDINGS_BINDING_H_

#include <utility>

#include "mojo/public/cpp/bindings/interface_ptr.h"
#include "mojo/public/cpp/bindings/receiver.h"

namespace mojo {

// The older name of Receiver, with its older method names.
template <typename Interface>
class Binding : public Receiver<Interface> {
 public:
  explicit Binding(Interface* impl) : Receiver<Interface>(impl) {}
  Binding(Interface* impl,
          InterfaceRequest<Interface> request,
          scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr)
      : Receiver<Interface>(impl) {
    // Binding in the constructor uses the same path as a later Bind call.
    Bind(std::move(request), std::move(runner));
  }

  void Bind(InterfaceRequest<Interface> request,
            scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    Receiver<Interface>::Bind(std::move(request), std::move(runner));
  }
  void Close() { this->reset(); }
  void set_connection_error_handler(base::OnceClosure handler) {
    this->set_disconnect_handler(std::move(handler));
  }
  // Hands the pipe back as the older request type through the base class's Unbind.
  InterfaceRequest<Interface> Unbind() { return Receiver<Interface>::Unbind(); }
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_BINDING_H_
