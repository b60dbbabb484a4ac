/*
 * Holds the client end of an associated interface as a shared AssociatedEndpoint, together with
 * the interface version its holder believes the far end supports. It is move-only and valid while
 * the endpoint pointer is non-null. PassHandle and reset clear only the endpoint, so version_
 * keeps its value. InitWithNewEndpointAndPassReceiver is defined below the include of the receiver
 * header because it constructs a PendingAssociatedReceiver, which must be a complete type there.
 * It creates a fresh endpoint pair, keeps one end, zeroes the version and returns the other end.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_PENDING_ASSOCIATED_REMOTE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_PENDING_ASSOCIATED_REMOTE_H_

#include <cstdint>
#include <memory>
#include <utility>

#include "mojo/public/cpp/bindings/lib/associated_endpoint.h"

namespace mojo {

template <typename Interface>
class PendingAssociatedReceiver;

// The not yet bound client end of an associated interface. It reaches the
// other process only inside a message on the pipe it is associated with.
template <typename Interface>
class PendingAssociatedRemote {
 public:
  PendingAssociatedRemote() = default;
  PendingAssociatedRemote(
      std::shared_ptr<internal::AssociatedEndpoint> endpoint,
      uint32_t version)
      : endpoint_(std::move(endpoint)), version_(version) {}
  PendingAssociatedRemote(PendingAssociatedRemote&&) = default;
  PendingAssociatedRemote& operator=(PendingAssociatedRemote&&) = default;

  bool is_valid() const { return endpoint_ != nullptr; }
  explicit operator bool() const { return is_valid(); }
  // Only the endpoint is dropped; version_ is left as it was.
  void reset() { endpoint_.reset(); }

  std::shared_ptr<internal::AssociatedEndpoint> PassHandle() {
    return std::move(endpoint_);
  }
  uint32_t version() const { return version_; }
  void set_version(uint32_t version) { version_ = version; }

  PendingAssociatedReceiver<Interface> InitWithNewEndpointAndPassReceiver();

 private:
  std::shared_ptr<internal::AssociatedEndpoint> endpoint_;
  // Stays 0 unless a constructor, set_version or a caller that knows the far end sets it.
  uint32_t version_ = 0;
};

template <typename Interface>
using AssociatedInterfacePtrInfo = PendingAssociatedRemote<Interface>;

}  // namespace mojo

#include "mojo/public/cpp/bindings/pending_associated_receiver.h"

namespace mojo {

template <typename Interface>
PendingAssociatedReceiver<Interface>
PendingAssociatedRemote<Interface>::InitWithNewEndpointAndPassReceiver() {
  std::shared_ptr<internal::AssociatedEndpoint> other;
  internal::AssociatedEndpoint::CreatePair(&endpoint_, &other);
  // A version recorded for a previous endpoint says nothing about this new pair, so it is cleared.
  version_ = 0;
  return PendingAssociatedReceiver<Interface>(std::move(other));
}

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_PENDING_ASSOCIATED_REMOTE_H_
