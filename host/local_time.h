// The machine's local time of day, to the hundredth of a second.
#pragma once

#include "services/host.h"

namespace nimbrel {

LocalTime ReadMachineLocalTime();

}  // namespace nimbrel
