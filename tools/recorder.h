// The recorder: the whole show run headless, as fast as the machine goes, with
// Enter pressed at both waits, writing a picture of every scene as it stands
// when the next ClearScreen, change of mode or EndProgram removes it.
//
// It is not paced, but it counts the period machine's time (services/pace.h)
// as the show goes, so it knows when each scene starts and ends on the period
// machine: it can report the scenes' times and film the show (tools/
// film_track.h): as an animated GIF with a frame every 1/25 s of period time,
// and as a video (tools/video_writer.h) at the frame rate asked for. A
// screen's picture is taken only when something is to be made of it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/host.h"
#include "show/scenes.h"
#include "tools/film_track.h"

namespace nimbrel {

// The GIF film's frames: the period machine's time between two, and the same
// as a GIF delay; the scenes that end before a frame can show them (the title
// and the credits, whose waits end at the first poll in the recorder, and the
// closing line), and the last picture of a one-scene film, are held for
// holdDelayCs.
inline constexpr int gifFps = 25;
inline constexpr std::uint64_t frameIntervalNs = 1'000'000'000 / gifFps;
inline constexpr int frameDelayCs = 100 / gifFps;
inline constexpr int holdDelayCs = holdSeconds * 100;

// The video film's frame rates (the most is the screen's own refresh) and
// sizes, as multiples of 640 x 480.
inline constexpr int defaultFilmFps = 60, maxFilmFps = 70;
inline constexpr int defaultFilmScale = 2, maxFilmScale = 3;

struct RecordOptions {
  std::optional<LocalTime> time{};        // the machine's clock when empty
  std::filesystem::path outDir{};         // the pictures' folder; none when empty
  std::filesystem::path gifPath{};        // the film; none when empty
  std::optional<std::size_t> gifScene{};  // the one scene filmed; the whole show when empty
  std::filesystem::path iconDir{};        // the icons' folder; none when empty
  std::filesystem::path filmPath{};       // the video film (tools/video_writer.h); none when empty
  int filmFps = defaultFilmFps;
  int filmScale = defaultFilmScale;  // of .mp4 and .webm films
  // Called, when set, as the films are made: the share of the filmed period
  // time done and the frames taken so far (the video's when there is one).
  std::function<void(double share, std::uint64_t frames)> onFilmProgress{};
};

// A scene's time on the period machine, counted from the Enter at the title
// (the seeding and the ClearScreen between them cost a few microseconds). A
// scene ends when its screen is removed, and the next starts there; the title
// starts before the Enter, at a negative time, and lasts until it: in the
// recorder, only its printing and the one poll that finds the Enter waiting.
struct SceneTime {
  std::string_view name;
  std::int64_t startNs;
  std::int64_t lengthNs;
};

// One line per scene: its name, its start and its length in seconds, each to
// the millisecond ("02-card1 0.000 3.001"), for the period machine run
// `speed` times as fast. The boundaries are rounded, so every start is the
// start before it plus that scene's length.
std::string FormatReport(std::span<const SceneTime> times, double speed = 1);

// Runs the show, writes OUT/NAME.png for each scene, the film and the icons
// (ICONS/nimbrel-SIZE.png, tools/icon.h), and gives
// the scenes' times; returns the program's exit status. Throws
// std::runtime_error when a picture or the film cannot be written.
int RecordShow(const RecordOptions& options, std::vector<SceneTime>& sceneTimes);
int RecordShow(const RecordOptions& options);

}  // namespace nimbrel
