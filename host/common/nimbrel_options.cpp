/*
 * Turns the command line into options and settles the window's first scale. Each option is
 * registered with the variable or function that receives its value before the arguments are
 * parsed; flags that contradict each other are checked afterwards. A scale is bounded twice: by a
 * fixed range while parsing, then by the desktop's size.
 */
#include "host/common/nimbrel_options.h"

#include <charconv>
#include <cstdio>

#include "host/common/picture_layout.h"

namespace nimbrel {

namespace {

constexpr std::string_view about =
    "Shows the Nimbrel demo in a window, at the speed of the PC it was made for.\n"
    "Enter goes on from the title and ends the show at the credits; Alt+Enter\n"
    "switches between the window and fullscreen. The terminal it is started from\n"
    "is the PC's start-up text screen, and a second keyboard. With --terminal, or\n"
    "when no display is named or none can be reached, the demo is shown in that\n"
    "terminal instead.\n";

}  // namespace

NimbrelCommandLine ParseNimbrelCommandLine(std::span<const std::string_view> arguments) {
  NimbrelCommandLine parsed;
  NimbrelOptions& options = parsed.options;
  CommandLine commandLine("nimbrel", "[OPTION]...\n", about);
  commandLine.AddTime(options.time);
  commandLine.AddFlag("--fullscreen", "start in fullscreen", options.fullscreen);
  commandLine.AddFlag("--terminal",
                      "show the demo in the terminal it is started from:\n"
                      "text as text, pictures in half blocks or sixels (the\n"
                      "default when there is no display)",
                      options.terminal);
  // Two plain flags rather than options.sixel itself, so that neither, either and both given can
  // be told apart after parsing.
  bool sixel = false, noSixel = false;
  commandLine.AddFlag("--sixel",
                      "in the terminal, draw the effects as sixel graphics\n"
                      "(the default where the terminal says it has them)",
                      sixel);
  commandLine.AddFlag("--no-sixel", "in the terminal, draw the effects in half blocks", noSixel);
  commandLine.AddValue(
      "--scale", "N",
      "open the window at N times 640x480, 1 to " + std::to_string(maxWindowScale) +
          "\n(default: the largest that fits the desktop)",
      [&options](std::string_view value) -> std::optional<std::string> {
        int scale = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
        const bool digitsOnly = !value.empty() && value.front() != '-' && value.front() != '+';
        // from_chars stops at the first character it cannot use, so "2x" reads as 2 with `end`
        // short of the text; a number too large for an int sets `error`. A refused value leaves
        // options.scale as it was.
        if (!digitsOnly || error != std::errc{} || end != value.data() + value.size() ||
            scale < 1 || scale > maxWindowScale) {
          return "a whole number from 1 to " + std::to_string(maxWindowScale);
        }
        options.scale = scale;
        return std::nullopt;
      });
  commandLine.AddSpeed(options.speed, "run the period machine X times as fast, " + SpeedRange() +
                                          "\n(default 1): the same show, sooner or later");
  parsed.outcome = commandLine.Parse(arguments);
  // Any other outcome goes back as the parser set it, before the check below could replace it.
  if (parsed.outcome.action != ParseOutcome::Action::run) return parsed;
  if (sixel && noSixel) {
    parsed.outcome = {ParseOutcome::Action::fail, "--sixel and --no-sixel cannot go together", {}};
    return parsed;
  }
  // With neither flag the option stays empty and the terminal decides; --no-sixel alone stores
  // false, since `sixel` is then false.
  if (sixel || noSixel) options.sixel = sixel;
  return parsed;
}

int WindowScaleFor(std::optional<int> asked, int desktopWidth, int desktopHeight) {
  if (!asked) return DefaultWindowScale(desktopWidth, desktopHeight);
  // Asked for 3 on a 1920x1080 desktop: 1920/640 is 3 but 1080/480 is 2, so the window opens at 2,
  // 1280x960, and the line is printed.
  const int fitted = FittedWindowScale(*asked, desktopWidth, desktopHeight);
  if (fitted != *asked) {
    std::fprintf(stderr,
                 "nimbrel: --scale %d (%dx%d) is larger than the desktop (%dx%d): the window opens "
                 "at %dx%d\n",
                 *asked, baseWindowWidth * *asked, baseWindowHeight * *asked, desktopWidth,
                 desktopHeight, baseWindowWidth * fitted, baseWindowHeight * fitted);
  }
  return fitted;
}

}  // namespace nimbrel
