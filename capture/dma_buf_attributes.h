#ifndef CAPTURE_DMA_BUF_ATTRIBUTES_H_
#define CAPTURE_DMA_BUF_ATTRIBUTES_H_

#include <EGL/egl.h>
#include <xf86drmMode.h>

#include <string_view>
#include <vector>

#include "capture/crtc.h"

namespace zivera::vnc::capture {

// The EGL_LINUX_DMA_BUF_EXT attribute list, ending in EGL_NONE, for `fb`
// whose first `fds.size()` buffer handles were exported as `fds`. Modifiers
// are listed only when the display can take them and the framebuffer
// carries them.
std::vector<EGLint> DmaBufImportAttributes(const drmModeFB2& fb,
                                           const std::vector<int>& fds,
                                           bool import_modifiers_exist,
                                           ColorEncoding color_encoding,
                                           ColorRange color_range);

// Whether the blank-separated `extensions` list holds `name` as a whole
// entry (not merely as the start of a longer one).
bool HasExtensionEntry(std::string_view extensions, std::string_view name);

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_DMA_BUF_ATTRIBUTES_H_
