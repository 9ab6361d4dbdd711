/*
 * Supplies random values from one file-wide state, or from a script while it lasts, and reads the
 * local time as a Single.
 */
#include "services/random.h"

#include <cstring>

#include "services/host.h"
#include "services/pace.h"

namespace nimbrel {

namespace {

std::uint32_t randomState = initialRandomState;
std::span<const Single> script;

}  // namespace

void SeedRandom(double seed) {
  std::uint64_t bits;  // std::memcpy, not std::bit_cast: the browser build's libc++ lacks it
  std::memcpy(&bits, &seed, sizeof bits);
  const auto high = static_cast<std::uint32_t>(bits >> 32);
  const std::uint32_t folded = (high >> 16) ^ (high & 0xFFFF);
  // The low 8 bits survive, so the result also depends on earlier draws: seed 1.0 folds to 0x3FF0
  // and turns state 0x050000 into 0x3FF000.
  randomState = (randomState & 0xFF) | folded << 8;
}

Single NextRandom() {
  Charge(Cost::nextRandom);
  if (!script.empty()) {
    const Single value = script.front();
    script = script.subspan(1);
    return value;
  }
  // Unsigned wrapping at 32 bits does no harm, since the mask keeps only the low 24.
  randomState = (randomState * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFF;
  return static_cast<Single>(randomState) / 16777216.0f;  // exact: 24 bits
}

std::uint32_t RandomState() {
  return randomState;
}

void ResetRandom() {
  randomState = initialRandomState;
  script = {};
}

void ScriptRandom(std::span<const Single> values) {
  script = values;
}

Single TimeOfDay() {
  const LocalTime now = CurrentHost().ReadLocalTime();
  // 01:00:00.50 gives 360050, hence 3600.5 seconds.
  const long hundredths = ((now.hour * 60L + now.minute) * 60L + now.second) * 100L + now.hundredth;
  return static_cast<Single>(static_cast<Extended>(hundredths) / 100.0);
}

}  // namespace nimbrel
