/*
 * Holds the service end of an associated interface as a shared pointer to an AssociatedEndpoint
 * until something binds it. It is move-only, and is_valid only tests that pointer, so PassHandle
 * and reset both leave the object invalid. InitWithNewEndpointAndPassRemote creates a linked
 * endpoint pair, keeps one end and returns the other wrapped in a PendingAssociatedRemote at
 * version 0. The remote header is included at the end, once this class is complete, because each
 * of the two headers includes the other.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_PENDING_ASSOCIATED_RECEIVER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_PENDING_ASSOCIATED_RECEIVER_H_

#include <memory>
#include <utility>

#include "mojo/public/cpp/bindings/lib/associated_endpoint.h"

namespace mojo {

template <typename Interface>
class PendingAssociatedRemote;

// The not yet bound service end of an associated interface.
template <typename Interface>
class PendingAssociatedReceiver {
 public:
  PendingAssociatedReceiver() = default;
  explicit PendingAssociatedReceiver(
      std::shared_ptr<internal::AssociatedEndpoint> endpoint)
      : endpoint_(std::move(endpoint)) {}
  PendingAssociatedReceiver(PendingAssociatedReceiver&&) = default;
  PendingAssociatedReceiver& operator=(PendingAssociatedReceiver&&) = default;

  bool is_valid() const { return endpoint_ != nullptr; }
  explicit operator bool() const { return is_valid(); }
  void reset() { endpoint_.reset(); }

  // Moving out of the shared_ptr leaves endpoint_ null, so is_valid turns false afterwards.
  std::shared_ptr<internal::AssociatedEndpoint> PassHandle() {
    return std::move(endpoint_);
  }

  PendingAssociatedRemote<Interface> InitWithNewEndpointAndPassRemote() {
    std::shared_ptr<internal::AssociatedEndpoint> other;
    internal::AssociatedEndpoint::CreatePair(&endpoint_, &other);
    // The returned remote starts at version 0, the same default a default-constructed
    // PendingAssociatedRemote has.
    return PendingAssociatedRemote<Interface>(std::move(other), 0);
  }

 private:
  std::shared_ptr<internal::AssociatedEndpoint> endpoint_;
};

// A second name for the same type, so code written against either spelling interoperates.
template <typename Interface>
using AssociatedInterfaceRequest = PendingAssociatedReceiver<Interface>;

}  // namespace mojo

#include "mojo/public/cpp/bindings/pending_associated_remote.h"

#endif  // MOJO_PUBLIC_CPP_BINDINGS_PENDING_ASSOCIATED_RECEIVER_H_
