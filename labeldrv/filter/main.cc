// labeldrv-filter: prints PNG or CUPS raster pages through liblabeldrv and
// writes the XLabel stream to standard output.
//
//   labeldrv-filter [--copies N] [keyword=choice ...] [file]
//   labeldrv-filter --help
//   labeldrv-filter job user title copies options [file]   (as a CUPS filter)
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sysexits.h>

#include <string>

#include "labeldrv/filter/driver_keywords.h"
#include "labeldrv/filter/messages.h"
#include "labeldrv/filter/print_job.h"
#include "labeldrv/filter/queue_options.h"
#include "labeldrv/include/labeldrv.h"

namespace {

using labeldrv::filter::DriverChoices;
using labeldrv::filter::DriverKeywords;
using labeldrv::filter::PrintRequest;
using labeldrv::filter::ReportError;

// Unused and g_reserved fill the lbdrHostFunctions slots that follow malloc and free.
void Unused() {}
int g_reserved;

// Loads the driver and unloads it at scope exit.
class Driver {
 public:
  // loaded_ makes the destructor call lbdrRelease only after a successful lbdrInitialize. main
  // keeps the Driver for the whole run, so every return from main, including those through
  // PrintForCups and PrintLabels, releases it.
  bool Load() {
    lbdrHostFunctions host{malloc,      free,        Unused,     Unused,
                           &g_reserved, &g_reserved, &g_reserved};
    loaded_ = lbdrInitialize("LX-M300", &host) == LBDR_OK;
    return loaded_;
  }
  ~Driver() {
    if (loaded_)
      lbdrRelease();
  }

 private:
  bool loaded_ = false;
};

void PrintHelp() {
  printf(
      "Usage: labeldrv-filter [--copies N] [keyword=choice ...] [file]\n"
      "       labeldrv-filter job user title copies options [file]\n"
      "Prints a PNG image or CUPS raster pages (from file or standard input)\n"
      "on the LX-M300 and writes the XLabel stream to standard output.\n"
      "As a CUPS filter it takes the queue's defaults from the PPD named by\n"
      "$PPD, with the job's options over them, and makes the copies itself.\n\n"
      "Options and their choices:\n");
  for (const std::string& keyword : DriverKeywords()) {
    printf("  %s:", keyword.c_str());
    // column counts the two-space indent, the keyword and its colon (keyword length + 3). A choice
    // that would pass column 78 starts a new line indented 5 spaces, which resets column to 5.
    size_t column = keyword.size() + 3;
    for (const std::string& choice : DriverChoices(keyword)) {
      if (column + choice.size() + 1 > 78) {
        printf("\n     ");
        column = 5;
      }
      printf(" %s", choice.c_str());
      column += choice.size() + 1;
    }
    if (strcasecmp(keyword.c_str(), "PageSize") == 0)
      printf(
          "\n       or a custom size: WxHin, WxHmm, WxHcm, Custom.WxH "
          "(points)");
    printf("\n");
  }
}

// True only for a non-empty run of decimal digits. Signs and spaces are refused, while "0" passes
// here and is refused later by ParseCopies.
bool IsNumber(const char* text) {
  if (!*text)
    return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9')
      return false;
  }
  return true;
}

// A count of copies from 1 up; false for anything else.
bool ParseCopies(const char* text, int* copies) {
  if (!IsNumber(text))
    return false;
  // errno is cleared first because strtol only sets it, to ERANGE, when the digits overflow long.
  // Values above INT_MAX are refused as well.
  errno = 0;
  long value = strtol(text, nullptr, 10);
  if (errno || value < 1 || value > INT_MAX)
    return false;
  *copies = static_cast<int>(value);
  return true;
}

// Matches the CUPS filter form: 5 or 6 arguments after the program name, a first argument without
// '=' or a leading "--", and an all-digit copies argument. For example, "12 user title 1 opts
// file" gives argc 7.
bool IsCupsCommandLine(int argc, char** argv) {
  return (argc == 6 || argc == 7) && !strchr(argv[1], '=') &&
         strncmp(argv[1], "--", 2) != 0 && IsNumber(argv[4]);
}

// argv[3] is the title and becomes the job name. argv[5] holds the job's options, which are read
// over the defaults of the PPD named by $PPD. argv[6], when present, is the input file; otherwise
// standard input is read.
int PrintForCups(int argc, char** argv) {
  PrintRequest request;
  request.job_name = argv[3];
  if (!ParseCopies(argv[4], &request.copies)) {
    ReportError(std::string("unusable number of copies ") + argv[4]);
    return EX_USAGE;
  }
  std::string error;
  if (!labeldrv::filter::ReadQueueOptions(
          getenv("PPD"), argv[5], DriverKeywords(), &request.options, &error)) {
    ReportError(error);
    return EX_CONFIG;
  }
  if (argc == 7)
    request.file = argv[6];
  return labeldrv::filter::PrintLabels(request);
}

}  // namespace

int main(int argc, char** argv) {
  Driver driver;
  if (!driver.Load()) {
    ReportError("cannot load the driver");
    return EX_SOFTWARE;
  }
  // The CUPS form is tested before the loop because the loop would take its positional arguments
  // as several input files and refuse them.
  if (IsCupsCommandLine(argc, argv))
    return PrintForCups(argc, argv);
  PrintRequest request;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // --help returns as soon as it is reached, so an error in an earlier argument is reported
    // instead of the help.
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      PrintHelp();
      return EX_OK;
    }
    if (strcmp(arg, "--copies") == 0) {
      if (i + 1 >= argc || !ParseCopies(argv[i + 1], &request.copies)) {
        ReportError("--copies needs a positive number");
        return EX_USAGE;
      }
      ++i;
      continue;
    }
    // keyword=choice pairs are kept in command-line order and set on the driver later by
    // PrintLabels, in that order.
    if (const char* equals = strchr(arg, '=')) {
      request.options.emplace_back(std::string(arg, equals), equals + 1);
      continue;
    }
    // A lone "-" falls through as the file name; PrintLabels reads it as standard input.
    if (arg[0] == '-' && arg[1] != '\0') {
      ReportError(std::string("unknown argument ") + arg);
      return EX_USAGE;
    }
    if (request.file) {
      ReportError("only one input file");
      return EX_USAGE;
    }
    request.file = arg;
  }
  return labeldrv::filter::PrintLabels(request);
}
