// The terminal the program was started from: the start-up text mode's screen
// and a second keyboard.
//
// While the program runs the terminal is in raw mode: no echo, no line
// editing and no signals from the keyboard, so Ctrl+C is the keystroke 3 that
// the show expects. Input that was typed before the raw mode began is kept and
// read like any other. The terminal's modes are put back on every way out:
// the normal end (the destructor), a window closed (RestoreModes before the
// process is ended), and SIGTERM, SIGHUP, SIGINT, SIGQUIT and SIGABRT, whose
// handlers restore the modes and then let the signal end the process as it
// would have. Without a terminal (standard input not a terminal, or the
// program in the background) none of this happens; without one on standard
// output the text screen is not shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/keymap.h"
#include "services/keyboard.h"

namespace nimbrel {

// Turns the bytes a terminal sends for keys into PC keystrokes: characters as
// they are (Enter 13, Backspace 8, Ctrl+letter 1 to 26), the escape sequences
// of the cursor, editing and function keys (xterm, VT220 and the Linux
// console, with xterm's modifier parameter) as their scan codes, and Escape
// followed by a key as Alt with that key. A lone Escape is told from the start
// of a sequence by time: it is taken as the Escape key once escapeWaitMs have
// passed with nothing after it. Sequences it does not know, and known ones
// with parameters no terminal sends for a key (zero, signed, out of range),
// are dropped whole.
class TerminalKeyReader {
 public:
  static constexpr std::int64_t escapeWaitMs = 50;

  // Bytes that arrived at nowMs; appends the keystrokes they complete.
  void Feed(std::string_view bytes, std::int64_t nowMs, std::vector<Keystroke>& keystrokes);
  // Settles an Escape that has waited escapeWaitMs.
  void Flush(std::int64_t nowMs, std::vector<Keystroke>& keystrokes);

 private:
  void Take(char byte, std::int64_t nowMs, std::vector<Keystroke>& keystrokes);
  void FinishSequence(std::vector<Keystroke>& keystrokes);

  std::string pending_;   // an escape sequence begun and not yet complete
  bool tooLong_ = false;  // pending_ was cut at its longest: the sequence is dropped
  std::int64_t pendingSinceMs_ = 0;
};

class Terminal {
 public:
  // Puts the terminal on standard input into raw mode, if there is one.
  Terminal();
  ~Terminal();  // RestoreModes()
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The keystrokes of the keys typed since the last call; never waits.
  void ReadKeys(std::vector<Keystroke>& keystrokes);

  // Shows the display's start-up text mode, or hides the cursor while a
  // graphics mode is on. Called on the show's thread.
  void ShowTextScreen();

  // The modes as they were at the start, and the cursor shown. Safe from a
  // signal handler and more than once.
  static void RestoreModes();

 private:
  bool input_ = false;   // raw mode on standard input
  bool output_ = false;  // the text screen on standard output
  TerminalKeyReader reader_;
};

}  // namespace nimbrel
