// The key mapping: what each key press puts in the key queue, and the tables
// that place the host's keys on a PC keyboard.
#include "host/common/keymap.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {
namespace {

using Kind = KeyAction::Kind;

// The order of the fields matters, as the values are given by position: {true, true} in the table
// below is Shift with Ctrl.
struct Modifiers {
  bool shift = false, ctrl = false, alt = false, numLock = false;
};
constexpr Modifiers none{}, shift{true}, ctrl{false, true}, alt{false, false, true},
    numLock{false, false, false, true};

// The letter comes last here, though second in KeyPress, so that the many keys without one can
// leave it out. It is the letter of the user's layout, which may differ from the one a US keyboard
// has at that key.
KeyPress Press(PcKey key, Modifiers modifiers = none, char letter = 0) {
  return {key, letter, modifiers.shift, modifiers.ctrl, modifiers.alt, modifiers.numLock};
}

struct KeyCase {
  // This becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  KeyPress press;
  Kind kind;
  Keystroke keystroke;  // for Kind::queue
  // GoogleTest finds this by argument-dependent lookup and prints the name in place of the
  // struct's bytes.
  friend void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }
};

// The second value marks an extended key. The keypad's slash needs it because it shares scan code
// 0x35 with the main block's slash key.
constexpr PcKey keyA{0x1E}, keyC{0x2E}, keyX{0x2D}, keyZ{0x2C}, keyQ{0x10}, digit1{0x02},
    equals{0x0D}, semicolon{0x27}, capsLock{0x3A}, keypad5{0x4C}, keypad8{0x48}, keypadStar{0x37},
    keypadSlash{0x35, true}, f4{0x3E}, f5{0x3F};

// A keystroke is a character and a scan code, the character 0 where the key gives none. Ctrl with
// a letter gives its place in the alphabet, 3 for C, taken from the layout's letter, while the
// scan code keeps the key's position. Modifiers can move the scan code instead: F1 is 59, and its
// row begins at 84 with Shift, 94 with Ctrl and 104 with Alt, so Ctrl+F5 is 94 + 4 = 98. Alt with
// the digit row adds 118: 2 becomes 120 and 13 becomes 131. F11 and F12 lie outside these runs.
const KeyCase keyCases[] = {
    {"Enter", Press(pc_keys::enter), Kind::queue, {13, 28}},
    {"KeypadEnter", Press(pc_keys::keypadEnter), Kind::queue, {13, 28}},
    {"CtrlEnter", Press(pc_keys::enter, ctrl), Kind::queue, {10, 28}},
    {"AltEnter", Press(pc_keys::enter, alt), Kind::toggleFullscreen, {}},
    {"AltKeypadEnter", Press(pc_keys::keypadEnter, alt), Kind::toggleFullscreen, {}},
    {"Escape", Press(pc_keys::escape), Kind::queue, {27, 1}},
    {"Backspace", Press(pc_keys::backspace), Kind::queue, {8, 14}},
    {"Tab", Press(pc_keys::tab), Kind::queue, {9, 15}},
    {"ShiftTab", Press(pc_keys::tab, shift), Kind::queue, {0, 15}},
    {"Space", Press(pc_keys::space), Kind::queue, {32, 57}},
    {"CtrlSpace", Press(pc_keys::space, ctrl), Kind::queue, {32, 57}},
    // Characters come with the host's text input, which knows the layout,
    // Shift and Caps Lock.
    {"Letter", Press(keyA, none, 'a'), Kind::typeText, {}},
    {"ShiftLetter", Press(keyA, shift, 'a'), Kind::typeText, {}},
    {"Digit", Press(digit1), Kind::typeText, {}},
    {"ShiftDigit", Press(digit1, shift), Kind::typeText, {}},
    {"Punctuation", Press(semicolon), Kind::typeText, {}},
    {"KeypadStar", Press(keypadStar), Kind::typeText, {}},
    {"KeypadSlash", Press(keypadSlash), Kind::typeText, {}},
    {"KeypadDigitWithNumLock", Press(keypad8, numLock), Kind::typeText, {}},
    {"KeypadFiveWithNumLock", Press(keypad5, numLock), Kind::typeText, {}},
    {"CtrlA", Press(keyA, ctrl, 'a'), Kind::queue, {1, 0x1E}},
    {"CtrlC", Press(keyC, ctrl, 'c'), Kind::queue, {3, 0x2E}},
    {"CtrlShiftC", Press(keyC, {true, true}, 'c'), Kind::queue, {3, 0x2E}},
    {"CtrlZ", Press(keyZ, ctrl, 'z'), Kind::queue, {26, 0x2C}},
    // The letter of the user's layout: A where a US keyboard has Q.
    {"CtrlLayoutLetter", Press(keyQ, ctrl, 'a'), Kind::queue, {1, 0x10}},
    {"AltX", Press(keyX, alt, 'x'), Kind::queue, {0, 45}},
    {"AltLayoutLetter", Press(keyQ, alt, 'a'), Kind::queue, {0, 0x10}},
    {"Alt1", Press(digit1, alt), Kind::queue, {0, 120}},
    {"AltEquals", Press(equals, alt), Kind::queue, {0, 131}},
    {"CtrlPunctuation", Press(semicolon, ctrl), Kind::ignore, {}},
    {"F1", Press(pc_keys::f1), Kind::queue, {0, 59}},
    {"F10", Press(pc_keys::f10), Kind::queue, {0, 68}},
    {"F11", Press(pc_keys::f11), Kind::queue, {0, 133}},
    {"F12", Press(pc_keys::f12), Kind::queue, {0, 134}},
    {"ShiftF1", Press(pc_keys::f1, shift), Kind::queue, {0, 84}},
    {"CtrlF5", Press(f5, ctrl), Kind::queue, {0, 98}},
    {"AltF4", Press(f4, alt), Kind::queue, {0, 107}},
    {"ShiftF12", Press(pc_keys::f12, shift), Kind::queue, {0, 136}},
    {"AltF12", Press(pc_keys::f12, alt), Kind::queue, {0, 140}},
    {"Home", Press(pc_keys::home), Kind::queue, {0, 71}},
    {"Up", Press(pc_keys::up), Kind::queue, {0, 72}},
    {"PageUp", Press(pc_keys::pageUp), Kind::queue, {0, 73}},
    {"Left", Press(pc_keys::left), Kind::queue, {0, 75}},
    {"Right", Press(pc_keys::right), Kind::queue, {0, 77}},
    {"End", Press(pc_keys::end), Kind::queue, {0, 79}},
    {"Down", Press(pc_keys::down), Kind::queue, {0, 80}},
    {"PageDown", Press(pc_keys::pageDown), Kind::queue, {0, 81}},
    {"Insert", Press(pc_keys::insert), Kind::queue, {0, 82}},
    {"Delete", Press(pc_keys::del), Kind::queue, {0, 83}},
    {"ShiftUp", Press(pc_keys::up, shift), Kind::queue, {0, 72}},
    {"CtrlLeft", Press(pc_keys::left, ctrl), Kind::queue, {0, 115}},
    {"CtrlPageUp", Press(pc_keys::pageUp, ctrl), Kind::queue, {0, 132}},
    {"AltUp", Press(pc_keys::up, alt), Kind::queue, {0, 152}},
    // The keypad's digits are cursor keys with Num Lock off, and the same
    // with Num Lock on in the grey block.
    {"KeypadEightNoNumLock", Press(keypad8), Kind::queue, {0, 72}},
    {"GreyUpWithNumLock", Press(pc_keys::up, numLock), Kind::queue, {0, 72}},
    {"AltKeypadEight", Press(keypad8, alt), Kind::ignore, {}},
    {"KeypadFiveNoNumLock", Press(keypad5), Kind::ignore, {}},
    {"CtrlBreak", Press(pc_keys::pauseBreak, ctrl), Kind::queue, {0, 0}},
    {"Pause", Press(pc_keys::pauseBreak), Kind::ignore, {}},
    {"CapsLock", Press(capsLock), Kind::ignore, {}},
    {"NoSuchKey", Press(PcKey{}), Kind::ignore, {}},
};

class KeyActionTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyActionTest, GivesTheBiosKeystroke) {
  const KeyCase& keyCase = GetParam();
  const KeyAction action = ActionFor(keyCase.press);
  EXPECT_EQ(action.kind, keyCase.kind);
  // The other kinds put nothing in the queue, so their rows leave the keystroke empty and it is
  // not compared.
  if (keyCase.kind == Kind::queue) {
    // As integers the codes are printed as numbers in a failure, not as raw control characters.
    EXPECT_EQ(int{action.keystroke.character}, int{keyCase.keystroke.character});
    EXPECT_EQ(int{action.keystroke.scanCode}, int{keyCase.keystroke.scanCode});
  }
}

// The generator replaces the running number with the row's name, so that a single case can be run
// with a filter, as in Keys/KeyActionTest.GivesTheBiosKeystroke/CtrlA.
INSTANTIATE_TEST_SUITE_P(Keys, KeyActionTest, ::testing::ValuesIn(keyCases),
                         [](const auto& info) { return info.param.name; });

TEST(UsKeyOfTest, GivesTheKeyThatTypesTheCharacter) {
  // A character and its shifted partner share a key, so '1' and '!' both give 0x02. Tab and
  // carriage return give 0 although the keyboard has keys for them. '\x80' is negative where char
  // is signed, so it must be turned away before it could serve as an index.
  const struct {
    char character;
    std::uint8_t scanCode;
  } cases[] = {{'a', 0x1E}, {'A', 0x1E}, {'m', 0x32}, {'1', 0x02}, {'!', 0x02}, {'0', 0x0B},
               {')', 0x0B}, {'=', 0x0D}, {'+', 0x0D}, {'~', 0x29}, {'|', 0x2B}, {'?', 0x35},
               {' ', 0x39}, {'\t', 0},   {'\r', 0},   {'\x80', 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(int{UsKeyOf(c.character).scanCode}, int{c.scanCode}) << "'" << c.character << "'";
    // The '?' row depends on this: 0x35 with the flag set would be the keypad's slash.
    EXPECT_FALSE(UsKeyOf(c.character).extended);
  }
}

// Text typed on a key: its first character kept on that key, the rest on the US
// keyboard's keys, and what the PC's keystrokes cannot carry dropped.
TEST(TypedKeystrokesTest, PlacesTheTextsCharactersOnKeys) {
  constexpr PcKey azertyA{0x10};  // the key at Q's place types a on AZERTY
  const struct {
    const char* name;
    std::string_view text;
    std::optional<PcKey> key;
    std::vector<Keystroke> expected;
  } cases[] = {
      {"one character on its key", "a", azertyA, {{'a', 0x10}}},
      {"two: the second on the US key", "ab", azertyA, {{'a', 0x10}, {'b', 0x30}}},
      {"no key: the US keys", "A!", std::nullopt, {{'A', 0x1E}, {'!', 0x02}}},
      {"not ASCII", "\xc3\xa9", azertyA, {}},
      {"a control character", "\r", pc_keys::enter, {}},
      {"one dropped: the next on the key",
       "\xc3\xa9"
       "e",
       azertyA,
       {{'e', 0x10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Keystroke> typed;
    AppendTypedKeystrokes(c.text, c.key, typed);
    ASSERT_EQ(typed.size(), c.expected.size());
    for (std::size_t i = 0; i < typed.size(); ++i) {
      EXPECT_EQ(int{typed[i].character}, int{c.expected[i].character}) << i;
      EXPECT_EQ(int{typed[i].scanCode}, int{c.expected[i].scanCode}) << i;
    }
  }
}

TEST(PcKeyOfUsbUsageTest, PlacesTheLettersAndDigitsWhereTheyTypeOnAUsKeyboard) {
  // Usages 4 to 0x38 in order, the character each types on a US keyboard (0
  // for Enter, Escape, Backspace, Tab and the non-US # at 0x32), and the PC's
  // scan code of the key in the same place: the USB usage's table and the US
  // layout's must both give it.
  constexpr std::string_view characters =
      std::string_view("abcdefghijklmnopqrstuvwxyz1234567890\0\0\0\0 -=[]\\\0;'`,./", 53);
  constexpr std::uint8_t scanCodes[] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a to m
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n to z
      0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,                    // 1 to 0
      0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28,
      0x29, 0x33, 0x34, 0x35};
  static_assert(characters.size() == std::size(scanCodes));
  for (std::size_t i = 0; i < std::size(scanCodes); ++i) {
    const int usage = 4 + static_cast<int>(i);
    EXPECT_EQ(int{PcKeyOfUsbUsage(usage).scanCode}, int{scanCodes[i]}) << "usage " << usage;
    EXPECT_FALSE(PcKeyOfUsbUsage(usage).extended) << "usage " << usage;
    if (characters[i] != 0) {
      EXPECT_EQ(int{UsKeyOf(characters[i]).scanCode}, int{scanCodes[i]})
          << "'" << characters[i] << "'";
    }
  }
}

TEST(PcKeyOfUsbUsageTest, PlacesTheOtherKeys) {
  const struct {
    int usage;
    PcKey key;
  } cases[] = {
      {0x3A, {0x3B}},        // F1
      {0x43, {0x44}},        // F10
      {0x44, {0x57}},        // F11
      {0x45, {0x58}},        // F12
      {0x48, {0x46, true}},  // Pause, as Ctrl+Break sends it
      {0x49, {0x52, true}},  // Insert
      {0x4A, {0x47, true}},  // Home
      {0x4B, {0x49, true}},  // Page Up
      {0x4C, {0x53, true}},  // Delete
      {0x4D, {0x4F, true}},  // End
      {0x4E, {0x51, true}},  // Page Down
      {0x4F, {0x4D, true}},  // Right
      {0x50, {0x4B, true}},  // Left
      {0x51, {0x50, true}},  // Down
      {0x52, {0x48, true}},  // Up
      {0x54, {0x35, true}},
      {0x58, {0x1C, true}},  // keypad Enter
      {0x59, {0x4F}},
      {0x5C, {0x4B}},
      {0x5D, {0x4C}},
      {0x60, {0x48}},
      {0x62, {0x52}},
      {0x63, {0x53}},
      {0x64, {0x56}},
      {0x46, {}},
      {0xE0, {}},
      {0, {}},
      {-1, {}},
  };
  for (const auto& c : cases) {
    const PcKey key = PcKeyOfUsbUsage(c.usage);
    EXPECT_EQ(int{key.scanCode}, int{c.key.scanCode}) << "usage " << c.usage;
    EXPECT_EQ(key.extended, c.key.extended) << "usage " << c.usage;
  }
}

}  // namespace
}  // namespace nimbrel
