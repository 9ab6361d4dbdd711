// What the services need from the machine they run on.
//
// A host (the window, the terminal, the page, the headless host of the tests
// and the recorder) gives the local time, learns of the start-up text
// screen's changes and of every screen about to be removed, and is told as
// the period machine's time goes by. A host that paces the show (a
// PacedHost, host/common/paced_host.h) holds it back to the period machine's time
// where something can be seen, tells a read of the keyboard which keystrokes
// were typed by its period time, and may sleep until a keystroke comes where
// nothing else can change. Every call comes on the show's thread. The picture
// itself the host reads from the display state, and keystrokes it pushes
// into the key queue, from a thread of its own or between two calls.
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

  // The show does next, at period time periodNs, something that can be seen
  // (a change of the picture, the end of the program) or reads the keyboard.
  // Called at most every paceCheckIntervalNs of period time; the show runs
  // through what cannot be seen in between.
  virtual void AwaitPeriod(std::uint64_t /*periodNs*/) {}

  // The period time at which a keystroke pushed with typedNs was typed: no
  // read before it sees the keystroke. By default the next read sees it.
  virtual std::uint64_t PeriodOfKeystroke(std::uint64_t /*typedNs*/) { return 0; }

  // No keystroke waits to be read, and nothing but one can change what the
  // show does next: a host may sleep until a keystroke is pushed. By default
  // the show reads on.
  virtual void AwaitKeystroke() {}
};

// The host the services talk to; set before the show starts.
void SetHost(Host& host);
Host& CurrentHost();

}  // namespace nimbrel
