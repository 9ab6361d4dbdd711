// The terminal the program starts from, against a pseudo-terminal of the
// test's own, whose far end the test plays.
// - Taken back after a continue: a program of a few lines holds a Terminal
//   in its own process group in the terminal's foreground, below a session
//   leader that stands for the shell, and reads keys as a host does. The
//   test stops it with SIGTSTP and continues it with SIGCONT as job control
//   does, and looks at the terminal's modes and at what the program wrote.
// - Asked what it has at the start: the test answers the queries as a
//   terminal would, and the program reports the answers and the keys.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/tty/tty.h"
#include "services/keyboard.h"
#include "tests/support/program.h"

namespace nimbrel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto deadline = 20s;  // a loaded two-core machine takes milliseconds

// Reads what the program writes on the pty's `master` into `output` until
// `condition` holds (true) or the deadline passes (false).
bool ReadUntil(int master, std::string& output, const std::function<bool()>& condition) {
  for (const auto end = Clock::now() + deadline; !condition();) {
    if (Clock::now() >= end) return false;
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 5) == 1) {
      char buffer[4096];
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
    }
  }
  return true;
}

constexpr const char* screen = "\x1b[H\x1b[2Jthe screen before the stop";
// The start-up query: synchronized output's mode (DECRQM 2026) and the
// device attributes; to a sixel terminal then: its largest graphic
// (XTSMGRAPHICS), its name and version (XTVERSION), the attributes again.
constexpr std::string_view askedAtStart = "\x1b[?2026$p\x1b[c";
constexpr std::string_view askedOfSixels = "\x1b[?2;1S\x1b[>0q\x1b[c";

bool RawMode(const termios& modes) {
  return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

// The program: the terminal's screen shown, keys read every few
// milliseconds until a q.
[[noreturn]] void RunProgram(int terminalFd) {
  setpgid(0, 0);
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(terminalFd, getpgrp());
  signal(SIGTTOU, SIG_DFL);
  dup2(terminalFd, STDIN_FILENO);
  dup2(terminalFd, STDOUT_FILENO);
  {
    Terminal terminal;
    terminal.TakeKeyboard();
    terminal.ShowScreen(screen);
    std::vector<Keystroke> keystrokes;
    for (bool quit = false; !quit;) {
      keystrokes.clear();
      terminal.ReadKeys(keystrokes);
      for (const Keystroke keystroke : keystrokes) quit = quit || keystroke.character == 'q';
      usleep(2000);
    }
  }
  _exit(0);
}

class TerminalContinueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    tcgetattr(slave_, &before_);
    int pidPipe[2];
    ASSERT_EQ(pipe(pidPipe), 0);
    leader_ = fork();
    if (leader_ == 0) {
      // The shell: a session of its own on the terminal, the program's
      // parent in another process group, so that a stop stops it.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      const pid_t program = fork();
      if (program == 0) RunProgram(slave_);
      (void)!write(pidPipe[1], &program, sizeof program);
      int status = 0;
      while (waitpid(program, &status, 0) < 0) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    }
    close(pidPipe[1]);
    ASSERT_EQ(read(pidPipe[0], &program_, sizeof program_), static_cast<ssize_t>(sizeof program_));
    close(pidPipe[0]);
  }

  void TearDown() override {
    if (leader_ > 0) {
      kill(program_, SIGKILL);
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  // Reads what the program writes until `condition` holds or the deadline.
  bool WaitFor(const std::function<bool()>& condition) {
    return ReadUntil(master_, output_, condition);
  }

  termios Modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }
  int ScreensShown() const {
    int count = 0;
    for (std::size_t at = output_.find(screen); at != std::string::npos;
         at = output_.find(screen, at + 1)) {
      ++count;
    }
    return count;
  }

  int master_ = -1, slave_ = -1;
  termios before_{};
  pid_t leader_ = -1, program_ = -1;
  std::string output_;
};

TEST_F(TerminalContinueTest, StopGivesTheTerminalBackAndContinueTakesItAndRedraws) {
  ASSERT_TRUE(WaitFor([&] { return ScreensShown() == 1 && RawMode(Modes()); }))
      << "not started in raw mode: " << output_;
  for (int cycle = 1; cycle <= 3; ++cycle) {
    SCOPED_TRACE("stop " + std::to_string(cycle));
    kill(-program_, SIGTSTP);
    ASSERT_TRUE(WaitFor([&] { return testing::IsStopped(program_); })) << "not stopped";
    EXPECT_TRUE(SameModes(Modes(), before_)) << "stopped with the terminal in raw mode";
    kill(-program_, SIGCONT);
    EXPECT_TRUE(WaitFor([&] { return ScreensShown() == cycle + 1 && RawMode(Modes()); }))
        << "continued without " << (RawMode(Modes()) ? "the screen drawn again" : "raw mode");
  }
  (void)!write(master_, "q", 1);
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(leader_, &status, WNOHANG) == leader_; }));
  leader_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(SameModes(Modes(), before_)) << "the terminal not given back at the end";
}

// A Terminal asked at the start, in a session of its own on a
// pseudo-terminal whose far end the test plays.
class TerminalAskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(pipe(report_), 0);
    program_ = fork();
    if (program_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      std::string report;
      {
        Terminal terminal;
        terminal.TakeKeyboard();
        const TerminalAnswers answers = terminal.Ask(std::chrono::milliseconds(250));
        report = std::to_string(answers.sixel) + " " +
                 std::to_string(answers.largestGraphicWidthPx) + "x" +
                 std::to_string(answers.largestGraphicHeightPx) + " " + answers.version + " keys ";
        std::vector<Keystroke> keystrokes;
        terminal.ReadKeys(keystrokes);
        for (const Keystroke keystroke : keystrokes)
          report += static_cast<char>(keystroke.character);
      }
      (void)!write(report_[1], report.data(), report.size());
      _exit(0);
    }
    close(report_[1]);
  }

  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    close(report_[0]);
    close(master_);
    close(slave_);
  }

  // What the program wrote, read until it holds `text` or the deadline.
  bool Written(std::string_view text) {
    return ReadUntil(master_, output_, [&] { return output_.find(text) != std::string::npos; });
  }
  void Answer(std::string_view bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

  // The program's report, once it has ended, and all it wrote.
  std::string Report() {
    std::string report;
    char buffer[256];
    for (ssize_t count; (count = read(report_[0], buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(count));
    }
    waitpid(program_, nullptr, 0);
    program_ = -1;
    pollfd ready{master_, POLLIN, 0};
    for (char rest[4096]; poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);) {
      const ssize_t count = read(master_, rest, sizeof rest);
      if (count <= 0) break;
      output_.append(rest, static_cast<std::size_t>(count));
    }
    return report;
  }

  int master_ = -1, slave_ = -1;
  int report_[2] = {-1, -1};
  pid_t program_ = -1;
  std::string output_;
};

// A terminal that does not say it draws sixels is not asked for its
// largest one (kitty logs that query as an error); keys typed before the
// answers are kept.
TEST_F(TerminalAskTest, TerminalWithoutSixelsIsAskedOnlyItsAttributes) {
  ASSERT_TRUE(Written(askedAtStart)) << ::testing::PrintToString(output_);
  Answer("ab\x1b[?2026;2$y\x1b[?62;22c");
  EXPECT_EQ(Report(), "0 0x0  keys ab");
  EXPECT_EQ(output_.find(askedOfSixels), std::string::npos) << output_;
  EXPECT_EQ(output_.find("\x1b[?2;1S"), std::string::npos) << output_;
}

TEST_F(TerminalAskTest, SixelTerminalIsAskedItsLargestImageAndVersionThen) {
  ASSERT_TRUE(Written(askedAtStart)) << ::testing::PrintToString(output_);
  Answer("\x1b[?2026;0$y\x1b[?63;1;2;4;6;9;15;16;22;28c");
  ASSERT_TRUE(Written(askedOfSixels)) << output_;
  Answer("q\x1b[?2;0;1920;1080S\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c");
  EXPECT_EQ(Report(), "1 1920x1080 XTerm(379) keys q");
}

// One that never answers costs the start at most the wait, and is taken to
// have nothing.
TEST_F(TerminalAskTest, SilentTerminalIsAskedOnce) {
  ASSERT_TRUE(Written(askedAtStart)) << ::testing::PrintToString(output_);
  EXPECT_EQ(Report(), "0 0x0  keys ");
  EXPECT_EQ(output_.find(askedOfSixels), std::string::npos) << output_;
}

}  // namespace
}  // namespace nimbrel
