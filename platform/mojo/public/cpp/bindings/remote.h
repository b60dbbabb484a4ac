/*
 * Ties the client end of a pipe to a generated Proxy, exposed through get and operator->. Each
 * call on the proxy goes to the InterfaceEndpointClient that owns the pipe. The client has no
 * stub, only the interface description and the version carried in by the PendingRemote, which
 * QueryVersion can later update. Bind always resets first, and reset destroys the proxy before the
 * client it points at. Unbind returns the pipe together with the client's current remote version,
 * so a Remote bound from it later keeps that knowledge.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_REMOTE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_REMOTE_H_

#include <cstdint>
#include <memory>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/cpp/bindings/lib/interface_endpoint_client.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"

namespace mojo {

// The client end of an interface: calls on it become messages to the
// receiver at the other end of the pipe. Single-threaded.
template <typename Interface>
class Remote {
 public:
  using Proxy = typename Interface::Proxy_;

  Remote() = default;
  explicit Remote(
      PendingRemote<Interface> pending,
      scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    Bind(std::move(pending), std::move(runner));
  }
  Remote(Remote&&) = default;
  Remote& operator=(Remote&&) = default;
  ~Remote() = default;

  bool is_bound() const { return client_ != nullptr; }
  explicit operator bool() const { return is_bound(); }
  // False once the pipe has closed or carried an invalid message.
  bool is_connected() const { return client_ && !client_->encountered_error(); }

  void Bind(PendingRemote<Interface> pending,
            scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    reset();
    if (!pending.is_valid())
      return;
    // Taken from pending, for example the version a Receiver stamped in BindNewPipeAndPassRemote,
    // and handed to the client as what the far end supports.
    uint32_t version = pending.version();
    client_ = std::make_unique<internal::InterfaceEndpointClient>(
        pending.PassPipe(), nullptr, Description(), std::move(runner));
    client_->set_remote_version(version);
    // The proxy holds a raw pointer to client_, so it is created after the client and destroyed
    // before it.
    proxy_ = std::make_unique<Proxy>(client_.get());
  }

  PendingReceiver<Interface> BindNewPipeAndPassReceiver(
      scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    // On this path version() stays 0 until QueryVersion or an explicit version says more.
    PendingRemote<Interface> pending;
    PendingReceiver<Interface> receiver =
        pending.InitWithNewPipeAndPassReceiver();
    Bind(std::move(pending), std::move(runner));
    return receiver;
  }

  void reset() {
    // Proxy first, since it points into the client.
    proxy_.reset();
    client_.reset();
  }

  void set_disconnect_handler(base::OnceClosure handler) {
    if (client_)
      client_->set_disconnect_handler(std::move(handler));
  }

  // Null while unbound, so calls through operator-> and operator* need is_bound first.
  Interface* get() const { return proxy_.get(); }
  Interface* operator->() const { return get(); }
  Interface& operator*() const { return *get(); }

  // Asks the receiver for its version; the reply also updates version().
  void QueryVersion(base::OnceCallback<void(uint32_t)> callback) {
    if (client_)
      client_->QueryVersion(std::move(callback));
  }
  // The receiver closes the pipe if it implements less than |version|.
  void RequireVersion(uint32_t version) {
    if (client_)
      client_->RequireVersion(version);
  }
  // 0 when unbound; otherwise whatever the client currently records for the far end.
  uint32_t version() const { return client_ ? client_->remote_version() : 0; }

  PendingRemote<Interface> Unbind() {
    if (!client_)
      return PendingRemote<Interface>();
    // Read before reset destroys the client that holds it.
    uint32_t version = client_->remote_version();
    ScopedMessagePipeHandle pipe = client_->PassPipe();
    reset();
    return PendingRemote<Interface>(std::move(pipe), version);
  }

 private:
  // Carries the interface's own generated version; the far end's version goes separately through
  // set_remote_version.
  static internal::InterfaceDescription Description() {
    return {Interface::Name_, &Interface::ValidateRequest_,
            &Interface::ValidateResponse_, Interface::Version_};
  }

  std::unique_ptr<internal::InterfaceEndpointClient> client_;
  std::unique_ptr<Proxy> proxy_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_REMOTE_H_
