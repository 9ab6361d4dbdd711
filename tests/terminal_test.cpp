// The terminal's key reader: the bytes a terminal sends for keys, and the
// keystrokes they become.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/tty/tty.h"

namespace nimbrel {
namespace {

// An Escape with nothing after it for 50 ms is the Escape key.
constexpr std::int64_t wait = 50;

// Runs one byte string through a fresh reader, so no case inherits a half-read sequence from
// another. All the bytes arrive at time 0, and the flush at 50 ms settles what is still open at
// the end: a lone Escape becomes the Escape key, and an unfinished "\x1bO" becomes Alt with the
// letter O.
std::vector<Keystroke> Read(const std::string& bytes) {
  TerminalKeyReader reader;
  std::vector<Keystroke> keystrokes;
  reader.Feed(bytes, 0, keystrokes);
  reader.Flush(wait, keystrokes);
  return keystrokes;
}

// Turns keystrokes into text so that a failed comparison shows readable values. Both halves print
// as decimal numbers: the letter a with scan code 0x1E gives "{97,30}", and no keystrokes at all
// give an empty string.
std::string Describe(const std::vector<Keystroke>& keystrokes) {
  std::string text;
  for (const Keystroke k : keystrokes) {
    text += "{" + std::to_string(k.character) + "," + std::to_string(k.scanCode) + "}";
  }
  return text;
}

struct BytesCase {
  // The name also becomes the test's suffix, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string name, bytes;
  // Empty when the reader must swallow the bytes without giving a key.
  std::vector<Keystroke> keystrokes;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
  // instead of a dump of the object's bytes.
  friend void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }
};

// Character 0 marks a key known by its scan code alone. A modifier parameter is one more than a
// sum of Shift 1, Alt 2, Ctrl 4 and Meta 8: 5 is Ctrl, and 13 is Ctrl with Meta, which gives the
// same code as Ctrl alone. So 1 means no modifier, and 0 and 17 fall outside the range. AltDigit's
// literal is split because "\x1b1" would be read as one hex escape, and Nul is built by count
// because a literal would end at its zero byte.
const BytesCase bytesCases[] = {
    {"Letter", "a", {{'a', 0x1E}}},
    {"CapitalLetter", "A", {{'A', 0x1E}}},
    {"ShiftedDigit", "!", {{'!', 0x02}}},
    {"Space", " ", {{' ', 57}}},
    {"Return", "\r", {{13, 28}}},
    {"LineFeed", "\n", {{13, 28}}},  // Enter typed while the terminal still mapped it
    {"CtrlC", "\x03", {{3, 0x2E}}},
    {"CtrlA", "\x01", {{1, 0x1E}}},
    {"Tab", "\t", {{9, 15}}},
    {"Delete", "\x7f", {{8, 14}}},
    {"Backspace", "\b", {{8, 14}}},
    {"NonAscii", "\xc3\xa9", {}},
    {"Nul", std::string(1, '\0'), {}},
    {"Up", "\x1b[A", {{0, 72}}},
    {"Down", "\x1b[B", {{0, 80}}},
    {"Right", "\x1b[C", {{0, 77}}},
    {"Left", "\x1b[D", {{0, 75}}},
    {"UpApplicationMode", "\x1bOA", {{0, 72}}},
    {"Home", "\x1b[H", {{0, 71}}},
    {"EndApplicationMode", "\x1bOF", {{0, 79}}},
    {"HomeVt220", "\x1b[1~", {{0, 71}}},
    {"InsertVt220", "\x1b[2~", {{0, 82}}},
    {"DeleteVt220", "\x1b[3~", {{0, 83}}},
    {"EndVt220", "\x1b[4~", {{0, 79}}},
    {"PageUp", "\x1b[5~", {{0, 73}}},
    {"PageDown", "\x1b[6~", {{0, 81}}},
    {"HomeRxvt", "\x1b[7~", {{0, 71}}},
    {"F1", "\x1bOP", {{0, 59}}},
    {"F4", "\x1bOS", {{0, 62}}},
    {"F1Vt220", "\x1b[11~", {{0, 59}}},
    {"F5", "\x1b[15~", {{0, 63}}},
    {"F6", "\x1b[17~", {{0, 64}}},
    {"F10", "\x1b[21~", {{0, 68}}},
    {"F11", "\x1b[23~", {{0, 133}}},
    {"F12", "\x1b[24~", {{0, 134}}},
    {"F1LinuxConsole", "\x1b[[A", {{0, 59}}},
    {"F5LinuxConsole", "\x1b[[E", {{0, 63}}},
    {"CtrlLeft", "\x1b[1;5D", {{0, 115}}},
    {"AltUp", "\x1b[1;3A", {{0, 152}}},
    {"ShiftF1", "\x1b[1;2P", {{0, 84}}},
    {"CtrlF5", "\x1b[15;5~", {{0, 98}}},
    {"CtrlUpOldSs3", "\x1bO5A", {{0, 141}}},
    {"ShiftTab", "\x1b[Z", {{0, 15}}},
    {"KeypadEnterApplicationMode", "\x1bOM", {{13, 28}}},
    {"AltLetter", "\x1bx", {{0, 45}}},
    {"AltDigit",
     "\x1b"
     "1",
     {{0, 120}}},
    {"AltShiftO", "\x1bO", {{0, 0x18}}},  // went no further than SS3
    {"LoneEscape", "\x1b", {{27, 1}}},
    {"TwoEscapes", "\x1b\x1b", {{27, 1}, {27, 1}}},
    {"EscapeThenUp", "\x1b\x1b[A", {{27, 1}, {0, 72}}},
    {"UnknownTildeCode", "\x1b[99~a", {{'a', 0x1E}}},
    {"DeviceAttributesReport", "\x1b[?1;2c", {}},
    {"BracketedPasteMark", "\x1b[200~", {}},
    {"SequenceBrokenByEscape", "\x1b[1;5\x1b[B", {{0, 80}}},
    {"SequenceBrokenByCharacter", "\x1b[1\x03", {{3, 0x2E}}},
    {"Mixed", "a\x1b[Ab\r", {{'a', 0x1E}, {0, 72}, {'b', 0x30}, {13, 28}}},
    // Parameters no terminal sends for a key: the sequence is unknown.
    {"ModifierZero", "\x1b[1;0A", {}},
    {"ModifierMostNegative", "\x1b[1;-2147483648A", {}},
    {"ModifierTooLarge", "\x1b[1;17A", {}},
    {"ModifierHuge", "\x1b[1;99999999999A", {}},
    {"SignedSs3Modifier", "\x1bO-3A", {}},
    {"PlusSign", "\x1b[+3~", {}},
    {"TildeCodeZero", "\x1b[0~", {}},
    {"EmptyParameter", "\x1b[;5A", {}},
    {"FirstParameterNotOne", "\x1b[2;5A", {}},
    {"ThreeParameters", "\x1b[15;5;1~", {}},
    {"ShiftTabWithParameter", "\x1b[1Z", {}},
    {"MetaCtrlRight", "\x1b[1;13C", {{0, 116}}},
    {"PlainModifierOne", "\x1b[1;1B", {{0, 80}}},
    {"OverlongSequenceDroppedWhole", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1Ax", {{'x', 0x2D}}},
};

// Empty because each case needs only its parameter; TEST_P requires a fixture class to name.
class TerminalKeyReaderTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(TerminalKeyReaderTest, GivesTheKeystrokes) {
  const BytesCase& c = GetParam();
  EXPECT_EQ(Describe(Read(c.bytes)), Describe(c.keystrokes));
}

INSTANTIATE_TEST_SUITE_P(Bytes, TerminalKeyReaderTest, ::testing::ValuesIn(bytesCases),
                         [](const auto& info) { return info.param.name; });

TEST(TerminalKeyReaderTimingTest, EscapeWaitsToSeeWhetherASequenceFollows) {
  TerminalKeyReader reader;
  std::vector<Keystroke> keystrokes;
  reader.Feed("\x1b", 100, keystrokes);
  reader.Flush(100 + wait - 1, keystrokes);
  // At 149 ms the Escape has waited 49 ms, one short of the limit, so it must still be held back.
  EXPECT_TRUE(keystrokes.empty());
  // The limit is inclusive: exactly 50 ms after the byte came, the Escape is given.
  reader.Flush(100 + wait, keystrokes);
  EXPECT_EQ(Describe(keystrokes), Describe({{27, 1}}));
}

TEST(TerminalKeyReaderTimingTest, SequenceSplitBetweenReadsIsOneKey) {
  TerminalKeyReader reader;
  std::vector<Keystroke> keystrokes;
  reader.Feed("\x1b", 0, keystrokes);
  // These flushes come before the wait is over and must leave the partial sequence in place.
  reader.Flush(10, keystrokes);
  reader.Feed("[", 10, keystrokes);
  reader.Flush(20, keystrokes);
  reader.Feed("A", 20, keystrokes);
  // No flush follows the last byte, so the final A must complete the key by itself.
  EXPECT_EQ(Describe(keystrokes), Describe({{0, 72}}));
}

// Contrast with the AltLetter case, where the same two bytes arrive together and make one Alt
// keystroke.
TEST(TerminalKeyReaderTimingTest, KeyAfterTheWaitIsNotAlt) {
  TerminalKeyReader reader;
  std::vector<Keystroke> keystrokes;
  reader.Feed("\x1b", 0, keystrokes);
  reader.Flush(wait, keystrokes);
  reader.Feed("x", wait + 1, keystrokes);
  EXPECT_EQ(Describe(keystrokes), Describe({{27, 1}, {'x', 0x2D}}));
}

// The reader's thread may look again long after the wait: Escape and then
// Enter half a second later are Escape and Enter, not Alt+Enter.
TEST(TerminalKeyReaderTimingTest, KeyLongAfterAnEscapeNobodySettledIsNotAlt) {
  TerminalKeyReader reader;
  std::vector<Keystroke> keystrokes;
  reader.Feed("\x1b", 0, keystrokes);
  // With no flush in between, Feed itself has to compare the times and settle the old Escape
  // before it takes the new byte.
  reader.Feed("\r", 500, keystrokes);
  EXPECT_EQ(Describe(keystrokes), Describe({{27, 1}, {13, 28}}));
}

TEST(TerminalKeyReaderTimingTest, UnfinishedSequenceIsDroppedAfterTheWait) {
  TerminalKeyReader reader;
  std::vector<Keystroke> keystrokes;
  reader.Feed("\x1b[1;", 0, keystrokes);
  // Unlike a lone Escape, a sequence already begun gives nothing when its time runs out, not even
  // the Escape key.
  reader.Flush(wait, keystrokes);
  // Had the sequence been kept, this 5 would have joined it as a modifier; instead it is the plain
  // digit.
  reader.Feed("5", wait, keystrokes);
  EXPECT_EQ(Describe(keystrokes), Describe({{'5', 0x06}}));
}

}  // namespace
}  // namespace nimbrel
