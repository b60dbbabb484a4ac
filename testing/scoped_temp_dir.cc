/*
 * Creates a uniquely named directory with mkdtemp, which fills in the XXXXXX in place. On failure
 * path_ stays empty and nothing is removed; the error_code overload keeps removal failures from
 * throwing out of the destructor.
 */
#include "testing/scoped_temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace zivera::test {

ScopedTempDir::ScopedTempDir() {
  const char* tmpdir = getenv("TMPDIR");
  std::string pattern =
      std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/zivera-test.XXXXXX";
  if (mkdtemp(pattern.data()))
    path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  if (path_.empty())
    return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zivera::test
