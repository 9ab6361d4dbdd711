/*
 * Turns the recorder's arguments into the options to record with and an outcome that says whether
 * to run. Each option is registered on a CommandLine together with the place its value goes or a
 * callback that checks and stores it, and Parse then works through the arguments. Rules that span
 * several options are checked after Parse, when it is known which were given. The help text is
 * built here too, partly from the same limits the callbacks apply.
 */
#include "tools/record_options.h"

#include <filesystem>
#include <optional>
#include <string>

#include "show/scenes.h"
#include "tools/video_writer.h"

namespace nimbrel {

namespace {

constexpr std::string_view synopsis =
    "[--time HH:MM:SS.cc] [--out DIR] [--gif FILE]\n"
    "                      [--film FILE [--fps N] [--film-scale N]] [--scene NAME]\n"
    "                      [--icons DIR] [--report [--speed X]]\n";

// The scenes' names as the help gives them, from the first to the last.
const std::string firstScene(scenes.front().name), lastScene(scenes.back().name);

// Built at start-up from firstScene and lastScene, so it must stay below them: within one source
// file such objects are initialised in the order of their definitions.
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
    "At least one of --out, --gif, --film, --icons and --report is needed. On a\n"
    "terminal, the films' progress is one line on stderr.\n";

// A whole number from `least` to `most`, or nothing.
std::optional<int> WholeNumber(std::string_view text, int least, int most) {
  // The length limit keeps the value at 999 or less, so the sum below cannot overflow. It counts
  // leading zeros: "060" is read as 60, but "0060" is refused. A limit above 999 passed as `most`
  // could not be reached without raising it.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (const char digit : text) {
    // Signs, spaces and decimal points are refused here as well, so "+5" and "2.5" give nothing.
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  if (value < least || value > most) return std::nullopt;
  return value;
}

}  // namespace

// The callbacks write through references into `parsed`, so it has to outlive the Parse call. Each
// returns nothing when it accepts the value, or else a phrase naming what was expected. The checks
// after Parse run in order and the first that fails decides the message.
RecordCommandLine ParseRecordCommandLine(std::span<const std::string_view> arguments) {
  RecordCommandLine parsed;
  RecordRequest& request = parsed.request;
  RecordOptions& record = request.record;
  CommandLine commandLine("nimbrel-record", synopsis, about, epilogue);
  commandLine.AddTime(record.time);
  commandLine.AddValue("--out", "DIR", "the folder for the pictures; made if missing",
                       [&record](std::string_view value) -> std::optional<std::string> {
                         // An empty path means "not given" in the checks below, so an empty value
                         // must not be accepted as a folder.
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
  commandLine.AddValue("--film", "FILE",
                       "film the show as a video, its kind from the name:\n"
                       ".mp4 (H.264) or .webm (VP9), the window's picture at\n"
                       "--film-scale; .mkv (FFV1, lossless), 640x480 in the\n"
                       "exact colours, mode 13h pixels 2 wide, 2 or 3 tall.\n"
                       "The title, the credits and the closing line are held\n"
                       "2 s each. The folder is made if missing",
                       [&record](std::string_view value) -> std::optional<std::string> {
                         // The name's ending alone decides; the file itself is not looked at. A
                         // filmPath that is not empty therefore has a known video kind, which the
                         // --film-scale check relies on.
                         if (VideoKindOf(std::filesystem::path(value))) {
                           record.filmPath = value;
                           return std::nullopt;
                         }
                         return "a file whose name ends in " + std::string(videoExtensions);
                       });
  commandLine.AddValue("--fps", "N",
                       "with --film, N frames a second of period time, 1 to\n" +
                           std::to_string(maxFilmFps) + " (the screen's own rate); " +
                           std::to_string(defaultFilmFps) + " unless given",
                       [&record](std::string_view value) -> std::optional<std::string> {
                         // The same constant sets the limit, the help and the message, so the
                         // three change together.
                         const std::optional<int> fps = WholeNumber(value, 1, maxFilmFps);
                         if (!fps) return "a whole number from 1 to " + std::to_string(maxFilmFps);
                         record.filmFps = *fps;
                         return std::nullopt;
                       });
  commandLine.AddValue("--film-scale", "N",
                       "with an .mp4 or .webm --film, its size: N times\n"
                       "640x480, 1 to " +
                           std::to_string(maxFilmScale) + "; " + std::to_string(defaultFilmScale) +
                           " (1280x960) unless given",
                       [&record](std::string_view value) -> std::optional<std::string> {
                         const std::optional<int> scale = WholeNumber(value, 1, maxFilmScale);
                         if (!scale) {
                           return "a whole number from 1 to " + std::to_string(maxFilmScale);
                         }
                         record.filmScale = *scale;
                         return std::nullopt;
                       });
  commandLine.AddValue("--scene", "NAME",
                       "with --gif or --film, film only that scene (" + firstScene + "\n... " +
                           lastScene +
                           "), its last picture held 2 s; the GIF at\n"
                           "the scene's own size and palette",
                       [&record](std::string_view value) -> std::optional<std::string> {
                         // Stored before it is tested, so an unknown name leaves gifScene unset.
                         // Despite its name the field serves --film as well as --gif.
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
  // Any outcome but run goes back as it is, so the checks below cannot replace its message or
  // demand an output from a command line that will not record.
  if (parsed.outcome.action != ParseOutcome::Action::run) return parsed;
  // The lambda holds `parsed` by reference and returns a copy of it, with the outcome replaced and
  // the options read so far kept.
  auto fail = [&parsed](std::string problem) {
    parsed.outcome = {ParseOutcome::Action::fail, std::move(problem), {}};
    return parsed;
  };
  // This comes first, so --scene alone is told that an output is missing, while --scene with only
  // --report passes here and is refused by the next check.
  if (record.outDir.empty() && record.gifPath.empty() && record.filmPath.empty() &&
      record.iconDir.empty() && !request.report) {
    return fail(
        "one of --out DIR, --gif FILE, --film FILE, --icons DIR and --report is needed (see "
        "--help)");
  }
  if (record.gifScene && record.gifPath.empty() && record.filmPath.empty()) {
    return fail("--scene needs --gif FILE or --film FILE");
  }
  // Gave asks whether the option was on the command line. Comparing filmFps with its default would
  // miss an --fps that spells out the default value.
  if (parsed.outcome.Gave("--fps") && record.filmPath.empty())
    return fail("--fps needs --film FILE");
  // Without --film there is no video kind, and mkv stands in for it, so one test refuses both
  // cases: --film-scale 2 passes with show.mp4, but not with show.mkv or with no film.
  if (parsed.outcome.Gave("--film-scale") &&
      VideoKindOf(record.filmPath).value_or(VideoKind::mkv) == VideoKind::mkv) {
    return fail("--film-scale needs an .mp4 or .webm --film FILE; the .mkv film is 640x480");
  }
  // Reached only when another output was asked for: --speed with nothing else has already failed
  // the first check.
  if (parsed.outcome.Gave("--speed") && !request.report) return fail("--speed needs --report");
  return parsed;
}

}  // namespace nimbrel
