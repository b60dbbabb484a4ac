#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_MESSAGE_HEADER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_MESSAGE_HEADER_H_

#include <cstddef>
#include <cstdint>

namespace mojo::internal {

// Byte offsets of the message header fields; the header is itself a struct
// (num_bytes, version first).
inline constexpr size_t kHeaderNumBytesOffset = 0;
inline constexpr size_t kHeaderVersionOffset = 4;
inline constexpr size_t kHeaderInterfaceIdOffset = 8;
inline constexpr size_t kHeaderNameOffset = 12;
inline constexpr size_t kHeaderFlagsOffset = 16;
inline constexpr size_t kHeaderTraceNonceOffset = 20;
inline constexpr size_t kHeaderRequestIdOffset = 24;
inline constexpr size_t kHeaderPayloadOffset = 32;
inline constexpr size_t kHeaderPayloadInterfaceIdsOffset = 40;

inline constexpr uint32_t kMessageHeaderV0Size = 24;
inline constexpr uint32_t kMessageHeaderV1Size = 32;
inline constexpr uint32_t kMessageHeaderV2Size = 48;
inline constexpr uint32_t kMessageHeaderV3Size = 56;

inline constexpr uint32_t kMessageExpectsResponse = 1u << 0;
inline constexpr uint32_t kMessageIsResponse = 1u << 1;
inline constexpr uint32_t kMessageIsSync = 1u << 2;
inline constexpr uint32_t kMessageNoInterrupt = 1u << 3;

inline constexpr uint32_t kInvalidInterfaceId = 0xFFFFFFFFu;
inline constexpr uint32_t kPrimaryInterfaceId = 0;
// Set on ids allocated by the side that holds the remote of the primary
// interface, so both sides can allocate without colliding.
inline constexpr uint32_t kInterfaceIdNamespaceMask = 0x80000000u;

// Control messages of every interface (name) and of the pipe (interface id).
inline constexpr uint32_t kRunMessageId = 0xFFFFFFFFu;
inline constexpr uint32_t kRunOrClosePipeMessageId = 0xFFFFFFFEu;

inline constexpr uint32_t kEncodedInvalidHandleValue = 0xFFFFFFFFu;

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_MESSAGE_HEADER_H_
