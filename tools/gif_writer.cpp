/*
 * Turns a sequence of full indexed pictures into an animated GIF, holding back one picture at a
 * time. The constructor writes the header, colour table and loop extension; AddFrame then compares
 * the new picture with the held one and either adds to its delay or has WritePending encode it and
 * takes the new one in its place. WritePending encodes against shown_, which it keeps equal to
 * what a player displays after the frames written so far. Finish must come last, since it writes
 * the held picture, closes giflib's stream and commits the SafeFile. A null gif_ marks a writer
 * that has finished or failed.
 */
#include "tools/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace nimbrel {

namespace {

// Doubles from 2, so 1 entry gives 2, 5 give 8 and 256 stay 256.
int PowerOfTwoAtLeast(std::size_t count) {
  int size = 2;  // the smallest colour table GIF has
  while (static_cast<std::size_t>(size) < count) size *= 2;
  return size;
}

int CheckedColourCount(std::size_t paletteSize) {
  if (paletteSize == 0 || paletteSize > 256) {
    throw std::invalid_argument("GIF palette needs 1 to 256 entries");
  }
  return PowerOfTwoAtLeast(paletteSize);
}

// The factors are widened before multiplying: 65535 x 65535 is 4294836225, too large for a 32-bit
// int.
std::size_t CheckedArea(int width, int height) {
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    throw std::invalid_argument("GIF size out of range");
  }
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// giflib's output: the bytes into the SafeFile, all or, once a write has
// failed, none.
int WriteBytes(GifFileType* gif, const GifByteType* bytes, int size) {
  // giflib takes a count other than the one it asked for as a failed write, so 0 is enough to
  // report one.
  return static_cast<SafeFile*>(gif->UserData)->Write(bytes, static_cast<std::size_t>(size)) ? size
                                                                                             : 0;
}

// A rectangle of the picture, right and bottom exclusive.
struct Box {
  int left, top, right, bottom;
};

}  // namespace

GifWriter::GifWriter(const std::filesystem::path& path, int width, int height,
                     std::span<const Rgb6> palette)
    : width_(width),
      height_(height),
      colourCount_(CheckedColourCount(palette.size())),
      shown_(CheckedArea(width, height)),
      line_(static_cast<std::size_t>(width)),
      file_(path) {
  int error = 0;
  gif_ = EGifOpen(&file_, WriteBytes, &error);
  // There is no giflib handle to close yet, so this goes straight to the file.
  if (!gif_) file_.Fail(GifErrorString(error));
  // The loop and graphics control extensions belong to GIF89a.
  EGifSetGifVersion(gif_, true);

  ColorMapObject* colours = GifMakeMapObject(colourCount_, nullptr);
  if (!colours) Fail("out of memory");
  for (int i = 0; i < colourCount_; ++i) {
    const Rgb6 colour = static_cast<std::size_t>(i) < palette.size() ? palette[i] : Rgb6{0, 0, 0};
    colours->Colors[i] = {To8Bit(colour.red), To8Bit(colour.green), To8Bit(colour.blue)};
  }
  const int described = EGifPutScreenDesc(gif_, width, height, 8, 0, colours);
  // Freed before the result is checked, because Fail does not return and the map would leak.
  GifFreeMapObject(colours);
  if (described == GIF_ERROR) Fail("giflib failed on the screen descriptor");

  // The application extension that makes players loop for ever (count 0).
  static constexpr std::array<GifByteType, 11> loopName = {'N', 'E', 'T', 'S', 'C', 'A',
                                                           'P', 'E', '2', '.', '0'};
  static constexpr std::array<GifByteType, 3> loopForever = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, loopName.size(), loopName.data()) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, loopForever.size(), loopForever.data()) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    Fail("giflib failed on the loop extension");
  }
}

// Without Finish, SafeFile removes what was written.
GifWriter::~GifWriter() {
  // The body runs before file_ is destroyed, so whatever giflib still writes while closing has a
  // live SafeFile to go to.
  if (gif_) {
    int error = 0;
    EGifCloseFile(gif_, &error);
  }
}

// Reads giflib's error before closing, which frees the handle. Clearing gif_ keeps the destructor
// from closing it again and makes later AddFrame and Finish calls throw.
void GifWriter::Fail(const char* what) {
  std::string message = what;
  if (gif_ && gif_->Error != 0) message += std::string(" (") + GifErrorString(gif_->Error) + ")";
  int error = 0;
  EGifCloseFile(gif_, &error);
  gif_ = nullptr;
  file_.Fail(message);  // a failed write's own reason comes first
}

void GifWriter::AddFrame(std::span<const std::uint8_t> pixels, int delayCs) {
  if (pixels.size() != shown_.size()) throw std::invalid_argument("GIF frame of the wrong size");
  if (delayCs < 1 || delayCs > maxDelayCs) throw std::invalid_argument("GIF delay out of range");
  if (!gif_) throw std::logic_error("GIF frame after the file was finished or failed");
  if (!pending_.empty() && std::equal(pixels.begin(), pixels.end(), pending_.begin())) {
    // With 65000 held and 1000 more, the sum passes 65535: the held frame goes out with 65000 and
    // pending_ stays, now with a delay of 1000.
    if (pendingDelayCs_ + delayCs <= maxDelayCs) {
      pendingDelayCs_ += delayCs;
      return;
    }
    // Too long for one frame: the same picture goes on in a frame of its own.
    WritePending();
    pendingDelayCs_ = delayCs;
    return;
  }
  // A picture has at least one pixel, so an empty pending_ means that no frame has been given yet.
  if (!pending_.empty()) WritePending();
  pending_.assign(pixels.begin(), pixels.end());
  pendingDelayCs_ = delayCs;
}

void GifWriter::WritePending() {
  const auto width = static_cast<std::size_t>(width_);
  auto row = [&](const std::vector<std::uint8_t>& picture, int y) {
    return picture.data() + static_cast<std::size_t>(y) * width;
  };

  Box box{0, 0, width_, height_};
  int transparent = NO_TRANSPARENT_COLOR;
  // Before the first frame shown_ is just zeros, not a displayed picture, so that frame is written
  // whole.
  if (anyWritten_) {
    // Starts inside out so that the first changed row sets every edge; a bottom still 0 after the
    // loop means no row changed.
    box = {width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* now = row(pending_, y);
      const std::uint8_t* before = row(shown_, y);
      if (std::memcmp(now, before, width) == 0) continue;
      box.top = std::min(box.top, y);
      box.bottom = y + 1;
      // The rows are known to differ, which is what stops both scans inside the row. Changes at
      // columns 3 and 6 give first 3 and last 6, so right becomes at least 7.
      int first = 0;
      while (now[first] == before[first]) ++first;
      int last = width_ - 1;
      while (now[last] == before[last]) --last;
      box.left = std::min(box.left, first);
      box.right = std::max(box.right, last + 1);
    }
    if (box.bottom == 0) {
      box = {0, 0, 1, 1};  // nothing changed: one pixel, repeating what is shown
    } else {
      // The transparent index must be one that no changed pixel takes.
      std::array<bool, 256> taken{};
      for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
          if (row(pending_, y)[x] != row(shown_, y)[x]) taken[row(pending_, y)[x]] = true;
        }
      }
      // Searching from the top finds padding entries first: 5 colours in a table of 8 give index
      // 7. An unchanged pixel may use the chosen index, as it is written transparent anyway. If
      // changed pixels take all 256, transparent stays unset and the rectangle is written in plain
      // indices.
      for (int index = colourCount_ - 1; index >= 0; --index) {
        if (!taken[static_cast<std::size_t>(index)]) {
          transparent = index;
          break;
        }
      }
    }
  }

  const GraphicsControlBlock control{DISPOSE_DO_NOT, false, pendingDelayCs_, transparent};
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_ERROR) {
    Fail("giflib failed on a frame's delay");
  }
  const int boxWidth = box.right - box.left;
  if (EGifPutImageDesc(gif_, box.left, box.top, boxWidth, box.bottom - box.top, false, nullptr) ==
      GIF_ERROR) {
    Fail("giflib failed on a frame's descriptor");
  }
  for (int y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* now = row(pending_, y) + box.left;
    const std::uint8_t* before = row(shown_, y) + box.left;
    for (int x = 0; x < boxWidth; ++x) {
      line_[static_cast<std::size_t>(x)] =
          transparent != NO_TRANSPARENT_COLOR && now[x] == before[x]
              ? static_cast<std::uint8_t>(transparent)
              : now[x];
    }
    if (EGifPutLine(gif_, line_.data(), boxWidth) == GIF_ERROR) Fail("giflib failed on a frame");
    // Done after the row has been compared, as the loop above needs the old pixels. Copying the
    // rectangle alone is enough, since outside it the two pictures already agree.
    std::copy_n(now, boxWidth, shown_.data() + static_cast<std::size_t>(y) * width + box.left);
  }
  anyWritten_ = true;
}

void GifWriter::Finish() {
  if (!gif_) throw std::logic_error("GIF finished twice or after a failure");
  if (pending_.empty()) Fail("no frames");
  WritePending();
  int error = 0;
  const int closed = EGifCloseFile(gif_, &error);
  // Cleared before the result is checked, so that the destructor does not close the handle a
  // second time if file_.Fail throws.
  gif_ = nullptr;
  if (closed == GIF_ERROR) file_.Fail(GifErrorString(error));
  file_.Commit();
}

}  // namespace nimbrel
