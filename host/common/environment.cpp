/*
 * Copies a variable into a string; set but empty looks like unset.
 */
#include "host/common/environment.h"

#include <cstdlib>

namespace nimbrel {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace nimbrel
