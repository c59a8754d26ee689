#pragma once

// The window icon: the launcher's .ico carried in the program, turned into
// RGBA pixels the window system takes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace shell {

struct Icon {
  std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Colour pixels as blue, green, red, alpha to red, green, blue, alpha. An
// icon whose alpha is 0 everywhere predates alpha channels: its transparency
// comes from the mask (mask pixel's first byte 0 means opaque).
std::vector<std::uint8_t> icon_pixels_to_rgba(std::vector<std::uint8_t> bgra,
                                              std::span<const std::uint8_t> mask_bgra);

// The size to load the icon at: the system's large-icon size, or 32 when the
// system reports none.
std::uint32_t large_icon_size(int reported);

// Reads the image of an .ico file that best fits `size` (32-bit colour
// images only; the AND mask is honoured as above).
base::Result<Icon, std::string> read_ico(std::string_view file, std::uint32_t size);

}  // namespace shell
