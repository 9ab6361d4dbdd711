/*
 * Brings the changed parts of the display to an SDL window by one of three routes: buffers_ where
 * it is set, a renderer with a streaming texture, or the window's surface. PresentIfChanged
 * compares the mode, the output size and the surface with those of the last frame. A difference,
 * or an earlier failure kept in invalid_, makes Prepare set up the colours and targets again and
 * the whole output is drawn; otherwise just the changed rectangles are drawn and sent.
 */
#include "host/sdl/presenter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "services/palette.h"

namespace nimbrel {

namespace {

// Whether the surface's pixels are 32 bits with four byte-wide channels, which
// DrawRow blends byte by byte.
bool HasByteChannels(const SDL_PixelFormat& format) {
  if (format.BytesPerPixel != 4) return false;
  for (const Uint32 mask : {format.Rmask, format.Gmask, format.Bmask}) {
    // A mask must cover exactly one byte. A 10-bit channel such as 0x3FF00000 fails, and Prepare
    // then puts a shadow surface in between.
    if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return false;
  }
  return true;
}

}  // namespace

Presenter::~Presenter() {
  // The window's surface is not freed here, as it belongs to SDL.
  if (shadow_) SDL_FreeSurface(shadow_);
  if (texture_) SDL_DestroyTexture(texture_);
}

bool Presenter::PresentIfChanged() {
  if (buffers_) {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    return buffers_->PresentIfChanged(width, height);
  }
  SDL_Surface* windowSurface = nullptr;
  int width = 0, height = 0;
  if (!ReadOutputSize(windowSurface, width, height)) return false;
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  // A new surface pointer means that the pixels shown before are not in it, even at the same size.
  // With a renderer the pointer stays null.
  const bool whole = invalid_ || mode != shownMode_ || windowSurface != shownSurface_ ||
                     width != outputWidth_ || height != outputHeight_;
  if (whole && !Prepare(windowSurface, width, height, mode)) return false;
  picture_.TakeChangedRows(whole);
  const std::vector<PixelRect>& changed = picture_.ChangedRects();
  if (!whole && changed.empty()) return false;
  changedSdlRects_.clear();
  for (const PixelRect& rect : changed)
    changedSdlRects_.push_back({rect.x, rect.y, rect.w, rect.h});
  const bool sent =
      renderer_ ? DrawIntoTexture(whole) && SendTexture() : DrawIntoSurface(windowSurface, whole);
  // The changed rows have been taken by now, so after a failed send only a whole frame can make up
  // for them. The result is true all the same: there was something to present.
  invalid_ = !sent;
  return true;
}

bool Presenter::ReadOutputSize(SDL_Surface*& windowSurface, int& width, int& height) {
  if (renderer_) return SDL_GetRendererOutputSize(renderer_, &width, &height) == 0;
  windowSurface = SDL_GetWindowSurface(window_);
  if (!windowSurface) return false;
  width = windowSurface->w;
  height = windowSurface->h;
  return true;
}

bool Presenter::DrawIntoSurface(SDL_Surface* windowSurface, bool whole) {
  SDL_Surface* target = shadow_ ? shadow_ : windowSurface;
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
  const ChangedPicture::Canvas canvas{static_cast<std::uint8_t*>(target->pixels), target->pitch, 0,
                                      0};
  if (whole) {
    picture_.DrawWholeOutput(canvas, outputWidth_, outputHeight_);
  } else {
    for (const PixelRect& rect : picture_.ChangedRects()) picture_.DrawRect(rect, canvas);
  }
  // Unlocked before SendSurface, since SDL cannot blit a surface that is locked.
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  return SendSurface(windowSurface, whole);
}

// Each rectangle is locked, drawn whole and uploaded by itself: what a lock
// gives holds nothing of the texture's earlier pixels.
bool Presenter::DrawIntoTexture(bool whole) {
  // Prepare has succeeded, so a missing texture means an empty picture, and SendTexture shows
  // black alone.
  if (!texture_) return true;
  const auto lock = [&](const SDL_Rect* rect, ChangedPicture::Canvas& canvas) {
    void* pixels = nullptr;
    if (SDL_LockTexture(texture_, rect, &pixels, &canvas.pitchBytes) != 0) return false;
    canvas.pixels = static_cast<std::uint8_t*>(pixels);
    return true;
  };
  if (whole) {
    const PictureRect& picture = picture_.Picture();
    ChangedPicture::Canvas canvas{nullptr, 0, picture.x, picture.y};
    if (!lock(nullptr, canvas)) return false;
    picture_.DrawWhole(canvas);
    SDL_UnlockTexture(texture_);
    return true;
  }
  const PictureRect& picture = picture_.Picture();
  for (const PixelRect& rect : picture_.ChangedRects()) {
    // The lock counts from the texture's corner, the canvas from the output's: with the picture at
    // x = 40, a rectangle at x = 100 locks the texture from column 60.
    const SDL_Rect inTexture{rect.x - picture.x, rect.y - picture.y, rect.w, rect.h};
    ChangedPicture::Canvas canvas{nullptr, 0, rect.x, rect.y};
    if (!lock(&inTexture, canvas)) return false;
    picture_.DrawRect(rect, canvas);
    SDL_UnlockTexture(texture_);
  }
  return true;
}

bool Presenter::Prepare(SDL_Surface* windowSurface, int width, int height, ScreenMode mode) {
  // Cleared first, as the failures below set it again. That brings the next call back here
  // although the new mode and size are already recorded.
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
  // The texture's pixels are ARGB8888.
  const SDL_PixelFormat* format = shadow_         ? shadow_->format
                                  : windowSurface ? windowSurface->format
                                                  : nullptr;
  Colours colours = XrgbColoursOf(mode);
  if (format) {
    for (std::uint32_t& colour : colours) {
      // Puts each colour into the target's channel order once, so that drawing needs no
      // conversion. Each cast keeps the low byte after the shift: 0xAA5500 gives red 0xAA, green
      // 0x55 and blue 0.
      colour = SDL_MapRGBA(format, static_cast<Uint8>(colour >> 16),
                           static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour), 255);
    }
  }
  picture_.Prepare(outputWidth_, outputHeight_, mode, colours);
  return PrepareTexture();
}

// A texture of the picture's size, made anew when that changes; none while
// there is no picture.
bool Presenter::PrepareTexture() {
  if (!renderer_) return true;
  const PictureRect& picture = picture_.Picture();
  // A change of mode alone keeps the texture, because the whole draw that follows replaces its
  // pixels.
  if (texture_ && textureWidth_ == picture.width && textureHeight_ == picture.height) {
    return true;
  }
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  textureWidth_ = picture.width;
  textureHeight_ = picture.height;
  if (picture.width <= 0 || picture.height <= 0) return true;
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               picture.width, picture.height);
  // With blending off the copy ignores alpha, so the colours' top byte does not matter. A texture
  // that cannot be set up fully is dropped, and invalid_ makes the next call try again.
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
    // A copy of each rectangle, because SDL_BlitSurface writes the clipped result into its last
    // argument and the list is still needed for the update below.
    for (SDL_Rect rect : changedSdlRects_) {
      if (SDL_BlitSurface(shadow_, &rect, windowSurface, &rect) != 0) return false;
    }
  }
  if (whole) return SDL_UpdateWindowSurface(window_) == 0;
  return SDL_UpdateWindowSurfaceRects(window_, changedSdlRects_.data(),
                                      static_cast<int>(changedSdlRects_.size())) == 0;
}

// A renderer's frame is drawn whole: black, and the picture one to one.
bool Presenter::SendTexture() {
  // The back buffer's contents cannot be relied on after a present, so even one changed rectangle
  // needs the clear and the full copy.
  if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0) {
    return false;
  }
  const PictureRect& picture = picture_.Picture();
  const SDL_Rect place{picture.x, picture.y, picture.width, picture.height};
  if (texture_ && SDL_RenderCopy(renderer_, texture_, nullptr, &place) != 0) return false;
  SDL_RenderPresent(renderer_);
  return true;
}

}  // namespace nimbrel
