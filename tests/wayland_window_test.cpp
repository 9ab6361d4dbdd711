// The window of our own on Wayland, in the parts that need no compositor:
// its keys as SDL's window gives them, its size and scale, and where it is
// chosen over SDL's window. What it shows is the e2e tests' (sway).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/wayland/key_repeat.h"
#include "host/wayland/surface_size.h"
#include "host/wayland/wayland_keys.h"
#include "host/wayland/wayland_window.h"

namespace nimbrel {
namespace {

struct PressCase {
  const char* name;
  std::uint32_t code, keysym;  // the input code (0 for a virtual keyboard's), the first symbol
  PcKey key;
  char letter;
};

// Input codes from linux/input-event-codes.h, symbols from
// xkbcommon-keysyms.h, PC scan codes from the PC's set 1.
TEST(WaylandKeysTest, AKeyIsThePcKeyAtItsPlaceWithItsLayoutsLetter) {
  const PressCase cases[] = {
      {"A", 30, 'a', {0x1E}, 'a'},
      {"the place of Q carrying a (AZERTY)", 16, 'a', {0x10}, 'a'},
      {"Escape", 1, 0xFF1B, {0x01}, 0},
      {"Enter", 28, 0xFF0D, {0x1C}, 0},
      {"backslash", 43, '\\', {0x2B}, 0},
      {"the ISO key left of Z", 86, '<', {0x56}, 0},
      {"F11", 87, 0xFFC8, {0x57}, 0},
      {"keypad Enter", 96, 0xFF8D, {0x1C, true}, 0},
      {"keypad slash", 98, 0xFFAF, {0x35, true}, 0},
      {"keypad 8", 72, 0xFFB8, {0x48}, 0},
      {"Up", 103, 0xFF52, {0x48, true}, 0},
      {"Delete", 111, 0xFFFF, {0x53, true}, 0},
      {"Pause", 119, 0xFF13, {0x46, true}, 0},
      {"Print Screen, which the PC's BIOS keeps", 99, 0xFF61, {}, 0},
      {"Left Shift", 42, 0xFFE1, {}, 0},
      {"a code past the table", 240, 0, {}, 0},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyPress press = PressOfWaylandKey(c.code, c.keysym, {});
    EXPECT_EQ(press.key, c.key);
    EXPECT_EQ(press.letter, c.letter);
  }
}

// A virtual keyboard's codes are its own (wtype numbers its keys from 1):
// the symbol says which key it is.
TEST(WaylandKeysTest, AVirtualKeyboardsKeyIsTheUsKeyCarryingItsSymbol) {
  const PressCase cases[] = {
      {"Return", 0, 0xFF0D, {0x1C}, 0},
      {"x", 0, 'x', {0x2D}, 'x'},
      {"X, typed with no Shift", 0, 'X', {0x2D}, 'x'},
      {"1", 0, '1', {0x02}, 0},
      {"keypad Up, keypad 8 with Num Lock off", 0, 0xFF97, {0x48}, 0},
      {"Shift+Tab", 0, 0xFE20, {0x0F}, 0},
      {"Up", 0, 0xFF52, {0x48, true}, 0},
      {"Pause", 0, 0xFF13, {0x46, true}, 0},
      {"the euro sign, on no US key", 0, 0x20AC, {}, 0},
      {"no symbol", 0, 0, {}, 0},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyPress press = PressOfVirtualKey(c.keysym, {});
    EXPECT_EQ(press.key, c.key);
    EXPECT_EQ(press.letter, c.letter);
  }
}

TEST(WaylandKeysTest, TheModifiersHeldGoWithThePress) {
  const KeyPress press = PressOfWaylandKey(30, 'a', {true, false, true, true});
  EXPECT_TRUE(press.shift);
  EXPECT_FALSE(press.ctrl);
  EXPECT_TRUE(press.alt);
  EXPECT_TRUE(press.numLock);
  EXPECT_TRUE(PressOfVirtualKey(0xFF0D, {false, true, false, false}).ctrl);
}

constexpr Nanoseconds ms = 1'000'000;

// At 25 a second after 600 ms, as wl_keyboard's repeat_info says.
TEST(KeyRepeatTest, AHeldKeyRepeatsAfterTheDelayAtTheRateUntilReleased) {
  KeyRepeat repeat;
  repeat.SetRate(25, 600);
  repeat.Pressed(30, true, 1000 * ms);
  EXPECT_EQ(repeat.NextNs(), 1600 * ms);
  EXPECT_EQ(repeat.Due(1599 * ms), std::nullopt);
  EXPECT_EQ(repeat.Due(1600 * ms), 30u);
  EXPECT_EQ(repeat.Due(1600 * ms), std::nullopt) << "one repeat at a time";
  EXPECT_EQ(repeat.Due(1640 * ms), 30u);
  repeat.Released(31);
  EXPECT_EQ(repeat.Due(1680 * ms), 30u) << "another key's release stops nothing";
  repeat.Released(30);
  EXPECT_EQ(repeat.NextNs(), std::nullopt);
  EXPECT_EQ(repeat.Due(5000 * ms), std::nullopt);
}

TEST(KeyRepeatTest, WhatStopsOrKeepsARepeat) {
  const struct {
    const char* name;
    int perSecond;
    bool repeats;
    std::optional<bool> anotherRepeats;  // another key pressed after it
    std::optional<std::uint32_t> dueAt2s;
  } cases[] = {
      {"held", 25, true, std::nullopt, 30},
      {"a key the keymap does not repeat (Shift)", 25, false, std::nullopt, std::nullopt},
      {"repeat off (rate 0)", 0, true, std::nullopt, std::nullopt},
      {"another key pressed after it: that one repeats", 25, true, true, 44},
      {"Shift pressed after it: it repeats on", 25, true, false, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyRepeat repeat;
    repeat.SetRate(c.perSecond, 600);
    repeat.Pressed(30, c.repeats, 0);
    if (c.anotherRepeats) repeat.Pressed(44, *c.anotherRepeats, 100 * ms);
    EXPECT_EQ(repeat.Due(2000 * ms), c.dueAt2s);
  }
}

// Stopped for seconds with a key held: one repeat, not every one missed.
TEST(KeyRepeatTest, RepeatsMissedAreLetGo) {
  KeyRepeat repeat;
  repeat.SetRate(25, 600);
  repeat.Pressed(30, true, 0);
  EXPECT_EQ(repeat.Due(10'000 * ms), 30u);
  EXPECT_EQ(repeat.Due(10'000 * ms), std::nullopt);
  EXPECT_EQ(repeat.NextNs(), 10'040 * ms);
}

TEST(SurfaceSizeTest, AConfigureSizesTheWindowAndLeavesWhatItLeavesOpen) {
  const SurfaceSize windowed{1280, 960};
  const struct {
    const char* name;
    int width, height;
    SurfaceSize expected;
  } cases[] = {
      {"both given", 1600, 900, {1600, 900}},
      {"both left to the window", 0, 0, {1280, 960}},
      {"the width left", 0, 700, {1280, 700}},
      {"the height left", 800, 0, {800, 960}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConfiguredSize(c.width, c.height, windowed), c.expected);
  }
}

TEST(SurfaceSizeTest, TheBuffersScaleIsTheLargestOfTheOutputsTheWindowIsOn) {
  const struct {
    const char* name;
    std::vector<int> entered, all;
    int expected;
  } cases[] = {
      {"on one output at 2", {2}, {1, 2}, 2},
      {"across two", {1, 3}, {1, 3, 2}, 3},
      {"on none yet: the largest of all", {}, {1, 2}, 2},
      {"no outputs at all", {}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BufferScaleFor(c.entered, c.all), c.expected);
  }
  // 960 x 720 in the compositor's units on an output scaled by 2.
  EXPECT_EQ(BufferSizeFor({960, 720}, 2), (SurfaceSize{1920, 1440}));
}

TEST(WaylandChoiceTest, WaylandsWindowWhereSdlWouldTakeWayland) {
  const struct {
    const char* sdlVideoDriver;
    const char* display;
    bool wayland;
  } cases[] = {
      {"", "", true},
      {"", ":0", false},
      {"wayland", ":0", true},
      {"Wayland", "", true},
      {"x11", "", false},
      {"x11", ":0", false},
      {"x11,wayland", "", true},
      {"x11,wayland", ":0", false},
      {"wayland,x11", ":0", true},
      {"offscreen", "", false},
      {"dummy,wayland", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("SDL_VIDEODRIVER=") + c.sdlVideoDriver + " DISPLAY=" + c.display);
    EXPECT_EQ(WaylandBeforeX11(c.sdlVideoDriver, c.display), c.wayland);
  }
}

}  // namespace
}  // namespace nimbrel
