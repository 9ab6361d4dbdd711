// nimbrel-record: runs the show headless and writes a picture of each scene, a
// film of the show or of one scene, and the scenes' times on the period machine.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recorder.h"

namespace {

constexpr std::string_view usage =
    "Usage: nimbrel-record [--time HH:MM:SS.cc] [--out DIR] [--gif FILE [--scene NAME]]\n"
    "                      [--report]\n"
    "\n"
    "Runs the whole Nimbrel show headless, as fast as the machine goes, pressing\n"
    "Enter at both waits, and writes each scene's picture into DIR as an 8-bit\n"
    "indexed PNG (the mode's palette, pixel values the colour indices):\n"
    "01-title.png ... 13-closing.png, 640x480 for the text screens and 320x200\n"
    "for the effects. Each file is written whole or not at all.\n"
    "\n"
    "The run is not paced, but it counts the time the show takes on the period\n"
    "machine, the PC whose speed the window shows it at.\n"
    "\n"
    "  --time HH:MM:SS.cc  the time of day the show reads to seed its random\n"
    "                      numbers, 00:00:00.00 to 23:59:59.99 (default: the clock)\n"
    "  --out DIR           the folder for the pictures; made if missing\n"
    "  --gif FILE          film the show as an animated GIF, a frame every 1/25 s\n"
    "                      of period time, in the default VGA palette: 640x480,\n"
    "                      mode 13h pictures drawn 4:3; the title, the credits\n"
    "                      and the closing line, over in a moment here, are held\n"
    "                      2 s each. The folder is made if missing\n"
    "  --scene NAME        with --gif, film only that scene (01-title ...\n"
    "                      13-closing) at its own size and palette, its last\n"
    "                      picture held 2 s\n"
    "  --report            print each scene's name, start and length in seconds\n"
    "                      of period time, counted from the Enter at the title;\n"
    "                      the title's start is negative: it runs until the Enter\n"
    "  --help              this text\n"
    "\n"
    "At least one of --out, --gif and --report is needed.\n";

int Fail(const std::string& problem) {
  std::fprintf(stderr, "nimbrel-record: %s\n", problem.c_str());
  return 2;
}

// Makes the folder if missing and proves that a file can be made in it.
std::string PrepareOutDir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return "cannot make output folder " + dir.string() + ": " + error.message();
  if (!std::filesystem::is_directory(dir)) return "output path is not a folder: " + dir.string();
  const std::filesystem::path probe = dir / ".nimbrel-record-probe";
  const bool writable = static_cast<bool>(std::ofstream(probe));
  std::filesystem::remove(probe, error);
  if (!writable) return "cannot write in output folder " + dir.string();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::RecordOptions options;
  bool haveOut = false;
  bool report = false;
  std::optional<std::string_view> scene;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      std::fputs(usage.data(), stdout);
      return 0;
    }
    if (argument == "--report") {
      report = true;
      continue;
    }
    if (argument != "--time" && argument != "--out" && argument != "--gif" &&
        argument != "--scene") {
      return Fail("unknown option " + std::string(argument));
    }
    if (i + 1 == argc) return Fail(std::string(argument) + " needs a value");
    const std::string_view value = argv[++i];
    if (argument == "--time") {
      options.time = nimbrel::ParseTimeOfDay(value);
      if (!options.time) {
        return Fail("--time wants HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99, not " +
                    std::string(value));
      }
    } else if (argument == "--out") {
      options.outDir = value;
      haveOut = true;
    } else if (argument == "--gif") {
      options.gifPath = value;
    } else {
      scene = value;
    }
  }
  if (!haveOut && options.gifPath.empty() && !report) {
    return Fail("--out DIR is needed (see --help)");
  }
  if (scene) {
    if (options.gifPath.empty()) return Fail("--scene needs --gif FILE");
    options.gifScene = nimbrel::SceneIndex(*scene);
    if (!options.gifScene) {
      return Fail("--scene wants a scene from 01-title to 13-closing (see --help), not " +
                  std::string(*scene));
    }
  }
  if (haveOut) {
    if (const std::string problem = PrepareOutDir(options.outDir); !problem.empty()) {
      return Fail(problem);
    }
  }
  if (!options.gifPath.empty()) {
    if (std::filesystem::is_directory(options.gifPath)) {
      return Fail("--gif wants a file, not the folder " + options.gifPath.string());
    }
    const std::filesystem::path folder = options.gifPath.parent_path();
    if (const std::string problem = PrepareOutDir(folder.empty() ? "." : folder);
        !problem.empty()) {
      return Fail(problem);
    }
  }
  try {
    std::vector<nimbrel::SceneTime> sceneTimes;
    const int status = nimbrel::RecordShow(options, sceneTimes);
    if (report) std::fputs(nimbrel::FormatReport(sceneTimes).c_str(), stdout);
    return status;
  } catch (const std::runtime_error& error) {
    return Fail(error.what());
  }
}
