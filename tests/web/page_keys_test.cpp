// The page's key presses: KeyboardEvent.code and .key through the shared key
// mapping, and the keys left to the browser.
#include <gtest/gtest.h>

#include "host/web/key_codes.h"

namespace nimbrel {
namespace {

using Kind = KeyAction::Kind;

TEST(PageKeysTest, KeyPressesBecomeKeystrokesOrStayTheBrowsers) {
  struct Case {
    const char* name;
    BrowserKey event;
    Kind kind;
    Keystroke keystroke{};
  };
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
    if (c.kind == Kind::queue) {
      EXPECT_EQ(action.keystroke, c.keystroke);
    }
  }
}

TEST(PageKeysTest, CodesNameTheirUsbUsages) {
  EXPECT_EQ(UsbUsageOfCode("KeyA"), 0x04);
  EXPECT_EQ(UsbUsageOfCode("Enter"), 0x28);
  EXPECT_EQ(UsbUsageOfCode("ArrowUp"), 0x52);
  EXPECT_EQ(UsbUsageOfCode("IntlBackslash"), 0x64);
  EXPECT_EQ(UsbUsageOfCode("NoSuchKey"), 0);
}

}  // namespace
}  // namespace nimbrel
