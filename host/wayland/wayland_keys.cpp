#include "host/wayland/wayland_keys.h"

#include <algorithm>
#include <array>

namespace nimbrel {

namespace {
constexpr std::uint32_t pauseCode = 119;
}  // namespace

int UsbUsageOfInputCode(std::uint32_t code) {
  // Codes 0 to 111, in the order of linux/input-event-codes.h; 0 where SDL
  // has no usage.
  constexpr std::array<std::uint8_t, 112> usages = {{
      0,     // reserved
      0x29,  // Escape
      0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
      0x27,                    // 1 to 0
      0x2D, 0x2E, 0x2A, 0x2B,  // - = Backspace Tab
      0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12,
      0x13,                                                  // Q to P
      0x2F, 0x30, 0x28, 0xE0,                                // [ ] Return Left Ctrl
      0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F,  // A to L
      0x33, 0x34, 0x35, 0xE1, 0x31,                          // ; ' ` Left Shift backslash
      0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10,              // Z to M
      0x36, 0x37, 0x38, 0xE5, 0x55, 0xE2, 0x2C, 0x39,  // , . / Right Shift keypad * Left Alt Space
                                                       // Caps Lock
      0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42,
      0x43,                                            // F1 to F10
      0x53, 0x47,                                      // Num Lock, Scroll Lock
      0x5F, 0x60, 0x61, 0x56, 0x5C, 0x5D, 0x5E, 0x57,  // keypad 7 8 9 - 4 5 6 +
      0x59, 0x5A, 0x5B, 0x62, 0x63,                    // keypad 1 2 3 0 .
      0, 0x94,                                         // (none), Zenkaku/Hankaku
      0x64, 0x44, 0x45,                                // the ISO key left of Z, F11, F12
      0x87, 0x92, 0x93, 0x8A, 0x88, 0x8B, 0x8C,        // Japanese keys
      0x58, 0xE4, 0x54, 0x46, 0xE6, 0,  // keypad Enter, Right Ctrl, keypad /, Print Screen, Right
                                        // Alt, Line Feed
      0x4A, 0x52, 0x4B, 0x50, 0x4F, 0x4D, 0x51, 0x4E, 0x49,
      0x4C,  // Home Up Page Up Left Right End Down Page Down Insert Delete
  }};
  constexpr int pauseUsage = 0x48;
  if (code < usages.size()) return usages[code];
  if (code == pauseCode) return pauseUsage;
  return 0;
}

namespace {

// The symbol at the first level of each key of the US keyboard, by input
// code, 0 to 111 (xkbcommon-keysyms.h's values: a letter's is its ASCII
// code); 0 where it has none.
constexpr std::array<std::uint32_t, 112> usKeysyms = {{
    0,      0xFF1B, '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    '0',
    '-',    '=',    0xFF08, 0xFF09, 'q',    'w',    'e',    'r',    't',    'y',    'u',    'i',
    'o',    'p',    '[',    ']',    0xFF0D, 0xFFE3, 'a',    's',    'd',    'f',    'g',    'h',
    'j',    'k',    'l',    ';',    '\'',   '`',    0xFFE1, '\\',   'z',    'x',    'c',    'v',
    'b',    'n',    'm',    ',',    '.',    '/',    0xFFE2, 0xFFAA, 0xFFE9, ' ',    0xFFE5, 0xFFBE,
    0xFFBF, 0xFFC0, 0xFFC1, 0xFFC2, 0xFFC3, 0xFFC4, 0xFFC5, 0xFFC6, 0xFFC7, 0xFF7F, 0xFF14, 0xFFB7,
    0xFFB8, 0xFFB9, 0xFFAD, 0xFFB4, 0xFFB5, 0xFFB6, 0xFFAB, 0xFFB1, 0xFFB2, 0xFFB3, 0xFFB0, 0xFFAE,
    0,      0,      '<',    0xFFC8, 0xFFC9, 0,      0xFF26, 0xFF25, 0xFF23, 0xFF27, 0xFF22, 0,
    0xFF8D, 0xFFE4, 0xFFAF, 0xFF15, 0xFFEA, 0xFF0A, 0xFF50, 0xFF52, 0xFF55, 0xFF51, 0xFF53, 0xFF57,
    0xFF54, 0xFF56, 0xFF63, 0xFFFF,
}};
constexpr std::uint32_t pauseKeysym = 0xFF13;

// Symbols of keys whose first level carries another: the keypad's cursor
// keys (its digits with Num Lock off), Shift+Tab, AltGr.
struct OtherSymbol {
  std::uint32_t keysym, code;
};
constexpr std::array<OtherSymbol, 13> otherSymbols = {{
    {0xFF9C, 79},   // KP_End: keypad 1
    {0xFF99, 80},   // KP_Down
    {0xFF9B, 81},   // KP_Next
    {0xFF96, 75},   // KP_Left
    {0xFF9D, 76},   // KP_Begin
    {0xFF98, 77},   // KP_Right
    {0xFF95, 71},   // KP_Home
    {0xFF97, 72},   // KP_Up
    {0xFF9A, 73},   // KP_Prior
    {0xFF9E, 82},   // KP_Insert
    {0xFF9F, 83},   // KP_Delete
    {0xFE20, 15},   // ISO_Left_Tab: Tab
    {0xFE03, 100},  // ISO_Level3_Shift: Right Alt
}};

}  // namespace

std::uint32_t InputCodeOfKeysym(std::uint32_t keysym) {
  for (const OtherSymbol& other : otherSymbols) {
    if (other.keysym == keysym) return other.code;
  }
  if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
  if (keysym == 0) return 0;
  if (keysym == pauseKeysym) return pauseCode;
  const auto found = std::find(usKeysyms.begin(), usKeysyms.end(), keysym);
  return found == usKeysyms.end() ? 0 : static_cast<std::uint32_t>(found - usKeysyms.begin());
}

KeyPress PressOfVirtualKey(std::uint32_t firstKeysym, HeldModifiers held) {
  const std::uint32_t code = InputCodeOfKeysym(firstKeysym);
  return PressOfWaylandKey(code, code < usKeysyms.size() ? usKeysyms[code] : 0, held);
}

KeyPress PressOfWaylandKey(std::uint32_t code, std::uint32_t firstKeysym, HeldModifiers held) {
  KeyPress press{PcKeyOfUsbUsage(UsbUsageOfInputCode(code))};
  // xkb's keysyms for the letters are their ASCII codes.
  if (firstKeysym >= 'a' && firstKeysym <= 'z') press.letter = static_cast<char>(firstKeysym);
  press.shift = held.shift;
  press.ctrl = held.ctrl;
  press.alt = held.alt;  // AltGr is another modifier: it types
  press.numLock = held.numLock;
  return press;
}

}  // namespace nimbrel
