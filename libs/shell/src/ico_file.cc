// Reads the launcher's .ico file the way the system's icon loader would:
// the directory entry closest to the asked size, its 32-bit colour bitmap
// and its AND mask, rows stored bottom-up.

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "shell/icon.h"

namespace shell {

namespace {

// Little-endian: bytes 0x20 0x01 read as 0x0120, or 288. The casts to unsigned stop a byte of 0x80
// or more from spreading its sign bit. The caller must have checked that both bytes exist.
std::uint32_t read_u16(std::string_view bytes, size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8);
}

std::uint32_t read_u32(std::string_view bytes, size_t at) {
  return read_u16(bytes, at) | (read_u16(bytes, at + 2) << 16);
}

}  // namespace

base::Result<Icon, std::string> read_ico(std::string_view file, std::uint32_t size) {
  if (file.size() < 6 || read_u16(file, 0) != 0 || read_u16(file, 2) != 1) {
    return base::fail(std::string("not an icon file"));
  }
  const std::uint32_t count = read_u16(file, 4);
  // A 6-byte header is followed by 16 bytes for each image, so three images need at least 54
  // bytes. This check covers the directory reads below.
  if (count == 0 || file.size() < 6 + 16 * static_cast<size_t>(count)) {
    return base::fail(std::string("the icon file has no images"));
  }
  size_t best = 0;
  std::uint32_t best_distance = std::numeric_limits<std::uint32_t>::max();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t width = static_cast<std::uint8_t>(file[6 + 16 * i]);
    // The width has one byte, in which 0 stands for 256.
    if (width == 0) width = 256;
    std::uint32_t distance = width > size ? width - size : size - width;
    // Strictly less, so the earlier entry wins a tie: asked for 32, widths 16 and 48 are both 16
    // away and the first listed is kept.
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  const size_t entry = 6 + 16 * best;
  const std::uint32_t length = read_u32(file, entry + 8);
  const std::uint32_t offset = read_u32(file, entry + 12);
  // The length is compared with what remains after the offset, as the sum of two 32-bit values
  // could wrap. The minimum of 40 covers the header reads below.
  if (offset > file.size() || length > file.size() - offset || length < 40) {
    return base::fail(std::string("the icon image lies outside the file"));
  }
  std::string_view image = file.substr(offset, length);
  if (image.substr(0, 4) == "\x89PNG") {
    return base::fail(std::string("compressed icons are not supported"));
  }
  const std::uint32_t header = read_u32(image, 0);
  const auto width = static_cast<std::int32_t>(read_u32(image, 4));
  const auto doubled_height = static_cast<std::int32_t>(read_u32(image, 8));
  const std::uint32_t bits = read_u16(image, 14);
  // The stored height counts the colour rows and the mask rows together, so a 32-pixel icon says
  // 64 and an odd number is refused. The limit of 1024 bounds each buffer below to 4 MiB.
  if (header < 40 || width <= 0 || width > 1024 || doubled_height <= 0 || doubled_height % 2 != 0 ||
      doubled_height / 2 > 1024) {
    return base::fail(std::string("the icon image has a bad header"));
  }
  if (bits == 1) return base::fail(std::string("monochrome icons are not supported"));
  if (bits != 32) return base::fail(std::to_string(bits) + "-bit icons are not supported");
  const auto w = static_cast<size_t>(width);
  const auto h = static_cast<size_t>(doubled_height / 2);
  const size_t colour_row = 4 * w;
  // Mask rows hold one bit a pixel, padded to 4 bytes: 48 pixels need 6 bytes but take 8.
  const size_t mask_row = (w + 31) / 32 * 4;
  if (image.size() < header + h * colour_row + h * mask_row) {
    return base::fail(std::string("the icon image is cut short"));
  }
  std::vector<std::uint8_t> colour(4 * w * h);
  std::vector<std::uint8_t> mask(4 * w * h);
  for (size_t y = 0; y < h; ++y) {
    const size_t stored = h - 1 - y;  // bottom-up
    const size_t colour_at = header + stored * colour_row;
    const size_t mask_at = header + h * colour_row + stored * mask_row;
    for (size_t x = 0; x < w; ++x) {
      for (size_t c = 0; c < 4; ++c) {
        colour[4 * (y * w + x) + c] = static_cast<std::uint8_t>(image[colour_at + 4 * x + c]);
      }
      const auto bits_byte = static_cast<std::uint8_t>(image[mask_at + x / 8]);
      // The leftmost pixel is the highest bit: x = 10 is bit 5 of the row's second byte.
      const bool transparent = (bits_byte >> (7 - x % 8)) & 1;
      // The mask is widened to four bytes a pixel to match what icon_pixels_to_rgba expects; it
      // looks at the first of them.
      for (size_t c = 0; c < 3; ++c) mask[4 * (y * w + x) + c] = transparent ? 0xFF : 0;
    }
  }
  return Icon{icon_pixels_to_rgba(std::move(colour), mask), static_cast<std::uint32_t>(w),
              static_cast<std::uint32_t>(h)};
}

}  // namespace shell
