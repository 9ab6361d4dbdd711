// A program on a pseudo-terminal of the test's own: the terminal's far end
// is read by a thread that can be told to stop reading (a stalled link), and
// what the program wrote is decoded into the screen it shows.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/terminal/screen_decoder.h"

namespace nimbrel::testing {

class PtyProgram {
 public:
  // How the program is given the terminal.
  enum class Streams {
    controlling,    // standard input and output, and its controlling terminal
    noControlling,  // standard input and output, in a session without one (setsid)
    otherTerminal,  // standard input and output, while another is its controlling terminal
    inputDevNull,   // standard output only; standard input /dev/null
    outputClosed,   // standard input only, and its controlling terminal; standard output closed
  };
  struct Options {
    std::vector<std::string> command;  // run through env(1): "NAME=value" first
    std::filesystem::path err = "/dev/null";
    Streams streams = Streams::controlling;
    winsize size{50, 160, 0, 0};
    bool ignoreHangUp = false;  // SIGHUP ignored, as under nohup
    // The program a child of the session's leader, which ignores SIGHUP and
    // ends as the program ends: a hang-up sends the program no SIGHUP.
    bool belowLeader = false;
    bool nonBlocking = false;  // the terminal's file left O_NONBLOCK, as Node.js leaves it
  };

  explicit PtyProgram(const Options& options);
  ~PtyProgram();  // ends the program if it still runs
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t Pid() const { return pid_; }
  // The terminal's modes now, and as they were before the program started.
  termios Modes() const;
  const termios& ModesBefore() const { return before_; }
  void Type(const std::string& bytes);
  pid_t ForegroundGroup() const;
  void Resize(winsize size);

  // The reader stops reading, and the terminal's buffer is filled, so that
  // the program's next write finds no room; or it reads on.
  void Stall();
  void Resume();
  // The far end closed: a hang-up.
  void HangUp();

  // What the program wrote so far (its first 64 MiB), how much, and the
  // screen it shows (when the terminal is small enough to decode).
  std::string Output();
  std::size_t BytesRead();
  bool Shows(const std::function<bool(const ScreenDecoder&, const std::string&)>& test);

  // Polls `condition` until it holds or `timeout` passes.
  static bool WaitFor(const std::function<bool()>& condition,
                      std::chrono::steady_clock::duration timeout);
  // The wait status, or nothing if still running after `timeout`.
  std::optional<int> WaitForEnd(std::chrono::steady_clock::duration timeout);

 private:
  void Read();
  void Park();  // until the reader waits

  int master_ = -1, slave_ = -1;
  termios before_{};
  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable resumed_, parkedChanged_;
  bool stalled_ = false, parked_ = false, closing_ = false;
  std::string output_;
  std::size_t bytesRead_ = 0;
  std::optional<ScreenDecoder> decoder_;
  std::thread reader_;
};

// Whether the modes are the same in everything a program may change.
bool SameModes(const termios& a, const termios& b);
// Raw input as nimbrel takes it: no signals from the keyboard.
bool RawMode(const termios& modes);

}  // namespace nimbrel::testing
