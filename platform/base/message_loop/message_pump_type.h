#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_TYPE_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_TYPE_H_

namespace base {

// What a thread's loop can wait on. Every loop here runs on sd-event and
// watches descriptors, so the two behave alike; the type states intent.
enum class MessagePumpType {
  DEFAULT,
  IO,
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_TYPE_H_
