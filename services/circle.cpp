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
  // The rows drawn on since they were last marked written, marked at each
  // report of the period clock or hold of the show on the way, at which the
  // host may present what is drawn so far, and at the end. As the loop goes
  // on, the outline's rows cy - su and cy + su move apart and its rows cy - sv
  // and cy + sv close in, so the rows of the steps since the last mark lie in
  // four bands, from the su and sv of the first of those steps to those of
  // the last; marking just them, not every row the outline can touch, saves
  // most of the stores. Bands that meet near the end mark a row twice, which
  // only moves its version on twice.
  bool drawnSinceMark = false;
  int firstSu = 0, lastSu = 0, firstSv = 0, lastSv = 0;
  const auto markBand = [&](int top, int bottom) {
    MarkRowsWritten(std::clamp(top, 0, geometry.height),
                    std::clamp(bottom + 1, 0, geometry.height));
  };
  const auto markRows = [&] {
    if (!drawnSinceMark) return;
    markBand(cy - lastSu, cy - firstSu);
    markBand(cy + firstSu, cy + lastSu);
    markBand(cy - firstSv, cy - lastSv);
    markBand(cy + lastSv, cy + firstSv);
    MarkChanged();
    drawnSinceMark = false;
  };
  Charge(Cost::drawCircle);

  // No point of the loop (u <= v <= r) goes beyond r across or its scaled
  // length down: an outline that fits on the screen is drawn without a test
  // a point, from its centre's address.
  const int reach = Scaled(r, scale);
  const bool onScreen =
      cx - r >= 0 && cx + r < geometry.width && cy - reach >= 0 && cy + reach < geometry.height;
  std::atomic<std::uint8_t>* const centre =
      onScreen ? &display.pixels[static_cast<std::size_t>(cy * geometry.width + cx)] : nullptr;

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
    if (!drawnSinceMark) {
      firstSu = su;
      firstSv = sv;
      drawnSinceMark = true;
    }
    lastSu = su;
    lastSv = sv;
    // The eight points of this step, two to a row; all take the one colour, so
    // the order they are stored in does not show.
    if (onScreen) {
      const int suRows = su * geometry.width, svRows = sv * geometry.width;  // offsets
      const auto put = [value](std::atomic<std::uint8_t>* point) {
        point->store(value, std::memory_order_relaxed);
      };
      put(centre - suRows + v);
      put(centre - suRows - v);
      put(centre - svRows - u);
      put(centre - svRows + u);
      put(centre + suRows - v);
      put(centre + suRows + v);
      put(centre + svRows + u);
      put(centre + svRows - u);
    } else {
      const Row rows[4] = {{cy - su, cx + v, cx - v},
                           {cy - sv, cx - u, cx + u},
                           {cy + su, cx - v, cx + v},
                           {cy + sv, cx + u, cx - u}};
      // Unsigned, a negative coordinate is beyond the far edge: one test each.
      const auto within = [](int coordinate, int size) {
        return static_cast<unsigned>(coordinate) < static_cast<unsigned>(size);
      };
      for (const Row& row : rows) {
        if (!within(row.y, geometry.height)) continue;
        auto* const line = &display.pixels[static_cast<std::size_t>(row.y * geometry.width)];
        if (within(row.x1, geometry.width)) line[row.x1].store(value, std::memory_order_relaxed);
        if (within(row.x2, geometry.width)) line[row.x2].store(value, std::memory_order_relaxed);
      }
    }
    if (ChargeReports(8 * Cost::circlePoint)) markRows();
    Charge(8 * Cost::circlePoint);
    if (u >= v) break;
    // The midpoint's step, straight or diagonal, without a branch: which way
    // it goes the processor would often guess wrong.
    const int diagonal = d >= 0;
    d += 2 * u + 3 + diagonal * (2 - 2 * v);
    v -= diagonal;
    ++u;
  }
  markRows();
}

}  // namespace nimbrel
