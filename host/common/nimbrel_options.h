// What nimbrel is asked for on its command line.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "host/common/command_line.h"
#include "services/host.h"

namespace nimbrel {

struct NimbrelOptions {
  std::optional<LocalTime> time{};  // the machine's clock when empty
  bool fullscreen = false;
  std::optional<int> scale{};  // the largest whole multiple that fits when empty
  double speed = 1;            // the period machine's pace times this
  bool terminal = false;       // in the terminal it is started from, not a window
  // In the terminal, pictures as sixel graphics or not, whatever the
  // terminal says it has; the terminal decides when empty.
  std::optional<bool> sixel{};
};

// The largest --scale taken: far beyond any desktop, and far from overflow.
inline constexpr int maxWindowScale = 64;

// The window's first scale on a usable desktop of `desktopWidth` x
// `desktopHeight` in the window's units: the largest whole multiple that fits
// when none is `asked`, else the one asked, made no larger than that; where
// it is made smaller, one line on stderr says so.
int WindowScaleFor(std::optional<int> asked, int desktopWidth, int desktopHeight);

struct NimbrelCommandLine {
  ParseOutcome outcome;
  NimbrelOptions options;
};

NimbrelCommandLine ParseNimbrelCommandLine(std::span<const std::string_view> arguments);

}  // namespace nimbrel
