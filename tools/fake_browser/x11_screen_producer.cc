/*
 * Captures an X11 root window into caller buffers. Create checks the display for MIT-SHM, DAMAGE
 * and a blue, green, red, unused pixel layout, shares a System V segment with the server and
 * starts a raw-rectangle damage watch. Any failure returns null, and the destructor releases only
 * the steps that were reached. FrameDue and Render both drain pending damage events into changed_,
 * and Render then copies the whole root through the shared image. The first Render reports no
 * rectangles, meaning the whole screen; later ones report what changed.
 */
#include "tools/fake_browser/x11_screen_producer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace zivera::fake_browser {

// A zero or null member marks a step Create never reached; the destructor checks each one.
struct X11ScreenProducer::X {
  Display* display = nullptr;
  Window root = 0;
  XShmSegmentInfo shm = {};
  bool shm_attached = false;
  XImage* image = nullptr;
  int damage_event_base = 0;
  Damage damage = 0;
};

X11ScreenProducer::X11ScreenProducer() : x_(std::make_unique<X>()) {}

// static
std::unique_ptr<X11ScreenProducer> X11ScreenProducer::Create(
    const std::string& display_name,
    std::string* error) {
  // Owned before the display opens, so every early return runs the destructor on whatever has been
  // acquired so far.
  std::unique_ptr<X11ScreenProducer> producer(new X11ScreenProducer);
  producer->x_->display = XOpenDisplay(display_name.c_str());
  Display* display = producer->x_->display;
  if (!display) {
    *error = "cannot open X display " + display_name;
    return nullptr;
  }
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryExtension(display) ||
      !XShmQueryVersion(display, &major, &minor, &pixmaps)) {
    *error = "X display " + display_name + " has no MIT-SHM extension";
    return nullptr;
  }
  int damage_error_base = 0;
  if (!XDamageQueryExtension(display, &producer->x_->damage_event_base,
                             &damage_error_base)) {
    *error = "X display " + display_name + " has no DAMAGE extension";
    return nullptr;
  }

  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  if (visual->c_class != TrueColor || (depth != 24 && depth != 32) ||
      visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
      visual->blue_mask != 0xff) {
    *error = "X display " + display_name +
             " is not 24/32-bit TrueColor with 8-bit red, green and blue";
    return nullptr;
  }
  producer->x_->root = RootWindow(display, screen);
  producer->width_ = static_cast<uint32_t>(DisplayWidth(display, screen));
  producer->height_ = static_cast<uint32_t>(DisplayHeight(display, screen));

  producer->x_->image = XShmCreateImage(
      display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
      &producer->x_->shm, producer->width_, producer->height_);
  XImage* image = producer->x_->image;
  // Depth 24 may still be stored as 32-bit pixels. Other pixel sizes, or big-endian order, would
  // need conversion in Render.
  if (!image || image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
    *error = "X display " + display_name + " does not give 32-bit pixels";
    return nullptr;
  }
  // Sized by bytes_per_line, which may exceed width times four, so every padded row the server
  // writes fits.
  producer->x_->shm.shmid = shmget(
      IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height,
      IPC_CREAT | 0600);
  if (producer->x_->shm.shmid < 0) {
    *error = std::string("shmget: ") + strerror(errno);
    return nullptr;
  }
  producer->x_->shm.shmaddr =
      static_cast<char*>(shmat(producer->x_->shm.shmid, nullptr, 0));
  // Gone with the last detach, whatever happens to this process.
  shmctl(producer->x_->shm.shmid, IPC_RMID, nullptr);
  if (producer->x_->shm.shmaddr == reinterpret_cast<char*>(-1)) {
    producer->x_->shm.shmaddr = nullptr;
    *error = std::string("shmat: ") + strerror(errno);
    return nullptr;
  }
  image->data = producer->x_->shm.shmaddr;
  producer->x_->shm.readOnly = False;
  if (!XShmAttach(display, &producer->x_->shm)) {
    *error = "X display " + display_name + " refused the shared memory";
    return nullptr;
  }
  producer->x_->shm_attached = true;
  producer->x_->damage =
      XDamageCreate(display, producer->x_->root, XDamageReportRawRectangles);
  // Waits for the server to handle the attach and the damage watch, so drawing done after Create
  // returns is reported.
  XSync(display, False);
  return producer;
}

X11ScreenProducer::~X11ScreenProducer() {
  if (!x_->display)
    return;
  if (x_->damage)
    XDamageDestroy(x_->display, x_->damage);
  if (x_->shm_attached)
    XShmDetach(x_->display, &x_->shm);
  if (x_->image) {
    x_->image->data = nullptr;  // not Xlib's to free
    XDestroyImage(x_->image);
  }
  // Synced before shmdt so the server has finished with the segment; the earlier IPC_RMID then
  // frees the segment at this detach.
  XSync(x_->display, False);
  if (x_->shm.shmaddr)
    shmdt(x_->shm.shmaddr);
  XCloseDisplay(x_->display);
}

void X11ScreenProducer::DrainEvents() {
  while (XPending(x_->display) > 0) {
    XEvent event;
    XNextEvent(x_->display, &event);
    // DAMAGE events are numbered from the base found in Create; any other event is dropped.
    if (event.type != x_->damage_event_base + XDamageNotify)
      continue;
    const XRectangle& area =
        reinterpret_cast<const XDamageNotifyEvent&>(event).area;
    changed_.Add(Rect{area.x, area.y, area.width, area.height});
  }
}

bool X11ScreenProducer::FrameDue() {
  DrainEvents();
  return first_ || !changed_.empty();
}

std::vector<mojom::DamageRectPtr> X11ScreenProducer::Render(uint8_t* pixels) {
  DrainEvents();
  // Clears the server's damage region before the read, so drawing that lands during or after the
  // read raises events for a later frame.
  XDamageSubtract(x_->display, x_->damage, None, None);
  XShmGetImage(x_->display, x_->root, x_->image, 0, 0, AllPlanes);
  // Rows are copied one by one because the shared image may pad them; for a width of 320, each
  // Frame row is 1280 bytes.
  const size_t row_bytes = size_t{width_} * 4;
  for (uint32_t y = 0; y < height_; ++y) {
    std::memcpy(pixels + y * row_bytes,
                x_->image->data + size_t{y} * x_->image->bytes_per_line,
                row_bytes);
  }
  std::vector<mojom::DamageRectPtr> damage;
  // Taken on the first frame too, so damage queued before it is not reported again with the second
  // frame.
  std::vector<Rect> changed = changed_.Take();
  if (first_) {
    first_ = false;
    return damage;  // whole
  }
  for (const Rect& rect : changed) {
    damage.push_back(
        mojom::DamageRect::New(rect.x, rect.y, rect.width, rect.height));
  }
  return damage;
}

}  // namespace zivera::fake_browser
