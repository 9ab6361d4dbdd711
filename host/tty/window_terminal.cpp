/*
 * Passes terminal input to the window's thread in strict turns. A watcher thread sleeps in poll(),
 * raises awaitingRead_, calls wake_ and waits until TakeKeys, on the window's thread, has queued
 * the keys and lowered the flag. mutex_ guards the flags the two threads share. The last two
 * functions end the process, giving the terminal back first.
 */
#include "host/tty/window_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "services/keyboard.h"

namespace nimbrel {

TerminalInputWatch::TerminalInputWatch(Terminal& terminal, std::function<void()> wake)
    : terminal_(terminal), wake_(std::move(wake)), continuedFd_(terminal.ContinuedFd()) {
  if (isatty(STDIN_FILENO) == 1 && pipe2(stop_.data(), O_CLOEXEC) == 0) {
    thread_ = std::thread([this] { Run(); });
  }
}
TerminalInputWatch::~TerminalInputWatch() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    // The thread may be in either of its two waits: the notify ends the one for read_, the byte
    // ends poll().
    read_.notify_all();
    (void)!write(stop_[1], "s", 1);
    thread_.join();
  }
  for (const int fd : stop_) {
    if (fd >= 0) close(fd);
  }
}

void TerminalInputWatch::TakeKeys(WallClock& clock) {
  keys_.clear();
  terminal_.ReadKeys(keys_);
  for (const Keystroke keystroke : keys_) keyQueue.Push(keystroke, clock.Now());
  {
    std::lock_guard lock(mutex_);
    if (!awaitingRead_) return;
    awaitingRead_ = false;
    took_ = !keys_.empty();
  }
  read_.notify_all();
}

void TerminalInputWatch::Run() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point inputLookAt{};  // input left unread is looked at again from then
  for (;;) {
    const Clock::time_point now = Clock::now();
    const bool watchInput = now >= inputLookAt;
    // poll() passes over an entry whose file is negative.
    std::array<pollfd, 3> fds{{{watchInput ? STDIN_FILENO : -1, POLLIN, 0},
                               {stop_[0], POLLIN, 0},
                               {continuedFd_, POLLIN, 0}}};
    // Rounded up: with 0.4 ms left, rounding down would give timeouts of 0 and a busy loop until
    // inputLookAt.
    const int timeoutMs =
        watchInput ? -1
                   : static_cast<int>(
                         std::chrono::ceil<std::chrono::milliseconds>(inputLookAt - now).count());
    const int found = poll(fds.data(), fds.size(), timeoutMs);
    if (found < 0 && errno != EINTR) return;
    if (found <= 0) continue;
    if (fds[1].revents != 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    if (fds[2].revents != 0) {
      std::array<char, 64> bytes;
      while (read(continuedFd_, bytes.data(), bytes.size()) > 0) {
      }
    }
    const bool input = fds[0].revents != 0;
    std::unique_lock lock(mutex_);
    // Raised before wake_, so a TakeKeys that finishes before the wait below is not missed;
    // unlocked meanwhile because TakeKeys locks mutex_ too.
    awaitingRead_ = true;
    lock.unlock();
    wake_();
    lock.lock();
    read_.wait(lock, [this] { return !awaitingRead_ || stopping_; });
    if (stopping_) return;
    // Unread input keeps standard input readable, so poll() would return at once every time; it is
    // left out for terminalLookMs instead.
    if (input && !took_) inputLookAt = Clock::now() + std::chrono::milliseconds(terminalLookMs);
  }
}

void EndWindowProgram() {
  Terminal::RestoreModes();
  // _Exit runs no destructors or atexit handlers, so the terminal must be restored before it.
  std::_Exit(0);
}

void EndWithLostDisplay(const char* reason) {
  Terminal::RestoreModes();
  std::fprintf(stderr, "nimbrel: the display was lost: %s\n", reason);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace nimbrel
