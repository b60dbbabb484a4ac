/*
 * Paints solid rectangles on an X root window over its own Xlib connection. The connection is null
 * when the display cannot be opened, which ok() reports, and it is closed on destruction.
 */
#include "tools/fake_browser/testing/x_painter.h"

#include <X11/Xlib.h>

namespace zivera::fake_browser {

XPainter::XPainter(const std::string& display)
    : display_(XOpenDisplay(display.c_str())) {}

XPainter::~XPainter() {
  if (display_)
    XCloseDisplay(static_cast<Display*>(display_));
}

void XPainter::Fill(int x,
                    int y,
                    unsigned width,
                    unsigned height,
                    uint32_t rgb) {
  Display* display = static_cast<Display*>(display_);
  const Window root = DefaultRootWindow(display);
  GC gc = XCreateGC(display, root, 0, nullptr);
  XSetForeground(display, gc, rgb);
  XFillRectangle(display, root, gc, x, y, width, height);
  XFreeGC(display, gc);
  // Returns only after the server has handled the fill.
  XSync(display, False);
}

}  // namespace zivera::fake_browser
