/*
 * Connects one interface endpoint to a MultiplexRouter and handles its traffic in both directions.
 * Outgoing messages go through Send, which stamps the endpoint's interface id, or holds them in
 * waiting_ until OnEndpointAttached gives the endpoint an id. A call that expects a reply gets a
 * fresh request id and a responder in responders_, and HandleIncoming later matches the response
 * by that id. On the receiver side, HandleIncoming answers control requests itself, validates
 * other requests against the InterfaceDescription and passes them to the stub, which replies
 * through a ResponderThunk. NotifyError drops pending responders and waiting messages, then runs
 * the disconnect handler.
 */
#include "mojo/public/cpp/bindings/lib/interface_endpoint_client.h"

#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "mojo/public/cpp/bindings/lib/associated_endpoint.h"
#include "mojo/public/cpp/bindings/lib/control_message.h"
#include "mojo/public/cpp/bindings/lib/message_header.h"
#include "mojo/public/cpp/bindings/lib/multiplex_router.h"

namespace mojo::internal {

namespace {

// Sends a stub's response back through its client, if still there.
class ResponderThunk : public MessageReceiverWithStatus {
 public:
  // Holds only a weak pointer, so a reply made after the client is destroyed is refused (Accept
  // returns false) and never reaches a freed client.
  ResponderThunk(base::WeakPtr<InterfaceEndpointClient> client,
                 uint64_t request_id)
      : client_(std::move(client)), request_id_(request_id) {}

  bool Accept(Message* message) override {
    if (!client_)
      return false;
    // Stamping the id of the request being answered lets the remote's HandleResponse find the
    // responder that was registered under it.
    message->set_request_id(request_id_);
    return client_->SendResponse(message);
  }
  bool IsConnected() override {
    // Reports disconnected once the client is gone or has seen an error, so a stub can skip
    // building a reply that cannot be sent.
    return client_ && !client_->encountered_error();
  }

 private:
  base::WeakPtr<InterfaceEndpointClient> client_;
  uint64_t request_id_;
};

class QueryVersionResponder : public MessageReceiver {
 public:
  QueryVersionResponder(base::WeakPtr<InterfaceEndpointClient> client,
                        base::OnceCallback<void(uint32_t)> callback)
      : client_(std::move(client)), callback_(std::move(callback)) {}

  // Parses the control "run" response itself, because HandleIncoming skips interface validation
  // for responses named kRunMessageId. A malformed reply or one without a version returns false,
  // which HandleIncoming passes on to the router as an invalid message.
  bool Accept(Message* message) override {
    ValidationContext context(message->data(), message->data_num_bytes(),
                              message->handles().size(), 0);
    bool has_version = false;
    uint32_t version = 0;
    if (!ParseRunResponse(*message, &context, &has_version, &version) ||
        !has_version) {
      return false;
    }
    // The version is recorded even when no callback was given, and is skipped if the client is
    // already gone.
    if (client_)
      client_->set_remote_version(version);
    if (callback_)
      std::move(callback_).Run(version);
    return true;
  }

 private:
  base::WeakPtr<InterfaceEndpointClient> client_;
  base::OnceCallback<void(uint32_t)> callback_;
};

}  // namespace

// A null stub marks the remote side, so the router is told remote_side and the associated ids it
// allocates carry the namespace bit.
InterfaceEndpointClient::InterfaceEndpointClient(
    ScopedMessagePipeHandle pipe,
    MessageReceiverWithResponderStatus* stub,
    const InterfaceDescription& description,
    scoped_refptr<base::SingleThreadTaskRunner> runner)
    : stub_(stub),
      description_(description),
      runner_(runner ? std::move(runner)
                     : base::SingleThreadTaskRunner::GetCurrentDefault()) {
  // The holder of the primary remote allocates ids in the upper half.
  auto router = std::make_shared<MultiplexRouter>(
      std::move(pipe), /*remote_side=*/stub == nullptr, runner_);
  // Start needs a shared_ptr owner, which make_shared above provides.
  router->Start();
  endpoint_ = std::make_shared<AssociatedEndpoint>(router, kPrimaryInterfaceId);
  endpoint_->set_client(this);
  // If messages are already queued for id 0, or an error is pending, the router flushes them in a
  // posted task rather than during this construction.
  router->AttachClient(kPrimaryInterfaceId, this);
}

InterfaceEndpointClient::InterfaceEndpointClient(
    std::shared_ptr<AssociatedEndpoint> endpoint,
    MessageReceiverWithResponderStatus* stub,
    const InterfaceDescription& description,
    scoped_refptr<base::SingleThreadTaskRunner> runner)
    : endpoint_(std::move(endpoint)),
      stub_(stub),
      description_(description),
      runner_(runner ? std::move(runner)
                     : base::SingleThreadTaskRunner::GetCurrentDefault()) {
  endpoint_->set_client(this);
  // An endpoint without an id attaches later in OnEndpointAttached; until then Send holds messages
  // in waiting_.
  if (endpoint_->is_attached())
    endpoint_->router()->AttachClient(endpoint_->id(), this);
}

InterfaceEndpointClient::~InterfaceEndpointClient() {
  // The back-pointer is cleared first, so the endpoint cannot call into this client while it is
  // being destroyed.
  endpoint_->set_client(nullptr);
  endpoint_->Release();
}

bool InterfaceEndpointClient::Accept(Message* message) {
  return Send(message);
}

bool InterfaceEndpointClient::AcceptWithResponder(
    Message* message,
    std::unique_ptr<MessageReceiver> responder) {
  // Ids start at 1 and increase with each call: the first request gets 1 and the second gets 2.
  uint64_t request_id = next_request_id_++;
  message->set_request_id(request_id);
  // On failure no responder is stored, so |responder| is destroyed here and its callback never
  // runs.
  if (!Send(message))
    return false;
  responders_.Add(request_id, std::move(responder));
  return true;
}

bool InterfaceEndpointClient::SendResponse(Message* message) {
  return Send(message);
}

bool InterfaceEndpointClient::Send(Message* message) {
  // After an error every send fails, including sends of queued waiting messages.
  if (encountered_error_)
    return false;
  if (!endpoint_->is_attached()) {
    // The moved message keeps its request id, and Send is replayed on it once the endpoint is
    // attached.
    waiting_.push_back(std::move(*message));
    return true;
  }
  message->set_interface_id(endpoint_->id());
  // A closed peer shows up through the router, like the real thing.
  return endpoint_->router()->Send(message);
}

void InterfaceEndpointClient::OnEndpointAttached() {
  endpoint_->router()->AttachClient(endpoint_->id(), this);
  // Moving the queue out before replaying means the loop never iterates a vector that Send might
  // append to; the clear leaves waiting_ known to be empty.
  std::vector<Message> waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& message : waiting)
    Send(&message);
}

void InterfaceEndpointClient::QueryVersion(
    base::OnceCallback<void(uint32_t)> callback) {
  Message message = BuildQueryVersionRequest();
  // The version query is sent like any call, so its reply is matched by request id and reaches
  // QueryVersionResponder.
  AcceptWithResponder(&message,
                      std::make_unique<QueryVersionResponder>(
                          weak_factory_.GetWeakPtr(), std::move(callback)));
}

void InterfaceEndpointClient::RequireVersion(uint32_t version) {
  // The request is sent only when it raises the known version. For example, with remote_version_
  // at 3, RequireVersion(2) sends nothing and RequireVersion(5) records 5 and sends. A peer that
  // implements less than the required version returns false from HandleControlRequest.
  if (version <= remote_version_)
    return;
  remote_version_ = version;
  Message message = BuildRequireVersion(version);
  Send(&message);
}

ScopedMessagePipeHandle InterfaceEndpointClient::PassPipe() {
  // Pending responders are dropped even when no pipe can be returned, which happens for an
  // associated or unattached endpoint.
  responders_.Clear();
  if (endpoint_->id() != kPrimaryInterfaceId || !endpoint_->is_attached())
    return ScopedMessagePipeHandle();
  return endpoint_->router()->PassPipe();
}

bool InterfaceEndpointClient::HandleIncoming(Message* message) {
  ValidationContext context(message->data(), message->data_num_bytes(),
                            message->handles().size(), 0);
  // Control requests are recognised before normal validation; the size check guarantees the name
  // and flags lie inside the data.
  if (message->data_num_bytes() >= kMessageHeaderV0Size &&
      (message->name() == kRunMessageId ||
       message->name() == kRunOrClosePipeMessageId) &&
      !message->has_flag(kMessageIsResponse)) {
    return HandleControlRequest(message);
  }
  // A receiver only takes requests and a remote only responses; the
  // validators check the flags accordingly.
  bool is_response = stub_ == nullptr;
  const uint8_t* payload = nullptr;
  bool valid = ValidateMessageHeader(message->data(), message->data_num_bytes(),
                                     &context, &payload);
  // "Run" responses skip the interface validator, because QueryVersionResponder parses them
  // itself.
  if (valid && !(is_response && message->name() == kRunMessageId)) {
    MessageValidator validator = is_response ? description_.validate_response
                                             : description_.validate_request;
    // A description without a validator for this direction rejects every message as an unknown
    // method.
    valid = validator ? validator(*message, &context)
                      : context.Fail(
                            ValidationError::
                                VALIDATION_ERROR_MESSAGE_HEADER_UNKNOWN_METHOD);
  }
  if (!valid) {
    LOG(ERROR) << "Invalid message: "
               << ValidationErrorToString(context.error()) << " ("
               << description_.name << (is_response ? " response" : " request")
               << ")";
    // Returning false makes the router raise an error and close the pipe.
    return false;
  }
  if (is_response)
    return HandleResponse(message);
  // The thunk carries this request's id, so the stub's reply goes out as the matching response.
  if (message->has_flag(kMessageExpectsResponse)) {
    return stub_->AcceptWithResponder(
        message, std::make_unique<ResponderThunk>(weak_factory_.GetWeakPtr(),
                                                  message->request_id()));
  }
  return stub_->Accept(message);
}

bool InterfaceEndpointClient::HandleControlRequest(Message* message) {
  ValidationContext context(message->data(), message->data_num_bytes(),
                            message->handles().size(), 0);
  if (message->name() == kRunMessageId) {
    uint32_t tag = 0;
    if (!ParseRunRequest(*message, &context, &tag)) {
      LOG(ERROR) << "Invalid message: "
                 << ValidationErrorToString(context.error()) << " ("
                 << description_.name << " control request)";
      return false;
    }
    // Answers a version query with the version this side implements.
    Message response =
        BuildRunResponse(message->request_id(), tag == kRunInputQueryVersionTag,
                         description_.version);
    // The reply's send result is ignored, because the request itself was valid.
    Send(&response);
    return true;
  }
  uint32_t tag = 0;
  uint32_t required = 0;
  if (!ParseRunOrClosePipe(*message, &context, &tag, &required)) {
    LOG(ERROR) << "Invalid message: "
               << ValidationErrorToString(context.error()) << " ("
               << description_.name << " control request)";
    return false;
  }
  // Any other tag, or a required version above the one implemented, returns false and closes the
  // pipe. For example, with version 2 implemented, a required 3 fails and a required 2 is
  // accepted.
  if (tag != kRunOrClosePipeRequireVersionTag ||
      required > description_.version) {
    // The peer needs more than this side implements.
    return false;
  }
  return true;
}

bool InterfaceEndpointClient::HandleResponse(Message* message) {
  // Take removes the entry, so a second response with the same id finds nothing and is rejected.
  std::unique_ptr<MessageReceiver> responder =
      responders_.Take(message->request_id());
  if (!responder) {
    LOG(ERROR) << "Invalid message: response to no pending request ("
               << description_.name << ")";
    return false;
  }
  return responder->Accept(message);
}

void InterfaceEndpointClient::NotifyError() {
  // Only the first call has any effect; moving the handler out means it runs at most once.
  if (encountered_error_)
    return;
  encountered_error_ = true;
  // Responses that can no longer arrive are dropped unanswered.
  responders_.Clear();
  waiting_.clear();
  if (disconnect_handler_)
    std::move(disconnect_handler_).Run();
}

}  // namespace mojo::internal
