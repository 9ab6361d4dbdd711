#include "services/circle.h"

#include <algorithm>
#include <cmath>

#include "services/display.h"
#include "services/pace.h"
#include "services/runtime_error.h"

namespace nimbrel {

namespace {

int Scaled(int distance, int scale) {
  return (scale * distance + 128) >> 8;
}

// Two points of a circle on one pixel row.
struct Row {
  int y, x1, x2;
};

}  // namespace

void DrawCircle(Single x, Single y, Single radius, std::int16_t colour) {
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  if (mode == ScreenMode::startupText) RunTimeError(illegalFunctionCallMessage);
  if (colour < -1 || std::signbit(radius)) RunTimeError(illegalFunctionCallMessage);
  if (colour == -1) colour = 15;
  const std::int32_t r = RoundToInt32(radius);
  if (r > 32767) RunTimeError(overflowMessage);
  const int cx = PixelCoordinate(x);
  const int cy = PixelCoordinate(y);
  const int scale = mode == ScreenMode::vga13h ? 213 : 256;
  const ModeGeometry geometry = GeometryOf(mode);
  const std::uint8_t value = PixelValue(geometry, colour);
  // The rows the outline can touch, from its top (u = 0) to its bottom. They
  // are marked written once for the whole circle rather than once a point,
  // and before any report of the period clock or hold of the show on the way,
  // at which the host may present what is drawn so far.
  const int reach = Scaled(r, scale);
  const auto markRows = [&] {
    MarkRowsWritten(std::clamp(cy - reach, 0, geometry.height),
                    std::clamp(cy + reach + 1, 0, geometry.height));
    MarkChanged();
  };
  Charge(Cost::drawCircle);

  int u = 0;
  int v = r;
  int d = 1 - r;
  while (true) {
    if (PeriodAwaitDue()) {
      markRows();
      HoldAtPeriodTime();
    }
    const int su = Scaled(u, scale);
    const int sv = Scaled(v, scale);
    // The eight points of this step, two to a row; all take the one colour, so
    // the order they are stored in does not show.
    const Row rows[4] = {{cy - su, cx + v, cx - v},
                         {cy - sv, cx - u, cx + u},
                         {cy + su, cx - v, cx + v},
                         {cy + sv, cx + u, cx - u}};
    for (const Row& row : rows) {
      if (row.y < 0 || row.y >= geometry.height) continue;
      auto* const line = &display.pixels[static_cast<std::size_t>(row.y * geometry.width)];
      if (row.x1 >= 0 && row.x1 < geometry.width)
        line[row.x1].store(value, std::memory_order_relaxed);
      if (row.x2 >= 0 && row.x2 < geometry.width)
        line[row.x2].store(value, std::memory_order_relaxed);
    }
    if (ChargeReports(8 * Cost::circlePoint)) markRows();
    Charge(8 * Cost::circlePoint);
    if (u >= v) break;
    if (d < 0) {
      d += 2 * u + 3;
    } else {
      d += 2 * (u - v) + 5;
      --v;
    }
    ++u;
  }
  markRows();
}

}  // namespace nimbrel
