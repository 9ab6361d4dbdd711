#include "services/runtime_error.h"

#include <string>

#include "services/display.h"
#include "services/host.h"
#include "services/keyboard.h"
#include "services/pace.h"

namespace nimbrel {

namespace {

[[noreturn]] void EndWithStatus(int exitStatus) {
  AwaitPeriodTime();
  CurrentHost().ScreenRemoving();
  RestoreStartupTextMode();
  CurrentHost().TextScreenChanged();
  throw ProgramEnd{exitStatus};
}

}  // namespace

void EndProgram() {
  EndWithStatus(0);
}

void RunTimeError(std::string_view message) {
  // The report goes on a new line of whatever screen is showing.
  if (display.cursor.column != 1) PrintLine("");
  PrintLine(std::string(message) + " in module NIMBREL");
  PrintLine("Hit any key to return to system");
  keyQueue.Clear();
  PollUntilKeystroke();
  EndWithStatus(runTimeErrorStatus);
}

}  // namespace nimbrel
