/*
 * Checks DmaBufImportAttributes and HasExtensionEntry. Each returned list becomes a name-to-value
 * map, so the tests compare attributes regardless of their order and catch any name listed twice.
 */
#include "capture/dma_buf_attributes.h"

#include <EGL/eglext.h>
#include <drm_fourcc.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace zivera::vnc::capture {
namespace {

// Plane i gets handle 10 + i, pitch 2048 + i and offset 4096 * i. Plane 3 thus has pitch 2051 and
// offset 12288, the values the plane-3 test expects.
drmModeFB2 MakeFramebuffer(uint32_t format, int planes) {
  drmModeFB2 fb = {};
  fb.width = 1920;
  fb.height = 1080;
  fb.pixel_format = format;
  for (int i = 0; i < planes; ++i) {
    fb.handles[i] = 10 + i;
    fb.pitches[i] = 2048 + i;
    fb.offsets[i] = 4096 * i;
  }
  return fb;
}

// The attribute list as name -> value; also checks the closing EGL_NONE.
std::map<EGLint, EGLint> AsMap(const std::vector<EGLint>& list) {
  // A valid list is name/value pairs plus a closing EGL_NONE, so its length is odd.
  EXPECT_EQ(list.size() % 2, 1u);
  EXPECT_EQ(list.back(), EGL_NONE);
  std::map<EGLint, EGLint> map;
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    // emplace fails on a repeated name, so an attribute written twice is reported with its name.
    EXPECT_TRUE(map.emplace(list[i], list[i + 1]).second) << list[i];
  }
  return map;
}

TEST(DmaBufImportAttributesTest, ListsEachExportedPlaneUnderItsOwnNames) {
  const drmModeFB2 fb = MakeFramebuffer(DRM_FORMAT_NV12, 2);
  const std::map<EGLint, EGLint> attributes = AsMap(DmaBufImportAttributes(
      fb, {7, 8}, false, ColorEncoding::kDefault, ColorRange::kDefault));
  const std::map<EGLint, EGLint> expected = {
      {EGL_WIDTH, 1920},
      {EGL_HEIGHT, 1080},
      {EGL_LINUX_DRM_FOURCC_EXT, static_cast<EGLint>(DRM_FORMAT_NV12)},
      {EGL_DMA_BUF_PLANE0_FD_EXT, 7},
      {EGL_DMA_BUF_PLANE0_OFFSET_EXT, 0},
      {EGL_DMA_BUF_PLANE0_PITCH_EXT, 2048},
      {EGL_DMA_BUF_PLANE1_FD_EXT, 8},
      {EGL_DMA_BUF_PLANE1_OFFSET_EXT, 4096},
      {EGL_DMA_BUF_PLANE1_PITCH_EXT, 2049},
  };
  EXPECT_EQ(attributes, expected);
}

TEST(DmaBufImportAttributesTest, FourthPlaneUsesThePlane3Names) {
  const drmModeFB2 fb = MakeFramebuffer(DRM_FORMAT_YUV420, 4);
  std::map<EGLint, EGLint> attributes = AsMap(DmaBufImportAttributes(
      fb, {5, 6, 7, 8}, false, ColorEncoding::kDefault, ColorRange::kDefault));
  EXPECT_EQ(attributes[EGL_DMA_BUF_PLANE2_FD_EXT], 7);
  EXPECT_EQ(attributes[EGL_DMA_BUF_PLANE3_FD_EXT], 8);
  EXPECT_EQ(attributes[EGL_DMA_BUF_PLANE3_OFFSET_EXT], 3 * 4096);
  EXPECT_EQ(attributes[EGL_DMA_BUF_PLANE3_PITCH_EXT], 2051);
}

TEST(DmaBufImportAttributesTest, ModifiersOnlyWhenBothSidesHaveThem) {
  // Chosen so the halves differ: the low 32 bits are 2 and the high 32 bits are 0x01000000.
  const uint64_t modifier = 0x0100000000000002ull;
  const struct {
    bool display_takes_modifiers;
    bool fb_has_modifiers;
    bool listed;
  } kCases[] = {
      {false, false, false},
      {true, false, false},
      {false, true, false},
      {true, true, true},
  };
  for (const auto& entry : kCases) {
    drmModeFB2 fb = MakeFramebuffer(DRM_FORMAT_NV12, 2);
    fb.modifier = modifier;
    fb.flags = entry.fb_has_modifiers ? DRM_MODE_FB_MODIFIERS : 0;
    std::map<EGLint, EGLint> attributes = AsMap(
        DmaBufImportAttributes(fb, {7, 8}, entry.display_takes_modifiers,
                               ColorEncoding::kDefault, ColorRange::kDefault));
    EXPECT_EQ(attributes.count(EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT),
              entry.listed ? 1u : 0u);
    if (entry.listed) {
      EXPECT_EQ(attributes[EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT], 2);
      EXPECT_EQ(attributes[EGL_DMA_BUF_PLANE0_MODIFIER_HI_EXT], 0x01000000);
      EXPECT_EQ(attributes[EGL_DMA_BUF_PLANE1_MODIFIER_LO_EXT], 2);
      EXPECT_EQ(attributes[EGL_DMA_BUF_PLANE1_MODIFIER_HI_EXT], 0x01000000);
    }
  }
}

// operator[] yields 0 for a missing name, so 0 in the table means that hint must be absent.
TEST(DmaBufImportAttributesTest, ColourHints) {
  const struct {
    ColorEncoding encoding;
    ColorRange range;
    EGLint space;
    EGLint sample_range;
  } kCases[] = {
      {ColorEncoding::kDefault, ColorRange::kDefault, 0, 0},
      {ColorEncoding::kBt601, ColorRange::kLimited, EGL_ITU_REC601_EXT,
       EGL_YUV_NARROW_RANGE_EXT},
      {ColorEncoding::kBt709, ColorRange::kFull, EGL_ITU_REC709_EXT,
       EGL_YUV_FULL_RANGE_EXT},
      {ColorEncoding::kBt2020, ColorRange::kDefault, EGL_ITU_REC2020_EXT, 0},
  };
  for (const auto& entry : kCases) {
    const drmModeFB2 fb = MakeFramebuffer(DRM_FORMAT_NV12, 1);
    std::map<EGLint, EGLint> attributes = AsMap(
        DmaBufImportAttributes(fb, {3}, false, entry.encoding, entry.range));
    EXPECT_EQ(attributes[EGL_YUV_COLOR_SPACE_HINT_EXT], entry.space);
    EXPECT_EQ(attributes[EGL_SAMPLE_RANGE_HINT_EXT], entry.sample_range);
  }
}

TEST(HasExtensionEntryTest, MatchesWholeEntriesOnly) {
  constexpr char kName[] = "EGL_EXT_image_dma_buf_import_modifiers";
  EXPECT_TRUE(HasExtensionEntry(
      "EGL_KHR_image_base EGL_EXT_image_dma_buf_import_modifiers", kName));
  EXPECT_TRUE(HasExtensionEntry(
      "  EGL_EXT_image_dma_buf_import_modifiers  EGL_KHR_x ", kName));
  // A longer entry that starts with the name must not match.
  EXPECT_FALSE(HasExtensionEntry(
      "EGL_EXT_image_dma_buf_import_modifiers_v2 EGL_KHR_image_base", kName));
  // A list holding only a shorter prefix of the name does not match either.
  EXPECT_FALSE(HasExtensionEntry("EGL_EXT_image_dma_buf_import", kName));
  EXPECT_FALSE(HasExtensionEntry("", kName));
}

}  // namespace
}  // namespace zivera::vnc::capture
