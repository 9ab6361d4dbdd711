#include "tools/recorder.h"

#include <algorithm>
#include <charconv>

#include "host/headless.h"
#include "services/display.h"
#include "services/keyboard.h"
#include "show/show.h"
#include "tools/png_image.h"

namespace nimbrel {

namespace {

// Two digits at text[at], at most `limit`.
std::optional<int> Field(std::string_view text, std::size_t at, int limit) {
  int value = 0;
  const char* first = text.data() + at;
  if (*first == '-') return std::nullopt;  // from_chars would take a sign
  const auto [end, error] = std::from_chars(first, first + 2, value);
  if (error != std::errc{} || end != first + 2 || value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<LocalTime> ParseTimeOfDay(std::string_view text) {
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return std::nullopt;
  const auto hour = Field(text, 0, 23);
  const auto minute = Field(text, 3, 59);
  const auto second = Field(text, 6, 59);
  const auto hundredth = Field(text, 9, 99);
  if (!hour || !minute || !second || !hundredth) return std::nullopt;
  return LocalTime{*hour, *minute, *second, *hundredth};
}

int RecordShow(const RecordOptions& options) {
  HeadlessHost host;
  host.fixedTime = options.time;
  std::size_t scene = 0;
  host.onScreenRemoving = [&] {
    if (display.mode.load(std::memory_order_relaxed) == ScreenMode::startupText) return;
    const IndexedImage picture = CaptureScreen();
    // The blank screen between the fade-in's ClearScreen and the change of
    // mode after it is no scene of its own.
    const bool blank = std::all_of(picture.pixels.begin(), picture.pixels.end(),
                                   [](std::uint8_t pixel) { return pixel == 0; });
    if (blank || scene >= sceneNames.size()) return;
    WritePng(options.outDir / (std::string(sceneNames[scene++]) + ".png"), picture);
  };
  keyQueue.Clear();
  keyQueue.Push(enterKey);  // the title's wait
  keyQueue.Push(enterKey);  // the credits' wait
  return RunProgram(host);
}

}  // namespace nimbrel
