// The picture in buffers of the whole output that the display shows one at a
// time (a compositor's shared memory), drawn into while another is shown.
//
// Each buffer is brought up to date where it missed the frames drawn into the
// others, and only what changed since the frame shown last is said to have
// changed (the damage), so that the compositor copies and composes no more.
// Drawn on the CPU (host/common/changed_picture.h); 32-bit pixels, 0xXXRRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/common/changed_picture.h"

namespace nimbrel {

class FrameBuffers {
 public:
  struct Buffer {
    std::uint8_t* pixels;  // 32-bit pixels, 0xXXRRGGBB
    int pitchBytes;
    int index;   // which of the buffers: it holds what it held when last taken
    bool fresh;  // made anew: it holds nothing yet
  };
  virtual ~FrameBuffers() = default;
  // Whether a buffer can be taken now: one is free and the frame shown last
  // has reached the display. When one becomes so, `wake` given at the
  // buffers' making is called.
  virtual bool Ready() const = 0;
  // A free buffer of `width` x `height` pixels (the buffers made anew where
  // the size changed), or nothing when none is free or none can be made.
  virtual std::optional<Buffer> Take(int width, int height) = 0;
  // Shows the buffer taken last, whose pixels in `damage` differ from those
  // of the frame shown before; false when the display is gone.
  virtual bool Show(const std::vector<PixelRect>& damage) = 0;
};

// The damage to say for the changed rectangles `rects` of an output
// `outputHeight` high: the rectangles themselves while there are at most
// maxDamageRects, else the bounding box of what changed within each of
// maxDamageRects bands of rows, bands alike side by side in one. A
// compositor pays for each rectangle more than for the pixels of a few.
inline constexpr std::size_t maxDamageRects = 32;
std::vector<PixelRect> DamageFor(const std::vector<PixelRect>& rects, int outputHeight);

class BufferPresenter {
 public:
  explicit BufferPresenter(std::unique_ptr<FrameBuffers> buffers) : buffers_(std::move(buffers)) {}

  // The next frame must be drawn whole even if the display did not change.
  void Invalidate() { invalid_ = true; }
  // Whether a frame is to be drawn though the display may not have changed:
  // the next one whole, or one that waited for a free buffer, which now is.
  bool Invalid() const { return invalid_ || (frameWaiting_ && buffers_->Ready()); }

  // Draws and shows what changed since the last frame in an output of
  // `width` x `height` pixels; true when it did. While no buffer is free,
  // false: the frame waits for one.
  bool PresentIfChanged(int width, int height);

 private:
  bool DrawIntoBuffer(bool whole);

  std::unique_ptr<FrameBuffers> buffers_;
  ChangedPicture picture_;
  bool invalid_ = true, frameWaiting_ = false;
  ScreenMode shownMode_ = ScreenMode::startupText;
  int outputWidth_ = 0, outputHeight_ = 0;
  // For each buffer, what it missed of the frames drawn into the others:
  // everything, or the rectangles of the output.
  struct Missed {
    bool whole = true;
    std::vector<PixelRect> rects;
  };
  std::vector<Missed> missed_;
};

}  // namespace nimbrel
