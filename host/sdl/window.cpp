// The window host.
//
// The main thread owns SDL: it opens the window, pumps its events, turns key
// presses into keystrokes for keyQueue (it is the queue's one producer, for
// the window's keys and the terminal's alike) and presents the display at the
// display's rate while it changes; while it stands still the main thread
// sleeps in SDL's event wait, and the show wakes it when it changes the
// display. The show runs on a thread of its own, which makes every service
// call and is held there to the period machine's pace; it never waits for the
// window, and the window never waits for it.
#include "host/sdl/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/common/environment.h"
#include "host/common/frame_cadence.h"
#include "host/common/keymap.h"
#include "host/common/paced_host.h"
#include "host/common/picture_layout.h"
#include "host/common/quoting.h"
#include "host/common/show_thread.h"
#include "host/sdl/lost_display.h"
#include "host/sdl/presenter.h"
#include "host/sdl/wayland_buffers.h"
#include "host/sdl/window_icon.h"
#include "host/tty/window_terminal.h"
#include "services/keyboard.h"
#include "services/pacer.h"

namespace nimbrel {

namespace {

static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_RETURN == 0x28 && SDL_SCANCODE_UP == 0x52 &&
                  SDL_SCANCODE_NONUSBACKSLASH == 0x64,
              "SDL's scancodes are the USB keyboard usages");

// SDL falls back to a driver without a display when it reaches neither an X
// server nor a Wayland compositor. Unless the user chose that driver through
// SDL_VIDEODRIVER, the window would be shown nowhere.
std::optional<std::string> NoDisplayReason() {
  const char* current = SDL_GetCurrentVideoDriver();
  const std::string driver = current ? current : "";
  if (!EnvironmentValue("SDL_VIDEODRIVER").empty()) return std::nullopt;
  if (driver != "offscreen" && driver != "dummy") return std::nullopt;
  auto describe = [](const char* name) {
    // Appended, not "=" + ...: GCC 12 at -O3 takes that for an overlapping copy.
    std::string said = name;
    const std::string value = EnvironmentValue(name);
    if (value.empty()) {
      said += " unset";
    } else {
      said += '=';
      said += QuoteArgument(value);
    }
    return said;
  };
  return "no display: no X server or Wayland compositor could be reached (" + describe("DISPLAY") +
         ", " + describe("WAYLAND_DISPLAY") + ") and SDL fell back to its " + driver +
         " video driver";
}

// The video drivers with a window surface of their own in memory (X11's
// shared memory images): elsewhere SDL builds that surface on a renderer, and
// the presenter draws into shared memory of its own (Wayland) or through a
// renderer of its own.
constexpr std::array<std::string_view, 3> driversWithOwnSurface{"x11", "offscreen", "dummy"};

bool HasOwnSurface(const char* driver) {
  return driver && std::find(driversWithOwnSurface.begin(), driversWithOwnSurface.end(),
                             std::string_view(driver)) != driversWithOwnSurface.end();
}

// Why the SDL call `call` failed: SDL's error, or, where SDL gave none, which
// call it was. SDL_ClearError before the call keeps an old error out.
std::string SdlFailure(const char* call) {
  const char* error = SDL_GetError();
  return error && *error ? error : std::string(call) + " failed and SDL gave no reason";
}

// The program's own icon on the window, for the window manager to show; a
// window without one keeps the generic one.
void SetIcon(SDL_Window* window) {
  std::array<Uint32, windowIconSize * windowIconSize> argb;
  std::transform(windowIconGreys.begin(), windowIconGreys.end(), argb.begin(),
                 [](Uint32 grey) { return 0xFF000000u | grey << 16 | grey << 8 | grey; });
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), windowIconSize, windowIconSize, 32,
                                         windowIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// The files SDL opens to reach a display (the X server's socket and its
// own), more than the three standard streams.
constexpr int filesForTheDisplay = 4;

// Why too few files may be opened for SDL to reach a display (ulimit -n),
// which it would take for no display there at all; nothing when enough can.
std::optional<std::string> TooFewFiles() {
  std::array<int, filesForTheDisplay> opened;
  opened.fill(-1);
  int error = 0;
  for (int& fd : opened) {
    fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      break;
    }
  }
  for (const int fd : opened) {
    if (fd >= 0) close(fd);
  }
  if (error != EMFILE && error != ENFILE) return std::nullopt;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  return std::string("too few files may be open to reach a display (") +
         (error == EMFILE ? "ulimit -n is " + std::to_string(limit.rlim_cur)
                          : std::string("the system's table of files is full")) +
         ")";
}

// SDL's video, with stderr shut while SDL probes its drivers: the libraries
// of those it cannot use complain there (libwayland of XDG_RUNTIME_DIR), and
// the reason for a failure is SDL's error, which the caller reports.
bool StartSdlVideo() {
  std::fflush(stderr);
  const int savedStderr = dup(STDERR_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (savedStderr >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
  const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
  if (savedStderr >= 0) {
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
  }
  if (nowhere >= 0) close(nowhere);
  return started;
}

KeyPress PressOf(const SDL_Keysym& keysym) {
  KeyPress press{PcKeyOfUsbUsage(keysym.scancode)};
  if (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) press.letter = static_cast<char>(keysym.sym);
  press.shift = (keysym.mod & KMOD_SHIFT) != 0;
  press.ctrl = (keysym.mod & KMOD_CTRL) != 0;
  press.alt = (keysym.mod & KMOD_ALT) != 0;  // AltGr is KMOD_MODE: it types
  press.numLock = (keysym.mod & KMOD_NUM) != 0;
  return press;
}

class WindowProgram {
 public:
  WindowProgram(Terminal& terminal, const NimbrelOptions& options)
      : terminal_(terminal),
        options_(options),
        host_(terminal, options, clock_, [this] { PushEvent(wakeEvent_); }) {}
  ~WindowProgram();

  // What keeps the window from opening, or nothing once it is open.
  std::optional<std::string> Open();
  // Whether what kept it from opening is that no display could be reached.
  bool NoDisplay() const { return noDisplay_; }
  int Run();

 private:
  void HandleEvent(const SDL_Event& event);
  void HandleKeyDown(const SDL_KeyboardEvent& key);
  void HandleText(const char* text);
  void HandleWindowEvent(const SDL_WindowEvent& window);
  void ToggleFullscreen();
  void ReadRefreshRate();
  void WaitForEvents();
  bool Drawing() const;
  void PresentWhenDue();
  static void PushEvent(Uint32 type);
  [[noreturn]] void Quit();

  Terminal& terminal_;
  const NimbrelOptions& options_;
  SteadyWallClock clock_;
  WindowHost host_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  // Each wakes the main thread: the show has ended, has changed the display
  // while the main thread rested, or the terminal has input.
  Uint32 showEndedEvent_ = 0, wakeEvent_ = 0, terminalInputEvent_ = 0;
  bool terminalInput_ = false;  // since the last wait
  bool noDisplay_ = false;

  // The key whose press comes before its text: the text's scan code, or, when
  // the press was a keystroke of its own (Space, Alt+letter), no text at all.
  std::optional<PcKey> textKey_;
  bool textSuppressed_ = false;
  std::vector<Keystroke> typed_;

  FrameCadence frames_;
};

// The window goes at once; SDL itself is left to the end of the process.
WindowProgram::~WindowProgram() {
  presenter_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

std::optional<std::string> WindowProgram::Open() {
  // The terminal's signal handlers stay: SIGINT and SIGTERM are not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_ClearError();
  if (std::optional<std::string> reason = TooFewFiles()) return reason;
  if (!StartSdlVideo()) {
    noDisplay_ = true;
    return "no display: SDL's video would not start: " + SdlFailure("SDL_Init");
  }
  if (std::optional<std::string> reason = NoDisplayReason()) {
    noDisplay_ = true;
    return reason;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool ownSurface = HasOwnSurface(driver);
  // On Wayland the picture goes in shared memory of our own, with no GL,
  // and a renderer is made only where that cannot be had.
  const bool onWayland = driver && std::string_view(driver) == "wayland";
  // Read once, at the first SDL_GetWindowSurface: the picture is drawn on the
  // CPU into the window's own surface, where SDL would otherwise build that
  // surface on a GL renderer, which costs a core's share on a machine without
  // a GPU and loads a GL driver of 100 MB.
  if (ownSurface) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Rect usable{0, 0, baseWindowWidth, baseWindowHeight};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int scale = WindowScaleFor(options_.scale, usable.w, usable.h);
  const auto makeWindow = [&](Uint32 flags) {
    SDL_ClearError();
    SDL_Window* window = SDL_CreateWindow("Nimbrel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          baseWindowWidth * scale, baseWindowHeight * scale,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | flags);
    if (window) SetIcon(window);
    return window;
  };
  if (onWayland && (window_ = makeWindow(0))) {
    if (std::unique_ptr<FrameBuffers> buffers =
            WaylandBuffersFor(window_, [this] { PushEvent(wakeEvent_); })) {
      presenter_ = std::make_unique<Presenter>(window_, std::move(buffers));
      // SDL's Wayland driver loads GL, and makes an EGL surface, for every
      // window it makes; the buffers need neither. Let go at once, GL's
      // libraries and driver are unmapped.
      SDL_GL_UnloadLibrary();
    } else {
      SDL_DestroyWindow(std::exchange(window_, nullptr));
    }
  }
  // Made hidden, and shown once its surface is had: where SDL has none for
  // the screen's pixels (30-bit colour: "Unknown window pixel format"), a
  // window of SDL's renderer takes its place, and no other was ever seen.
  if (!window_ && ownSurface && (window_ = makeWindow(SDL_WINDOW_HIDDEN))) {
    SDL_ClearError();
    if (SDL_GetWindowSurface(window_)) {
      presenter_ = std::make_unique<Presenter>(window_);
      SDL_ShowWindow(window_);
    } else {
      SDL_DestroyWindow(std::exchange(window_, nullptr));
    }
  }
  if (!window_) window_ = makeWindow(SDL_WINDOW_OPENGL);
  if (!window_) return "SDL made no window: " + SdlFailure("SDL_CreateWindow");
  if (!presenter_) {
    // No vsync: the frame clock keeps the display's rate, as for a surface.
    SDL_ClearError();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
      return std::string("no renderer to draw the window with (video driver ") +
             (driver ? driver : "unknown") + "): " + SdlFailure("SDL_CreateRenderer");
    }
    presenter_ = std::make_unique<Presenter>(window_, renderer_);
  }
  showEndedEvent_ = SDL_RegisterEvents(3);
  wakeEvent_ = showEndedEvent_ + 1;
  terminalInputEvent_ = showEndedEvent_ + 2;
  ReadRefreshRate();
  SDL_StartTextInput();
  if (driver && std::string_view(driver) == "x11") EndProgramWhenTheDisplayIsLost();
  if (options_.fullscreen) ToggleFullscreen();
  return std::nullopt;
}

int WindowProgram::Run() {
  ShowThread showThread(host_, [this] { PushEvent(showEndedEvent_); });
  TerminalInputWatch terminalInput(terminal_, [this] { PushEvent(terminalInputEvent_); });
  while (!showThread.Ended()) {
    WaitForEvents();
    terminalInput.TakeKeys(clock_);
    PresentWhenDue();
  }
  return showThread.Finish();
}

void WindowProgram::PushEvent(Uint32 type) {
  SDL_Event event{};
  event.type = type;
  SDL_PushEvent(&event);
}

// While there is something to draw, the frame clock's next frame; else
// asleep until an event: the show's change, the window's or the terminal's
// (its input, or a continue after a stop). A terminal is looked at once a
// second all the same: brought to the foreground while the program runs
// (fg after &), it says so with no input and no continue. After its
// input it is looked at again once an Escape has waited long enough to be a
// key of its own.
void WindowProgram::WaitForEvents() {
  const bool terminalInput = std::exchange(terminalInput_, false);
  SDL_Event event;
  if (Drawing()) {
    const Nanoseconds nowNs = clock_.Now();
    const Nanoseconds waitNs = frames_.NextNs() > nowNs ? frames_.NextNs() - nowNs : 0;
    if (waitNs > 0 &&
        SDL_WaitEventTimeout(&event, static_cast<int>((waitNs + 999'999) / 1'000'000)) == 1) {
      HandleEvent(event);
    }
  } else if (host_.Rest()) {
    const int timeoutMs = terminalInput               ? escapeLookMs
                          : isatty(STDIN_FILENO) == 1 ? terminalLookMs
                                                      : -1;
    const int got = SDL_WaitEventTimeout(&event, timeoutMs);
    host_.EndRest();
    if (got == 1) HandleEvent(event);
  }
  while (SDL_PollEvent(&event) == 1) HandleEvent(event);
}

bool WindowProgram::Drawing() const {
  return display.changed.load(std::memory_order_acquire) || presenter_->Invalid();
}

void WindowProgram::PresentWhenDue() {
  // No vsync: the frame clock keeps the display's rate.
  const Nanoseconds nowNs = clock_.Now();
  if (!frames_.Due(nowNs) || !Drawing()) return;
  // Every change of the rows' versions is followed by one of `changed`.
  display.changed.exchange(false, std::memory_order_acq_rel);
  presenter_->PresentIfChanged();
  frames_.Drawn(nowNs);
}

void WindowProgram::ReadRefreshRate() {
  SDL_DisplayMode mode{};
  const int displayIndex = SDL_GetWindowDisplayIndex(window_);
  frames_.SetRefreshHz(displayIndex >= 0 && SDL_GetCurrentDisplayMode(displayIndex, &mode) == 0
                           ? mode.refresh_rate
                           : 0);
}

void WindowProgram::HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_QUIT) {
    EndProgramIfTheCompositorIsLost(window_);
    Quit();
  }
  if (event.type == SDL_RENDER_TARGETS_RESET) presenter_->Invalidate();
  if (event.type == terminalInputEvent_) terminalInput_ = true;
  if (event.type == SDL_TEXTINPUT) {
    HandleText(event.text.text);
  } else if (event.type == SDL_KEYDOWN) {
    HandleKeyDown(event.key);
    return;
  } else if (event.type == SDL_WINDOWEVENT) {
    HandleWindowEvent(event.window);
  }
  if (event.type != SDL_TEXTEDITING) {
    textKey_.reset();
    textSuppressed_ = false;
  }
}

void WindowProgram::HandleKeyDown(const SDL_KeyboardEvent& key) {
  const KeyPress press = PressOf(key.keysym);
  const KeyAction action = ActionFor(press);
  textKey_.reset();
  textSuppressed_ = action.kind != KeyAction::Kind::typeText;
  switch (action.kind) {
    case KeyAction::Kind::queue:
      keyQueue.Push(action.keystroke, clock_.Now());
      break;
    case KeyAction::Kind::typeText:
      textKey_ = press.key;
      break;
    case KeyAction::Kind::toggleFullscreen:
      if (key.repeat == 0) ToggleFullscreen();
      break;
    case KeyAction::Kind::ignore:
      break;
  }
}

void WindowProgram::HandleText(const char* text) {
  if (textSuppressed_) return;
  typed_.clear();
  AppendTypedKeystrokes(text, textKey_, typed_);
  textKey_.reset();
  for (const Keystroke keystroke : typed_) keyQueue.Push(keystroke, clock_.Now());
}

void WindowProgram::HandleWindowEvent(const SDL_WindowEvent& window) {
  switch (window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      Quit();
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      ReadRefreshRate();
      presenter_->Invalidate();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      presenter_->Invalidate();
      break;
    default:
      break;
  }
}

void WindowProgram::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                          SDL_WINDOW_FULLSCREEN_DESKTOP;
  // SDL gives the window back the size it had when fullscreen ends.
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  presenter_->Invalidate();
}

void WindowProgram::Quit() {
  EndWindowProgram();
}

}  // namespace

std::variant<int, NoDisplay> RunInWindow(Terminal& terminal, const NimbrelOptions& options) {
  WindowProgram program(terminal, options);
  if (const std::optional<std::string> problem = program.Open()) {
    if (program.NoDisplay()) return NoDisplay{*problem};
    std::fprintf(stderr, "nimbrel: cannot open the window: %s\n", problem->c_str());
    return 1;
  }
  terminal.TakeKeyboard();
  return program.Run();
}

}  // namespace nimbrel
