#include "host/terminal/sixel.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace nimbrel {

namespace {

constexpr int sourceWidth = 320, sourceHeight = 200;

// scaleY for scaleX: 1.2 x scaleX, rounded.
constexpr int ScaleYFor(int scaleX) {
  return (12 * scaleX + 5) / 10;
}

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

}  // namespace

int SixelLayout::stripRows() const {
  return 6 / std::gcd(cellHeightPx, 6);
}

std::optional<SixelLayout> SixelLayoutFor(const TerminalSize& size) {
  if (size.widthPx <= 0 || size.heightPx <= 0 || size.columns <= 0 || size.rows < 2) {
    return std::nullopt;
  }
  SixelLayout layout;
  // The terminal's border, if it counts one, is less than a cell.
  layout.cellWidthPx = size.widthPx / size.columns;
  layout.cellHeightPx = size.heightPx / size.rows;
  if (layout.cellWidthPx <= 0 || layout.cellHeightPx <= 0) return std::nullopt;
  const int widthPx = size.columns * layout.cellWidthPx;
  const int heightPx = (size.rows - 1) * layout.cellHeightPx;
  int scaleX = 0;
  while (sourceWidth * (scaleX + 1) <= widthPx &&
         sourceHeight * ScaleYFor(scaleX + 1) <= heightPx) {
    ++scaleX;
  }
  if (scaleX == 0) return std::nullopt;
  layout.scaleX = scaleX;
  layout.scaleY = ScaleYFor(scaleX);
  const int columns = (layout.widthPx() + layout.cellWidthPx - 1) / layout.cellWidthPx;
  const int rows = (layout.heightPx() + layout.cellHeightPx - 1) / layout.cellHeightPx;
  layout.column = (size.columns - columns) / 2;
  layout.row = std::min((size.rows - rows) / 2, size.rows - 1 - rows);
  return layout;
}

std::string SixelImage(const std::vector<std::uint8_t>& pixels, const SixelLayout& layout,
                       int firstRowPx, int endRowPx) {
  // Colour registers in the order the image first uses them, one for each
  // colour (entries 0 and 16 are the same black).
  std::array<int, 256> registerOf;
  registerOf.fill(-1);
  std::vector<Rgb8> registers;
  for (int y = firstRowPx / layout.scaleY; y <= (endRowPx - 1) / layout.scaleY; ++y) {
    for (int x = 0; x < sourceWidth; ++x) {
      const std::uint8_t index = pixels[static_cast<std::size_t>(y * sourceWidth + x)];
      if (registerOf[index] >= 0) continue;
      const Rgb8 colour = ColourOf(index);
      const auto same = std::find(registers.begin(), registers.end(), colour);
      registerOf[index] = static_cast<int>(same - registers.begin());
      if (same == registers.end()) registers.push_back(colour);
    }
  }

  // 1:1 pixels, transparent where no bit is set (every pixel is set), and
  // the image's size.
  std::string out = "\x1bP9;1q\"1;1;";
  AppendNumber(layout.widthPx(), out);
  out += ';';
  AppendNumber(endRowPx - firstRowPx, out);
  for (std::size_t r = 0; r < registers.size(); ++r) {
    out += '#';
    AppendNumber(static_cast<int>(r), out);
    out += ";2;";
    AppendNumber(SixelPercent(registers[r].red), out);
    out += ';';
    AppendNumber(SixelPercent(registers[r].green), out);
    out += ';';
    AppendNumber(SixelPercent(registers[r].blue), out);
  }
  // Band by band of six rows. Each colour's sixels paint over those of the
  // colours before it, so its colours go in order of how many pixels they
  // have, and a colour may also set the bits of any colour after it: the
  // first is one run across the band, and each other one's runs are as long
  // as its own bits and the later colours' allow. Each VGA column is scaleX
  // equal sixels.
  const int colours = static_cast<int>(registers.size());
  std::vector<std::array<std::uint8_t, sourceWidth>> bits(registers.size());
  std::vector<std::array<std::uint8_t, sourceWidth>> laterBits(registers.size());
  std::vector<int> pixelCount(registers.size());
  std::vector<int> order;
  for (int top = firstRowPx; top < endRowPx; top += 6) {
    for (auto& row : bits) row.fill(0);
    std::fill(pixelCount.begin(), pixelCount.end(), 0);
    for (int bit = 0; bit < 6 && top + bit < endRowPx; ++bit) {
      const int y = (top + bit) / layout.scaleY;
      const std::uint8_t* line = &pixels[static_cast<std::size_t>(y * sourceWidth)];
      for (int x = 0; x < sourceWidth; ++x) {
        const auto r = static_cast<std::size_t>(registerOf[line[x]]);
        bits[r][static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>(1 << bit);
        ++pixelCount[r];
      }
    }
    order.clear();
    for (int r = 0; r < colours; ++r) {
      if (pixelCount[static_cast<std::size_t>(r)] > 0) order.push_back(r);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return pixelCount[static_cast<std::size_t>(a)] > pixelCount[static_cast<std::size_t>(b)];
    });
    // laterBits[i]: the bits of the colours after order[i].
    std::array<std::uint8_t, sourceWidth> later{};
    for (std::size_t i = order.size(); i-- > 0;) {
      laterBits[i] = later;
      const auto& own = bits[static_cast<std::size_t>(order[i])];
      for (int x = 0; x < sourceWidth; ++x) {
        later[static_cast<std::size_t>(x)] |= own[static_cast<std::size_t>(x)];
      }
    }
    if (top > firstRowPx) out += '-';
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0) out += '$';
      out += '#';
      AppendNumber(order[i], out);
      const auto& own = bits[static_cast<std::size_t>(order[i])];
      const auto& others = laterBits[i];
      // Runs as long as one value lies between the bits the run must set
      // (`must`) and those it may (`may`); a run that sets nothing at the
      // end of the band is left out.
      std::size_t kept = out.size();
      for (int x = 0; x < sourceWidth;) {
        auto must = static_cast<unsigned>(own[static_cast<std::size_t>(x)]);
        auto may = must | others[static_cast<std::size_t>(x)];
        int next = x + 1;
        for (; next < sourceWidth; ++next) {
          const auto nextMust = must | own[static_cast<std::size_t>(next)];
          const auto nextMay =
              may & (own[static_cast<std::size_t>(next)] | others[static_cast<std::size_t>(next)]);
          if ((nextMust & ~nextMay) != 0) break;
          must = nextMust;
          may = nextMay;
        }
        AppendRun(static_cast<char>('?' + must), (next - x) * layout.scaleX, out);
        if (must != 0) kept = out.size();
        x = next;
      }
      out.resize(kept);
    }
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
    const std::size_t first = static_cast<std::size_t>(top / layout.scaleY * sourceWidth);
    const std::size_t last =
        static_cast<std::size_t>(((end - 1) / layout.scaleY + 1) * sourceWidth);
    if (!everything && std::equal(pixels.begin() + static_cast<std::ptrdiff_t>(first),
                                  pixels.begin() + static_cast<std::ptrdiff_t>(last),
                                  shown_.begin() + static_cast<std::ptrdiff_t>(first))) {
      continue;
    }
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
