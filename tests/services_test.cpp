#include <gtest/gtest.h>

#include "services/services.h"

namespace nimbrel {
namespace {

TEST(Palette, GreyRamp) {
  EXPECT_EQ(defaultPalette[26], (Rgb6{36, 36, 36}));
}

}  // namespace
}  // namespace nimbrel
