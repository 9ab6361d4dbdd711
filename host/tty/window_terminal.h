// What a window program does with the terminal it was started from, whichever
// window it opens (SDL's, host/sdl; Wayland's own, host/wayland): the show's
// start-up text mode goes there, its keys wake the window's thread, and the
// program's every end gives the terminal back.
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/common/nimbrel_options.h"
#include "host/common/paced_host.h"
#include "host/tty/tty.h"

namespace nimbrel {

// The services' host of a window program: the show's thread makes every
// call; the start-up text mode is shown in `terminal`.
class WindowHost final : public PacedHost {
 public:
  WindowHost(Terminal& terminal, const NimbrelOptions& options, WallClock& clock,
             std::function<void()> wake)
      : PacedHost(options.time, options.speed, clock, std::move(wake)), terminal_(terminal) {}

  void TextScreenChanged() override { terminal_.ShowTextScreen(); }
  void ScreenRemoving() override {}

 private:
  Terminal& terminal_;
};

// Wakes the window's thread, asleep in its event wait, when the terminal has
// input or the process has been continued after a stop (the terminal's
// ContinuedFd readable): a thread of its own asleep in poll(). After each wake it waits
// until that thread has read the keys, which takes the terminal back
// after a continue; input that the read leaves (the terminal not in raw
// mode, the program in the background) is looked at again a second later,
// not at once, while a continue is seen at once all the same.
class TerminalInputWatch {
 public:
  // `wake` is called on a thread of the watch's own.
  TerminalInputWatch(Terminal& terminal, std::function<void()> wake);
  ~TerminalInputWatch();
  TerminalInputWatch(const TerminalInputWatch&) = delete;
  TerminalInputWatch& operator=(const TerminalInputWatch&) = delete;

  // On the window's thread: the terminal's keys into keyQueue, typed now
  // on `clock`.
  void TakeKeys(WallClock& clock);

 private:
  void Run();

  Terminal& terminal_;
  std::vector<Keystroke> keys_;
  std::function<void()> wake_;
  int continuedFd_;
  std::array<int, 2> stop_{-1, -1};
  std::mutex mutex_;
  std::condition_variable read_;
  bool awaitingRead_ = false, took_ = false, stopping_ = false;
  std::thread thread_;
};

// Ends the process at once with status 0 (the window closed), the terminal
// given back: the show's thread may be anywhere, asleep in the pacer or deep
// in a counting loop.
[[noreturn]] void EndWindowProgram();

// Ends the process as above with status 1 and one line on stderr that says
// the display was lost and `reason`.
[[noreturn]] void EndWithLostDisplay(const char* reason);

}  // namespace nimbrel
