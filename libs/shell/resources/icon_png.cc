// qn-icon-png: one image of the launcher's .ico as a PNG file, for the icon
// theme of the desktop the launcher installs into.
//
//   qn-icon-png ICO SIZE OUT.png
//
// Fails unless the .ico holds an image of exactly SIZE pixels: the theme
// folder names the size, so a scaled neighbour would be a lie.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "shell/icon.h"

namespace {

int write_png(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: qn-icon-png ICO SIZE OUT.png\n", stderr);
    return 2;
  }
  std::uint32_t size = 0;
  const std::string_view size_text(argv[2]);
  const auto [end, failed] = std::from_chars(size_text.begin(), size_text.end(), size);
  if (failed != std::errc() || end != size_text.end() || size == 0) {
    std::fprintf(stderr, "qn-icon-png: %s is not a size\n", argv[2]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  auto icon = shell::read_ico(file, size);
  if (!icon) {
    std::fprintf(stderr, "qn-icon-png: %s: %s\n", argv[1], icon.error().c_str());
    return 1;
  }
  if (icon->width != size || icon->height != size) {
    std::fprintf(stderr, "qn-icon-png: %s holds no %ux%u image\n", argv[1], size, size);
    return 1;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(size), static_cast<int>(size),
                                               static_cast<int>(size * 4), nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, argv[3], "png", &error, nullptr) != FALSE;
  g_object_unref(pixbuf);
  if (!saved) {
    std::fprintf(stderr, "qn-icon-png: %s: %s\n", argv[3], error ? error->message : "not saved");
    if (error) g_error_free(error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return write_png(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qn-icon-png: %s\n", e.what());
    return 1;
  }
}
