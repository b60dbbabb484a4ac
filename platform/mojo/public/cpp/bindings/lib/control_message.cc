/*
 * Builds and parses the interface control messages that carry version queries and version
 * requirements. Every message shares one layout: a 24-byte params struct whose inline union points
 * at an inner struct. The builders write that layout through WriteUnionParams, while the parsers
 * check it through ValidateUnionParams and then check the inner struct's exact size for the tags
 * they read. Tags a parser does not know are accepted without reading their contents.
 */
#include "mojo/public/cpp/bindings/lib/control_message.h"

#include "mojo/public/cpp/bindings/lib/message_builder.h"
#include "mojo/public/cpp/bindings/lib/message_header.h"

namespace mojo::internal {

namespace {

// The params struct is known only at version 0 and 24 bytes: an 8-byte struct header followed by a
// 16-byte inline union.
constexpr StructVersionSize kParamsVersions[] = {{0, 24}};

// Writes {params struct with one inline union whose pointer leads to a
// struct of |inner_size|}; returns the inner struct's offset.
size_t WriteUnionParams(Buffer* buffer, uint32_t tag, uint32_t inner_size) {
  // Writes the 16-byte union size at +8, the tag at +12 and, at +16, a pointer to a newly
  // allocated inner struct whose offset is returned.
  size_t params = buffer->AllocateStruct(24, 0);
  buffer->Write<uint32_t>(params + 8, 16);
  buffer->Write<uint32_t>(params + 12, tag);
  size_t inner = buffer->AllocateStruct(inner_size, 0);
  buffer->WritePointer(params + 16, inner);
  return inner;
}

// Validates the params struct and its union; |inner| is null for a null
// union (allowed only when |nullable|).
bool ValidateUnionParams(const Message& message,
                         ValidationContext* context,
                         bool nullable,
                         uint32_t* tag,
                         const uint8_t** inner) {
  const uint8_t* payload = nullptr;
  // The header is checked first, and only then is the payload pointer set.
  if (!ValidateMessageHeader(message.data(), message.data_num_bytes(), context,
                             &payload)) {
    return false;
  }
  uint32_t version = 0;
  // Only the version 0, 24-byte shape of the params struct is accepted.
  if (!context->ValidateStruct(payload, kParamsVersions, 1, &version))
    return false;
  uint32_t size = ReadWire<uint32_t>(payload + 8);
  *tag = ReadWire<uint32_t>(payload + 12);
  *inner = nullptr;
  // A union size of 0 encodes a null union; it is accepted only for responses, where it means that
  // no version was sent.
  if (size == 0) {
    if (!nullable) {
      return context->Fail(
          ValidationError::VALIDATION_ERROR_UNEXPECTED_NULL_POINTER);
    }
    return true;
  }
  // Any other nonzero size is rejected, so an inline union is always exactly 16 bytes.
  if (size != 16)
    return context->Fail(
        ValidationError::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);
  // The pointer inside the union must not be null once the union itself is present.
  return context->DecodePointer(payload + 16, false, inner);
}

bool ValidateInner(const uint8_t* inner,
                   uint32_t size,
                   ValidationContext* context) {
  // The inner struct must be exactly |size| bytes at version 0. For example, 8 is a bare header
  // and 16 is a header plus one uint32 and its padding.
  const StructVersionSize versions[] = {{0, size}};
  uint32_t version = 0;
  return context->ValidateStruct(inner, versions, 1, &version);
}

}  // namespace

Message BuildQueryVersionRequest() {
  // The inner struct is 8 bytes, a header with no fields, so the query itself carries no data.
  MessageBuilder builder(kRunMessageId, kMessageExpectsResponse);
  WriteUnionParams(builder.buffer(), kRunInputQueryVersionTag, 8);
  return builder.Finish();
}

Message BuildRunResponse(uint64_t request_id,
                         bool has_version,
                         uint32_t version) {
  MessageBuilder builder(kRunMessageId, kMessageIsResponse);
  if (has_version) {
    // The result union uses tag 0 and holds its version as a uint32 at +8 of a 16-byte struct.
    size_t result = WriteUnionParams(builder.buffer(), 0, 16);
    builder.buffer()->Write<uint32_t>(result + 8, version);
  } else {
    // Without a version the params are left with a zero union, which ParseRunResponse reads as
    // has_version false.
    builder.buffer()->AllocateStruct(24, 0);
  }
  Message message = builder.Finish();
  // The reply reuses the request's id so the sender can match it to its waiting callback.
  message.set_request_id(request_id);
  return message;
}

Message BuildRequireVersion(uint32_t version) {
  // Flags of 0 mean no reply is expected to this message.
  MessageBuilder builder(kRunOrClosePipeMessageId, 0);
  size_t inner =
      WriteUnionParams(builder.buffer(), kRunOrClosePipeRequireVersionTag, 16);
  builder.buffer()->Write<uint32_t>(inner + 8, version);
  return builder.Finish();
}

bool ParseRunRequest(const Message& message,
                     ValidationContext* context,
                     uint32_t* tag) {
  const uint8_t* inner = nullptr;
  if (!ValidateUnionParams(message, context, false, tag, &inner))
    return false;
  // Flags are checked only after the body has passed validation.
  if (!ValidateMessageFlags(message.flags(), false, true, context))
    return false;
  // Other inputs (a flush, for instance) carry structs we only skip.
  if (*tag == kRunInputQueryVersionTag)
    return ValidateInner(inner, 8, context);
  return true;
}

bool ParseRunResponse(const Message& message,
                      ValidationContext* context,
                      bool* has_version,
                      uint32_t* version) {
  uint32_t tag = 0;
  const uint8_t* inner = nullptr;
  if (!ValidateUnionParams(message, context, true, &tag, &inner))
    return false;
  if (!ValidateMessageFlags(message.flags(), true, true, context))
    return false;
  *has_version = inner != nullptr && tag == 0;
  if (!*has_version)
    return true;
  if (!ValidateInner(inner, 16, context))
    return false;
  *version = ReadWire<uint32_t>(inner + 8);
  return true;
}

bool ParseRunOrClosePipe(const Message& message,
                         ValidationContext* context,
                         uint32_t* tag,
                         uint32_t* required_version) {
  const uint8_t* inner = nullptr;
  if (!ValidateUnionParams(message, context, false, tag, &inner))
    return false;
  if (!ValidateMessageFlags(message.flags(), false, false, context))
    return false;
  // Tags other than RequireVersion are accepted without their inner struct being read.
  if (*tag != kRunOrClosePipeRequireVersionTag)
    return true;
  if (!ValidateInner(inner, 16, context))
    return false;
  *required_version = ReadWire<uint32_t>(inner + 8);
  return true;
}

}  // namespace mojo::internal
