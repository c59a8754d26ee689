/*
 * Turns BGRA icon pixels into RGBA and picks 32 as the icon size when none is reported.
 */
#include "shell/icon.h"

#include <algorithm>
#include <utility>

namespace shell {

std::vector<std::uint8_t> icon_pixels_to_rgba(std::vector<std::uint8_t> bgra,
                                              std::span<const std::uint8_t> mask_bgra) {
  const size_t pixels = bgra.size() / 4;
  bool any_alpha = false;
  for (size_t i = 0; i < pixels; ++i) any_alpha = any_alpha || bgra[4 * i + 3] != 0;
  // All alpha bytes being 0 means the image carries no transparency, so the mask decides: 0 gives
  // 255, anything else 0.
  if (!any_alpha) {
    const size_t masked = std::min(pixels, mask_bgra.size() / 4);
    for (size_t i = 0; i < masked; ++i) bgra[4 * i + 3] = mask_bgra[4 * i] == 0 ? 255 : 0;
  }
  for (size_t i = 0; i < pixels; ++i) std::swap(bgra[4 * i], bgra[4 * i + 2]);
  return bgra;
}

std::uint32_t large_icon_size(int reported) {
  return reported < 1 ? 32 : static_cast<std::uint32_t>(reported);
}

}  // namespace shell
