// What the services need from the machine they run on.
//
// A host (the window, the headless host of the tests and the recorder) gives
// the local time, learns of the start-up text screen's changes and of every
// screen about to be removed, and is told as the period machine's time goes by
// so that it can hold the show's thread back to that pace. Every call comes on
// the show's thread. The picture itself the host reads from the display state,
// and keystrokes it pushes into the key queue, from a thread of its own.
#pragma once

#include <cstdint>

namespace nimbrel {

struct LocalTime {
  int hour, minute, second, hundredth;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual LocalTime ReadLocalTime() = 0;

  // The start-up text screen was cleared or written to, or the program ended
  // and the display is back in the start-up text mode.
  virtual void TextScreenChanged() = 0;

  // The current picture is about to go: ClearScreen, a change of mode, or
  // EndProgram. The display still shows it.
  virtual void ScreenRemoving() = 0;

  // The period machine's clock has reached periodNs; called every
  // paceCheckIntervalNs of it or so, never more often.
  virtual void PeriodElapsed(std::uint64_t periodNs) = 0;
};

// The host the services talk to; set before the show starts.
void SetHost(Host& host);
Host& CurrentHost();

}  // namespace nimbrel
