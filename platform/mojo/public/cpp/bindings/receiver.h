/*
 * Ties an object implementing Interface to the service end of a pipe. StubAdapter forwards each
 * incoming message, together with the stored impl pointer, to the generated
 * Interface::StubDispatch_. Receiver owns one adapter and, while bound, an InterfaceEndpointClient
 * that owns the pipe and feeds messages to that adapter. Bind always resets first, so rebinding
 * replaces the old connection, while Unbind hands the pipe back without destroying it. The impl
 * pointer is borrowed, not owned, and is dispatched to for as long as the client exists.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_H_

#include <memory>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/cpp/bindings/lib/interface_endpoint_client.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"

namespace mojo {

namespace internal {

// Adapts the endpoint client's receiver interface to generated dispatch; impl_ is borrowed.
template <typename Interface>
class StubAdapter : public MessageReceiverWithResponderStatus {
 public:
  explicit StubAdapter(Interface* impl) : impl_(impl) {}
  bool Accept(Message* message) override {
    return Interface::StubDispatch_::Accept(impl_, message);
  }
  // Used for methods that reply; responder is moved into dispatch so the implementation can send
  // the reply later.
  bool AcceptWithResponder(
      Message* message,
      std::unique_ptr<MessageReceiverWithStatus> responder) override {
    return Interface::StubDispatch_::AcceptWithResponder(impl_, message,
                                                         std::move(responder));
  }

 private:
  Interface* impl_;
};

}  // namespace internal

// Binds an implementation of |Interface| to the service end of a pipe and
// dispatches validated requests to it. Single-threaded.
template <typename Interface>
class Receiver {
 public:
  // stub_ is built from the same impl, so dispatch reaches that object; no pipe is attached yet.
  explicit Receiver(Interface* impl) : impl_(impl), stub_(impl) {}
  Receiver(Interface* impl,
           PendingReceiver<Interface> pending,
           scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr)
      : Receiver(impl) {
    // Runs after the delegated constructor, so stub_ and version_ are already initialised.
    Bind(std::move(pending), std::move(runner));
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() = default;

  bool is_bound() const { return client_ != nullptr; }
  explicit operator bool() const { return is_bound(); }

  void Bind(PendingReceiver<Interface> pending,
            scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    // Clearing first means an invalid pending leaves this receiver unbound rather than still on
    // its old pipe.
    reset();
    if (!pending.is_valid())
      return;
    // The description copies version_ now, which is why set_interface_version only matters before
    // Bind.
    client_ = std::make_unique<internal::InterfaceEndpointClient>(
        pending.PassPipe(), &stub_,
        internal::InterfaceDescription{Interface::Name_,
                                       &Interface::ValidateRequest_,
                                       &Interface::ValidateResponse_, version_},
        std::move(runner));
  }

  // The caller's remote is stamped with version_, so by default it starts out knowing
  // Interface::Version_ without a query.
  PendingRemote<Interface> BindNewPipeAndPassRemote(
      scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr) {
    PendingReceiver<Interface> pending;
    PendingRemote<Interface> remote = pending.InitWithNewPipeAndPassRemote();
    Bind(std::move(pending), std::move(runner));
    remote.set_version(version_);
    return remote;
  }

  void reset() { client_.reset(); }

  // With no bound client the handler is simply dropped, so call this after Bind.
  void set_disconnect_handler(base::OnceClosure handler) {
    if (client_)
      client_->set_disconnect_handler(std::move(handler));
  }

  PendingReceiver<Interface> Unbind() {
    if (!client_)
      return PendingReceiver<Interface>();
    // The pipe is taken from the client before the client is destroyed, so it survives in the
    // returned PendingReceiver.
    ScopedMessagePipeHandle pipe = client_->PassPipe();
    client_.reset();
    return PendingReceiver<Interface>(std::move(pipe));
  }

  // The version answered to version queries; the interface's own by
  // default. Takes effect at the next Bind.
  void set_interface_version(uint32_t version) { version_ = version; }

  Interface* impl() const { return impl_; }

 private:
  Interface* impl_;
  internal::StubAdapter<Interface> stub_;
  // Defaults to the generated interface's version; the next Bind passes it into the description.
  uint32_t version_ = Interface::Version_;
  // Non-null exactly while bound; is_bound tests this.
  std::unique_ptr<internal::InterfaceEndpointClient> client_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_H_
