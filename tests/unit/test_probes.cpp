// The ANSI and RIP probes against an in-memory line, on a stand-in tick
// counter that moves one tick at every look and delivers the terminal's
// answer at the tick it is due.
#include <string>
#include <vector>

#include "console/console.h"
#include "console/probes.h"
#include "test_serial_line.h"

namespace {

using namespace std::string_literals;

const std::string AnsiProbe = "\x1B[6n\b \b\b \b\b \b\b \b";
const std::string RipProbe = "\x1B[!\b \b\b \b\b \b";

struct Arrival {
  uint32_t Tick;
  std::string Bytes;  // empty: the caller hangs up
};

struct AnswerClock {
  static inline uint32_t Ticks = 0;
  static inline std::vector<Arrival> Due;
  static uint32_t Tick() {
    ++Ticks;
    for (const Arrival& a : Due) {
      if (a.Tick != Ticks) continue;
      if (a.Bytes.empty())
        MemoryLine::HangUp();
      else
        MemoryLine::Receive(a.Bytes);
    }
    return Ticks;
  }
  static inline const ClockSource Source{FakeClock::Time, FakeClock::Day, Tick, FakeClock::Pause};
};

class ProbeTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    AnswerClock::Ticks = 0;
    AnswerClock::Due.clear();
    SetClockSource(&AnswerClock::Source);
    Open("com");
  }
};

TEST_F(ProbeTest, LocalCallAnswersAtOnceAndSendsNothing) {
  DoorState.BaudRate = 0;
  EXPECT_TRUE(DetectAnsi());
  EXPECT_FALSE(DetectRip());
  EXPECT_EQ(MemoryLine::Sent, "");
  EXPECT_EQ(AnswerClock::Ticks, 0u);
}

struct ProbeCase {
  const char* Name;
  bool Rip;
  int32_t Baud;
  std::vector<Arrival> Answer;
  std::string TypedAhead;
  bool Result;
  std::string LeftInRing;
};

TEST_F(ProbeTest, DecideByTheFirstByteWithinTheirWait) {
  const ProbeCase cases[] = {
      {"RIP terminal answers", true, 2400, {{20, "RIPSCRIP015400"}}, "", true, ""},
      {"ANSI answer 5 s late at 1200", false, 1200, {{90, "\x1B[25;80R"}}, "", true, ""},
      {"ANSI answer 4 s late at 2400", false, 2400, {{72, "\x1B[25;80R"}}, "", false, ""},
      {"no answer", false, 9600, {}, "", false, ""},
      {"a key instead of an answer", true, 9600, {{10, "xyz"}}, "", false, "yz"},
      {"an ANSI answer to the RIP probe", true, 9600, {{10, "\x1B[0R"}}, "", false, "[0R"},
      {"typed ahead is no answer", true, 2400, {}, "R", false, ""},
      {"typed ahead goes, the answer counts", false, 2400, {{5, "\x1B[1;1R"}}, "abc", true, ""},
      {"answer in pieces within a second", false, 2400, {{10, "\x1B[1;"}, {25, "1R"}, {40, "tail"}}, "", true, ""},
  };
  for (const ProbeCase& c : cases) {
    DoorState.BaudRate = c.Baud;
    AnswerClock::Ticks = 0;
    AnswerClock::Due = c.Answer;
    MemoryLine::Sent.clear();
    MemoryLine::Receive(c.TypedAhead);
    EXPECT_EQ(c.Rip ? DetectRip() : DetectAnsi(), c.Result) << c.Name;
    EXPECT_EQ(MemoryLine::Sent, c.Rip ? RipProbe : AnsiProbe) << c.Name;
    EXPECT_EQ(Drain(), c.LeftInRing) << c.Name;
  }
}

// The request and its backspaces go to the caller's terminal alone: on the
// sysop's screen the backspaces would rub out the end of the question that
// stands left of the cursor.
TEST_F(ProbeTest, TheSysopsScreenIsLeftAsItWas) {
  for (bool rip : {false, true}) {
    SCOPED_TRACE(rip ? "RIP" : "ANSI");
    ScreenReset(LocalScreen);
    ScreenSetWindow(LocalScreen, 1, 1, 80, 23);
    WriteLocal("\x1B[22;1HWould You like to Add, Ann [y/N]? ");
    const std::string before = ScreenText();
    const int column = ScreenWhereX(LocalScreen), row = ScreenWhereY(LocalScreen);
    DoorState.BaudRate = 9600;
    AnswerClock::Ticks = 0;
    MemoryLine::Sent.clear();
    EXPECT_FALSE(rip ? DetectRip() : DetectAnsi());
    EXPECT_EQ(MemoryLine::Sent, rip ? RipProbe : AnsiProbe);
    EXPECT_EQ(ScreenText(), before);
    EXPECT_EQ(ScreenWhereX(LocalScreen), column);
    EXPECT_EQ(ScreenWhereY(LocalScreen), row);
  }
}

TEST_F(ProbeTest, TheWaitLastsAboutThreeOrSixSeconds) {
  const std::pair<int32_t, uint32_t> cases[] = {{300, 108}, {2399, 108}, {2400, 54}, {38400, 54}};
  for (auto [baud, ticks] : cases) {
    DoorState.BaudRate = baud;
    AnswerClock::Ticks = 0;
    EXPECT_FALSE(DetectRip()) << baud;
    EXPECT_NEAR(AnswerClock::Ticks, ticks, 3) << baud;
  }
}

TEST_F(ProbeTest, CarrierLostDuringTheWaitEndsTheDoorWithoutAMessage) {
  const std::vector<Arrival> cases[] = {
      {{10, ""}},                       // waiting for the first byte
      {{5, "\x1B[2"}, {10, ""}},        // swallowing the answer
  };
  for (const auto& arrivals : cases) {
    ClosePort();
    MemoryLine::Reset();
    Open("com");
    DoorState.BaudRate = 9600;
    AnswerClock::Ticks = 0;
    AnswerClock::Due = arrivals;
    EXPECT_EQ(EndInChild([] { DetectAnsi(); },
                         [] { EXPECT_EQ(MemoryLine::Sent, AnsiProbe) << "nothing but the probe"; }),
              0);
  }
}

}  // namespace
