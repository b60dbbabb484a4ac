/*
 * Creates brillo::Error objects and grows chains of them. Each error owns the one it wraps through
 * inner_error_. Create builds a new head, AddTo pushes a new head onto a caller's chain, and
 * FindErrorOfDomain walks the chain from head to tail.
 */
#include "brillo/errors/error.h"

#include <utility>

namespace brillo {

ErrorPtr Error::Create(const base::Location& location,
                       const std::string& domain,
                       const std::string& code,
                       const std::string& message) {
  // Same as the five-argument form with no inner error, so the result ends a chain.
  return Create(location, domain, code, message, nullptr);
}

ErrorPtr Error::Create(const base::Location& location,
                       const std::string& domain,
                       const std::string& code,
                       const std::string& message,
                       ErrorPtr inner_error) {
  return ErrorPtr(
      new Error(location, domain, code, message, std::move(inner_error)));
}

void Error::AddTo(ErrorPtr* error,
                  const base::Location& location,
                  const std::string& domain,
                  const std::string& code,
                  const std::string& message) {
  // A null ErrorPtr* makes AddTo a no-op. Otherwise each call puts the new error in front:
  // starting from null, AddTo(a) then AddTo(b) gives b wrapping a.
  if (!error)
    return;
  *error = Create(location, domain, code, message, std::move(*error));
}

Error::Error(const base::Location& location,
             const std::string& domain,
             const std::string& code,
             const std::string& message,
             ErrorPtr inner_error)
    : location_(location),
      domain_(domain),
      code_(code),
      message_(message),
      inner_error_(std::move(inner_error)) {}

Error::~Error() = default;

const Error* Error::FindErrorOfDomain(const std::string& domain) const {
  // The walk starts at this error itself, so a head of the wanted domain is returned before any
  // inner one.
  for (const Error* error = this; error; error = error->GetInnerError()) {
    if (error->GetDomain() == domain)
      return error;
  }
  return nullptr;
}

}  // namespace brillo
