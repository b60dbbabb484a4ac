/*
 * Runs one job through the driver in a fixed order: options are set, the input is opened and its
 * first page read, and only then is the job started. Every byte the driver produces goes through
 * WriteToStdout. Pages are laid out with the label size the driver reports after the job starts,
 * and each is sent row by row between lbdrStartPage and lbdrEndPage. Once started, the job is
 * always ended, copies may then be collated, and the exit status reflects the first of input
 * error, output failure, refused page or failed finish.
 */
#include "labeldrv/filter/print_job.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sysexits.h>
#include <unistd.h>

#include <vector>

#include "labeldrv/filter/driver_keywords.h"
#include "labeldrv/filter/label_layout.h"
#include "labeldrv/filter/messages.h"
#include "labeldrv/filter/page_source.h"
#include "labeldrv/filter/quality_choice.h"
#include "labeldrv/include/labeldrv.h"

namespace labeldrv::filter {
namespace {

// Set by WriteToStdout on a failed write, so that PrintLabels can tell an output failure from a
// driver failure.
bool g_output_failed = false;

// Loops over partial writes and retries after EINTR. Returns length on success and 0 once a write
// fails.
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

class InputFile {
 public:
  ~InputFile() {
    // Standard input is never closed, and a failed open leaves -1, which is not closed either.
    if (fd_ > STDIN_FILENO)
      close(fd_);
  }
  bool Open(const char* path) {
    // No path, or "-", keeps standard input.
    if (!path || strcmp(path, "-") == 0)
      return true;
    fd_ = open(path, O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = STDIN_FILENO;
};

int Fail(int status, const std::string& message) {
  ReportError(message);
  return status;
}

int SetOptions(const DriverOptions& options) {
  for (const auto& [keyword, choice] : options) {
    if (lbdrSetPrintOption(keyword.c_str(), choice.c_str()) == LBDR_OK)
      continue;
    // The first refused pair stops the rest. It is reported as an unknown keyword or an unknown
    // choice, depending on whether the keyword exists.
    if (!IsDriverKeyword(keyword))
      return Fail(EX_USAGE, "unknown option \"" + keyword + "\" (see --help)");
    return Fail(EX_USAGE, "unknown choice \"" + choice + "\" for " + keyword +
                              " (see --help)");
  }
  return EX_OK;
}

// False when the driver refused a line or the page.
bool SendPage(const LaidOutLabel& label, const LabelGeometry& geometry) {
  if (lbdrStartPage() != LBDR_OK)
    return false;
  size_t stride = size_t(geometry.width) * 3;
  for (int row = 0; row < geometry.height; ++row) {
    if (lbdrRasterOut(label.rgb.data() + stride * row, static_cast<int>(stride),
                      0) != LBDR_OK) {
      // The page is still ended after a refused row, before false is returned.
      lbdrEndPage(0);
      return false;
    }
  }
  return lbdrEndPage(0) == LBDR_OK;
}

}  // namespace

int PrintLabels(const PrintRequest& request) {
  // A non-zero status means an option was refused.
  if (int status = SetOptions(request.options))
    return status;
  QualityChoice quality = ChooseQuality(request.options);
  if (!quality.warning.empty())
    ReportWarning(quality.warning);

  InputFile input;
  if (!input.Open(request.file)) {
    return Fail(EX_NOINPUT, std::string("cannot open ") + request.file + ": " +
                                strerror(errno));
  }
  std::string error;
  std::unique_ptr<PageSource> source = OpenPageSource(input.fd(), &error);
  if (!source)
    return Fail(EX_DATAERR, error);
  // The first page is read and checked before the job starts, so a bad
  // input sends the printer nothing at all.
  SourcePage page;
  PageSource::Result next = source->Next(&page);
  if (next == PageSource::Result::kError)
    return Fail(EX_DATAERR, source->error());
  if (next == PageSource::Result::kEnd)
    return Fail(EX_DATAERR, "the input holds no page");

  // Only the first 31 characters of the job name are passed to the driver.
  std::string name = request.job_name.substr(0, 31);
  int result = lbdrStartJob(WriteToStdout, name.c_str(), request.copies);
  if (result == LBDR_ERROR_BAD_PARAMETER)
    return Fail(EX_USAGE, "the page size does not suit the media form");
  if (result != LBDR_OK) {
    return Fail(g_output_failed ? EX_IOERR : EX_SOFTWARE,
                "cannot start the job");
  }
  // Width and height are read only after lbdrStartJob; the resolution comes from the quality
  // chosen from the options.
  LabelGeometry geometry{0, 0, quality.resolution.x, quality.resolution.y};
  int collate = 0;
  lbdrGetPageAttribute(LBDR_PAGE_WIDTH, &geometry.width);
  lbdrGetPageAttribute(LBDR_PAGE_HEIGHT, &geometry.height);
  lbdrGetPageAttribute(LBDR_PAGE_COLLATE, &collate);

  int pages = 0;
  bool page_failed = false;
  while (next == PageSource::Result::kPage) {
    ++pages;
    ReportInfo("Printing page " + std::to_string(pages));
    LaidOutLabel label = LayOutPage(page, geometry);
    if (label.page_size_differs) {
      ReportWarning("page " + std::to_string(pages) +
                    " is not the size of the label; it is centred on it");
    }
    if (!SendPage(label, geometry)) {
      page_failed = true;
      break;
    }
    ReportPage(pages, request.copies);
    next = source->Next(&page);
  }
  // lbdrEndJob runs however the loop stopped: at end of input, on a read error or on a refused
  // page.
  int end = lbdrEndJob();
  if (end == LBDR_OK && !page_failed && collate == 1 && request.copies > 1) {
    // Collation needs the driver's collate flag and more than one copy. Every page has the label's
    // height, so 3 pages of 100 dots give {100, 100, 100}.
    std::vector<int> lengths(static_cast<size_t>(pages), geometry.height);
    end = lbdrCollate(request.copies, pages, lengths.data());
  }
  // Input errors take precedence, so a bad later page exits EX_DATAERR even when the job ended
  // cleanly.
  if (next == PageSource::Result::kError)
    return Fail(EX_DATAERR, source->error());
  if (g_output_failed)
    return Fail(EX_IOERR, "cannot write to standard output");
  if (page_failed)
    return Fail(EX_SOFTWARE,
                "the driver refused page " + std::to_string(pages));
  if (end != LBDR_OK)
    return Fail(EX_SOFTWARE, "the driver could not finish the job");
  return EX_OK;
}

}  // namespace labeldrv::filter
