#include "host/sdl/presenter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "services/palette.h"

namespace nimbrel {

namespace {

// Unchanged pixels of a row between two changed runs, up to which the runs go
// in one rectangle: fewer, larger copies to the X server.
constexpr int mergeGapPixels = 8;

// Rectangles a buffer may miss before it is drawn whole instead.
constexpr std::size_t missedRectsLimit = 4096;

// Whether the surface's pixels are 32 bits with four byte-wide channels, which
// DrawRow blends byte by byte.
bool HasByteChannels(const SDL_PixelFormat& format) {
  if (format.BytesPerPixel != 4) return false;
  for (const Uint32 mask : {format.Rmask, format.Gmask, format.Bmask}) {
    if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return false;
  }
  return true;
}

}  // namespace

std::vector<SDL_Rect> DamageFor(const std::vector<SDL_Rect>& rects, int outputHeight) {
  if (rects.size() <= maxDamageRects || outputHeight <= 0) return rects;
  const int bandCount = static_cast<int>(maxDamageRects);
  const int bandHeight = (outputHeight + bandCount - 1) / bandCount;
  struct Extent {
    int left = std::numeric_limits<int>::max(), right = 0, top = 0, bottom = 0;
  };
  std::vector<Extent> bands(maxDamageRects);
  for (const SDL_Rect& rect : rects) {
    const int firstBand = std::max(0, rect.y / bandHeight);
    const int endBand = std::min(bandCount, (rect.y + rect.h - 1) / bandHeight + 1);
    for (int band = firstBand; band < endBand && rect.w > 0 && rect.h > 0; ++band) {
      Extent& extent = bands[static_cast<std::size_t>(band)];
      const int top = std::max(rect.y, band * bandHeight);
      const int bottom = std::min(rect.y + rect.h, (band + 1) * bandHeight);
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
  std::vector<SDL_Rect> damage;
  for (const Extent& extent : bands) {
    if (extent.left >= extent.right) continue;
    SDL_Rect* last = damage.empty() ? nullptr : &damage.back();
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

Presenter::~Presenter() {
  if (shadow_) SDL_FreeSurface(shadow_);
  if (texture_) SDL_DestroyTexture(texture_);
}

bool Presenter::PresentIfChanged() {
  if (buffers_ && !buffers_->Ready()) {
    frameWaiting_ = true;
    return false;
  }
  frameWaiting_ = false;
  SDL_Surface* windowSurface = nullptr;
  int width = 0, height = 0;
  if (!ReadOutputSize(windowSurface, width, height)) return false;
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  const bool whole = invalid_ || mode != shownMode_ || windowSurface != shownSurface_ ||
                     width != outputWidth_ || height != outputHeight_;
  if (whole && !Prepare(windowSurface, width, height, mode)) return false;
  TakeChangedRows(whole);
  if (!whole && changedRects_.empty()) return false;
  const bool sent = renderer_  ? DrawIntoTexture(whole) && SendTexture()
                    : buffers_ ? DrawIntoBuffer(whole)
                               : DrawIntoSurface(windowSurface, whole);
  invalid_ = !sent;
  return true;
}

bool Presenter::ReadOutputSize(SDL_Surface*& windowSurface, int& width, int& height) {
  if (renderer_) return SDL_GetRendererOutputSize(renderer_, &width, &height) == 0;
  if (buffers_) {
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    return width > 0 && height > 0;
  }
  windowSurface = SDL_GetWindowSurface(window_);
  if (!windowSurface) return false;
  width = windowSurface->w;
  height = windowSurface->h;
  return true;
}

void Presenter::TakeChangedRows(bool whole) {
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

bool Presenter::DrawIntoSurface(SDL_Surface* windowSurface, bool whole) {
  SDL_Surface* target = shadow_ ? shadow_ : windowSurface;
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
  const Canvas canvas{static_cast<std::uint8_t*>(target->pixels), target->pitch, 0, 0};
  if (whole) {
    for (int y = 0; y < outputHeight_; ++y) {
      std::memset(canvas.At(0, y), 0, static_cast<std::size_t>(outputWidth_) * 4);
    }
    DrawWhole(canvas);
  } else {
    for (const SDL_Rect& rect : changedRects_) DrawRect(rect, canvas);
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  return SendSurface(windowSurface, whole);
}

// Each rectangle is locked, drawn whole and uploaded by itself: what a lock
// gives holds nothing of the texture's earlier pixels.
bool Presenter::DrawIntoTexture(bool whole) {
  if (!texture_) return true;
  const auto lock = [&](const SDL_Rect* rect, Canvas& canvas) {
    void* pixels = nullptr;
    if (SDL_LockTexture(texture_, rect, &pixels, &canvas.pitchBytes) != 0) return false;
    canvas.pixels = static_cast<std::uint8_t*>(pixels);
    return true;
  };
  if (whole) {
    Canvas canvas{nullptr, 0, picture_.x, picture_.y};
    if (!lock(nullptr, canvas)) return false;
    DrawWhole(canvas);
    SDL_UnlockTexture(texture_);
    return true;
  }
  for (const SDL_Rect& rect : changedRects_) {
    const SDL_Rect inTexture{rect.x - picture_.x, rect.y - picture_.y, rect.w, rect.h};
    Canvas canvas{nullptr, 0, rect.x, rect.y};
    if (!lock(&inTexture, canvas)) return false;
    DrawRect(rect, canvas);
    SDL_UnlockTexture(texture_);
  }
  return true;
}

// The buffer is brought up to date: what it missed of the frames drawn into
// the others, and this frame's changes, which alone are its damage.
bool Presenter::DrawIntoBuffer(bool whole) {
  const std::optional<FrameBuffers::Buffer> buffer = buffers_->Take(outputWidth_, outputHeight_);
  if (!buffer) return false;
  const auto index = static_cast<std::size_t>(buffer->index);
  if (missed_.size() <= index) missed_.resize(index + 1);
  Missed& missed = missed_[index];
  const Canvas canvas{buffer->pixels, buffer->pitchBytes, 0, 0};
  if (whole || buffer->fresh || missed.whole) {
    for (int y = 0; y < outputHeight_; ++y) {
      std::memset(canvas.At(0, y), 0, static_cast<std::size_t>(outputWidth_) * 4);
    }
    DrawWhole(canvas);
  } else {
    for (const SDL_Rect& rect : missed.rects) DrawRect(rect, canvas);
    for (const SDL_Rect& rect : changedRects_) DrawRect(rect, canvas);
  }
  missed = Missed{false, {}};
  for (std::size_t other = 0; other < missed_.size(); ++other) {
    Missed& theirs = missed_[other];
    if (other == index || theirs.whole) continue;
    theirs.whole = whole || theirs.rects.size() + changedRects_.size() > missedRectsLimit;
    if (theirs.whole) {
      theirs.rects.clear();
    } else {
      theirs.rects.insert(theirs.rects.end(), changedRects_.begin(), changedRects_.end());
    }
  }
  if (whole) return buffers_->Show({{0, 0, outputWidth_, outputHeight_}});
  return buffers_->Show(DamageFor(changedRects_, outputHeight_));
}

void Presenter::DrawWhole(const Canvas& canvas) {
  enlargement_.DrawWhole(shown_.data(),
                         reinterpret_cast<std::uint8_t*>(canvas.At(picture_.x, picture_.y)),
                         canvas.pitchBytes);
}

void Presenter::DrawRect(const SDL_Rect& rect, const Canvas& canvas) {
  enlargement_.DrawRect(shown_.data(), rect.x - picture_.x, rect.y - picture_.y, rect.w, rect.h,
                        reinterpret_cast<std::uint8_t*>(canvas.At(rect.x, rect.y)),
                        canvas.pitchBytes);
}

bool Presenter::Prepare(SDL_Surface* windowSurface, int width, int height, ScreenMode mode) {
  invalid_ = false;
  shownMode_ = mode;
  shownSurface_ = windowSurface;
  outputWidth_ = width;
  outputHeight_ = height;
  if (shadow_) SDL_FreeSurface(shadow_);
  shadow_ = nullptr;
  if (windowSurface && !HasByteChannels(*windowSurface->format)) {
    shadow_ = SDL_CreateRGBSurfaceWithFormat(0, outputWidth_, outputHeight_, 32,
                                             SDL_PIXELFORMAT_ARGB8888);
    if (!shadow_) {
      invalid_ = true;
      return false;
    }
  }
  geometry_ = GeometryOf(mode);
  if (mode == ScreenMode::startupText) {
    geometry_.height = 0;  // no picture: the window stays black
    picture_ = {};
    enlargement_ = Enlargement();
    return PrepareTexture();
  }
  picture_ = PictureRectIn(outputWidth_, outputHeight_);
  if (!PrepareTexture()) return false;
  // The texture's pixels are ARGB8888.
  const SDL_PixelFormat* format = shadow_         ? shadow_->format
                                  : windowSurface ? windowSurface->format
                                                  : nullptr;
  Colours colours = XrgbColoursOf(mode);
  if (format) {
    for (std::uint32_t& colour : colours) {
      colour = SDL_MapRGBA(format, static_cast<Uint8>(colour >> 16),
                           static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour), 255);
    }
  }
  enlargement_ =
      Enlargement(geometry_.width, geometry_.height, picture_.width, picture_.height, colours);
  return true;
}

// A texture of the picture's size, made anew when that changes; none while
// there is no picture.
bool Presenter::PrepareTexture() {
  if (!renderer_) return true;
  if (texture_ && textureWidth_ == picture_.width && textureHeight_ == picture_.height) {
    return true;
  }
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  textureWidth_ = picture_.width;
  textureHeight_ = picture_.height;
  if (picture_.width <= 0 || picture_.height <= 0) return true;
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               picture_.width, picture_.height);
  if (!texture_ || SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest) != 0 ||
      SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE) != 0) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    textureWidth_ = textureHeight_ = 0;
    invalid_ = true;
    return false;
  }
  return true;
}

bool Presenter::SendSurface(SDL_Surface* windowSurface, bool whole) {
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

// A renderer's frame is drawn whole: black, and the picture one to one.
bool Presenter::SendTexture() {
  if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0) {
    return false;
  }
  const SDL_Rect place{picture_.x, picture_.y, picture_.width, picture_.height};
  if (texture_ && SDL_RenderCopy(renderer_, texture_, nullptr, &place) != 0) return false;
  SDL_RenderPresent(renderer_);
  return true;
}

}  // namespace nimbrel
