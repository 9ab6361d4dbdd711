#include "host/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>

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

}  // namespace

void TerminalKeyReader::Feed(std::string_view bytes, std::int64_t nowMs,
                             std::vector<Keystroke>& keystrokes) {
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

// What the signal handlers and RestoreModes need, set once before any of them
// can run.
termios savedModes{};
std::atomic<bool> modesToRestore{false};
std::atomic<bool> cursorToShow{false};

constexpr std::array<int, 5> endingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT};

void WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void OnEndingSignal(int signalNumber) {
  Terminal::RestoreModes();
  // The handler was reset on entry (SA_RESETHAND): the signal, blocked until
  // the handler returns, then ends the process as it would have.
  raise(signalNumber);
}

bool InForeground() {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Terminal::Terminal() {
  output_ = isatty(STDOUT_FILENO) == 1;
  if (isatty(STDIN_FILENO) != 1 || !InForeground()) return;
  if (tcgetattr(STDIN_FILENO, &savedModes) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : endingSignals) sigaction(signalNumber, &action, nullptr);
  termios raw = savedModes;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;  // reads never wait
  raw.c_cc[VTIME] = 0;
  modesToRestore.store(true);
  // TCSANOW, not TCSAFLUSH: keys typed before now are kept for the title.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    modesToRestore.store(false);
    return;
  }
  input_ = true;
}

Terminal::~Terminal() {
  RestoreModes();
}

void Terminal::RestoreModes() {
  if (modesToRestore.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  if (cursorToShow.exchange(false)) WriteAll("\x1b[?25h");
}

void Terminal::ReadKeys(std::vector<Keystroke>& keystrokes) {
  if (!input_) return;
  std::array<char, 256> buffer;
  const std::int64_t nowMs = SteadyNowMs();
  for (;;) {
    const ssize_t count = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (count <= 0) break;
    reader_.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)), nowMs,
                 keystrokes);
  }
  reader_.Flush(nowMs, keystrokes);
}

void Terminal::ShowTextScreen() {
  if (!output_) return;
  if (display.mode.load(std::memory_order_relaxed) != ScreenMode::startupText) {
    cursorToShow.store(true);
    WriteAll("\x1b[?25l");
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
            std::to_string(std::min(cursor.column, grid.columns)) + "H\x1b[?25h";
  cursorToShow.store(false);
  WriteAll(screen);
}

}  // namespace nimbrel
