#include "host/terminal/sixel.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <span>

namespace nimbrel {

namespace {

constexpr int sourceWidth = SixelLayout::source.width;
using BandBits = std::array<std::uint8_t, sourceWidth>;  // a band's six bits, VGA column by column

void AppendNumber(int number, std::string& out) {
  out += std::to_string(number);
}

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

// An image's colour registers in the order the image first uses them, one for
// each colour (entries 0 and 16 are the same black).
struct ColourRegisters {
  std::array<int, 256> ofEntry;  // -1 for an entry the image does not use
  std::vector<Rgb8> colours;
};

ColourRegisters RegistersFor(std::span<const std::uint8_t> pixels) {
  ColourRegisters registers;
  registers.ofEntry.fill(-1);
  for (const std::uint8_t entry : pixels) {
    if (registers.ofEntry[entry] >= 0) continue;
    const Rgb8 colour = ColourOf(entry);
    const auto same = std::find(registers.colours.begin(), registers.colours.end(), colour);
    registers.ofEntry[entry] = static_cast<int>(same - registers.colours.begin());
    if (same == registers.colours.end()) registers.colours.push_back(colour);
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
// one's runs are as long as its own bits and the later colours' allow. The
// buffers are kept from one band to the next.
class BandWriter {
 public:
  explicit BandWriter(const ColourRegisters& registers)
      : registers_(registers),
        bits_(registers.colours.size()),
        laterBits_(registers.colours.size()),
        pixelCount_(registers.colours.size()) {}

  // The band whose pixel rows show the VGA rows `lines` (one to six), each
  // VGA pixel `scale` sixels across.
  void Append(std::span<const std::uint8_t* const> lines, int scale, std::string& out) {
    TakeBits(lines);
    OrderColours();
    for (std::size_t i = 0; i < order_.size(); ++i) {
      if (i > 0) out += '$';
      out += '#';
      AppendNumber(order_[i], out);
      AppendRuns(bits_[static_cast<std::size_t>(order_[i])], laterBits_[i], scale, out);
    }
  }

 private:
  // Each colour's bits and pixels in the band.
  void TakeBits(std::span<const std::uint8_t* const> lines) {
    for (BandBits& row : bits_) row.fill(0);
    std::fill(pixelCount_.begin(), pixelCount_.end(), 0);
    for (std::size_t bit = 0; bit < lines.size(); ++bit) {
      const std::uint8_t* line = lines[bit];
      for (std::size_t x = 0; x < sourceWidth; ++x) {
        const auto r = static_cast<std::size_t>(registers_.ofEntry[line[x]]);
        bits_[r][x] |= static_cast<std::uint8_t>(1 << bit);
        ++pixelCount_[r];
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
      for (std::size_t x = 0; x < sourceWidth; ++x) later[x] |= own[x];
    }
  }

  // One colour's runs: each as long as one value lies between the bits the
  // run must set (`must`) and those it may (`may`); a run that sets nothing
  // at the end of the band is left out.
  static void AppendRuns(const BandBits& own, const BandBits& others, int scale, std::string& out) {
    std::size_t kept = out.size();
    for (std::size_t x = 0; x < sourceWidth;) {
      unsigned must = own[x];
      unsigned may = must | others[x];
      std::size_t next = x + 1;
      for (; next < sourceWidth; ++next) {
        const unsigned nextMust = must | own[next];
        const unsigned nextMay = may & (own[next] | others[next]);
        if ((nextMust & ~nextMay) != 0) break;
        must = nextMust;
        may = nextMay;
      }
      AppendRun(static_cast<char>('?' + must), static_cast<int>(next - x) * scale, out);
      if (must != 0) kept = out.size();
      x = next;
    }
    out.resize(kept);
  }

  const ColourRegisters& registers_;
  std::vector<BandBits> bits_, laterBits_;  // by register; by place in order_
  std::vector<int> pixelCount_;             // by register
  std::vector<int> order_;                  // the registers the band uses
};

// The VGA rows that pixel rows firstRowPx to endRowPx - 1 show.
std::span<const std::uint8_t> SourceRows(const std::vector<std::uint8_t>& pixels,
                                         const SixelLayout& layout, int firstRowPx, int endRowPx) {
  const int first = layout.SourceRow(firstRowPx), last = layout.SourceRow(endRowPx - 1);
  return std::span(pixels).subspan(static_cast<std::size_t>(first * sourceWidth),
                                   static_cast<std::size_t>((last + 1 - first) * sourceWidth));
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
  layout.scale = std::min(widthPx / sourceWidth, 4 * heightPx / (3 * sourceWidth));
  if (layout.scale == 0) return std::nullopt;
  const int columns = (layout.widthPx() + layout.cellWidthPx - 1) / layout.cellWidthPx;
  const int rows = (layout.heightPx() + layout.cellHeightPx - 1) / layout.cellHeightPx;
  layout.column = (size.columns - columns) / 2;
  layout.row = std::min((size.rows - rows) / 2, size.rows - 1 - rows);
  return layout;
}

std::string SixelImage(const std::vector<std::uint8_t>& pixels, const SixelLayout& layout,
                       int firstRowPx, int endRowPx) {
  const ColourRegisters registers = RegistersFor(SourceRows(pixels, layout, firstRowPx, endRowPx));
  std::string out;
  AppendImageStart(registers, layout.widthPx(), endRowPx - firstRowPx, out);
  BandWriter bands(registers);
  std::array<const std::uint8_t*, 6> lines;
  for (int top = firstRowPx; top < endRowPx; top += 6) {
    if (top > firstRowPx) out += '-';
    const int count = std::min(6, endRowPx - top);
    for (int bit = 0; bit < count; ++bit) {
      lines[static_cast<std::size_t>(bit)] =
          &pixels[static_cast<std::size_t>(layout.SourceRow(top + bit) * sourceWidth)];
    }
    bands.Append(std::span(lines).first(static_cast<std::size_t>(count)), layout.scale, out);
  }
  out += "\x1b\\";
  return out;
}

std::string SixelPainter::Paint(const std::vector<std::uint8_t>& pixels,
                                const SixelLayout& layout) {
  const bool everything = layout_ != layout;
  std::string out;
  const int stripPx = layout.stripRows() * layout.cellHeightPx;
  for (int top = 0; top < layout.heightPx(); top += stripPx) {
    const int end = std::min(top + stripPx, layout.heightPx());
    const std::span<const std::uint8_t> rows = SourceRows(pixels, layout, top, end);
    const auto first = rows.data() - pixels.data();
    if (!everything && std::equal(rows.begin(), rows.end(), shown_.begin() + first)) continue;
    out += "\x1b[";
    AppendNumber(layout.row + top / layout.cellHeightPx + 1, out);
    out += ';';
    AppendNumber(layout.column + 1, out);
    out += 'H';
    out += SixelImage(pixels, layout, top, end);
  }
  layout_ = layout;
  shown_ = pixels;
  return out;
}

}  // namespace nimbrel
