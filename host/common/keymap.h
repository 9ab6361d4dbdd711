// Key presses as PC keystrokes.
//
// A host describes each key press in PC terms: the key by the scan code a PC
// keyboard sends for it (with the E0 mark of the enhanced keyboard's extra
// keys, so the grey cursor block is told from the keypad) and the modifiers
// held. ActionFor then says what the PC's BIOS would put in its buffer: a
// character code with the key's scan code, or 0 and an extended code for keys
// without a character (F1 0/59, Up 0/72, Alt+X 0/45). Keys that type a
// character in the typing area are left to the host's text input, which knows
// the user's layout, Shift and Caps Lock; the keystroke is then that
// character with the key's scan code.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "services/keyboard.h"

namespace nimbrel {

struct PcKey {
  std::uint8_t scanCode = 0;  // set 1; 0 for a key the PC does not have
  bool extended = false;      // sent with an E0 prefix
  friend constexpr bool operator==(PcKey, PcKey) = default;
};

namespace pc_keys {
inline constexpr PcKey escape{0x01}, backspace{0x0E}, tab{0x0F}, enter{0x1C}, space{0x39};
inline constexpr PcKey keypadEnter{0x1C, true};
inline constexpr PcKey f1{0x3B}, f10{0x44}, f11{0x57}, f12{0x58};
inline constexpr PcKey home{0x47, true}, up{0x48, true}, pageUp{0x49, true}, left{0x4B, true},
    right{0x4D, true}, end{0x4F, true}, down{0x50, true}, pageDown{0x51, true}, insert{0x52, true},
    del{0x53, true};
// Pause/Break: with Ctrl a PC keyboard sends it as E0 46.
inline constexpr PcKey pauseBreak{0x46, true};
}  // namespace pc_keys

struct KeyPress {
  PcKey key;
  char letter = 0;  // the letter the key carries in the user's layout, 'a' to 'z', or 0
  bool shift = false, ctrl = false, alt = false, numLock = false;
};

struct KeyAction {
  enum class Kind : std::uint8_t {
    queue,             // push `keystroke`
    typeText,          // the character comes with the host's text input
    toggleFullscreen,  // Alt+Enter: the host's own, not a keystroke
    ignore,
  };
  Kind kind = Kind::ignore;
  Keystroke keystroke{};
};

KeyAction ActionFor(const KeyPress& press);

// The keystroke of a character typed on `key`.
constexpr Keystroke TypedKeystroke(char character, PcKey key) {
  return {static_cast<std::uint8_t>(character), key.scanCode};
}

// The keystrokes of `text`, typed on `key` (the key pressed for it, or none
// where the text came without one): its printable ASCII characters, as the
// PC's keystrokes are here, the first of them on `key` and the rest, as all
// where there is none, on the US keyboard's key for each.
void AppendTypedKeystrokes(std::string_view text, std::optional<PcKey> key,
                           std::vector<Keystroke>& keystrokes);

// The key of a US keyboard that types a printable ASCII character, with or
// without Shift ('a' and 'A' are both 0x1E, '!' is 0x02); no key (scan code 0)
// for any other character.
PcKey UsKeyOf(char character);

// The PC key at the place of a USB HID keyboard usage (4 is A, 0x28 Return,
// 0x52 Up); no key for usages a PC keyboard lacks and for the modifiers.
PcKey PcKeyOfUsbUsage(int usage);

}  // namespace nimbrel
