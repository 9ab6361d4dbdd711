#include "services/runtime_error.h"

#include <string>

#include "services/display.h"
#include "services/host.h"
#include "services/keyboard.h"

namespace nimbrel {

void EndProgram() {
  CurrentHost().ScreenRemoving();
  RestoreStartupTextMode();
  CurrentHost().TextScreenChanged();
  throw ProgramEnd{0};
}

void RunTimeError(std::string_view message) {
  // The report goes on a new line of whatever screen is showing.
  if (display.cursor.column != 1) PrintLine("");
  PrintLine(std::string(message) + " in module NIMBREL");
  PrintLine("Hit any key to return to system");
  keyQueue.Clear();
  while (PollKey().empty()) {
  }
  EndProgram();
}

}  // namespace nimbrel
