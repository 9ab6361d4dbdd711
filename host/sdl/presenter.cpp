/*
 * Turns the framebuffer into window pixels and sends them, redrawing as little as it can. Each
 * frame PresentIfChanged compares the output with what was last prepared; where anything differs,
 * Prepare rebuilds the colours, taps and spans the other steps rely on. TakeChangedRows then
 * copies changed rows into shown_ and lists the window rectangles they touch. Drawing takes its
 * pixels from shown_, not from the live framebuffer, so one frame agrees with itself while the
 * show keeps writing. A failure to prepare, draw or send sets invalid_, and the next frame starts
 * over whole.
 */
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

// The window pixels that take a colour from each mode pixel of one direction.
std::vector<Presenter::Span> SpansOf(const std::vector<Presenter::Tap>& taps, int modeSize) {
  // Starts as an inverted range, so that the first tap to name a mode pixel sets both ends through
  // min and max.
  std::vector<Presenter::Span> spans(static_cast<std::size_t>(modeSize),
                                     Presenter::Span{std::numeric_limits<int>::max(), 0});
  for (int out = 0; out < static_cast<int>(taps.size()); ++out) {
    for (const int mode :
         {taps[static_cast<std::size_t>(out)].first, taps[static_cast<std::size_t>(out)].second}) {
      Presenter::Span& span = spans[static_cast<std::size_t>(mode)];
      span.first = std::min(span.first, out);
      span.end = std::max(span.end, out + 1);
    }
  }
  // A mode pixel that no tap names still has the largest int as its start; this makes its span the
  // empty 0 to 0.
  for (Presenter::Span& span : spans) span.first = std::min(span.first, span.end);
  return spans;
}

// Whether the surface's pixels are 32 bits with four byte-wide channels, which
// DrawRow blends byte by byte.
bool HasByteChannels(const SDL_PixelFormat& format) {
  if (format.BytesPerPixel != 4) return false;
  // Each mask must be one whole byte: 0xFF0000 passes, a 10-bit 0x3FF00000 does not. The order of
  // the channels is free, because Blend treats all four bytes alike and SDL_MapRGBA puts each
  // colour in its place.
  for (const Uint32 mask : {format.Rmask, format.Gmask, format.Bmask}) {
    if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return false;
  }
  return true;
}

// secondWeight 256ths of `second`, the rest of `first`, for each byte.
std::uint32_t Blend(std::uint32_t first, std::uint32_t second, std::uint32_t secondWeight) {
  const std::uint32_t firstWeight = 256 - secondWeight;
  // Two bytes are blended in one multiplication, each with 16 bits of room. The weights add up to
  // 256, so a lane reaches at most 255 * 256 + 128 = 65408 and never carries into the next. The
  // 0x80 in each lane rounds to nearest: 0 and 255 at weight 128 give (32640 + 128) >> 8 = 128.
  const std::uint32_t evenBytes =
      (((first & 0xFF00FFu) * firstWeight + (second & 0xFF00FFu) * secondWeight + 0x800080u) >> 8) &
      0xFF00FFu;
  // The odd bytes are shifted down first to get the same room; their results already end in the
  // odd places, so the mask alone finishes them.
  const std::uint32_t oddBytes = (((first >> 8) & 0xFF00FFu) * firstWeight +
                                  ((second >> 8) & 0xFF00FFu) * secondWeight + 0x800080u) &
                                 0xFF00FF00u;
  return evenBytes | oddBytes;
}

}  // namespace

std::vector<Presenter::Tap> TapsFor(int modeSize, int scale, int pictureSize) {
  // 64 bits, because the products below multiply this by the window position and by 128.
  const std::int64_t enlarged = std::int64_t{modeSize} * scale;
  std::vector<Presenter::Tap> taps(static_cast<std::size_t>(pictureSize));
  for (int out = 0; out < pictureSize; ++out) {
    // The window pixel's centre in the enlarged picture, in 256ths, less half
    // a pixel: the two enlarged pixels around it and the share of the second.
    const std::int64_t at = (2 * out + 1) * enlarged * 128 / pictureSize - 128;
    // Division rounds towards zero, which would make a negative position 0; it is never below
    // -128, so its floor is -1.
    const std::int64_t whole = at >= 0 ? at / 256 : -1;
    // Maps an enlarged pixel to its mode pixel, with positions beyond either edge held at the
    // edge.
    const auto clamp = [&](std::int64_t i) {
      return static_cast<int>(std::clamp<std::int64_t>(i, 0, enlarged - 1) / scale);
    };
    Presenter::Tap& tap = taps[static_cast<std::size_t>(out)];
    tap.first = clamp(whole);
    tap.second = clamp(whole + 1);
    // Inside a block both neighbours are the same mode pixel and nothing needs blending. For 320
    // pixels at scale 2 shown in 800, window pixel 2 is at 5 * 640 * 128 / 800 - 128 = 384:
    // between enlarged pixels 1 and 2, so mode pixels 0 and 1, with weight 384 - 256 = 128.
    tap.secondWeight = tap.first == tap.second ? 0 : static_cast<int>(at - whole * 256);
    // A second pixel with no weight must not be named: SpansOf would count this window pixel as
    // showing it, and DrawWhole would take equal rows for different ones.
    if (tap.secondWeight == 0) tap.second = tap.first;
  }
  return taps;
}

// Frees only what the presenter made. The window and renderer belong to the caller, and the
// renderer must still exist here, since the texture belongs to it.
Presenter::~Presenter() {
  if (shadow_) SDL_FreeSurface(shadow_);
  if (texture_) SDL_DestroyTexture(texture_);
}

bool Presenter::PresentIfChanged() {
  SDL_Surface* windowSurface = nullptr;
  int width = 0, height = 0;
  if (!ReadOutputSize(windowSurface, width, height)) return false;
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  // Any of these makes the prepared tables or the pixels already sent useless.
  const bool whole = invalid_ || mode != shownMode_ || windowSurface != shownSurface_ ||
                     width != outputWidth_ || height != outputHeight_;
  // Must come before TakeChangedRows, which uses the geometry and spans set up here.
  if (whole && !Prepare(windowSurface, width, height, mode)) return false;
  TakeChangedRows(whole);
  // A row's version can move while its pixels end up as they were; then there is nothing to send.
  if (!whole && changedRects_.empty()) return false;
  const bool sent =
      renderer_ ? DrawIntoTexture(whole) && SendTexture() : DrawIntoSurface(windowSurface, whole);
  // shown_ and the versions have already moved on, so changes lost in a failed send would not be
  // found again; only a whole frame brings them back. The result is still true: a frame was
  // attempted.
  invalid_ = !sent;
  return true;
}

bool Presenter::ReadOutputSize(SDL_Surface*& windowSurface, int& width, int& height) {
  if (renderer_) return SDL_GetRendererOutputSize(renderer_, &width, &height) == 0;
  // Asked for at every frame, since SDL replaces the surface when the window is resized and the
  // old pointer is then dead.
  windowSurface = SDL_GetWindowSurface(window_);
  if (!windowSurface) return false;
  width = windowSurface->w;
  height = windowSurface->h;
  return true;
}

// With `whole` every row is taken whatever its version, which also replaces pixels laid out for
// another mode's width. The rectangles gathered then go unused.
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
    const Span rows = rowSpans_[static_cast<std::size_t>(row)];
    std::uint8_t* shown = &shown_[static_cast<std::size_t>(row * width)];
    int runStart = -1, runEnd = -1;
    const auto closeRun = [&] {
      if (runStart < 0 || rows.first == rows.end) return;
      // The rectangle covers each window column that the run's end pixels colour, blended edges
      // included. In the 320 to 800 example mode pixel 0 spans columns 0 to 2 and pixel 1 columns
      // 2 to 5, so rectangles of neighbouring pixels may overlap.
      const int first = columnSpans_[static_cast<std::size_t>(runStart)].first;
      const int end = columnSpans_[static_cast<std::size_t>(runEnd - 1)].end;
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
        // With runEnd at 11, a change at x = 19 leaves a gap of 8 and joins the run; one at x = 20
        // leaves 9 and starts another.
        closeRun();
        runStart = -1;
      }
      if (runStart < 0) runStart = x;
      runEnd = x + 1;
    }
    // The last run of the row has no later change to close it.
    closeRun();
  }
}

bool Presenter::DrawIntoSurface(SDL_Surface* windowSurface, bool whole) {
  // Either target has four bytes to a pixel: Prepare makes the shadow when the window's surface
  // does not fit.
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
  // Before sending, because SDL refuses to blit a locked surface.
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  return SendSurface(windowSurface, whole);
}

// Each rectangle is locked, drawn whole and uploaded by itself: what a lock
// gives holds nothing of the texture's earlier pixels.
bool Presenter::DrawIntoTexture(bool whole) {
  // No picture to draw: SendTexture still clears the window to black.
  if (!texture_) return true;
  const auto lock = [&](const SDL_Rect* rect, Canvas& canvas) {
    void* pixels = nullptr;
    if (SDL_LockTexture(texture_, rect, &pixels, &canvas.pitchBytes) != 0) return false;
    canvas.pixels = static_cast<std::uint8_t*>(pixels);
    return true;
  };
  if (whole) {
    // With the picture's corner as origin, the drawing code can use window coordinates for a
    // texture that holds the picture alone.
    Canvas canvas{nullptr, 0, picture_.x, picture_.y};
    if (!lock(nullptr, canvas)) return false;
    DrawWhole(canvas);
    SDL_UnlockTexture(texture_);
    return true;
  }
  for (const SDL_Rect& rect : changedRects_) {
    // SDL wants the rectangle in the texture's coordinates, while the canvas below keeps the
    // window's.
    const SDL_Rect inTexture{rect.x - picture_.x, rect.y - picture_.y, rect.w, rect.h};
    Canvas canvas{nullptr, 0, rect.x, rect.y};
    if (!lock(&inTexture, canvas)) return false;
    DrawRect(rect, canvas);
    SDL_UnlockTexture(texture_);
  }
  return true;
}

void Presenter::DrawWhole(const Canvas& canvas) {
  const std::uint32_t* previous = nullptr;
  for (int y = 0; y < picture_.height && geometry_.height > 0; ++y) {
    std::uint32_t* row = canvas.At(picture_.x, picture_.y + y);
    // Rows of one block come from the same taps: the first is drawn, the
    // others are copies of it.
    if (previous &&
        rowTaps_[static_cast<std::size_t>(y - 1)] == rowTaps_[static_cast<std::size_t>(y)]) {
      // The earlier row is read back from the canvas, where it was just written in full. At a
      // whole-number scale of 3, one row in three is drawn and two are copied.
      std::memcpy(row, previous, static_cast<std::size_t>(picture_.width) * 4);
    } else {
      DrawRow(y, row);
    }
    previous = row;
  }
}

void Presenter::DrawRect(const SDL_Rect& rect, const Canvas& canvas) {
  for (int y = rect.y; y < rect.y + rect.h; ++y) {
    const Tap& rowTap = rowTaps_[static_cast<std::size_t>(y - picture_.y)];
    std::uint32_t* row = canvas.At(rect.x, y);
    for (int x = rect.x; x < rect.x + rect.w; ++x) {
      // Computed pixel by pixel from shown_, since a rectangle may also hold blends with unchanged
      // neighbours.
      row[x - rect.x] = ColourAt(columnTaps_[static_cast<std::size_t>(x - picture_.x)], rowTap);
    }
  }
}

// Blends along the row first and then between the rows, as HorizontalPass and DrawRow do. Blend
// rounds at each step, so another order could leave a redrawn rectangle slightly different from
// the whole frame around it.
std::uint32_t Presenter::ColourAt(const Tap& column, const Tap& row) const {
  const auto along = [&](int modeRow) {
    const std::uint8_t* line = &shown_[static_cast<std::size_t>(modeRow * geometry_.width)];
    const std::uint32_t first = colours_[line[column.first]];
    return column.secondWeight == 0 ? first
                                    : Blend(first, colours_[line[column.second]],
                                            static_cast<std::uint32_t>(column.secondWeight));
  };
  const std::uint32_t first = along(row.first);
  return row.secondWeight == 0
             ? first
             : Blend(first, along(row.second), static_cast<std::uint32_t>(row.secondWeight));
}

bool Presenter::Prepare(SDL_Surface* windowSurface, int width, int height, ScreenMode mode) {
  // Cleared first, so that a failing step below can set it again.
  invalid_ = false;
  shownMode_ = mode;
  shownSurface_ = windowSurface;
  outputWidth_ = width;
  outputHeight_ = height;
  // Made anew each time, as the window's size or pixel format may have changed.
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
    // Also keeps TakeChangedRows from touching rows, whose spans are still those of an earlier
    // mode.
    geometry_.height = 0;  // no picture: the window stays black
    picture_ = {};
    return PrepareTexture();
  }
  // PrepareTexture takes its size from this rectangle, so it must be set first.
  picture_ = PictureRectIn(outputWidth_, outputHeight_);
  if (!PrepareTexture()) return false;
  // The texture's pixels are ARGB8888.
  const SDL_PixelFormat* format = shadow_         ? shadow_->format
                                  : windowSurface ? windowSurface->format
                                                  : nullptr;
  const Palette& palette = PaletteOf(mode);
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    const Uint8 red = To8Bit(palette[i].red), green = To8Bit(palette[i].green),
                blue = To8Bit(palette[i].blue);
    // Colours are converted once here, in the format of whatever is drawn into, so drawing is a
    // table lookup. For a texture, red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
    colours_[i] = format
                      ? SDL_MapRGBA(format, red, green, blue, 255)
                      : 0xFF000000u | std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue;
  }
  const WholeScale scale = WholeScaleFor(geometry_.width, geometry_.height, picture_);
  columnTaps_ = TapsFor(geometry_.width, scale.x, picture_.width);
  rowTaps_ = TapsFor(geometry_.height, scale.y, picture_.height);
  columnSpans_ = SpansOf(columnTaps_, geometry_.width);
  rowSpans_ = SpansOf(rowTaps_, geometry_.height);
  // Working lines for DrawRow and HorizontalPass, sized here so that drawing a frame allocates
  // nothing for them.
  modeLine_.resize(static_cast<std::size_t>(geometry_.width));
  firstLine_.resize(static_cast<std::size_t>(picture_.width));
  secondLine_.resize(static_cast<std::size_t>(picture_.width));
  return true;
}

// A texture of the picture's size, made anew when that changes; none while
// there is no picture.
bool Presenter::PrepareTexture() {
  if (!renderer_) return true;
  // A kept texture still holds old pixels, but Prepare is followed by a whole draw that replaces
  // them.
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
  // The picture is already enlarged and opaque, so the renderer must neither filter nor blend it.
  if (!texture_ || SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest) != 0 ||
      SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE) != 0) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    textureWidth_ = textureHeight_ = 0;
    // Prepare has already cleared this; set again, it makes the next frame retry.
    invalid_ = true;
    return false;
  }
  return true;
}

void Presenter::DrawRow(int outputRow, std::uint32_t* target) {
  const Tap& tap = rowTaps_[static_cast<std::size_t>(outputRow)];
  // An unblended row goes straight to the target without the working lines.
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
  const std::uint8_t* source = &shown_[static_cast<std::size_t>(modeRow * geometry_.width)];
  // Looks up each mode pixel's colour once, though several window pixels may take theirs from it.
  for (int x = 0; x < geometry_.width; ++x) {
    modeLine_[static_cast<std::size_t>(x)] = colours_[source[x]];
  }
  const std::uint32_t* line = modeLine_.data();
  for (int x = 0; x < picture_.width; ++x) {
    const Tap& tap = columnTaps_[static_cast<std::size_t>(x)];
    target[x] = tap.secondWeight == 0 ? line[tap.first]
                                      : Blend(line[tap.first], line[tap.second],
                                              static_cast<std::uint32_t>(tap.secondWeight));
  }
}

bool Presenter::SendSurface(SDL_Surface* windowSurface, bool whole) {
  if (shadow_) {
    if (whole)
      return SDL_BlitSurface(shadow_, nullptr, windowSurface, nullptr) == 0 &&
             SDL_UpdateWindowSurface(window_) == 0;
    // A copy of each rectangle, because SDL_BlitSurface writes the clipped result back into the
    // one it gets as destination.
    for (SDL_Rect rect : changedRects_) {
      if (SDL_BlitSurface(shadow_, &rect, windowSurface, &rect) != 0) return false;
    }
  }
  if (whole) return SDL_UpdateWindowSurface(window_) == 0;
  // The list is not empty here: PresentIfChanged returns earlier when a partial frame has no
  // rectangles.
  return SDL_UpdateWindowSurfaceRects(window_, changedRects_.data(),
                                      static_cast<int>(changedRects_.size())) == 0;
}

// A renderer's frame is drawn whole: black, and the picture one to one.
bool Presenter::SendTexture() {
  // After a present the back buffer's contents are undefined, so even a small change needs the
  // full frame again.
  if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0) {
    return false;
  }
  const SDL_Rect place{picture_.x, picture_.y, picture_.width, picture_.height};
  if (texture_ && SDL_RenderCopy(renderer_, texture_, nullptr, &place) != 0) return false;
  SDL_RenderPresent(renderer_);
  return true;
}

}  // namespace nimbrel
