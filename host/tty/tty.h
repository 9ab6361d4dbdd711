// The terminal the program was started from: the start-up text mode's screen
// and a second keyboard (Ctrl+C there is the keystroke 3 the show expects).
// Input typed before the raw mode began is kept and read like any other.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/keymap.h"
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

  // Bytes that arrived at nowMs; appends the keystrokes they complete (an
  // Escape that had waited escapeWaitMs by then is settled first).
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

// How often a program asleep looks at the terminal it was started from: once
// a second all the same, as a terminal brought to the foreground while the
// program runs (fg after &) says so with no input and no continue, and input
// that no read took is left until then; and after input, again once an
// Escape has waited long enough to be a key of its own.
inline constexpr int terminalLookMs = 1000;
inline constexpr int escapeLookMs = static_cast<int>(TerminalKeyReader::escapeWaitMs) + 1;

// What a terminal says of itself when asked at the start.
struct TerminalAnswers {
  bool answered = false;  // it gave its device attributes
  bool sixel = false;     // they include sixel graphics (4)
  // It said it does not know synchronized output (mode 2026), or that the
  // mode is permanently off. A terminal that says nothing of it is sent it
  // all the same: one that does not know it ignores it.
  bool lacksSynchronizedOutput = false;
  // The largest sixel image it draws, if it said (XTSMGRAPHICS); 0 if not.
  int largestGraphicWidthPx = 0, largestGraphicHeightPx = 0;
  // Its name and version, if it said (XTVERSION): "XTerm(379)".
  std::string version;
};

// The queries that TerminalAnswers are the answers to. First synchronized
// output's mode (DECRQM) and the device attributes (DA1), which every
// terminal answers, so that their answer ends the wait; then, only of a
// terminal whose attributes say it draws sixels, the largest sixel image
// (XTSMGRAPHICS, read) and its name and version (XTVERSION), again followed
// by the device attributes. A terminal without sixels may not know the
// second query, and kitty logs it as an error.
inline constexpr std::string_view terminalQuery = "\x1b[?2026$p\x1b[c";
inline constexpr std::string_view sixelQuery = "\x1b[?2;1S\x1b[>0q\x1b[c";

// The answers found in bytes read from the terminal after the query, and the
// bytes that are no part of them (keys typed meanwhile), in order.
struct ScannedAnswers {
  TerminalAnswers answers;
  std::string keys;
};
ScannedAnswers ScanAnswers(std::string_view bytes);

// How a write to the terminal on standard output went.
struct TerminalWrite {
  enum class Outcome {
    written,    // all of it
    stalled,    // the terminal took nothing for the time allowed
    cancelled,  // the cancelling file became readable first
    lost,       // the terminal is gone (a hang-up)
  };
  Outcome outcome = Outcome::written;
  std::size_t written = 0;  // the bytes it took
};

// Writes `bytes` to the terminal on standard output, waiting for room while
// the terminal takes something at least every stallMs (-1: for ever), or
// until `cancelFd` (if not -1) is readable. It never blocks otherwise: the
// terminal is written through a file of its own that does not block, even
// when standard output's file was left non-blocking or is blocking. Whole
// writes are one at a time, so that one never lands inside another: a write
// waits for the one in hand as it would for the terminal. Not for a signal
// handler.
TerminalWrite WriteToTerminal(std::string_view bytes, int stallMs, int cancelFd = -1);

// A standard stream's terminal opened as a file of its own that does not
// block, so that a write to it can wait with a deadline while the file the
// shell shares keeps its flags: through the folder of the process's open
// files (/proc/self/fd), else, where there is none, by the terminal's name
// (ttyname). The stream itself when it is no terminal or cannot be opened
// again.
int OpenTerminalOfItsOwn(int stream, int access,
                         std::string_view openFilesFolder = "/proc/self/fd");

// The terminal on standard input and output. One at a time in a process.
//
// What it guarantees, for every host that draws on or reads the terminal:
// - Raw mode on standard input, from TakeKeyboard on, while the process is
//   in the terminal's foreground: no echo, no line editing, no signals from
//   the keyboard.
// - The terminal given back (the modes as they were found, and the cursor
//   shown if this program hid it) on every way out: the destructor,
//   RestoreModes before a host ends the process itself, exit() called from
//   anywhere (a library's), and every signal whose default action ends the
//   process (endingSignals: SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGXCPU, a
//   crash's SIGSEGV, the real-time ones...), which then ends it as it would
//   have.
// - The modes put back are those found when raw mode was first taken, read
//   once and never again, so never raw ones.
// - Job control: SIGTSTP gives the terminal back and then stops the process;
//   after SIGCONT in the foreground (after any stop, SIGSTOP's too, where
//   the shell put its own modes back) the next ReadKeys takes raw mode again
//   and shows the screen and the cursor as they were before the stop. The
//   signal handlers only give the terminal back and raise flags; raw mode
//   is taken by the thread that reads the keys. A stop
//   that the system discards (an orphaned process group) takes them again
//   at once, and ReadKeys takes them when the shell brings the running
//   program to the foreground (fg after &), which sends no SIGCONT.
// - It never stops or blocks on its own terminal: modes are changed and the
//   screen written only in the foreground, keys read only in raw mode, and
//   SIGTTOU is held off around every change and write; a write to a
//   terminal that reads nothing is given up after a while, on the way out
//   within a quarter of a second, so that every way out ends in bounded time.
// - Signals ignored at the start (nohup) stay ignored.
// Without a terminal on standard input there are no keys and no raw mode;
// without one on standard output nothing is written.
class Terminal {
 public:
  Terminal();
  ~Terminal();  // RestoreModes()
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes raw mode, once the host is ready for keys: the window program
  // once its window is open, so that until then Ctrl+C in the terminal ends
  // a program that waits for its display. Keys typed before are not lost:
  // raw mode takes them unread, and ReadKeys reads them.
  void TakeKeyboard();

  // The keystrokes of the keys typed since the last call; never waits. Also
  // shows the screen again after a continue, and then returns true: a host
  // that draws on the terminal itself draws it all again. Called on one
  // thread.
  bool ReadKeys(std::vector<Keystroke>& keystrokes);

  // Sends terminalQuery, and sixelQuery to a terminal that draws
  // sixels, and waits at most `timeout` in all for the answers; keys that
  // come meanwhile are kept for the next ReadKeys. Nothing is asked,
  // and nothing answered, unless both standard input and output are this
  // process's terminal in raw mode.
  TerminalAnswers Ask(std::chrono::milliseconds timeout);

  // What the terminal shows: written now, and again after a stop and
  // continue. `screen` begins by clearing the terminal.
  void ShowScreen(std::string screen);
  // The cursor hidden or shown; it is shown again on every way out.
  void SetCursorHidden(bool hidden);
  // Drawing modes for a host that draws cells: autowrap off. On every way
  // out autowrap is on again and colours are the terminal's own; after a
  // continue they are set again.
  void SetDrawingModes(bool on);

  // Whether a frame inside synchronized output (CSI ? 2026 h ... l) is being
  // written: a way out in the middle of it ends the mode, which no other
  // way out does. Any thread.
  static void SetSynchronizedFrameOpen(bool open);

  // Whether standard output is a terminal and this process is in its
  // foreground, where it may write to it.
  static bool OwnsScreen();

  // A file that becomes readable after each continue (and each stop the
  // system discarded), for a host asleep elsewhere than in a read of the
  // keys: it calls ReadKeys then, which takes the terminal back at once.
  // Whoever watches it reads it empty; it does not block. -1 without one.
  int ContinuedFd() const;

  // Whether the terminal hung up (the far end of a link gone, its window
  // closed), seen by a read, a write or a poll.
  static bool HungUp();
  // For a host that ends when the terminal hangs up: a SIGHUP usually
  // follows the hang-up a moment later (the system sends it to the session's
  // leader, a shell to its jobs), and a read may see the hang-up first.
  // Waits a while for that signal, which then ends the process by its
  // handler; returns once none has come, SIGHUP ignored from then on, so
  // that the host's own way out is the one taken, whole. Returns at once
  // when SIGHUP was ignored from the start (nohup).
  static void AwaitHangUpSignal();

  // Why the terminal cannot be the show's screen and keyboard: standard
  // input not a terminal, or standard input or output not this process's
  // controlling terminal (after setsid, or another terminal's streams),
  // where neither job control nor the foreground can be known.
  std::optional<std::string> NotItsOwn() const;

  // The display's start-up text mode as a screen, or the cursor hidden while
  // a graphics mode is on. Called on the show's thread.
  void ShowTextScreen();

  // Gives the terminal back for good. Safe from a signal handler and more
  // than once.
  static void RestoreModes();

 private:
  bool Redraw();  // false when it cannot be done yet
  bool InItsForeground() const;

  bool input_ = false;       // standard input is a terminal
  bool output_ = false;      // standard output is a terminal
  bool foreground_ = false;  // in the terminal's foreground at the last ReadKeys
  int keyboardFd_ = -1;      // standard input's terminal, not blocking
  int continuedFd_ = -1;     // the read end of the pipe a continue writes to
  TerminalKeyReader reader_;
  std::vector<Keystroke> keptKeys_;  // typed while Ask waited
  std::mutex shownMutex_;            // the screen and its writes: the show's thread and ReadKeys
  std::string screen_;
};

}  // namespace nimbrel
