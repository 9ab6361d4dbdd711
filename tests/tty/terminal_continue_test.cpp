// The terminal taken back after a continue, against a pseudo-terminal of the
// test's own: a program of a few lines holds a Terminal in its own process
// group in the terminal's foreground, below a session leader that stands for
// the shell, and reads keys as a host does. The test stops it with SIGTSTP
// and continues it with SIGCONT as job control does, and looks at the
// terminal's modes and at what the program wrote.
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
constexpr const char* screen = "\x1b[H\x1b[2Jthe screen before the stop";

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
    for (const auto end = Clock::now() + deadline; !condition();) {
      if (Clock::now() >= end) return false;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 5) == 1) {
        char buffer[4096];
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count > 0) output_.append(buffer, static_cast<std::size_t>(count));
      }
    }
    return true;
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

}  // namespace
}  // namespace nimbrel
