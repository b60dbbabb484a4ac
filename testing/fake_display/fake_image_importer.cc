/*
 * Turns dma-buf framebuffers into EGL images by reading their pixels from the buffer's fd into a
 * 2D GL texture and wrapping that texture. CreateImage reports each attribute list to the host and
 * asks it whether the buffer is refused and what generation it has. It caches one Upload per
 * buffer inode, so repeated imports of an unchanged buffer reuse the texture without re-reading
 * memory. All GL calls act on the current context.
 */
#include "testing/fake_display/fake_image_importer.h"

#include <drm_fourcc.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "base/logging.h"

namespace zivera::test {

FakeImageImporter::FakeImageImporter(EGLDisplay display,
                                     std::shared_ptr<FakeImportHost> host)
    : display_(display), host_(std::move(host)) {}

FakeImageImporter::~FakeImageImporter() {
  for (auto& [inode, upload] : uploads_) {
    glDeleteTextures(1, &upload.texture);
  }
}

void FakeImageImporter::CheckExtensions(const char* egl_extensions) {
  CHECK(strstr(egl_extensions, "EGL_KHR_gl_texture_2D_image"))
      << "Missing EGL extension: EGL_KHR_gl_texture_2D_image";
}

EGLImageKHR FakeImageImporter::CreateImage(
    PFNEGLCREATEIMAGEKHRPROC create_image,
    const EGLint* attribs) {
  std::vector<EGLint> attributes;
  // Copies attribute pairs up to EGL_NONE, so `attribs` must be terminated by EGL_NONE in a key
  // position.
  for (const EGLint* a = attribs; *a != EGL_NONE; a += 2) {
    attributes.push_back(a[0]);
    attributes.push_back(a[1]);
  }
  host_->OnImport(attributes);

  Upload wanted;
  int fd = -1;
  for (size_t i = 0; i < attributes.size(); i += 2) {
    const EGLint value = attributes[i + 1];
    switch (attributes[i]) {
      case EGL_WIDTH:
        wanted.width = value;
        break;
      case EGL_HEIGHT:
        wanted.height = value;
        break;
      case EGL_LINUX_DRM_FOURCC_EXT:
        wanted.format = value;
        break;
      case EGL_DMA_BUF_PLANE0_FD_EXT:
        fd = value;
        break;
      case EGL_DMA_BUF_PLANE0_OFFSET_EXT:
        wanted.offset = value;
        break;
      case EGL_DMA_BUF_PLANE0_PITCH_EXT:
        wanted.pitch = value;
        break;
    }
  }
  struct stat info = {};
  // A missing plane-0 fd, a failed fstat or a host refusal yields no image and leaves the cache
  // untouched.
  if (fd < 0 || fstat(fd, &info) != 0 || host_->ImportRefused(info.st_ino)) {
    return EGL_NO_IMAGE_KHR;
  }
  wanted.generation = host_->BufferGeneration(info.st_ino);

  // Keyed by inode, so different fds to the same memfd share one texture.
  Upload& upload = uploads_[info.st_ino];
  if (!upload.texture) {
    glGenTextures(1, &upload.texture);
  }
  // Any change in host generation or layout re-reads the pixels; an identical repeat import skips
  // the mmap entirely.
  if (upload.generation != wanted.generation ||
      upload.offset != wanted.offset || upload.pitch != wanted.pitch ||
      upload.width != wanted.width || upload.height != wanted.height ||
      upload.format != wanted.format) {
    // The assignment below overwrites the whole entry, so the existing texture name is carried
    // into it first.
    wanted.texture = upload.texture;
    upload = wanted;
    UploadPixels(fd, upload);
  }
  const EGLint image_attribs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
  return create_image(
      display_, eglGetCurrentContext(), EGL_GL_TEXTURE_2D_KHR,
      reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(upload.texture)),
      image_attribs);
}

void FakeImageImporter::UploadPixels(int fd, Upload& upload) {
  GLint previous = 0;
  // The caller's binding is restored at the end so the upload does not disturb its GL state.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, upload.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  // Only packed 32-bit RGB formats whose pitch fits a full row are read; width 4 needs a pitch of
  // at least 16.
  const bool readable = (upload.format == DRM_FORMAT_XRGB8888 ||
                         upload.format == DRM_FORMAT_ARGB8888) &&
                        upload.width > 0 && upload.height > 0 &&
                        upload.pitch >= upload.width * 4;
  // Mapped from offset 0, so the length includes the offset; offset 0, pitch 16 and height 2 map
  // 32 bytes.
  const size_t size = readable ? static_cast<size_t>(upload.offset) +
                                     static_cast<size_t>(upload.pitch) *
                                         static_cast<size_t>(upload.height)
                               : 0;
  void* mapping =
      readable ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  // Unreadable formats and failed mappings both become a single opaque black texel.
  if (mapping == MAP_FAILED) {
    const uint8_t black[4] = {0, 0, 0, 0xFF};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 black);
  } else {
    // Memory order B, G, R, A|X becomes R, G, B, A.
    const bool opaque = upload.format == DRM_FORMAT_XRGB8888;
    // Output rows are tightly packed, dropping any pitch padding.
    std::vector<uint8_t> rgba(static_cast<size_t>(upload.width) *
                              upload.height * 4);
    const uint8_t* base = static_cast<const uint8_t*>(mapping) + upload.offset;
    uint8_t* out = rgba.data();
    for (EGLint row = 0; row < upload.height; ++row) {
      const uint8_t* in = base + static_cast<size_t>(row) * upload.pitch;
      for (EGLint column = 0; column < upload.width; ++column, in += 4) {
        *out++ = in[2];
        *out++ = in[1];
        *out++ = in[0];
        *out++ = opaque ? 0xFF : in[3];
      }
    }
    munmap(mapping, size);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, upload.width, upload.height, 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

}  // namespace zivera::test
