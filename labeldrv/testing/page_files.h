// Test pages as files: PNG images written with libpng, files read whole.
#ifndef LABELDRV_TESTING_PAGE_FILES_H_
#define LABELDRV_TESTING_PAGE_FILES_H_

#include <cups/raster.h>

#include <functional>
#include <string>
#include <vector>

#include "labeldrv/testing/pages.h"

namespace labeldrv::testing {

bool WritePngFile(const Page& page, const std::string& path);

// CUPS raster pages of 8-bit RGB at 300 dpi; `edit` changes each header
// before it is written.
using HeaderEdit = std::function<void(cups_page_header2_t*)>;
bool WriteRasterFile(const std::vector<Page>& pages,
                     const std::string& path,
                     const HeaderEdit& edit = nullptr);

// Empty when the file cannot be read.
std::string ReadWholeFile(const std::string& path);

bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace labeldrv::testing

#endif  // LABELDRV_TESTING_PAGE_FILES_H_
