// The door's sleep and the screens' hooks around a write to the caller's
// line: the screens wait a moment, so that the caller's echo goes through the
// machine before the sysop's terminal is woken to draw, are never left
// undrawn by a sleep that has no deadline, and hold nothing up when nobody
// watches them.
#include <gtest/gtest.h>

#include "platform/runtime/clock.h"
#include "platform/runtime/idle.h"

namespace {

int Draws = 0;
void CountDraw() { ++Draws; }

class ScreensAfterLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockSource(nullptr);
    RunBeforeSleep();  // nothing held from before
    Draws = 0;
    AddBeforeSleep(CountDraw);
  }
  void TearDown() override { RemoveBeforeSleep(CountDraw); }
};

TEST_F(ScreensAfterLineTest, WaitAMomentAndASleepWithoutDeadlineEndsWhenTheyAreDue) {
  IdleWaitUntil(SteadyMilliseconds());
  EXPECT_EQ(Draws, 1) << "with nothing sent to the caller the screens are drawn at once";
  ScreensAfterLine();
  IdleWaitUntil(SteadyMilliseconds());
  EXPECT_EQ(Draws, 1) << "right after the caller's line was written they wait";
  IdleWaitUntil(NoDeadline);  // would never come back if it waited for a descriptor alone
  EXPECT_EQ(Draws, 1);
  IdleWaitUntil(SteadyMilliseconds());
  EXPECT_EQ(Draws, 2) << "once due, the next sleep draws them";
}

TEST_F(ScreensAfterLineTest, ARunOfTheHooksOrAPauseDrawsThemAtOnce) {
  for (void (*now)() : {+[] { RunBeforeSleep(); }, +[] { Delay(0); }}) {
    Draws = 0;
    ScreensAfterLine();
    now();
    EXPECT_EQ(Draws, 1);
    IdleWaitUntil(SteadyMilliseconds());
    EXPECT_EQ(Draws, 2) << "nothing is held any more";
  }
}

TEST_F(ScreensAfterLineTest, NotWhenNobodyWatches) {
  SetScreenWatched(CountDraw, false);  // a console socket with no console attached
  ScreensAfterLine();
  IdleWaitUntil(SteadyMilliseconds());
  EXPECT_EQ(Draws, 1) << "a door nobody watches does not wake again for its screens";
  SetScreenWatched(CountDraw, true);
}

TEST_F(ScreensAfterLineTest, AStandInClockNeverHoldsThem) {
  static const ClockSource Still{[] { return ClockTime{12, 0, 0, 0}; }, [] { return ClockDate{1995, 8, 10}; },
                                 [] { return uint32_t{0}; }, [](int) {}};
  SetClockSource(&Still);
  ScreensAfterLine();
  IdleWaitUntil(SteadyMilliseconds());
  EXPECT_EQ(Draws, 1);
  SetClockSource(nullptr);
}

}  // namespace
