/*
 * Tracks one end of an associated interface through its life: an unattached pair linked by weak
 * pointers, a transfer that records the router and id when one end is sent, an attach that fixes
 * the staying end to that router, and a single release of the id. The transferred and released
 * flags together keep the id from being released more than once or by the end that was sent away.
 */
#include "mojo/public/cpp/bindings/lib/associated_endpoint.h"

#include <utility>

#include "mojo/public/cpp/bindings/lib/interface_endpoint_client.h"
#include "mojo/public/cpp/bindings/lib/multiplex_router.h"

namespace mojo::internal {

AssociatedEndpoint::AssociatedEndpoint() = default;

AssociatedEndpoint::AssociatedEndpoint(std::shared_ptr<MultiplexRouter> router,
                                       uint32_t id)
    : router_(std::move(router)), id_(id) {}

AssociatedEndpoint::~AssociatedEndpoint() {
  // Destruction runs the same guarded Release, so an end dropped without an explicit release still
  // gives its id up once.
  Release();
}

// static
void AssociatedEndpoint::CreatePair(std::shared_ptr<AssociatedEndpoint>* a,
                                    std::shared_ptr<AssociatedEndpoint>* b) {
  *a = std::make_shared<AssociatedEndpoint>();
  *b = std::make_shared<AssociatedEndpoint>();
  (*a)->peer_ = *b;
  (*b)->peer_ = *a;
}

void AssociatedEndpoint::Release() {
  // Only an attached end that has neither released yet nor been sent away gives up its id; a
  // second call, or a call on a transferred end, does nothing.
  if (router_ && !released_ && !transferred_) {
    released_ = true;
    router_->ReleaseId(id_);
  }
}

std::shared_ptr<AssociatedEndpoint> AssociatedEndpoint::TransferTo(
    const std::shared_ptr<MultiplexRouter>& router,
    uint32_t id) {
  // Marking the end as transferred stops its own Release and destructor from ending the id it now
  // travels under.
  transferred_ = true;
  router_ = router;
  id_ = id;
  // Returns null when the staying end has already been destroyed, which leaves nobody here to
  // attach.
  return peer_.lock();
}

void AssociatedEndpoint::Attach(std::shared_ptr<MultiplexRouter> router,
                                uint32_t id) {
  router_ = std::move(router);
  id_ = id;
  // Once attached, the end no longer tracks its peer, since the peer now lives behind the router.
  peer_.reset();
  // A bound client is told of the attachment; with no client yet, the id is reserved on the router
  // instead.
  if (client_)
    client_->OnEndpointAttached();
  else
    router_->ReserveId(id_);
}

}  // namespace mojo::internal
