// The arithmetic of the show's numbers.
//
// Every numeric variable of the show is a Single (IEEE single precision) that
// holds a whole number. Intermediate values of an expression are carried in the
// x87 80-bit extended format (long double on x86-64) and rounded to the nearest
// Single when they are assigned; comparisons compare exact values. The
// conversions below turn such values into the integers the screen takes; a value
// out of their range is the run-time error "Overflow".
#pragma once

#include <cstdint>

namespace nimbrel {

using Single = float;
using Extended = long double;

// The largest whole number not greater than v, still unrounded.
Extended FloorSingle(Extended v);

// v rounded to the nearest whole number, halves to even, as a 16-bit integer.
std::int16_t RoundToInt(Extended v);

// v rounded to the nearest integer, halves to even, as a 32-bit integer: how
// the screen operations read a coordinate before taking its low 16 bits.
std::int32_t RoundToInt32(Extended v);

// The pixel coordinate of a Single point value: its low 16 bits, signed.
std::int16_t PixelCoordinate(Single v);

// Assignment to a Single: rounds to nearest, and a value too large for a Single
// is "Overflow".
Single ToSingle(Extended v);

}  // namespace nimbrel
