#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_ASSOCIATED_ENDPOINT_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_ASSOCIATED_ENDPOINT_H_

#include <cstdint>
#include <memory>

#include "mojo/public/cpp/bindings/lib/message_header.h"

namespace mojo::internal {

class InterfaceEndpointClient;
class MultiplexRouter;

// One end of an associated interface. Both ends start out in this process,
// unattached; when one end travels in a message over some pipe, the pipe's
// router gives the pair an interface id and the end that stays is attached
// to that router under it. A received end is attached from the start.
class AssociatedEndpoint {
 public:
  AssociatedEndpoint();
  AssociatedEndpoint(std::shared_ptr<MultiplexRouter> router, uint32_t id);
  AssociatedEndpoint(const AssociatedEndpoint&) = delete;
  AssociatedEndpoint& operator=(const AssociatedEndpoint&) = delete;
  // An attached end that nobody bound tells the peer it is gone.
  ~AssociatedEndpoint();

  static void CreatePair(std::shared_ptr<AssociatedEndpoint>* a,
                         std::shared_ptr<AssociatedEndpoint>* b);

  bool is_attached() const { return router_ != nullptr; }
  const std::shared_ptr<MultiplexRouter>& router() const { return router_; }
  uint32_t id() const { return id_; }

  // The client bound to this end (null when unbound).
  void set_client(InterfaceEndpointClient* client) { client_ = client; }

  // This end is being sent over |router| as |id|: the end that stays gets
  // attached there. Returns the staying end if it still exists.
  std::shared_ptr<AssociatedEndpoint> TransferTo(
      const std::shared_ptr<MultiplexRouter>& router,
      uint32_t id);
  // Called on the staying end once the carrying message is written.
  void Attach(std::shared_ptr<MultiplexRouter> router, uint32_t id);
  // Ends the id on its router (once); the peer hears of it.
  void Release();

 private:
  std::shared_ptr<MultiplexRouter> router_;
  uint32_t id_ = kInvalidInterfaceId;
  std::weak_ptr<AssociatedEndpoint> peer_;
  InterfaceEndpointClient* client_ = nullptr;
  bool transferred_ = false;
  bool released_ = false;
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_ASSOCIATED_ENDPOINT_H_
