/*
 * Keeps any number of Receivers or Remotes alive in maps keyed by an increasing id. Each Add
 * installs a disconnect handler on the new entry that erases that id from its own set, so entries
 * drop out when their pipe closes without the caller tracking them. The handlers capture a raw
 * pointer to the set and the entry's id. Clear drops every entry at once, and the sets cannot be
 * copied.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_
#define MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_

#include <cstddef>
#include <map>
#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace mojo {

// Any number of receivers for one implementation; each leaves the set when
// its pipe closes.
template <typename Interface>
class ReceiverSet {
 public:
  ReceiverSet() = default;
  ReceiverSet(const ReceiverSet&) = delete;
  ReceiverSet& operator=(const ReceiverSet&) = delete;

  void Add(Interface* impl, PendingReceiver<Interface> pending) {
    // Ids are never reused: after ids 0 and 1 are added and 0 leaves, the next Add still gets 2,
    // so a handler can only erase its own entry.
    size_t id = next_id_++;
    auto receiver =
        std::make_unique<Receiver<Interface>>(impl, std::move(pending));
    // If pending was invalid the Receiver stays unbound, its set_disconnect_handler discards the
    // handler, and the entry then remains until Clear.
    receiver->set_disconnect_handler(base::BindOnce(
        [](ReceiverSet* set, size_t id) { set->receivers_.erase(id); }, this,
        id));
    receivers_[id] = std::move(receiver);
  }
  void Clear() { receivers_.clear(); }
  size_t size() const { return receivers_.size(); }
  bool empty() const { return receivers_.empty(); }

 private:
  size_t next_id_ = 0;
  // Ordered by id, which is also the order of Add.
  std::map<size_t, std::unique_ptr<Receiver<Interface>>> receivers_;
};

// Any number of remotes; each leaves the set when its pipe closes.
template <typename Interface>
class RemoteSet {
 public:
  RemoteSet() = default;
  RemoteSet(const RemoteSet&) = delete;
  RemoteSet& operator=(const RemoteSet&) = delete;

  void Add(PendingRemote<Interface> pending) {
    // Same id scheme as ReceiverSet: increasing and never reused.
    size_t id = next_id_++;
    auto remote = std::make_unique<Remote<Interface>>(std::move(pending));
    remote->set_disconnect_handler(base::BindOnce(
        [](RemoteSet* set, size_t id) { set->remotes_.erase(id); }, this, id));
    remotes_[id] = std::move(remote);
  }
  void Clear() { remotes_.clear(); }
  size_t size() const { return remotes_.size(); }
  bool empty() const { return remotes_.empty(); }

  template <typename F>
  void ForEach(F&& f) {
    // Visits remotes in id order, that is, the order they were added, passing each one's proxy
    // pointer to f.
    for (auto& [id, remote] : remotes_)
      f(remote->get());
  }

 private:
  size_t next_id_ = 0;
  std::map<size_t, std::unique_ptr<Remote<Interface>>> remotes_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_
