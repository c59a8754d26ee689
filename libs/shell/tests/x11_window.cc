#include "x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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
        XClassHint hint{};
        if (XGetClassHint(display, children[i], &hint) != 0) {
          if (hint.res_name != nullptr) facts.class_instance = hint.res_name;
          if (hint.res_class != nullptr) facts.class_name = hint.res_class;
          XFree(hint.res_name);
          XFree(hint.res_class);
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
  return facts;
}

Picture picture_of(Display* display, Window window) {
  Picture picture;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return picture;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  picture.width = attributes.width;
  picture.height = attributes.height;
  picture.rgb.reserve(3 * static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture.rgb.push_back(static_cast<std::uint8_t>((pixel & image->red_mask) >> 16));
      picture.rgb.push_back(static_cast<std::uint8_t>((pixel & image->green_mask) >> 8));
      picture.rgb.push_back(static_cast<std::uint8_t>(pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return picture;
}

// GDK maps small helper windows too; the window is the big one.
bool is_main_window(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.c_class == InputOutput && attributes.map_state == IsViewable &&
         attributes.width >= 200 && attributes.height >= 200;
}

}  // namespace

bool Picture::save_png(const std::string& file) const {
  if (width <= 0 || height <= 0) return false;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  std::vector<unsigned char> data(static_cast<size_t>(stride) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* from = &rgb[3 * (static_cast<size_t>(y) * width + x)];
      auto* to = reinterpret_cast<std::uint32_t*>(
          &data[static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x)]);
      *to = (std::uint32_t{from[0]} << 16) | (std::uint32_t{from[1]} << 8) | from[2];
    }
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_RGB24, width, height, stride);
  const bool saved = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

Picture picture_after_map(const std::function<void()>& start, std::chrono::milliseconds after) {
  // A window that goes away while it is looked at is no reason to end the
  // test program: the picture then stays empty.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  Picture picture;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return picture;
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  start();
  Window mapped = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (mapped == 0 && std::chrono::steady_clock::now() < deadline) {
    if (XPending(display) == 0) {
      pollfd wait{ConnectionNumber(display), POLLIN, 0};
      poll(&wait, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.event != root) continue;
    if (is_main_window(display, event.xmap.window)) mapped = event.xmap.window;
  }
  if (mapped != 0) {
    std::this_thread::sleep_for(after);
    picture = picture_of(display, mapped);
  }
  XCloseDisplay(display);
  return picture;
}

Picture picture_of_shown_window() {
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  Picture picture;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return picture;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    // Stacked bottom to top: the last main window is the one in front.
    for (unsigned int i = count; i > 0 && picture.width == 0; --i) {
      if (is_main_window(display, children[i - 1])) picture = picture_of(display, children[i - 1]);
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return picture;
}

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
