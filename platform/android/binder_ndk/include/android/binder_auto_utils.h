// Copyright 2026 The ZiveraOS Authors
// Owning wrappers of the NDK's binder objects, statuses and descriptors.

#ifndef ANDROID_BINDER_AUTO_UTILS_H_
#define ANDROID_BINDER_AUTO_UTILS_H_

#include <android/binder_ibinder.h>
#include <android/binder_status.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace ndk {

// A strong reference to an AIBinder.
class SpAIBinder {
 public:
  SpAIBinder() = default;
  // Takes over one strong reference.
  explicit SpAIBinder(AIBinder* binder) : binder_(binder) {}
  // Copying adds a strong reference, so both copies must be destroyed before the count drops.
  SpAIBinder(const SpAIBinder& other) : binder_(other.binder_) {
    if (binder_)
      AIBinder_incStrong(binder_);
  }
  // release() leaves |other| null, so its destructor decrements nothing.
  SpAIBinder(SpAIBinder&& other) noexcept : binder_(other.release()) {}
  // Takes |other| by value, so the copy or move happens at the call. The swap then hands the old
  // binder to |other|, whose destructor drops it; self-assignment works the same way.
  SpAIBinder& operator=(SpAIBinder other) {
    std::swap(binder_, other.binder_);
    return *this;
  }
  ~SpAIBinder() { set(nullptr); }

  AIBinder* get() const { return binder_; }
  AIBinder* release() { return std::exchange(binder_, nullptr); }
  // Drops the reference held now and takes over |binder| without adding one, so the caller must be
  // handing over a strong reference.
  void set(AIBinder* binder) {
    if (binder_)
      AIBinder_decStrong(binder_);
    binder_ = binder;
  }
  explicit operator bool() const { return binder_ != nullptr; }

 private:
  AIBinder* binder_ = nullptr;
};

// The status of a call: OK, an exception, or a service-specific error with
// its message.
class ScopedAStatus {
 public:
  // A default status is a real OK object rather than null, so constructing one allocates.
  ScopedAStatus() : status_(AStatus_newOk()) {}
  explicit ScopedAStatus(AStatus* status) : status_(status) {}
  ScopedAStatus(ScopedAStatus&& other) noexcept
      : status_(std::exchange(other.status_, nullptr)) {}
  // The previous status moves into |other| and is deleted along with it.
  ScopedAStatus& operator=(ScopedAStatus&& other) noexcept {
    std::swap(status_, other.status_);
    return *this;
  }
  ScopedAStatus(const ScopedAStatus&) = delete;
  ScopedAStatus& operator=(const ScopedAStatus&) = delete;
  ~ScopedAStatus() {
    if (status_)
      AStatus_delete(status_);
  }

  AStatus* get() const { return status_; }
  // A null status, as left behind by a move, reads as OK in every getter below: no exception, zero
  // errors and an empty message.
  bool isOk() const { return !status_ || AStatus_isOk(status_); }
  binder_exception_t getExceptionCode() const {
    return status_ ? AStatus_getExceptionCode(status_) : EX_NONE;
  }
  int32_t getServiceSpecificError() const {
    return status_ ? AStatus_getServiceSpecificError(status_) : 0;
  }
  binder_status_t getStatus() const {
    return status_ ? AStatus_getStatus(status_) : STATUS_OK;
  }
  const char* getMessage() const {
    return status_ ? AStatus_getMessage(status_) : "";
  }
  std::string getDescription() const;

  static ScopedAStatus ok() { return ScopedAStatus(AStatus_newOk()); }
  static ScopedAStatus fromExceptionCode(binder_exception_t exception) {
    return ScopedAStatus(AStatus_fromExceptionCode(exception));
  }
  static ScopedAStatus fromExceptionCodeWithMessage(binder_exception_t exception,
                                                    const char* message) {
    return ScopedAStatus(
        AStatus_fromExceptionCodeWithMessage(exception, message));
  }
  static ScopedAStatus fromServiceSpecificError(int32_t error) {
    return ScopedAStatus(AStatus_fromServiceSpecificError(error));
  }
  static ScopedAStatus fromServiceSpecificErrorWithMessage(int32_t error,
                                                           const char* message) {
    return ScopedAStatus(
        AStatus_fromServiceSpecificErrorWithMessage(error, message));
  }
  static ScopedAStatus fromStatus(binder_status_t status) {
    return ScopedAStatus(AStatus_fromStatus(status));
  }

 private:
  AStatus* status_;
};

// For a service error this builds, e.g., "exception -8 (service-specific 4): no CDM". For
// fromStatus(STATUS_DEAD_OBJECT) it gives "exception -129 (status -32)" on Linux, where EPIPE is
// 32; an empty message adds no colon.
inline std::string ScopedAStatus::getDescription() const {
  if (isOk())
    return "OK";
  std::string text = "exception " + std::to_string(getExceptionCode());
  if (getExceptionCode() == EX_SERVICE_SPECIFIC)
    text += " (service-specific " + std::to_string(getServiceSpecificError()) + ")";
  if (getExceptionCode() == EX_TRANSACTION_FAILED)
    text += " (status " + std::to_string(getStatus()) + ")";
  if (*getMessage())
    text += std::string(": ") + getMessage();
  return text;
}

// An owned file descriptor, closed on destruction.
class ScopedFileDescriptor {
 public:
  ScopedFileDescriptor() = default;
  explicit ScopedFileDescriptor(int fd) : fd_(fd) {}
  ScopedFileDescriptor(ScopedFileDescriptor&& other) noexcept
      : fd_(other.release()) {}
  ScopedFileDescriptor& operator=(ScopedFileDescriptor&& other) noexcept {
    set(other.release());
    return *this;
  }
  ScopedFileDescriptor(const ScopedFileDescriptor&) = delete;
  ScopedFileDescriptor& operator=(const ScopedFileDescriptor&) = delete;
  // Negative values mean empty, so set(-1) closes any descriptor held and leaves none.
  ~ScopedFileDescriptor() { set(-1); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void set(int fd) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = fd;
  }
  // A second descriptor for the same file; invalid if dup() fails.
  ScopedFileDescriptor dup() const {
    // The returned object owns the new descriptor and closes it independently of this one.
    return ScopedFileDescriptor(fd_ >= 0 ? ::dup(fd_) : -1);
  }

 private:
  int fd_ = -1;
};

}  // namespace ndk

#endif  // ANDROID_BINDER_AUTO_UTILS_H_
