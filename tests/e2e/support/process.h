// Running the programs under test and the X tools from an end-to-end test: a
// shell command's output, and a child process that is ended by its PID when
// it is dropped still running.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::testing {

// `text` quoted for the shell.
std::string Quoted(const std::string& text);

// A shell command's standard output; its status in `status` if asked.
std::string Output(const std::string& command, int* status = nullptr);

// `text` without the white space at its end.
std::string Trimmed(std::string text);

// A child process, ended by its PID when it is dropped still running.
class Process {
 public:
  struct Options {
    std::map<std::string, std::string> environment;  // added; an empty value unsets
    std::filesystem::path out = "/dev/null", err = "/dev/null";
    int keepFd = -1;  // a descriptor the child keeps
  };

  Process(const std::vector<std::string>& arguments, const Options& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }

  // The exit status (128 + the signal for one that ended it), or nothing if it
  // is still running after `timeout`.
  std::optional<int> WaitFor(std::chrono::steady_clock::duration timeout);

  // What it used, once WaitFor has seen it end: CPU time, peak RSS.
  const std::optional<rusage>& Usage() const { return usage_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::optional<rusage> usage_;
};

// An X server of its own: Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH"),
// its messages in `log`, on the display it found free (-displayfd).
struct XServer {
  std::unique_ptr<Process> process;
  std::string display;  // ":N"
};
std::optional<XServer> StartXvfb(const std::string& screen, const std::filesystem::path& log);

}  // namespace nimbrel::testing
