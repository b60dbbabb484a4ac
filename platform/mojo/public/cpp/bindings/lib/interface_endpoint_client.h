#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_INTERFACE_ENDPOINT_CLIENT_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_INTERFACE_ENDPOINT_CLIENT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/cpp/bindings/lib/pending_responders.h"
#include "mojo/public/cpp/bindings/lib/validation_context.h"
#include "mojo/public/cpp/bindings/message.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo::internal {

using MessageValidator = bool (*)(const Message& message,
                                  ValidationContext* context);

struct InterfaceDescription {
  const char* name;
  MessageValidator validate_request;
  MessageValidator validate_response;
  // The version this side implements (answers version queries with it).
  uint32_t version;
};

class AssociatedEndpoint;
class MultiplexRouter;

// Drives one interface endpoint on one task runner: sends requests and
// matches responses by request id (remote side), validates and dispatches
// incoming requests to a stub (receiver side), answers the control
// messages, and reports disconnection. Invalid input closes the pipe.
// The endpoint is the primary interface of a pipe or an associated
// interface sharing one.
class InterfaceEndpointClient : public MessageReceiverWithResponder {
 public:
  // The primary interface of |pipe|. |stub| is null on the remote side.
  InterfaceEndpointClient(ScopedMessagePipeHandle pipe,
                          MessageReceiverWithResponderStatus* stub,
                          const InterfaceDescription& description,
                          scoped_refptr<base::SingleThreadTaskRunner> runner);
  // An associated interface; usable before |endpoint| is attached (what is
  // sent meanwhile waits).
  InterfaceEndpointClient(std::shared_ptr<AssociatedEndpoint> endpoint,
                          MessageReceiverWithResponderStatus* stub,
                          const InterfaceDescription& description,
                          scoped_refptr<base::SingleThreadTaskRunner> runner);
  ~InterfaceEndpointClient() override;

  // MessageReceiverWithResponder:
  bool Accept(Message* message) override;
  bool AcceptWithResponder(Message* message,
                           std::unique_ptr<MessageReceiver> responder) override;

  void set_disconnect_handler(base::OnceClosure handler) {
    disconnect_handler_ = std::move(handler);
  }
  bool encountered_error() const { return encountered_error_; }

  // Remote side: the version the far end is known to implement.
  uint32_t remote_version() const { return remote_version_; }
  void set_remote_version(uint32_t version) { remote_version_ = version; }
  void QueryVersion(base::OnceCallback<void(uint32_t)> callback);
  void RequireVersion(uint32_t version);

  // Primary interface only: stops and returns the pipe.
  ScopedMessagePipeHandle PassPipe();

  // Sends a response built by a stub (receiver side).
  bool SendResponse(Message* message);

  // From the router: a message for this endpoint (false if invalid), the
  // endpoint or pipe closing, and the endpoint getting its id.
  bool HandleIncoming(Message* message);
  void NotifyError();
  void OnEndpointAttached();

 private:
  bool HandleControlRequest(Message* message);
  bool HandleResponse(Message* message);
  bool Send(Message* message);

  std::shared_ptr<AssociatedEndpoint> endpoint_;
  MessageReceiverWithResponderStatus* stub_;
  InterfaceDescription description_;
  scoped_refptr<base::SingleThreadTaskRunner> runner_;
  base::OnceClosure disconnect_handler_;
  bool encountered_error_ = false;
  uint64_t next_request_id_ = 1;
  PendingResponders responders_;
  // Sent before the endpoint had an id.
  std::vector<Message> waiting_;
  uint32_t remote_version_ = 0;
  base::WeakPtrFactory<InterfaceEndpointClient> weak_factory_{this};
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_INTERFACE_ENDPOINT_CLIENT_H_
