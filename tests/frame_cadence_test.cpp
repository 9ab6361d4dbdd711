// The window's frames on a clock of the test's own: how many a second of
// drawing gives at the display's rate, and what a late frame costs.
#include "host/common/frame_cadence.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

// A second less a millisecond: a second's frames, not the next second's first.
constexpr Nanoseconds secondNs = 999'000'000;

// Frames drawn in [0, spanNs) by a window that draws each as soon as it is
// due (the time it was due is the one the window reads) and takes `drawNs`
// to draw it.
int FramesDrawn(FrameCadence& frames, Nanoseconds spanNs, Nanoseconds drawNs = 0) {
  int drawn = 0;
  for (Nanoseconds nowNs = 0; nowNs < spanNs;) {
    if (frames.Due(nowNs)) {
      ++drawn;
      frames.Drawn(nowNs);
      nowNs += drawNs;
    }
    if (frames.NextNs() > nowNs) nowNs = frames.NextNs();
  }
  return drawn;
}

TEST(FrameCadenceTest, OneFrameARefreshOfTheDisplay) {
  const struct {
    const char* name;
    int refreshHz;
    int framesASecond;
  } cases[] = {
      {"a display of 60 Hz", 60, 60},
      {"144 Hz", 144, 144},
      {"30 Hz", 30, 30},
      {"a display that reports no rate", 0, 60},
      {"a rate below zero", -1, 60},
  };
  for (const auto& c : cases) {
    FrameCadence frames;
    frames.SetRefreshHz(c.refreshHz);
    EXPECT_EQ(FramesDrawn(frames, secondNs), c.framesASecond) << c.name;
  }
}

TEST(FrameCadenceTest, BeforeTheDisplayIsAskedTheFallbackRate) {
  FrameCadence frames;
  EXPECT_EQ(FramesDrawn(frames, secondNs), 60);
}

TEST(FrameCadenceTest, FramesMissedAreLetGoNotDrawnInABurst) {
  FrameCadence frames;
  frames.SetRefreshHz(60);
  ASSERT_TRUE(frames.Due(0));
  frames.Drawn(0);
  EXPECT_FALSE(frames.Due(16'666'665));
  EXPECT_TRUE(frames.Due(16'666'666));
  // The program was stopped for a second: the next frame is one interval
  // after the one drawn then, not at once.
  frames.Drawn(1'000'000'000);
  EXPECT_EQ(frames.NextNs(), 1'016'666'666u);
  // A draw that takes 20 ms, longer than an interval: 1 s gives 50.
  FrameCadence slow;
  slow.SetRefreshHz(60);
  EXPECT_EQ(FramesDrawn(slow, secondNs, 20'000'000), 50);
}

}  // namespace
}  // namespace nimbrel
