// The page's key presses: KeyboardEvent.code and .key through the shared key
// mapping, the keys left to the browser, and every key of the page's table
// held to what the window types for the same key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/web/key_codes.h"

namespace nimbrel {

// Both PrintTo overloads stand outside the unnamed namespace, because argument-dependent lookup
// from GoogleTest searches the namespace of the type and would not look inside the unnamed one.
// The int{} makes a byte print as a number instead of a character, and std::dec undoes std::hex,
// which would otherwise stick to the stream.
void PrintTo(const Keystroke& keystroke, std::ostream* out) {
  *out << "character " << int{keystroke.character} << ", scan code 0x" << std::hex
       << int{keystroke.scanCode} << std::dec;
}

// The E0 prefix tells apart two keys that share a scan code, such as the main Enter and the
// keypad's.
void PrintTo(PcKey key, std::ostream* out) {
  *out << (key.extended ? "E0 " : "") << "0x" << std::hex << int{key.scanCode} << std::dec;
}

namespace {

using Kind = KeyAction::Kind;

TEST(PageKeysTest, KeyPressesBecomeKeystrokesOrStayTheBrowsers) {
  struct Case {
    const char* name;
    // In order: code, key, then the flags for Shift, Ctrl, Alt and the system key. Flags left out
    // are false.
    BrowserKey event;
    Kind kind;
    // Left at its default in the rows that queue nothing, where it is not compared.
    Keystroke keystroke{};
  };
  // The character follows .key and the scan code follows .code: "q" typed on KeyA gives 'q' with
  // 0x1E, the place of A on a US keyboard. The keypad rows show the same split, as "1" and "End"
  // both keep 0x4F.
  const Case cases[] = {
      {"Enter", {"Enter", "Enter"}, Kind::queue, {13, 0x1C}},
      {"keypad Enter", {"NumpadEnter", "Enter"}, Kind::queue, {13, 0x1C}},
      {"a", {"KeyA", "a"}, Kind::queue, {'a', 0x1E}},
      {"Shift+a", {"KeyA", "A", true}, Kind::queue, {'A', 0x1E}},
      {"q on the A key (AZERTY)", {"KeyA", "q"}, Kind::queue, {'q', 0x1E}},
      {"Shift+1 types !", {"Digit1", "!", true}, Kind::queue, {'!', 0x02}},
      {"Escape", {"Escape", "Escape"}, Kind::queue, {27, 0x01}},
      {"Up", {"ArrowUp", "ArrowUp"}, Kind::queue, {0, 72}},
      {"keypad 1, Num Lock on", {"Numpad1", "1"}, Kind::queue, {'1', 0x4F}},
      {"keypad 1, Num Lock off: End", {"Numpad1", "End"}, Kind::queue, {0, 0x4F}},
      {"Alt+Enter: fullscreen", {"Enter", "Enter", false, false, true}, Kind::toggleFullscreen},
      {"Ctrl+W closes the tab", {"KeyW", "w", false, true}, Kind::ignore},
      {"Alt+F", {"KeyF", "f", false, false, true}, Kind::ignore},
      {"system key+a", {"KeyA", "a", false, false, false, true}, Kind::ignore},
      {"F5 reloads", {"F5", "F5"}, Kind::ignore},
      {"F11 is the browser's fullscreen", {"F11", "F11"}, Kind::ignore},
      {"F1", {"F1", "F1"}, Kind::ignore},
      {"a dead key types nothing yet", {"BracketLeft", "Dead"}, Kind::ignore},
      {"a letter beyond ASCII", {"Semicolon", "\xc3\xb6"}, Kind::ignore},
      {"Shift alone", {"ShiftLeft", "Shift", true}, Kind::ignore},
      {"a key the table lacks", {"Lang1", "HangulMode"}, Kind::ignore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyAction action = PageActionFor(c.event);
    EXPECT_EQ(action.kind, c.kind);
    // Only a queued action has a keystroke to hold to the table; for the other kinds the kind
    // alone decides.
    if (c.kind == Kind::queue) {
      EXPECT_EQ(action.keystroke, c.keystroke);
    }
  }
}

// What the window puts in the queue when its keyboard reports `key` (SDL's
// scancode through the shared mapping) and its text input `typed`, which is
// also the letter SDL reports for a letter key.
KeyAction WindowActionFor(PcKey key, std::string_view typed, bool shift, bool numLock) {
  // Only a single printable ASCII byte counts as typed text. A key name such as "Enter" is longer
  // than one byte and gives 0, as does a letter beyond ASCII, which takes two or more bytes in
  // UTF-8.
  const char character = typed.size() == 1 && typed[0] >= ' ' && typed[0] <= '~' ? typed[0] : 0;
  KeyPress press{key};
  // The letter is lower case whatever Shift does: "A" gives 'A' - 'A' + 'a' = 'a', and the shift
  // flag carries the rest.
  if (character >= 'a' && character <= 'z') press.letter = character;
  if (character >= 'A' && character <= 'Z') press.letter = static_cast<char>(character - 'A' + 'a');
  press.shift = shift;
  press.numLock = numLock;
  // The mapping settles some presses by itself; typeText means that the character has to come from
  // the text input, which the lines below stand in for.
  const KeyAction action = ActionFor(press);
  if (action.kind != Kind::typeText) return action;
  if (character == 0) return {};
  return {Kind::queue, TypedKeystroke(character, key)};
}

// A key of a PC keyboard by its KeyboardEvent.code: its place, and
// KeyboardEvent.key on a US (or, for the two ISO keys, a UK) layout alone and
// with Shift; for the keypad's digits and point, with Num Lock on and off.
// The function keys are the browser's.
struct KnownKey {
  // Chooses the second press that the test makes, and so what `other` means: the text with Shift,
  // or the text with Num Lock off. For `browsers` both texts stay empty.
  enum class Presses { aloneAndShifted, numLockOnAndOff, browsers };
  // Owns its text, because many codes are joined at run time and a view of the joined string would
  // dangle.
  std::string code;
  PcKey key;
  // Views of string literals, which live as long as the program, so they stay valid after
  // KnownKeys returns.
  std::string_view alone, other;
  Presses presses = Presses::aloneAndShifted;
};

std::vector<KnownKey> KnownKeys() {
  std::vector<KnownKey> keys;
  constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz",
                             upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The two alphabets run in step: index 0 gives "KeyA", the place of 'a', and the texts "a" and
  // "A".
  for (std::size_t i = 0; i < lower.size(); ++i) {
    keys.push_back({"Key" + std::string(1, upper[i]), UsKeyOf(lower[i]), lower.substr(i, 1),
                    upper.substr(i, 1)});
  }
  // Both strings follow the order of the keyboard's row, with 0 last, so that one index fits both:
  // index 1 is "2" and "@", index 9 is "0" and ")".
  constexpr std::string_view digits = "1234567890", shiftedDigits = "!@#$%^&*()";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    keys.push_back({"Digit" + std::string(1, digits[i]), UsKeyOf(digits[i]), digits.substr(i, 1),
                    shiftedDigits.substr(i, 1)});
  }
  // Finds the place from the unshifted character, so `alone` must not be empty and must be a
  // character of the US layout.
  const auto typing = [](std::string_view code, std::string_view alone, std::string_view shifted) {
    return KnownKey{std::string(code), UsKeyOf(alone[0]), alone, shifted};
  };
  // For keys whose .key is the same with and without Shift.
  const auto named = [](std::string_view code, PcKey key, std::string_view name) {
    return KnownKey{std::string(code), key, name, name};
  };
  // The place is never extended, which keeps Numpad7 apart from the separate Home key even when
  // both report "Home".
  const auto keypad = [](std::string_view code, std::uint8_t scanCode, std::string_view numLockOn,
                         std::string_view numLockOff) {
    return KnownKey{std::string(code), PcKey{scanCode}, numLockOn, numLockOff,
                    KnownKey::Presses::numLockOnAndOff};
  };
  // The two ISO keys give their places outright: looking up the backslash of IntlBackslash would
  // find the US Backslash key instead of 0x56. PrintScreen has an empty PcKey, so the page's usage
  // for it must map to no place.
  const KnownKey others[] = {
      typing("Minus", "-", "_"),
      typing("Equal", "=", "+"),
      typing("BracketLeft", "[", "{"),
      typing("BracketRight", "]", "}"),
      typing("Backslash", "\\", "|"),
      typing("Semicolon", ";", ":"),
      typing("Quote", "'", "\""),
      typing("Backquote", "`", "~"),
      typing("Comma", ",", "<"),
      typing("Period", ".", ">"),
      typing("Slash", "/", "?"),
      {"IntlHash", PcKey{0x2B}, "#", "~"},
      {"IntlBackslash", PcKey{0x56}, "\\", "|"},
      {"Space", pc_keys::space, " ", " "},
      named("Enter", pc_keys::enter, "Enter"),
      named("Escape", pc_keys::escape, "Escape"),
      named("Backspace", pc_keys::backspace, "Backspace"),
      named("Tab", pc_keys::tab, "Tab"),
      named("CapsLock", PcKey{0x3A}, "CapsLock"),
      named("PrintScreen", PcKey{}, "PrintScreen"),
      named("ScrollLock", PcKey{0x46}, "ScrollLock"),
      named("Pause", pc_keys::pauseBreak, "Pause"),
      named("Insert", pc_keys::insert, "Insert"),
      named("Home", pc_keys::home, "Home"),
      named("PageUp", pc_keys::pageUp, "PageUp"),
      named("Delete", pc_keys::del, "Delete"),
      named("End", pc_keys::end, "End"),
      named("PageDown", pc_keys::pageDown, "PageDown"),
      named("ArrowRight", pc_keys::right, "ArrowRight"),
      named("ArrowLeft", pc_keys::left, "ArrowLeft"),
      named("ArrowDown", pc_keys::down, "ArrowDown"),
      named("ArrowUp", pc_keys::up, "ArrowUp"),
      named("NumLock", PcKey{0x45}, "NumLock"),
      named("NumpadDivide", PcKey{0x35, true}, "/"),
      named("NumpadMultiply", PcKey{0x37}, "*"),
      named("NumpadSubtract", PcKey{0x4A}, "-"),
      named("NumpadAdd", PcKey{0x4E}, "+"),
      named("NumpadEnter", pc_keys::keypadEnter, "Enter"),
      keypad("Numpad7", 0x47, "7", "Home"),
      keypad("Numpad8", 0x48, "8", "ArrowUp"),
      keypad("Numpad9", 0x49, "9", "PageUp"),
      keypad("Numpad4", 0x4B, "4", "ArrowLeft"),
      keypad("Numpad5", 0x4C, "5", "Clear"),
      keypad("Numpad6", 0x4D, "6", "ArrowRight"),
      keypad("Numpad1", 0x4F, "1", "End"),
      keypad("Numpad2", 0x50, "2", "ArrowDown"),
      keypad("Numpad3", 0x51, "3", "PageDown"),
      keypad("Numpad0", 0x52, "0", "Insert"),
      keypad("NumpadDecimal", 0x53, ".", "Delete"),
  };
  keys.insert(keys.end(), std::begin(others), std::end(others));
  for (int n = 1; n <= 12; ++n) {
    // F1 to F10 have consecutive scan codes, so F10 is F1's plus 9. F11 and F12 do not follow on
    // from them and take their own constants. The cast is needed because the sum is an int, which
    // braces would refuse to narrow.
    const PcKey key = n <= 10   ? PcKey{static_cast<std::uint8_t>(pc_keys::f1.scanCode + n - 1)}
                      : n == 11 ? pc_keys::f11
                                : pc_keys::f12;
    keys.push_back({"F" + std::to_string(n), key, {}, {}, KnownKey::Presses::browsers});
  }
  return keys;
}

// Every key of the page's table types what the window types for the same
// key, alone and with Shift (or with Num Lock on and off), and stands for
// that key; the function keys are the browser's.
TEST(PageKeysTest, EveryKeyOfThePagesTableTypesWhatTheWindowTypes) {
  const std::vector<KnownKey> known = KnownKeys();
  for (const CodeUsage& row : PageKeyCodes()) {
    SCOPED_TRACE(std::string(row.code));
    // Matches by code, so the order of the two tables does not matter.
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&](const KnownKey& key) { return key.code == row.code; });
    // An assertion that ends the test, since `found` is dereferenced next. A key added to the
    // page's table fails here until KnownKeys has it too.
    ASSERT_NE(found, known.end()) << "a key this test does not know";
    EXPECT_EQ(PcKeyOfUsbUsage(row.usage), found->key);
    if (found->presses == KnownKey::Presses::browsers) {
      // The code serves as the key as well, because a function key has the same string for both,
      // such as "F5".
      EXPECT_EQ(PageActionFor({row.code, row.code}).kind, Kind::ignore);
      continue;
    }
    struct Press {
      std::string_view key;
      bool shift, numLock;
    };
    // For KeyA the presses are "a", then "A" with Shift and Num Lock still on; for Numpad1 they
    // are "1" with Num Lock on, then "End" with it off and no Shift.
    const Press presses[] = {{found->alone, false, true},
                             found->presses == KnownKey::Presses::numLockOnAndOff
                                 ? Press{found->other, false, false}
                                 : Press{found->other, true, true}};
    for (const Press& press : presses) {
      SCOPED_TRACE(std::string(press.key));
      // The page is given no Num Lock state: it must tell the two apart from .key alone, whereas
      // the window side gets the flag.
      const KeyAction page = PageActionFor({row.code, press.key, press.shift});
      const KeyAction window = WindowActionFor(found->key, press.key, press.shift, press.numLock);
      EXPECT_EQ(page.kind, window.kind);
      // Compared for every kind, so a press that queues nothing must leave the same keystroke on
      // both sides.
      EXPECT_EQ(page.keystroke, window.keystroke);
    }
  }
  // And every key the test knows is in the page's table.
  for (const KnownKey& key : known) {
    EXPECT_NE(UsbUsageOfCode(key.code), 0) << key.code;
  }
  // Confirms that 0 is the answer for an unknown code, which the loop above relies on.
  EXPECT_EQ(UsbUsageOfCode("NoSuchKey"), 0);
}

}  // namespace
}  // namespace nimbrel
