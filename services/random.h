// The random numbers, the time of day that seeds them, and the test seam.
//
// The generator is a 24-bit linear congruential one: state x becomes
// (x * 0xFD43FD + 0xC39EC3) mod 2^24, and each value is x / 2^24. SeedRandom
// replaces bits 8 to 23 of the state by a 16-bit fold of the seed's upper word.
#pragma once

#include <cstdint>
#include <span>

#include "services/pace.h"
#include "services/single.h"

namespace nimbrel {

inline constexpr std::uint32_t initialRandomState = 0x050000;

// The generator's state and the tests' script; the show's thread only.
struct RandomGenerator {
  std::uint32_t state = initialRandomState;
  std::span<const Single> script;
};
inline RandomGenerator randomGenerator;

void SeedRandom(double seed);

Single NextScriptedRandom();  // out of line: only the tests script values

// Inline: the effects take one for nearly every dot.
inline Single NextRandom() {
  Charge(Cost::nextRandom);
  if (!randomGenerator.script.empty()) [[unlikely]]
    return NextScriptedRandom();
  randomGenerator.state = (randomGenerator.state * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFF;
  return static_cast<Single>(randomGenerator.state) / 16777216.0f;  // exact: 24 bits
}

std::uint32_t RandomState();
void ResetRandom();  // program start: the initial state, no script

// For tests: while values of the script remain, NextRandom returns them in
// order instead of advancing the generator, so a worked example can be played
// exactly. The span must outlive its use.
void ScriptRandom(std::span<const Single> values);

// The local time of day in seconds since midnight, to the hundredth.
Single TimeOfDay();

}  // namespace nimbrel
