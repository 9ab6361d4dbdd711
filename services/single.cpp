#include "services/single.h"

#include <cmath>
#include <limits>

#include "services/runtime_error.h"

namespace nimbrel {

Extended FloorSingle(Extended v) {
  return std::floor(v);
}

namespace {

// Rounds to nearest, ties to even; NaN and values outside [low, high] are
// "Overflow" (NaN fails both comparisons).
Extended RoundInRange(Extended v, Extended low, Extended high) {
  const Extended rounded = std::nearbyint(v);  // the default rounding mode: ties to even
  if (!(rounded >= low && rounded <= high)) RunTimeError(overflowMessage);
  return rounded;
}

}  // namespace

std::int16_t RoundToInt(Extended v) {
  return static_cast<std::int16_t>(RoundInRange(v, -32768.0, 32767.0));
}

std::int32_t RoundToInt32(Extended v) {
  return static_cast<std::int32_t>(RoundInRange(v, -2147483648.0, 2147483647.0));
}

std::int16_t PixelCoordinate(Single v) {
  // Taking the low 16 bits wraps: 65536 + 5 is pixel 5, 32768 is -32768.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(RoundToInt32(v)));
}

Single ToSingle(Extended v) {
  // Values from the largest Single plus half its last place upward round to
  // infinity; they are caught before the conversion, which C++ leaves undefined.
  constexpr Extended firstTooLarge =
      static_cast<Extended>(std::numeric_limits<Single>::max()) + 0x1p103;
  if (std::isfinite(v) && std::fabs(v) >= firstTooLarge) RunTimeError(overflowMessage);
  return static_cast<Single>(v);
}

}  // namespace nimbrel
