#ifndef MOJO_CORE_PIPE_MESSAGE_H_
#define MOJO_CORE_PIPE_MESSAGE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "mojo/core/dispatcher.h"

namespace mojo::core {

// One message as it travels through a pipe: bytes plus the attached handles,
// in order.
struct PipeMessage {
  std::vector<uint8_t> bytes;
  std::vector<std::shared_ptr<Dispatcher>> handles;
};

// Closes every handle still attached to |message| (core lock held).
void DiscardMessageLocked(PipeMessage* message);

}  // namespace mojo::core

#endif  // MOJO_CORE_PIPE_MESSAGE_H_
