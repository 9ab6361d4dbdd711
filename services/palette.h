// The IBM VGA default 256-colour palette, in 6-bit components.
#pragma once

#include <array>
#include <cstdint>

namespace nimbrel {

struct Rgb6 {
  std::uint8_t red, green, blue;  // 0 to 63
  friend constexpr bool operator==(Rgb6, Rgb6) = default;
};

using Palette = std::array<Rgb6, 256>;

namespace palette_detail {

inline constexpr std::array<Rgb6, 16> standardColours = {{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

inline constexpr std::array<std::uint8_t, 16> greyRamp = {0,  5,  8,  11, 14, 17, 20, 24,
                                                          28, 32, 36, 40, 45, 50, 56, 63};

// Entries 32 to 247: nine blocks of 24 hues, each from five levels L < a < b < c < H.
inline constexpr std::array<std::array<std::uint8_t, 5>, 9> hueBlockLevels = {{
    {0, 16, 31, 47, 63},
    {31, 39, 47, 55, 63},
    {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},
    {14, 17, 21, 24, 28},
    {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},
    {8, 10, 12, 14, 16},
    {11, 12, 13, 15, 16},
}};

// The 24 hues of a block as indices into its levels (0 = L ... 4 = H): a walk
// around the colour wheel from blue through magenta, red, yellow and green.
inline constexpr std::array<std::array<std::uint8_t, 3>, 24> hueLevelIndices = {{
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
}};

constexpr Palette MakeDefaultPalette() {
  Palette palette{};  // entries 248 to 255 stay black
  for (int i = 0; i < 16; ++i) palette[i] = standardColours[i];
  for (int i = 0; i < 16; ++i) palette[16 + i] = {greyRamp[i], greyRamp[i], greyRamp[i]};
  for (int block = 0; block < 9; ++block) {
    const auto& levels = hueBlockLevels[block];
    for (int hue = 0; hue < 24; ++hue) {
      const auto& index = hueLevelIndices[hue];
      palette[32 + 24 * block + hue] = {levels[index[0]], levels[index[1]], levels[index[2]]};
    }
  }
  return palette;
}

}  // namespace palette_detail

inline constexpr Palette defaultPalette = palette_detail::MakeDefaultPalette();

// A 6-bit component as an 8-bit channel, rounded: 63 is 255, 42 is 170.
constexpr std::uint8_t To8Bit(std::uint8_t component) {
  return static_cast<std::uint8_t>((component * 255 + 31) / 63);
}

}  // namespace nimbrel
