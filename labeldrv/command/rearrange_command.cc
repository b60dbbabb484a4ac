/*
 * Keeps two FIFO queues of command buffers, linked through each buffer's next pointer. PushCommand
 * releases ownership into one of the queues. PopReadyCommand hands the oldest ready buffer back as
 * a HostPtr. SwitchMode to pass-through moves the whole held chain onto the ready tail in one
 * splice. The destructor frees whatever is still queued in either queue.
 */
#include "labeldrv/command/rearrange_command.h"

namespace labeldrv {

HostPtr<CommandBuffer> NewCommandBuffer() {
  return HostNew<CommandBuffer>();
}

void CRearrangeCommand::Queue::Push(CommandBuffer* buffer) {
  buffer->next = nullptr;
  if (tail)
    tail->next = buffer;
  else
    head = buffer;
  tail = buffer;
}

void CRearrangeCommand::Queue::Clear() {
  while (head) {
    CommandBuffer* next = head->next;
    HostDeleter<CommandBuffer>()(head);
    head = next;
  }
  tail = nullptr;
}

CRearrangeCommand::~CRearrangeCommand() {
  ready_.Clear();
  held_.Clear();
}

void CRearrangeCommand::PushCommand(HostPtr<CommandBuffer> buffer, bool ready) {
  if (!buffer)
    return;
  if (mode_ == kHold && !ready)
    held_.Push(buffer.release());
  else
    ready_.Push(buffer.release());
}

HostPtr<CommandBuffer> CRearrangeCommand::PopReadyCommand() {
  CommandBuffer* buffer = ready_.head;
  if (!buffer)
    return nullptr;
  ready_.head = buffer->next;
  if (!ready_.head)
    ready_.tail = nullptr;
  buffer->next = nullptr;
  return HostPtr<CommandBuffer>(buffer);
}

void CRearrangeCommand::SwitchMode(int mode) {
  // Any value other than kHold, such as 2 or -1, is stored as pass-through, and that releases
  // every held buffer.
  mode_ = mode == kHold ? kHold : kPassThrough;
  if (mode_ == kPassThrough && held_.head) {
    if (ready_.tail)
      ready_.tail->next = held_.head;
    else
      ready_.head = held_.head;
    ready_.tail = held_.tail;
    held_.head = held_.tail = nullptr;
  }
}

}  // namespace labeldrv
