// Fuzzes the terminal's key reader with any bytes a terminal could deliver.
//
// Every keystroke it makes must be one a PC can send, the same bytes must
// give the same keystrokes however the reads split them (one read, a byte at
// a time, or pieces of the input's own choosing), and once the Escape wait
// has passed the reader must be back at rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/tty/tty.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/pc_keystrokes.h"

namespace {

using nimbrel::Keystroke;
using nimbrel::TerminalKeyReader;
using nimbrel::fuzz::Check;
using nimbrel::fuzz::IsPcKeystroke;
constexpr std::int64_t wait = TerminalKeyReader::escapeWaitMs;

// The bytes read in pieces whose lengths come from `next`, all at the same
// moment, then the wait settled.
template <typename NextLength>
std::vector<Keystroke> ReadInPieces(std::string_view bytes, NextLength next) {
  TerminalKeyReader reader;
  std::vector<Keystroke> keystrokes;
  while (!bytes.empty()) {
    const std::size_t length = std::min(next(), bytes.size());
    reader.Feed(bytes.substr(0, length), 0, keystrokes);
    reader.Flush(0, keystrokes);  // no time has passed: nothing settles
    bytes.remove_prefix(length);
  }
  reader.Flush(wait, keystrokes);
  // At rest: a letter now is that letter alone.
  std::vector<Keystroke> after;
  reader.Feed("a", wait, after);
  Check(after.size() == 1 && after[0] == Keystroke{'a', 0x1E}, "at rest after the wait");
  return keystrokes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<Keystroke> whole = ReadInPieces(bytes, [&] { return bytes.size(); });
  for (const Keystroke keystroke : whole) Check(IsPcKeystroke(keystroke), "a keystroke a PC sends");
  Check(ReadInPieces(bytes, [] { return std::size_t{1}; }) == whole, "the same a byte at a time");
  // Piece lengths 1 to 8 from a generator seeded by the input itself.
  std::uint32_t state = static_cast<std::uint32_t>(size) * 2654435761u;
  for (const std::uint8_t byte : bytes) state = state * 31 + byte;
  const auto pieceLength = [&] {
    state = state * 1664525u + 1013904223u;
    return std::size_t{1} + (state >> 29);
  };
  Check(ReadInPieces(bytes, pieceLength) == whole, "the same in pieces");
  return 0;
}
