// nimbrel-record: runs the show headless and writes a picture of each scene.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/recorder.h"

namespace {

constexpr std::string_view usage =
    "Usage: nimbrel-record [--time HH:MM:SS.cc] --out DIR\n"
    "\n"
    "Runs the whole Nimbrel show headless, as fast as the machine goes, pressing\n"
    "Enter at both waits, and writes each scene's picture into DIR as an 8-bit\n"
    "indexed PNG (the mode's palette, pixel values the colour indices):\n"
    "01-title.png ... 13-closing.png, 640x480 for the text screens and 320x200\n"
    "for the effects. Each file is written whole or not at all.\n"
    "\n"
    "  --time HH:MM:SS.cc  the time of day the show reads to seed its random\n"
    "                      numbers, 00:00:00.00 to 23:59:59.99 (default: the clock)\n"
    "  --out DIR           the folder for the pictures; made if missing\n"
    "  --help              this text\n";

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
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      std::fputs(usage.data(), stdout);
      return 0;
    }
    if (argument != "--time" && argument != "--out")
      return Fail("unknown option " + std::string(argument));
    if (i + 1 == argc) return Fail(std::string(argument) + " needs a value");
    const std::string_view value = argv[++i];
    if (argument == "--time") {
      options.time = nimbrel::ParseTimeOfDay(value);
      if (!options.time) {
        return Fail("--time wants HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99, not " +
                    std::string(value));
      }
    } else {
      options.outDir = value;
      haveOut = true;
    }
  }
  if (!haveOut) return Fail("--out DIR is needed (see --help)");
  if (const std::string problem = PrepareOutDir(options.outDir); !problem.empty()) {
    return Fail(problem);
  }
  try {
    return nimbrel::RecordShow(options);
  } catch (const std::runtime_error& error) {
    return Fail(error.what());
  }
}
