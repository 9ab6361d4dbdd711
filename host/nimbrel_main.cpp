// nimbrel: the demo in a window. It takes no arguments; the terminal it is
// started from, if any, is its start-up text mode and a second keyboard.
#include "host/sdl/window.h"
#include "host/terminal.h"

int main() {
  nimbrel::Terminal terminal;
  return nimbrel::RunInWindow(terminal);
}
