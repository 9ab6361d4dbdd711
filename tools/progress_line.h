// The line on a terminal that shows how far the films have come: the share
// of the show filmed, the frames taken, the time so far and an estimate of
// the rest, one line on stderr that rewrites itself, ended with a newline.
// Nothing is written when stderr is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace nimbrel {

// "43% of the show, 1960 frames, 12 s so far, about 16 s to go"; the estimate
// is the time so far scaled by the share still to come.
std::string ProgressText(double share, std::uint64_t frames, double elapsedSeconds);

class ProgressLine {
 public:
  // Shows the line on the file descriptor when it is a terminal.
  explicit ProgressLine(int fd);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool Shown() const { return terminal_; }

  // Rewrites the line, at most ten times a second, and always for the end.
  void Update(double share, std::uint64_t frames);
  // Ends the line, if one was written.
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  void Write(const std::string& text);

  int fd_;
  bool terminal_;
  bool written_ = false;
  Clock::time_point start_ = Clock::now(), last_{};
};

}  // namespace nimbrel
