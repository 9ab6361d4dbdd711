// The window's icon: the recorder's icon of that size (tools/icon.h), made
// part of the program at build time (tools/icon_source.cpp).
#pragma once

#include <array>
#include <cstdint>

namespace nimbrel {

inline constexpr int windowIconSize = 64;

// Its greys, 0 to 255, row by row.
extern const std::array<std::uint8_t, windowIconSize * windowIconSize> windowIconGreys;

}  // namespace nimbrel
