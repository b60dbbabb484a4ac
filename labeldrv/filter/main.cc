// labeldrv-filter: prints PNG or CUPS raster pages through liblabeldrv and
// writes the XLabel stream to standard output.
//
//   labeldrv-filter [--copies N] [keyword=choice ...] [file]
//   labeldrv-filter --help
//   labeldrv-filter job user title copies options [file]   (as a CUPS filter)
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sysexits.h>
#include <unistd.h>

#include <cups/cups.h>

#include <string>
#include <utility>
#include <vector>

#include "labeldrv/filter/page_source.h"
#include "labeldrv/include/labeldrv.h"

namespace {

void Unused() {}
int g_reserved;

bool g_output_failed = false;

int WriteToStdout(const void* bytes, size_t length) {
  const char* data = static_cast<const char*>(bytes);
  size_t left = length;
  while (left > 0) {
    ssize_t written = write(STDOUT_FILENO, data, left);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      g_output_failed = true;
      return 0;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return static_cast<int>(length);
}

// Loads the driver and unloads it at scope exit.
class Driver {
 public:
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

std::vector<std::string> OptionNames() {
  int count = 0;
  std::vector<std::string> names;
  if (lbdrGetOptionList(&count, nullptr) != LBDR_OK)
    return names;
  std::vector<const char*> list(static_cast<size_t>(count));
  if (lbdrGetOptionList(&count, list.data()) != LBDR_OK)
    return names;
  names.assign(list.begin(), list.end());
  return names;
}

std::vector<std::string> Choices(const std::string& keyword) {
  int count = 0;
  std::vector<std::string> choices;
  if (lbdrGetChoiceList(keyword.c_str(), &count, nullptr) != LBDR_OK)
    return choices;
  std::vector<const char*> list(static_cast<size_t>(count));
  if (lbdrGetChoiceList(keyword.c_str(), &count, list.data()) != LBDR_OK)
    return choices;
  choices.assign(list.begin(), list.end());
  return choices;
}

void PrintHelp() {
  printf(
      "Usage: labeldrv-filter [--copies N] [keyword=choice ...] [file]\n"
      "       labeldrv-filter job user title copies options [file]\n"
      "Prints a PNG image or CUPS raster pages (from file or standard input)\n"
      "on the LX-M300 and writes the XLabel stream to standard output.\n\n"
      "Options and their choices:\n");
  for (const std::string& keyword : OptionNames()) {
    printf("  %s:", keyword.c_str());
    size_t column = keyword.size() + 3;
    for (const std::string& choice : Choices(keyword)) {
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

bool IsNumber(const char* text) {
  if (!*text)
    return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9')
      return false;
  }
  return true;
}

struct Request {
  std::vector<std::pair<std::string, std::string>> options;
  int copies = 1;
  const char* file = nullptr;
  std::string job_name = "label";
  bool from_cups = false;
};

bool IsDriverKeyword(const std::string& name) {
  for (const std::string& keyword : OptionNames()) {
    if (strcasecmp(keyword.c_str(), name.c_str()) == 0)
      return true;
  }
  return false;
}

// CUPS passes every job option; those that are not driver keywords belong
// to other filters.
void TakeCupsOptions(const char* text, Request* request) {
  cups_option_t* options = nullptr;
  int count = cupsParseOptions(text, 0, &options);
  for (int i = 0; i < count; ++i) {
    if (IsDriverKeyword(options[i].name))
      request->options.emplace_back(options[i].name, options[i].value);
  }
  cupsFreeOptions(count, options);
}

int Fail(int status, const std::string& message) {
  fprintf(stderr, "labeldrv-filter: %s\n", message.c_str());
  return status;
}

int Print(const Request& request) {
  for (const auto& [keyword, choice] : request.options) {
    if (lbdrSetPrintOption(keyword.c_str(), choice.c_str()) != LBDR_OK) {
      if (!IsDriverKeyword(keyword))
        return Fail(EX_USAGE,
                    "unknown option \"" + keyword + "\" (see --help)");
      return Fail(EX_USAGE, "unknown choice \"" + choice + "\" for " + keyword +
                                " (see --help)");
    }
  }
  int fd = STDIN_FILENO;
  if (request.file && strcmp(request.file, "-") != 0) {
    fd = open(request.file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return Fail(EX_NOINPUT, std::string("cannot open ") + request.file +
                                  ": " + strerror(errno));
    }
  }
  std::string error;
  std::unique_ptr<labeldrv::filter::PageSource> source =
      labeldrv::filter::OpenPageSource(fd, &error);
  if (!source) {
    if (fd != STDIN_FILENO)
      close(fd);
    return Fail(EX_DATAERR, error);
  }

  std::string name = request.job_name.substr(0, 31);
  int result = lbdrStartJob(WriteToStdout, name.c_str(), request.copies);
  if (result == LBDR_ERROR_BAD_PARAMETER)
    return Fail(EX_USAGE, "the page size does not suit the media form");
  if (result != LBDR_OK)
    return Fail(g_output_failed ? EX_IOERR : EX_SOFTWARE,
                "cannot start the job");
  int label_height = 0;
  int collate = 0;
  lbdrGetPageAttribute(LBDR_PAGE_HEIGHT, &label_height);
  lbdrGetPageAttribute(LBDR_PAGE_COLLATE, &collate);

  int pages = 0;
  std::vector<uint8_t> line;
  while (source->NextPage()) {
    if (lbdrStartPage() != LBDR_OK)
      break;
    while (source->ReadLine(&line)) {
      if (lbdrRasterOut(line.data(), static_cast<int>(line.size()), 0) !=
          LBDR_OK) {
        break;
      }
    }
    if (lbdrEndPage(0) != LBDR_OK)
      break;
    ++pages;
  }
  int end = lbdrEndJob();
  if (end == LBDR_OK && collate == 1 && request.copies > 1 && pages > 0) {
    std::vector<int> lengths(static_cast<size_t>(pages), label_height);
    end = lbdrCollate(request.copies, pages, lengths.data());
  }
  if (fd != STDIN_FILENO)
    close(fd);
  if (!source->error().empty())
    return Fail(EX_DATAERR, source->error());
  if (g_output_failed)
    return Fail(EX_IOERR, "cannot write to standard output");
  if (end != LBDR_OK || pages == 0)
    return Fail(EX_SOFTWARE, pages == 0 ? "no page printed" : "the job failed");
  return EX_OK;
}

}  // namespace

int main(int argc, char** argv) {
  Driver driver;
  if (!driver.Load())
    return Fail(EX_SOFTWARE, "cannot load the driver");
  Request request;
  bool cups = (argc == 6 || argc == 7) && !strchr(argv[1], '=') &&
              strncmp(argv[1], "--", 2) != 0 && IsNumber(argv[4]);
  if (cups) {
    request.from_cups = true;
    request.job_name = argv[3];
    request.copies = atoi(argv[4]);
    TakeCupsOptions(argv[5], &request);
    if (argc == 7)
      request.file = argv[6];
    return Print(request);
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      PrintHelp();
      return EX_OK;
    }
    if (strcmp(arg, "--copies") == 0) {
      if (i + 1 >= argc || !IsNumber(argv[i + 1]) || atoi(argv[i + 1]) < 1)
        return Fail(EX_USAGE, "--copies needs a positive number");
      request.copies = atoi(argv[++i]);
      continue;
    }
    if (const char* equals = strchr(arg, '=')) {
      request.options.emplace_back(std::string(arg, equals), equals + 1);
      continue;
    }
    if (arg[0] == '-' && arg[1] != '\0')
      return Fail(EX_USAGE, std::string("unknown argument ") + arg);
    if (request.file)
      return Fail(EX_USAGE, "only one input file");
    request.file = arg;
  }
  return Print(request);
}
