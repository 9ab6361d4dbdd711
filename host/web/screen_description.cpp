/*
 * Maps the count of removed screens to a label and text, trying a scene first, then the start-up
 * screen before the first scene, then the state after the last.
 */
#include "host/web/screen_description.h"

#include <span>

#include "show/scenes.h"

namespace nimbrel {

namespace {

std::string Lines(std::span<const std::string_view> rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += '\n';
    text += rows[i];
  }
  return text;
}

}  // namespace

std::optional<ScreenDescription> DescriptionAfterRemovals(std::size_t removals) {
  // Tests whether a scene was found, not its index, so scene 0 counts.
  if (const std::optional<std::size_t> scene = SceneAfterRemovals(removals)) {
    return ScreenDescription{scenes[*scene].shows, Lines(scenes[*scene].rows)};
  }
  if (removals < static_cast<std::size_t>(scenes.front().openingRemovals)) {
    return ScreenDescription{startupScreenShows, ""};
  }
  if (removals >= EndingRemoval(scenes.size() - 1)) {
    return ScreenDescription{startupScreenShows, Lines(scenes.back().rows)};
  }
  return std::nullopt;
}

}  // namespace nimbrel
