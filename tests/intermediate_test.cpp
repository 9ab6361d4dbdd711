// The show's intermediate values are carried in doubles (services/single.h).
// These tests go through every value the show can form and check that the
// double result is the exact one, computed here with integers alone, and, on
// a machine whose long double is the 80-bit extended format, that it is the
// extended format's too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "host/headless/headless.h"
#include "services/services.h"
#include "show/show.h"
#include "tests/support/program_start.h"

namespace nimbrel {
namespace {

constexpr bool haveExtended = std::numeric_limits<long double>::digits == 64;

class IntermediateTest : public testing::ProgramStartTest {};

// FloorSingle(NextRandom() * m) for the whole numbers m the effects use. The
// generator visits every one of its 2^24 states once a period.
TEST_F(IntermediateTest, RandomTimesWholeNumberFloorsExactlyForEveryState) {
  for (const int multiplier : {320, 200, 40, 2}) {
    SCOPED_TRACE(multiplier);
    std::uint32_t mismatches = 0;
    for (std::uint32_t i = 0; i < (1u << 24); ++i) {
      const Single random = NextRandom();
      const Extended floor = FloorSingle(random * static_cast<Extended>(multiplier));
      const auto exact = static_cast<Extended>((std::uint64_t{RandomState()} * multiplier) >> 24);
      bool same = floor == exact;
      if constexpr (haveExtended) {
        same = same && std::floor(static_cast<long double>(random) * multiplier) == exact;
      }
      if (!same && ++mismatches <= 5) ADD_FAILURE() << "state " << RandomState();
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(RandomState(), initialRandomState);
  }
}

// N / 100 rounded to the nearest Single, ties to even, with integers alone:
// N * 2^shift / 100 is brought to 24 significant bits and rounded.
Single NearestSingleOfHundredths(std::uint32_t hundredths) {
  if (hundredths == 0) return 0;
  int shift = 0;
  while ((std::uint64_t{hundredths} << shift) / 100 < (1u << 23)) ++shift;
  const std::uint64_t scaled = std::uint64_t{hundredths} << shift;
  std::uint64_t quotient = scaled / 100;
  const std::uint64_t remainder = scaled % 100;
  if (remainder * 2 > 100 || (remainder * 2 == 100 && quotient % 2 == 1)) ++quotient;
  return std::ldexp(static_cast<Single>(quotient), -shift);  // exact: 24 bits, or 2^24
}

TEST_F(IntermediateTest, TimeOfDayIsTheNearestSingleForEveryHundredth) {
  std::uint32_t mismatches = 0;
  for (std::uint32_t n = 0; n < 24 * 60 * 60 * 100; ++n) {
    const int seconds = static_cast<int>(n / 100);
    host_.fixedTime =
        LocalTime{seconds / 3600, seconds / 60 % 60, seconds % 60, static_cast<int>(n % 100)};
    const Single time = TimeOfDay();
    bool same = time == NearestSingleOfHundredths(n);
    if constexpr (haveExtended) {
      same = same && time == static_cast<Single>(static_cast<long double>(n) / 100.0L);
    }
    if (!same && ++mismatches <= 5) ADD_FAILURE() << n << " hundredths";
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(IntermediateTest, ReferenceRoundingOfHundredths) {
  // 23:59:59.99 and a hundredth, 0.01 (0x3C23D70A).
  EXPECT_EQ(NearestSingleOfHundredths(8639999), 86399.9921875f);
  EXPECT_EQ(NearestSingleOfHundredths(1), 0.01f);
  EXPECT_EQ(NearestSingleOfHundredths(4320000), 43200.0f);
}

}  // namespace
}  // namespace nimbrel
