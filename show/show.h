// The show: one straight sequence of scenes from the title to the closing line.
#pragma once

namespace nimbrel {

class Host;

// The whole program; its last step, EndProgram, ends it.
[[noreturn]] void ShowSequence();

void BusyDelay(double delayLimit);
void WaitForEnter();

// The show's state and the services as at program start; the key queue keeps
// what was typed before the start.
void ResetToProgramStart();

// Runs the whole program on the calling thread from its start, with the
// show's state and the services as at program start, and returns its exit
// status.
int RunShow(Host& host);

}  // namespace nimbrel
