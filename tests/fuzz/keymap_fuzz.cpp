// Fuzzes the key mapping with every key press a host can describe: a key
// (by its USB usage, as the window host finds it, or by its PC scan code), a
// letter on the keys that carry letters, and any modifiers.
//
// A keystroke it queues must be one a PC can send; the text of a key is left
// to the host only when neither Ctrl nor Alt is held (those make keystrokes
// or nothing); only Alt+Enter toggles the full screen.
#include <cstddef>
#include <cstdint>

#include "host/common/keymap.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/pc_keystrokes.h"

using nimbrel::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Byte 0: how the key is given and the modifiers; 1 and 2: the key; 3: the letter.
  const std::uint8_t flags = data[0];
  nimbrel::KeyPress press;
  if (flags & 1) {
    press.key = nimbrel::PcKeyOfUsbUsage(data[1] | data[2] << 8);
    Check(press.key.scanCode <= 0x58, "a key a PC keyboard has");
  } else {
    press.key = {data[1], (data[2] & 1) != 0};
  }
  if (nimbrel::fuzz::InLetterRows(press.key.scanCode) && !press.key.extended && data[3] < 26) {
    press.letter = static_cast<char>('a' + data[3]);
  }
  press.shift = (flags & 2) != 0;
  press.ctrl = (flags & 4) != 0;
  press.alt = (flags & 8) != 0;
  press.numLock = (flags & 16) != 0;

  const nimbrel::KeyAction action = nimbrel::ActionFor(press);
  using Kind = nimbrel::KeyAction::Kind;
  switch (action.kind) {
    case Kind::queue:
      Check(nimbrel::fuzz::IsPcKeystroke(action.keystroke), "a keystroke a PC sends");
      break;
    case Kind::typeText:
      Check(!press.ctrl && !press.alt, "text only without Ctrl and Alt");
      break;
    case Kind::toggleFullscreen:
      Check(press.alt && press.key.scanCode == 0x1C, "only Alt+Enter toggles the full screen");
      break;
    case Kind::ignore:
      break;
  }
  return 0;
}
