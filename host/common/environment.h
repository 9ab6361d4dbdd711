// The process's environment, as the hosts read it.
#pragma once

#include <string>

namespace nimbrel {

// The variable's value, empty when it is unset.
std::string EnvironmentValue(const char* name);

}  // namespace nimbrel
