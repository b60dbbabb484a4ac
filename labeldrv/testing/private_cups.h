// A CUPS scheduler of a test's own: `cupsd -f` with its configuration,
// spool, logs and socket in a temporary directory, the system's
// imagetoraster and the installed labeldrv-filter as its filters, the
// installed PPDs as its models, and `file:` queues. Ended by its process id
// when the object goes away.
#ifndef LABELDRV_TESTING_PRIVATE_CUPS_H_
#define LABELDRV_TESTING_PRIVATE_CUPS_H_

#include <memory>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "testing/child_process.h"
#include "testing/scoped_temp_dir.h"

namespace labeldrv::testing {

class PrivateCups {
 public:
  // A job that has left the queue: completed, or stopped, cancelled or
  // aborted. kNotDone when the bound passed first.
  enum class JobEnd { kCompleted, kFailed, kNotDone };

  PrivateCups();
  ~PrivateCups();

  // Starts cupsd with `filter` (the installed labeldrv-filter) and the PPDs
  // under `model_dir` (an installed model directory), and waits until it
  // accepts requests.
  bool Start(const std::string& filter,
             const std::string& model_dir,
             std::string* error);

  // The socket that CUPS_SERVER names.
  std::string socket() const;

  // Adds and enables queue `name` with the PPD `model` names in the model
  // directory, its output in OutputPath(name); `options` are lpadmin's
  // ("-o", "PageSize=4x6in", ...).
  bool AddQueue(const std::string& name,
                const std::string& model,
                const std::vector<std::string>& options,
                std::string* error);
  std::string OutputPath(const std::string& queue) const;

  // Submits `file` with lp and its `options` ("-n", "2", "-o", ...); the job
  // id, or 0 with `error` set.
  int Print(const std::string& queue,
            const std::string& file,
            const std::vector<std::string>& options,
            std::string* error);

  // Waits, at most `bound`, for the job to leave the queue.
  JobEnd WaitForJob(int job, base::TimeDelta bound);

  // The scheduler's log lines about `job`.
  std::vector<std::string> JobLog(int job) const;

 private:
  // Runs a CUPS client program against this scheduler; its exit status, or
  // -1, with everything it wrote in `output`.
  int RunClient(const std::vector<std::string>& argv, std::string* output);

  zivera::test::ScopedTempDir dir_;
  std::unique_ptr<zivera::test::ChildProcess> cupsd_;
};

}  // namespace labeldrv::testing

#endif  // LABELDRV_TESTING_PRIVATE_CUPS_H_
