// A time of day as it is written on a command line: HH:MM:SS.cc.
#pragma once

#include <optional>
#include <string_view>

#include "services/host.h"

namespace nimbrel {

// "HH:MM:SS.cc" from 00:00:00.00 to 23:59:59.99, two digits to each field, or
// nothing.
std::optional<LocalTime> ParseTimeOfDay(std::string_view text);

}  // namespace nimbrel
