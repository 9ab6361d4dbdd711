// Exact picture comparison for tests. On a mismatch the actual, expected and
// difference images are written as PNG files beside the test's output
// (test-pictures/ in the working directory) and the first differences are named.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/png_image.h"

namespace nimbrel::testing {

// An image of the mode's size and palette, every pixel `fill`.
IndexedImage BlankPicture(int width, int height, std::uint8_t fill = 0);

// Reads an 8-bit indexed PNG as written by WritePng (palette as 6-bit components).
IndexedImage ReadPng(const std::string& path);

::testing::AssertionResult SamePicture(const IndexedImage& actual, const IndexedImage& expected,
                                       const std::string& name);

}  // namespace nimbrel::testing

#define EXPECT_SAME_PICTURE(actual, expected, name) \
  EXPECT_TRUE(::nimbrel::testing::SamePicture((actual), (expected), (name)))
