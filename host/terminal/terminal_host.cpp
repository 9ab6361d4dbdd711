// The terminal host.
//
// The show runs on a thread of its own, held to the period machine's pace,
// as in the window. This thread reads the keys, watches the terminal's size
// and draws the display at most TerminalFrames::framesPerSecond times a second: it takes a
// copy of the display, turns it into cells and hands the bytes that change
// the terminal's cells to the writer, a thread that writes each frame with
// one write(). While the writer is still busy with a frame (a slow link), no
// new one is made: frames are dropped, and the show never waits. While the
// display stands still this thread sleeps until the show changes it (the
// show writes to the wake pipe), a key is typed or the size changes, and the
// writer sleeps with it.
//
// At the start the terminal is asked once what it has: sixel graphics, in
// which mode 13h is drawn with its exact pixels (unless --sixel or
// --no-sixel says otherwise), the largest sixel image it draws, and whether
// it lacks synchronized output.
//
// The last picture of an effect is kept when the show removes it, so that it
// is drawn even when the next screen follows at once. The start-up text mode
// is the terminal itself, as in the window program: its screen is drawn as
// it is, in the terminal's own colours, with the cursor shown. The terminal's
// modes, raw input and job control are the Terminal's.
#include "host/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/common/environment.h"
#include "host/common/held_signals_thread.h"
#include "host/common/paced_host.h"
#include "host/common/show_thread.h"
#include "host/terminal/cells.h"
#include "host/terminal/frame_encoder.h"
#include "host/terminal/sixel.h"
#include "host/terminal/terminal_frames.h"
#include "host/terminal/terminal_show_host.h"
#include "host/tty/tty.h"
#include "services/display.h"
#include "services/keyboard.h"
#include "services/pacer.h"

namespace nimbrel {

namespace {

// Long enough for a terminal at the far end of a slow link to answer; one
// that says nothing costs the show no more than this at its start.
constexpr std::chrono::milliseconds answerTimeout{250};

// Written by the SIGWINCH handler, read by the main loop's poll.
std::atomic<int> wakeWriteFd{-1};

void OnWindowChange(int) {
  const int fd = wakeWriteFd.load();
  if (fd < 0) return;
  const int savedErrno = errno;
  const char byte = 'w';
  (void)!write(fd, &byte, 1);
  errno = savedErrno;
}

TerminalSize ReadTerminalSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return DrawnSize(size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel);
}

// Writes each frame it is given with one write() (more only when the
// terminal takes part of it), on a thread of its own. A terminal that takes
// nothing is waited for: frames are dropped meanwhile. A terminal gone
// (a hang-up) is left alone; the drawing thread ends the program.
class FrameWriter {
 public:
  // `synchronizedFrames`: each frame is inside synchronized output.
  explicit FrameWriter(bool synchronizedFrames) : synchronizedFrames_(synchronizedFrames) {
    if (pipe2(finishPipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) finishPipe_ = {-1, -1};
    // A write in the background must not stop the process (stty tostop).
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    thread_ = ThreadHoldingSignals(ttou, [this] { Run(); });
  }
  ~FrameWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (const int fd : finishPipe_) {
      if (fd >= 0) close(fd);
    }
  }

  bool Busy() {
    std::lock_guard lock(mutex_);
    return busy_;
  }

  void Send(std::string bytes) {
    {
      std::lock_guard lock(mutex_);
      frame_ = std::move(bytes);
      busy_ = true;
    }
    wake_.notify_all();
  }

  // Until the frame in hand is written, or given up once the terminal has
  // taken nothing of it for finishStallMs.
  void Finish() {
    if (finishPipe_[1] >= 0) (void)!write(finishPipe_[1], "f", 1);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
  }

 private:
  static constexpr int finishStallMs = 1000;

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return busy_ || stopping_; });
      if (!busy_) return;
      std::string frame = std::move(frame_);
      lock.unlock();
      Write(frame);
      lock.lock();
      busy_ = false;
      done_.notify_all();
    }
  }

  // In the background the frame is dropped: the terminal is the shell's
  // until a continue in the foreground, after which all is drawn again.
  void Write(std::string_view bytes) {
    if (!Terminal::OwnsScreen()) return;
    Terminal::SetSynchronizedFrameOpen(synchronizedFrames_);
    TerminalWrite written = WriteToTerminal(bytes, -1, finishPipe_[0]);
    if (written.outcome == TerminalWrite::Outcome::cancelled) {
      written = WriteToTerminal(bytes.substr(written.written), finishStallMs);
    }
    // A frame given up is left open, for the way out to end.
    if (written.outcome == TerminalWrite::Outcome::written)
      Terminal::SetSynchronizedFrameOpen(false);
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::string frame_;
  const bool synchronizedFrames_;
  bool busy_ = false, stopping_ = false;
  std::array<int, 2> finishPipe_{-1, -1};  // readable once Finish is called
  std::thread thread_;
};

class TerminalProgram {
 public:
  TerminalProgram(Terminal& terminal, const NimbrelOptions& options)
      : terminal_(terminal), options_(options), host_(options, clock_, [this] { Wake(); }) {}
  ~TerminalProgram();

  std::optional<std::string> Open();
  int Run();

 private:
  void Wake() const;
  void WaitForInput(bool drawing);
  bool ReadKeys();
  [[noreturn]] static void EndForHangUp();
  std::optional<std::string> NextFrame();
  // The terminal's content is no longer known: all is drawn again.
  void Forget();

  Terminal& terminal_;
  const NimbrelOptions& options_;
  SteadyWallClock clock_;
  TerminalShowHost host_;
  FrameEncoder encoder_{ColourDepth::trueColour, true};
  TerminalAnswers answers_;  // to the start-up query
  bool sixelShown_ = false;  // the terminal shows a sixel picture
  SixelPainter sixelPainter_;
  std::vector<Keystroke> keystrokes_;
  std::array<int, 2> wakePipe_{-1, -1};
  TerminalSize size_;
  bool redraw_ = true;  // draw the display even if it has not changed
  TerminalFrames frames_;
  // Standard input had input that no read took (the terminal not in raw
  // mode, the program in the background): it is looked at again from here.
  Nanoseconds inputLookNs_ = 0;
  bool input_ = false;  // standard input had input at the last wait
};

TerminalProgram::~TerminalProgram() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(SIGWINCH, &action, nullptr);
  wakeWriteFd.store(-1);
  for (const int fd : wakePipe_) {
    if (fd >= 0) close(fd);
  }
}

std::optional<std::string> TerminalProgram::Open() {
  if (isatty(STDOUT_FILENO) != 1) return std::string("standard output is not a terminal");
  if (std::optional<std::string> problem = terminal_.NotItsOwn()) return problem;
  terminal_.TakeKeyboard();
  if (pipe2(wakePipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::string("no pipe for the terminal's signals");
  }
  wakeWriteFd.store(wakePipe_[1]);
  struct sigaction action {};
  action.sa_handler = OnWindowChange;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
  size_ = ReadTerminalSize();
  answers_ = terminal_.Ask(answerTimeout);
  sixelPainter_ = SixelPainter(SixelsOverlay(answers_));
  encoder_ = FrameEncoder(ColourDepthFor(EnvironmentValue("TERM"), EnvironmentValue("COLORTERM")),
                          !answers_.lacksSynchronizedOutput);
  return std::nullopt;
}

int TerminalProgram::Run() {
  ShowThread showThread(host_, [this] { Wake(); });
  {
    FrameWriter writer(encoder_.Synchronized());
    // Cursor hidden and autowrap off for as long as the show runs.
    terminal_.SetCursorHidden(true);
    terminal_.SetDrawingModes(true);
    while (!showThread.Ended()) {
      const bool drawing =
          display.changed.load(std::memory_order_acquire) || redraw_ || host_.LastPictureWaiting();
      WaitForInput(drawing);
      if (Terminal::HungUp()) EndForHangUp();
      if (drawing && frames_.Take(clock_.Now())) {
        // A terminal still busy with the last frame misses this one.
        if (!writer.Busy()) {
          if (std::optional<std::string> frame = NextFrame()) writer.Send(std::move(*frame));
        }
      }
    }
    writer.Finish();
  }
  const int exitStatus = showThread.Finish();
  // The start-up text mode as the show left it, the cursor shown.
  terminal_.SetDrawingModes(false);
  terminal_.ShowTextScreen();
  return exitStatus;
}

void TerminalProgram::EndForHangUp() {
  // No key can come and nothing can be shown: the show, wherever its thread
  // is, ends with the process; by the SIGHUP that follows, if one does.
  Terminal::AwaitHangUpSignal();
  Terminal::RestoreModes();
  std::fputs("nimbrel: the terminal hung up\n", stderr);
  std::_Exit(1);
}

void TerminalProgram::Wake() const {
  const char byte = 'e';
  (void)!write(wakePipe_[1], &byte, 1);
}

// While there is something to draw, until the next frame; else asleep until
// the show changes the display, a key is typed or the terminal's size
// changes, or the process is continued after a stop. The terminal is looked
// at once a second all the same: brought to the foreground while the program
// runs (fg after &), it says so with no input and no continue. After
// input it is looked at again once an Escape has waited long enough to be a
// key of its own.
void TerminalProgram::WaitForInput(bool drawing) {
  const Nanoseconds nowNs = clock_.Now();
  int timeoutMs = std::exchange(input_, false) ? escapeLookMs : terminalLookMs;
  bool resting = false;
  if (drawing) {
    const Nanoseconds frameWaitNs = frames_.NextNs() > nowNs ? frames_.NextNs() - nowNs : 0;
    timeoutMs = std::min(timeoutMs, static_cast<int>((frameWaitNs + 999'999) / 1'000'000));
  } else if (!(resting = host_.Rest())) {
    timeoutMs = 0;  // changed meanwhile
  }
  const bool watchInput = nowNs >= inputLookNs_;
  // A continue is seen at once, whichever thread its signal interrupted;
  // poll() passes over an entry whose file is negative.
  std::array<pollfd, 3> fds{{{wakePipe_[0], POLLIN, 0},
                             {watchInput ? STDIN_FILENO : -1, POLLIN, 0},
                             {terminal_.ContinuedFd(), POLLIN, 0}}};
  poll(fds.data(), fds.size(), timeoutMs);
  if (resting) host_.EndRest();
  std::array<char, 64> bytes;
  if (fds[0].revents & POLLIN) {
    while (read(wakePipe_[0], bytes.data(), bytes.size()) > 0) {
    }
    const TerminalSize size = ReadTerminalSize();
    if (size != size_) {
      size_ = size;
      Forget();
    }
  }
  if (fds[2].revents & POLLIN) {
    while (read(fds[2].fd, bytes.data(), bytes.size()) > 0) {
    }
  }
  input_ = watchInput && fds[1].revents != 0;
  if (!ReadKeys() && input_) inputLookNs_ = clock_.Now() + terminalLookMs * 1'000'000ull;
}

// Whether there were keys.
bool TerminalProgram::ReadKeys() {
  keystrokes_.clear();
  if (terminal_.ReadKeys(keystrokes_)) {
    // Continued after a stop: the terminal holds what the shell left there.
    Forget();
  }
  for (const Keystroke keystroke : keystrokes_) keyQueue.Push(keystroke, clock_.Now());
  return !keystrokes_.empty();
}

std::optional<std::string> TerminalProgram::NextFrame() {
  DisplaySnapshot snapshot;
  if (host_.LastPictureWaiting()) {
    snapshot = host_.TakeLastPicture();
    redraw_ = true;
  } else {
    const bool changed = display.changed.exchange(false, std::memory_order_acquire);
    if (!changed && !redraw_) return std::nullopt;
    snapshot = TakeSnapshot();
    // The picture was removed while the copy was made: that picture first.
    if (host_.LastPictureWaiting()) {
      snapshot = host_.TakeLastPicture();
    } else {
      redraw_ = false;
    }
  }
  if (snapshot.mode == ScreenMode::startupText) return std::nullopt;
  const std::optional<SixelLayout> layout = snapshot.mode == ScreenMode::vga13h
                                                ? SixelLayoutFor(size_, answers_, options_.sixel)
                                                : std::nullopt;
  std::string frame;
  if (layout) {
    // Black cells, and the picture over them.
    const std::string pictures = sixelPainter_.Paint(snapshot.pixels, *layout, size_.columns);
    frame = encoder_.Encode(ComposeCells(DisplaySnapshot{}, size_), pictures);
    sixelShown_ = true;
  } else {
    // Cells written over a sixel picture may leave it on view: the screen
    // is cleared and drawn anew.
    if (sixelShown_) Forget();
    sixelShown_ = false;
    frame = encoder_.Encode(ComposeCells(snapshot, size_));
  }
  if (frame.empty()) return std::nullopt;
  return frame;
}

void TerminalProgram::Forget() {
  encoder_.Forget();
  sixelPainter_.Forget();
  redraw_ = true;
}

}  // namespace

TerminalSize DrawnSize(int columns, int rows, int widthPx, int heightPx) {
  if (columns <= 0 || rows <= 0) return {};
  TerminalSize size{std::min(columns, maxDrawnColumns), std::min(rows, maxDrawnRows), 0, 0};
  // The cells keep their size in pixels, if that is one a screen shows.
  const std::int64_t drawnWidthPx = std::int64_t{widthPx} / columns * size.columns;
  const std::int64_t drawnHeightPx = std::int64_t{heightPx} / rows * size.rows;
  if (drawnWidthPx > 0 && drawnHeightPx > 0 && drawnWidthPx <= maxDrawnPx &&
      drawnHeightPx <= maxDrawnPx) {
    size.widthPx = static_cast<int>(drawnWidthPx);
    size.heightPx = static_cast<int>(drawnHeightPx);
  }
  return size;
}

int RunInTerminal(Terminal& terminal, const NimbrelOptions& options) {
  TerminalProgram program(terminal, options);
  if (const std::optional<std::string> problem = program.Open()) {
    std::fprintf(stderr, "nimbrel: cannot show the demo in the terminal: %s\n", problem->c_str());
    return 1;
  }
  return program.Run();
}

}  // namespace nimbrel
