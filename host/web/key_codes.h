// The page's key events in PC terms.
//
// A browser names the physical key of an event by its KeyboardEvent.code
// ("KeyA", "Enter", "Numpad1"), after the key's place on a US keyboard
// whatever the user's layout; these names stand for the USB keyboard usages,
// which the shared key mapping (host/common/keymap.h) turns into PC keys.
#pragma once

#include <span>
#include <string_view>

#include "host/common/keymap.h"

namespace nimbrel {

struct CodeUsage {
  std::string_view code;  // KeyboardEvent.code
  int usage;
};

// Every key the page knows, with its USB usage.
std::span<const CodeUsage> PageKeyCodes();

// The USB usage of a KeyboardEvent.code, or 0 for a key the table lacks.
int UsbUsageOfCode(std::string_view code);

struct BrowserKey {
  std::string_view code;  // KeyboardEvent.code
  std::string_view key;   // KeyboardEvent.key: the character typed, or the key's name
  bool shift = false, ctrl = false, alt = false, meta = false;
};

// What the page does with a key press: the keystroke to queue, Alt+Enter's
// fullscreen, or nothing, and then the browser keeps the key. Keys held with
// Ctrl, Alt or the system key, bar Alt+Enter, and the function keys are the
// browser's own shortcuts (Ctrl+W, F5, F11) and never reach the show.
KeyAction PageActionFor(const BrowserKey& event);

}  // namespace nimbrel
