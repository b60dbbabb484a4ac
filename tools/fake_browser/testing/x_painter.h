#ifndef TOOLS_FAKE_BROWSER_TESTING_X_PAINTER_H_
#define TOOLS_FAKE_BROWSER_TESTING_X_PAINTER_H_

#include <cstdint>
#include <string>

namespace zivera::fake_browser {

// Draws on the root window of an X display over a connection of its own,
// as another client of the screen would.
class XPainter {
 public:
  explicit XPainter(const std::string& display);
  XPainter(const XPainter&) = delete;
  XPainter& operator=(const XPainter&) = delete;
  ~XPainter();

  bool ok() const { return display_ != nullptr; }
  // Fills the rectangle with 0xRRGGBB and waits until the server did it.
  void Fill(int x, int y, unsigned width, unsigned height, uint32_t rgb);

 private:
  void* display_;  // Xlib's Display, kept out of this header
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_TESTING_X_PAINTER_H_
