/*
 * Implements the process-wide handle table and the C entry points that create, query, wrap, unwrap
 * and close handles. Every table access happens under the one Core mutex: the Locked methods
 * expect the caller to hold it, and the C functions take it around each table change. Handles map
 * to shared dispatchers; taking a handle removes its entry, so a later Close of the same number
 * fails. Channels stay alive in channels_, keyed by their own address, until unregistered.
 */
#include "mojo/core/core.h"

#include <utility>

#include "mojo/core/channel.h"
#include "mojo/core/message_pipe_dispatcher.h"
#include "mojo/core/platform_handle_dispatcher.h"
#include "mojo/public/c/system/functions.h"
#include "mojo/public/c/system/platform_handle.h"

namespace mojo::core {

// static
Core* Core::Get() {
  // Allocated on first call and never deleted here; a function-local static is initialised once
  // even when the first calls race.
  static Core* core = new Core();
  return core;
}

MojoHandle Core::AddDispatcherLocked(std::shared_ptr<Dispatcher> dispatcher) {
  // The counter only grows, so a closed number is not handed out again unless the counter wraps.
  MojoHandle handle = next_handle_++;
  handles_[handle] = std::move(dispatcher);
  return handle;
}

std::shared_ptr<Dispatcher> Core::GetDispatcherLocked(MojoHandle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second;
}

Dispatcher* Core::FindDispatcherLocked(MojoHandle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second.get();
}

std::shared_ptr<Dispatcher> Core::TakeDispatcherLocked(MojoHandle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end())
    return nullptr;
  // Moved out before the erase so the returned reference outlives the table entry; the caller now
  // owns the dispatcher.
  auto dispatcher = std::move(it->second);
  handles_.erase(it);
  return dispatcher;
}

void Core::RegisterChannelLocked(std::shared_ptr<Channel> channel) {
  // Read before the move: in channels_[channel.get()] = std::move(channel), C++17 evaluates the
  // right side first, leaving the key null.
  Channel* key = channel.get();
  channels_[key] = std::move(channel);
}

void Core::UnregisterChannelLocked(Channel* channel) {
  channels_.erase(channel);
}

void Core::ShutDownChannels() {
  // Shared pointers are copied out so each channel stays alive through StopOnIOThread, even if it
  // leaves channels_ meanwhile.
  std::vector<std::shared_ptr<Channel>> channels;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& [key, channel] : channels_)
      channels.push_back(channel);
    for (auto& channel : channels)
      channel->ShutDownLocked();
  }
  // Runs after the lock is released; the header limits StopOnIOThread to the IPC task runner,
  // where ShutDownChannels runs.
  for (auto& channel : channels)
    channel->StopOnIOThread();
}

void Core::SetIOTaskRunner(scoped_refptr<base::SingleThreadTaskRunner> runner) {
  std::lock_guard<std::mutex> lock(lock_);
  io_runner_ = std::move(runner);
}

scoped_refptr<base::SingleThreadTaskRunner> Core::GetIOTaskRunner() {
  // Falls back to the calling thread's default runner, else null when neither is set.
  if (io_runner_)
    return io_runner_;
  if (base::SingleThreadTaskRunner::HasCurrentDefault())
    return base::SingleThreadTaskRunner::GetCurrentDefault();
  return nullptr;
}

MojoResult Core::Close(MojoHandle handle) {
  std::lock_guard<std::mutex> lock(lock_);
  // Taking removes the entry before CloseLocked runs, so a second Close of the same number returns
  // INVALID_ARGUMENT.
  auto dispatcher = TakeDispatcherLocked(handle);
  if (!dispatcher)
    return MOJO_RESULT_INVALID_ARGUMENT;
  dispatcher->CloseLocked();
  return MOJO_RESULT_OK;
}

}  // namespace mojo::core

extern "C" {

MojoResult MojoClose(MojoHandle handle) {
  return mojo::core::Core::Get()->Close(handle);
}

MojoResult MojoCreateMessagePipe(const void* /*options*/,
                                 MojoHandle* handle0,
                                 MojoHandle* handle1) {
  // Both outputs are checked before the pair exists, so a refusal leaves nothing to clean up.
  if (!handle0 || !handle1)
    return MOJO_RESULT_INVALID_ARGUMENT;
  std::shared_ptr<mojo::core::MessagePipeDispatcher> a, b;
  // The pair is built outside the lock; both handles are added under one lock hold, so they come
  // out consecutive, such as 5 and 6.
  mojo::core::MessagePipeDispatcher::CreatePair(&a, &b);
  auto* core = mojo::core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  *handle0 = core->AddDispatcherLocked(std::move(a));
  *handle1 = core->AddDispatcherLocked(std::move(b));
  return MOJO_RESULT_OK;
}

MojoResult MojoQueryHandleSignalsState(MojoHandle handle,
                                       MojoHandleSignals* satisfied,
                                       MojoHandleSignals* satisfiable) {
  auto* core = mojo::core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  mojo::core::Dispatcher* dispatcher = core->FindDispatcherLocked(handle);
  if (!dispatcher)
    return MOJO_RESULT_INVALID_ARGUMENT;
  if (satisfied)
    *satisfied = dispatcher->SatisfiedSignalsLocked();
  if (satisfiable)
    *satisfiable = dispatcher->SatisfiableSignalsLocked();
  return MOJO_RESULT_OK;
}

MojoResult MojoWrapPlatformHandle(const MojoPlatformHandle* platform_handle,
                                  const MojoWrapPlatformHandleOptions* options,
                                  MojoHandle* mojo_handle) {
  // Refuses null pointers, structs shorter than this layout, any type other than a descriptor, and
  // values outside 0 to 0x7FFFFFFF, the non-negative int range. For example, fd -1 stored as
  // uint64 reads as negative int64 and is refused. On refusal nothing is adopted, so the caller
  // still owns the descriptor.
  if (!platform_handle || !mojo_handle ||
      platform_handle->struct_size < sizeof(MojoPlatformHandle) ||
      (options && options->struct_size < sizeof(*options)) ||
      platform_handle->type != MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR ||
      static_cast<int64_t>(platform_handle->value) < 0 ||
      platform_handle->value > 0x7FFFFFFF) {
    return MOJO_RESULT_INVALID_ARGUMENT;
  }
  // The dispatcher's ScopedFD now owns the descriptor, so closing the Mojo handle closes it.
  auto dispatcher = std::make_shared<mojo::core::PlatformHandleDispatcher>(
      base::ScopedFD(static_cast<int>(platform_handle->value)));
  auto* core = mojo::core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  *mojo_handle = core->AddDispatcherLocked(std::move(dispatcher));
  return MOJO_RESULT_OK;
}

MojoResult MojoUnwrapPlatformHandle(
    MojoHandle mojo_handle,
    const MojoUnwrapPlatformHandleOptions* options,
    MojoPlatformHandle* platform_handle) {
  auto* core = mojo::core::Core::Get();
  std::shared_ptr<mojo::core::Dispatcher> dispatcher;
  {
    std::lock_guard<std::mutex> lock(core->lock());
    // The type is checked before taking, so a handle of another kind stays registered and
    // untouched.
    mojo::core::Dispatcher* found = core->FindDispatcherLocked(mojo_handle);
    // Anything but a wrapped descriptor stays open and the caller's.
    if (!found ||
        found->type() != mojo::core::Dispatcher::Type::kPlatformHandle) {
      return MOJO_RESULT_INVALID_ARGUMENT;
    }
    dispatcher = core->TakeDispatcherLocked(mojo_handle);
    if (!platform_handle ||
        platform_handle->struct_size < sizeof(MojoPlatformHandle) ||
        (options && options->struct_size < sizeof(*options))) {
      // A platform handle is consumed either way.
      dispatcher->CloseLocked();
      return MOJO_RESULT_INVALID_ARGUMENT;
    }
  }
  // The static_cast relies on the kPlatformHandle check above; only this local pointer still holds
  // the dispatcher, so the lock is no longer needed.
  auto* platform =
      static_cast<mojo::core::PlatformHandleDispatcher*>(dispatcher.get());
  platform_handle->type = MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR;
  // release() hands the descriptor to the caller, so destroying the dispatcher at return does not
  // close it.
  platform_handle->value = static_cast<uint64_t>(platform->TakeFd().release());
  return MOJO_RESULT_OK;
}

}  // extern "C"
