#include "services/single.h"

#include <cmath>
#include <limits>

#include "services/runtime_error.h"

namespace nimbrel {

namespace {

// v rounded to a whole number, halves to even, without a call into the maths
// library: adding and taking away 2^52 leaves no bits below the units, and the
// default rounding mode rounds halves to even. Values of 2^52 and more are
// whole already; NaN stays NaN.
Extended RoundHalfEven(Extended v) {
  constexpr Extended unitsOnly = 0x1p52;
  static_assert(std::numeric_limits<Extended>::digits == 53);
  if (!(std::fabs(v) < unitsOnly)) return v;
  const Extended magnitude = (std::fabs(v) + unitsOnly) - unitsOnly;
  return std::copysign(magnitude, v);
}

// Rounds to nearest, ties to even; NaN and values outside [low, high] are
// "Overflow" (NaN fails both comparisons).
Extended RoundInRange(Extended v, Extended low, Extended high) {
  const Extended rounded = RoundHalfEven(v);
  if (!(rounded >= low && rounded <= high)) RunTimeError(overflowMessage);
  return rounded;
}

}  // namespace

Extended FloorSingle(Extended v) {
  if (!(std::fabs(v) < 0x1p52)) return v;  // whole already, or NaN
  // Cut toward zero, then one less where that went up (a negative fraction):
  // integer arithmetic, so the compiler makes no branch of it, which for the
  // show's random values the processor would guess wrong half the time.
  const auto whole = static_cast<std::int64_t>(v);
  return static_cast<Extended>(whole - (v < static_cast<Extended>(whole)));
}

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
