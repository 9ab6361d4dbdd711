// What the end-to-end tests and the window's benchmark share beside the
// programs they start (tests/support/process.h): a shell command's output,
// and an X server of their own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/process.h"

namespace nimbrel::testing {

// `text` quoted for the shell.
std::string Quoted(const std::string& text);

// A shell command's standard output; its status in `status` if asked.
std::string Output(const std::string& command, int* status = nullptr);

// `text` without the white space at its end.
std::string Trimmed(std::string text);

// Each thread of process `pid`: its state, pending and blocked signals and
// where it sleeps, for a failure's message.
std::string ThreadStates(pid_t pid);

// An X server of its own: Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH"),
// its messages in `log`, on the display it found free (-displayfd).
struct XServer {
  std::unique_ptr<Process> process;
  std::string display;  // ":N"
};
std::optional<XServer> StartXvfb(const std::string& screen, const std::filesystem::path& log);

}  // namespace nimbrel::testing
