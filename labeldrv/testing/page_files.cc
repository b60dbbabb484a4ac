/*
 * Writes test pages to disk as PNG images or CUPS raster streams, and moves whole files in and out
 * as byte strings. Both image writers read a Page's packed 8-bit RGB rows, three bytes per pixel.
 * The raster writer gives each page its own header, which the optional HeaderEdit may change
 * before it is written. Every function reports failure only through its return value.
 */
#include "labeldrv/testing/page_files.h"

#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace labeldrv::testing {

bool WritePngFile(const Page& page, const std::string& path) {
  png_image image;
  memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = page.width;
  image.height = page.height;
  image.format = PNG_FORMAT_RGB;
  // The simplified libpng API needs the struct zeroed apart from its version; a row stride of 0
  // lets libpng derive width * 3 from the RGB format.
  return png_image_write_to_file(&image, path.c_str(), 0, page.rgb.data(), 0,
                                 nullptr) != 0;
}

bool WriteRasterFile(const std::vector<Page>& pages,
                     const std::string& path,
                     const HeaderEdit& edit) {
  // O_TRUNC keeps a longer file left from an earlier run from trailing old pages after the new
  // ones.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  bool written = raster != nullptr;
  for (const Page& page : pages) {
    if (!written)
      break;
    cups_page_header2_t header;
    memset(&header, 0, sizeof(header));
    header.cupsWidth = page.width;
    header.cupsHeight = page.height;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 24;
    header.cupsBytesPerLine = page.width * 3;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_RGB;
    header.HWResolution[0] = header.HWResolution[1] = 300;
    // The edit runs after the defaults, so a test can override any field. Rows are still sent as
    // width * 3 bytes whatever the edited header says, e.g. 300 bytes for a 100-pixel page.
    if (edit)
      edit(&header);
    written = cupsRasterWriteHeader2(raster, &header) != 0;
    // The first failed header or row write stops all later rows, and the check at the top of the
    // loop skips every later page.
    for (int y = 0; written && y < page.height; ++y) {
      written = cupsRasterWritePixels(raster, const_cast<uint8_t*>(page.row(y)),
                                      page.width * 3) == page.width * 3u;
    }
  }
  if (raster)
    cupsRasterClose(raster);
  // The descriptor is closed even after a failed write; the result is true only when writing and
  // closing both succeeded.
  return close(fd) == 0 && written;
}

std::string ReadWholeFile(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "rb");
  // A file that cannot be opened and an empty file both give an empty string.
  if (!file)
    return text;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
    text.append(buffer, got);
  fclose(file);
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose flushes buffered bytes, so its result counts as much as fwrite's.
  return fclose(file) == 0 && written;
}

}  // namespace labeldrv::testing
