// The show's scenes in show order: what the recorder names its pictures and
// films after, what the tests walk through and what the README lists.
//
// A scene is opened by the screen removals of the steps before it (each
// ClearScreen, and each SetScreenMode that changes the mode) and ends at the
// first removal that opens the next, or at EndProgram's for the last. So
// counting removals follows the show's progress, whatever the pictures hold.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "services/display.h"
#include "show/texts.h"

namespace nimbrel {

struct Scene {
  std::string_view name;                   // of its picture and its film
  ScreenMode mode;                         // the mode it is shown in
  std::string_view shows;                  // what is on the screen
  int openingRemovals;                     // the removals of the steps that open it
  bool waitsForEnter;                      // it ends when WaitForEnter reads Enter
  std::span<const std::string_view> rows;  // a text screen's rows; none for an effect
};

inline constexpr std::array<Scene, 13> scenes = {{
    // ClearScreen and SetScreenMode 12 remove the start-up screen.
    {"01-title", ScreenMode::vga12h, "the title and the mock sound-card menu", 2, true,
     titleScreenRows},
    {"02-card1", ScreenMode::vga12h, "intro card 1", 1, false, introCard1Rows},
    {"03-grey-fade-in", ScreenMode::vga13h, "the grey fade-in", 1, false, {}},
    // The fade-in is removed by ClearScreen, and the blank screen after it by
    // SetScreenMode 12.
    {"04-card2", ScreenMode::vga12h, "intro card 2", 2, false, introCard2Rows},
    {"05-circle-fill", ScreenMode::vga13h, "the circle fill", 1, false, {}},
    {"06-card3", ScreenMode::vga12h, "intro card 3", 1, false, introCard3Rows},
    {"07-bouncing-line", ScreenMode::vga13h, "the bouncing line", 1, false, {}},
    {"08-card4", ScreenMode::vga12h, "intro card 4", 1, false, introCard4Rows},
    {"09-circles-of-phear", ScreenMode::vga13h, "the circles of phear", 1, false, {}},
    {"10-card5", ScreenMode::vga12h, "intro card 5", 1, false, introCard5Rows},
    {"11-pillar-generator", ScreenMode::vga13h, "the pillar generator", 1, false, {}},
    {"12-credits", ScreenMode::vga12h, "the credits", 1, true, creditsScreenRows},
    {"13-closing", ScreenMode::vga12h, "the closing line", 1, false, {&closingLine, 1}},
}};

// The removal, counted from 1 over the run, that ends scene `index`: the first
// that opens the next scene, or EndProgram's after the last.
constexpr std::size_t EndingRemoval(std::size_t index) {
  std::size_t removals = 1;
  for (std::size_t i = 0; i <= index; ++i)
    removals += static_cast<std::size_t>(scenes[i].openingRemovals);
  return removals;
}

// The scene on the screen once `removals` screens have been removed since the
// program started: nothing before the title, on the blank screen between two
// scenes, and once the program has ended.
constexpr std::optional<std::size_t> SceneAfterRemovals(std::size_t removals) {
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    if (removals + 1 == EndingRemoval(i)) return i;
  }
  return std::nullopt;
}

// What the screen shows outside the scenes: at the start and at the end.
inline constexpr std::string_view startupScreenShows = "the blank start-up screen";

// The scene of that name, or nothing.
constexpr std::optional<std::size_t> SceneIndex(std::string_view name) {
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    if (scenes[i].name == name) return i;
  }
  return std::nullopt;
}

}  // namespace nimbrel
