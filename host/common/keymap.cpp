#include "host/common/keymap.h"

#include <array>

namespace nimbrel {

namespace {

using Kind = KeyAction::Kind;

constexpr KeyAction Queue(std::uint8_t character, std::uint8_t scanCode) {
  return {Kind::queue, {character, scanCode}};
}
constexpr KeyAction ignore{Kind::ignore, {}};
constexpr KeyAction typeText{Kind::typeText, {}};

// The keys of the US layout's typing area and what they type.
struct TypingKey {
  std::uint8_t scanCode;
  char normal, shifted;
};

constexpr std::array<TypingKey, 48> usTypingKeys = {{
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
}};

constexpr std::uint8_t keypadMultiply = 0x37, keypadMinus = 0x4A, keypadFive = 0x4C,
                       keypadPlus = 0x4E, isoExtraKey = 0x56;

bool InUsTypingArea(std::uint8_t scanCode) {
  for (const TypingKey& key : usTypingKeys) {
    if (key.scanCode == scanCode) return true;
  }
  return false;
}

// What the BIOS reports for F1 to F12: alone, with Shift, Ctrl and Alt.
struct ModifiedCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<ModifiedCodes, 12> functionKeyCodes = {{
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {133, 135, 137, 139},
    {134, 136, 138, 140},
}};

int FunctionKeyIndex(PcKey key) {
  if (key.extended) return -1;
  if (key.scanCode >= pc_keys::f1.scanCode && key.scanCode <= pc_keys::f10.scanCode) {
    return key.scanCode - pc_keys::f1.scanCode;
  }
  if (key == pc_keys::f11) return 10;
  if (key == pc_keys::f12) return 11;
  return -1;
}

// The cursor and editing keys: plain, with Ctrl and with Alt (the grey block
// only; Shift changes nothing). Their plain code is their scan code.
struct CursorCodes {
  std::uint8_t scanCode, ctrl, alt;
};

constexpr std::array<CursorCodes, 10> cursorKeyCodes = {{
    {0x47, 119, 151},
    {0x48, 141, 152},
    {0x49, 132, 153},
    {0x4B, 115, 155},
    {0x4D, 116, 157},
    {0x4F, 117, 159},
    {0x50, 145, 160},
    {0x51, 118, 161},
    {0x52, 146, 162},
    {0x53, 147, 163},
}};

const CursorCodes* CursorKey(PcKey key) {
  for (const CursorCodes& codes : cursorKeyCodes) {
    if (codes.scanCode == key.scanCode) return &codes;
  }
  return nullptr;
}

KeyAction FunctionKeyAction(int index, const KeyPress& press) {
  const ModifiedCodes& codes = functionKeyCodes[static_cast<std::size_t>(index)];
  const std::uint8_t code = press.alt     ? codes.alt
                            : press.ctrl  ? codes.ctrl
                            : press.shift ? codes.shift
                                          : codes.plain;
  return Queue(0, code);
}

KeyAction CursorKeyAction(const CursorCodes& codes, const KeyPress& press) {
  if (press.alt) return press.key.extended ? Queue(0, codes.alt) : ignore;
  return Queue(0, press.ctrl ? codes.ctrl : codes.scanCode);
}

// Escape, Backspace, Tab, Enter and Space; nothing for other keys.
bool NamedKeyAction(const KeyPress& press, KeyAction& action) {
  const PcKey key = press.key;
  const std::uint8_t scan = key.scanCode;
  if (key == pc_keys::escape) {
    action = Queue(press.alt ? 0 : 27, scan);
  } else if (key == pc_keys::backspace) {
    action = Queue(press.alt ? 0 : press.ctrl ? 127 : 8, scan);
  } else if (key == pc_keys::tab) {
    action = press.alt    ? Queue(0, 165)
             : press.ctrl ? Queue(0, 148)
                          : Queue(press.shift ? 0 : 9, scan);
  } else if (key == pc_keys::enter || key == pc_keys::keypadEnter) {
    action = press.alt ? KeyAction{Kind::toggleFullscreen, {}} : Queue(press.ctrl ? 10 : 13, scan);
  } else if (key == pc_keys::space) {
    action = Queue(' ', scan);
  } else {
    return false;
  }
  return true;
}

}  // namespace

KeyAction ActionFor(const KeyPress& press) {
  const PcKey key = press.key;
  if (key == pc_keys::pauseBreak) return press.ctrl ? Queue(0, 0) : ignore;
  if (const int index = FunctionKeyIndex(key); index >= 0) return FunctionKeyAction(index, press);
  if (const CursorCodes* codes = CursorKey(key)) {
    // The keypad's digits are cursor keys only with Num Lock off.
    if (key.extended || !press.numLock) return CursorKeyAction(*codes, press);
    return press.ctrl || press.alt ? ignore : typeText;
  }
  if (key == PcKey{keypadFive})
    return press.numLock && !press.ctrl && !press.alt ? typeText : ignore;
  if (KeyAction action; NamedKeyAction(press, action)) return action;
  if (press.letter >= 'a' && press.letter <= 'z') {
    if (press.alt) return Queue(0, key.scanCode);
    if (press.ctrl) return Queue(static_cast<std::uint8_t>(press.letter - 'a' + 1), key.scanCode);
  }
  if (key.extended) {
    // Of the extended keys only the keypad's / types.
    return key.scanCode == 0x35 && !press.ctrl && !press.alt ? typeText : ignore;
  }
  // Alt with the digit row: Alt+1 to Alt+0, Alt+- and Alt+= are 120 to 131.
  if (press.alt && key.scanCode >= 0x02 && key.scanCode <= 0x0D) {
    return Queue(0, static_cast<std::uint8_t>(120 + key.scanCode - 0x02));
  }
  if (press.ctrl || press.alt) return ignore;
  const std::uint8_t scan = key.scanCode;
  if (press.letter != 0 || InUsTypingArea(scan) || scan == keypadMultiply || scan == keypadMinus ||
      scan == keypadPlus || scan == isoExtraKey) {
    return typeText;
  }
  return ignore;  // the modifier and lock keys
}

void AppendTypedKeystrokes(std::string_view text, std::optional<PcKey> key,
                           std::vector<Keystroke>& keystrokes) {
  for (const char character : text) {
    const auto code = static_cast<unsigned char>(character);
    if (code < 32 || code > 126) continue;
    keystrokes.push_back(TypedKeystroke(character, key ? *key : UsKeyOf(character)));
    key.reset();
  }
}

PcKey UsKeyOf(char character) {
  for (const TypingKey& key : usTypingKeys) {
    if (key.normal == character || key.shifted == character) return {key.scanCode};
  }
  return {};
}

PcKey PcKeyOfUsbUsage(int usage) {
  // Usages 4 to 0x63: letters, digits, the rest of the typing area, the
  // function keys, the cursor block and the keypad, in the order of the USB
  // tables; 0 where a PC keyboard has no such key.
  constexpr std::array<PcKey, 0x64 - 4> fromUsage = {{
      // A to Z
      {0x1E},
      {0x30},
      {0x2E},
      {0x20},
      {0x12},
      {0x21},
      {0x22},
      {0x23},
      {0x17},
      {0x24},
      {0x25},
      {0x26},
      {0x32},
      {0x31},
      {0x18},
      {0x19},
      {0x10},
      {0x13},
      {0x1F},
      {0x14},
      {0x16},
      {0x2F},
      {0x11},
      {0x2D},
      {0x15},
      {0x2C},
      // 1 to 0
      {0x02},
      {0x03},
      {0x04},
      {0x05},
      {0x06},
      {0x07},
      {0x08},
      {0x09},
      {0x0A},
      {0x0B},
      // Return, Escape, Backspace, Tab, Space, - = [ ] \ (non-US #) ; ' ` , . /
      {0x1C},
      {0x01},
      {0x0E},
      {0x0F},
      {0x39},
      {0x0C},
      {0x0D},
      {0x1A},
      {0x1B},
      {0x2B},
      {0x2B},
      {0x27},
      {0x28},
      {0x29},
      {0x33},
      {0x34},
      {0x35},
      // Caps Lock, F1 to F12
      {0x3A},
      {0x3B},
      {0x3C},
      {0x3D},
      {0x3E},
      {0x3F},
      {0x40},
      {0x41},
      {0x42},
      {0x43},
      {0x44},
      {0x57},
      {0x58},
      // Print Screen, Scroll Lock, Pause
      {},
      {0x46},
      pc_keys::pauseBreak,
      // Insert, Home, Page Up, Delete, End, Page Down, Right, Left, Down, Up
      pc_keys::insert,
      pc_keys::home,
      pc_keys::pageUp,
      pc_keys::del,
      pc_keys::end,
      pc_keys::pageDown,
      pc_keys::right,
      pc_keys::left,
      pc_keys::down,
      pc_keys::up,
      // Num Lock, keypad / * - + Enter
      {0x45},
      {0x35, true},
      {0x37},
      {0x4A},
      {0x4E},
      pc_keys::keypadEnter,
      // keypad 1 to 9, 0 and .
      {0x4F},
      {0x50},
      {0x51},
      {0x4B},
      {0x4C},
      {0x4D},
      {0x47},
      {0x48},
      {0x49},
      {0x52},
      {0x53},
  }};
  constexpr int isoExtraUsage = 0x64;  // the key left of Z on ISO keyboards
  if (usage >= 4 && usage < 0x64) return fromUsage[static_cast<std::size_t>(usage - 4)];
  if (usage == isoExtraUsage) return {isoExtraKey};
  return {};
}

}  // namespace nimbrel
