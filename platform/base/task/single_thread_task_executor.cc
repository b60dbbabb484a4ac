#include "base/task/single_thread_task_executor.h"

#include "base/logging.h"

namespace base {
namespace {

thread_local SingleThreadTaskExecutor* g_current_executor = nullptr;

}  // namespace

SingleThreadTaskExecutor::SingleThreadTaskExecutor()
    : loop_(std::make_unique<internal::SdEventLoop>()) {
  CHECK(!g_current_executor) << "This thread already has a task executor";
  g_current_executor = this;
}

SingleThreadTaskExecutor::~SingleThreadTaskExecutor() {
  // Tasks dropped here may still ask for the current runner (and find their
  // posts refused), so the executor stays current until they are gone.
  loop_->Shutdown();
  loop_.reset();
  g_current_executor = nullptr;
}

// static
SingleThreadTaskExecutor* SingleThreadTaskExecutor::Current() {
  return g_current_executor;
}

sd_event* CurrentSdEvent() {
  SingleThreadTaskExecutor* executor = SingleThreadTaskExecutor::Current();
  return executor ? executor->event() : nullptr;
}

}  // namespace base
