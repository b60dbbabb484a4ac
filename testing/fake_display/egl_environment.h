#ifndef TESTING_FAKE_DISPLAY_EGL_ENVIRONMENT_H_
#define TESTING_FAKE_DISPLAY_EGL_ENVIRONMENT_H_

#include <string>

namespace zivera::test {

// Points Mesa at its surfaceless platform (unless EGL_PLATFORM is already
// set) and tries once per process to bring up an EGL display with a GLES
// context and the extensions the readback needs. Returns whether that
// worked; otherwise `reason` says what was missing. Call before any thread
// uses EGL.
bool SurfacelessEglAvailable(std::string* reason);

}  // namespace zivera::test

#endif  // TESTING_FAKE_DISPLAY_EGL_ENVIRONMENT_H_
