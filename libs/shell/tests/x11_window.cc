#include "x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>

#include "wait_until.h"

namespace xwindow {

namespace {

unsigned long icon_centre(Display* display, Window window, unsigned long size) {
  Atom property = XInternAtom(display, "_NET_WM_ICON", True);
  if (property == 0) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) != Success ||
      data == nullptr) {
    return 0;
  }
  // Format 32 comes as longs: width, height, then width * height pixels,
  // one image after the other.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  unsigned long centre = 0;
  for (unsigned long at = 0; at + 2 <= count;) {
    const unsigned long width = values[at], height = values[at + 1];
    if (at + 2 + width * height > count) break;
    if (width == size && height == size) {
      centre = values[at + 2 + (size / 2) * size + size / 2] & 0xffffffffu;
    }
    at += 2 + width * height;
  }
  XFree(data);
  return centre;
}

Facts look(Display* display, const char* title) {
  Facts facts;
  facts.screen_width = DisplayWidth(display, DefaultScreen(display));
  facts.screen_height = DisplayHeight(display, DefaultScreen(display));
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && !facts.found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, children[i], &attributes);
      // GDK also names its hidden leader window; the shown one is ours.
      if (std::string(name) == title && attributes.map_state == IsViewable) {
        facts.found = true;
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(display, children[i], &hints, &supplied) != 0 &&
            (hints.flags & PMinSize) != 0) {
          facts.min_width = hints.min_width;
          facts.min_height = hints.min_height;
        }
        facts.icon_32_centre = icon_centre(display, children[i], 32);
        facts.x = attributes.x;
        facts.y = attributes.y;
        facts.width = attributes.width;
        facts.height = attributes.height;
      }
      XFree(name);
    }
    if (children != nullptr) XFree(children);
  }
  return facts;
}

}  // namespace

Facts find(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  Facts facts;
  desktop::wait_until(std::chrono::seconds(60), [&] {
    facts = look(display, title);
    return facts.found;
  });
  XCloseDisplay(display);
  return facts;
}

}  // namespace xwindow
