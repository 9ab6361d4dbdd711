/*
 * Returns a fixed time unchanged, or splits one reading of the system clock into local time and
 * hundredths.
 */
#include "host/common/local_time.h"

#include <chrono>
#include <ctime>

namespace nimbrel {

LocalTime FixedOrMachineLocalTime(const std::optional<LocalTime>& fixedTime) {
  if (fixedTime) return *fixedTime;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Taken from the same `now` as `seconds`; 437 ms past the second gives 43.
  const auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
  const auto hundredths =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count() / 10;
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(hundredths)};
}

}  // namespace nimbrel
