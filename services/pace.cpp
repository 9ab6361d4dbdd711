#include "services/pace.h"

namespace nimbrel {

void ReportPeriod() {
  // A large charge can pass several check points at once; the host hears of it once.
  while (periodClock.nextCheckNs <= periodClock.periodNs) {
    periodClock.nextCheckNs += paceCheckIntervalNs;
  }
  CurrentHost().PeriodElapsed(periodClock.periodNs);
}

void HoldAtPeriodTime() {
  periodClock.nextAwaitNs = periodClock.periodNs + paceCheckIntervalNs;
  CurrentHost().AwaitPeriod(periodClock.periodNs);
}

}  // namespace nimbrel
