#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_MULTIPLEX_ROUTER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_MULTIPLEX_ROUTER_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/cpp/bindings/message.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/public/cpp/system/simple_watcher.h"

namespace mojo::internal {

class InterfaceEndpointClient;

// Shares one message pipe between its primary interface (id 0) and the
// associated interfaces that travel over it, routing by the header's
// interface id. The side holding the primary remote allocates ids with the
// namespace bit set. Lives as long as any endpoint on it.
class MultiplexRouter : public std::enable_shared_from_this<MultiplexRouter> {
 public:
  MultiplexRouter(ScopedMessagePipeHandle pipe,
                  bool remote_side,
                  scoped_refptr<base::SingleThreadTaskRunner> runner);
  ~MultiplexRouter();
  MultiplexRouter(const MultiplexRouter&) = delete;
  MultiplexRouter& operator=(const MultiplexRouter&) = delete;

  // Starts reading; needs the router to be owned by a shared_ptr.
  void Start();

  // Routes messages for |id| to |client|, including any that waited.
  void AttachClient(uint32_t id, InterfaceEndpointClient* client);
  // The client is gone; the peer hears of it for associated ids.
  void DetachClient(uint32_t id);
  // Messages for |id| wait until a client attaches.
  void ReserveId(uint32_t id);
  // A reserved or attached id ends: the peer hears of it.
  void ReleaseId(uint32_t id);

  // Assigns ids to the associated endpoints |message| carries, writes it and
  // attaches the ends that stay. False if the pipe is gone.
  bool Send(Message* message);

  bool encountered_error() const { return error_; }
  // The pipe back, when nothing but the primary interface used it.
  ScopedMessagePipeHandle PassPipe();

 private:
  struct Endpoint {
    InterfaceEndpointClient* client = nullptr;
    std::deque<Message> queued;
    bool peer_closed = false;
  };

  void OnPipeReady(MojoResult result);
  // False when |message| cannot be routed (the pipe then closes).
  bool Route(Message* message);
  bool HandlePipeControl(Message* message);
  void OnPeerClosed(uint32_t id);
  void SendPeerClosed(uint32_t id);
  void RaiseError();
  // Hands waiting messages of |id| to its client.
  void FlushQueued(uint32_t id);

  ScopedMessagePipeHandle pipe_;
  const bool remote_side_;
  scoped_refptr<base::SingleThreadTaskRunner> runner_;
  SimpleWatcher watcher_;
  std::map<uint32_t, Endpoint> endpoints_;
  uint32_t next_id_ = 1;
  bool error_ = false;
  base::WeakPtrFactory<MultiplexRouter> weak_factory_{this};
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_MULTIPLEX_ROUTER_H_
