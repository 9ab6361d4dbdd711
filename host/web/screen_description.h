// What the page tells a screen reader about the screen: a label for the
// picture, which names what it shows (the scenes' table, show/scenes.h), and
// the text of the text screen on it, the rows the show prints, one a line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

struct ScreenDescription {
  std::string_view shows;
  std::string text;  // empty for an effect
  friend bool operator==(const ScreenDescription&, const ScreenDescription&) = default;
};

// Once `removals` screens have been removed since the program started;
// nothing on the blank screen between two scenes, where the last stands.
// After the end the closing line stays, the last the show said: the blank
// start-up screen follows it at once.
std::optional<ScreenDescription> DescriptionAfterRemovals(std::size_t removals);

}  // namespace nimbrel
