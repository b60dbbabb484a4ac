/*
 * Tests CRTC discovery and readback against FakeDisplay, a described set of DRM cards, connectors,
 * framebuffers and planes, so no display controller is needed. Each test builds a display, calls
 * FindCrtc with a CrtcSpec, then checks the returned Crtc's mode width, framebuffer record,
 * rotation, planes or scanout tracking. Most tests also check the counts FakeDisplay keeps of open
 * descriptors and buffer handles. A change that leaks a losing candidate, or closes a shared or
 * zeroed handle wrongly, fails here even when the chosen CRTC is right. Captured log lines pin the
 * exact warnings that discovery and plane listing emit.
 */
#include "capture/crtc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/logging.h"
#include "testing/fake_display/fake_display.h"

namespace zivera::vnc::capture {
namespace {

using zivera::test::FakeDisplay;
using zivera::test::FakeFramebufferSpec;
using zivera::test::FakePlaneSpec;
using zivera::test::FakeScreenSpec;

// Registers a framebuffer of the given size on `card` and returns the id FakeDisplay assigns. A
// screen or plane then refers to it through its fb_id.
uint32_t AddFramebuffer(FakeDisplay& display,
                        const std::string& card,
                        uint32_t width,
                        uint32_t height) {
  FakeFramebufferSpec spec;
  spec.width = width;
  spec.height = height;
  return display.AddFramebuffer(card, spec);
}

// A lit connector: its CRTC scans out a fresh framebuffer of its mode size.
uint32_t AddLitScreen(FakeDisplay& display,
                      const std::string& card,
                      uint32_t connector_type,
                      uint32_t width,
                      uint32_t height) {
  FakeScreenSpec spec;
  spec.connector_type = connector_type;
  spec.width = width;
  spec.height = height;
  // Giving the CRTC a framebuffer is what makes the screen lit. The CrtcWithoutFramebuffer case
  // shows that a mode alone yields no CRTC.
  spec.fb_id = AddFramebuffer(display, card, width, height);
  return display.AddScreen(card, spec);
}

// What FindCrtc() returned, told apart by mode width.
constexpr uint32_t kNone = 0;

// One discovery scenario: a setup function, and for each preference the mode width of the CRTC
// expected back, or kNone for none. Only widths are compared, so screens within a setup need
// distinct widths to tell which one was picked.
struct DiscoveryCase {
  const char* name;
  void (*set_up)(FakeDisplay&);
  uint32_t any;
  uint32_t internal;
  uint32_t external;
};

// Mode widths: eDP panels 100, HDMI monitors 200, others as noted.
const DiscoveryCase kDiscoveryCases[] = {
    {"NoDisplay", [](FakeDisplay&) {}, kNone, kNone, kNone},
    {"EmptyCard", [](FakeDisplay& d) { d.AddCard("card0"); }, kNone, kNone,
     kNone},
    {"InternalOnly",
     [](FakeDisplay& d) {
       d.AddCard("card0");
       AddLitScreen(d, "card0", DRM_MODE_CONNECTOR_eDP, 100, 10);
     },
     100, 100, kNone},
    {"ExternalOnly",
     [](FakeDisplay& d) {
       d.AddCard("card0");
       AddLitScreen(d, "card0", DRM_MODE_CONNECTOR_HDMIA, 200, 10);
     },
     200, kNone, 200},
    {"BothInternalFirst",
     [](FakeDisplay& d) {
       d.AddCard("card0");
       AddLitScreen(d, "card0", DRM_MODE_CONNECTOR_eDP, 100, 10);
       AddLitScreen(d, "card0", DRM_MODE_CONNECTOR_HDMIA, 200, 10);
     },
     100, 100, 200},
    {"BothExternalFirst",
     [](FakeDisplay& d) {
       // kAny takes the first active CRTC, so HDMI (200) wins here. kInternal still reaches past
       // it to the eDP panel (100).
       d.AddCard("card0");
       AddLitScreen(d, "card0", DRM_MODE_CONNECTOR_HDMIA, 200, 10);
       AddLitScreen(d, "card0", DRM_MODE_CONNECTOR_eDP, 100, 10);
     },
     200, 100, 200},
    {"DisconnectedAndUndriven",
     [](FakeDisplay& d) {
       // Neither connected nor driven and without a framebuffer, so no preference finds anything.
       d.AddCard("card0");
       FakeScreenSpec spec;
       spec.connector_type = DRM_MODE_CONNECTOR_HDMIA;
       spec.connection = DRM_MODE_DISCONNECTED;
       spec.driven = false;
       spec.width = 200;
       spec.height = 10;
       d.AddScreen("card0", spec);
     },
     kNone, kNone, kNone},
    // The connection status is not consulted: a CRTC still scanning out
    // through an unplugged connector is still a picture.
    {"DisconnectedButStillScanningOut",
     [](FakeDisplay& d) {
       d.AddCard("card0");
       FakeScreenSpec spec;
       spec.connector_type = DRM_MODE_CONNECTOR_HDMIA;
       spec.connection = DRM_MODE_DISCONNECTED;
       spec.width = 200;
       spec.height = 10;
       spec.fb_id = AddFramebuffer(d, "card0", 200, 10);
       d.AddScreen("card0", spec);
     },
     200, kNone, 200},
    {"CrtcWithoutFramebuffer",
     [](FakeDisplay& d) {
       d.AddCard("card0");
       FakeScreenSpec spec;
       spec.width = 100;
       spec.height = 10;
       d.AddScreen("card0", spec);
     },
     kNone, kNone, kNone},
    {"InternalAsleepExternalLit",
     [](FakeDisplay& d) {
       // The first screen has a mode but no framebuffer. kAny must skip it and settle on the HDMI
       // screen, giving 200 rather than 100.
       d.AddCard("card0");
       FakeScreenSpec spec;
       spec.width = 100;
       spec.height = 10;
       d.AddScreen("card0", spec);
       AddLitScreen(d, "card0", DRM_MODE_CONNECTOR_HDMIA, 200, 10);
     },
     200, kNone, 200},
    {"FramebufferThatCannotBeDescribed",
     [](FakeDisplay& d) {
       d.AddCard("card0");
       FakeScreenSpec spec;
       spec.width = 100;
       spec.height = 10;
       // The test expects no framebuffer to be described under this id. FindCrtc is then expected
       // to return nothing at all, rather than a CRTC without a record.
       spec.fb_id = 999;
       d.AddScreen("card0", spec);
     },
     kNone, kNone, kNone},
    {"Card0BeforeCard1",
     [](FakeDisplay& d) {
       // card1's eDP screen is added first, yet card0 is expected to be searched first. kAny
       // yields card0's HDMI width 200, and only kInternal reaches card1's 300.
       d.AddCard("card0");
       d.AddCard("card1");
       AddLitScreen(d, "card1", DRM_MODE_CONNECTOR_eDP, 300, 10);
       AddLitScreen(d, "card0", DRM_MODE_CONNECTOR_HDMIA, 200, 10);
     },
     200, 300, 200},
    {"UnopenableCardAndOtherNodesSkipped",
     [](FakeDisplay& d) {
       // card0 fails to open and renderD128 is not a card, so both must be passed over. card1 is
       // expected before card10: its DSI screen (300) wins for kAny and kInternal, and DSI counts
       // as internal, so kExternal finds nothing.
       d.AddCard("card0", /*openable=*/false);
       d.AddCard("card1");
       d.AddCard("card10");
       d.AddOtherNode("renderD128");
       AddLitScreen(d, "card10", DRM_MODE_CONNECTOR_eDP, 400, 10);
       AddLitScreen(d, "card1", DRM_MODE_CONNECTOR_DSI, 300, 10);
     },
     300, 300, kNone},
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const DiscoveryCase& entry, std::ostream* out) {
  *out << entry.name;
}

class FindCrtcTest : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(FindCrtcTest, ReturnsTheFirstMatchingActiveCrtc) {
  FakeDisplay display;
  GetParam().set_up(display);
  // All three preferences are checked against the same display, one after another.
  const std::pair<DisplayPreference, uint32_t> expectations[] = {
      {DisplayPreference::kAny, GetParam().any},
      {DisplayPreference::kInternal, GetParam().internal},
      {DisplayPreference::kExternal, GetParam().external},
  };
  for (const auto& [preference, width] : expectations) {
    SCOPED_TRACE(static_cast<int>(preference));
    std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(preference), display);
    if (width == kNone) {
      EXPECT_FALSE(crtc);
    } else {
      ASSERT_TRUE(crtc);
      EXPECT_EQ(crtc->width(), width);
      // A nonzero first handle shows the framebuffer's buffers were actually opened on the kept
      // device. Compare the zeroed-handles test below.
      ASSERT_TRUE(crtc->fb2());
      EXPECT_NE(crtc->fb2()->handles[0], 0u);
      // The losing candidates and the spare descriptor are closed.
      EXPECT_EQ(display.open_files(), 1);
    }
    // Releasing the Crtc must close its descriptor and every buffer handle, with no failing close.
    // A miss must leave nothing open either.
    crtc.reset();
    EXPECT_EQ(display.open_files(), 0);
    EXPECT_EQ(display.open_buffer_handles(), 0);
    EXPECT_EQ(display.failed_handle_closes(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Setups,
                         FindCrtcTest,
                         testing::ValuesIn(kDiscoveryCases),
                         [](const auto& info) { return info.param.name; });

// Each connector type is tried on its own display. Exactly one of kInternal and kExternal must
// find the single lit screen, which pins the internal/external split for every listed type.
TEST(FindCrtcConnectorTypeTest, SortsConnectorTypesIntoInternalAndExternal) {
  const struct {
    uint32_t type;
    bool internal;
  } kTypes[] = {
      {DRM_MODE_CONNECTOR_Unknown, false},
      {DRM_MODE_CONNECTOR_VGA, false},
      {DRM_MODE_CONNECTOR_LVDS, true},
      {DRM_MODE_CONNECTOR_DisplayPort, false},
      {DRM_MODE_CONNECTOR_HDMIA, false},
      {DRM_MODE_CONNECTOR_TV, false},
      {DRM_MODE_CONNECTOR_eDP, true},
      {DRM_MODE_CONNECTOR_VIRTUAL, true},
      {DRM_MODE_CONNECTOR_DSI, true},
      {DRM_MODE_CONNECTOR_DPI, false},
      {DRM_MODE_CONNECTOR_WRITEBACK, false},
      {DRM_MODE_CONNECTOR_USB, false},
  };
  for (const auto& entry : kTypes) {
    SCOPED_TRACE(entry.type);
    FakeDisplay display;
    display.AddCard("card0");
    AddLitScreen(display, "card0", entry.type, 64, 8);
    EXPECT_EQ(
        FindCrtc(CrtcSpec(DisplayPreference::kInternal), display) != nullptr,
        entry.internal);
    EXPECT_EQ(
        FindCrtc(CrtcSpec(DisplayPreference::kExternal), display) != nullptr,
        !entry.internal);
  }
}

// Selecting by crtc_id ignores connector type. The id of the second, HDMI screen picks it even
// though the eDP screen comes first.
TEST(FindCrtcTest, PicksByCrtcId) {
  FakeDisplay display;
  display.AddCard("card0");
  AddLitScreen(display, "card0", DRM_MODE_CONNECTOR_eDP, 100, 10);
  const uint32_t second =
      AddLitScreen(display, "card0", DRM_MODE_CONNECTOR_HDMIA, 200, 10);
  CrtcSpec spec;
  spec.kind = CrtcSpec::kCrtcId;
  spec.crtc_id = second;
  std::unique_ptr<Crtc> crtc = FindCrtc(spec, display);
  ASSERT_TRUE(crtc);
  EXPECT_EQ(crtc->crtc()->crtc_id, second);
  // An id that matches no CRTC yields null rather than some other CRTC.
  spec.crtc_id = 12345;
  EXPECT_FALSE(FindCrtc(spec, display));
}

TEST(FindCrtcTest, ReadsPanelOrientation) {
  // Raised for this test so the orientation messages are checked at this level, and set back to 0
  // at the end so later tests are unaffected.
  logging::SetVerbosity(1);
  const struct {
    std::optional<uint64_t> value;
    PanelRotation rotation;
    const char* message;
  } kCases[] = {
      {std::nullopt, PanelRotation::k0, nullptr},
      {0, PanelRotation::k0, "panel orientation 0 degrees."},
      {1, PanelRotation::k180, "panel orientation 180 degrees."},
      {2, PanelRotation::k270, "panel orientation 270 degrees."},
      {3, PanelRotation::k90, "panel orientation 90 degrees."},
      {7, PanelRotation::k0,
       "unable to detect panel orientation, using 0 degrees."},
  };
  for (const auto& entry : kCases) {
    // 99 only labels the case with no property in failure output.
    SCOPED_TRACE(entry.value.value_or(99));
    FakeDisplay display;
    display.AddCard("card0");
    FakeScreenSpec spec;
    spec.width = 32;
    spec.height = 16;
    spec.fb_id = AddFramebuffer(display, "card0", 32, 16);
    spec.panel_orientation = entry.value;
    display.AddScreen("card0", spec);
    logging::ScopedLogCapture log;
    std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display);
    ASSERT_TRUE(crtc);
    EXPECT_EQ(crtc->rotation(), entry.rotation);
    if (entry.message) {
      EXPECT_TRUE(log.Contains(entry.message));
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
  logging::SetVerbosity(0);
}

// With DRM master held by another process, the framebuffer record comes back with zeroed handles,
// but FindCrtc still returns the CRTC. Releasing it must not count as a failed close of handle 0.
TEST(FindCrtcTest, ZeroedHandlesWhenAnotherProcessIsMaster) {
  FakeDisplay display;
  display.AddCard("card0");
  AddLitScreen(display, "card0", DRM_MODE_CONNECTOR_eDP, 64, 8);
  display.SetMasterHeldElsewhere(true);
  std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display);
  ASSERT_TRUE(crtc);
  ASSERT_TRUE(crtc->fb2());
  EXPECT_EQ(crtc->fb2()->handles[0], 0u);
  crtc.reset();
  EXPECT_EQ(display.failed_handle_closes(), 0);
}

// A two-plane NV12 framebuffer whose planes share one buffer reports the same handle twice. The
// handle is opened once and must be closed exactly once, or failed_handle_closes would rise.
TEST(FindCrtcTest, SharedBufferHandleIsClosedOnce) {
  FakeDisplay display;
  display.AddCard("card0");
  FakeFramebufferSpec fb;
  fb.width = 16;
  fb.height = 16;
  fb.format = DRM_FORMAT_NV12;
  fb.plane_count = 2;
  fb.shared_buffer = true;
  FakeScreenSpec screen;
  screen.width = 16;
  screen.height = 16;
  screen.fb_id = display.AddFramebuffer("card0", fb);
  display.AddScreen("card0", screen);
  std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display);
  ASSERT_TRUE(crtc);
  EXPECT_EQ(crtc->fb2()->handles[0], crtc->fb2()->handles[1]);
  EXPECT_EQ(display.open_buffer_handles(), 1);
  crtc.reset();
  EXPECT_EQ(display.open_buffer_handles(), 0);
  EXPECT_EQ(display.failed_handle_closes(), 0);
}

// One eDP screen of 64 x 32 with planes on it.
class PlanesTest : public testing::Test {
 protected:
  // The lit screen scans out its own framebuffer. plane_fb_ is a second 64 x 32 framebuffer for
  // planes to show.
  void SetUp() override {
    display_.AddCard("card0");
    crtc_id_ = AddLitScreen(display_, "card0", DRM_MODE_CONNECTOR_eDP, 64, 32);
    plane_fb_ = AddFramebuffer(display_, "card0", 64, 32);
  }

  FakePlaneSpec FullScreenPlane() const {
    FakePlaneSpec plane;
    plane.crtc_id = crtc_id_;
    plane.fb_id = plane_fb_;
    plane.crtc_w = 64;
    plane.crtc_h = 32;
    // Source rectangles are 16.16 fixed point: 64 << 16 = 4194304 reads back as 64.0f.
    plane.src_w = 64 << 16;
    plane.src_h = 32 << 16;
    return plane;
  }

  FakeDisplay display_;
  uint32_t crtc_id_ = 0;
  uint32_t plane_fb_ = 0;
};

TEST_F(PlanesTest, ReadsPositionsSourceRectanglesAndColourProperties) {
  FakePlaneSpec primary = FullScreenPlane();
  display_.AddPlane("card0", primary);
  FakePlaneSpec elsewhere = FullScreenPlane();
  // crtc_id 0 attaches this plane to no CRTC, so it is left out and three planes remain, in the
  // order they were added.
  elsewhere.crtc_id = 0;
  display_.AddPlane("card0", elsewhere);
  FakePlaneSpec overlay = FullScreenPlane();
  overlay.type = DRM_PLANE_TYPE_OVERLAY;
  overlay.crtc_x = -3;
  overlay.crtc_y = 5;
  overlay.crtc_w = 20;
  overlay.crtc_h = 10;
  // 0x00018000 is 98304, and 98304 / 65536 = 1.5, the src_x expected below.
  overlay.src_x = 0x00018000;
  overlay.src_y = 2 << 16;
  overlay.src_w = 20 << 16;
  overlay.src_h = 10 << 16;
  overlay.color_encoding = "ITU-R BT.709 YCbCr";
  overlay.color_range = "YCbCr full range";
  display_.AddPlane("card0", overlay);
  FakePlaneSpec other_names = FullScreenPlane();
  other_names.color_encoding = "ITU-R BT.2020 YCbCr";
  // An unrecognised range name gives kDefault without any log line (the log is checked empty
  // below). BT.2020 is still recognised as an encoding.
  other_names.color_range = "something else";
  display_.AddPlane("card0", other_names);

  logging::ScopedLogCapture log;
  std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display_);
  ASSERT_TRUE(crtc);
  // Plane resources are present because the card supports the atomic capability by default.
  // Compare NoPlaneListWithoutTheAtomicCapability.
  ASSERT_TRUE(crtc->plane_res());
  {
    std::vector<PlaneInfo> planes = crtc->GetConnectedPlanes();
    ASSERT_EQ(planes.size(), 3u);
    EXPECT_EQ(planes[0].crtc_w, 64u);
    EXPECT_EQ(planes[0].src_w, 64.0f);
    EXPECT_EQ(planes[0].color_encoding, ColorEncoding::kDefault);
    EXPECT_EQ(planes[0].color_range, ColorRange::kDefault);
    EXPECT_EQ(planes[1].crtc_x, -3);
    EXPECT_EQ(planes[1].crtc_y, 5);
    EXPECT_EQ(planes[1].crtc_w, 20u);
    EXPECT_EQ(planes[1].crtc_h, 10u);
    EXPECT_EQ(planes[1].src_x, 1.5f);
    EXPECT_EQ(planes[1].src_y, 2.0f);
    EXPECT_EQ(planes[1].color_encoding, ColorEncoding::kBt709);
    EXPECT_EQ(planes[1].color_range, ColorRange::kFull);
    EXPECT_EQ(planes[2].color_encoding, ColorEncoding::kBt2020);
    EXPECT_EQ(planes[2].color_range, ColorRange::kDefault);
    ASSERT_TRUE(planes[1].fb);
    EXPECT_EQ(planes[1].fb->width, 64u);
    // Each plane holds handles of its own on top of the CRTC's.
    EXPECT_EQ(display_.open_buffer_handles(), 4);
  }
  // The planes vector went out of scope and closed its three handles, leaving only the CRTC's own
  // one.
  EXPECT_EQ(display_.open_buffer_handles(), 1);
  EXPECT_TRUE(log.Lines().empty());
}

// Each case breaks one plane in one way. The plane must be skipped, the exact log lines emitted,
// and no extra handle left open.
TEST_F(PlanesTest, SkipsPlanesThatCannotBeDescribed) {
  const struct {
    const char* name;
    void (*change)(FakePlaneSpec&);
    std::vector<std::string> lines;
  } kCases[] = {
      {"MissingRequired",
       [](FakePlaneSpec& p) { p.omitted_properties = {"SRC_H"}; },
       {"Could not find all required properties",
        "Failed to query plane position, skipping.\n"}},
      {"Duplicate",
       [](FakePlaneSpec& p) { p.duplicated_property = "CRTC_X"; },
       {"Detected a duplicate property",
        "Failed to query plane position, skipping.\n"}},
      {"EncodingWithoutRange",
       [](FakePlaneSpec& p) { p.color_encoding = "ITU-R BT.601 YCbCr"; },
       {"Detected an inconsistency between the COLOR_ENCODING and the "
        "COLOR_RANGE properties",
        "Failed to query plane position, skipping.\n"}},
      {"UnknownFramebuffer",
       [](FakePlaneSpec& p) { p.fb_id = 4242; },
       {"Failed to query plane fb info, skipping.\n"}},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    FakeDisplay display;
    display.AddCard("card0");
    const uint32_t crtc_id =
        AddLitScreen(display, "card0", DRM_MODE_CONNECTOR_eDP, 64, 32);
    FakePlaneSpec plane;
    plane.crtc_id = crtc_id;
    plane.fb_id = AddFramebuffer(display, "card0", 64, 32);
    plane.crtc_w = 64;
    plane.crtc_h = 32;
    plane.src_w = 64 << 16;
    plane.src_h = 32 << 16;
    entry.change(plane);
    display.AddPlane("card0", plane);
    std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display);
    ASSERT_TRUE(crtc);
    // The capture starts after FindCrtc, so only lines from GetConnectedPlanes are compared.
    logging::ScopedLogCapture log;
    EXPECT_TRUE(crtc->GetConnectedPlanes().empty());
    std::vector<std::string> lines;
    for (const logging::LogLine& line : log.Lines()) {
      lines.push_back(line.message);
    }
    EXPECT_EQ(lines, entry.lines);
    EXPECT_EQ(display.open_buffer_handles(), 1);
  }
}

// Master is lost only after FindCrtc, so every plane read returns zeroed handles. Three calls on
// one Crtc plus a call on a second Crtc must log the warning once in total: the limit is per
// process, not per Crtc.
TEST_F(PlanesTest, ZeroedPlaneHandlesAreReportedOncePerProcess) {
  display_.AddPlane("card0", FullScreenPlane());
  display_.AddPlane("card0", FullScreenPlane());
  std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display_);
  ASSERT_TRUE(crtc);
  display_.SetMasterHeldElsewhere(true);
  logging::ScopedLogCapture log;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(crtc->GetConnectedPlanes().empty());
  }
  std::unique_ptr<Crtc> another = FindCrtc(CrtcSpec(), display_);
  ASSERT_TRUE(another);
  EXPECT_TRUE(another->GetConnectedPlanes().empty());
  int warnings = 0;
  for (const logging::LogLine& line : log.Lines()) {
    warnings += line.message ==
                "Plane fb has zeroed handles (lost DRM master?), skipping.";
  }
  EXPECT_EQ(warnings, 1);
}

// Without the atomic capability no plane resources are fetched, and GetConnectedPlanes returns
// empty instead of failing.
TEST_F(PlanesTest, NoPlaneListWithoutTheAtomicCapability) {
  display_.AddPlane("card0", FullScreenPlane());
  display_.SetAtomicSupported("card0", false);
  std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display_);
  ASSERT_TRUE(crtc);
  EXPECT_FALSE(crtc->plane_res());
  EXPECT_TRUE(crtc->GetConnectedPlanes().empty());
}

// UpdateScanout returns true while a framebuffer is scanned out and follows page flips. The
// open-handle count staying at 1 after the flip shows the old record was released. Scanning out
// nothing, or losing master, makes it return false.
TEST(UpdateScanoutTest, FollowsFlipsAndNoticesWhenTheScanoutGoes) {
  FakeDisplay display;
  display.AddCard("card0");
  const uint32_t crtc_id =
      AddLitScreen(display, "card0", DRM_MODE_CONNECTOR_eDP, 64, 32);
  const uint32_t back = AddFramebuffer(display, "card0", 64, 32);
  std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display);
  ASSERT_TRUE(crtc);
  const uint32_t front = crtc->fb2()->fb_id;

  EXPECT_TRUE(crtc->UpdateScanout());
  EXPECT_EQ(crtc->fb2()->fb_id, front);

  display.SetCrtcFramebuffer("card0", crtc_id, back);
  EXPECT_TRUE(crtc->UpdateScanout());
  EXPECT_EQ(crtc->fb2()->fb_id, back);
  EXPECT_EQ(crtc->crtc()->buffer_id, back);
  EXPECT_EQ(display.open_buffer_handles(), 1);

  display.SetCrtcFramebuffer("card0", crtc_id, 0);
  EXPECT_FALSE(crtc->UpdateScanout());

  display.SetCrtcFramebuffer("card0", crtc_id, front);
  display.SetMasterHeldElsewhere(true);
  // The framebuffer id is back to front, yet the call must still fail: with zeroed handles the
  // scanout cannot be read.
  EXPECT_FALSE(crtc->UpdateScanout());
  crtc.reset();
  EXPECT_EQ(display.open_buffer_handles(), 0);
  EXPECT_EQ(display.failed_handle_closes(), 0);
}

// Lookup goes by value, not position: 9 is found in the second entry. A value missing from the
// list, or a property not flagged as enum, aborts the process with the quoted message.
TEST(DRMEnumValueToStringTest, NamesEnumEntries) {
  drm_mode_property_enum entries[2] = {};
  entries[0].value = 4;
  snprintf(entries[0].name, sizeof(entries[0].name), "four");
  entries[1].value = 9;
  snprintf(entries[1].name, sizeof(entries[1].name), "nine");
  drmModePropertyRes property = {};
  property.flags = DRM_MODE_PROP_ENUM;
  property.count_enums = 2;
  property.enums = entries;
  EXPECT_EQ(DRMEnumValueToString(property, 9), "nine");
  EXPECT_EQ(DRMEnumValueToString(property, 4), "four");
  EXPECT_DEATH(DRMEnumValueToString(property, 5),
               "does not correspond to a valid enum value");
  property.flags = DRM_MODE_PROP_RANGE;
  EXPECT_DEATH(DRMEnumValueToString(property, 4),
               "is being called for a non-enum property");
}

TEST(FindCrtcDeathTest, RejectsAnUnknownSpecKind) {
  FakeDisplay display;
  display.AddCard("card0");
  AddLitScreen(display, "card0", DRM_MODE_CONNECTOR_eDP, 64, 8);
  CrtcSpec spec;
  // Kind 7 is neither the default kind nor kCrtcId, and must abort rather than fall back.
  spec.kind = 7;
  EXPECT_DEATH(FindCrtc(spec, display), "Invalid spec");
}

}  // namespace
}  // namespace zivera::vnc::capture
