/*
 * Provides the client end of an associated interface, plus an older-named subclass and a
 * MakeRequest helper. Binding builds an endpoint client from a pending remote and then a generated
 * proxy that writes calls through that client, and reset tears the two down in the reverse order.
 * Version queries and disconnect handlers are passed through to the client and are ignored while
 * the remote is unbound.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_ASSOCIATED_REMOTE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_ASSOCIATED_REMOTE_H_

#include <memory>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/cpp/bindings/lib/interface_endpoint_client.h"
#include "mojo/public/cpp/bindings/pending_associated_receiver.h"
#include "mojo/public/cpp/bindings/pending_associated_remote.h"

namespace mojo {

// The client end of an associated interface: its messages share the pipe
// of the interface that carried its other end, in order with that
// interface's messages. Calls made before the other end has been sent wait.
template <typename Interface>
class AssociatedRemote {
 public:
  using Proxy = typename Interface::Proxy_;

  AssociatedRemote() = default;
  // Binds at once, so a remote built from an invalid pending remote starts out unbound.
  explicit AssociatedRemote(PendingAssociatedRemote<Interface> pending) {
    Bind(std::move(pending));
  }
  AssociatedRemote(AssociatedRemote&&) = default;
  AssociatedRemote& operator=(AssociatedRemote&&) = default;

  bool is_bound() const { return client_ != nullptr; }
  explicit operator bool() const { return is_bound(); }
  // Connected means bound and no error seen yet; an unbound remote reports false.
  bool is_connected() const { return client_ && !client_->encountered_error(); }

  void Bind(PendingAssociatedRemote<Interface> pending,
            scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    // Reset first so a failed rebind leaves the remote empty instead of keeping the old endpoint.
    reset();
    if (!pending.is_valid())
      return;
    // The version is read before PassHandle consumes the pending remote.
    uint32_t version = pending.version();
    // No stub is passed because this end sends calls and only takes replies; validation still uses
    // the interface's validators.
    client_ = std::make_unique<internal::InterfaceEndpointClient>(
        pending.PassHandle(), nullptr,
        internal::InterfaceDescription{
            Interface::Name_, &Interface::ValidateRequest_,
            &Interface::ValidateResponse_, Interface::Version_},
        std::move(runner));
    // The version recorded in the pending remote becomes the client's remote version, which
    // version() reports until a query changes it.
    client_->set_remote_version(version);
    // The proxy keeps a raw pointer to the client, so it is created only after the client exists.
    proxy_ = std::make_unique<Proxy>(client_.get());
  }

  // Creates a fresh pair, binds the remote end here and returns the receiving end for the caller
  // to send elsewhere.
  PendingAssociatedReceiver<Interface> BindNewEndpointAndPassReceiver(
      scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    PendingAssociatedRemote<Interface> pending;
    auto receiver = pending.InitWithNewEndpointAndPassReceiver();
    Bind(std::move(pending), std::move(runner));
    return receiver;
  }

  void reset() {
    // The proxy is destroyed before the client it points into.
    proxy_.reset();
    client_.reset();
  }
  void set_disconnect_handler(base::OnceClosure handler) {
    if (client_)
      client_->set_disconnect_handler(std::move(handler));
  }

  // Null while unbound, so calls must be guarded by is_bound().
  Interface* get() const { return proxy_.get(); }
  Interface* operator->() const { return get(); }
  Interface& operator*() const { return *get(); }

  // On an unbound remote the callback is dropped without ever being run.
  void QueryVersion(base::OnceCallback<void(uint32_t)> callback) {
    if (client_)
      client_->QueryVersion(std::move(callback));
  }
  // Reports 0 when unbound.
  uint32_t version() const { return client_ ? client_->remote_version() : 0; }

 private:
  // client_ is declared before proxy_, so on destruction the proxy goes first, matching the order
  // reset() uses.
  std::unique_ptr<internal::InterfaceEndpointClient> client_;
  std::unique_ptr<Proxy> proxy_;
};

// The older name, with its older method names.
template <typename Interface>
class AssociatedInterfacePtr : public AssociatedRemote<Interface> {
 public:
  AssociatedInterfacePtr() = default;
  AssociatedInterfacePtr(AssociatedInterfacePtr&&) = default;
  AssociatedInterfacePtr& operator=(AssociatedInterfacePtr&&) = default;

  void Bind(AssociatedInterfacePtrInfo<Interface> info,
            scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    AssociatedRemote<Interface>::Bind(std::move(info), std::move(runner));
  }
  void set_connection_error_handler(base::OnceClosure handler) {
    this->set_disconnect_handler(std::move(handler));
  }
  // An unbound pointer reports no error; only a bound one whose client failed reports true.
  bool encountered_error() const {
    return this->is_bound() && !this->is_connected();
  }
};

template <typename Interface>
AssociatedInterfaceRequest<Interface> MakeRequest(
    AssociatedInterfacePtr<Interface>* ptr) {
  // Binds |ptr| to a new endpoint and returns the other end as the request.
  return ptr->BindNewEndpointAndPassReceiver();
}

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_ASSOCIATED_REMOTE_H_
