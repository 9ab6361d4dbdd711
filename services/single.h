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
// is the run-time error "Overflow".
#pragma once

#include <cstdint>

namespace nimbrel {

using Single = float;
using Extended = double;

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
