// An independent model of the show's five effects, for checking the real show
// picture by picture.
//
// It is written separately from the program, in plain int and double
// arithmetic, with its own generator, its own midpoint circle and its own
// effects, so that a fault in the program's code is not shared by the model.
// Given the time of day at which the title wait ends, it gives the picture
// each effect leaves on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace nimbrel::reference {

inline constexpr int screenWidth = 320;
inline constexpr int screenHeight = 200;

// A mode 13h picture: one colour index per pixel, row by row from the top left.
using Frame = std::vector<std::uint8_t>;

struct ClockReading {
  int hour, minute, second, hundredth;
};

// The generator: 24-bit state, seeded with the time of day's fold.
class Generator {
 public:
  explicit Generator(std::uint32_t state) : state_(state) {}
  static Generator SeededAt(ClockReading time);

  double Next();  // in [0, 1), a multiple of 2^-24
  std::uint32_t State() const { return state_; }

 private:
  std::uint32_t state_;
};

// The time of day as the show reads it: seconds since midnight, to the
// hundredth, rounded to the nearest single-precision value.
float SecondsSinceMidnight(ClockReading time);

// The points of a mode 13h circle outline of radius r about (cx, cy), in
// drawing order, on the screen or not.
struct Point {
  int x, y;
};
std::vector<Point> CircleOutline(int cx, int cy, int r);

// What the bouncing line did, besides its picture.
struct BouncingLineCourse {
  int runs = 0;           // runs begun, the one that ended the effect included
  long steps = 0;         // steps taken, each with its delay
  int run399Length = -1;  // the length drawn for the 399th run, if there was one
  bool endedOnDiagonal = false;
  int farthestOffScreen = 0;  // largest distance in pixels of the dot outside the screen
};

struct ShowPictures {
  std::array<Frame, 5> frames;  // fade-in, circle fill, bouncing line, circles of phear, pillars
  BouncingLineCourse bouncingLine;
  std::uint32_t finalRandomState = 0;
};

ShowPictures ModelShow(ClockReading time);

// The counting steps of the whole show: the five cards' delays (limit - 1
// steps each), 1000 a circle of the circle fill's 5999, 800 a circle of the
// circles of phear's 9999 and 100 a step of the bouncing line.
std::uint64_t ShowCountingSteps(const ShowPictures& show);

}  // namespace nimbrel::reference
