// nimbrel_scene_hashes TIME: runs the whole show headless at that time of day,
// with Enter at both waits, and prints one line a scene as the recorder takes
// its pictures (at the removal that ends it, show/scenes.h): the scene's
// name, its width and height and the 64-bit FNV-1a hash of its colour indices
// in hexadecimal. Built for Node, it shows that the browser's core draws what
// the native one does.
#include <cinttypes>
#include <cstdio>

#include "host/common/time_of_day.h"
#include "host/headless/headless.h"
#include "services/display.h"
#include "services/keyboard.h"
#include "show/scenes.h"
#include "show/show.h"

int main(int argc, char** argv) {
  using namespace nimbrel;
  const auto time = argc == 2 ? ParseTimeOfDay(argv[1]) : std::nullopt;
  if (!time) {
    std::fprintf(stderr, "usage: nimbrel_scene_hashes HH:MM:SS.cc\n");
    return 2;
  }
  HeadlessHost host;
  host.fixedTime = time;
  std::size_t removals = 0, scene = 0;
  host.onScreenRemoving = [&] {
    ++removals;
    if (scene == scenes.size() || removals != EndingRemoval(scene)) return;
    const ModeGeometry geometry = GeometryOf(display.mode.load(std::memory_order_relaxed));
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (int y = 0; y < geometry.height; ++y) {
      for (int x = 0; x < geometry.width; ++x) hash = (hash ^ PixelAt(x, y)) * 0x100000001b3u;
    }
    std::printf("%s %dx%d %016" PRIx64 "\n", scenes[scene].name.data(), geometry.width,
                geometry.height, hash);
    ++scene;
  };
  keyQueue.Push(enterKey);
  keyQueue.Push(enterKey);
  return RunShow(host);
}
