// The program's icon, drawn from the show's own picture: the pillar
// generator's last picture, a square of it as the screen shows it (mode 13h's
// pixels are 1.2 times as tall as wide), each icon pixel the mean of the
// picture it covers. Small icons take a smaller square, so that the pillars
// stay a few pixels wide.
#pragma once

#include <array>
#include <string_view>

#include "show/scenes.h"
#include "tools/png_image.h"

namespace nimbrel {

// The sizes drawn, in pixels a side: the desktop's icon theme's, and 192 and
// 512 for the page's web app manifest.
inline constexpr std::array<int, 10> iconSizes = {16, 22, 24, 32, 48, 64, 128, 192, 256, 512};

// The scene whose picture the icon shows: the pillar generator, the last effect.
inline constexpr std::string_view iconScene = scenes[10].name;
static_assert(scenes[10].mode == ScreenMode::vga13h);

// The icon at `size` pixels a side, in 64 greys, from a mode 13h picture
// whose colours are greys.
IndexedImage DrawIcon(const IndexedImage& picture, int size);

}  // namespace nimbrel
