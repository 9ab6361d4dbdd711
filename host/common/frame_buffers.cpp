/*
 * Shows frames through several reused buffers, redrawing in each only what is out of date.
 * PresentIfChanged takes the framebuffer's changes into the picture's copy once; DrawIntoBuffer
 * draws them into the buffer it is handed and notes them as missed by the others. DamageFor
 * shortens a long list of changes before it goes to Show.
 */
#include "host/common/frame_buffers.h"

#include <algorithm>
#include <limits>

namespace nimbrel {

namespace {

// Rectangles a buffer may miss before it is drawn whole instead.
constexpr std::size_t missedRectsLimit = 4096;

}  // namespace

std::vector<PixelRect> DamageFor(const std::vector<PixelRect>& rects, int outputHeight) {
  if (rects.size() <= maxDamageRects || outputHeight <= 0) return rects;
  const int bandCount = static_cast<int>(maxDamageRects);
  // Rounded up so that the bands cover the whole output: 1000 rows in 16 bands would give 63 each,
  // 1008 in all.
  const int bandHeight = (outputHeight + bandCount - 1) / bandCount;
  struct Extent {
    int left = std::numeric_limits<int>::max(), right = 0, top = 0, bottom = 0;
  };
  std::vector<Extent> bands(maxDamageRects);
  for (const PixelRect& rect : rects) {
    // A rectangle is cut at the band edges. With bands of 63 rows, one at y 60 of height 10 gives
    // rows 60 to 62 to the first and 63 to 69 to the second.
    const int firstBand = std::max(0, rect.y / bandHeight);
    const int endBand = std::min(bandCount, (rect.y + rect.h - 1) / bandHeight + 1);
    for (int band = firstBand; band < endBand && rect.w > 0 && rect.h > 0; ++band) {
      Extent& extent = bands[static_cast<std::size_t>(band)];
      const int top = std::max(rect.y, band * bandHeight);
      const int bottom = std::min(rect.y + rect.h, (band + 1) * bandHeight);
      // Left above right marks a band still empty. Its first rectangle replaces the values, as a
      // minimum with the initial top of 0 would stay 0.
      if (extent.left > extent.right) {
        extent = {rect.x, rect.x + rect.w, top, bottom};
        continue;
      }
      extent.left = std::min(extent.left, rect.x);
      extent.right = std::max(extent.right, rect.x + rect.w);
      extent.top = std::min(extent.top, top);
      extent.bottom = std::max(extent.bottom, bottom);
    }
  }
  std::vector<PixelRect> damage;
  for (const Extent& extent : bands) {
    if (extent.left >= extent.right) continue;
    PixelRect* last = damage.empty() ? nullptr : &damage.back();
    // A band that goes on from the one above with the same columns joins it.
    if (last && last->x == extent.left && last->w == extent.right - extent.left &&
        last->y + last->h == extent.top) {
      last->h = extent.bottom - last->y;
    } else {
      damage.push_back(
          {extent.left, extent.top, extent.right - extent.left, extent.bottom - extent.top});
    }
  }
  return damage;
}

bool BufferPresenter::PresentIfChanged(int width, int height) {
  if (!buffers_->Ready()) {
    // Nothing is taken from the framebuffer yet, so the changes are still found at a later call.
    frameWaiting_ = true;
    return false;
  }
  frameWaiting_ = false;
  if (width <= 0 || height <= 0) return false;
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  const bool whole =
      invalid_ || mode != shownMode_ || width != outputWidth_ || height != outputHeight_;
  if (whole) {
    invalid_ = false;
    shownMode_ = mode;
    outputWidth_ = width;
    outputHeight_ = height;
    picture_.Prepare(width, height, mode, XrgbColoursOf(mode));
  }
  picture_.TakeChangedRows(whole);
  // A row's version can move without a pixel differing from the copy. A whole frame goes on even
  // with no rectangles, as in the start-up text mode.
  if (!whole && picture_.ChangedRects().empty()) return false;
  // The copy already holds these changes and will not report them again, so after a failure only a
  // whole frame can bring them out.
  invalid_ = !DrawIntoBuffer(whole);
  return true;
}

// The buffer is brought up to date: what it missed of the frames drawn into
// the others, and this frame's changes, which alone are its damage.
bool BufferPresenter::DrawIntoBuffer(bool whole) {
  const std::optional<FrameBuffers::Buffer> buffer = buffers_->Take(outputWidth_, outputHeight_);
  if (!buffer) return false;
  const auto index = static_cast<std::size_t>(buffer->index);
  if (missed_.size() <= index) missed_.resize(index + 1);
  // Bound after the resize, which may move the entries.
  Missed& missed = missed_[index];
  const ChangedPicture::Canvas canvas{buffer->pixels, buffer->pitchBytes, 0, 0};
  const std::vector<PixelRect>& changed = picture_.ChangedRects();
  if (whole || buffer->fresh || missed.whole) {
    picture_.DrawWholeOutput(canvas, outputWidth_, outputHeight_);
  } else {
    // Old rectangles are filled from the current copy, so their order and overlaps do not matter.
    for (const PixelRect& rect : missed.rects) picture_.DrawRect(rect, canvas);
    for (const PixelRect& rect : changed) picture_.DrawRect(rect, canvas);
  }
  missed = Missed{false, {}};
  for (std::size_t other = 0; other < missed_.size(); ++other) {
    Missed& theirs = missed_[other];
    if (other == index || theirs.whole) continue;
    // The limit keeps the list of a buffer that is long unused from growing without end.
    theirs.whole = whole || theirs.rects.size() + changed.size() > missedRectsLimit;
    if (theirs.whole) {
      theirs.rects.clear();
    } else {
      theirs.rects.insert(theirs.rects.end(), changed.begin(), changed.end());
    }
  }
  if (whole) return buffers_->Show({{0, 0, outputWidth_, outputHeight_}});
  return buffers_->Show(DamageFor(changed, outputHeight_));
}

}  // namespace nimbrel
