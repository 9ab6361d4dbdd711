// The arithmetic of the show's numbers.
//
// Every numeric variable of the show is a Single (IEEE single precision) that
// holds a whole number. The period machine carries the intermediate values of
// an expression in its 80-bit extended format and rounds them to the nearest
// Single when they are assigned; comparisons compare exact values. Every
// intermediate the show forms is exact in a double as well: a random value
// (24 bits) times a small whole number, sums and differences of whole Singles,
// a time of day in hundredths over 100 (never close enough to halfway between
// two Singles for its rounding to a double to matter). So Extended is a
// double, which every host computes alike; long double is 80 bits on x86-64
// but a slow 128-bit software float in WebAssembly. The conversions below turn
// such values into the integers the screen takes; a value out of their range
// is the run-time error "Overflow". They are inline: the effects call them
// for every random value and every point.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "services/runtime_error.h"

namespace nimbrel {

using Single = float;
using Extended = double;

// v rounded to a whole number, halves to even, without a call into the maths
// library, for v below 2^51 in magnitude: v plus 1.5 * 2^52 lies where a
// double's last place is the unit, so the addition rounds v (halves to even,
// the default rounding mode, 1.5 * 2^52 being even) and the subtraction is
// exact, for either sign. A zero comes back +0, whatever its sign; only
// integers are taken from it.
inline Extended RoundHalfEvenBelow2To51(Extended v) {
  static_assert(std::numeric_limits<Extended>::digits == 53);
  constexpr Extended shift = 0x1.8p52;
  return (v + shift) - shift;
}

// Rounds to nearest, ties to even; NaN and values outside [low, high] are
// "Overflow" (NaN fails both comparisons). The range lies well within 2^51,
// and a v of 2^51 or more in magnitude comes out of RoundHalfEvenBelow2To51
// still at least 2^51 in magnitude (infinite if infinite), so out of it too.
inline Extended RoundInRange(Extended v, Extended low, Extended high) {
  const Extended rounded = RoundHalfEvenBelow2To51(v);
  if (!(rounded >= low && rounded <= high)) RunTimeError(overflowMessage);
  return rounded;
}

// The largest whole number not greater than v, still unrounded.
inline Extended FloorSingle(Extended v) {
  if (!(std::fabs(v) < 0x1p52)) return v;  // whole already, or NaN
  // Cut toward zero, then one less where that went up (a negative fraction):
  // a subtraction of 0 or 1, so the compiler makes no branch of it, which for
  // the show's random values the processor would guess wrong half the time.
  const auto truncated = static_cast<Extended>(static_cast<std::int64_t>(v));
  return truncated - static_cast<Extended>(v < truncated);
}

// v rounded to the nearest whole number, halves to even, as a 16-bit integer.
inline std::int16_t RoundToInt(Extended v) {
  return static_cast<std::int16_t>(RoundInRange(v, -32768.0, 32767.0));
}

// v rounded to the nearest integer, halves to even, as a 32-bit integer: how
// the screen operations read a coordinate before taking its low 16 bits.
inline std::int32_t RoundToInt32(Extended v) {
  return static_cast<std::int32_t>(RoundInRange(v, -2147483648.0, 2147483647.0));
}

// The pixel coordinate of a Single point value: its low 16 bits, signed, of
// RoundToInt32(v). Taking the low 16 bits wraps: 65536 + 5 is pixel 5, 32768
// is -32768. A Single of magnitude 2^31 or more is whole and out of range, so
// the range is tested on v itself; below it the rounding needs no test.
inline std::int16_t PixelCoordinate(Single v) {
  if (!(v >= -0x1p31f && v < 0x1p31f)) RunTimeError(overflowMessage);
  const auto whole = static_cast<std::int32_t>(RoundHalfEvenBelow2To51(v));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole));
}

// Assignment to a Single: rounds to nearest, and a value too large for a Single
// is "Overflow". Values from the largest Single plus half its last place upward
// round to infinity; they are caught before the conversion, which C++ leaves
// undefined.
inline Single ToSingle(Extended v) {
  constexpr Extended firstTooLarge =
      static_cast<Extended>(std::numeric_limits<Single>::max()) + 0x1p103;
  // The magnitude first: for every value the show assigns, one test.
  if (std::fabs(v) >= firstTooLarge && std::isfinite(v)) RunTimeError(overflowMessage);
  return static_cast<Single>(v);
}

// The Single equal to v, or NaN where no Single is: a Single equals v just
// where it equals that, so a loop can test its Single counter against a limit
// of extended precision in single precision.
inline Single SingleEqualTo(Extended v) {
  if (std::isinf(v) || std::fabs(v) <= std::numeric_limits<Single>::max()) {
    const auto single = static_cast<Single>(v);
    if (single == v) return single;
  }
  return std::numeric_limits<Single>::quiet_NaN();
}

}  // namespace nimbrel
