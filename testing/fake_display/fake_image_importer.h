#ifndef TESTING_FAKE_DISPLAY_FAKE_IMAGE_IMPORTER_H_
#define TESTING_FAKE_DISPLAY_FAKE_IMAGE_IMPORTER_H_

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "capture/drm_device.h"

namespace zivera::test {

// What the importer asks of the display that owns the buffers.
class FakeImportHost {
 public:
  virtual ~FakeImportHost() = default;
  virtual void OnImport(const std::vector<EGLint>& attributes) = 0;
  // Changes whenever the buffer's pixels change.
  virtual uint64_t BufferGeneration(ino_t inode) = 0;
  // Whether importing the buffer is to fail, as for a format or modifier
  // the GPU cannot sample.
  virtual bool ImportRefused(ino_t inode) = 0;
};

// Imports memfd-backed buffers: reads the pixels the dma-buf attributes
// point at, uploads them into a 2D texture and makes the EGL image from
// that texture. Unchanged buffers reuse their texture, as a real dma-buf
// import copies nothing. Formats other than [AX]RGB8888 import as one black
// pixel. Lives on the thread whose EGL context is current.
class FakeImageImporter : public zivera::vnc::capture::DmaBufImporter {
 public:
  FakeImageImporter(EGLDisplay display, std::shared_ptr<FakeImportHost> host);
  ~FakeImageImporter() override;

  void CheckExtensions(const char* egl_extensions) override;
  EGLImageKHR CreateImage(PFNEGLCREATEIMAGEKHRPROC create_image,
                          const EGLint* attribs) override;

 private:
  struct Upload {
    uint64_t generation = 0;
    EGLint offset = 0;
    EGLint pitch = 0;
    EGLint width = 0;
    EGLint height = 0;
    EGLint format = 0;
    GLuint texture = 0;
  };

  // Fills `upload` (texture already created) from the buffer.
  void UploadPixels(int fd, Upload& upload);

  const EGLDisplay display_;
  const std::shared_ptr<FakeImportHost> host_;
  std::map<ino_t, Upload> uploads_;
};

}  // namespace zivera::test

#endif  // TESTING_FAKE_DISPLAY_FAKE_IMAGE_IMPORTER_H_
