#ifndef BRILLO_ERRORS_ERROR_H_
#define BRILLO_ERRORS_ERROR_H_

#include <memory>
#include <string>

#include "base/location.h"

namespace brillo {

class Error;
using ErrorPtr = std::unique_ptr<Error>;

// An error with a domain ("dbus"), a code and a message; errors chain, the
// newest wrapping the one that caused it.
class Error {
 public:
  static ErrorPtr Create(const base::Location& location,
                         const std::string& domain,
                         const std::string& code,
                         const std::string& message);
  static ErrorPtr Create(const base::Location& location,
                         const std::string& domain,
                         const std::string& code,
                         const std::string& message,
                         ErrorPtr inner_error);
  // Wraps *error (if any) in a new error. A null |error| is allowed.
  static void AddTo(ErrorPtr* error,
                    const base::Location& location,
                    const std::string& domain,
                    const std::string& code,
                    const std::string& message);

  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error();

  const std::string& GetDomain() const { return domain_; }
  const std::string& GetCode() const { return code_; }
  const std::string& GetMessage() const { return message_; }
  const base::Location& GetLocation() const { return location_; }
  const Error* GetInnerError() const { return inner_error_.get(); }
  // The first error in the chain from |domain|, or null.
  const Error* FindErrorOfDomain(const std::string& domain) const;

 private:
  Error(const base::Location& location,
        const std::string& domain,
        const std::string& code,
        const std::string& message,
        ErrorPtr inner_error);

  base::Location location_;
  std::string domain_;
  std::string code_;
  std::string message_;
  ErrorPtr inner_error_;
};

}  // namespace brillo

#endif  // BRILLO_ERRORS_ERROR_H_
