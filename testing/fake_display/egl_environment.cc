#include "testing/fake_display/egl_environment.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <cstring>

namespace zivera::test {
namespace {

// Mesa unloads its driver at eglTerminate(); the driver's caches, no
// longer reachable from its unmapped globals, then look leaked to the
// leak checker. Keeping the driver loaded keeps them reachable.
int PinDriver(struct dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && strstr(info->dlpi_name, "_dri.so")) {
    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}

std::string Probe() {
  setenv("EGL_PLATFORM", "surfaceless", /*overwrite=*/0);
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) {
    return "no EGL display";
  }
  if (!eglInitialize(display, nullptr, nullptr)) {
    return "eglInitialize failed on the surfaceless platform";
  }
  dl_iterate_phdr(&PinDriver, nullptr);
  std::string reason;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_DONT_CARE,
                                   EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                   EGL_NONE};
  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  EGLContext context = EGL_NO_CONTEXT;
  if (!extensions || !strstr(extensions, "EGL_KHR_image_base") ||
      !strstr(extensions, "EGL_KHR_gl_texture_2D_image")) {
    reason = "EGL lacks EGL_KHR_image_base or EGL_KHR_gl_texture_2D_image";
  } else if (!eglChooseConfig(display, config_attribs, &config, 1, &count) ||
             count == 0) {
    reason = "no GLES EGL configuration";
  } else if ((context = eglCreateContext(display, config, EGL_NO_CONTEXT,
                                         context_attribs)) == EGL_NO_CONTEXT) {
    reason = "no GLES 3 context";
  } else if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                             context)) {
    reason = "surfaceless contexts unsupported";
  } else {
    const char* gl = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!gl || !strstr(gl, "GL_OES_EGL_image_external_essl3") ||
        !strstr(gl, "GL_EXT_read_format_bgra")) {
      reason = "GLES lacks external images or BGRA readback";
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (context != EGL_NO_CONTEXT) {
    eglDestroyContext(display, context);
  }
  eglTerminate(display);
  eglReleaseThread();
  return reason;
}

}  // namespace

bool SurfacelessEglAvailable(std::string* reason) {
  static const std::string* const failure = new std::string(Probe());
  if (reason) {
    *reason = *failure;
  }
  return failure->empty();
}

}  // namespace zivera::test
