/*
 * Checks how icon pixels become the RGBA rows a window takes, from single bytes up to a whole icon
 * file. The pixel tests feed byte lists straight to the converter, and the size test checks its
 * fallback. The file tests build a small icon in memory with ico() and pass it through read_ico,
 * which adds header checks, row order and the mask bits. The last test reads the icon that
 * build_app_context supplies, so it also covers the picture the launcher itself carries.
 */
#include "shell/icon.h"

#include <gtest/gtest.h>

#include "shell/context.h"

namespace shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One non-zero alpha byte anywhere makes the whole image keep its own alpha. When every alpha byte
// is 0, the mask decides pixel by pixel, with four mask bytes to a pixel and the first of them
// read.
TEST(IconPixels, ConvertsBgraToRgbaUsingTheMaskOnlyWithoutAlpha) {
  struct Case {
    const char* name;
    Bytes colour;
    Bytes mask;
    Bytes rgba;
  };
  // In the third case the second pixel is 5, 6, 7, 0 and its mask begins with 255, so it comes out
  // as 7, 6, 5 with alpha 0. A pixel past the mask's end is clear as well.
  const Case cases[] = {
      {"own alpha is kept, mask ignored",
       {1, 2, 3, 4, 5, 6, 7, 0},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {3, 2, 1, 4, 7, 6, 5, 0}},
      {"one alpha byte is enough to keep alpha",
       {1, 2, 3, 0, 5, 6, 7, 1},
       {0, 0, 0, 0, 255, 255, 255, 0},
       {3, 2, 1, 0, 7, 6, 5, 1}},
      {"no alpha: mask byte 0 is opaque, else clear",
       {1, 2, 3, 0, 5, 6, 7, 0},
       {0, 9, 9, 9, 255, 255, 255, 0},
       {3, 2, 1, 255, 7, 6, 5, 0}},
      {"only the first mask byte counts", {1, 2, 3, 0}, {1, 0, 0, 0}, {3, 2, 1, 0}},
      {"a shorter mask covers only its pixels",
       {1, 2, 3, 0, 5, 6, 7, 0},
       {0, 0, 0, 0},
       {3, 2, 1, 255, 7, 6, 5, 0}},
      {"no pixels", {}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icon_pixels_to_rgba(c.colour, c.mask), c.rgba) << c.name;
  }
}

// Negative sizes fall back like zero; from 1 upwards the size is kept.
TEST(IconPixels, ALargeIconSizeOfZeroBecomes32) {
  EXPECT_EQ(large_icon_size(0), 32u);
  EXPECT_EQ(large_icon_size(-4), 32u);
  EXPECT_EQ(large_icon_size(1), 1u);
  EXPECT_EQ(large_icon_size(48), 48u);
}

// A 2x2 icon file with one image of `bits` bits per pixel.
std::string ico(std::uint16_t bits, const Bytes& colour_bottom_up, const Bytes& mask_rows) {
  // Icon files are little-endian, so the low byte goes first: 40 is written as 28 00 in hex.
  auto u16 = [](std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
  };
  auto u32 = [&](std::string& s, std::uint32_t v) {
    u16(s, v & 0xffff);
    u16(s, v >> 16);
  };
  std::string image;
  u32(image, 40);
  u32(image, 2);
  // The height in an icon's bitmap header counts the colour rows and the mask rows together, so a
  // picture 2 pixels high says 4.
  u32(image, 4);
  u16(image, 1);
  u16(image, bits);
  // These 24 bytes fill the header up to the 40 it declares, after the 16 written above.
  for (int i = 0; i < 6; ++i) u32(image, 0);
  for (auto b : colour_bottom_up) image += static_cast<char>(b);
  for (auto b : mask_rows) image += static_cast<char>(b);
  std::string file;
  u16(file, 0);
  u16(file, 1);
  u16(file, 1);
  file += '\x02';
  file += '\x02';
  file += '\0';
  file += '\0';
  u16(file, 1);
  u16(file, bits);
  u32(file, static_cast<std::uint32_t>(image.size()));
  // The image starts right after the 6-byte file header and the one 16-byte directory entry.
  u32(file, 22);
  return file + image;
}

TEST(ReadIco, FlipsRowsAndAppliesTheAndMask) {
  // Bottom row first; all alpha 0, so the mask decides. Mask rows (4 bytes
  // each, bottom-up): the bottom-left pixel is transparent.
  Bytes colour = {10, 20, 30, 0, 11, 21, 31, 0, 12, 22, 32, 0, 13, 23, 33, 0};
  Bytes mask = {0x80, 0, 0, 0, 0x00, 0, 0, 0};
  auto icon = read_ico(ico(32, colour, mask), 32);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->height, 2u);
  // The file's second row comes out first, and 12, 22, 32 turns into 32, 22, 12. The masked pixel
  // keeps its colour and gets alpha 0.
  EXPECT_EQ(icon->rgba, (Bytes{32, 22, 12, 255, 33, 23, 13, 255, 30, 20, 10, 0, 31, 21, 11, 255}));
}

TEST(ReadIco, RefusesWhatItCannotShow) {
  EXPECT_EQ(read_ico(ico(1, Bytes(8, 0), Bytes(8, 0)), 32).error(),
            "monochrome icons are not supported");
  // Four colour bytes stand where a 2x2 picture at 32 bits needs sixteen.
  EXPECT_FALSE(read_ico(ico(32, Bytes(4, 0), {}), 32));  // cut short
  EXPECT_FALSE(read_ico("", 32));
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  EXPECT_FALSE(read_ico(std::string("\0\0\1\0\0\0", 6), 32));  // no images
}

TEST(ReadIco, TheLaunchersOwnIconIsReadAt32) {
  ShellContext context = build_app_context({});
  ASSERT_TRUE(context.default_window_icon);
  const Icon& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
  EXPECT_EQ(icon.rgba[3], 0) << "the corner is transparent";
  // Row 16, column 16 of a 32-pixel-wide picture: pixel 528, byte 2112.
  const size_t centre = size_t{4} * (16 * 32 + 16);
  EXPECT_EQ((Bytes{icon.rgba.begin() + centre, icon.rgba.begin() + centre + 4}),
            (Bytes{0xd4, 0xaf, 0x37, 0xff}))
      << "the centre is the gold disc";
}

}  // namespace
}  // namespace shell
