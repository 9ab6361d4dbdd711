#include "tests/e2e/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace nimbrel::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Large enough that a decoder of it is cheap; larger terminals are not decoded.
constexpr int largestDecodedCells = 400 * 200;
// What is kept of the output; the rest is counted.
constexpr std::size_t keptBytes = 64 << 20;

}  // namespace

PtyProgram::PtyProgram(const Options& options) {
  winsize size = options.size;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &before_);
  if (long{size.ws_col} * size.ws_row <= largestDecodedCells) {
    decoder_.emplace(size.ws_col, size.ws_row);
  }
  // The other terminal whose streams the program is given.
  int otherMaster = -1, otherSlave = -1;
  if (options.streams == Streams::otherTerminal)
    openpty(&otherMaster, &otherSlave, nullptr, nullptr, &size);
  // Everything the child needs is made before the fork: after it, in a
  // process of many threads, only what is safe in a signal handler is.
  std::vector<std::string> arguments = {"/usr/bin/env"};
  arguments.insert(arguments.end(), options.command.begin(), options.command.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int err = open(options.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    const int streams = options.streams == Streams::otherTerminal ? otherSlave : slave_;
    if (options.streams == Streams::controlling || options.streams == Streams::inputDevNull ||
        options.streams == Streams::outputClosed) {
      ioctl(slave_, TIOCSCTTY, 0);
    } else if (options.streams == Streams::otherTerminal) {
      ioctl(slave_, TIOCSCTTY, 0);
    }
    dup2(options.streams == Streams::inputDevNull ? devNull : streams, STDIN_FILENO);
    dup2(streams, STDOUT_FILENO);
    if (options.streams == Streams::outputClosed) close(STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (options.nonBlocking)
      fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = options.ignoreHangUp ? SIG_IGN : SIG_DFL;
    sigaction(SIGHUP, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.belowLeader) {
      const pid_t program = fork();
      if (program > 0) {
        // Not the terminal's far end, nor any other file of the test's: a
        // fork keeps what only an exec closes.
        close_range(3, ~0U, 0);
        signal(SIGHUP, SIG_IGN);
        int status = 0;
        while (waitpid(program, &status, 0) < 0) {
        }
        if (WIFSIGNALED(status)) {
          signal(WTERMSIG(status), SIG_DFL);
          raise(WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
      }
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (const int fd : {err, devNull, otherMaster, otherSlave}) {
    if (fd >= 0) close(fd);
  }
  reader_ = std::thread([this] { Read(); });
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0 && !status_) {
    // Its process group: the program below a leader too.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    stalled_ = false;
  }
  resumed_.notify_all();
  if (reader_.joinable()) reader_.join();
  for (const int fd : {master_, slave_}) {
    if (fd >= 0) close(fd);
  }
}

void PtyProgram::Read() {
  std::array<char, 65536> buffer;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      parked_ = stalled_;
      parkedChanged_.notify_all();
      resumed_.wait(lock, [this] { return !stalled_ || closing_; });
      parked_ = false;
      if (closing_) return;
    }
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    const ssize_t count = read(master_, buffer.data(), buffer.size());
    if (count <= 0) {
      // EIO: every copy of the far end is closed; read again once one is open.
      std::this_thread::sleep_for(5ms);
      continue;
    }
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
    std::lock_guard lock(mutex_);
    bytesRead_ += bytes.size();
    if (output_.size() < keptBytes) output_.append(bytes);
    if (decoder_) decoder_->Feed(bytes);
  }
}

termios PtyProgram::Modes() const {
  termios modes{};
  tcgetattr(master_, &modes);  // the far end's modes, read at this end
  return modes;
}

pid_t PtyProgram::ForegroundGroup() const {
  return tcgetpgrp(master_);
}

void PtyProgram::Type(const std::string& bytes) {
  (void)!write(master_, bytes.data(), bytes.size());
}

void PtyProgram::Resize(winsize size) {
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProgram::Park() {
  std::unique_lock lock(mutex_);
  stalled_ = true;
  parkedChanged_.wait(lock, [this] { return parked_; });
}

void PtyProgram::Stall() {
  Park();
  // Filled through a file of the test's own that does not block, until it
  // stays full: the terminal moves what it holds on to its line discipline
  // on its own time, which makes room again.
  const int filler = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const std::string junk(4096, ' ');
  for (pollfd room{filler, POLLOUT, 0}; filler >= 0 && poll(&room, 1, 200) == 1;) {
    while (write(filler, junk.data(), junk.size()) > 0) {
    }
  }
  if (filler >= 0) close(filler);
}

void PtyProgram::Resume() {
  {
    std::lock_guard lock(mutex_);
    stalled_ = false;
  }
  resumed_.notify_all();
}

void PtyProgram::HangUp() {
  Park();
  std::lock_guard lock(mutex_);
  close(master_);
  master_ = -1;
  close(slave_);
  slave_ = -1;
}

std::size_t PtyProgram::BytesRead() {
  std::lock_guard lock(mutex_);
  return bytesRead_;
}

std::string PtyProgram::Output() {
  std::lock_guard lock(mutex_);
  return output_;
}

bool PtyProgram::Shows(const std::function<bool(const ScreenDecoder&, const std::string&)>& test) {
  std::lock_guard lock(mutex_);
  return decoder_ && test(*decoder_, output_);
}

bool PtyProgram::WaitFor(const std::function<bool()>& condition, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

std::optional<int> PtyProgram::WaitForEnd(Clock::duration timeout) {
  WaitFor(
      [this] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
      },
      timeout);
  return status_;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool RawMode(const termios& modes) {
  return (modes.c_lflag & ISIG) == 0;
}

}  // namespace nimbrel::testing
