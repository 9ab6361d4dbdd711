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

#include "host/command_line.h"
#include "tools/record_options.h"
#include "tools/recorder.h"

namespace {

int Fail(const std::string& problem) {
  std::fprintf(stderr, "nimbrel-record: %s\n", problem.c_str());
  return 2;
}

// Makes the folder if missing and proves that a file can be made in it.
std::string PrepareOutDir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::string quoted = nimbrel::QuoteArgument(dir.string());
  if (error) return "cannot make output folder " + quoted + ": " + error.message();
  if (!std::filesystem::is_directory(dir)) return "output path is not a folder: " + quoted;
  const std::filesystem::path probe = dir / ".nimbrel-record-probe";
  const bool writable = static_cast<bool>(std::ofstream(probe));
  std::filesystem::remove(probe, error);
  if (!writable) return "cannot write in output folder " + quoted;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments = nimbrel::ArgumentsOf(argc, argv);
  const nimbrel::RecordCommandLine commandLine = nimbrel::ParseRecordCommandLine(arguments);
  if (const std::optional<int> status = nimbrel::Conclude(commandLine.outcome, "nimbrel-record")) {
    return *status;
  }
  const nimbrel::RecordOptions& options = commandLine.request.record;
  const bool haveOut = !options.outDir.empty();
  if (haveOut) {
    if (const std::string problem = PrepareOutDir(options.outDir); !problem.empty()) {
      return Fail(problem);
    }
  }
  if (!options.gifPath.empty()) {
    if (std::filesystem::is_directory(options.gifPath)) {
      return Fail("--gif wants a file, not the folder " +
                  nimbrel::QuoteArgument(options.gifPath.string()));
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
    if (commandLine.request.report) {
      std::fputs(nimbrel::FormatReport(sceneTimes, commandLine.request.speed).c_str(), stdout);
    }
    return status;
  } catch (const std::runtime_error& error) {
    return Fail(error.what());
  }
}
