// The headless host: the display in memory with no presentation, a clock that
// can be fixed to a time of day, and hooks through which tests and the
// recorder watch the run. Keystrokes are pushed into keyQueue, before the
// start or from a hook at any point of the run.
#pragma once

#include <functional>
#include <optional>

#include "services/host.h"
#include "services/pace.h"

namespace nimbrel {

class HeadlessHost : public Host {
 public:
  std::optional<LocalTime> fixedTime;  // the machine's clock when empty

  std::function<void()> onScreenRemoving;
  std::function<void(Nanoseconds)> onPeriodElapsed;
  std::function<void()> onTextScreenChanged;

  LocalTime ReadLocalTime() override;
  void TextScreenChanged() override;
  void ScreenRemoving() override;
  void PeriodElapsed(std::uint64_t periodNs) override;
};

}  // namespace nimbrel
