#ifndef MOJO_CORE_EMBEDDER_EMBEDDER_H_
#define MOJO_CORE_EMBEDDER_EMBEDDER_H_

namespace mojo::core {

struct Configuration {};

// Prepares the process for Mojo. Safe to call more than once.
void Init(const Configuration& configuration = Configuration());

}  // namespace mojo::core

#endif  // MOJO_CORE_EMBEDDER_EMBEDDER_H_
