#include "show/show.h"

#include <span>
#include <string_view>

#include "effects/effects.h"
#include "services/services.h"
#include "services/show_state.h"
#include "show/texts.h"

namespace nimbrel {

namespace {

void PrintRows(std::span<const std::string_view> rows) {
  for (const std::string_view row : rows) PrintLine(row);
}

void TitleScreen() {
  PrintRows(titleScreenRows);
}

// number must be from 1 to 5; card 1 sits at index 0.
void IntroCard(int number) {
  constexpr std::span<const std::string_view> cards[] = {
      introCard1Rows, introCard2Rows, introCard3Rows, introCard4Rows, introCard5Rows};
  PrintRows(cards[number - 1]);
}

void CreditsScreen() {
  PrintRows(creditsScreenRows);
}

}  // namespace

void BusyDelay(double delayLimit) {
  const Single limit = SingleEqualTo(delayLimit);  // busyCount != delayLimit, in single precision
  CountingSteps counting(Cost::busyDelayStep);
  // busyCount is counted in a local, which stays in a register (the host,
  // told of the period clock on the way, never reads the show's values).
  Single busyCount = 1;
  do {
    busyCount = busyCount + 1;
    counting.Step();
  } while (busyCount != limit);
  show.busyCount = busyCount;
}

// Polls without a pause: every read that finds nothing goes on to the next.
void WaitForEnter() {
  while (PollUntilKeystroke() != "\r") {
  }
}

void ShowSequence() {
  ClearScreen();
  SetScreenMode(12);
  TitleScreen();
  WaitForEnter();
  // The clock is read after Enter, so the seed depends on when the key came.
  SeedRandom(TimeOfDay());
  ClearScreen();
  IntroCard(1);
  BusyDelay(600000);
  SetScreenMode(13);
  GreyFadeIn();
  ClearScreen();
  SetScreenMode(12);
  IntroCard(2);
  BusyDelay(750000);
  SetScreenMode(13);
  CircleFill();
  SetScreenMode(12);
  IntroCard(3);
  BusyDelay(750000);
  SetScreenMode(13);
  BouncingLine();
  SetScreenMode(12);
  IntroCard(4);
  BusyDelay(850000);
  SetScreenMode(13);
  CirclesOfPhear();
  SetScreenMode(12);
  IntroCard(5);
  BusyDelay(950000);
  SetScreenMode(13);
  PillarGenerator();
  SetScreenMode(12);
  CreditsScreen();
  WaitForEnter();
  ClearScreen();
  PrintLine(closingLine);
  EndProgram();
}

void ResetToProgramStart() {
  ResetShowState();
  ResetServices();
}

int RunShow(Host& host) {
  ResetToProgramStart();
  SetHost(host);
  try {
    ShowSequence();
  } catch (const ProgramEnd& end) {
    return end.exitStatus;
  }
}

}  // namespace nimbrel
