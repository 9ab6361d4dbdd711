#include "host/common/quoting.h"

#include <algorithm>
#include <iterator>

namespace nimbrel {

namespace {

// Code points that move the cursor, change what the terminal does or reorder
// the text around them.
struct CodePointRange {
  char32_t first, last;
};
constexpr CodePointRange controlRanges[] = {
    {0x00, 0x1F},     {0x7F, 0x9F},  // C0, DEL and C1
    {0x061C, 0x061C},                // Arabic letter mark
    {0x200E, 0x200F},                // left-to-right and right-to-left marks
    {0x2028, 0x202E},                // line and paragraph separators, embeddings, overrides
    {0x2066, 0x2069},                // isolates
};

bool IsControl(char32_t codePoint) {
  return std::any_of(std::begin(controlRanges), std::end(controlRanges),
                     [&](const CodePointRange& range) {
                       return codePoint >= range.first && codePoint <= range.last;
                     });
}

// The length of the well-formed UTF-8 sequence at text[at] (shortest form, no
// surrogates, at most U+10FFFF) and its code point, or 0.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
  constexpr char hex[] = "0123456789abcdef";
  switch (byte) {
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
  }
}

}  // namespace

std::string QuoteArgument(std::string_view argument) {
  const bool cut = argument.size() > maxQuotedBytes;
  std::string quoted = "\"";
  for (std::size_t at = 0; at < argument.size();) {
    char32_t codePoint = 0;
    std::size_t length = Utf8Sequence(argument, at, codePoint);
    if (cut && at + std::max<std::size_t>(length, 1) > maxQuotedBytes) break;
    if (length == 0 || IsControl(codePoint)) {
      // A control character's bytes, or a byte that starts no character.
      length = std::max<std::size_t>(length, 1);
      for (std::size_t i = 0; i < length; ++i) {
        AppendEscapedByte(quoted, static_cast<unsigned char>(argument[at + i]));
      }
    } else if (codePoint == '"' || codePoint == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(codePoint);
    } else {
      quoted.append(argument.substr(at, length));
    }
    at += length;
  }
  quoted += '"';
  if (cut) quoted += "...";
  return quoted;
}

}  // namespace nimbrel
