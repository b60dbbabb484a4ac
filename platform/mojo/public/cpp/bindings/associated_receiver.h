/*
 * Binds an object to the service end of an associated interface and keeps an older-named subclass
 * that forwards to it. The receiver holds a stub wrapping the object and, once bound, an endpoint
 * client that reads incoming calls and dispatches them through that stub. Binding always resets
 * first, so a receiver holds at most one endpoint at a time. The implementation is not owned and
 * must outlive the receiver.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_ASSOCIATED_RECEIVER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_ASSOCIATED_RECEIVER_H_

#include <memory>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/cpp/bindings/lib/interface_endpoint_client.h"
#include "mojo/public/cpp/bindings/pending_associated_receiver.h"
#include "mojo/public/cpp/bindings/pending_associated_remote.h"
#include "mojo/public/cpp/bindings/receiver.h"

namespace mojo {

// Binds an implementation to the service end of an associated interface.
template <typename Interface>
class AssociatedReceiver {
 public:
  // The stub is built once from the implementation and reused for every later Bind, so rebinding
  // never changes which object handles the calls.
  explicit AssociatedReceiver(Interface* impl) : impl_(impl), stub_(impl) {}
  AssociatedReceiver(Interface* impl,
                     PendingAssociatedReceiver<Interface> pending)
      : AssociatedReceiver(impl) {
    // Delegates to the one-argument constructor first, so the stub exists before Bind hands the
    // client a pointer to it.
    Bind(std::move(pending));
  }
  AssociatedReceiver(const AssociatedReceiver&) = delete;
  AssociatedReceiver& operator=(const AssociatedReceiver&) = delete;

  // A receiver counts as bound exactly while it owns an endpoint client.
  bool is_bound() const { return client_ != nullptr; }
  explicit operator bool() const { return is_bound(); }

  void Bind(PendingAssociatedReceiver<Interface> pending,
            scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    // Resetting first drops any earlier endpoint, so an invalid pending receiver leaves this
    // object unbound rather than still serving the old one.
    reset();
    if (!pending.is_valid())
      return;
    // The client takes the pending handle, dispatches to stub_, and checks requests and responses
    // with the interface's generated validators under its name and version.
    client_ = std::make_unique<internal::InterfaceEndpointClient>(
        pending.PassHandle(), &stub_,
        internal::InterfaceDescription{
            Interface::Name_, &Interface::ValidateRequest_,
            &Interface::ValidateResponse_, Interface::Version_},
        std::move(runner));
  }

  // Creates a fresh pair of associated ends, binds the receiving end here and returns the other
  // for the caller to send. The returned remote is stamped with this interface's version, so its
  // holder knows at once what this side supports.
  PendingAssociatedRemote<Interface> BindNewEndpointAndPassRemote(
      scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    PendingAssociatedReceiver<Interface> pending;
    auto remote = pending.InitWithNewEndpointAndPassRemote();
    Bind(std::move(pending), std::move(runner));
    remote.set_version(Interface::Version_);
    return remote;
  }

  void reset() { client_.reset(); }
  // Without a bound client the handler is simply dropped and never run.
  void set_disconnect_handler(base::OnceClosure handler) {
    if (client_)
      client_->set_disconnect_handler(std::move(handler));
  }
  Interface* impl() const { return impl_; }

 private:
  Interface* impl_;
  internal::StubAdapter<Interface> stub_;
  std::unique_ptr<internal::InterfaceEndpointClient> client_;
};

// The older name, with its older method names.
template <typename Interface>
class AssociatedBinding : public AssociatedReceiver<Interface> {
 public:
  explicit AssociatedBinding(Interface* impl)
      : AssociatedReceiver<Interface>(impl) {}
  AssociatedBinding(Interface* impl, AssociatedInterfaceRequest<Interface> r)
      : AssociatedReceiver<Interface>(impl, std::move(r)) {}

  // Forwards to the base Bind, so the older request type goes through the same reset and validity
  // checks.
  void Bind(AssociatedInterfaceRequest<Interface> request,
            scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    AssociatedReceiver<Interface>::Bind(std::move(request), std::move(runner));
  }
  void Close() { this->reset(); }
  void set_connection_error_handler(base::OnceClosure handler) {
    this->set_disconnect_handler(std::move(handler));
  }
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_ASSOCIATED_RECEIVER_H_
