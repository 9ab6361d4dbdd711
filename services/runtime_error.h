// How the program stops: EndProgram, and the run-time errors of the services.
//
// Neither returns to the show. Both unwind the show's thread with ProgramEnd,
// which the code that started the show catches to learn the exit status, so
// the whole program can run many times in one process (the tests do).
#pragma once

#include <string_view>

namespace nimbrel {

inline constexpr std::string_view illegalFunctionCallMessage = "Illegal function call";
inline constexpr std::string_view overflowMessage = "Overflow";

// Thrown by EndProgram and RunTimeError once the display is back in the
// start-up text mode.
struct ProgramEnd {
  int exitStatus;
};

// Puts the display back into the start-up text mode and ends the program with
// exit status 0. Waiting keystrokes stay unread.
[[noreturn]] void EndProgram();

// Reports a run-time error on the screen, discards the waiting keystrokes,
// waits for one keystroke and ends as EndProgram does, but with exit status
// runTimeErrorStatus: the program failed, and says so to whoever started it.
inline constexpr int runTimeErrorStatus = 1;
[[noreturn]] void RunTimeError(std::string_view message);

}  // namespace nimbrel
