/*
 * Checks received message bytes before anything reads them. ValidationContext keeps a single
 * forward cursor, so objects must be claimed in increasing address order without overlap, and
 * handle and interface-id indices must strictly increase. Every check reports through Fail, which
 * keeps the first error. ValidateMessageHeader runs first: it checks the header size for its
 * version and the flags. It then narrows the context to the payload, leaving out any trailing
 * interface-id array, before the payload's structs and arrays are checked.
 */
#include "mojo/public/cpp/bindings/lib/validation_context.h"

#include "mojo/public/cpp/bindings/lib/message_header.h"
#include "mojo/public/cpp/bindings/lib/wire_io.h"

namespace mojo::internal {

namespace {

bool IsAligned(const uint8_t* p) {
  // An address whose low three bits are zero is 8-aligned.
  return (reinterpret_cast<uintptr_t>(p) & 7) == 0;
}

}  // namespace

ValidationContext::ValidationContext(const uint8_t* data,
                                     size_t data_num_bytes,
                                     size_t num_handles,
                                     size_t num_associated_ids)
    : begin_(data),
      end_(data + data_num_bytes),
      next_unclaimed_(data),
      num_handles_(num_handles),
      num_associated_ids_(num_associated_ids) {}

bool ValidationContext::Fail(ValidationError error) {
  // Later errors do not overwrite the first one, so error() reports the original cause.
  if (error_ == ValidationError::VALIDATION_ERROR_NONE)
    error_ = error;
  return false;
}

void ValidationContext::SetRange(const uint8_t* begin, const uint8_t* end) {
  begin_ = begin;
  end_ = end;
  next_unclaimed_ = begin;
}

bool ValidationContext::ClaimMemory(const uint8_t* ptr, size_t num_bytes) {
  // Comparing num_bytes with end_ - ptr avoids computing ptr + num_bytes, which could overflow.
  // Example: with 16 bytes left, a 24-byte claim fails.
  if (ptr < next_unclaimed_ || ptr > end_ ||
      num_bytes > static_cast<size_t>(end_ - ptr)) {
    return Fail(ValidationError::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);
  }
  // Moving the cursor to the end of the claim makes the next object start after this one.
  next_unclaimed_ = ptr + num_bytes;
  return true;
}

bool ValidationContext::DecodePointer(const uint8_t* field,
                                      bool nullable,
                                      const uint8_t** target) {
  uint64_t offset = ReadWire<uint64_t>(field);
  *target = nullptr;
  // A stored offset of 0 encodes null.
  if (offset == 0) {
    if (!nullable)
      return Fail(ValidationError::VALIDATION_ERROR_UNEXPECTED_NULL_POINTER);
    return true;
  }
  // Offsets above 32 bits are rejected, and the sum check catches wrap-around of the address.
  if (offset > 0xFFFFFFFFu)
    return Fail(ValidationError::VALIDATION_ERROR_ILLEGAL_POINTER);
  uintptr_t base = reinterpret_cast<uintptr_t>(field);
  if (base + offset < base)
    return Fail(ValidationError::VALIDATION_ERROR_ILLEGAL_POINTER);
  const uint8_t* p = field + offset;
  if (!IsAligned(p))
    return Fail(ValidationError::VALIDATION_ERROR_MISALIGNED_OBJECT);
  // Only the start is checked here; the object's size is checked when it is later claimed.
  if (p < begin_ || p >= end_)
    return Fail(ValidationError::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);
  *target = p;
  return true;
}

bool ValidationContext::ValidateStruct(const uint8_t* data,
                                       const StructVersionSize* versions,
                                       size_t num_versions,
                                       uint32_t* version) {
  if (!IsAligned(data))
    return Fail(ValidationError::VALIDATION_ERROR_MISALIGNED_OBJECT);
  // At least 8 bytes must remain before the size and version words can be read.
  if (data < next_unclaimed_ || data > end_ || end_ - data < 8)
    return Fail(ValidationError::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);
  uint32_t num_bytes = ReadWire<uint32_t>(data);
  uint32_t received_version = ReadWire<uint32_t>(data + 4);
  // A size below 8 would be smaller than the header it is read from.
  if (num_bytes < 8)
    return Fail(ValidationError::VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER);
  if (!ClaimMemory(data, num_bytes))
    return false;
  // The versions are sorted ascending, so the last is the newest; callers must pass at least one.
  const StructVersionSize& newest = versions[num_versions - 1];
  // For a known version the size must match exactly. Example: with {0,16} and {2,24}, received
  // version 1 must be 16 bytes. A version newer than any known only needs at least the newest
  // size.
  if (received_version <= newest.version) {
    // The largest known version not above the received one fixes the size.
    const StructVersionSize* match = nullptr;
    for (size_t i = 0; i < num_versions; ++i) {
      if (versions[i].version <= received_version)
        match = &versions[i];
    }
    // match stays null when the received version is below the smallest known version.
    if (!match || match->num_bytes != num_bytes)
      return Fail(ValidationError::VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER);
  } else if (num_bytes < newest.num_bytes) {
    return Fail(ValidationError::VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER);
  }
  *version = received_version;
  return true;
}

bool ValidationContext::ValidateArray(const uint8_t* data,
                                      size_t element_bits,
                                      uint32_t expected_count,
                                      uint32_t* count) {
  if (!IsAligned(data))
    return Fail(ValidationError::VALIDATION_ERROR_MISALIGNED_OBJECT);
  if (data < next_unclaimed_ || data > end_ || end_ - data < 8)
    return Fail(ValidationError::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);
  uint32_t num_bytes = ReadWire<uint32_t>(data);
  uint32_t num_elements = ReadWire<uint32_t>(data + 4);
  // Bools are packed eight to a byte, rounded up (10 take 2 bytes); other element types take
  // element_bits / 8 bytes each. The 64-bit math keeps the product from overflowing.
  uint64_t needed = element_bits == 1
                        ? (uint64_t{num_elements} + 7) / 8
                        : uint64_t{num_elements} * (element_bits / 8);
  // num_bytes - 8 is only evaluated after num_bytes >= 8 holds, so it cannot wrap.
  if (num_bytes < 8 || num_bytes - 8 < needed ||
      (expected_count != 0 && num_elements != expected_count)) {
    return Fail(ValidationError::VALIDATION_ERROR_UNEXPECTED_ARRAY_HEADER);
  }
  if (!ClaimMemory(data, num_bytes))
    return false;
  *count = num_elements;
  return true;
}

bool ValidationContext::ClaimHandle(const uint8_t* field, bool nullable) {
  uint32_t index = ReadWire<uint32_t>(field);
  if (index == kEncodedInvalidHandleValue) {
    if (!nullable)
      return Fail(ValidationError::VALIDATION_ERROR_UNEXPECTED_INVALID_HANDLE);
    return true;
  }
  // An index at or below the last claimed one fails, so each handle is used at most once and in
  // order. next_handle_ is 64-bit so it can hold index + 1.
  if (index < next_handle_ || index >= num_handles_)
    return Fail(ValidationError::VALIDATION_ERROR_ILLEGAL_HANDLE);
  next_handle_ = int64_t{index} + 1;
  return true;
}

bool ValidationContext::ClaimAssociatedIndex(const uint8_t* field,
                                             bool nullable) {
  uint32_t index = ReadWire<uint32_t>(field);
  if (index == kEncodedInvalidHandleValue) {
    if (!nullable) {
      return Fail(
          ValidationError::VALIDATION_ERROR_UNEXPECTED_INVALID_INTERFACE_ID);
    }
    return true;
  }
  // Same rule as ClaimHandle, against the count set from the header's interface-id array.
  if (index < next_associated_ || index >= num_associated_ids_)
    return Fail(ValidationError::VALIDATION_ERROR_ILLEGAL_INTERFACE_ID);
  next_associated_ = int64_t{index} + 1;
  return true;
}

bool ValidationContext::EnterNested() {
  // The increment stays even when this fails, so every call must be paired with LeaveNested.
  if (++depth_ > kMaxRecursionDepth)
    return Fail(ValidationError::VALIDATION_ERROR_MAX_RECURSION_DEPTH);
  return true;
}

bool ValidateUnionPointee(const uint8_t* data,
                          ValidationContext* context,
                          bool (*validate_inline)(const uint8_t*,
                                                  ValidationContext*,
                                                  bool)) {
  // Claims all 16 bytes before reading, then requires the union's size word to be 16. Passing
  // false to validate_inline rejects a null union here.
  if (!context->ClaimMemory(data, 16))
    return false;
  if (ReadWire<uint32_t>(data) != 16)
    return context->Fail(
        ValidationError::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);
  return validate_inline(data, context, false);
}

bool ValidateMapHeader(const uint8_t* data, ValidationContext* context) {
  // ValidateStruct would also accept a newer version of 24 bytes or more; the check below allows
  // only version 0 at exactly 24 bytes.
  constexpr StructVersionSize kMapHeader[] = {{0, 24}};
  uint32_t version = 0;
  if (!context->ValidateStruct(data, kMapHeader, 1, &version))
    return false;
  if (version != 0 || ReadWire<uint32_t>(data) != 24) {
    return context->Fail(
        ValidationError::VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER);
  }
  return true;
}

bool ValidateMessageHeader(const uint8_t* data,
                           size_t num_bytes,
                           ValidationContext* context,
                           const uint8_t** payload) {
  using VE = ValidationError;
  // The size and version words must be present before they are read.
  if (num_bytes < 8)
    return context->Fail(VE::VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER);
  uint32_t header_bytes = ReadWire<uint32_t>(data + kHeaderNumBytesOffset);
  uint32_t version = ReadWire<uint32_t>(data + kHeaderVersionOffset);
  bool size_ok = false;
  // Known versions need their exact header size; newer versions only need at least the version 3
  // size.
  switch (version) {
    case 0:
      size_ok = header_bytes == kMessageHeaderV0Size;
      break;
    case 1:
      size_ok = header_bytes == kMessageHeaderV1Size;
      break;
    case 2:
      size_ok = header_bytes == kMessageHeaderV2Size;
      break;
    case 3:
      size_ok = header_bytes == kMessageHeaderV3Size;
      break;
    default:
      size_ok = header_bytes >= kMessageHeaderV3Size;
      break;
  }
  // A multiple of 8 keeps what follows the header 8-aligned relative to data.
  if (!size_ok || header_bytes > num_bytes || header_bytes % 8 != 0)
    return context->Fail(VE::VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER);
  if (!context->ClaimMemory(data, header_bytes))
    return false;

  uint32_t flags = ReadWire<uint32_t>(data + kHeaderFlagsOffset);
  bool expects = flags & kMessageExpectsResponse;
  bool is_response = flags & kMessageIsResponse;
  // A version 0 header has no request id field, so request and response flags cannot be used with
  // it.
  if (version == 0 && (expects || is_response))
    return context->Fail(
        VE::VALIDATION_ERROR_MESSAGE_HEADER_MISSING_REQUEST_ID);
  if (expects && is_response)
    return context->Fail(VE::VALIDATION_ERROR_MESSAGE_HEADER_INVALID_FLAGS);

  const uint8_t* end = data + num_bytes;
  // Before version 2 the payload starts right after the header and runs to the end.
  if (version < 2) {
    *payload = data + header_bytes;
    context->SetRange(*payload, end);
    return true;
  }

  const uint8_t* payload_ptr = nullptr;
  if (!context->DecodePointer(data + kHeaderPayloadOffset, false, &payload_ptr))
    return false;
  // The payload pointer must not point back into the header.
  if (payload_ptr < data + header_bytes)
    return context->Fail(VE::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);

  const uint8_t* ids = nullptr;
  if (!context->DecodePointer(data + kHeaderPayloadInterfaceIdsOffset, true,
                              &ids)) {
    return false;
  }
  const uint8_t* payload_end = end;
  if (ids) {
    // The id array must start after the payload pointer.
    if (ids <= payload_ptr)
      return context->Fail(VE::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);
    // The id array sits after the payload; check it on its own range.
    ValidationContext ids_context(ids, static_cast<size_t>(end - ids), 0, 0);
    uint32_t count = 0;
    if (!ids_context.ValidateArray(ids, 32, 0, &count))
      return context->Fail(ids_context.error());
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t id = ReadWire<uint32_t>(ids + 8 + 4 * i);
      // The array may hold neither the invalid id nor the primary interface id.
      if (id == kInvalidInterfaceId || id == kPrimaryInterfaceId)
        return context->Fail(VE::VALIDATION_ERROR_ILLEGAL_INTERFACE_ID);
    }
    context->set_num_associated_ids(count);
    // The payload range ends where the id array begins, so payload objects cannot overlap it.
    payload_end = ids;
  }
  *payload = payload_ptr;
  // SetRange also resets the cursor to the payload start, so the header claim does not block
  // payload claims.
  context->SetRange(payload_ptr, payload_end);
  return true;
}

bool ValidateMessageFlags(uint32_t flags,
                          bool is_response,
                          bool expects_response,
                          ValidationContext* context) {
  bool has_expects = flags & kMessageExpectsResponse;
  bool has_response = flags & kMessageIsResponse;
  // A response needs the response flag and not the expects flag. A request must lack the response
  // flag, and its expects flag must match the method; for example, expects set on a method without
  // a reply fails.
  bool ok = is_response ? (has_response && !has_expects)
                        : (!has_response && has_expects == expects_response);
  if (!ok) {
    return context->Fail(
        ValidationError::VALIDATION_ERROR_MESSAGE_HEADER_INVALID_FLAGS);
  }
  return true;
}

}  // namespace mojo::internal
