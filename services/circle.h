// DrawCircle: an integer midpoint circle with a vertical scale per mode.
//
// In mode 13h a pixel is 1.2 times as tall as wide on the 4:3 picture, so every
// vertical distance v of the outline is drawn as (213 v + 128) / 256, about 5/6
// of it; in mode 12h the scale is 1. Each step of the midpoint loop plots its
// eight points in a fixed order; points off the screen are skipped.
#pragma once

#include <cstdint>

#include "services/single.h"

namespace nimbrel {

void DrawCircle(Single x, Single y, Single radius, std::int16_t colour);

}  // namespace nimbrel
