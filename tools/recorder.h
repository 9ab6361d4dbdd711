// The recorder: the whole show run headless, as fast as the machine goes, with
// Enter pressed at both waits, writing a picture of every scene as it stands
// when the next ClearScreen, change of mode or EndProgram removes it.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "services/host.h"

namespace nimbrel {

inline constexpr std::array<std::string_view, 13> sceneNames = {
    "01-title",
    "02-card1",
    "03-grey-fade-in",
    "04-card2",
    "05-circle-fill",
    "06-card3",
    "07-bouncing-line",
    "08-card4",
    "09-circles-of-phear",
    "10-card5",
    "11-pillar-generator",
    "12-credits",
    "13-closing",
};

// "HH:MM:SS.cc" from 00:00:00.00 to 23:59:59.99, or nothing.
std::optional<LocalTime> ParseTimeOfDay(std::string_view text);

struct RecordOptions {
  std::optional<LocalTime> time;  // the machine's clock when empty
  std::filesystem::path outDir;
};

// Runs the show and writes DIR/NAME.png for each scene; returns the program's
// exit status. Throws std::runtime_error when a picture cannot be written.
int RecordShow(const RecordOptions& options);

}  // namespace nimbrel
