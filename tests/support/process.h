// Starting programs and waiting for them, for the tests and the benchmarks
// alike: one way to start a program and one way to end it.
//
// A program starts as from a shell, without one: its arguments as they are,
// the signals at their default actions and none blocked, no descriptor of
// this process but those given to it. A Process is signalled by its PID only
// while it is a child not yet waited for, so that no signal reaches a
// process that took the PID after it; dropped still running, it is killed
// and waited for.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::testing {

// How a program is started.
struct SpawnOptions {
  std::map<std::string, std::string> environment;  // added to this one's; an empty value unsets
  // Descriptors for its standard input, output and error; -1 is /dev/null.
  int in = -1, out = -1, err = -1;
  int keepFd = -1;  // a descriptor it keeps, under the same number
  // A session of its own, whose controlling terminal is `in` when that is a
  // terminal (the far side of a pseudo-terminal).
  bool session = false;
};

// The PID of the program started; throws std::system_error when it cannot be.
pid_t Spawn(const std::vector<std::string>& arguments, const SpawnOptions& options);

// A program started, ended by its PID when it is dropped still running.
class Process {
 public:
  struct Options {
    std::map<std::string, std::string> environment;              // added; an empty value unsets
    std::filesystem::path out = "/dev/null", err = "/dev/null";  // created or emptied
    int keepFd = -1;                                             // a descriptor it keeps
    // The far side of a pseudo-terminal: its standard streams and its
    // controlling terminal, in a session of its own (out and err unused).
    int terminalFd = -1;
  };

  Process(const std::vector<std::string>& arguments, const Options& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it had not ended at the last WaitFor.
  bool running() const { return !status_; }

  // The exit status (128 + the signal for one that ended it), or nothing if
  // it is still running after `timeout`.
  std::optional<int> WaitFor(std::chrono::steady_clock::duration timeout);

  // The signal sent, unless it has been waited for.
  void Signal(int signalNumber);

  // What it used, once WaitFor has seen it end: CPU time, peak RSS.
  const std::optional<rusage>& Usage() const { return usage_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::optional<rusage> usage_;
};

}  // namespace nimbrel::testing
