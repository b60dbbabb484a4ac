// Copyright 2026 The ZiveraOS Authors

#include "bridgesupport/MojoThread.h"

namespace arc {

MojoThread::MojoThread()
    : thread_(std::make_unique<base::Thread>("ArcMojoThread")) {}

MojoThread::~MojoThread() {
  // The loop is stopped and joined before the base::Thread object is destroyed.
  stop();
  thread_.reset();
}

bool MojoThread::start() {
  // An IO pump lets the loop watch file descriptors; a stack size of 0 selects the default.
  return thread_->StartWithOptions(
      base::Thread::Options(base::MessagePumpType::IO, 0));
}

void MojoThread::stop() {
  if (thread_->IsRunning())
    thread_->Stop();
}

void MojoThread::join() {
  stop();
}

bool MojoThread::isCurrentThread() const {
  scoped_refptr<base::SingleThreadTaskRunner> runner = getTaskRunner();
  // A null runner, meaning the thread is not running, gives false.
  return runner && runner->BelongsToCurrentThread();
}

scoped_refptr<base::SingleThreadTaskRunner> MojoThread::getTaskRunner() const {
  if (!thread_->IsRunning())
    return nullptr;
  return thread_->task_runner();
}

}  // namespace arc
