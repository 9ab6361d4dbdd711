// Presents the display state in an SDL window.
//
// Runs on the thread that owns SDL. It reads the framebuffer the show's thread
// writes, without a lock: the pixels are relaxed atomics, and the display's
// `changed` flag, taken before the pixels are read, says whether there is
// anything new. A frame is drawn only when the picture, the mode or the
// output's size changed, or the window's contents were lost. The start-up
// text mode lives in the terminal, so the window shows black meanwhile.
#pragma once

#include <SDL.h>

#include "services/display.h"

namespace nimbrel {

class Presenter {
 public:
  explicit Presenter(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // The next frame must be drawn even if the display did not change.
  void Invalidate() { invalid_ = true; }

  // Draws and presents a frame if there is anything new; true when it did.
  // With vsync the present waits for the display.
  bool PresentIfChanged();

 private:
  bool DrawPicture(ScreenMode mode, int outputWidth, int outputHeight);
  bool FillSource(ScreenMode mode);
  SDL_Texture* Texture(SDL_Texture*& texture, int& width, int& height, int wantedWidth,
                       int wantedHeight, int access, SDL_ScaleMode scaleMode);

  SDL_Renderer* renderer_;
  bool invalid_ = true;
  ScreenMode shownMode_ = ScreenMode::startupText;
  int outputWidth_ = 0, outputHeight_ = 0;
  // The mode's picture as colours, and its whole-number enlargement.
  SDL_Texture* source_ = nullptr;
  int sourceWidth_ = 0, sourceHeight_ = 0;
  SDL_Texture* enlarged_ = nullptr;
  int enlargedWidth_ = 0, enlargedHeight_ = 0;
};

}  // namespace nimbrel
