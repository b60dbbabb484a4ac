/*
 * Checks once per process whether Mesa's surfaceless EGL platform can provide a GLES 3 context
 * with the EGL image and GL extensions the readback needs. Probe returns an empty string on
 * success, or a text naming the first check that failed. SurfacelessEglAvailable caches that text
 * in a static string that is never freed, so later calls do not touch EGL. The probe destroys its
 * context and terminates its display afterwards. Before that, it initialises a second display on
 * the software device, which keeps the driver loaded.
 */
#include "testing/fake_display/egl_environment.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <stdlib.h>

#include <cstring>

namespace zivera::test {
namespace {

// Mesa unloads its driver when the last display using it terminates; the
// driver's caches, no longer reachable from its unmapped globals, then look
// leaked to the leak checker. A second display on the software device that
// stays initialised keeps the driver loaded.
void KeepDriverLoaded() {
  // These extension functions are looked up at run time; if any one is missing, nothing is done.
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(
      eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      eglGetProcAddress("eglQueryDeviceStringEXT"));
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!query_devices || !query_device_string || !get_platform_display) {
    return;
  }
  EGLDeviceEXT devices[8];
  EGLint count = 0;
  // At most 8 devices are listed; count receives how many were filled.
  if (!query_devices(8, devices, &count)) {
    return;
  }
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = query_device_string(devices[i], EGL_EXTENSIONS);
    // Only the first device whose extensions name the software device is used. Its display is
    // initialised and never terminated, which is what keeps the driver loaded. The function
    // returns after that device even if no display was obtained.
    if (extensions && strstr(extensions, "EGL_MESA_device_software")) {
      EGLDisplay display =
          get_platform_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
      if (display != EGL_NO_DISPLAY) {
        eglInitialize(display, nullptr, nullptr);
      }
      return;
    }
  }
}

std::string Probe() {
  // With overwrite 0, an EGL_PLATFORM value that is already set wins over surfaceless.
  setenv("EGL_PLATFORM", "surfaceless", /*overwrite=*/0);
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) {
    return "no EGL display";
  }
  if (!eglInitialize(display, nullptr, nullptr)) {
    return "eglInitialize failed on the surfaceless platform";
  }
  // Called before the eglTerminate below, so the driver is still loaded when the second display is
  // initialised.
  KeepDriverLoaded();
  std::string reason;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  // Surface type is EGL_DONT_CARE because no surface is ever created; the context is made current
  // with EGL_NO_SURFACE.
  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_DONT_CARE,
                                   EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                   EGL_NONE};
  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  EGLContext context = EGL_NO_CONTEXT;
  // The checks run in order; the first failure sets reason, and the later checks are skipped.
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
    // The GL extension string can only be queried while the context is current.
    const char* gl = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!gl || !strstr(gl, "GL_OES_EGL_image_external_essl3") ||
        !strstr(gl, "GL_EXT_read_format_bgra")) {
      reason = "GLES lacks external images or BGRA readback";
    }
    // The context is released before it is destroyed below.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  // The context is destroyed on every path that created it, including when eglMakeCurrent failed.
  if (context != EGL_NO_CONTEXT) {
    eglDestroyContext(display, context);
  }
  eglTerminate(display);
  // Releasing the thread leaves the calling thread with no EGL state from the probe.
  eglReleaseThread();
  return reason;
}

}  // namespace

bool SurfacelessEglAvailable(std::string* reason) {
  // Function-local static initialisation runs Probe exactly once, even with concurrent callers.
  // The string is never freed, so it stays valid during static destruction.
  static const std::string* const failure = new std::string(Probe());
  if (reason) {
    *reason = *failure;
  }
  return failure->empty();
}

}  // namespace zivera::test
