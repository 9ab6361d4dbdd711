// The text screens of the show, row by row; an empty row is a blank line.
#pragma once

#include <array>
#include <string_view>

namespace nimbrel {

// The numbered choices are text alone: ShowSequence waits for Enter after this screen, and
// WaitForEnter passes over the keys 1 to 3. The array size must match the rows: a larger one adds
// empty views that print as blank lines at the end, and a smaller one does not compile.
inline constexpr std::array<std::string_view, 9> titleScreenRows = {
    "Nimbrel",
    "A Qbasic Demo brought to you by Quorvane",
    "",
    "",
    "Soundcard Select",
    "1) No Sound",
    "2) No sound",
    "3) No sound",
    "In other words...hit enter. :)",
};

// A single row, where other cards have up to nine; IntroCard can keep them in one table because a
// span of this type leaves the size out of its type.
inline constexpr std::array<std::string_view, 1> introCard1Rows = {
    "How about a nice fade in to start...sort of a Babylon type thing",
};

// The last row announces CircleFill, so this card and the scene after it in ShowSequence have to
// move together.
inline constexpr std::array<std::string_view, 9> introCard2Rows = {
    "I know it's hard to believe, considering the stunning effects, BUT....",
    "",
    "",
    "",
    "This demo is running in REALTIME!",
    "",
    "",
    "",
    "And for our next effect, the WONDEROUS CIRCLE FILL!!!",
};

inline constexpr std::array<std::string_view, 4> introCard3Rows = {
    "Next up in our amazing qbasic demo, we have:",
    "",
    "",
    "THE MIND-BLOWING BOUNCING LINE!",
};

// The first row is the longest here at 72 characters, within the 80 columns of mode 12.
inline constexpr std::array<std::string_view, 9> introCard4Rows = {
    "That was great, wasn't it? when it hit the walls...IT CHANGED DIRECTION!",
    "",
    "",
    "",
    "Cutting Edge code here folks. No question.",
    "",
    "",
    "",
    "For our next effect, we have the outstanding CIRCLES OF PHEAR!",
};

inline constexpr std::array<std::string_view, 7> introCard5Rows = {
    "This demo is certainly a marvel of modern technology, isn't it?",
    "Sad that it has to come to an end.",
    "",
    "",
    "But we do have one more effect for you:",
    "",
    "THE INCREDIBLE REALTIME PILLAR GENERATOR!",
};

// These 26 rows fit the 30 text rows of mode 12, which has 480 lines and 16 to a glyph.
inline constexpr std::array<std::string_view, 26> creditsScreenRows = {
    "That was the demo folks, hope it was as enjoyable for you to watch,",
    "as it was for us (uh...me...) to make it.",
    "",
    "",
    "Credits:",
    "",
    "Code - Tobrisk",
    "Music - Tobrisk",
    "Art - Well, there is no art per se...",
    "Design - Tobrisk",
    "",
    "This demo encompassed 4 hours, 7 cigarettes, 2 liters of coke, and",
    "1 second of thought to create. I hope you've enjoyed this small bit",
    "of humour (you did realize this was a joke, right?)",
    "",
    "Greets:",
    "",
    "Ah the hell with it. Hello #vendaro! :)",
    "",
    "Latz",
    "",
    "Tobrisk - /Quorvane/",
    "",
    "",
    "",
    "(Hit Enter to end this ridiculous thing)",
};

// Printed on a cleared screen right before EndProgram.
inline constexpr std::string_view closingLine = "Bwahahahahahahaha";

}  // namespace nimbrel
