// Glyph tables of the PC character set for codes 32 to 126, generated at build time.
#pragma once
#include <array>
#include <cstdint>
namespace nimbrel {
inline constexpr int firstGlyphCode = 32;
inline constexpr int lastGlyphCode = 126;
// One glyph: a byte per pixel row, bit 7 the leftmost pixel of the 8-wide cell.
template <std::size_t Height>
using Glyph = std::array<std::uint8_t, Height>;
template <std::size_t Height>
using GlyphTable = std::array<Glyph<Height>, lastGlyphCode - firstGlyphCode + 1>;
extern const GlyphTable<16> glyphs8x16;  // mode 12h
extern const GlyphTable<8> glyphs8x8;    // mode 13h
}  // namespace nimbrel
