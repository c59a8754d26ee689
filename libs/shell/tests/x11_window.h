#pragma once

// The window as the X server sees it. Kept apart because Xlib's macros
// clash with GoogleTest's names.

namespace xwindow {

struct Facts {
  bool found = false;
  int min_width = 0, min_height = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int screen_width = 0, screen_height = 0;
  // The centre pixel of the 32x32 image in _NET_WM_ICON, or 0 without one.
  unsigned long icon_32_centre = 0;
};

// The top-level window with this title on $DISPLAY, once it is shown: a
// loaded machine may map it late, so this waits up to a minute for it.
Facts find(const char* title);

}  // namespace xwindow
