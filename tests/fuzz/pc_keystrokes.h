// The keystrokes a PC puts in its keyboard buffer, written out from the BIOS's
// tables of the enhanced keyboard independently of the program's own key
// mapping: the fuzz targets check every keystroke the program makes against
// this list.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/keyboard.h"

namespace nimbrel::fuzz {

// The keys of the typing area that carry letters on some layout: the three
// rows Q to ], A to ` and \ to /.
constexpr bool InLetterRows(std::uint8_t scanCode) {
  return (scanCode >= 0x10 && scanCode <= 0x1B) || (scanCode >= 0x1E && scanCode <= 0x29) ||
         (scanCode >= 0x2B && scanCode <= 0x35);
}

// The scan code of a printable character on a US keyboard, or 0.
constexpr std::uint8_t UsScanCode(char character) {
  constexpr std::string_view rows[] = {
      "1234567890-=", "!@#$%^&*()_+",  "qwertyuiop[]", "QWERTYUIOP{}",
      "asdfghjkl;'`", "ASDFGHJKL:\"~", "\\zxcvbnm,./", "|ZXCVBNM<>?",
  };
  constexpr std::uint8_t firstScanCodes[] = {0x02, 0x02, 0x10, 0x10, 0x1E, 0x1E, 0x2B, 0x2B};
  if (character == ' ') return 0x39;
  for (int row = 0; row < 8; ++row) {
    const std::size_t at = rows[row].find(character);
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(firstScanCodes[row] + at);
  }
  return 0;
}

// A character the numeric keypad types, with its key.
constexpr bool IsKeypadCharacter(std::uint8_t character, std::uint8_t scanCode) {
  constexpr std::string_view keys = "789-456+1230.";
  if (scanCode >= 0x47 && scanCode <= 0x53) return keys[scanCode - 0x47] == character;
  return (character == '*' && scanCode == 0x37) || (character == '/' && scanCode == 0x35);
}

// The extended codes (character 0): Ctrl+Break's 0, the Alt combinations,
// Shift+Tab, the function keys with their modifiers and the cursor and
// editing keys alone, with Ctrl and with Alt.
constexpr bool IsExtendedCode(std::uint8_t code) {
  constexpr std::uint8_t singles[] = {
      0,   1,   0x0E, 0x0F, 0x1C, 0x37, 0x4A, 0x4E,                 // Alt+Escape ... Alt+keypad +
      71,  72,  73,   75,   77,   79,   80,   81,   82,  83,        // the cursor and editing keys
      115, 116, 117,  118,  119,  132,  141,  145,  146, 147, 148,  // with Ctrl; Ctrl+Tab
      151, 152, 153,  155,  157,  159,  160,  161,  162, 163,       // with Alt
      164, 165, 166,  // Alt+keypad /, Alt+Tab, Alt+keypad Enter
  };
  for (const std::uint8_t single : singles) {
    if (code == single) return true;
  }
  return InLetterRows(code) ||            // Alt with a key of the typing area
         (code >= 59 && code <= 68) ||    // F1 to F10
         (code >= 84 && code <= 113) ||   // the same with Shift, Ctrl, Alt
         (code >= 120 && code <= 131) ||  // Alt with the digit row
         (code >= 133 && code <= 140);    // F11 and F12 in their four forms
}

constexpr bool IsPcKeystroke(Keystroke keystroke) {
  const std::uint8_t character = keystroke.character, scan = keystroke.scanCode;
  if (character == 0) return IsExtendedCode(scan);
  if (character >= 32 && character <= 126) {
    return UsScanCode(static_cast<char>(character)) == scan || IsKeypadCharacter(character, scan);
  }
  if (character >= 1 && character <= 26 && InLetterRows(scan)) return true;  // Ctrl+letter
  switch (character) {
    case 27:
      return scan == 0x01;  // Escape
    case 8:
    case 127:
      return scan == 0x0E;  // Backspace, Ctrl+Backspace
    case 9:
      return scan == 0x0F;  // Tab
    case 13:
    case 10:
      return scan == 0x1C;  // Enter, Ctrl+Enter
    default:
      return false;
  }
}

static_assert(IsPcKeystroke({'a', 0x1E}) && IsPcKeystroke({'?', 0x35}) && IsPcKeystroke({0, 59}) &&
              IsPcKeystroke({3, 0x2E}) && IsPcKeystroke(enterKey));
static_assert(!IsPcKeystroke({'a', 0x30}) && !IsPcKeystroke({0, 0x3A}) &&
              !IsPcKeystroke({0, 0xFF}) && !IsPcKeystroke({200, 0x10}));

}  // namespace nimbrel::fuzz
