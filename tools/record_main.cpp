// nimbrel-record: runs the show headless and writes a picture of each scene, a
// film of the show or of one scene, and the scenes' times on the period machine.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/command_line.h"
#include "host/common/standard_streams.h"
#include "tools/progress_line.h"
#include "tools/record_options.h"
#include "tools/recorder.h"
#include "tools/safe_file.h"

namespace {

int Fail(const std::string& problem) {
  std::fprintf(stderr, "nimbrel-record: %s\n", problem.c_str());
  return 2;
}

// Why the folder could not be made, found without making anything: the
// nearest part of its path that is there must be a folder, and one this user
// may make folders in unless it is the folder itself. Nothing when it can.
std::string FolderProblem(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const std::string quoted = nimbrel::QuoteArgument(dir.string());
  const auto cannotMake = [&](const std::string& reason) {
    return "cannot make folder " + quoted + ": " + reason;
  };
  for (fs::path part = dir;;) {
    std::error_code error;
    const fs::file_status status = fs::status(part, error);
    if (fs::is_directory(status)) {
      if (part == dir || faccessat(AT_FDCWD, part.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        return {};
      }
      return cannotMake(std::strerror(errno));
    }
    if (fs::exists(status)) return cannotMake(std::strerror(ENOTDIR));
    if (status.type() != fs::file_type::not_found) return cannotMake(error.message());
    // A symlink that leads nowhere: following it meets nothing.
    if (fs::is_symlink(fs::symlink_status(part, error))) return cannotMake(std::strerror(ENOENT));
    const fs::path parent = part.has_relative_path() ? part.parent_path() : part;
    if (parent == part) return {};
    part = parent.empty() ? "." : parent;
  }
}

// Makes the folder if missing. Whether files can be made in it shows with the
// first one: a trial file would have to take a name that may be the user's.
std::string PrepareOutDir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::string quoted = nimbrel::QuoteArgument(dir.string());
  if (error) {
    // For a symlink that leads nowhere mkdir says only "File exists": the
    // reason is what following the link meets. Else it is mkdir's own.
    std::error_code followed;
    if (error == std::errc::file_exists) static_cast<void>(std::filesystem::status(dir, followed));
    return "cannot make folder " + quoted + ": " + (followed ? followed : error).message();
  }
  if (!std::filesystem::is_directory(dir, error)) {
    return "not a folder: " + quoted + (error ? ": " + error.message() : "");
  }
  return {};
}

// What the program printed must have reached its standard output, or the run
// has failed.
int FlushStandardOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int error = errno;
  if (status != 0) return status;  // its own line has said what went wrong
  return Fail(std::string("cannot write to standard output: ") +
              (error != 0 ? std::strerror(error) : "write failed"));
}

int Record(int argc, char** argv) {
  const std::vector<std::string_view> arguments = nimbrel::ArgumentsOf(argc, argv);
  const nimbrel::RecordCommandLine commandLine = nimbrel::ParseRecordCommandLine(arguments);
  if (const std::optional<int> status = nimbrel::Conclude(commandLine.outcome, "nimbrel-record")) {
    return *status;
  }
  const nimbrel::RecordOptions& options = commandLine.request.record;
  // Every target is checked before anything is made: a refusal leaves no
  // folder behind.
  std::vector<std::filesystem::path> folders;
  if (!options.outDir.empty()) folders.push_back(options.outDir);
  if (!options.iconDir.empty()) folders.push_back(options.iconDir);
  for (const std::filesystem::path& film : {options.gifPath, options.filmPath}) {
    if (film.empty()) continue;
    // "new/", "new/." and "new/.." name folders: refused before "new" is made.
    const std::filesystem::path name = film.filename();
    if (name.empty() || name == "." || name == "..") {
      return Fail("cannot write " + nimbrel::QuoteArgument(film.string()) +
                  ": it is a folder, not a file");
    }
    const std::filesystem::path folder = film.parent_path();
    folders.push_back(folder.empty() ? "." : folder);
  }
  for (const std::filesystem::path& folder : folders) {
    if (const std::string problem = FolderProblem(folder); !problem.empty()) return Fail(problem);
  }
  nimbrel::RecordOptions recorded = options;
  nimbrel::ProgressLine progress(STDERR_FILENO);
  if (progress.Shown()) {
    recorded.onFilmProgress = [&progress](double share, std::uint64_t frames) {
      progress.Update(share, frames);
    };
  }
  try {
    for (const std::filesystem::path& film : {options.gifPath, options.filmPath}) {
      if (!film.empty()) nimbrel::SafeFile::CheckTarget(film);
    }
    for (const std::filesystem::path& folder : folders) {
      if (const std::string problem = PrepareOutDir(folder); !problem.empty()) return Fail(problem);
    }
    std::vector<nimbrel::SceneTime> sceneTimes;
    const int status = nimbrel::RecordShow(recorded, sceneTimes);
    progress.End();
    if (commandLine.request.report) {
      std::fputs(nimbrel::FormatReport(sceneTimes, commandLine.request.speed).c_str(), stdout);
    }
    return status;
  } catch (const nimbrel::FileError& error) {
    progress.End();
    return Fail("cannot write " + nimbrel::QuoteArgument(error.Path()) + ": " + error.Reason());
  } catch (const std::exception& error) {
    progress.End();
    return Fail(error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // With standard output closed, a temporary file would otherwise take its
  // number, and --report be written into a film.
  nimbrel::KeepStandardStreamsOpen();
  // A closed pipe on standard output and a file past the size limit
  // (ulimit -f) are failed writes to report, not deaths.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  nimbrel::RemoveTemporaryFilesOnSignals();
  return FlushStandardOutput(Record(argc, argv));
}
