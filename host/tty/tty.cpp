#include "host/tty/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/common/ending_signals.h"
#include "services/display.h"

namespace nimbrel {

namespace {

constexpr char escapeByte = '\x1b';

void Press(const KeyPress& press, std::vector<Keystroke>& keystrokes) {
  const KeyAction action = ActionFor(press);
  if (action.kind == KeyAction::Kind::queue) keystrokes.push_back(action.keystroke);
}

// A byte as a key press: the key that sends it on a US keyboard, with Shift
// or Ctrl as it needs. Nothing for bytes no key sends (those above 126, NUL
// and the rarer control codes).
std::optional<KeyPress> PressOfByte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  if (byte == '\r' || byte == '\n') return KeyPress{pc_keys::enter};
  if (byte == '\t') return KeyPress{pc_keys::tab};
  if (byte == '\x7f' || byte == '\b') return KeyPress{pc_keys::backspace};
  if (byte == escapeByte) return KeyPress{pc_keys::escape};
  if (code >= 1 && code <= 26) {
    const char letter = static_cast<char>('a' + code - 1);
    return KeyPress{UsKeyOf(letter), letter, false, true};
  }
  if (code < 32 || code > 126) return std::nullopt;
  KeyPress press{UsKeyOf(byte)};
  if (std::isalpha(code)) press.letter = static_cast<char>(std::tolower(code));
  press.shift = std::isupper(code);
  return press;
}

// The key of a CSI sequence's final byte, or of "CSI n ~".
std::optional<PcKey> KeyOfFinal(char final) {
  switch (final) {
    case 'A':
      return pc_keys::up;
    case 'B':
      return pc_keys::down;
    case 'C':
      return pc_keys::right;
    case 'D':
      return pc_keys::left;
    case 'H':
      return pc_keys::home;
    case 'F':
      return pc_keys::end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return PcKey{static_cast<std::uint8_t>(pc_keys::f1.scanCode + (final - 'P'))};
    case 'M':  // Enter on the keypad in application mode
      return pc_keys::keypadEnter;
    default:
      return std::nullopt;
  }
}

std::optional<PcKey> KeyOfTildeCode(int code) {
  switch (code) {
    case 1:
    case 7:
      return pc_keys::home;
    case 2:
      return pc_keys::insert;
    case 3:
      return pc_keys::del;
    case 4:
    case 8:
      return pc_keys::end;
    case 5:
      return pc_keys::pageUp;
    case 6:
      return pc_keys::pageDown;
    case 23:
      return pc_keys::f11;
    case 24:
      return pc_keys::f12;
    default:
      break;
  }
  // F1 to F5 are 11 to 15, F6 to F10 17 to 21.
  if (code >= 11 && code <= 15) return PcKey{static_cast<std::uint8_t>(0x3B + code - 11)};
  if (code >= 17 && code <= 21) return PcKey{static_cast<std::uint8_t>(0x40 + code - 17)};
  return std::nullopt;
}

// Terminals number their keys and modifiers from 1 and never past 34
// (F20's "CSI 34 ~"), and the modifier parameter goes to 16.
constexpr int largestParameter = 34;

// The numbers of a parameter string "1;5", or nothing when it holds anything a
// terminal does not send for a key: an empty, zero or signed number, one
// above largestParameter, other bytes (the private sequences, mouse reports).
std::optional<std::vector<int>> ParseParameters(std::string_view text) {
  std::vector<int> numbers;
  if (text.empty()) return numbers;
  for (;;) {
    const std::size_t end = std::min(text.find(';'), text.size());
    int number = 0;
    for (const char digit : text.substr(0, end)) {
      if (digit < '0' || digit > '9') return std::nullopt;
      number = number * 10 + (digit - '0');
      if (number > largestParameter) return std::nullopt;
    }
    if (number == 0) return std::nullopt;
    numbers.push_back(number);
    if (end == text.size()) return numbers;
    text.remove_prefix(end + 1);
  }
}

// The numbers of "63;1;4", or nothing if it holds anything else.
std::optional<std::vector<int>> AnswerNumbers(std::string_view text) {
  std::vector<int> numbers;
  for (;;) {
    const std::size_t end = std::min(text.find(';'), text.size());
    if (end == 0 || end > 5) return std::nullopt;
    int number = 0;
    for (const char digit : text.substr(0, end)) {
      if (digit < '0' || digit > '9') return std::nullopt;
      number = number * 10 + (digit - '0');
    }
    numbers.push_back(number);
    if (end == text.size()) return numbers;
    text.remove_prefix(end + 1);
  }
}

// The length of the answer to terminalQuery or sixelQuery that `bytes` begin
// with, noted in `answers`, or 0 when they begin with none: "CSI ? numbers $
// y" for a mode, "CSI ? 2 ; status ; width ; height S" for the largest
// graphic (the status 0 when it is given), "DCS > | name ST" for the name and
// version and "CSI ? numbers c" for the device attributes.
std::size_t TakeAnswer(std::string_view bytes, TerminalAnswers& answers) {
  if (bytes.starts_with("\x1bP>|")) {
    // The name and version: printable, and short.
    constexpr std::size_t longestVersion = 64;
    const std::size_t end = bytes.find("\x1b\\", 4);
    if (end == std::string_view::npos || end - 4 > longestVersion) return 0;
    const std::string_view version = bytes.substr(4, end - 4);
    if (!std::all_of(version.begin(), version.end(), [](char c) { return c >= ' ' && c <= '~'; })) {
      return 0;
    }
    answers.version = version;
    return end + 2;
  }
  if (!bytes.starts_with("\x1b[?")) return 0;
  const std::size_t end = bytes.find_first_not_of("0123456789;", 3);
  if (end == std::string_view::npos) return 0;
  const std::optional<std::vector<int>> numbers = AnswerNumbers(bytes.substr(3, end - 3));
  if (!numbers) return 0;
  const std::vector<int>& n = *numbers;
  if (bytes.substr(end, 2) == "$y" && n.size() == 2 && n[0] == 2026) {
    // 0: not known; 4: permanently off.
    answers.lacksSynchronizedOutput = n[1] == 0 || n[1] == 4;
    return end + 2;
  }
  if (bytes[end] == 'S' && n[0] == 2) {
    if (n.size() == 4 && n[1] == 0 && n[2] > 0 && n[3] > 0) {
      answers.largestGraphicWidthPx = n[2];
      answers.largestGraphicHeightPx = n[3];
    }
    return end + 1;
  }
  if (bytes[end] == 'c') {
    answers.answered = true;
    // The first number is the terminal's class, the rest what it has.
    answers.sixel = std::find(n.begin() + 1, n.end(), 4) != n.end();
    return end + 1;
  }
  return 0;
}

}  // namespace

ScannedAnswers ScanAnswers(std::string_view bytes) {
  ScannedAnswers scanned;
  while (!bytes.empty()) {
    if (const std::size_t length = TakeAnswer(bytes, scanned.answers)) {
      bytes.remove_prefix(length);
    } else {
      scanned.keys += bytes.front();
      bytes.remove_prefix(1);
    }
  }
  return scanned;
}

void TerminalKeyReader::Feed(std::string_view bytes, std::int64_t nowMs,
                             std::vector<Keystroke>& keystrokes) {
  // An Escape that had waited long enough when these bytes came is the
  // Escape key, even where nobody looked at it in time (a busy machine).
  Flush(nowMs, keystrokes);
  for (const char byte : bytes) Take(byte, nowMs, keystrokes);
}

void TerminalKeyReader::Flush(std::int64_t nowMs, std::vector<Keystroke>& keystrokes) {
  if (pending_.empty() || nowMs - pendingSinceMs_ < escapeWaitMs) return;
  // Escape alone, or Escape and one key: that key with Alt ("\x1b[" and
  // "\x1bO" that went no further).
  if (pending_.size() == 1) {
    Press(KeyPress{pc_keys::escape}, keystrokes);
  } else if (pending_.size() == 2) {
    if (std::optional<KeyPress> press = PressOfByte(pending_[1])) {
      press->alt = true;
      Press(*press, keystrokes);
    }
  }
  pending_.clear();
  tooLong_ = false;
}

void TerminalKeyReader::Take(char byte, std::int64_t nowMs, std::vector<Keystroke>& keystrokes) {
  const auto code = static_cast<unsigned char>(byte);
  if (pending_.empty()) {
    if (byte == escapeByte) {
      pending_ = byte;
      pendingSinceMs_ = nowMs;
      return;
    }
    if (code >= 32 && code <= 126) {
      keystrokes.push_back(TypedKeystroke(byte, UsKeyOf(byte)));
    } else if (const std::optional<KeyPress> press = PressOfByte(byte)) {
      Press(*press, keystrokes);
    }
    return;
  }
  if (pending_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      pending_ += byte;
    } else if (byte == escapeByte) {
      Press(KeyPress{pc_keys::escape}, keystrokes);
      pendingSinceMs_ = nowMs;
    } else {
      pending_.clear();
      if (std::optional<KeyPress> press = PressOfByte(byte)) {
        press->alt = true;
        Press(*press, keystrokes);
      }
    }
    return;
  }
  // The Linux console's F1 to F5: "\x1b[[A" to "\x1b[[E".
  if (pending_ == "\x1b[" && byte == '[') {
    pending_ += byte;
    return;
  }
  if (pending_ == "\x1b[[") {
    if (byte >= 'A' && byte <= 'E') {
      Press(KeyPress{PcKey{static_cast<std::uint8_t>(pc_keys::f1.scanCode + (byte - 'A'))}},
            keystrokes);
    }
    pending_.clear();
    return;
  }
  constexpr std::size_t longestSequence = 16;
  if (code >= 0x20 && code <= 0x3F) {
    // Parameters and intermediates; past longestSequence the sequence is
    // read on to its end and dropped.
    if (pending_.size() < longestSequence) {
      pending_ += byte;
    } else {
      tooLong_ = true;
    }
  } else if (code >= 0x40 && code <= 0x7E) {
    pending_ += byte;
    FinishSequence(keystrokes);
  } else {
    // Broken off: the sequence is dropped and the byte starts afresh.
    pending_.clear();
    tooLong_ = false;
    Take(byte, nowMs, keystrokes);
  }
}

void TerminalKeyReader::FinishSequence(std::vector<Keystroke>& keystrokes) {
  const bool csi = pending_[1] == '[';
  const char final = pending_.back();
  const std::string_view parameterText = std::string_view(pending_).substr(2, pending_.size() - 3);
  const std::optional<std::vector<int>> parameters = ParseParameters(parameterText);
  const bool tooLong = tooLong_;
  pending_.clear();
  tooLong_ = false;
  if (!parameters || tooLong) return;
  if (csi && final == 'Z') {
    if (parameters->empty()) Press(KeyPress{pc_keys::tab, 0, true}, keystrokes);  // Shift+Tab
    return;
  }
  // The key and xterm's modifier parameter: "CSI 15 ; 2 ~", "CSI 1 ; 5 A",
  // and "SS3 5 A" of older terminals.
  std::optional<PcKey> key;
  int modifier = 1;
  const std::size_t count = parameters->size();
  if (csi && final == '~') {
    if (count < 1 || count > 2) return;
    key = KeyOfTildeCode((*parameters)[0]);
    if (count == 2) modifier = (*parameters)[1];
  } else {
    key = KeyOfFinal(final);
    if (count == 2 && (*parameters)[0] == 1) {
      modifier = (*parameters)[1];
    } else if (!csi && count == 1) {
      modifier = (*parameters)[0];
    } else if (count != 0) {
      return;
    }
  }
  // 1 plus Shift 1, Alt 2, Ctrl 4 and Meta 8.
  constexpr int largestModifier = 16;
  if (!key || modifier > largestModifier) return;
  KeyPress press{*key};
  const int bits = modifier - 1;
  press.shift = (bits & 1) != 0;
  press.alt = (bits & 2) != 0;
  press.ctrl = (bits & 4) != 0;
  Press(press, keystrokes);
}

namespace {

// What the signal handlers, the exit handler and RestoreModes share. Each is
// atomic, or written once before an atomic flag says it may be read.
termios savedModes{};                   // as found when raw mode was first taken; never raw
std::atomic<bool> modesSaved{false};    // savedModes holds them
std::atomic<bool> wantsRawMode{false};  // standard input is a terminal: raw while in the foreground
std::atomic<bool> rawModeOn{false};     // raw mode in effect; savedModes to be put back
std::atomic<bool> changingModes{false};   // the owner is between reading and setting the modes
std::atomic<bool> showsOutput{false};     // standard output is a terminal
std::atomic<bool> cursorHidden{false};    // this program hid the cursor
std::atomic<bool> drawingModes{false};    // this program turned autowrap off
std::atomic<bool> takeBackWanted{false};  // continued after a stop: raw mode and the screen again
// Stop handlers between giving the terminal back and being continued: raw
// mode is not taken meanwhile, so that a stop never leaves it on.
std::atomic<int> stopsInHand{0};
std::atomic<bool> hungUp{false};         // the terminal hung up
std::atomic<bool> screenStalled{false};  // the last write was given up: the terminal reads nothing
std::atomic<bool> synchronizedFrameOpen{false};  // a frame in synchronized output is being written
// Standard output's terminal opened afresh, non-blocking: a file of this
// process's own, so that a write waits with a deadline while the file the
// shell shares keeps its flags.
std::atomic<int> screenFd{STDOUT_FILENO};
// The write end of the pipe that says a continue came (Terminal::ContinuedFd).
std::atomic<int> continuedWriteFd{-1};

constexpr std::string_view showCursor = "\x1b[?25h", hideCursor = "\x1b[?25l";
constexpr std::string_view drawingModesOn = "\x1b[?7l", drawingModesOff = "\x1b[0m\x1b[?7h";
constexpr std::string_view endSynchronizedOutput = "\x1b[?2026l";
// How long a write waits for a terminal that takes nothing: while the
// program runs, and on its way out, where an end must not wait on it.
constexpr int screenStallMs = 2000, givingBackStallMs = 250;
// How long a hang-up waits for the SIGHUP that follows it (AwaitHangUpSignal).
constexpr int hangUpSignalWaitMs = 1000;

bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group != -1 && group == getpgrp();
}

// Signals held off on this thread while one of these lives.
class ThreadSignalsHeld {
 public:
  ~ThreadSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  ThreadSignalsHeld(const ThreadSignalsHeld&) = delete;
  ThreadSignalsHeld& operator=(const ThreadSignalsHeld&) = delete;

 protected:
  explicit ThreadSignalsHeld(const sigset_t& held) { pthread_sigmask(SIG_BLOCK, &held, &saved_); }

 private:
  sigset_t saved_;
};

sigset_t Sigttou() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTTOU);
  return signals;
}

// SIGTTOU, so that a process that is not in the foreground (started with &,
// or stopped and continued with bg) is not stopped by changing the
// terminal's modes or by writing to it under `stty tostop`.
class SigttouHeld : ThreadSignalsHeld {
 public:
  SigttouHeld() : ThreadSignalsHeld(Sigttou()) {}
};

// SIGTTOU, and the signals whose handlers give the terminal back (SIGTSTP
// and the ending ones), while the modes change here.
class GivingBackSignalsHeld : ThreadSignalsHeld {
 public:
  GivingBackSignalsHeld() : ThreadSignalsHeld(Signals()) {}

 private:
  static sigset_t Signals() {
    sigset_t signals = EndingSignals();
    sigaddset(&signals, SIGTTOU);
    sigaddset(&signals, SIGTSTP);
    return signals;
  }
};

// One whole write to the screen at a time: the modes set again after a
// continue, on the thread that reads the keys, wait for the frame that the
// frame writer is in the middle of, instead of landing inside its picture.
// The signal handlers do not take it: they may have cut that very write.
// A flag under a plain mutex rather than std::timed_mutex: libstdc++ waits
// for a timed_mutex with pthread_mutex_clocklock, which ThreadSanitizer does
// not see, so it reported every unlock as one of an unlocked mutex.
class ScreenWrites {
 public:
  // Waits for the write in hand no longer than waitMs, for ever when negative.
  bool Take(int waitMs) {
    std::unique_lock lock(mutex_);
    const auto free = [this] { return !busy_; };
    if (waitMs < 0) {
      freed_.wait(lock, free);
    } else if (!freed_.wait_for(lock, std::chrono::milliseconds(waitMs), free)) {
      return false;
    }
    busy_ = true;
    return true;
  }
  void Give() {
    {
      const std::lock_guard lock(mutex_);
      busy_ = false;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  bool busy_ = false;
};
ScreenWrites screenWrites;

TerminalWrite WriteUnlocked(std::string_view bytes, int stallMs, int cancelFd = -1);

// For the signal handlers' way out: with no lock.
bool Written(std::string_view text, int stallMs) {
  return WriteUnlocked(text, stallMs).outcome == TerminalWrite::Outcome::written;
}

// Once a terminal has taken nothing for screenStallMs, it is waited for no
// longer than on the way out until it takes a whole write again.
void WriteAll(std::string_view text) {
  screenStalled.store(
      WriteToTerminal(text, screenStalled.load() ? givingBackStallMs : screenStallMs).outcome !=
      TerminalWrite::Outcome::written);
}

// The modes of raw input made from the terminal's own.
termios RawModesOf(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 0;  // reads never wait
  modes.c_cc[VTIME] = 0;
  return modes;
}

// Raw mode, if it is wanted and the process is in the foreground, set
// afresh each time: after a continue the terminal holds what the shell put
// back when the job stopped (an uncatchable SIGSTOP, or a second SIGTSTP
// before the handler is back, stops with no handler to note it), so
// rawModeOn says nothing of it then. Only the thread that reads the keys
// calls it, with the signals that give the terminal back held off: their
// handlers, on another thread, wait for the change to be done, so that the
// modes put back are never raw ones. changingModes is raised before
// stopsInHand and wantsRawMode are read, and a handler raises those before
// it reads changingModes: one of the two sees the other.
void TakeRawMode() {
  if (!wantsRawMode.load() || !InForeground(STDIN_FILENO)) return;
  const GivingBackSignalsHeld held;
  changingModes.store(true);
  if (wantsRawMode.load() && stopsInHand.load() == 0) {
    if (!modesSaved.load()) {
      termios modes{};
      if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        savedModes = modes;
        modesSaved.store(true);
      }
    }
    // TCSANOW, not TCSAFLUSH: keys typed before now are kept for the title.
    if (modesSaved.load()) {
      const termios raw = RawModesOf(savedModes);
      if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) rawModeOn.store(true);
    }
  }
  changingModes.store(false);
}

// The modes put back and the cursor shown, leaving cursorHidden as it is for
// a continue to hide it again. Modes are put back only in the foreground:
// once the process is in the background the terminal is the shell's, with
// the shell's modes. The modes first, as tcsetattr does not wait for the
// terminal to read; then the escape sequences, given up if the terminal
// takes nothing for givingBackStallMs. Safe in a signal handler.
void GiveBack() {
  const SigttouHeld held;
  while (changingModes.load()) {
  }
  if (rawModeOn.exchange(false) && InForeground(STDIN_FILENO)) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  }
  // A frame cut off by a signal or a stop is ended; no other way out sends
  // the end of a mode that never began (kitty logs each one).
  if (synchronizedFrameOpen.load() && !Written(endSynchronizedOutput, givingBackStallMs)) return;
  if (drawingModes.load() && !Written(drawingModesOff, givingBackStallMs)) return;
  if (cursorHidden.load()) Written(showCursor, givingBackStallMs);
}

void OnEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  Terminal::RestoreModes();
  // The handler was reset on entry (SA_RESETHAND): the signal, blocked until
  // the handler returns, then ends the process as it would have.
  raise(signalNumber);
  errno = savedErrno;
}

// Wakes a host asleep elsewhere than in a read of the keys. The pipe does
// not block: a full one says as much already.
void SayContinued() {
  const int fd = continuedWriteFd.load();
  if (fd < 0) return;
  const char byte = 'c';
  (void)!write(fd, &byte, 1);
}

void OnStop(int) {
  const int savedErrno = errno;
  stopsInHand.fetch_add(1);
  GiveBack();
  // Stop as SIGTSTP would have stopped: by its own default action, unblocked
  // here, and the handler back once the process is continued.
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  signal(SIGTSTP, OnStop);
  // Continued, or the system discarded the stop (that of an orphaned process
  // group, a program that a script run by tmux or a service started): the
  // thread that reads the keys takes the terminal back.
  stopsInHand.fetch_sub(1);
  takeBackWanted.store(true);
  SayContinued();
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  takeBackWanted.store(true);
  SayContinued();
  errno = savedErrno;
}

// Installs `handler` for `signalNumber` unless the signal was ignored when
// the program started (nohup, a shell without job control).
void Handle(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (sigaction(signalNumber, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The terminal at `path`, if it is the one open as `stream`, opened afresh.
int OpenSame(const std::string& path, int stream, int access) {
  const int fd = open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat opened {
  }, given{};
  if (fd >= 0 && isatty(fd) == 1 && fstat(fd, &opened) == 0 && fstat(stream, &given) == 0 &&
      opened.st_rdev == given.st_rdev) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

int OpenTerminalOfItsOwn(int stream, int access, std::string_view openFilesFolder) {
  if (isatty(stream) != 1) return stream;
  const int fd =
      OpenSame(std::string(openFilesFolder) + "/" + std::to_string(stream), stream, access);
  if (fd >= 0) return fd;
  // Without /proc (some containers and chroots): the terminal's own name.
  std::array<char, 256> name{};
  if (ttyname_r(stream, name.data(), name.size()) == 0) {
    if (const int named = OpenSame(name.data(), stream, access); named >= 0) return named;
  }
  return stream;
}

TerminalWrite WriteToTerminal(std::string_view bytes, int stallMs, int cancelFd) {
  // A write in hand that takes longer than this one may wait is a stall too.
  if (!screenWrites.Take(stallMs)) return {TerminalWrite::Outcome::stalled, 0};
  const TerminalWrite result = WriteUnlocked(bytes, stallMs, cancelFd);
  screenWrites.Give();
  return result;
}

namespace {

TerminalWrite WriteUnlocked(std::string_view bytes, int stallMs, int cancelFd) {
  const int fd = screenFd.load();
  const SigttouHeld held;
  TerminalWrite result;
  const auto lost = [&result] {
    hungUp.store(true);
    result.outcome = TerminalWrite::Outcome::lost;
    return result;
  };
  while (result.written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + result.written, bytes.size() - result.written);
    if (count > 0) {
      result.written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // A terminal gone: EIO after a hang-up, nothing taken.
    if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return lost();
    std::array<pollfd, 2> ready{{{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}}};
    const int found = poll(ready.data(), cancelFd >= 0 ? 2 : 1, stallMs);
    if (found < 0 && errno == EINTR) continue;
    if (found <= 0) {
      result.outcome = TerminalWrite::Outcome::stalled;
      return result;
    }
    if ((ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return lost();
    if ((ready[1].revents & POLLIN) != 0) {
      result.outcome = TerminalWrite::Outcome::cancelled;
      return result;
    }
  }
  return result;
}

}  // namespace

Terminal::Terminal() {
  input_ = isatty(STDIN_FILENO) == 1;
  output_ = isatty(STDOUT_FILENO) == 1;
  if (!input_ && !output_) return;
  wantsRawMode.store(input_);
  showsOutput.store(output_);
  static const int screen = output_ ? OpenTerminalOfItsOwn(STDOUT_FILENO, O_WRONLY) : STDOUT_FILENO;
  screenFd.store(screen);
  // Keys are read through a file that does not block: a read that a stop
  // cuts from raw mode would otherwise wait, after the continue, for a
  // line in the modes the shell put back, and raw mode never come again.
  static const int keyboard = input_ ? OpenTerminalOfItsOwn(STDIN_FILENO, O_RDONLY) : STDIN_FILENO;
  keyboardFd_ = keyboard;
  // exit() from anywhere (a library ending the process) puts the terminal
  // back too.
  static const bool exitHandlerSet = std::atexit(RestoreModes) == 0;
  static_cast<void>(exitHandlerSet);
  static const int continued = [] {
    std::array<int, 2> ends{-1, -1};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    continuedWriteFd.store(ends[1]);
    return ends[0];
  }();
  continuedFd_ = continued;
  const sigset_t ending = EndingSignals();
  for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
    if (sigismember(&ending, signalNumber) == 1) {
      Handle(signalNumber, OnEndingSignal, SA_RESETHAND);
    }
  }
  Handle(SIGTSTP, OnStop, SA_RESTART);
  Handle(SIGCONT, OnContinue, SA_RESTART);
}

void Terminal::TakeKeyboard() {
  TakeRawMode();
  foreground_ = InItsForeground();
}

Terminal::~Terminal() {
  RestoreModes();
}

void Terminal::RestoreModes() {
  // Not wanted before it is given back: the thread that reads the keys,
  // taking raw mode after a continue while a signal ends the program, then
  // either sees it unwanted or is waited for and its raw mode put back.
  wantsRawMode.store(false);
  GiveBack();
  cursorHidden.store(false);
  drawingModes.store(false);
}

int Terminal::ContinuedFd() const {
  return continuedFd_;
}

bool Terminal::HungUp() {
  return hungUp.load();
}

void Terminal::AwaitHangUpSignal() {
  struct sigaction action {};
  if (sigaction(SIGHUP, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
  // The signal's handler ends the process, on whichever thread takes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(hangUpSignalWaitMs));
  signal(SIGHUP, SIG_IGN);
}

std::optional<std::string> Terminal::NotItsOwn() const {
  // tcgetpgrp fails on a terminal that is not the process's controlling one.
  if (output_ && tcgetpgrp(STDOUT_FILENO) == -1) {
    return "standard output is not this program's controlling terminal";
  }
  if (!input_) return "standard input is not a terminal: no key could reach the show";
  if (tcgetpgrp(STDIN_FILENO) == -1) {
    return "standard input is not this program's controlling terminal";
  }
  return std::nullopt;
}

bool Terminal::InItsForeground() const {
  return (input_ && InForeground(STDIN_FILENO)) || (output_ && InForeground(STDOUT_FILENO));
}

TerminalAnswers Terminal::Ask(std::chrono::milliseconds timeout) {
  if (!output_ || !rawModeOn.load() || !InForeground(STDIN_FILENO) ||
      !InForeground(STDOUT_FILENO)) {
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The answers to `query`, read until the device attributes end them or the
  // deadline passes.
  const auto exchange = [this, deadline](std::string_view query) {
    WriteAll(query);
    std::string bytes;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd input{keyboardFd_, POLLIN, 0};
      if (poll(&input, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      std::array<char, 256> buffer;
      const ssize_t count = read(keyboardFd_, buffer.data(), buffer.size());
      if (count > 0) bytes.append(buffer.data(), static_cast<std::size_t>(count));
      if (ScanAnswers(bytes).answers.answered) break;
    }
    return ScanAnswers(bytes);
  };
  ScannedAnswers scanned = exchange(terminalQuery);
  if (scanned.answers.sixel) {
    const ScannedAnswers graphic = exchange(sixelQuery);
    scanned.answers.largestGraphicWidthPx = graphic.answers.largestGraphicWidthPx;
    scanned.answers.largestGraphicHeightPx = graphic.answers.largestGraphicHeightPx;
    scanned.answers.version = graphic.answers.version;
    scanned.keys += graphic.keys;
  }
  // An answer that comes later is read as a key sequence no key sends, and
  // dropped.
  reader_.Feed(scanned.keys, SteadyNowMs(), keptKeys_);
  return scanned.answers;
}

bool Terminal::ReadKeys(std::vector<Keystroke>& keystrokes) {
  keystrokes.insert(keystrokes.end(), keptKeys_.begin(), keptKeys_.end());
  keptKeys_.clear();
  if (input_) {
    // A hang-up is told by poll: a raw read that finds nothing says 0 too.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) == 1 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      hungUp.store(true);
    }
  }
  // A job that the shell brings to the foreground while it runs (fg after
  // & or bg) is sent no SIGCONT: the terminal is taken back here then.
  const bool foreground = InItsForeground();
  if (foreground && !foreground_) takeBackWanted.store(true);
  foreground_ = foreground;
  bool redrawn = false;
  // Not while a stop is in hand: the screen drawn and the cursor hidden
  // again would be left so at the shell's prompt.
  if (stopsInHand.load() == 0 && takeBackWanted.exchange(false)) {
    TakeRawMode();
    redrawn = Redraw();
    // Not in the foreground after all: tried again at the next call.
    if (!redrawn && output_) takeBackWanted.store(true);
  }
  // Only in raw mode: in the background a read would stop the process, and
  // in the terminal's own modes it could wait for a line.
  if (!rawModeOn.load() || !InForeground(STDIN_FILENO)) return redrawn;
  std::array<char, 256> buffer;
  const std::int64_t nowMs = SteadyNowMs();
  for (;;) {
    const ssize_t count = read(keyboardFd_, buffer.data(), buffer.size());
    if (count < 0 && errno == EIO) hungUp.store(true);
    if (count <= 0) break;
    reader_.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)), nowMs,
                 keystrokes);
  }
  reader_.Flush(nowMs, keystrokes);
  return redrawn;
}

void Terminal::ShowScreen(std::string screen) {
  if (!output_) return;
  const std::lock_guard lock(shownMutex_);
  screen_ = std::move(screen);
  // In the background the terminal is left alone: a continue in the
  // foreground shows the screen.
  if (InForeground(STDOUT_FILENO)) WriteAll(screen_);
}

void Terminal::SetCursorHidden(bool hidden) {
  if (!output_) return;
  const std::lock_guard lock(shownMutex_);
  // Marked hidden before it is, and shown after it is: a signal between
  // the two shows it once too often, never too rarely.
  if (hidden) cursorHidden.store(true);
  if (InForeground(STDOUT_FILENO)) WriteAll(hidden ? hideCursor : showCursor);
  if (!hidden) cursorHidden.store(false);
}

void Terminal::SetDrawingModes(bool on) {
  if (!output_) return;
  const std::lock_guard lock(shownMutex_);
  if (on) drawingModes.store(true);
  if (InForeground(STDOUT_FILENO)) WriteAll(on ? drawingModesOn : drawingModesOff);
  if (!on) drawingModes.store(false);
}

void Terminal::SetSynchronizedFrameOpen(bool open) {
  synchronizedFrameOpen.store(open);
}

bool Terminal::OwnsScreen() {
  return showsOutput.load() && InForeground(STDOUT_FILENO);
}

bool Terminal::Redraw() {
  if (!output_) return false;
  const std::lock_guard lock(shownMutex_);
  // In the background it is shown at the next continue in the foreground.
  if (!InForeground(STDOUT_FILENO)) return false;
  WriteAll(screen_);
  if (drawingModes.load()) WriteAll(drawingModesOn);
  WriteAll(cursorHidden.load() ? hideCursor : showCursor);
  return true;
}

void Terminal::ShowTextScreen() {
  if (!output_) return;
  if (display.mode.load(std::memory_order_relaxed) != ScreenMode::startupText) {
    SetCursorHidden(true);
    return;
  }
  // Clear, then the rows that hold anything, then the cursor.
  std::string screen = "\x1b[H\x1b[2J";
  const ModeGeometry grid = GeometryOf(ScreenMode::startupText);
  for (int row = 1; row <= grid.rows; ++row) {
    std::string line;
    for (int column = 1; column <= grid.columns; ++column) {
      const std::uint8_t character = TextCellAt(row, column).character;
      line += character >= 32 && character <= 126 ? static_cast<char>(character) : ' ';
    }
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) screen += "\x1b[" + std::to_string(row) + ";1H" + line;
  }
  const TextCursor cursor = display.cursor;
  screen += "\x1b[" + std::to_string(cursor.row) + ";" +
            std::to_string(std::min(cursor.column, grid.columns)) + "H";
  ShowScreen(std::move(screen));
  SetCursorHidden(false);
}

}  // namespace nimbrel
