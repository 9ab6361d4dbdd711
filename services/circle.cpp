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
  // The rows the outline can touch, from its top (u = 0) to its bottom. They
  // are marked written once for the whole circle rather than once a point,
  // and before any report of the period clock on the way, at which the host
  // may present what is drawn so far.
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
    const int su = Scaled(u, scale);
    const int sv = Scaled(v, scale);
    const int points[8][2] = {{cx + v, cy - su}, {cx - u, cy - sv}, {cx - v, cy + su},
                              {cx + u, cy + sv}, {cx + u, cy - sv}, {cx - v, cy - su},
                              {cx - u, cy + sv}, {cx + v, cy + su}};
    for (const auto& point : points) StorePixel(geometry, point[0], point[1], colour);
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
