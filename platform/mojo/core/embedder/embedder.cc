/*
 * Init ignores its configuration and only calls Core::Get.
 */
#include "mojo/core/embedder/embedder.h"

#include "mojo/core/core.h"

namespace mojo::core {

void Init(const Configuration& /*configuration*/) {
  Core::Get();
}

}  // namespace mojo::core
