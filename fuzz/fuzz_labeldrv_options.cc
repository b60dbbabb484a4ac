// Print options as a filter host would pass them: lines of keyword=choice,
// set one by one, then applied by starting and ending a job.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "labeldrv/include/labeldrv.h"

namespace {

// Does nothing; it fills the host table's function slots that this input never needs.
void Unused() {}
int g_reserved;

// Output sink for the job. It reports every byte as written and keeps none of them.
int DiscardOutput(const void*, size_t length) {
  return static_cast<int>(length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Allocation goes to the C heap. The remaining slots get the no-op function and the address of
  // g_reserved.
  lbdrHostFunctions host{malloc,      free,        Unused,     Unused,
                         &g_reserved, &g_reserved, &g_reserved};
  if (lbdrInitialize("LX-M300", &host) != LBDR_OK)
    return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  // Using <= gives the text after the last newline its own pass. Empty input still makes one empty
  // line, and a trailing newline adds one. Both are skipped for having no '='.
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    std::string line = input.substr(start, end - start);
    size_t equals = line.find('=');
    if (equals != std::string::npos) {
      std::string keyword = line.substr(0, equals);
      // Everything after the first '=' is the choice, so "a=b=c" sets keyword "a" to "b=c".
      std::string choice = line.substr(equals + 1);
      lbdrSetPrintOption(keyword.c_str(), choice.c_str());
    }
    start = end + 1;
  }
  // The page attributes are read only while a job is open, and lbdrEndJob runs only if the job
  // started.
  if (lbdrStartJob(DiscardOutput, "fuzz", 1) == LBDR_OK) {
    int width = 0;
    int height = 0;
    lbdrGetPageAttribute(LBDR_PAGE_WIDTH, &width);
    lbdrGetPageAttribute(LBDR_PAGE_HEIGHT, &height);
    lbdrEndJob();
  }
  lbdrRelease();
  return 0;
}
