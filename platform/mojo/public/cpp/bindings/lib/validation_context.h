#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_VALIDATION_CONTEXT_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_VALIDATION_CONTEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "mojo/public/cpp/bindings/lib/validation_errors.h"

namespace mojo::internal {

struct StructVersionSize {
  uint32_t version;
  uint32_t num_bytes;
};

inline constexpr int kMaxRecursionDepth = 100;

// Walks one message's payload in visit order: every object must start at or
// after the end of the previous claim, handle and interface-id indices must
// strictly increase. The first error is kept; validation stops there.
class ValidationContext {
 public:
  ValidationContext(const uint8_t* data,
                    size_t data_num_bytes,
                    size_t num_handles,
                    size_t num_associated_ids);

  ValidationContext(const ValidationContext&) = delete;
  ValidationContext& operator=(const ValidationContext&) = delete;

  // Records |error| (the first one wins) and returns false.
  bool Fail(ValidationError error);
  ValidationError error() const { return error_; }

  // Claims [ptr, ptr + num_bytes): it must lie in the unclaimed range.
  bool ClaimMemory(const uint8_t* ptr, size_t num_bytes);

  // Decodes the relative pointer stored at |field|. A null pointer yields
  // *target == nullptr (and fails unless |nullable|).
  bool DecodePointer(const uint8_t* field,
                     bool nullable,
                     const uint8_t** target);

  // Checks and claims a struct at |data| against the known versions (sorted
  // ascending). Sets *version to the received version.
  bool ValidateStruct(const uint8_t* data,
                      const StructVersionSize* versions,
                      size_t num_versions,
                      uint32_t* version);

  // Checks and claims an array whose elements take |element_bits| bits each
  // (1 for bool). |expected_count| 0 means any count. Sets *count.
  bool ValidateArray(const uint8_t* data,
                     size_t element_bits,
                     uint32_t expected_count,
                     uint32_t* count);

  // Checks the handle index stored at |field|.
  bool ClaimHandle(const uint8_t* field, bool nullable);
  // Checks the associated interface index stored at |field|.
  bool ClaimAssociatedIndex(const uint8_t* field, bool nullable);

  bool EnterNested();
  void LeaveNested() { --depth_; }

  const uint8_t* data_begin() const { return begin_; }
  const uint8_t* data_end() const { return end_; }

  // Restricts the payload range (message headers v2+ carry the payload bounds).
  void SetRange(const uint8_t* begin, const uint8_t* end);
  void set_num_associated_ids(size_t n) { num_associated_ids_ = n; }

 private:
  const uint8_t* begin_;
  const uint8_t* end_;
  const uint8_t* next_unclaimed_;
  size_t num_handles_;
  int64_t next_handle_ = 0;
  size_t num_associated_ids_;
  int64_t next_associated_ = 0;
  int depth_ = 0;
  ValidationError error_ = ValidationError::VALIDATION_ERROR_NONE;
};

// A union stored behind a pointer: claims its 16 bytes, which must hold a
// non-null union, then checks it with |validate_inline|.
bool ValidateUnionPointee(const uint8_t* data,
                          ValidationContext* context,
                          bool (*validate_inline)(const uint8_t*,
                                                  ValidationContext*,
                                                  bool));
// A map's header struct: exactly 24 bytes, version 0.
bool ValidateMapHeader(const uint8_t* data, ValidationContext* context);

// Checks the message header of |data| and narrows |context| to the payload.
// Sets |payload| to the params struct. Fails on malformed headers.
bool ValidateMessageHeader(const uint8_t* data,
                           size_t num_bytes,
                           ValidationContext* context,
                           const uint8_t** payload);

// Request/response flag rules for one method.
bool ValidateMessageFlags(uint32_t flags,
                          bool is_response,
                          bool expects_response,
                          ValidationContext* context);

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_VALIDATION_CONTEXT_H_
