// Console operations in a local call: colour sequences, line ends, the line
// editor and the wait for a key with its limits and sysop keys.
#include <string>

#include "callctl/limits.h"
#include "callctl/status.h"
#include "console/console.h"
#include "door_fixture.h"
#include "test_serial_line.h"
#include "platform/runtime/idle.h"
#include "serial/multitasker.h"

namespace {

TEST(ColourSequence, BuildsResetBlinkBrightForegroundBackground) {
  struct Case {
    int Attribute;
    std::string_view Sequence;
  };
  const Case cases[] = {
      {7, "\x1B[0;37;40m"},        {15, "\x1B[0;1;37;40m"},       {14, "\x1B[0;1;33;40m"},
      {140, "\x1B[0;5;1;31;40m"},  {15 | 1 << 4, "\x1B[0;1;37;44m"}, {0, "\x1B[0;30;40m"},
      {7 | 8 << 4, "\x1B[0;5;37;40m"}, {0x1234, "\x1B[0;31;46m"},  // only the low byte counts
  };
  for (const Case& c : cases) EXPECT_EQ(ColourSequence(c.Attribute).View(), c.Sequence) << c.Attribute;
}

class ConsoleTest : public DoorTest {};

TEST_F(ConsoleTest, WriteLineEndsTheLineInGreyAndKeepsTheColourAround) {
  SetColour(15, 1);
  WriteText("ab");
  WriteLine("cd");
  EXPECT_EQ(Row(1, 1, 4), "abcd");
  EXPECT_EQ(ScreenReadCell(LocalScreen, 4, 1).Attr, 0x1F);
  EXPECT_EQ(ScreenWhereX(LocalScreen), 1);
  EXPECT_EQ(ScreenWhereY(LocalScreen), 2);
  EXPECT_EQ(LocalAttribute(), 0x1F) << "the blue background is set again after the line end";
}

TEST_F(ConsoleTest, WithoutGraphicsNoColourNoCursorMoveAndFormFeedClears) {
  DoorState.GraphicsMode = false;
  uint8_t before = LocalAttribute();
  SetColour(14, 4);
  MoveCursor(10, 10);
  EXPECT_EQ(LocalAttribute(), before);
  EXPECT_EQ(ScreenWhereY(LocalScreen), 1);
  WriteText("xyz");
  ClearScreen();
  EXPECT_EQ(Row(1, 1, 3), "   ");
}

TEST_F(ConsoleTest, MoveCursorGoesRowFirst) {
  MoveCursor(7, 23);
  EXPECT_EQ(ScreenWhereX(LocalScreen), 7);
  EXPECT_EQ(ScreenWhereY(LocalScreen), 23);
  GetForeground();
  SetColour(12, 3);
  EXPECT_EQ(GetForeground(), 12);
  EXPECT_EQ(GetBackground(), 3);
}

struct InputCase {
  const char* Name;
  int Maximum;
  std::string Keys;
  std::string Result;
  std::string Shown;  // row 1 afterwards, trailing blanks cut
};

class InputLineTest : public DoorTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputLineTest, TakesTheLineAndEchoesIt) {
  const InputCase& c = GetParam();
  Type(c.Keys);
  Text line = InputLine(c.Maximum);
  EXPECT_EQ(std::string(line.View()), c.Result);
  std::string shown = Row(1);
  shown.erase(shown.find_last_not_of(' ') + 1);
  EXPECT_EQ(shown, c.Shown);
  EXPECT_EQ(ScreenWhereX(LocalScreen), 1) << "CR ends the line";
  EXPECT_EQ(ScreenWhereY(LocalScreen), c.Result.size() == 80 ? 3 : 2) << "a full row wraps first";
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputLineTest,
    ::testing::Values(
        InputCase{"plain", 24, "hello\r", "hello", "hello"},
        InputCase{"empty", 24, "\r", "", ""},
        InputCase{"cut at the maximum", 5, "abcdefgh\r", "abcde", "abcde"},
        InputCase{"backspace edits", 24, "abc\bd\r", "abd", "abd"},
        InputCase{"delete edits like backspace", 24, "abc\x7F\x7Fz\r", "az", "az"},
        InputCase{"backspace on empty is ignored", 24, "\b\ba\r", "a", "a"},
        InputCase{"room again after a backspace", 3, "abcd\bxy\r", "abx", "abx"},
        InputCase{"control bytes are not taken", 24, "a\x1B[2Jb\x07\x01\tc\r", "a[2Jbc", "a[2Jbc"},
        InputCase{"zero means 80", 0, std::string(90, 'q') + "\r", std::string(80, 'q'),
                  std::string(80, 'q')},
        InputCase{"negative means 80", -5, std::string(81, 'r') + "\r", std::string(80, 'r'),
                  std::string(80, 'r')}),
    [](const auto& param_info) {
      std::string n = param_info.param.Name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

class WaitKeyTest : public DoorTest {};

TEST_F(WaitKeyTest, SysopKeysAreServedAndNeverReachTheCaller) {
  DoorState.MinutesLeft = 10;
  PushExtendedKey(0x41);  // F7: five more minutes
  PushExtendedKey(0x3B);  // F1: swallowed
  Type("x");
  EXPECT_EQ(WaitKey(), 'x');
  EXPECT_EQ(DoorState.MinutesLeft, 15);
  EXPECT_EQ(Row(25, 66, 79), "Time Left : 15");
}

TEST_F(WaitKeyTest, HomeTogglesTheHelpLayoutOnClearedLines) {
  PushExtendedKey(0x47);
  Type("a");
  WaitKey();
  EXPECT_TRUE(DoorState.HelpShown);
  EXPECT_EQ(Row(24, 2, 20), "[F6] Take 5 Minutes");
  EXPECT_EQ(Row(25, 30, 44), "[F10] Chat Mode");
  PushExtendedKey(0x47);
  Type("b");
  WaitKey();
  EXPECT_FALSE(DoorState.HelpShown);
  EXPECT_EQ(Row(24, 20, 29), std::string(10, ' ')) << "the help text is gone";
}

TEST_F(WaitKeyTest, F9EndsTheDoor) {
  PushExtendedKey(0x43);
  EXPECT_EQ(EndInChild([] { WaitKey(); }), 0);
}

// The wait gives the processor up whatever host the door found: on a host
// of no known kind (the code 0) it sleeps in the kernel all the same.
int Sleeps = 0;
void CountSleep() { ++Sleeps; }

TEST_F(WaitKeyTest, SleepsOnAHostOfNoKnownKind) {
  DoorState.Multitasker = HostCode::None;
  FakeClock::StepSeconds = 1;
  Sleeps = 0;
  AddBeforeSleep(CountSleep);
  EXPECT_EQ(EndInChild([] { WaitKey(); }, [] { EXPECT_GT(Sleeps, 0) << "the wait never slept"; }), 0);
  RemoveBeforeSleep(CountSleep);
}

TEST_F(WaitKeyTest, ThreeIdleMinutesEndTheCall) {
  FakeClock::StepSeconds = 1;
  int32_t start = FakeClock::Seconds;
  EXPECT_EQ(EndInChild([] { WaitKey(); },
                       [&] {
                         EXPECT_NE(ScreenText().find("Keyboard input time has expired!"), std::string::npos);
                         EXPECT_GE(FakeClock::Seconds - start, 183) << "three ticks of more than 60 seconds each";
                         EXPECT_EQ(FakeClock::DelayedMilliseconds, 1000);
                         // The message goes out from row 23 and scrolls up with its line end.
                         EXPECT_EQ(Row(22, 1, 32), "Keyboard input time has expired!");
                         EXPECT_EQ(ScreenReadCell(LocalScreen, 1, 22).Attr, 0x0E) << "in yellow";
                       }),
            0);
}

TEST_F(WaitKeyTest, UsedUpMinutesEndTheCallOnTheFirstPass) {
  DoorState.MinutesLeft = 0;
  EXPECT_EQ(EndInChild([] { WaitKey(); },
                       [] {
                         EXPECT_NE(ScreenText().find("Sorry, your time has expired!"), std::string::npos);
                         EXPECT_EQ(ScreenText().find("Keyboard input"), std::string::npos);
                       }),
            0);
}

TEST_F(WaitKeyTest, TakingMinutesAwayEndsTheCallAtTheNextPass) {
  DoorState.MinutesLeft = 10;
  PushExtendedKey(0x40);
  PushExtendedKey(0x40);
  PushExtendedKey(0x40);
  EXPECT_EQ(EndInChild([] { WaitKey(); },
                       [] {
                         EXPECT_EQ(DoorState.MinutesLeft, -5);
                         EXPECT_NE(ScreenText().find("Sorry, your time has expired!"), std::string::npos);
                       }),
            0);
}

TEST_F(WaitKeyTest, AKeyEveryFewMinutesKeepsTheCallGoing) {
  FakeClock::StepSeconds = 1;
  for (int i = 0; i < 5; ++i) {
    Type("k");
    EXPECT_EQ(WaitKey(), 'k');
    FakeClock::Seconds += 170;
  }
}

TEST_F(WaitKeyTest, AnInactivityTickCountsAcrossMidnight) {
  FakeClock::Seconds = 23 * 3600 + 59 * 60 + 30;
  DoorState.CallStartTime = CallTime{23, 59, 30, 0};
  FakeClock::StepSeconds = 1;
  EXPECT_EQ(EndInChild([] { WaitKey(); },
                       [] { EXPECT_NE(ScreenText().find("Keyboard input time has expired!"), std::string::npos); }),
            0);
}

// The wait sleeps until the moment this gives: it must be the first second
// at which one of the checks, as the wait makes them, comes out true.
TEST_F(WaitKeyTest, SleepsExactlyUntilTheFirstCheckThatComesDue) {
  struct Case {
    const char* Name;
    int32_t Now, TickBase, Start;
    int16_t MinutesLeft;
  };
  const Case cases[] = {
      {"a fresh wait", 36000, 36000, 36000, 60},
      {"half a minute into the wait", 36000, 35970, 35000, 60},
      {"the last minute runs out before the tick", 36030, 36030, 36000, 1},
      {"the minutes run out at the second boundary", 36000, 35998, 35945, 2},
      {"across midnight", 86390, 86370, 86370, 1},
      {"a call in its second day", 200, 200, 300, 1441},
      {"more minutes than a day has", 36000, 36000, 36000, 2000},
      {"the clock went back", 1000, 2000, 1000, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DoorState.CallStartTime = CallTime{static_cast<int16_t>(c.Start / 3600), static_cast<int16_t>(c.Start / 60 % 60),
                                       static_cast<int16_t>(c.Start % 60), 0};
    DoorState.MinutesLeft = c.MinutesLeft;
    int32_t first = 0;
    for (int32_t at = 1; at <= 62 && first == 0; ++at) {
      FakeClock::Seconds = (c.Now + at) % 86400;
      if (ElapsedSeconds(c.TickBase, FakeClock::Seconds) > 60 || MinutesRemaining() < 1) first = at;
    }
    EXPECT_EQ(SecondsToNextCallCheck(c.Now, c.TickBase, c.Start, c.MinutesLeft), first);
  }
}

// The caller's echo: keys that came together are echoed in one write; a key
// that comes alone is echoed before the door sleeps for the next one.
std::string SentAtSleep;
void TypeWhenTheDoorSleeps() {
  SentAtSleep = MemoryLine::Sent;
  MemoryLine::Receive("b\r");
}

class EchoTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    Open("fd:3");
    DoorState.BaudRate = 38400;
    DoorState.GraphicsMode = false;
  }
};

TEST_F(EchoTest, KeysThatCameTogetherAreEchoedInOneWrite) {
  MemoryLine::Receive("abc\b\r");
  EXPECT_EQ(std::string(InputLine(24).View()), "ab");
  FlushOutput();
  EXPECT_EQ(MemoryLine::Sent, "abc\b \b\r\n");
  EXPECT_EQ(MemoryLine::Writes, 1);
}

TEST_F(EchoTest, AKeyThatComesAloneIsEchoedBeforeTheDoorSleeps) {
  MemoryLine::Receive("a");
  SentAtSleep = "never slept";
  AddBeforeSleep(TypeWhenTheDoorSleeps);
  EXPECT_EQ(std::string(InputLine(24).View()), "ab");
  RemoveBeforeSleep(TypeWhenTheDoorSleeps);
  EXPECT_EQ(SentAtSleep, "a");
}

}  // namespace
