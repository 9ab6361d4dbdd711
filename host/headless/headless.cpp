/*
 * Passes the host's notifications on to hooks, dropping those whose hook is empty, and reads the
 * time from fixedTime or the machine's clock.
 */
#include "host/headless/headless.h"

#include "host/common/local_time.h"

namespace nimbrel {

LocalTime HeadlessHost::ReadLocalTime() {
  return FixedOrMachineLocalTime(fixedTime);
}

void HeadlessHost::TextScreenChanged() {
  if (onTextScreenChanged) onTextScreenChanged();
}

void HeadlessHost::ScreenRemoving() {
  if (onScreenRemoving) onScreenRemoving();
}

void HeadlessHost::PeriodElapsed(std::uint64_t periodNs) {
  if (onPeriodElapsed) onPeriodElapsed(periodNs);
}

}  // namespace nimbrel
