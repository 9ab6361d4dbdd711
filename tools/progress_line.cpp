#include "tools/progress_line.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace nimbrel {

std::string ProgressText(double share, std::uint64_t frames, double elapsedSeconds) {
  char text[128];
  const int percent = static_cast<int>(std::floor(share * 100));
  if (share <= 0) {
    std::snprintf(text, sizeof text, "%d%% of the show, %llu frames, %.0f s so far", percent,
                  static_cast<unsigned long long>(frames), elapsedSeconds);
  } else {
    std::snprintf(text, sizeof text,
                  "%d%% of the show, %llu frames, %.0f s so far, about %.0f s to go", percent,
                  static_cast<unsigned long long>(frames), elapsedSeconds,
                  elapsedSeconds * (1 - share) / share);
  }
  return text;
}

ProgressLine::ProgressLine(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

void ProgressLine::Update(double share, std::uint64_t frames) {
  if (!terminal_) return;
  const Clock::time_point now = Clock::now();
  if (share < 1 && written_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  // Back to the line's start, the line rewritten, the rest of the old one
  // erased. Appended in place: GCC 12 warns falsely (-Wrestrict) of a
  // literal added before a temporary string.
  std::string line = "\r";
  line += ProgressText(share, frames, std::chrono::duration<double>(now - start_).count());
  line += "\x1b[K";
  Write(line);
  written_ = true;
}

void ProgressLine::End() {
  if (written_) Write("\n");
  written_ = false;
}

void ProgressLine::Write(const std::string& text) {
  // Best effort: a terminal that takes no more loses only the line.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace nimbrel
