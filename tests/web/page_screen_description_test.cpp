// What the page tells a screen reader as the show's screens are removed: the
// label and the text of each kind of screen, the blank screen between two
// scenes, and the end. The counts of removals are the show's sequence's,
// counted by hand; the texts are written out here.
#include <gtest/gtest.h>

#include "host/web/screen_description.h"

namespace nimbrel {
namespace {

TEST(PageScreenDescription, NamesThePictureAndGivesTheTextScreensLines) {
  const std::string title =
      "Nimbrel\n"
      "A Qbasic Demo brought to you by Quorvane\n"
      "\n"
      "\n"
      "Soundcard Select\n"
      "1) No Sound\n"
      "2) No sound\n"
      "3) No sound\n"
      "In other words...hit enter. :)";
  const struct {
    std::size_t removals;
    std::optional<ScreenDescription> said;
  } cases[] = {
      {0, ScreenDescription{"the blank start-up screen", ""}},
      {2, ScreenDescription{"the title and the mock sound-card menu", title}},
      {3, ScreenDescription{"intro card 1",
                            "How about a nice fade in to start...sort of a Babylon type thing"}},
      {4, ScreenDescription{"the grey fade-in", ""}},
      {5, std::nullopt},  // the blank screen after the fade-in
      {13, ScreenDescription{"the pillar generator", ""}},
      {15, ScreenDescription{"the closing line", "Bwahahahahahahaha"}},
      {16, ScreenDescription{"the blank start-up screen", "Bwahahahahahahaha"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removals);
    EXPECT_EQ(DescriptionAfterRemovals(c.removals), c.said);
  }
}

TEST(PageScreenDescription, CreditsKeepTheirBlankRowsAsEmptyLines) {
  const std::optional<ScreenDescription> credits = DescriptionAfterRemovals(14);
  ASSERT_TRUE(credits);
  EXPECT_EQ(credits->shows, "the credits");
  EXPECT_TRUE(credits->text.starts_with(
      "That was the demo folks, hope it was as enjoyable for you to watch,\n"
      "as it was for us (uh...me...) to make it.\n"
      "\n"
      "\n"
      "Credits:\n"))
      << credits->text;
  EXPECT_TRUE(credits->text.ends_with("\n(Hit Enter to end this ridiculous thing)"))
      << credits->text;
}

}  // namespace
}  // namespace nimbrel
