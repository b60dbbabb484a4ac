#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_CONTROL_MESSAGE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_CONTROL_MESSAGE_H_

#include <cstdint>

#include "mojo/public/cpp/bindings/lib/validation_context.h"
#include "mojo/public/cpp/bindings/message.h"

namespace mojo::internal {

// The interface control messages every interface understands (module
// mojo.interface_control): Run (name 0xFFFFFFFF, with reply) carrying
// QueryVersion, and RunOrClosePipe (name 0xFFFFFFFE) carrying
// RequireVersion.
inline constexpr uint32_t kRunInputQueryVersionTag = 0;
inline constexpr uint32_t kRunOrClosePipeRequireVersionTag = 0;

Message BuildQueryVersionRequest();
Message BuildRunResponse(uint64_t request_id,
                         bool has_version,
                         uint32_t version);
Message BuildRequireVersion(uint32_t version);

// Validate the control message in |message|; on success report the union
// tag (and, where the tag is known, its value).
bool ParseRunRequest(const Message& message,
                     ValidationContext* context,
                     uint32_t* tag);
bool ParseRunResponse(const Message& message,
                      ValidationContext* context,
                      bool* has_version,
                      uint32_t* version);
bool ParseRunOrClosePipe(const Message& message,
                         ValidationContext* context,
                         uint32_t* tag,
                         uint32_t* required_version);

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_CONTROL_MESSAGE_H_
