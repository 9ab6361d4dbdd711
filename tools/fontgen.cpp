// fontgen: build-time generator of the glyph tables in services/glyphs.h.
//
// Usage: fontgen VGA8_TTF CGA_TTF OUT_CPP
//
// Rasterises the IBM VGA 8x16 and CGA 8x8 ROM fonts from Debian's fonts-pc package
// (Px_IBM_VGA8.ttf at 16 pixels, Px_IBM_CGA.ttf at 8 pixels) with FreeType in monochrome, for
// the character codes services/glyphs.h names (32 to 126), and writes a C++ source file defining
// nimbrel::glyphs8x16 and nimbrel::glyphs8x8. It runs at build time so that the program carries
// its glyphs and reads no file at run time.
//
// The fonts are pixel outlines of the original bitmaps, so at their native size every glyph must
// come out as an exact copy of the ROM bitmap. The generator checks that instead of trusting it:
// each glyph must advance exactly 8 pixels, lie inside its cell, and its outline must land on the
// pixel grid (an anti-aliased rendering holds only fully off and fully on pixels). Any violation
// fails the build with a one-line message, and OUT_CPP is written whole or not at all.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "services/glyphs.h"
#include "tools/safe_file.h"

namespace {

constexpr int cellWidth = 8;

// One font to rasterise: the cell height is also the pixel size the font is designed for.
struct FontSpec {
  std::string path;
  std::string name;  // file name, for messages and the header comment
  int cellHeight;
  int ascender;  // rows from the top of the cell down to the baseline
};

// A rasterised glyph: one byte per row, bit 7 the leftmost pixel.
using GlyphRows = std::vector<std::uint8_t>;

struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

std::string CharName(int code) {
  if (code == ' ') return "space";
  // A comment ending in a backslash would splice the next line into it.
  if (code == '\\') return "backslash";
  return std::string(1, static_cast<char>(code));
}

std::string Where(const FontSpec& font, int code) {
  return font.name + ", character " + std::to_string(code) + " (" + CharName(code) + ")";
}

LibraryPtr InitLibrary() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("cannot initialise FreeType");
  return LibraryPtr(library);
}

FacePtr OpenFace(FT_Library library, const FontSpec& font) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, font.path.c_str(), 0, &face) != 0)
    throw std::runtime_error("cannot open font " + font.path);
  FacePtr owned(face);
  if (FT_Set_Pixel_Sizes(face, 0, font.cellHeight) != 0)
    throw std::runtime_error("cannot set " + font.name + " to " + std::to_string(font.cellHeight) +
                             " pixels");
  return owned;
}

// Start of bitmap row `row`, whichever direction FreeType stored the rows in.
const unsigned char* BitmapRow(const FT_Bitmap& bitmap, unsigned row) {
  const int pitch = bitmap.pitch;
  if (pitch >= 0) return bitmap.buffer + static_cast<std::ptrdiff_t>(row) * pitch;
  return bitmap.buffer + static_cast<std::ptrdiff_t>(bitmap.rows - 1 - row) * -pitch;
}

// Renders `code` in `mode` and checks the advance and that the bitmap fits the cell, so the
// caller may index the cell with the bitmap's placement. Returns the glyph slot holding it.
FT_GlyphSlot LoadGlyph(FT_Face face, const FontSpec& font, int code, FT_Int32 target,
                       FT_Pixel_Mode expectedMode) {
  // FT_Load_Char would silently render the .notdef box for a missing character.
  if (FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) == 0)
    throw std::runtime_error(Where(font, code) + ": not in the font");
  if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | target) != 0)
    throw std::runtime_error(Where(font, code) + ": FreeType cannot render it");
  const FT_GlyphSlot slot = face->glyph;
  if (slot->advance.x != cellWidth << 6 || slot->advance.y != 0)
    throw std::runtime_error(Where(font, code) + ": advance is " + std::to_string(slot->advance.x) +
                             "/64 pixels, not " + std::to_string(cellWidth));
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.width == 0 || bitmap.rows == 0) return slot;  // blank glyph, nothing to place
  if (bitmap.pixel_mode != expectedMode)
    throw std::runtime_error(Where(font, code) + ": unexpected bitmap pixel mode " +
                             std::to_string(bitmap.pixel_mode));
  const int left = slot->bitmap_left;
  const int right = left + static_cast<int>(bitmap.width);
  const int top = font.ascender - slot->bitmap_top;
  const int bottom = top + static_cast<int>(bitmap.rows);  // one past the last row
  if (left < 0 || right > cellWidth || top < 0 || bottom > font.cellHeight)
    throw std::runtime_error(Where(font, code) + ": bitmap columns " + std::to_string(left) + ".." +
                             std::to_string(right - 1) + ", rows " + std::to_string(top) + ".." +
                             std::to_string(bottom - 1) + " leave the " +
                             std::to_string(cellWidth) + "x" + std::to_string(font.cellHeight) +
                             " cell");
  return slot;
}

// The monochrome rendering, placed in the cell.
GlyphRows RenderMono(FT_Face face, const FontSpec& font, int code) {
  const FT_GlyphSlot slot = LoadGlyph(face, font, code, FT_LOAD_TARGET_MONO, FT_PIXEL_MODE_MONO);
  const FT_Bitmap& bitmap = slot->bitmap;
  GlyphRows rows(static_cast<std::size_t>(font.cellHeight), 0);
  const int top = font.ascender - slot->bitmap_top;
  for (unsigned y = 0; y < bitmap.rows; ++y) {
    const unsigned char* source = BitmapRow(bitmap, y);
    for (unsigned x = 0; x < bitmap.width; ++x) {
      if ((source[x / 8] & (0x80 >> (x % 8))) == 0) continue;
      rows[static_cast<std::size_t>(top) + y] |=
          static_cast<std::uint8_t>(0x80 >> (slot->bitmap_left + static_cast<int>(x)));
    }
  }
  return rows;
}

// The anti-aliased rendering, thresholded into the cell. Fails unless every pixel is fully off or
// fully on: a partly covered pixel means the outline is off the pixel grid, and the monochrome
// bitmap would then be FreeType's guess instead of the ROM bitmap.
GlyphRows RenderGray(FT_Face face, const FontSpec& font, int code) {
  const FT_GlyphSlot slot = LoadGlyph(face, font, code, FT_LOAD_TARGET_NORMAL, FT_PIXEL_MODE_GRAY);
  const FT_Bitmap& bitmap = slot->bitmap;
  GlyphRows rows(static_cast<std::size_t>(font.cellHeight), 0);
  const int top = font.ascender - slot->bitmap_top;
  int partial = 0;
  int firstX = 0;
  int firstY = 0;
  int firstValue = 0;
  for (unsigned y = 0; y < bitmap.rows; ++y) {
    const unsigned char* source = BitmapRow(bitmap, y);
    for (unsigned x = 0; x < bitmap.width; ++x) {
      const int value = source[x];
      if (value != 0 && value != 255) {
        if (partial++ == 0) {
          firstX = slot->bitmap_left + static_cast<int>(x);
          firstY = top + static_cast<int>(y);
          firstValue = value;
        }
      }
      if (value >= 128)
        rows[static_cast<std::size_t>(top) + y] |=
            static_cast<std::uint8_t>(0x80 >> (slot->bitmap_left + static_cast<int>(x)));
    }
  }
  if (partial != 0)
    throw std::runtime_error(Where(font, code) + ": outline is off the pixel grid, " +
                             std::to_string(partial) + " partly covered pixels, first at column " +
                             std::to_string(firstX) + " row " + std::to_string(firstY) +
                             " with coverage " + std::to_string(firstValue) + "/255");
  return rows;
}

std::vector<GlyphRows> RenderFont(FT_Library library, const FontSpec& font) {
  const FacePtr face = OpenFace(library, font);
  std::vector<GlyphRows> glyphs;
  for (int code = nimbrel::firstGlyphCode; code <= nimbrel::lastGlyphCode; ++code) {
    GlyphRows mono = RenderMono(face.get(), font, code);
    // Both renderings of a grid-aligned outline are the same bitmap; a difference would mean the
    // monochrome rasteriser (or hinting) moved pixels.
    if (RenderGray(face.get(), font, code) != mono)
      throw std::runtime_error(Where(font, code) +
                               ": monochrome and anti-aliased renderings differ");
    glyphs.push_back(std::move(mono));
  }
  return glyphs;
}

void WriteTable(std::ostream& out, const std::string& name, const FontSpec& font,
                const std::vector<GlyphRows>& glyphs) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  out << "// " << font.name << " at " << font.cellHeight << " pixels, baseline " << font.ascender
      << " rows below the top of the cell.\n";
  out << "const GlyphTable<" << font.cellHeight << "> " << name << " = {{\n";
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    out << "    {{";
    for (std::size_t row = 0; row < glyphs[i].size(); ++row) {
      const std::uint8_t bits = glyphs[i][row];
      out << (row == 0 ? "" : ", ") << "0x" << hexDigits[bits >> 4] << hexDigits[bits & 0xf];
    }
    out << "}},  // " << CharName(nimbrel::firstGlyphCode + static_cast<int>(i)) << "\n";
  }
  out << "}};\n";
}

std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string GenerateSource(const FontSpec& vga, const std::vector<GlyphRows>& vgaGlyphs,
                           const FontSpec& cga, const std::vector<GlyphRows>& cgaGlyphs) {
  std::ostringstream out;
  out << "// Generated by tools/fontgen from " << vga.name << " and " << cga.name
      << ". Do not edit.\n"
         "//\n"
         "// The glyphs come from the fonts-pc package, \"pixel outline conversions of the PC ROM\n"
         "// fonts\", licensed under CC BY-SA 4.0.\n"
         "\n"
         "#include \"services/glyphs.h\"\n"
         "\n"
         "namespace nimbrel {\n"
         "\n"
         "// clang-format off\n";
  WriteTable(out, "glyphs8x16", vga, vgaGlyphs);
  out << "\n";
  WriteTable(out, "glyphs8x8", cga, cgaGlyphs);
  out << "// clang-format on\n"
         "\n"
         "}  // namespace nimbrel\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fontgen VGA8_TTF CGA_TTF OUT_CPP\n");
    return EXIT_FAILURE;
  }
  try {
    const FontSpec vga{argv[1], FileName(argv[1]), 16, 12};
    const FontSpec cga{argv[2], FileName(argv[2]), 8, 7};
    const LibraryPtr library = InitLibrary();
    const std::vector<GlyphRows> vgaGlyphs = RenderFont(library.get(), vga);
    const std::vector<GlyphRows> cgaGlyphs = RenderFont(library.get(), cga);
    const std::string source = GenerateSource(vga, vgaGlyphs, cga, cgaGlyphs);
    // Whole or not at all: a partial file would pass as up to date in the next build.
    nimbrel::SafeFile file(argv[3]);
    if (!file.Write(source.data(), source.size())) file.Fail("write failed");
    file.Commit();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fontgen: %s\n", error.what());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
