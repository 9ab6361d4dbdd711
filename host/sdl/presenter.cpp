#include "host/sdl/presenter.h"

#include <algorithm>
#include <cstring>

#include "services/palette.h"

namespace nimbrel {

namespace {

// Window rows that need no sending between two changed runs, below which the
// runs go in one rectangle: fewer, larger copies to the X server.
constexpr int mergeGapRows = 8;

// Whether the surface's pixels are 32 bits with four byte-wide channels, which
// DrawRow blends byte by byte.
bool HasByteChannels(const SDL_PixelFormat& format) {
  if (format.BytesPerPixel != 4) return false;
  for (const Uint32 mask : {format.Rmask, format.Gmask, format.Bmask}) {
    if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return false;
  }
  return true;
}

// secondWeight 256ths of `second`, the rest of `first`, for each byte.
std::uint32_t Blend(std::uint32_t first, std::uint32_t second, std::uint32_t secondWeight) {
  const std::uint32_t firstWeight = 256 - secondWeight;
  const std::uint32_t evenBytes =
      (((first & 0xFF00FFu) * firstWeight + (second & 0xFF00FFu) * secondWeight + 0x800080u) >> 8) &
      0xFF00FFu;
  const std::uint32_t oddBytes = (((first >> 8) & 0xFF00FFu) * firstWeight +
                                  ((second >> 8) & 0xFF00FFu) * secondWeight + 0x800080u) &
                                 0xFF00FF00u;
  return evenBytes | oddBytes;
}

}  // namespace

std::vector<Presenter::Tap> TapsFor(int modeSize, int scale, int pictureSize) {
  const std::int64_t enlarged = std::int64_t{modeSize} * scale;
  std::vector<Presenter::Tap> taps(static_cast<std::size_t>(pictureSize));
  for (int out = 0; out < pictureSize; ++out) {
    // The window pixel's centre in the enlarged picture, in 256ths, less half
    // a pixel: the two enlarged pixels around it and the share of the second.
    const std::int64_t at = (2 * out + 1) * enlarged * 128 / pictureSize - 128;
    const std::int64_t whole = at >= 0 ? at / 256 : -1;
    const auto clamp = [&](std::int64_t i) {
      return static_cast<int>(std::clamp<std::int64_t>(i, 0, enlarged - 1) / scale);
    };
    Presenter::Tap& tap = taps[static_cast<std::size_t>(out)];
    tap.first = clamp(whole);
    tap.second = clamp(whole + 1);
    tap.secondWeight = tap.first == tap.second ? 0 : static_cast<int>(at - whole * 256);
    if (tap.secondWeight == 0) tap.second = tap.first;
  }
  return taps;
}

Presenter::~Presenter() {
  if (shadow_) SDL_FreeSurface(shadow_);
}

bool Presenter::PresentIfChanged() {
  SDL_Surface* windowSurface = SDL_GetWindowSurface(window_);
  if (!windowSurface) return false;
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  const bool whole = invalid_ || mode != shownMode_ || windowSurface != shownSurface_ ||
                     windowSurface->w != outputWidth_ || windowSurface->h != outputHeight_;
  if (whole && !Prepare(windowSurface, mode)) return false;

  // Read before the pixels: a row written from now on shows a new version at
  // the next frame.
  bool anyChanged = whole;
  for (int row = 0; row < geometry_.height; ++row) {
    const std::uint32_t version =
        display.rowVersions[static_cast<std::size_t>(row)].load(std::memory_order_acquire);
    rowChanged_[static_cast<std::size_t>(row)] =
        whole || version != shownVersions_[static_cast<std::size_t>(row)];
    anyChanged = anyChanged || rowChanged_[static_cast<std::size_t>(row)];
    shownVersions_[static_cast<std::size_t>(row)] = version;
  }
  if (!anyChanged) return false;

  SDL_Surface* target = shadow_ ? shadow_ : windowSurface;
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
    invalid_ = true;
    return false;
  }
  auto* pixels = static_cast<std::uint8_t*>(target->pixels);
  if (whole) {
    for (int y = 0; y < target->h; ++y) {
      std::memset(pixels + static_cast<std::ptrdiff_t>(y) * target->pitch, 0,
                  static_cast<std::size_t>(target->w) * 4);
    }
  }
  changedRects_.clear();
  if (mode != ScreenMode::startupText) {
    const std::uint32_t* previous = nullptr;
    for (int y = 0; y < picture_.height; ++y) {
      const Tap& tap = rowTaps_[static_cast<std::size_t>(y)];
      if (!rowChanged_[static_cast<std::size_t>(tap.first)] &&
          !rowChanged_[static_cast<std::size_t>(tap.second)]) {
        previous = nullptr;
        continue;
      }
      auto* row = reinterpret_cast<std::uint32_t*>(
                      pixels + static_cast<std::ptrdiff_t>(picture_.y + y) * target->pitch) +
                  picture_.x;
      // Rows of one block come from the same taps: the first is drawn, the
      // others are copies of it.
      if (previous && rowTaps_[static_cast<std::size_t>(y - 1)] == tap) {
        std::memcpy(row, previous, static_cast<std::size_t>(picture_.width) * 4);
      } else {
        DrawRow(y, row);
      }
      previous = row;
      const int windowRow = picture_.y + y;
      if (!changedRects_.empty() &&
          windowRow - (changedRects_.back().y + changedRects_.back().h) <= mergeGapRows) {
        changedRects_.back().h = windowRow + 1 - changedRects_.back().y;
      } else {
        changedRects_.push_back({picture_.x, windowRow, picture_.width, 1});
      }
    }
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  invalid_ = !Send(windowSurface, whole);
  return true;
}

bool Presenter::Prepare(SDL_Surface* windowSurface, ScreenMode mode) {
  invalid_ = false;
  shownMode_ = mode;
  shownSurface_ = windowSurface;
  outputWidth_ = windowSurface->w;
  outputHeight_ = windowSurface->h;
  if (shadow_) SDL_FreeSurface(shadow_);
  shadow_ = nullptr;
  if (!HasByteChannels(*windowSurface->format)) {
    shadow_ = SDL_CreateRGBSurfaceWithFormat(0, outputWidth_, outputHeight_, 32,
                                             SDL_PIXELFORMAT_ARGB8888);
    if (!shadow_) {
      invalid_ = true;
      return false;
    }
  }
  const SDL_PixelFormat* format = shadow_ ? shadow_->format : windowSurface->format;
  geometry_ = GeometryOf(mode);
  if (mode == ScreenMode::startupText) {
    geometry_.height = 0;  // no picture: the window stays black
    return true;
  }
  const Palette& palette = PaletteOf(mode);
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    colours_[i] = SDL_MapRGBA(format, To8Bit(palette[i].red), To8Bit(palette[i].green),
                              To8Bit(palette[i].blue), 255);
  }
  picture_ = PictureRectIn(outputWidth_, outputHeight_);
  const WholeScale scale = WholeScaleFor(geometry_.width, geometry_.height, picture_);
  columnTaps_ = TapsFor(geometry_.width, scale.x, picture_.width);
  rowTaps_ = TapsFor(geometry_.height, scale.y, picture_.height);
  modeLine_.resize(static_cast<std::size_t>(geometry_.width));
  firstLine_.resize(static_cast<std::size_t>(picture_.width));
  secondLine_.resize(static_cast<std::size_t>(picture_.width));
  return true;
}

void Presenter::DrawRow(int outputRow, std::uint32_t* target) {
  const Tap& tap = rowTaps_[static_cast<std::size_t>(outputRow)];
  if (tap.secondWeight == 0) {
    HorizontalPass(tap.first, target);
    return;
  }
  HorizontalPass(tap.first, firstLine_.data());
  HorizontalPass(tap.second, secondLine_.data());
  const auto weight = static_cast<std::uint32_t>(tap.secondWeight);
  for (int x = 0; x < picture_.width; ++x) {
    target[x] = Blend(firstLine_[static_cast<std::size_t>(x)],
                      secondLine_[static_cast<std::size_t>(x)], weight);
  }
}

void Presenter::HorizontalPass(int modeRow, std::uint32_t* target) {
  const int first = modeRow * geometry_.width;
  for (int x = 0; x < geometry_.width; ++x) {
    modeLine_[static_cast<std::size_t>(x)] =
        colours_[display.pixels[static_cast<std::size_t>(first + x)].load(
            std::memory_order_relaxed)];
  }
  const std::uint32_t* line = modeLine_.data();
  for (int x = 0; x < picture_.width; ++x) {
    const Tap& tap = columnTaps_[static_cast<std::size_t>(x)];
    target[x] = tap.secondWeight == 0 ? line[tap.first]
                                      : Blend(line[tap.first], line[tap.second],
                                              static_cast<std::uint32_t>(tap.secondWeight));
  }
}

bool Presenter::Send(SDL_Surface* windowSurface, bool whole) {
  if (shadow_) {
    if (whole)
      return SDL_BlitSurface(shadow_, nullptr, windowSurface, nullptr) == 0 &&
             SDL_UpdateWindowSurface(window_) == 0;
    for (SDL_Rect rect : changedRects_) {
      if (SDL_BlitSurface(shadow_, &rect, windowSurface, &rect) != 0) return false;
    }
  }
  if (whole) return SDL_UpdateWindowSurface(window_) == 0;
  return SDL_UpdateWindowSurfaceRects(window_, changedRects_.data(),
                                      static_cast<int>(changedRects_.size())) == 0;
}

}  // namespace nimbrel
