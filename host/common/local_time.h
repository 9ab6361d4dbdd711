// The local time of day the hosts give the show, to the hundredth of a second.
#pragma once

#include <optional>

#include "services/host.h"

namespace nimbrel {

// The fixed time when there is one (--time, ?time=), else the machine's
// clock's.
LocalTime FixedOrMachineLocalTime(const std::optional<LocalTime>& fixedTime);

}  // namespace nimbrel
