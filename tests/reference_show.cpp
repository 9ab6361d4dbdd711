// The model's effects follow the program's description step by step, but with
// whole numbers in ints, the random values in doubles, and no code taken from
// the program: a disagreement with the real show points at one of the two.
#include "tests/reference_show.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nimbrel::reference {

namespace {

// Computes the last picture of each of the five effects for a given time of day, as an independent
// expectation for the real show. ModelShow seeds one Generator from the clock and hands it from
// effect to effect, so the number and order of draws in one effect decide the pictures of those
// after it. Each effect paints its own cleared Canvas and returns the pixels; the bouncing line
// also records its course, from which ShowCountingSteps later derives its total.
constexpr std::uint32_t startState = 327680;  // 0x050000

// One mode 13h screen, cleared.
class Canvas {
 public:
  Canvas() : pixels_(screenWidth * screenHeight, 0) {}

  // A point goes to the screen as the low 16 bits of its coordinates, read as
  // signed numbers; off the screen nothing is drawn.
  void Plot(long x, long y, int colour) {
    const int column = LowSixteenBits(x);
    const int row = LowSixteenBits(y);
    if (column < 0 || column >= screenWidth || row < 0 || row >= screenHeight) return;
    pixels_[row * screenWidth + column] = static_cast<std::uint8_t>(colour & 0xFF);
  }

  void Circle(int cx, int cy, int r, int colour) {
    for (const Point& point : CircleOutline(cx, cy, r)) Plot(point.x, point.y, colour);
  }

  // Moves the pixels out, so it has to be the last call on a Canvas.
  Frame Take() { return std::move(pixels_); }

 private:
  static int LowSixteenBits(long v) {
    // 65546 becomes 10 and is drawn, while -1 becomes 65535 and then -1 again and is dropped.
    const long low = v & 0xFFFF;
    return static_cast<int>(low >= 32768 ? low - 65536 : low);
  }

  Frame pixels_;
};

int Floored(double v) {
  return static_cast<int>(std::floor(v));
}

// Steps the grey one level along its direction, the turns first: the order of
// the circle fill and the circles of phear.
void TurnThenStep(int& grey, int& direction) {
  // Turning before stepping keeps the grey within 16 to 26: 25, 26, 25 at the top and 17, 16, 17
  // at the bottom.
  if (grey == 16) direction = 1;
  if (grey == 26) direction = 2;
  grey += direction == 1 ? 1 : -1;
}

Frame FadeIn(Generator& generator) {
  Canvas canvas;
  // The last threshold passed wins. Grey 16 serves the first 4000 passes, and grey 20 lasts 8000
  // because nothing lies between 16000 and 24000.
  constexpr int thresholds[10] = {4000,  8000,  12000, 16000, 24000,
                                  28000, 32000, 36000, 40000, 44000};
  int grey = 16;
  int pass = 1;
  while (true) {
    int columns[3];
    int rows[3];
    // All six values are drawn column then row, point by point; another order would change this
    // picture.
    for (int i = 0; i < 3; ++i) {
      columns[i] = Floored(generator.Next() * 320);
      rows[i] = Floored(generator.Next() * 200);
    }
    for (int i = 0; i < 3; ++i) canvas.Plot(columns[i], rows[i], grey);
    ++pass;
    for (int level = 0; level < 10; ++level) {
      if (pass > thresholds[level]) grey = 17 + level;
    }
    if (pass == 80000) break;
  }
  return canvas.Take();
}

Frame CircleFill(Generator& generator) {
  Canvas canvas;
  int grey = 16;
  int direction = 1;
  for (int pass = 1; pass != 6000; ++pass) {
    // Draws are below 1, so the centre lies in 1 to 320 by 1 to 200 and the radius in 1 to 40.
    // Plot drops whatever falls outside the screen.
    const int cx = Floored(generator.Next() * 320) + 1;
    const int cy = Floored(generator.Next() * 200) + 1;
    const int r = Floored(generator.Next() * 40) + 1;
    canvas.Circle(cx, cy, r, grey);
    TurnThenStep(grey, direction);
  }
  return canvas.Take();
}

enum class Heading { downRight, downLeft, upRight, upLeft };

Frame BouncingLine(Generator& generator, BouncingLineCourse& course) {
  Canvas canvas;
  long x = 1;
  long y = 1;
  int grey = 16;
  int direction = 1;
  int runCount = 1;
  Heading heading = Heading::downRight;
  while (true) {
    // A run begins.
    ++runCount;
    ++course.runs;
    const int length = Floored(generator.Next() * 320);
    if (course.runs == 399) course.run399Length = length;
    const int dx = heading == Heading::downRight || heading == Heading::upRight ? 1 : -1;
    const int dy = heading == Heading::downRight || heading == Heading::downLeft ? 1 : -1;
    bool hitWall = false;
    Heading next = heading;
    for (int step = 1; step <= length && !hitWall; ++step) {
      // Counted before the end test, so the step that finds run 400 is included although it draws
      // nothing. A run of length 0 has no steps and never reaches that test.
      ++course.steps;
      if (runCount == 400) return canvas.Take();
      canvas.Plot(x, y, grey);
      x += dx;
      y += dy;
      const long outside = std::max({0L, -x, x - 319, -y, y - 199});
      course.farthestOffScreen = std::max(course.farthestOffScreen, static_cast<int>(outside));
      // The column wall first, then the row wall.
      const long columnWall = dx > 0 ? 319 : 1;
      const long rowWall = dy > 0 ? 199 : 1;
      // Walls are met by equality, and the column wall wins. Arriving at (319, 199) going
      // downRight turns only to downLeft, so the next step leads to row 200, beyond the row wall
      // and off the screen.
      if (x == columnWall) {
        next = dy > 0 ? (dx > 0 ? Heading::downLeft : Heading::downRight)
                      : (dx > 0 ? Heading::upLeft : Heading::upRight);
        hitWall = true;
      } else if (y == rowWall) {
        next = dx > 0 ? (dy > 0 ? Heading::upRight : Heading::downRight)
                      : (dy > 0 ? Heading::upLeft : Heading::downLeft);
        hitWall = true;
      } else {
        // The grey steps only when no wall was met; at a wall it carries over unchanged into the
        // next run.
        if (grey == 26) direction = 2;
        if (grey == 16) direction = 1;
        grey += direction == 1 ? 1 : -1;
      }
    }
    // A run that used up its length turns by its side of the diagonal. From (1, 1) a first run of
    // 50 ends on (51, 51), where x < y is false, so it goes downLeft.
    if (!hitWall) {
      switch (heading) {
        case Heading::downRight:
          next = x < y ? Heading::upRight : Heading::downLeft;
          break;
        case Heading::downLeft:
          next = x > y ? Heading::upLeft : x < y ? Heading::downRight : Heading::upRight;
          break;
        case Heading::upRight:
          next = x < y ? Heading::downRight : Heading::upLeft;
          break;
        case Heading::upLeft:
          if (x == y) {
            course.endedOnDiagonal = true;
            return canvas.Take();
          }
          next = x > y ? Heading::downLeft : Heading::upRight;
          break;
      }
    }
    heading = next;
  }
}

Frame CirclesOfPhear() {
  Canvas canvas;
  int cx = 160;
  int cy = 100;
  int r = 4;
  int grey = 16;
  int greyWay = 1;
  int radiusWay = 1;
  int stepX = 1;   // +1 right, -1 left
  int stepY = -1;  // -1 up, +1 down
  // No random value is used, so this picture is the same at every time of day and the generator
  // passes by untouched.
  for (int pass = 1; pass != 10000; ++pass) {
    canvas.Circle(cx, cy, r, grey);
    TurnThenStep(grey, greyWay);
    if (r == 4) radiusWay = 1;
    if (r == 66) radiusWay = 2;
    r += radiusWay == 1 ? 1 : -1;
    if (cx == 319) stepX = -1;
    if (cx == 1) stepX = 1;
    if (cy == 199) stepY = -1;
    if (cy == 1) stepY = 1;
    cx += stepX;
    cy += stepY;
  }
  return canvas.Take();
}

Frame PillarGenerator(Generator& generator) {
  Canvas canvas;
  int grey = 17;
  int direction = 1;
  int px[4] = {159, 159, 159, 159};
  int py[4] = {99, 99, 99, 99};
  for (int pass = 0; pass != 100000; ++pass) {
    // One draw per pass, 0 or 1, is shared by all four points.
    const int drift = Floored(generator.Next() * 2);
    // Every coordinate moves by at most 1 a pass, so equality cannot miss an edge. Testing before
    // plotting means the edge value itself is never drawn, and each coordinate returns to the
    // middle on its own.
    if (px[0] == 320) px[0] = 160;
    if (py[0] == 200) py[0] = 100;
    if (px[1] == 320) px[1] = 160;
    if (py[1] == 0) py[1] = 100;
    if (px[2] == 0) px[2] = 160;
    if (py[2] == 0) py[2] = 100;
    if (px[3] == 0) px[3] = 160;
    if (py[3] == 198) py[3] = 100;
    for (int point = 0; point < 4; ++point) canvas.Plot(px[point], py[point], grey);
    // Here the step comes before the turns, so the greys run from 17 to 27, one level above the
    // other effects.
    grey += direction == 1 ? 1 : -1;
    if (grey == 17) direction = 1;
    if (grey == 27) direction = 2;
    px[0] += drift;
    py[0] += 1;
    px[1] += drift;
    py[1] -= 1;
    px[2] -= 1;
    py[2] -= drift;
    px[3] -= 1;
    py[3] += drift;
  }
  return canvas.Take();
}

}  // namespace

double Generator::Next() {
  // The product can need 48 bits, hence the 64-bit arithmetic. The state stays below 2^24, so the
  // result is exact and below 1; state 0 gives 12820163 / 16777216, about 0.764.
  state_ = static_cast<std::uint32_t>((std::uint64_t{state_} * 16598013 + 12820163) % 16777216);
  return state_ / 16777216.0;
}

float SecondsSinceMidnight(ClockReading time) {
  const long hundredths =
      ((time.hour * 60L + time.minute) * 60L + time.second) * 100L + time.hundredth;
  // The nearest float to hundredths / 100: the float nearest the double
  // quotient, or one of its neighbours. Each candidate times 100 is exact in a
  // double, so the distances compare exactly.
  const float guess = static_cast<float>(hundredths / 100.0);
  float best = guess;
  for (const float candidate : {std::nextafter(guess, -1e9f), std::nextafter(guess, 1e9f)}) {
    if (std::fabs(candidate * 100.0 - hundredths) < std::fabs(best * 100.0 - hundredths)) {
      best = candidate;
    }
  }
  return best;
}

Generator Generator::SeededAt(ClockReading time) {
  const double seed = SecondsSinceMidnight(time);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &seed, sizeof bits);
  // Only the upper half of the double counts. Noon is 43200, whose upper half is 0x40E51800;
  // 0x40E5 ^ 0x1800 is 0x58E5, and the state becomes 0x58E500.
  const auto high = static_cast<std::uint32_t>(bits >> 32);
  const std::uint32_t fold = (high >> 16) ^ (high & 0xFFFF);
  return Generator((startState & 0xFF) | fold << 8);
}

std::vector<Point> CircleOutline(int cx, int cy, int r) {
  // Vertical distances are drawn at 213/256 of their length, halves rounded up.
  const auto scaled = [](int v) { return (213 * v + 128) / 256; };
  std::vector<Point> points;
  int u = 0;
  int v = r;
  // For r = 4 the pairs (u, v) are (0, 4), (1, 4), (2, 3), (3, 3), giving 32 points with some
  // repeated. The height 4 is scaled to 3.
  int d = 1 - r;
  while (true) {
    const int su = scaled(u);
    const int sv = scaled(v);
    points.insert(points.end(), {{cx + v, cy - su},
                                 {cx - u, cy - sv},
                                 {cx - v, cy + su},
                                 {cx + u, cy + sv},
                                 {cx + u, cy - sv},
                                 {cx - v, cy - su},
                                 {cx - u, cy + sv},
                                 {cx + v, cy + su}});
    if (u >= v) break;
    if (d < 0) {
      d = d + 2 * u + 3;
    } else {
      // d needs the old v, so v is lowered only afterwards.
      d = d + 2 * (u - v) + 5;
      v = v - 1;
    }
    u = u + 1;
  }
  return points;
}

ShowPictures ModelShow(ClockReading time) {
  Generator generator = Generator::SeededAt(time);
  ShowPictures show;
  show.frames[0] = FadeIn(generator);
  show.frames[1] = CircleFill(generator);
  show.frames[2] = BouncingLine(generator, show.bouncingLine);
  show.frames[3] = CirclesOfPhear();
  show.frames[4] = PillarGenerator(generator);
  show.finalRandomState = generator.State();
  return show;
}

std::uint64_t ShowCountingSteps(const ShowPictures& show) {
  constexpr std::uint64_t cardDelaySteps = 599999 + 749999 + 749999 + 849999 + 949999;
  // 5999 and 9999 are the passes of CircleFill and CirclesOfPhear; only the line's share varies
  // with the time of day.
  return cardDelaySteps + 5999 * 1000 + 9999 * 800 +
         100 * static_cast<std::uint64_t>(show.bouncingLine.steps);
}

}  // namespace nimbrel::reference
