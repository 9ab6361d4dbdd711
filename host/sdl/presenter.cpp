#include "host/sdl/presenter.h"

#include <array>
#include <cstdint>

#include "host/sdl/picture_layout.h"
#include "services/palette.h"

namespace nimbrel {

namespace {

// The palette of a mode as ARGB8888 colours.
std::array<std::uint32_t, 256> ColoursOf(ScreenMode mode) {
  std::array<std::uint32_t, 256> colours{};
  const Palette& palette = PaletteOf(mode);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = 0xFF000000u | std::uint32_t{To8Bit(palette[i].red)} << 16 |
                 std::uint32_t{To8Bit(palette[i].green)} << 8 | To8Bit(palette[i].blue);
  }
  return colours;
}

}  // namespace

Presenter::~Presenter() {
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (source_) SDL_DestroyTexture(source_);
}

bool Presenter::PresentIfChanged() {
  // Taken before the pixels are read: whatever the show writes from now on
  // raises the flag again and is drawn in the next frame.
  const bool changed = display.changed.exchange(false, std::memory_order_acquire);
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  if (!changed && !invalid_ && mode == shownMode_ && outputWidth == outputWidth_ &&
      outputHeight == outputHeight_) {
    return false;
  }
  invalid_ = false;
  shownMode_ = mode;
  outputWidth_ = outputWidth;
  outputHeight_ = outputHeight;
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (mode != ScreenMode::startupText && outputWidth > 0 && outputHeight > 0 &&
      !DrawPicture(mode, outputWidth, outputHeight)) {
    invalid_ = true;  // try again next frame
  }
  SDL_RenderPresent(renderer_);
  return true;
}

bool Presenter::DrawPicture(ScreenMode mode, int outputWidth, int outputHeight) {
  if (!FillSource(mode)) return false;
  const ModeGeometry geometry = GeometryOf(mode);
  const PictureRect picture = PictureRectIn(outputWidth, outputHeight);
  const WholeScale scale = WholeScaleFor(geometry.width, geometry.height, picture);
  SDL_Texture* enlarged =
      Texture(enlarged_, enlargedWidth_, enlargedHeight_, geometry.width * scale.x,
              geometry.height * scale.y, SDL_TEXTUREACCESS_TARGET, SDL_ScaleModeLinear);
  if (!enlarged) return false;
  SDL_SetRenderTarget(renderer_, enlarged);
  SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
  const SDL_Rect target{picture.x, picture.y, picture.width, picture.height};
  return SDL_RenderCopy(renderer_, enlarged, nullptr, &target) == 0;
}

bool Presenter::FillSource(ScreenMode mode) {
  const ModeGeometry geometry = GeometryOf(mode);
  if (!Texture(source_, sourceWidth_, sourceHeight_, geometry.width, geometry.height,
               SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest)) {
    return false;
  }
  void* locked = nullptr;
  int pitchBytes = 0;
  if (SDL_LockTexture(source_, nullptr, &locked, &pitchBytes) != 0) return false;
  static const std::array<std::uint32_t, 256> colours12h = ColoursOf(ScreenMode::vga12h);
  static const std::array<std::uint32_t, 256> colours13h = ColoursOf(ScreenMode::vga13h);
  const auto& colours = mode == ScreenMode::vga12h ? colours12h : colours13h;
  auto* rowStart = static_cast<std::uint8_t*>(locked);
  for (int y = 0; y < geometry.height; ++y, rowStart += pitchBytes) {
    auto* row = reinterpret_cast<std::uint32_t*>(rowStart);
    const int first = y * geometry.width;
    for (int x = 0; x < geometry.width; ++x) {
      row[x] = colours[display.pixels[first + x].load(std::memory_order_relaxed)];
    }
  }
  SDL_UnlockTexture(source_);
  return true;
}

SDL_Texture* Presenter::Texture(SDL_Texture*& texture, int& width, int& height, int wantedWidth,
                                int wantedHeight, int access, SDL_ScaleMode scaleMode) {
  if (texture && width == wantedWidth && height == wantedHeight) return texture;
  if (texture) SDL_DestroyTexture(texture);
  texture =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, wantedWidth, wantedHeight);
  width = texture ? wantedWidth : 0;
  height = texture ? wantedHeight : 0;
  if (texture) SDL_SetTextureScaleMode(texture, scaleMode);
  return texture;
}

}  // namespace nimbrel
