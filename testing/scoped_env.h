#ifndef TESTING_SCOPED_ENV_H_
#define TESTING_SCOPED_ENV_H_

#include <optional>
#include <string>

namespace zivera::test {

// Sets an environment variable for the lifetime of the object and puts the
// previous value (or its absence) back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace zivera::test

#endif  // TESTING_SCOPED_ENV_H_
