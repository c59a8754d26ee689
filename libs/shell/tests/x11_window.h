#pragma once

// The window as the X server sees it. Kept apart because Xlib's macros
// clash with GoogleTest's names.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xwindow {

struct Facts {
  bool found = false;
  int min_width = 0, min_height = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int screen_width = 0, screen_height = 0;
  // The centre pixel of the 32x32 image in _NET_WM_ICON, or 0 without one.
  unsigned long icon_32_centre = 0;
  // WM_CLASS: the instance name and the class name.
  std::string class_instance, class_name;
};

// A picture of one window: 8-bit red, green and blue per pixel, rows top
// to bottom.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // Writes it as a PNG file, making the folders above it; false when it
  // could not, or when there is no picture.
  bool save_png(const std::string& file) const;
};

// Runs `start`, waits (up to a minute) for the first top-level window that
// is mapped on $DISPLAY after it, and takes that window's picture `after`
// its mapping.
Picture picture_after_map(const std::function<void()>& start, std::chrono::milliseconds after);

// What the X server shows of the frontmost big top-level window on
// $DISPLAY now; empty when none is shown.
Picture picture_of_shown_window();

// The top-level window with this title on $DISPLAY, once it is shown: a
// loaded machine may map it late, so this waits up to a minute for it.
Facts find(const char* title);

}  // namespace xwindow
