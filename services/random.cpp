/*
 * Seeds and resets the single state that NextRandom advances, and hands out a test's scripted
 * values in its place.
 */
#include "services/random.h"

#include <cstring>

#include "services/host.h"

namespace nimbrel {

void SeedRandom(double seed) {
  std::uint64_t bits;  // std::memcpy, not std::bit_cast: the browser build's libc++ lacks it
  std::memcpy(&bits, &seed, sizeof bits);
  const auto high = static_cast<std::uint32_t>(bits >> 32);
  const std::uint32_t folded = (high >> 16) ^ (high & 0xFFFF);
  // The low byte survives, so equal seeds repeat a sequence only from equal low bytes. Seed 1.0
  // folds to 0x3FF0, turning 0x050000 into 0x3FF000.
  randomGenerator.state = (randomGenerator.state & 0xFF) | folded << 8;
}

Single NextScriptedRandom() {
  // front() needs a non-empty script; NextRandom tests that before calling.
  const Single value = randomGenerator.script.front();
  randomGenerator.script = randomGenerator.script.subspan(1);
  return value;
}

std::uint32_t RandomState() {
  return randomGenerator.state;
}

void ResetRandom() {
  randomGenerator = {};
}

void ScriptRandom(std::span<const Single> values) {
  randomGenerator.script = values;
}

Single TimeOfDay() {
  const LocalTime now = CurrentHost().ReadLocalTime();
  // Whole hundredths keep the sum exact until the division: 23:59:59.99 gives 8639999.
  const long hundredths = ((now.hour * 60L + now.minute) * 60L + now.second) * 100L + now.hundredth;
  return static_cast<Single>(static_cast<Extended>(hundredths) / 100.0);
}

}  // namespace nimbrel
