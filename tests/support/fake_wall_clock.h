// A wall clock for the pacer that moves only when told to, or when the pacer
// sleeps, so that a paced run takes no real time. A sleep until a keystroke
// moves it on to the next keystroke of `typing` and pushes that, stamped with
// its time, as a host's keyboard would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "services/keyboard.h"
#include "services/pacer.h"

namespace nimbrel::testing {

class FakeWallClock : public WallClock {
 public:
  static constexpr Nanoseconds startNs = 1'000'000'000;  // the steady clock is far from 0 too

  struct Typed {
    Nanoseconds atNs;  // wall time
    Keystroke keystroke;
  };

  Nanoseconds nowNs = startNs;
  std::vector<Nanoseconds> wakeTimesNs;
  std::deque<Typed> typing;
  int keystrokeSleeps = 0;

  Nanoseconds Now() override { return nowNs; }
  void SleepUntil(Nanoseconds wallNs) override {
    wakeTimesNs.push_back(wallNs);
    nowNs = std::max(nowNs, wallNs);
  }
  void SleepUntilKeystroke() override {
    ++keystrokeSleeps;
    if (typing.empty()) {
      // A real host would sleep for ever: Enter ends the wait, and the test fails.
      ADD_FAILURE() << "the show sleeps for a keystroke and none is to be typed";
      keyQueue.Push(enterKey, nowNs);
      return;
    }
    nowNs = std::max(nowNs, typing.front().atNs);
    keyQueue.Push(typing.front().keystroke, typing.front().atNs);
    typing.pop_front();
  }
};

}  // namespace nimbrel::testing
