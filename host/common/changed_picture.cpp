#include "host/common/changed_picture.h"

#include <cstring>

namespace nimbrel {

namespace {

// Unchanged pixels of a row between two changed runs, up to which the runs go
// in one rectangle: fewer, larger copies to the display.
constexpr int mergeGapPixels = 8;

}  // namespace

void ChangedPicture::Prepare(int outputWidth, int outputHeight, ScreenMode mode,
                             const Colours& colours) {
  geometry_ = GeometryOf(mode);
  if (mode == ScreenMode::startupText) {
    geometry_.height = 0;  // no picture: the output stays black
    picture_ = {};
    enlargement_ = Enlargement();
    return;
  }
  picture_ = PictureRectIn(outputWidth, outputHeight);
  enlargement_ =
      Enlargement(geometry_.width, geometry_.height, picture_.width, picture_.height, colours);
}

void ChangedPicture::TakeChangedRows(bool whole) {
  changedRects_.clear();
  const int width = geometry_.width;
  for (int row = 0; row < geometry_.height; ++row) {
    auto& shownVersion = shownVersions_[static_cast<std::size_t>(row)];
    // Read before the pixels: a pixel written from now on shows a new
    // version at the next frame.
    const std::uint32_t version =
        display.rowVersions[static_cast<std::size_t>(row)].load(std::memory_order_acquire);
    if (!whole && version == shownVersion) continue;
    shownVersion = version;
    const EnlargementSpan rows = enlargement_.RowsOf(row);
    std::uint8_t* shown = &shown_[static_cast<std::size_t>(row * width)];
    int runStart = -1, runEnd = -1;
    const auto closeRun = [&] {
      if (runStart < 0 || rows.first == rows.end) return;
      const int first = enlargement_.ColumnsOf(runStart).first;
      const int end = enlargement_.ColumnsOf(runEnd - 1).end;
      if (first < end) {
        changedRects_.push_back(
            {picture_.x + first, picture_.y + rows.first, end - first, rows.end - rows.first});
      }
    };
    for (int x = 0; x < width; ++x) {
      const std::uint8_t pixel =
          display.pixels[static_cast<std::size_t>(row * width + x)].load(std::memory_order_relaxed);
      if (pixel == shown[x]) continue;
      shown[x] = pixel;
      // Runs closer than mergeGapPixels go in one rectangle.
      if (runStart >= 0 && x - runEnd > mergeGapPixels) {
        closeRun();
        runStart = -1;
      }
      if (runStart < 0) runStart = x;
      runEnd = x + 1;
    }
    closeRun();
  }
}

void ChangedPicture::DrawWhole(const Canvas& canvas) {
  enlargement_.DrawWhole(shown_.data(),
                         reinterpret_cast<std::uint8_t*>(canvas.At(picture_.x, picture_.y)),
                         canvas.pitchBytes);
}

void ChangedPicture::DrawRect(const PixelRect& rect, const Canvas& canvas) const {
  enlargement_.DrawRect(shown_.data(), rect.x - picture_.x, rect.y - picture_.y, rect.w, rect.h,
                        reinterpret_cast<std::uint8_t*>(canvas.At(rect.x, rect.y)),
                        canvas.pitchBytes);
}

void ChangedPicture::DrawWholeOutput(const Canvas& canvas, int width, int height) {
  for (int y = 0; y < height; ++y) {
    std::memset(canvas.At(0, y), 0, static_cast<std::size_t>(width) * 4);
  }
  DrawWhole(canvas);
}

}  // namespace nimbrel
