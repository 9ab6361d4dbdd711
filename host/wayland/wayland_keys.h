// The keys of a Wayland keyboard (wl_keyboard, libxkbcommon) as key presses
// in PC terms, the same as SDL's window gives for the same key: the key by
// its place (the Linux input code the compositor sends, through the USB
// usage SDL gives that place), its letter from the key's first symbol in the
// layout in use, and the modifiers held. A virtual keyboard (an on-screen
// one, wtype) has a keymap of its own whose codes say nothing of a place:
// its keys are known by their symbols, as the US keyboard's keys that carry
// them.
#pragma once

#include <cstdint>

#include "host/common/keymap.h"

namespace nimbrel {

// The USB HID keyboard usage of the key with Linux input code `code` (1 is
// Escape, 30 A, 103 Up), as SDL's Wayland and X11 keyboards read it; 0 for
// a code SDL gives no usage.
int UsbUsageOfInputCode(std::uint32_t code);

// The input code of the US keyboard's key that carries `keysym` at its
// first level (upper-case letters are taken as their lower-case ones, the
// keypad's cursor keys as its digits); 0 for a symbol on none.
std::uint32_t InputCodeOfKeysym(std::uint32_t keysym);

struct HeldModifiers {
  bool shift = false, ctrl = false, alt = false, numLock = false;
};

// The press of the key with input code `code` whose symbol at the first
// level of the layout in use is `firstKeysym` (an xkb keysym: 'a' is 0x61).
KeyPress PressOfWaylandKey(std::uint32_t code, std::uint32_t firstKeysym, HeldModifiers held);

// The press of a virtual keyboard's key whose first symbol is `firstKeysym`:
// that of the US keyboard's key that carries it.
KeyPress PressOfVirtualKey(std::uint32_t firstKeysym, HeldModifiers held);

}  // namespace nimbrel
