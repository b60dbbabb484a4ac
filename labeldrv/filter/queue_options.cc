/*
 * Gathers driver options for a CUPS filter. The job's option text is parsed first. With a PPD
 * path, the PPD is opened, its defaults are marked and the job's options are marked over them.
 * Each requested keyword then takes the PPD's marked choice, with PageSize rebuilt from the marked
 * size, or else the job's raw value. Keywords that end with nothing are left out.
 */
#include "labeldrv/filter/queue_options.h"

#include <stdio.h>
#include <strings.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <memory>

// libcups marks its PPD functions deprecated, yet a PPD-driven queue has no
// other way to learn its defaults. This file is the only user.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace labeldrv::filter {
namespace {

struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// Frees the parsed job options on every return, the PPD error included.
struct CupsOptions {
  int count = 0;
  cups_option_t* options = nullptr;
  ~CupsOptions() { cupsFreeOptions(count, options); }
};

// "Custom.WxH" in points for a custom size, else the size's own name.
std::string PageSizeChoice(ppd_file_t* ppd) {
  ppd_size_t* size = ppdPageSize(ppd, nullptr);
  if (!size)
    return "";
  if (strncasecmp(size->name, "Custom", 6) != 0)
    return size->name;
  char text[64];
  // Width and length are in points, and %g drops a zero fraction, so 144 by 72 gives
  // "Custom.144x72".
  snprintf(text, sizeof(text), "Custom.%gx%g", size->width, size->length);
  return text;
}

}  // namespace

bool ReadQueueOptions(const char* ppd_path,
                      const char* job_options,
                      const std::vector<std::string>& keywords,
                      DriverOptions* options,
                      std::string* error) {
  CupsOptions job;
  job.count = cupsParseOptions(job_options, 0, &job.options);
  std::unique_ptr<ppd_file_t, PpdCloser> ppd;
  if (ppd_path) {
    ppd.reset(ppdOpenFile(ppd_path));
    if (!ppd) {
      int line = 0;
      ppd_status_t status = ppdLastError(&line);
      *error = std::string("cannot read the PPD ") + ppd_path + ": " +
               ppdErrorString(status) + " on line " + std::to_string(line);
      return false;
    }
    // Defaults are marked before the job's options so that the job's choices replace them.
    ppdMarkDefaults(ppd.get());
    cupsMarkOptions(ppd.get(), job.count, job.options);
  }
  DriverOptions found;
  for (const std::string& keyword : keywords) {
    std::string choice;
    if (ppd && strcasecmp(keyword.c_str(), "PageSize") == 0) {
      choice = PageSizeChoice(ppd.get());
    } else if (ppd_choice_t* marked =
                   ppd ? ppdFindMarkedChoice(ppd.get(), keyword.c_str())
                       : nullptr) {
      choice = marked->choice;
    } else if (const char* value =
                   cupsGetOption(keyword.c_str(), job.count, job.options)) {
      choice = value;
    }
    // An empty choice, such as the one returned when no page size is marked, counts as absent.
    if (!choice.empty())
      found.emplace_back(keyword, choice);
  }
  *options = std::move(found);
  return true;
}

}  // namespace labeldrv::filter
