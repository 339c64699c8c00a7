// The serial driver against an in-memory line: the UART arithmetic, the
// receive ring, XON/XOFF, the network Enter rule, carrier, the send budget
// and the gathering of output.
#include <string>

#include "platform/runtime/clock.h"
#include "platform/runtime/idle.h"
#include "serial/ring.h"
#include "serial/uart.h"
#include "test_serial_line.h"

namespace {

using namespace std::string_literals;

TEST(UartArithmetic, PortTableWithStandardAndNonstandardIrq) {
  struct Case {
    int Port, Irq;
    uint16_t Base;
    uint8_t Vector, Mask;
    uint16_t Controller;
    bool Second;
  };
  const Case cases[] = {
      {1, 0, 0x3F8, 0x0C, 0x10, 0x20, false}, {2, 0, 0x2F8, 0x0B, 0x08, 0x20, false},
      {3, 0, 0x3E8, 0x0C, 0x10, 0x20, false}, {4, 0, 0x2E8, 0x0B, 0x08, 0x20, false},
      {1, 5, 0x3F8, 0x0D, 0x20, 0x20, false}, {2, 10, 0x2F8, 0x72, 0x04, 0xA0, true},
      {3, 7, 0x3E8, 0x0F, 0x80, 0x20, false}, {4, 15, 0x2E8, 0x77, 0x80, 0xA0, true},
      {0, 0, 0, 0, 0, 0, false},              {5, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    PortAddress a = PortAddressFor(c.Port, c.Irq);
    EXPECT_EQ(a.Base, c.Base) << c.Port << "/" << c.Irq;
    EXPECT_EQ(a.Vector, c.Vector) << c.Port << "/" << c.Irq;
    EXPECT_EQ(a.MaskBit, c.Mask) << c.Port << "/" << c.Irq;
    EXPECT_EQ(a.ControllerBase, c.Controller) << c.Port << "/" << c.Irq;
    EXPECT_EQ(a.SecondController, c.Second) << c.Port << "/" << c.Irq;
  }
}

TEST(UartArithmetic, FifoTriggerLevels) {
  const std::pair<int, uint8_t> cases[] = {{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1}, {0, 0}, {2, 0}, {16, 0}};
  for (auto [level, value] : cases) EXPECT_EQ(FifoControlFor(level), value) << level;
}

class SerialTest : public LineTest {};

TEST_F(SerialTest, LineParametersGiveDivisorLineControlAndTheRateThatRuns) {
  struct Case {
    int32_t Speed;
    int16_t Data, Parity, Stop;
    uint16_t Divisor;
    uint8_t LineControl;
    int32_t Rate;
  };
  const Case cases[] = {
      {38400, 8, 0, 1, 3, 0x03, 38400}, {2400, 7, 1, 1, 48, 0x1A, 2400}, {9600, 8, 2, 2, 12, 0x0F, 9600},
      {33600, 8, 0, 1, 3, 0x03, 38400}, {14400, 8, 0, 1, 8, 0x03, 14400}, {115200, 5, 0, 1, 1, 0x00, 115200},
  };
  Open("com", 1);
  for (const Case& c : cases) {
    SetLineParameters(c.Speed, c.Data, c.Parity, c.Stop);
    EXPECT_EQ(PortDivisor(), c.Divisor) << c.Speed;
    EXPECT_EQ(PortLineControl(), c.LineControl) << c.Speed;
    EXPECT_EQ(MemoryLine::Rate, c.Rate) << c.Speed;
    EXPECT_EQ(MemoryLine::LineControl, c.LineControl) << c.Speed;
  }
}

TEST_F(SerialTest, SpeedZeroAndFormatsOutOfRangeLeaveTheirSettingAlone) {
  struct Case {
    int32_t Speed;
    int16_t Data, Parity, Stop;
    uint16_t Divisor;
    uint8_t LineControl;
  };
  // Each after 2400/7/1/1 (divisor 48, line control 0x1A).
  const Case cases[] = {{0, 8, 0, 1, 48, 0x03},    {9600, 4, 0, 1, 12, 0x1A}, {9600, 9, 0, 1, 12, 0x1A},
                        {9600, 8, 3, 1, 12, 0x1A}, {9600, 8, -1, 1, 12, 0x1A}, {9600, 8, 0, 0, 12, 0x1A},
                        {9600, 8, 0, 3, 12, 0x1A}};
  Open("com", 2);
  for (const Case& c : cases) {
    SetLineParameters(2400, 7, 1, 1);
    SetLineParameters(c.Speed, c.Data, c.Parity, c.Stop);
    EXPECT_EQ(PortDivisor(), c.Divisor) << c.Speed << "/" << c.Data << c.Parity << c.Stop;
    EXPECT_EQ(PortLineControl(), c.LineControl) << c.Speed << "/" << c.Data << c.Parity << c.Stop;
    EXPECT_EQ(MemoryLine::Rate, c.Speed == 0 ? 0 : 9600) << "rate 0 leaves the line's speed";
    EXPECT_EQ(MemoryLine::LineControl, c.LineControl == 0x1A ? -1 : 0x03) << "-1 leaves the format";
  }
}

TEST_F(SerialTest, ComPortOutsideOneToFourOpensNothing) {
  for (int16_t port : {int16_t{0}, int16_t{5}, int16_t{-1}}) {
    Open("com", port);
    EXPECT_FALSE(PortOpen()) << port;
    SetLineParameters(2400, 8, 0, 1);
    SendString("lost");
    EXPECT_EQ(MemoryLine::Formats, 0);
    EXPECT_EQ(ReadByte(), 255);
    EXPECT_FALSE(ByteWaiting());
    EXPECT_FALSE(CarrierPresent());
  }
  EXPECT_EQ(MemoryLine::Writes, 0);
}

TEST_F(SerialTest, NetworkLinesOpenWhateverThePortNumber) {
  for (const char* kind : {"stdio", "fd:5", "telnet:7"}) {
    Open(kind, 0);
    EXPECT_TRUE(PortOpen()) << kind;
    EXPECT_TRUE(NetworkLine(LineChoiceFromEnvironment().Kind)) << kind;
    ClosePort();
  }
  setenv("SAGEPOST_LINE", "com", 1);
  EXPECT_FALSE(NetworkLine(LineChoiceFromEnvironment().Kind));
}

TEST_F(SerialTest, ADeviceThatCannotBeOpenedIsReportedWithItsName) {
  MemoryLine::Refuse = true;
  setenv("SAGEPOST_COM3", "/dev/modem-of-node-3", 1);
  setenv("SAGEPOST_LINE", "com", 1);
  Text problem;
  EXPECT_FALSE(OpenPort(LineChoiceFromEnvironment(), 3, 0, problem));
  unsetenv("SAGEPOST_COM3");
  EXPECT_FALSE(PortOpen());
  EXPECT_EQ(problem, "ERROR: Unable to open serial port COM3 (/dev/modem-of-node-3): Permission denied");
}

TEST_F(SerialTest, TheSystemReasonComesFromTheDeviceItself) {
  SetLineOpener(nullptr);
  setenv("SAGEPOST_COM1", "/nonexistent/ttyS9", 1);
  setenv("SAGEPOST_LINE", "com", 1);
  Text problem;
  EXPECT_FALSE(OpenPort(LineChoiceFromEnvironment(), 1, 0, problem));
  unsetenv("SAGEPOST_COM1");
  EXPECT_EQ(problem, "ERROR: Unable to open serial port COM1 (/nonexistent/ttyS9): No such file or directory");
}

TEST(ComDevice, NamedByTheEnvironmentElseTheStandardDevice) {
  unsetenv("SAGEPOST_COM2");
  EXPECT_EQ(ComDevicePath(2), "/dev/ttyS1");
  setenv("SAGEPOST_COM2", "/dev/ttyUSB0", 1);
  EXPECT_EQ(ComDevicePath(2), "/dev/ttyUSB0");
  unsetenv("SAGEPOST_COM2");
  EXPECT_EQ(ComDevicePath(4), "/dev/ttyS3");
}

TEST(LineChoice, ParsesTheKindsAndRefusesTheRest) {
  struct Case {
    const char* Value;
    LineKind Kind;
    int Fd;
  };
  const Case cases[] = {
      {nullptr, LineKind::Com, -1},      {"com", LineKind::Com, -1},         {"stdio", LineKind::Stdio, -1},
      {"fd:3", LineKind::Fd, 3},         {"telnet:12", LineKind::Telnet, 12}, {"fd:", LineKind::Unknown, -1},
      {"fd:3x", LineKind::Unknown, -1},  {"telnet", LineKind::Unknown, -1},  {"STDIO", LineKind::Unknown, -1},
      {"", LineKind::Unknown, -1},
  };
  for (const Case& c : cases) {
    LineChoice l = ParseLineChoice(c.Value);
    EXPECT_EQ(l.Kind, c.Kind) << (c.Value ? c.Value : "(unset)");
    if (c.Fd >= 0) {
      EXPECT_EQ(l.Fd, c.Fd);
    }
  }
}

TEST_F(SerialTest, AnUnknownLineIsReported) {
  setenv("SAGEPOST_LINE", "modem", 1);
  Text problem;
  EXPECT_FALSE(OpenPort(LineChoiceFromEnvironment(), 1, 0, problem));
  EXPECT_FALSE(PortOpen());
  EXPECT_EQ(problem, "ERROR: Unknown caller line SAGEPOST_LINE=modem (com, stdio, fd:N or telnet:N expected)");
}

// --- receiving ---

TEST_F(SerialTest, RingKeepsOrderAcrossTheWrapAndDropsWhatFindsItFull) {
  Open("com");
  std::string all;
  for (int round = 0; round < 3; ++round) {  // 3 x 700 bytes: the indices wrap past 1023
    std::string chunk;
    for (int i = 0; i < 700; ++i) chunk += static_cast<char>('a' + (round * 700 + i) % 26);
    MemoryLine::Receive(chunk);
    all += chunk;
    EXPECT_EQ(Drain(), chunk) << round;
  }
  std::string burst(1100, 'x');
  for (int i = 0; i < 1100; ++i) burst[i] = static_cast<char>('A' + i % 26);
  MemoryLine::Receive(burst);
  EXPECT_EQ(Drain(), burst.substr(0, 1023)) << "1023 bytes fit; the rest is dropped, not the oldest";
  EXPECT_EQ(ReadByte(), 255) << "empty ring";
  MemoryLine::Receive("z");
  EXPECT_EQ(Drain(), "z") << "an empty read changed nothing";
}

struct FlowCase {
  const char* Name;
  std::string Received;
  std::string Stored;
  bool Paused;
};

TEST_F(SerialTest, XonXoffControlThePauseAndAreNeverStored) {
  const FlowCase cases[] = {
      {"XOFF then A", "\x13" "A", "A", false}, {"XON alone", "\x11", "", false},
      {"XOFF alone", "\x13", "", true},        {"A then XOFF", "A\x13", "A", true},
      {"XOFF XON", "\x13\x11", "", false},     {"XOFF twice, XON", "\x13\x13\x11" "b", "b", false},
      {"NUL resumes", "\x13"s + '\0', "\0"s, false},
  };
  Open("com");
  for (const FlowCase& c : cases) {
    MemoryLine::Receive("\x11");
    MemoryLine::Receive(c.Received);
    EXPECT_EQ(Drain(), c.Stored) << c.Name;
    EXPECT_EQ(OutputPaused(), c.Paused) << c.Name;
  }
}

TEST_F(SerialTest, NetworkCallersEnterArrivesAsOneCr) {
  struct Case {
    std::string Received, Network, Com;
  };
  const Case cases[] = {
      {"a\r\nb", "a\rb", "a\r\nb"},
      {"a\r"s + '\0' + "b", "a\rb", "a\r"s + '\0' + "b"},
      {"a\nb", "a\rb", "a\nb"},
      {"\r\r\n", "\r\r", "\r\r\n"},
      {"\n\n", "\r\r", "\n\n"},
      {"\0\0"s, "\0\0"s, "\0\0"s},
  };
  for (const char* kind : {"fd:3", "com"}) {
    Open(kind);
    for (const Case& c : cases) {
      MemoryLine::Receive(c.Received);
      EXPECT_EQ(Drain(), kind == std::string("com") ? c.Com : c.Network) << kind;
    }
    // CR and LF in separate pieces are still one Enter.
    MemoryLine::Receive("x\r");
    MemoryLine::Receive("\ny");
    EXPECT_EQ(Drain(), kind == std::string("com") ? "x\r\ny" : "x\ry") << kind;
    ClosePort();
  }
}

// --- carrier ---

TEST_F(SerialTest, CarrierGoesWithModemLinesHangUpOrAFailedWrite) {
  struct Case {
    const char* Name;
    void (*Lose)();
  };
  const Case cases[] = {
      {"modem lines drop DCD", [] { MemoryLine::Carrier = false; }},
      {"the receiver sees the hang-up", [] { MemoryLine::HangUp(); }},
      {"a write fails", [] {
         MemoryLine::Gone = true;
         SendString("x");
         FlushOutput();
       }},
  };
  for (const Case& c : cases) {
    MemoryLine::Reset();
    Open("com");
    EXPECT_TRUE(CarrierPresent()) << c.Name;
    c.Lose();
    EXPECT_FALSE(CarrierPresent()) << c.Name;
    // A line that is gone never holds the door: nothing waits, nothing is written.
    MemoryLine::Gone = false;
    MemoryLine::FullAttempts = 1 << 30;
    MemoryLine::Receive("\x13");
    SendString(Text(std::string(300, 'y')));
    FlushOutput();
    ClosePort();
    EXPECT_EQ(MemoryLine::Waits, 0) << c.Name;
    EXPECT_TRUE(MemoryLine::Closed) << c.Name;
  }
}

// --- sending ---

TEST_F(SerialTest, OutputIsGatheredInOrderAndSentBeforeEverySleep) {
  Open("fd:3");
  for (int i = 0; i < 100; ++i) SendString(Text(std::string(30, static_cast<char>('0' + i % 10))));
  EXPECT_EQ(MemoryLine::Writes, 0) << "nothing goes out byte by byte";
  RunBeforeSleep();
  ASSERT_EQ(MemoryLine::Sent.size(), 3000u);
  EXPECT_EQ(MemoryLine::Writes, 1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(MemoryLine::Sent[i * 30 + 29], '0' + i % 10);
}

TEST_F(SerialTest, AFullGatheringGoesOutAndPartialWritesKeepTheOrder) {
  Open("com");
  MemoryLine::MaxPerWrite = 1000;
  std::string expected;
  for (int i = 0; i < 160; ++i) {  // more than the gathering holds
    std::string piece(250, static_cast<char>('a' + i % 26));
    expected += piece;
    SendString(Text(piece));
  }
  EXPECT_GE(MemoryLine::Sent.size(), 32768u) << "a full buffer is written without waiting for a sleep";
  EXPECT_LT(MemoryLine::Sent.size(), 40000u);
  ClosePort();
  EXPECT_EQ(MemoryLine::Sent, expected) << "the close sends what is still gathered";
}

TEST_F(SerialTest, APausedLineHoldsTheSendUntilTheCallerSendsAByte) {
  struct Case {
    const char* Name;
    std::string Resume;
    std::string Stored;
    void (*Send)();
  };
  // The sleep's own send waits too: the door does not run on into its waits
  // (a probe's answer time, the call limits) with its output held.
  const Case cases[] = {{"XON, before a sleep", "\x11", "", RunBeforeSleep},
                        {"any byte, before a sleep", "k", "k", RunBeforeSleep},
                        {"any byte, flushed", "k", "k", FlushOutput}};
  for (const Case& c : cases) {
    MemoryLine::Reset();
    Open("fd:3");
    static std::string resume;
    resume = c.Resume;
    MemoryLine::Receive("\x13");
    SendString("board");
    MemoryLine::OnWait = [](int waits) {
      EXPECT_EQ(MemoryLine::Sent, "") << "nothing goes out while paused";
      if (waits == 3) MemoryLine::Receive(resume);
    };
    c.Send();
    EXPECT_EQ(MemoryLine::Sent, "board") << c.Name;
    EXPECT_EQ(MemoryLine::Waits, 3) << c.Name << ": the pause sleeps until the byte comes";
    EXPECT_EQ(Drain(), c.Stored) << c.Name;
    ClosePort();
  }
}

TEST_F(SerialTest, CarrierLostWhilePausedEndsThePauseAndDropsTheOutput) {
  Open("com");
  MemoryLine::Receive("\x13");
  SendString("never seen");
  MemoryLine::OnWait = [](int) { MemoryLine::HangUp(); };
  FlushOutput();
  EXPECT_EQ(MemoryLine::Sent, "");
  EXPECT_EQ(MemoryLine::Waits, 1);
}

TEST_F(SerialTest, AByteTheLineDoesNotTakeWithinTheBudgetIsDropped) {
  struct Case {
    const char* Line;
    bool ClearToSend;
    int FullAttempts;
    std::string Sent;
  };
  // Each failed attempt sleeps to the next tick; the budget is 2160 ticks a
  // byte. A serial device with CTS raised is paced or held for an XOFF by the
  // kernel: nothing is dropped however long that lasts.
  const Case cases[] = {{"fd:3", true, 0, "abc"},    {"fd:3", true, 2100, "abc"}, {"fd:3", true, 2200, "bc"},
                        {"fd:3", true, 4400, "c"},   {"fd:3", true, 7000, ""},    {"com", false, 2200, "bc"},
                        {"com", false, 7000, ""},    {"com", true, 7000, "abc"}};
  for (const Case& c : cases) {
    MemoryLine::Reset();
    MemoryLine::ClearToSend = c.ClearToSend;
    Open(c.Line);
    MemoryLine::FullAttempts = c.FullAttempts;
    SendString("abc");
    FlushOutput();
    EXPECT_EQ(MemoryLine::Sent, c.Sent) << c.Line << " " << c.ClearToSend << " " << c.FullAttempts;
    ClosePort();
  }
}

// While the line holds a send, the upper part is told after each sleep, the
// first time that the hold begins (it watches the call's limits there); once
// the door is ending, what the line has not taken in time is given up and
// the upper part is told no more.
struct HeldCalls {
  static inline int Calls = 0, Begins = 0;
  static void Hook(bool begins) {
    ++Calls;
    if (begins) ++Begins;
    if (Calls == 5) MemoryLine::Receive("\x11");  // the pause ends
  }
};

TEST_F(SerialTest, AHeldSendTellsTheUpperPartAndTheEndingGivesItUp) {
  struct Case {
    const char* Name;
    const char* Line;
    bool Paused;       // else the line takes nothing for FullAttempts writes
    int FullAttempts;  // a serial device with CTS raised drops nothing meanwhile
    bool Ending;
    std::string Sent;
    int Calls;
  };
  const Case cases[] = {
      {"paused", "fd:3", true, 0, false, "held", 5},
      {"line full", "com", false, 4, false, "held", 4},
      {"paused at the ending", "fd:3", true, 0, true, "", 0},
      {"line full at the ending", "com", false, 1 << 30, true, "", 0},
  };
  for (const Case& c : cases) {
    MemoryLine::Reset();
    Open(c.Line);
    HeldCalls::Calls = HeldCalls::Begins = 0;
    SetSendHeldHook(HeldCalls::Hook);
    if (c.Paused) MemoryLine::Receive("\x13");
    MemoryLine::FullAttempts = c.FullAttempts;
    if (c.Ending) GiveUpSendsAfter(20);
    SendString("held");
    FlushOutput();
    EXPECT_EQ(MemoryLine::Sent, c.Sent) << c.Name;
    EXPECT_EQ(HeldCalls::Calls, c.Calls) << c.Name;
    EXPECT_EQ(HeldCalls::Begins, c.Calls > 0 ? 1 : 0) << c.Name;
    SetSendHeldHook(nullptr);
    MemoryLine::FullAttempts = 0;
    ClosePort();
  }
}

// The upper part may end the door from inside a held send: the ending's
// message and the close go out after what the send had written already,
// never again from the start.
TEST_F(SerialTest, WhatAnEndingSendsFromInsideAHeldSendFollowsWhatWentOut) {
  Open("fd:3");
  MemoryLine::FullAfter = 2;
  SetSendHeldHook([](bool) {
    MemoryLine::FullAfter = -1;
    GiveUpSendsAfter(1000);
    SendString("!");
    FlushOutput();
  });
  SendString("held");
  FlushOutput();
  EXPECT_EQ(MemoryLine::Sent, "held!");
  SetSendHeldHook(nullptr);
}

// The catcher of cursor reports takes them only until its asker's moment is
// over, or until the door asks again; what it holds of one goes on in order
// when it stands aside.
TEST_F(SerialTest, CursorReportsAreCaughtOnlyWhileTheirAskerWaits) {
  struct Case {
    const char* Name;
    int64_t Until;  // from now
    bool AskedAgain;
    std::string First, Then, Stored;
    int Caught;
  };
  const Case cases[] = {
      {"in the window", 60000, false, "a\x1B[5;5R", "b", "ab", 1},
      {"after it", -1, false, "a\x1B[5;5R", "b", "a\x1B[5;5Rb", 0},
      {"asked again", 60000, true, "a\x1B[5;5R", "b", "a\x1B[5;5Rb", 0},
      {"half a report when asked again", 60000, true, "a\x1B[5", ";5Rb", "a\x1B[5;5Rb", 0},
  };
  Open("fd:3");
  for (const Case& c : cases) {
    CatchCursorReports(2, SteadyMilliseconds() + c.Until);
    if (c.AskedAgain && c.First.find('R') != std::string::npos) StopCatchingCursorReports();
    MemoryLine::Receive(c.First);
    if (c.AskedAgain) StopCatchingCursorReports();
    MemoryLine::Receive(c.Then);
    EXPECT_EQ(Drain(), c.Stored) << c.Name;
    CursorReport at[2];
    EXPECT_EQ(CursorReportsCaught(at, 2), c.Caught) << c.Name;
  }
}

// The receiver is offered no more than the ring can take, counting the bytes
// the catcher holds: a read of all that room after a held "ESC [12;34" keeps
// the paste's last byte, its Enter.
TEST_F(SerialTest, TheRoomOfferedCountsWhatTheCatcherHolds) {
  Open("fd:3");
  CatchCursorReports(2, SteadyMilliseconds() + 60000);
  MemoryLine::Receive("\x1B[12;34");
  const int room = MemoryLine::Events.Room();
  std::string paste(static_cast<size_t>(room - 1), 'p');
  paste += '\r';
  const uint32_t dropped = ReceivedBytesDropped();
  MemoryLine::Receive(paste);
  EXPECT_EQ(ReceivedBytesDropped(), dropped);
  EXPECT_EQ(Drain(), "\x1B[12;34" + paste);
}

// --- the caller's character set ---

TEST_F(SerialTest, AUtf8CallerGetsEachGlyphWholeInTheSameWrites) {
  struct Case {
    const char* Charset;  // nullptr: unset
    int FullAttempts;     // before the line takes anything (2160 ticks drop a byte)
    std::string Sent;
  };
  const std::string door = "A\xB0\x82\x1B[1;37m\xFF\r\n";
  const Case cases[] = {
      {nullptr, 0, door},
      {"cp437", 0, door},
      {"utf-8", 0, "A\u2591\u00E9\x1B[1;37m\u00A0\r\n"},
      {"utf-8", 2200, "\u2591\u00E9\x1B[1;37m\u00A0\r\n"},
  };
  for (const Case& c : cases) {
    MemoryLine::Reset();
    if (c.Charset != nullptr) setenv("SAGEPOST_CHARSET", c.Charset, 1);
    Open("fd:3");
    MemoryLine::FullAttempts = c.FullAttempts;
    SendString(Text(door));
    FlushOutput();
    EXPECT_EQ(MemoryLine::Sent, c.Sent) << (c.Charset ? c.Charset : "unset") << " " << c.FullAttempts;
    EXPECT_EQ(MemoryLine::Writes, 1) << (c.Charset ? c.Charset : "unset");
    ClosePort();
    unsetenv("SAGEPOST_CHARSET");
  }
  // A glyph the line does not take within the budget goes whole.
  MemoryLine::Reset();
  setenv("SAGEPOST_CHARSET", "utf-8", 1);
  Open("fd:3");
  MemoryLine::FullAttempts = 2200;
  SendString(Text("\xB0z"));
  FlushOutput();
  EXPECT_EQ(MemoryLine::Sent, "z");
}

TEST_F(SerialTest, AUtf8CallersCharactersAreJoinedAcrossReads) {
  setenv("SAGEPOST_CHARSET", "utf-8", 1);
  for (const char* kind : {"fd:3", "com"}) {
    Open(kind);
    MemoryLine::Receive("Caf\xC3");
    EXPECT_EQ(Drain(), "Caf");
    MemoryLine::Receive("\xA9 \xE2");
    MemoryLine::Receive("\x96");
    MemoryLine::Receive("\x91\r");
    EXPECT_EQ(Drain(), "\x82 \xB0\r") << kind;
    ClosePort();
  }
  // XOFF is still a pause, CR LF still one Enter.
  Open("fd:3");
  MemoryLine::Receive("\xC3\xA9\r\n\x13");
  EXPECT_TRUE(OutputPaused());
  EXPECT_EQ(Drain(), "\x82\r");
}

TEST_F(SerialTest, ASerialSendEndsWhenTheDeviceHasSentItAll) {
  struct Case {
    bool ClearToSend;
    int Unsent;
    int Waits;
  };
  // With CTS low the wait ends with the budget; the door goes on and the
  // device sends the rest when CTS comes back.
  const Case cases[] = {{true, 0, 0}, {true, 40, 40}, {true, 5000, 5000}, {false, 5000, 2160}};
  for (const Case& c : cases) {
    MemoryLine::Reset();
    MemoryLine::ClearToSend = c.ClearToSend;
    Open("com");
    SendString("x");
    MemoryLine::Unsent = c.Unsent;
    RunBeforeSleep();
    EXPECT_EQ(MemoryLine::Sent, "x");
    EXPECT_NEAR(MemoryLine::Waits, c.Waits, 2) << c.ClearToSend << " " << c.Unsent;
    ClosePort();
  }
}

}  // namespace
