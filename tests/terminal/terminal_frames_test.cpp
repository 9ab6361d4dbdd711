// The terminal host's frames on a clock of the test's own: how many a second
// of drawing gives, and what a slow terminal costs.
#include "host/terminal/terminal_frames.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

// A second less a millisecond: a second's frames, not the next second's first.
constexpr Nanoseconds secondNs = 999'000'000;

// Frames made in [0, spanNs) by a host that asks for one whenever the last
// wait ends, waiting `lookNs` at most (0: until the next frame is due) and
// taking `drawNs` to make each.
int FramesMade(Nanoseconds spanNs, Nanoseconds lookNs, Nanoseconds drawNs = 0) {
  TerminalFrames frames;
  int made = 0;
  for (Nanoseconds nowNs = 0; nowNs < spanNs;) {
    if (frames.Take(nowNs)) {
      ++made;
      nowNs += drawNs;
    }
    const Nanoseconds dueNs = frames.NextNs() > nowNs ? frames.NextNs() : nowNs;
    nowNs = lookNs != 0 && nowNs + lookNs < dueNs ? nowNs + lookNs : dueNs;
  }
  return made;
}

TEST(TerminalFramesTest, ThirtyASecond) {
  const struct {
    const char* name;
    Nanoseconds lookNs, drawNs;
    int made;
  } cases[] = {
      {"asleep until each is due", 0, 0, 30},
      {"woken every millisecond (keys, the show's changes)", 1'000'000, 0, 30},
      // The interval runs from the frame's start, its making included.
      {"20 ms to make each frame", 0, 20'000'000, 30},
  };
  for (const auto& c : cases) EXPECT_EQ(FramesMade(secondNs, c.lookNs, c.drawNs), c.made) << c.name;
}

TEST(TerminalFramesTest, TheNextFrameIsAnIntervalAfterTheLast) {
  TerminalFrames frames;
  EXPECT_TRUE(frames.Take(5));
  EXPECT_FALSE(frames.Take(5));
  EXPECT_FALSE(frames.Take(33'333'337));
  EXPECT_TRUE(frames.Take(33'333'338));
  // Late by half a second: the next is an interval after this one.
  EXPECT_TRUE(frames.Take(600'000'000));
  EXPECT_EQ(frames.NextNs(), 633'333'333u);
}

}  // namespace
}  // namespace nimbrel
