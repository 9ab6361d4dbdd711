// The window host on Wayland, on libwayland-client and xdg-shell alone.
//
// The main thread owns the connection: it makes the window (an xdg_toplevel
// with the compositor's own decorations, xdg-decoration), dispatches its
// events, turns key presses (wl_keyboard, libxkbcommon) into keystrokes for
// keyQueue as SDL's window does (host/wayland/wayland_keys.h), and presents
// the display in wl_shm buffers of the window's size in device pixels
// (host/common/shm_buffers.h), with damage only where rows changed and a
// frame callback before the next commit. While the display stands still it
// sleeps in poll() on the connection and on an eventfd that the show, the
// terminal's watch and the show's end write. The show runs on a thread of its
// own (host/common/show_thread.h), as in SDL's window.
#include "host/wayland/wayland_window.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/common/environment.h"
#include "host/common/frame_buffers.h"
#include "host/common/frame_cadence.h"
#include "host/common/keymap.h"
#include "host/common/picture_layout.h"
#include "host/common/shm_buffers.h"
#include "host/common/show_thread.h"
#include "host/tty/window_terminal.h"
#include "host/wayland/key_repeat.h"
#include "host/wayland/surface_size.h"
#include "host/wayland/wayland_keys.h"
#include "services/keyboard.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace nimbrel {

namespace {

// Handed to EndWithLostDisplay from Dispatch and PresentWhenDue, so a break found while reading,
// flushing or drawing is told in the same words.
constexpr const char* compositorLost = "the connection to the Wayland compositor broke";

// The versions bound: damage in the buffer's pixels (wl_compositor 4), the
// outputs' scale (wl_output 2), the keyboard's repeat (wl_seat 4).
constexpr std::uint32_t compositorVersion = 4, outputVersion = 2, seatVersion = 5;

// The pointer's size in the compositor's units, as SDL's default.
constexpr int cursorSize = 24;

// One wl_output the compositor announced. `name` is the registry's number for it, which is what a
// removal quotes; events name the proxy in `output` instead. The mode fields stay 0 until a
// current mode has arrived, and scale is kept at 1 or more because Open divides by it.
struct Output {
  wl_output* output = nullptr;
  std::uint32_t name = 0;
  int scale = 1;
  int modeWidth = 0, modeHeight = 0, refreshMilliHz = 0;
};

// Open must have returned true before Run is called: Drawing uses presenter_ without a check, and
// Open makes it last. The listeners are given `this` as their data, so the object has to stay at
// one address while the connection lives. Its state belongs to the thread that dispatches, except
// for Wake and terminalInput_, which callbacks from elsewhere may use.
class WaylandWindow {
 public:
  // Nothing is connected yet. Both references are kept, so the terminal and the options must
  // outlive the window. A Wake before Open finds wakeFd_ at -1, and its failed write is ignored.
  WaylandWindow(Terminal& terminal, const NimbrelOptions& options)
      : terminal_(terminal),
        options_(options),
        host_(terminal, options, clock_, [this] { Wake(); }) {}
  ~WaylandWindow();
  WaylandWindow(const WaylandWindow&) = delete;
  WaylandWindow& operator=(const WaylandWindow&) = delete;

  // Whether the window could be made and has its first size.
  bool Open();
  int Run();

 private:
  // The connection's events, each from one listener of its own.
  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
  static void OnGlobalRemoved(void* data, wl_registry* registry, std::uint32_t name);
  static void OnPing(void* data, xdg_wm_base* wmBase, std::uint32_t serial);
  static void OnSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial);
  static void OnToplevelConfigure(void* data, xdg_toplevel* toplevel, std::int32_t width,
                                  std::int32_t height, wl_array* states);
  static void OnToplevelClose(void* data, xdg_toplevel* toplevel);
  // The handlers with empty bodies are needed: libwayland aborts the program when an event arrives
  // whose place in the listener is null.
  static void OnToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
  static void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
  static void OnDecorationConfigure(void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {}
  static void OnSurfaceEnter(void* data, wl_surface* surface, wl_output* output);
  static void OnSurfaceLeave(void* data, wl_surface* surface, wl_output* output);
  static void OnOutputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                               std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {
  }
  static void OnOutputMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                           std::int32_t height, std::int32_t refresh);
  static void OnOutputDone(void* data, wl_output* output);
  static void OnOutputScale(void* data, wl_output* output, std::int32_t factor);
  static void OnOutputName(void*, wl_output*, const char*) {}
  static void OnOutputDescription(void*, wl_output*, const char*) {}
  static void OnSeatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities);
  static void OnSeatName(void*, wl_seat*, const char*) {}
  static void OnKeymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd,
                       std::uint32_t size);
  static void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
  static void OnKeyboardLeave(void* data, wl_keyboard* keyboard, std::uint32_t serial,
                              wl_surface* surface);
  static void OnKey(void* data, wl_keyboard* keyboard, std::uint32_t serial, std::uint32_t time,
                    std::uint32_t key, std::uint32_t state);
  static void OnModifiers(void* data, wl_keyboard* keyboard, std::uint32_t serial,
                          std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                          std::uint32_t group);
  static void OnRepeatInfo(void* data, wl_keyboard* keyboard, std::int32_t rate,
                           std::int32_t delay);
  static void OnPointerEnter(void* data, wl_pointer* pointer, std::uint32_t serial,
                             wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
  static void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
  static void OnPointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
  static void OnPointerButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) {}
  static void OnPointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
  static void OnPointerFrame(void*, wl_pointer*) {}
  static void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
  static void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
  static void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
  static void OnPointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

  // Each table lists its handlers in the order the protocol declares the events, since libwayland
  // picks one by its position. The tables are static because libwayland keeps a pointer to them
  // and makes no copy.
  static constexpr wl_registry_listener registryListener{OnGlobal, OnGlobalRemoved};
  static constexpr xdg_wm_base_listener wmBaseListener{OnPing};
  static constexpr xdg_surface_listener xdgSurfaceListener{OnSurfaceConfigure};
  static constexpr xdg_toplevel_listener toplevelListener{OnToplevelConfigure, OnToplevelClose,
                                                          OnToplevelBounds, OnToplevelCapabilities};
  static constexpr zxdg_toplevel_decoration_v1_listener decorationListener{OnDecorationConfigure};
  static constexpr wl_surface_listener surfaceListener{OnSurfaceEnter, OnSurfaceLeave};
  static constexpr wl_output_listener outputListener{OnOutputGeometry, OnOutputMode,
                                                     OnOutputDone,     OnOutputScale,
                                                     OnOutputName,     OnOutputDescription};
  static constexpr wl_seat_listener seatListener{OnSeatCapabilities, OnSeatName};
  static constexpr wl_keyboard_listener keyboardListener{OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                         OnKey,    OnModifiers,     OnRepeatInfo};
  static constexpr wl_pointer_listener pointerListener{
      OnPointerEnter,        OnPointerLeave,       OnPointerMotion,     OnPointerButton,
      OnPointerAxis,         OnPointerFrame,       OnPointerAxisSource, OnPointerAxisStop,
      OnPointerAxisDiscrete, OnPointerAxisValue120};

  void Wake();
  void WaitForEvents();
  // Waits up to timeoutMs (-1: without end) for the connection or a wake,
  // and dispatches what came; ends the program when the connection broke.
  void Dispatch(int timeoutMs);
  bool Drawing() const;
  void PresentWhenDue();
  void UpdateScale();
  void ToggleFullscreen();
  void ShowCursor();
  void PressKey(std::uint32_t code, bool repeat);
  HeldModifiers Held() const;
  std::string TextOf(std::uint32_t code, bool ctrl);

  Terminal& terminal_;
  const NimbrelOptions& options_;
  // Declared before host_, whose constructor is given it: members are initialised in the order of
  // their declaration.
  SteadyWallClock clock_;
  WindowHost host_;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;        // the buffers'
  wl_shm* cursorShm_ = nullptr;  // the pointer's
  xdg_wm_base* wmBase_ = nullptr;
  zxdg_decoration_manager_v1* decorationManager_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  // In the order they were announced; Open measures the desktop by the first.
  std::vector<Output> outputs_;
  // The outputs the surface is on, as proxies also held in outputs_. An output that goes is erased
  // here before its proxy is destroyed, or a dead pointer would stay behind.
  std::vector<wl_output*> entered_;

  wl_surface* surface_ = nullptr;
  xdg_surface* xdgSurface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;
  wl_cursor_theme* cursorTheme_ = nullptr;
  // The scale cursorTheme_ was loaded for; ShowCursor loads the theme again when scale_ differs.
  int cursorScale_ = 0;
  // The serial of the last pointer enter, which wl_pointer's set_cursor has to quote to be heeded.
  std::uint32_t pointerSerial_ = 0;
  bool pointerIn_ = false;

  // The size the next xdg_surface configure brings, and the window's.
  SurfaceSize pending_{}, size_{}, windowed_{};
  // The pending value comes with the toplevel's configure and becomes the current one at the
  // xdg_surface configure that closes the group.
  bool pendingFullscreen_ = false, fullscreen_ = false;
  bool fullscreenAsked_ = false;  // by the user, at the last toggle: no cursor then
  bool configured_ = false;
  int scale_ = 1;

  // Null until the first configure has been acknowledged, so handlers that can run earlier test it
  // before they invalidate.
  std::unique_ptr<BufferPresenter> presenter_;
  FrameCadence frames_;

  int wakeFd_ = -1;
  std::atomic<bool> terminalInput_{false};  // since the last wait
  // Kept between presses to reuse its storage; it holds the keystrokes of one press at a time.
  std::vector<Keystroke> typed_;

  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  // Null until a keymap has been compiled, and from then on replaced together with keymap_.
  // PressKey, Held and TextOf use it unchecked, so their callers test it.
  xkb_state* keyState_ = nullptr;
  xkb_compose_table* composeTable_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
  // The keymap's first layout has no name: a virtual keyboard's.
  bool virtualKeyboard_ = false;
  KeyRepeat repeat_;
};

// What was made from another object goes before it: the presenter before the surface and the
// connection it draws through, the decoration before its toplevel, that before the xdg_surface,
// and that before the wl_surface, as the protocols demand. The disconnect follows the last proxy,
// since destroying one still uses the connection. Each test for null is there because Open may
// have stopped at any step.
WaylandWindow::~WaylandWindow() {
  presenter_.reset();
  if (compose_) xkb_compose_state_unref(compose_);
  if (composeTable_) xkb_compose_table_unref(composeTable_);
  if (keyState_) xkb_state_unref(keyState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
  if (cursorSurface_) wl_surface_destroy(cursorSurface_);
  if (decoration_) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (toplevel_) xdg_toplevel_destroy(toplevel_);
  if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
  if (surface_) wl_surface_destroy(surface_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (seat_) wl_seat_destroy(seat_);
  for (const Output& output : outputs_) wl_output_destroy(output.output);
  if (decorationManager_) zxdg_decoration_manager_v1_destroy(decorationManager_);
  if (wmBase_) xdg_wm_base_destroy(wmBase_);
  if (cursorShm_) wl_shm_destroy(cursorShm_);
  if (shm_) wl_shm_destroy(shm_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

// libwayland's own messages (no XDG_RUNTIME_DIR, a protocol error) are not
// written: a failure is the program's one line.
void Unsaid(const char*, va_list) {}

// Returns false at the first thing missing and leaves what was already made to the destructor. The
// steps build on each other: globals, then keyboard support, then the surface and its roles, then
// the first size, and last the presenter that needs all of them.
bool WaylandWindow::Open() {
  // Set before connecting, because the connect itself may already have something to log.
  wl_log_set_handler_client(Unsaid);
  display_ = wl_display_connect(nullptr);
  if (!display_) return false;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // The globals, then what the bound ones say at once (the outputs' modes
  // and scales, the seat's devices).
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) return false;
  // Without xdg-decoration the compositor leaves the frame to the window:
  // SDL's draws one. Without a seat no one can use a frame, and SDL's window
  // does not start there (SDL 2.26 crashes): this one goes without.
  if (!compositor_ || !shm_ || !wmBase_ || (!decorationManager_ && seat_)) return false;
  // Nonblocking, so that neither a Wake on a full counter nor a read of an empty one can hold up
  // its thread.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (wakeFd_ < 0 || !xkb_) return false;
  // The dead keys and compositions of the user's locale, as SDL's window has.
  std::string locale = "C";
  // The first of these that is set and not empty names the locale, in POSIX's order of precedence.
  // With LC_ALL empty, LC_CTYPE unset and LANG at de_DE.UTF-8, it is de_DE.UTF-8; with none of
  // them, C.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (std::string value = EnvironmentValue(name); !value.empty()) {
      locale = std::move(value);
      break;
    }
  }
  // A locale without a compose table is no failure: compose_ stays null and TextOf takes each
  // symbol as it comes.
  composeTable_ =
      xkb_compose_table_new_from_locale(xkb_, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (composeTable_) compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);

  surface_ = wl_compositor_create_surface(compositor_);
  wl_surface_add_listener(surface_, &surfaceListener, this);
  // The bare surface gets its role in two steps, xdg_surface and then toplevel. The listeners are
  // added before anything is dispatched again, so the first configure can't be missed.
  xdgSurface_ = xdg_wm_base_get_xdg_surface(wmBase_, surface_);
  xdg_surface_add_listener(xdgSurface_, &xdgSurfaceListener, this);
  toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
  xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
  xdg_toplevel_set_title(toplevel_, "Nimbrel");
  xdg_toplevel_set_app_id(toplevel_, "nimbrel");
  if (decorationManager_) {
    decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(decorationManager_, toplevel_);
    zxdg_toplevel_decoration_v1_add_listener(decoration_, &decorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }

  // The usable desktop is the first output's, in the compositor's units.
  SurfaceSize desktop{baseWindowWidth, baseWindowHeight};
  int refreshMilliHz = 0;
  // A width of 0 means no current mode has been told; the desktop then stays at the base size and
  // the refresh at 0.
  if (!outputs_.empty() && outputs_.front().modeWidth > 0) {
    const Output& first = outputs_.front();
    // A mode is in device pixels, so a 3840 x 2160 output at scale 2 counts as a desktop of 1920 x
    // 1080.
    desktop = {first.modeWidth / first.scale, first.modeHeight / first.scale};
    refreshMilliHz = first.refreshMilliHz;
  }
  const int windowScale = WindowScaleFor(options_.scale, desktop.width, desktop.height);
  // Needed before the first configure, which may leave both sides at 0 and so take this size.
  windowed_ = {baseWindowWidth * windowScale, baseWindowHeight * windowScale};
  // Rounded from millihertz to the nearest hertz: 59951 gives 60. An unknown refresh gives 0.
  frames_.SetRefreshHz((refreshMilliHz + 500) / 1000);
  UpdateScale();
  // UpdateScale may have settled scale_ during the round trips, when there was no surface to tell,
  // and then returns early here because nothing changed. The surface has to be told separately.
  wl_surface_set_buffer_scale(surface_, scale_);
  // Asked before the first commit, so the compositor can make its first configure a fullscreen one
  // already. As configured_ is still false, ToggleFullscreen goes by fullscreenAsked_, which is
  // false, and so asks for fullscreen.
  if (options_.fullscreen) ToggleFullscreen();
  // A commit with no buffer: the compositor answers with the first size.
  wl_surface_commit(surface_);
  // xdg-shell forbids attaching a buffer before the first configure is acknowledged, so no drawing
  // can start until OnSurfaceConfigure has run. Each dispatch blocks until events come.
  while (!configured_) {
    if (wl_display_dispatch(display_) < 0) return false;
  }
  presenter_ = std::make_unique<BufferPresenter>(ShmBuffersFor(display_, surface_, shm_, [] {}));
  // Cleared so the destructor doesn't destroy a proxy that was handed over. The pointer's images
  // go on using cursorShm_, a binding of their own.
  shm_ = nullptr;  // the buffers' now
  return true;
}

void WaylandWindow::OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                             const char* interface, std::uint32_t version) {
  auto* self = static_cast<WaylandWindow*>(data);
  // Asking for more than the compositor offers is a protocol error, hence the smaller of the two
  // versions: a seat offered at 8 is bound at 5, one offered at 3 at 3.
  const auto bind = [&](const wl_interface* kind, std::uint32_t wanted) {
    return wl_registry_bind(registry, name, kind, std::min(version, wanted));
  };
  const std::string_view offered = interface;
  if (offered == wl_compositor_interface.name && !self->compositor_) {
    // Damage in buffer pixels needs version 4. An older compositor leaves compositor_ null, and
    // Open gives up.
    if (version < compositorVersion) return;
    self->compositor_ =
        static_cast<wl_compositor*>(bind(&wl_compositor_interface, compositorVersion));
  } else if (offered == wl_shm_interface.name && !self->shm_) {
    // Bound twice because the two proxies have different owners: one goes to the presenter's
    // buffers at the end of Open, the other stays here for the cursor theme.
    self->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    self->cursorShm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (offered == xdg_wm_base_interface.name && !self->wmBase_) {
    self->wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(self->wmBase_, &wmBaseListener, self);
  } else if (offered == zxdg_decoration_manager_v1_interface.name && !self->decorationManager_) {
    self->decorationManager_ =
        static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (offered == wl_seat_interface.name && !self->seat_) {
    self->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, seatVersion));
    wl_seat_add_listener(self->seat_, &seatListener, self);
  } else if (offered == wl_output_interface.name) {
    Output output;
    output.output = static_cast<wl_output*>(bind(&wl_output_interface, outputVersion));
    output.name = name;
    self->outputs_.push_back(output);
    // The listener's data is the window and not the Output, whose address changes when the vector
    // grows; the handlers find the entry by its proxy.
    wl_output_add_listener(output.output, &outputListener, self);
  }
}

// Removals of every kind of global arrive here. One whose number matches no output is ignored. The
// scale is worked out again because the output that went may have been the one that set it.
void WaylandWindow::OnGlobalRemoved(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<WaylandWindow*>(data);
  const auto gone = std::find_if(self->outputs_.begin(), self->outputs_.end(),
                                 [&](const Output& output) { return output.name == name; });
  if (gone == self->outputs_.end()) return;
  std::erase(self->entered_, gone->output);
  wl_output_destroy(gone->output);
  self->outputs_.erase(gone);
  self->UpdateScale();
}

// The compositor may take a window that doesn't answer for a hung one. Answers go out only while
// the main thread keeps dispatching, one more reason not to block it elsewhere.
void WaylandWindow::OnPing(void*, xdg_wm_base* wmBase, std::uint32_t serial) {
  xdg_wm_base_pong(wmBase, serial);
}

// Notes the wanted state without acting on it: xdg-shell sends this first and closes the group
// with the xdg_surface configure, where it takes effect. The states are a complete list, so
// fullscreen is false unless it is named.
void WaylandWindow::OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width,
                                        std::int32_t height, wl_array* states) {
  auto* self = static_cast<WaylandWindow*>(data);
  self->pending_ = {width, height};
  self->pendingFullscreen_ = false;
  const auto* state = static_cast<const std::uint32_t*>(states->data);
  // wl_array's size is in bytes: 8 bytes are two states.
  for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
    if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) self->pendingFullscreen_ = true;
  }
}

// Applies the noted state. A window of 1280 x 800 made fullscreen at 1920 x 1080 gets that size_
// while windowed_ stays 1280 x 800; when a later configure of 0 x 0 without fullscreen arrives,
// windowed_ fills both sides and the window is 1280 x 800 again.
void WaylandWindow::OnSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  auto* self = static_cast<WaylandWindow*>(data);
  // The acknowledgement has to precede the commit that answers this configure, and that commit
  // comes from a later PresentWhenDue.
  xdg_surface_ack_configure(surface, serial);
  self->fullscreen_ = self->pendingFullscreen_;
  const SurfaceSize size =
      ConfiguredSize(self->pending_.width, self->pending_.height, self->windowed_);
  // SDL's window, too, goes back to the size it had when fullscreen ends.
  if (!self->fullscreen_ && self->pending_.width > 0 && self->pending_.height > 0) {
    self->windowed_ = size;
  }
  self->size_ = size;
  self->configured_ = true;
  // Makes Drawing true even if the display's content stands still, so a buffer of the new size is
  // committed.
  if (self->presenter_) self->presenter_->Invalidate();
}

void WaylandWindow::OnToplevelClose(void*, xdg_toplevel*) {
  EndWindowProgram();
}

void WaylandWindow::OnSurfaceEnter(void* data, wl_surface*, wl_output* output) {
  auto* self = static_cast<WaylandWindow*>(data);
  self->entered_.push_back(output);
  self->UpdateScale();
}

void WaylandWindow::OnSurfaceLeave(void* data, wl_surface*, wl_output* output) {
  auto* self = static_cast<WaylandWindow*>(data);
  std::erase(self->entered_, output);
  self->UpdateScale();
}

void WaylandWindow::OnOutputMode(void* data, wl_output* output, std::uint32_t flags,
                                 std::int32_t width, std::int32_t height, std::int32_t refresh) {
  // An output may list modes it isn't using; those would overwrite the size and refresh in use.
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* self = static_cast<WaylandWindow*>(data);
  for (Output& each : self->outputs_) {
    if (each.output != output) continue;
    each.modeWidth = width;
    each.modeHeight = height;
    each.refreshMilliHz = refresh;
  }
}

// Ends a group of changes to an output. OnOutputScale only stores the factor, and it is applied
// here, once the whole group is known.
void WaylandWindow::OnOutputDone(void* data, wl_output*) {
  static_cast<WaylandWindow*>(data)->UpdateScale();
}

void WaylandWindow::OnOutputScale(void* data, wl_output* output, std::int32_t factor) {
  auto* self = static_cast<WaylandWindow*>(data);
  for (Output& each : self->outputs_) {
    if (each.output == output) each.scale = std::max(1, factor);
  }
}

// Each event carries the full set of devices, not a change, so it is compared with what is held: a
// device is fetched when it appears and dropped when it is no longer named.
void WaylandWindow::OnSeatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto* self = static_cast<WaylandWindow*>(data);
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (keyboard && !self->keyboard_) {
    self->keyboard_ = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(self->keyboard_, &keyboardListener, self);
  } else if (!keyboard && self->keyboard_) {
    wl_keyboard_destroy(std::exchange(self->keyboard_, nullptr));
    // A keyboard that is gone sends no release, so a held key would repeat without end.
    self->repeat_.Stop();
  }
  if (pointer && !self->pointer_) {
    self->pointer_ = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(self->pointer_, &pointerListener, self);
  } else if (!pointer && self->pointer_) {
    wl_pointer_destroy(std::exchange(self->pointer_, nullptr));
    self->pointerIn_ = false;
  }
}

// The descriptor is this handler's to close, whatever the format. The new keymap and its state are
// both made before the old pair is let go, so a keymap that can't be mapped or compiled leaves the
// keyboard working as before.
void WaylandWindow::OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                             std::uint32_t size) {
  auto* self = static_cast<WaylandWindow*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (text == MAP_FAILED) return;
  // The size sent may count a closing null byte; strnlen stops at it, and at the end of the
  // mapping when there is none.
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(
      self->xkb_, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!keymap) return;
  xkb_state* state = xkb_state_new(keymap);
  if (!state) {
    xkb_keymap_unref(keymap);
    return;
  }
  if (self->keyState_) xkb_state_unref(self->keyState_);
  if (self->keymap_) xkb_keymap_unref(self->keymap_);
  self->keymap_ = keymap;
  self->keyState_ = state;
  self->virtualKeyboard_ = xkb_keymap_layout_get_name(keymap, 0) == nullptr;
  // Under the new keymap the held code may stand for another key.
  self->repeat_.Stop();
}

void WaylandWindow::OnKeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
  static_cast<WaylandWindow*>(data)->repeat_.Stop();
}

// A release is passed on even without a keymap. A press needs one, and acts at once; only
// afterwards is its repeat timed, from now plus the delay. Input code 30 is looked up as 38 in
// xkb's terms.
void WaylandWindow::OnKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                          std::uint32_t state) {
  auto* self = static_cast<WaylandWindow*>(data);
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
    self->repeat_.Released(key);
    return;
  }
  if (!self->keyState_) return;
  self->PressKey(key, false);
  // xkb's codes are the input codes plus 8.
  self->repeat_.Pressed(key, xkb_keymap_key_repeats(self->keymap_, key + 8) != 0,
                        self->clock_.Now());
}

void WaylandWindow::OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                                std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
  auto* self = static_cast<WaylandWindow*>(data);
  // The two zeros are the depressed and latched layouts; the compositor sends one effective group,
  // which goes in as the locked layout.
  if (self->keyState_)
    xkb_state_update_mask(self->keyState_, depressed, latched, locked, 0, 0, group);
}

void WaylandWindow::OnRepeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
  static_cast<WaylandWindow*>(data)->repeat_.SetRate(rate, delay);
}

void WaylandWindow::OnPointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface*,
                                   wl_fixed_t, wl_fixed_t) {
  auto* self = static_cast<WaylandWindow*>(data);
  self->pointerSerial_ = serial;
  self->pointerIn_ = true;
  // The protocol leaves the cursor undefined after an enter until the client sets one, so this is
  // done at each enter.
  self->ShowCursor();
}

// Effective modifiers are those held, latched or locked, so Num Lock counts while it is on. xkb
// answers -1 for a name the keymap lacks, which the comparison takes as not held.
HeldModifiers WaylandWindow::Held() const {
  const auto active = [&](const char* name) {
    return xkb_state_mod_name_is_active(keyState_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  return {active(XKB_MOD_NAME_SHIFT), active(XKB_MOD_NAME_CTRL), active(XKB_MOD_NAME_ALT),
          active(XKB_MOD_NAME_NUM)};
}

// The text the key types: its one symbol, through the locale's
// compositions, as SDL's window reads it; none with Ctrl held.
std::string WaylandWindow::TextOf(std::uint32_t code, bool ctrl) {
  const xkb_keysym_t* syms = nullptr;
  // Unlike the first symbol PressKey looks up, this one follows the modifiers and layout in force.
  // A key giving no symbol, or several, types nothing.
  if (xkb_state_key_get_syms(keyState_, code + 8, &syms) != 1) return {};
  xkb_keysym_t keysym = syms[0];
  // Feeding moves the composition on, so this must run once for each press. A dead acute reports
  // composing and types nothing; the e after it reports composed, and the symbol becomes é. A key
  // that breaks off a sequence is swallowed. Symbols the composer ignores, such as modifiers, skip
  // the switch and leave the sequence as it was.
  if (compose_ && xkb_compose_state_feed(compose_, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(compose_)) {
      case XKB_COMPOSE_COMPOSING:
      case XKB_COMPOSE_CANCELLED:
        keysym = XKB_KEY_NoSymbol;
        break;
      case XKB_COMPOSE_COMPOSED:
        keysym = xkb_compose_state_get_one_sym(compose_);
        break;
      case XKB_COMPOSE_NOTHING:
        break;
    }
  }
  std::array<char, 8> text{};
  // xkb returns 0 for a symbol without text, NoSymbol among them, and a negative number if the
  // buffer is too small. Ctrl is tested after the feed, so the composition has moved on even when
  // no text results.
  if (ctrl || xkb_keysym_to_utf8(keysym, text.data(), text.size()) <= 0) return {};
  return text.data();
}

// Serves both real presses and repeats, and needs keyState_ to be set. The key is first put in PC
// terms; ActionFor then decides whether it becomes one keystroke, typed text, a fullscreen toggle
// or nothing.
void WaylandWindow::PressKey(std::uint32_t code, bool repeat) {
  const xkb_keycode_t keycode = code + 8;
  const xkb_layout_index_t layout = xkb_state_key_get_layout(keyState_, keycode);
  const xkb_keysym_t* syms = nullptr;
  // Level 0 of the layout in force, whatever is held: Shift+A still yields 'a' here, and Shift is
  // told by Held. A key without a layout or symbols gives NoSymbol.
  const xkb_keysym_t first =
      layout != XKB_LAYOUT_INVALID &&
              xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) > 0
          ? syms[0]
          : XKB_KEY_NoSymbol;
  const KeyPress press =
      virtualKeyboard_ ? PressOfVirtualKey(first, Held()) : PressOfWaylandKey(code, first, Held());
  const KeyAction action = ActionFor(press);
  switch (action.kind) {
    case KeyAction::Kind::queue:
      keyQueue.Push(action.keystroke, clock_.Now());
      break;
    case KeyAction::Kind::typeText:
      // Emptied first, or the keystrokes of the press before would be queued again.
      typed_.clear();
      AppendTypedKeystrokes(TextOf(code, press.ctrl), press.key, typed_);
      for (const Keystroke keystroke : typed_) keyQueue.Push(keystroke, clock_.Now());
      break;
    case KeyAction::Kind::toggleFullscreen:
      // A held key would otherwise flip the window back and forth at the repeat rate.
      if (!repeat) ToggleFullscreen();
      break;
    case KeyAction::Kind::ignore:
      break;
  }
}

// With outputs at scales 1 and 2, the scale is 2 until the surface enters one; if it enters the
// first alone, it drops to 1. An unchanged scale returns early, so handlers may call this freely.
// It can run before the surface, the presenter or the pointer exists, hence the tests here and in
// ShowCursor.
void WaylandWindow::UpdateScale() {
  std::vector<int> entered, all;
  for (const Output& output : outputs_) {
    all.push_back(output.scale);
    if (std::find(entered_.begin(), entered_.end(), output.output) != entered_.end()) {
      entered.push_back(output.scale);
    }
  }
  const int scale = BufferScaleFor(entered, all);
  if (scale == scale_) return;
  scale_ = scale;
  // Pending until the commit of the next buffer, which has the new size.
  if (surface_) wl_surface_set_buffer_scale(surface_, scale_);
  if (presenter_) presenter_->Invalidate();
  ShowCursor();
}

// Before the first configure the compositor has told no state, so the last request stands in for
// it; afterwards its own word counts, since it may refuse or change the state itself.
void WaylandWindow::ToggleFullscreen() {
  // Asked for; the compositor's configure says when it is so. The cursor
  // goes at once, as SDL's window hides it.
  const bool fullscreen = configured_ ? fullscreen_ : fullscreenAsked_;
  if (fullscreen) {
    xdg_toplevel_unset_fullscreen(toplevel_);
  } else {
    // A null output leaves the choice of screen to the compositor.
    xdg_toplevel_set_fullscreen(toplevel_, nullptr);
  }
  fullscreenAsked_ = !fullscreen;
  ShowCursor();
}

// The pointer over the window: the theme's arrow, none while fullscreen.
void WaylandWindow::ShowCursor() {
  if (!pointer_ || !pointerIn_) return;
  if (fullscreenAsked_ || !cursorShm_) {
    // A null surface hides the pointer.
    wl_pointer_set_cursor(pointer_, pointerSerial_, nullptr, 0, 0);
    return;
  }
  // The images are loaded in device pixels, so those for another scale would have the wrong size.
  if (cursorScale_ != scale_ && cursorTheme_) {
    wl_cursor_theme_destroy(std::exchange(cursorTheme_, nullptr));
  }
  if (!cursorTheme_) {
    const std::string themeSize = EnvironmentValue("XCURSOR_SIZE");
    // Text that isn't a number reads as 0 and is raised to 1, as is a negative size.
    const int size = themeSize.empty() ? cursorSize : std::max(1, std::atoi(themeSize.c_str()));
    const std::string theme = EnvironmentValue("XCURSOR_THEME");
    // The size is multiplied by the scale: 24 at scale 2 asks for images of 48 pixels. A null name
    // loads the default theme.
    cursorTheme_ =
        wl_cursor_theme_load(theme.empty() ? nullptr : theme.c_str(), size * scale_, cursorShm_);
    cursorScale_ = scale_;
  }
  wl_cursor* cursor = cursorTheme_ ? wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr") : nullptr;
  if (!cursor || cursor->image_count == 0) {
    wl_pointer_set_cursor(pointer_, pointerSerial_, nullptr, 0, 0);
    return;
  }
  wl_cursor_image* image = cursor->images[0];
  // The buffer belongs to the theme and goes with it, so it isn't destroyed here.
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (!cursorSurface_) cursorSurface_ = wl_compositor_create_surface(compositor_);
  if (!buffer || !cursorSurface_) return;
  wl_surface_set_buffer_scale(cursorSurface_, scale_);
  wl_surface_attach(cursorSurface_, buffer, 0, 0);
  wl_surface_damage(cursorSurface_, 0, 0, static_cast<std::int32_t>(image->width),
                    static_cast<std::int32_t>(image->height));
  wl_surface_commit(cursorSurface_);
  // The hotspot is wanted in the compositor's units but the image has it in pixels: 10 at scale 2
  // becomes 5.
  wl_pointer_set_cursor(pointer_, pointerSerial_, cursorSurface_,
                        static_cast<std::int32_t>(image->hotspot_x) / scale_,
                        static_cast<std::int32_t>(image->hotspot_y) / scale_);
}

// Each pass waits, takes the terminal's keys and draws if a frame is due. The show's end calls
// Wake, so a sleeping loop comes round to see Ended and returns what Finish gives.
int WaylandWindow::Run() {
  ShowThread showThread(host_, [this] { Wake(); });
  TerminalInputWatch terminalInput(terminal_, [this] {
    // Stored before the wake, so that the pass it causes finds the flag set.
    terminalInput_.store(true, std::memory_order_release);
    Wake();
  });
  while (!showThread.Ended()) {
    WaitForEvents();
    terminalInput.TakeKeys(clock_);
    PresentWhenDue();
  }
  return showThread.Finish();
}

// Adds one to the eventfd's counter, which makes poll() return. Wakes that come before the next
// read merge into one. The result is ignored because a write fails on a full counter only when the
// descriptor is readable already.
void WaylandWindow::Wake() {
  const std::uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
}

// As SDL's window waits (host/sdl/window.cpp): while there is something to
// draw, until the frame clock's next frame; else asleep until the
// connection, the show or the terminal says something, the terminal looked
// at once a second all the same and, after its input, once an Escape has
// waited long enough; and a held key's next repeat.
void WaylandWindow::WaitForEvents() {
  const bool terminalInput = terminalInput_.exchange(false, std::memory_order_acq_rel);
  const Nanoseconds nowNs = clock_.Now();
  // Rounded up to whole milliseconds: 16,666,667 ns waits 17 ms. Rounded down, poll() would return
  // just before the time and the loop would spin until it came. A time already past gives 0.
  const auto until = [&](Nanoseconds atNs) {
    return atNs > nowNs ? static_cast<int>((atNs - nowNs + 999'999) / 1'000'000) : 0;
  };
  // Stays 0 when there is nothing to draw but the host declines to rest: the connection is looked
  // at without sleeping and the loop goes round again.
  int timeoutMs = 0;
  bool resting = false;
  if (Drawing()) {
    timeoutMs = until(frames_.NextNs());
  } else if (host_.Rest()) {
    resting = true;
    // Without a terminal on the standard input there is nothing to look at periodically, so the
    // wait has no end of its own.
    timeoutMs = terminalInput ? escapeLookMs : isatty(STDIN_FILENO) == 1 ? terminalLookMs : -1;
  }
  if (const std::optional<Nanoseconds> repeatNs = repeat_.NextNs()) {
    const int repeatMs = until(*repeatNs);
    // An endless wait is -1, which std::min would prefer to any real time, so it is replaced
    // outright: -1 and 40 give 40, 17 and 40 give 17.
    timeoutMs = timeoutMs < 0 ? repeatMs : std::min(timeoutMs, repeatMs);
  }
  Dispatch(timeoutMs);
  if (resting) host_.EndRest();
  // Asked after the dispatch, so a release that has just been read stops the key before it repeats
  // once more. The clock is read afresh because the wait has passed since nowNs.
  if (const std::optional<std::uint32_t> code = repeat_.Due(clock_.Now()); code && keyState_) {
    PressKey(*code, true);
  }
}

void WaylandWindow::Dispatch(int timeoutMs) {
  // libwayland refuses to prepare a read while events are queued, so those are dispatched first.
  // Once it succeeds, it must be matched by a read or a cancel, which is why each path below has
  // one.
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) EndWithLostDisplay(compositorLost);
  }
  // Requests must go out before sleeping, or the compositor would have nothing to answer. EAGAIN
  // only means the socket is full; the rest is sent by a later flush.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    EndWithLostDisplay(compositorLost);
  }
  std::array<pollfd, 2> fds{{{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
  const int found = poll(fds.data(), fds.size(), timeoutMs);
  // Any event counts, an error or hang-up too, so that the read finds the broken connection and
  // reports it.
  if (found > 0 && fds[0].revents != 0) {
    if (wl_display_read_events(display_) < 0) EndWithLostDisplay(compositorLost);
  } else {
    // Taken on a timeout, on a wake alone and when a signal interrupts poll().
    wl_display_cancel_read(display_);
  }
  if (found > 0 && fds[1].revents != 0) {
    // Reading sets the counter back to 0; otherwise poll() would return at once from then on.
    std::uint64_t count = 0;
    (void)!read(wakeFd_, &count, sizeof count);
  }
  // The read above only queues events; their handlers run here.
  if (wl_display_dispatch_pending(display_) < 0) EndWithLostDisplay(compositorLost);
}

bool WaylandWindow::Drawing() const {
  return display.changed.load(std::memory_order_acquire) || presenter_->Invalid();
}

// The changed flag is cleared before the rows are drawn. A change made during the drawing sets it
// again and gets the next frame; cleared afterwards, that change would be lost until another came.
void WaylandWindow::PresentWhenDue() {
  // No vsync: the frame clock keeps the display's rate, and a frame
  // callback holds the next commit until the compositor shows the last.
  const Nanoseconds nowNs = clock_.Now();
  if (!frames_.Due(nowNs) || !Drawing()) return;
  // Every change of the rows' versions is followed by one of `changed`.
  display.changed.exchange(false, std::memory_order_acq_rel);
  // A window of 1280 x 800 at scale 2 is drawn in 2560 x 1600 pixels.
  const SurfaceSize pixels = BufferSizeFor(size_, scale_);
  presenter_->PresentIfChanged(pixels.width, pixels.height);
  // Requests report no failure themselves, so the connection's error is asked for after drawing.
  if (wl_display_get_error(display_) != 0) EndWithLostDisplay(compositorLost);
  frames_.Drawn(nowNs);
}

}  // namespace

// Walks the list until a driver settles it. With no list and no X11 display, x11 is passed over
// and wayland gives true; with a display named, x11 wins and the answer is false. Names are
// compared in lower case, and any driver other than these two ends the search with false.
bool WaylandBeforeX11(std::string_view sdlVideoDriver, std::string_view x11Display) {
  // SDL tries the drivers named in turn, X11's and then Wayland's when none
  // is; X11's is had where a display is named.
  const std::string_view drivers = sdlVideoDriver.empty() ? "x11,wayland" : sdlVideoDriver;
  for (std::size_t start = 0; start <= drivers.size();) {
    // Without a further comma, find gives npos and the name runs to the end. For "x11,wayland", 11
    // characters long, the names end at 3 and 11, and the next start, 12, ends the loop.
    const std::size_t end = std::min(drivers.find(',', start), drivers.size());
    std::string name(drivers.substr(start, end - start));
    for (char& character : name) {
      character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    if (name == "wayland") return true;
    if (name != "x11" || !x11Display.empty()) return false;
    start = end + 1;
  }
  return false;
}

// An empty result means no window could be made; otherwise it is Run's value. The keyboard is
// taken over only once the window is open, so a failed attempt hasn't taken it.
std::optional<int> RunInWaylandWindow(Terminal& terminal, const NimbrelOptions& options) {
  auto window = std::make_unique<WaylandWindow>(terminal, options);
  if (!window->Open()) return std::nullopt;
  terminal.TakeKeyboard();
  return window->Run();
}

}  // namespace nimbrel
