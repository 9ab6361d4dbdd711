#include "host/terminal/sixel.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <span>
#include <utility>

#include "host/terminal/frame_encoder.h"

namespace nimbrel {

namespace {

constexpr int sourceWidth = SixelLayout::source.width;
constexpr int sourceHeight = SixelLayout::source.height;
// A band's six bits, VGA column by column from the image's first.
using BandBits = std::array<std::uint8_t, sourceWidth>;

// `count` sixels of one value, with sixel's repeat introducer where shorter.
void AppendRun(char sixel, int count, std::string& out) {
  if (count > 3) {
    out += '!';
    AppendNumber(count, out);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

// For each palette entry the first entry of the same colour (0 and 16 are
// both black), so that a pixel that changes its entry and not its colour is
// no change to draw.
const std::array<std::uint8_t, 256>& SameColourEntries() {
  static const std::array<std::uint8_t, 256> entries = [] {
    std::array<std::uint8_t, 256> first{};
    for (int entry = 0; entry < 256; ++entry) {
      int same = 0;
      while (!(ColourOf(static_cast<std::uint8_t>(same)) ==
               ColourOf(static_cast<std::uint8_t>(entry)))) {
        ++same;
      }
      first[static_cast<std::size_t>(entry)] = static_cast<std::uint8_t>(same);
    }
    return first;
  }();
  return entries;
}

// A part of the picture drawn as one image, in the picture's terminal
// pixels: rows topPx to bottomPx - 1 and columns leftPx to rightPx - 1.
struct ImageArea {
  int leftPx = 0, topPx = 0, rightPx = 0, bottomPx = 0;

  // The VGA columns it shows, and where each begins within it: column
  // firstColumn + i begins at Edge(i) and ends at Edge(i + 1).
  int firstColumn(int scale) const { return leftPx / scale; }
  int endColumn(int scale) const { return (rightPx - 1) / scale + 1; }
  int Edge(int i, int scale) const {
    return std::clamp((firstColumn(scale) + i) * scale, leftPx, rightPx) - leftPx;
  }
};

// An image's colour registers in the order the image first uses them, one for
// each colour.
struct ColourRegisters {
  std::array<int, 256> ofEntry;  // -1 for an entry the image does not use
  std::vector<Rgb8> colours;
};

// The pixels of the picture an image draws: all of them (`shown` null), or
// those whose colour differs from `shown`'s.
bool Drawn(std::uint8_t entry, const std::uint8_t* shown, std::size_t at) {
  if (shown == nullptr) return true;
  const std::array<std::uint8_t, 256>& same = SameColourEntries();
  return same[entry] != same[shown[at]];
}

ColourRegisters RegistersFor(const std::vector<std::uint8_t>& pixels, const std::uint8_t* shown,
                             const SixelLayout& layout, const ImageArea& area) {
  ColourRegisters registers;
  registers.ofEntry.fill(-1);
  const int first = area.firstColumn(layout.scale), end = area.endColumn(layout.scale);
  for (int row = layout.SourceRow(area.topPx); row <= layout.SourceRow(area.bottomPx - 1); ++row) {
    for (int x = first; x < end; ++x) {
      const auto at = static_cast<std::size_t>(row * sourceWidth + x);
      const std::uint8_t entry = pixels[at];
      if (registers.ofEntry[entry] >= 0 || !Drawn(entry, shown, at)) continue;
      const Rgb8 colour = ColourOf(entry);
      const auto same = std::find(registers.colours.begin(), registers.colours.end(), colour);
      registers.ofEntry[entry] = static_cast<int>(same - registers.colours.begin());
      if (same == registers.colours.end()) registers.colours.push_back(colour);
    }
  }
  return registers;
}

// 1:1 pixels, transparent where no bit is set (every pixel is set), the
// image's size and its colours.
void AppendImageStart(const ColourRegisters& registers, int widthPx, int heightPx,
                      std::string& out) {
  out += "\x1bP9;1q\"1;1;";
  AppendNumber(widthPx, out);
  out += ';';
  AppendNumber(heightPx, out);
  for (std::size_t r = 0; r < registers.colours.size(); ++r) {
    const Rgb8 colour = registers.colours[r];
    out += '#';
    AppendNumber(static_cast<int>(r), out);
    out += ";2;";
    AppendNumber(SixelPercent(colour.red), out);
    out += ';';
    AppendNumber(SixelPercent(colour.green), out);
    out += ';';
    AppendNumber(SixelPercent(colour.blue), out);
  }
}

// The bands of one image, band by band of six pixel rows. Each colour's
// sixels paint over those of the colours before it, so its colours go in
// order of how many pixels they have, and a colour may also set the bits of
// any colour after it: the first is one run across the band, and each other
// one's runs are as long as its own bits and the later colours' allow. Where
// only the changed pixels are drawn, the others are left without a bit, or
// given one by a colour that is already theirs. The buffers are kept from one
// band to the next.
class BandWriter {
 public:
  BandWriter(const ColourRegisters& registers, const ImageArea& area, int scale)
      : registers_(registers),
        area_(area),
        scale_(scale),
        firstColumn_(area.firstColumn(scale)),
        columns_(static_cast<std::size_t>(area.endColumn(scale) - firstColumn_)),
        bits_(registers.colours.size()),
        sameBits_(registers.colours.size()),
        laterBits_(registers.colours.size()),
        pixelCount_(registers.colours.size()) {}

  // The band whose pixel rows show the VGA rows `lines` (one to six), over
  // those rows as the terminal shows them (`shownLines`), or over nothing.
  void Append(std::span<const std::uint8_t* const> lines,
              std::span<const std::uint8_t* const> shownLines, std::string& out) {
    TakeBits(lines, shownLines);
    OrderColours();
    for (std::size_t i = 0; i < order_.size(); ++i) {
      if (i > 0) out += '$';
      out += '#';
      AppendNumber(order_[i], out);
      const auto r = static_cast<std::size_t>(order_[i]);
      for (std::size_t x = 0; x < columns_; ++x) laterBits_[i][x] |= sameBits_[r][x];
      AppendRuns(bits_[r], laterBits_[i], out);
    }
  }

 private:
  // Each colour's bits and pixels in the band, and the bits of the pixels
  // left as they are shown that it may set.
  void TakeBits(std::span<const std::uint8_t* const> lines,
                std::span<const std::uint8_t* const> shownLines) {
    for (BandBits& row : bits_) std::fill_n(row.begin(), columns_, 0);
    for (BandBits& row : sameBits_) std::fill_n(row.begin(), columns_, 0);
    std::fill(pixelCount_.begin(), pixelCount_.end(), 0);
    for (std::size_t bit = 0; bit < lines.size(); ++bit) {
      const std::uint8_t* line = lines[bit] + firstColumn_;
      const std::uint8_t* shown = shownLines.empty() ? nullptr : shownLines[bit] + firstColumn_;
      for (std::size_t x = 0; x < columns_; ++x) {
        const int r = registers_.ofEntry[line[x]];
        if (r < 0) continue;  // unchanged, in a colour no changed pixel has
        if (Drawn(line[x], shown, x)) {
          bits_[static_cast<std::size_t>(r)][x] |= static_cast<std::uint8_t>(1 << bit);
          ++pixelCount_[static_cast<std::size_t>(r)];
        } else {
          sameBits_[static_cast<std::size_t>(r)][x] |= static_cast<std::uint8_t>(1 << bit);
        }
      }
    }
  }

  // The band's colours, commonest first, and laterBits_[i]: the bits of the
  // colours after order_[i].
  void OrderColours() {
    order_.clear();
    for (std::size_t r = 0; r < pixelCount_.size(); ++r) {
      if (pixelCount_[r] > 0) order_.push_back(static_cast<int>(r));
    }
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
      return pixelCount_[static_cast<std::size_t>(a)] > pixelCount_[static_cast<std::size_t>(b)];
    });
    BandBits later{};
    for (std::size_t i = order_.size(); i-- > 0;) {
      laterBits_[i] = later;
      const BandBits& own = bits_[static_cast<std::size_t>(order_[i])];
      for (std::size_t x = 0; x < columns_; ++x) later[x] |= own[x];
    }
  }

  // One colour's runs: each as long as one value lies between the bits the
  // run must set (`must`) and those it may (`may`); a run that sets nothing
  // at the end of the band is left out.
  void AppendRuns(const BandBits& own, const BandBits& others, std::string& out) const {
    std::size_t kept = out.size();
    for (std::size_t x = 0; x < columns_;) {
      unsigned must = own[x];
      unsigned may = must | others[x];
      std::size_t next = x + 1;
      for (; next < columns_; ++next) {
        const unsigned nextMust = must | own[next];
        const unsigned nextMay = may & (own[next] | others[next]);
        if ((nextMust & ~nextMay) != 0) break;
        must = nextMust;
        may = nextMay;
      }
      AppendRun(
          static_cast<char>('?' + must),
          area_.Edge(static_cast<int>(next), scale_) - area_.Edge(static_cast<int>(x), scale_),
          out);
      if (must != 0) kept = out.size();
      x = next;
    }
    out.resize(kept);
  }

  const ColourRegisters& registers_;
  const ImageArea area_;
  const int scale_, firstColumn_;
  const std::size_t columns_;
  std::vector<BandBits> bits_, sameBits_;  // by register
  std::vector<BandBits> laterBits_;        // by place in order_
  std::vector<int> pixelCount_;            // by register
  std::vector<int> order_;                 // the registers the band uses
};

// The part of the picture laid out so as one sixel image (DCS ... ST): all
// its pixels, or over `shown` (the picture the terminal shows, where it
// draws images over one another) only those that differ.
void AppendImage(const std::vector<std::uint8_t>& pixels, const std::uint8_t* shown,
                 const SixelLayout& layout, const ImageArea& area, std::string& out) {
  const ColourRegisters registers = RegistersFor(pixels, shown, layout, area);
  AppendImageStart(registers, area.rightPx - area.leftPx, area.bottomPx - area.topPx, out);
  BandWriter bands(registers, area, layout.scale);
  std::array<const std::uint8_t*, 6> lines, shownLines;
  for (int top = area.topPx; top < area.bottomPx; top += 6) {
    if (top > area.topPx) out += '-';
    const auto count = static_cast<std::size_t>(std::min(6, area.bottomPx - top));
    for (std::size_t bit = 0; bit < count; ++bit) {
      const auto at =
          static_cast<std::size_t>(layout.SourceRow(top + static_cast<int>(bit)) * sourceWidth);
      lines[bit] = &pixels[at];
      if (shown != nullptr) shownLines[bit] = shown + at;
    }
    bands.Append(std::span(lines).first(count),
                 std::span(shownLines).first(shown != nullptr ? count : 0), out);
  }
  out += "\x1b\\";
}

}  // namespace

int SixelLayout::stripRows() const {
  return 6 / std::gcd(cellHeightPx, 6);
}

std::optional<SixelLayout> SixelLayoutFor(const TerminalSize& size, GraphicLimit limit) {
  if (size.widthPx <= 0 || size.heightPx <= 0 || size.columns <= 0 || size.rows < 2) {
    return std::nullopt;
  }
  SixelLayout layout;
  // The terminal's border, if it counts one, is less than a cell.
  layout.cellWidthPx = size.widthPx / size.columns;
  layout.cellHeightPx = size.heightPx / size.rows;
  if (layout.cellWidthPx <= 0 || layout.cellHeightPx <= 0) return std::nullopt;
  const int widthPx = std::min(size.columns * layout.cellWidthPx, limit.widthPx);
  const int heightPx = std::min((size.rows - 1) * layout.cellHeightPx, limit.heightPx);
  // The largest whole scale of a 4:3 picture 320 x scale pixels wide.
  layout.scale = std::min(widthPx / sourceWidth,
                          frameAspect.across * heightPx / (frameAspect.down * sourceWidth));
  if (layout.scale == 0) return std::nullopt;
  const int columns = (layout.widthPx() + layout.cellWidthPx - 1) / layout.cellWidthPx;
  const int rows = (layout.heightPx() + layout.cellHeightPx - 1) / layout.cellHeightPx;
  layout.column = (size.columns - columns) / 2;
  layout.row = std::min((size.rows - rows) / 2, size.rows - 1 - rows);
  return layout;
}

std::optional<SixelLayout> SixelLayoutFor(const TerminalSize& size, const TerminalAnswers& answers,
                                          std::optional<bool> sixelOption) {
  if (!sixelOption.value_or(answers.sixel)) return std::nullopt;
  GraphicLimit limit = defaultGraphicLimit;
  if (answers.largestGraphicWidthPx > 0 && answers.largestGraphicHeightPx > 0) {
    limit = {answers.largestGraphicWidthPx, answers.largestGraphicHeightPx};
  }
  return SixelLayoutFor(size, limit);
}

bool SixelsOverlay(const TerminalAnswers& answers) {
  return answers.version.starts_with("XTerm(");
}

std::string SixelPainter::Paint(const std::vector<std::uint8_t>& pixels, const SixelLayout& layout,
                                int screenColumns) {
  const bool everything = layout_ != layout;
  const std::array<std::uint8_t, 256>& sameColour = SameColourEntries();
  // The VGA columns that changed in each VGA row, first to end - 1.
  std::array<std::pair<int, int>, sourceHeight> changed;
  bool anyChanged = false;
  for (int row = 0; row < sourceHeight; ++row) {
    int first = sourceWidth, end = 0;
    if (everything) {
      first = 0, end = sourceWidth;
    } else {
      const std::uint8_t* now = &pixels[static_cast<std::size_t>(row * sourceWidth)];
      const std::uint8_t* was = &shown_[static_cast<std::size_t>(row * sourceWidth)];
      for (int x = 0; x < sourceWidth; ++x) {
        if (sameColour[now[x]] == sameColour[was[x]]) continue;
        first = std::min(first, x);
        end = x + 1;
      }
    }
    changed[static_cast<std::size_t>(row)] = {first, end};
    anyChanged = anyChanged || first < end;
  }
  layout_ = layout;
  if (!anyChanged) return {};
  const std::vector<std::uint8_t> shown = std::exchange(shown_, pixels);
  // The cell column after the picture's last, where the cells beside it begin.
  const int besideColumn =
      layout.column + (layout.widthPx() + layout.cellWidthPx - 1) / layout.cellWidthPx;
  // The cells of each strip that show a change, as pixels of the picture.
  std::vector<ImageArea> areas;
  const int stripPx = layout.stripRows() * layout.cellHeightPx;
  for (int top = 0; top < layout.heightPx(); top += stripPx) {
    const int end = std::min(top + stripPx, layout.heightPx());
    ImageArea area{layout.widthPx(), end, 0, top};
    for (int y = top; y < end; ++y) {
      const auto [first, last] = changed[static_cast<std::size_t>(layout.SourceRow(y))];
      if (first >= last) continue;
      area.topPx = std::min(area.topPx, y);
      area.bottomPx = y + 1;
      area.leftPx = std::min(area.leftPx, first * layout.scale);
      area.rightPx = std::max(area.rightPx, last * layout.scale);
    }
    if (area.topPx >= area.bottomPx) continue;
    const auto whole = [](int px, int cellPx) { return (px + cellPx - 1) / cellPx * cellPx; };
    area.topPx -= area.topPx % layout.cellHeightPx;
    area.bottomPx = std::min(whole(area.bottomPx, layout.cellHeightPx), end);
    area.leftPx -= area.leftPx % layout.cellWidthPx;
    area.rightPx = std::min(whole(area.rightPx, layout.cellWidthPx), layout.widthPx());
    areas.push_back(area);
  }
  // Where images draw over one another, the strips' changes go as one image
  // around them all: xterm clears a picture of its largest image's size for
  // every image, however small, which cost it more than decoding them, and
  // the cells between that show no change are left transparent.
  if (overlays_ && areas.size() > 1) {
    ImageArea all = areas.front();
    for (const ImageArea& area : areas) {
      all.leftPx = std::min(all.leftPx, area.leftPx);
      all.rightPx = std::max(all.rightPx, area.rightPx);
    }
    all.bottomPx = areas.back().bottomPx;
    areas = {all};
  }
  std::string out;
  for (const ImageArea& area : areas) {
    const int row = layout.row + area.topPx / layout.cellHeightPx;
    AppendCursorMove(row, layout.column + area.leftPx / layout.cellWidthPx, out);
    AppendImage(pixels, overlays_ && !everything ? shown.data() : nullptr, layout, area, out);
    // The cells beside the picture on the image's rows are blank: some
    // terminals (mlterm) now and then draw an image a few cells to the right
    // of the cursor, and this erases what stands beyond the picture.
    if (besideColumn >= screenColumns) continue;
    for (int y = area.topPx; y < area.bottomPx; y += layout.cellHeightPx) {
      AppendCursorMove(layout.row + y / layout.cellHeightPx, besideColumn, out);
      out += "\x1b[K";
    }
  }
  return out;
}

}  // namespace nimbrel
