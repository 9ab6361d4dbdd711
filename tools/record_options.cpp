#include "tools/record_options.h"

#include <string>

#include "show/scenes.h"

namespace nimbrel {

namespace {

constexpr std::string_view synopsis =
    "[--time HH:MM:SS.cc] [--out DIR] [--gif FILE [--scene NAME]]\n"
    "                      [--icons DIR] [--report [--speed X]]\n";

// The scenes' names as the help gives them, from the first to the last.
const std::string firstScene(scenes.front().name), lastScene(scenes.back().name);

const std::string about =
    "Runs the whole Nimbrel show headless, as fast as the machine goes, pressing\n"
    "Enter at both waits, and writes each scene's picture into DIR as an 8-bit\n"
    "indexed PNG (the mode's palette, pixel values the colour indices):\n" +
    firstScene + ".png ... " + lastScene +
    ".png, 640x480 for the text screens and 320x200\n"
    "for the effects. Each file is written whole or not at all.\n"
    "\n"
    "The run is not paced, but it counts the time the show takes on the period\n"
    "machine, the PC whose speed the window shows it at.\n";

constexpr std::string_view epilogue =
    "At least one of --out, --gif, --icons and --report is needed.\n";

}  // namespace

RecordCommandLine ParseRecordCommandLine(std::span<const std::string_view> arguments) {
  RecordCommandLine parsed;
  RecordRequest& request = parsed.request;
  RecordOptions& record = request.record;
  CommandLine commandLine("nimbrel-record", synopsis, about, epilogue);
  commandLine.AddTime(record.time);
  commandLine.AddValue("--out", "DIR", "the folder for the pictures; made if missing",
                       [&record](std::string_view value) -> std::optional<std::string> {
                         if (value.empty()) return "a folder";
                         record.outDir = value;
                         return std::nullopt;
                       });
  commandLine.AddValue("--gif", "FILE",
                       "film the show as an animated GIF, a frame every 1/25 s\n"
                       "of period time, in the default VGA palette: 640x480,\n"
                       "mode 13h pictures drawn 4:3; the title, the credits\n"
                       "and the closing line, over in a moment here, are held\n"
                       "2 s each. The folder is made if missing",
                       [&record](std::string_view value) -> std::optional<std::string> {
                         if (value.empty()) return "a file";
                         record.gifPath = value;
                         return std::nullopt;
                       });
  commandLine.AddValue("--scene", "NAME",
                       "with --gif, film only that scene (" + firstScene + " ...\n" + lastScene +
                           ") at its own size and palette, its last\n"
                           "picture held 2 s",
                       [&record](std::string_view value) -> std::optional<std::string> {
                         record.gifScene = SceneIndex(value);
                         if (record.gifScene) return std::nullopt;
                         return "a scene from " + firstScene + " to " + lastScene + " (see --help)";
                       });
  commandLine.AddValue("--icons", "DIR",
                       "draw the program's icon from the pillar generator's\n"
                       "picture, DIR/nimbrel-SIZE.png at 16, 22, 24, 32, 48,\n"
                       "64, 128, 192, 256 and 512 pixels a side; made if\n"
                       "missing",
                       [&record](std::string_view value) -> std::optional<std::string> {
                         if (value.empty()) return "a folder";
                         record.iconDir = value;
                         return std::nullopt;
                       });
  commandLine.AddFlag("--report",
                      "print each scene's name, start and length in seconds\n"
                      "of period time, counted from the Enter at the title;\n"
                      "the title's start is negative: it runs until the Enter",
                      request.report);
  commandLine.AddSpeed(request.speed,
                       "with --report, the times for the period machine run\n"
                       "X times as fast (nimbrel --speed X), " +
                           SpeedRange());
  parsed.outcome = commandLine.Parse(arguments);
  if (parsed.outcome.action != ParseOutcome::Action::run) return parsed;
  auto fail = [&parsed](std::string problem) {
    parsed.outcome = {ParseOutcome::Action::fail, std::move(problem), {}};
    return parsed;
  };
  if (record.outDir.empty() && record.gifPath.empty() && record.iconDir.empty() &&
      !request.report) {
    return fail("one of --out DIR, --gif FILE, --icons DIR and --report is needed (see --help)");
  }
  if (record.gifScene && record.gifPath.empty()) return fail("--scene needs --gif FILE");
  if (parsed.outcome.Gave("--speed") && !request.report) return fail("--speed needs --report");
  return parsed;
}

}  // namespace nimbrel
