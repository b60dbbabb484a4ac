/*
 * Builds the attribute list that EGL's dma-buf import takes to wrap a DRM framebuffer's exported
 * buffers in an image. It also tests an extension string for a whole entry. DmaBufImportAttributes
 * writes size and fourcc first. Then, for each exported descriptor, it writes the fd with that
 * plane's offset and pitch, optionally followed by the 64-bit modifier split into halves. Optional
 * colour-space and sample-range hints come last, then EGL_NONE.
 */
#include "capture/dma_buf_attributes.h"

#include <EGL/eglext.h>

#include "base/logging.h"

namespace zivera::vnc::capture {
namespace {

// The EGL attribute names for one plane index. Row i of the table below serves the i-th
// descriptor.
struct PlaneAttributeNames {
  EGLint fd;
  EGLint offset;
  EGLint pitch;
  EGLint modifier_lo;
  EGLint modifier_hi;
};

// Plane 3 came with a later extension and has numbers of its own.
constexpr PlaneAttributeNames kPlaneAttributes[4] = {
    {EGL_DMA_BUF_PLANE0_FD_EXT, EGL_DMA_BUF_PLANE0_OFFSET_EXT,
     EGL_DMA_BUF_PLANE0_PITCH_EXT, EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT,
     EGL_DMA_BUF_PLANE0_MODIFIER_HI_EXT},
    {EGL_DMA_BUF_PLANE1_FD_EXT, EGL_DMA_BUF_PLANE1_OFFSET_EXT,
     EGL_DMA_BUF_PLANE1_PITCH_EXT, EGL_DMA_BUF_PLANE1_MODIFIER_LO_EXT,
     EGL_DMA_BUF_PLANE1_MODIFIER_HI_EXT},
    {EGL_DMA_BUF_PLANE2_FD_EXT, EGL_DMA_BUF_PLANE2_OFFSET_EXT,
     EGL_DMA_BUF_PLANE2_PITCH_EXT, EGL_DMA_BUF_PLANE2_MODIFIER_LO_EXT,
     EGL_DMA_BUF_PLANE2_MODIFIER_HI_EXT},
    {EGL_DMA_BUF_PLANE3_FD_EXT, EGL_DMA_BUF_PLANE3_OFFSET_EXT,
     EGL_DMA_BUF_PLANE3_PITCH_EXT, EGL_DMA_BUF_PLANE3_MODIFIER_LO_EXT,
     EGL_DMA_BUF_PLANE3_MODIFIER_HI_EXT},
};

}  // namespace

std::vector<EGLint> DmaBufImportAttributes(const drmModeFB2& fb,
                                           const std::vector<int>& fds,
                                           bool import_modifiers_exist,
                                           ColorEncoding color_encoding,
                                           ColorRange color_range) {
  // The table has four rows, so more descriptors than that would index past it.
  CHECK_LE(fds.size(), 4u);
  std::vector<EGLint> attributes = {
      EGL_WIDTH,
      static_cast<EGLint>(fb.width),
      EGL_HEIGHT,
      static_cast<EGLint>(fb.height),
      EGL_LINUX_DRM_FOURCC_EXT,
      static_cast<EGLint>(fb.pixel_format),
  };
  // The modifier is only listed when the display takes modifiers and the framebuffer flags it as
  // carrying one. Either alone gives no modifier attributes.
  const bool with_modifiers =
      import_modifiers_exist && (fb.flags & DRM_MODE_FB_MODIFIERS);
  for (size_t i = 0; i < fds.size(); ++i) {
    const PlaneAttributeNames& names = kPlaneAttributes[i];
    // The i-th descriptor is paired with fb.offsets[i] and fb.pitches[i], so `fds` must be in
    // plane order.
    attributes.insert(
        attributes.end(),
        {names.fd, fds[i], names.offset, static_cast<EGLint>(fb.offsets[i]),
         names.pitch, static_cast<EGLint>(fb.pitches[i])});
    if (with_modifiers) {
      // The single fb.modifier is repeated for every plane. For example, 0x0100000000000002 gives
      // lo 2 and hi 0x01000000.
      attributes.insert(
          attributes.end(),
          {names.modifier_lo, static_cast<EGLint>(fb.modifier & 0xFFFFFFFF),
           names.modifier_hi, static_cast<EGLint>(fb.modifier >> 32)});
    }
  }
  switch (color_encoding) {
    case ColorEncoding::kDefault:
      break;
    case ColorEncoding::kBt601:
      attributes.insert(attributes.end(),
                        {EGL_YUV_COLOR_SPACE_HINT_EXT, EGL_ITU_REC601_EXT});
      break;
    case ColorEncoding::kBt709:
      attributes.insert(attributes.end(),
                        {EGL_YUV_COLOR_SPACE_HINT_EXT, EGL_ITU_REC709_EXT});
      break;
    case ColorEncoding::kBt2020:
      attributes.insert(attributes.end(),
                        {EGL_YUV_COLOR_SPACE_HINT_EXT, EGL_ITU_REC2020_EXT});
      break;
    default:
      NOTREACHED();
  }
  switch (color_range) {
    case ColorRange::kDefault:
      break;
    case ColorRange::kLimited:
      attributes.insert(attributes.end(),
                        {EGL_SAMPLE_RANGE_HINT_EXT, EGL_YUV_NARROW_RANGE_EXT});
      break;
    case ColorRange::kFull:
      attributes.insert(attributes.end(),
                        {EGL_SAMPLE_RANGE_HINT_EXT, EGL_YUV_FULL_RANGE_EXT});
      break;
    default:
      NOTREACHED();
  }
  attributes.push_back(EGL_NONE);
  return attributes;
}

// Splits on space, tab, CR and LF. Runs of blanks yield empty pieces, which never equal a
// non-empty name. Only an exact piece matches, so "name_v2" does not match "name".
bool HasExtensionEntry(std::string_view extensions, std::string_view name) {
  size_t start = 0;
  while (start < extensions.size()) {
    size_t end = extensions.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) {
      end = extensions.size();
    }
    if (extensions.substr(start, end - start) == name) {
      return true;
    }
    // Skips the separator. When end equals size, start passes size and the loop ends.
    start = end + 1;
  }
  return false;
}

}  // namespace zivera::vnc::capture
