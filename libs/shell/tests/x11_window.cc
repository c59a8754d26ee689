#include "x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace xwindow {

Facts find(const char* title) {
  Facts facts;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return facts;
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
        facts.x = attributes.x;
        facts.y = attributes.y;
        facts.width = attributes.width;
        facts.height = attributes.height;
      }
      XFree(name);
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return facts;
}

}  // namespace xwindow
