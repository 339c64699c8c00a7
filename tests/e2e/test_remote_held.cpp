// Callers and nodes that hold the door where no key can come: a caller who
// stays connected but stops reading, one who pauses the line with XOFF and
// says nothing more, another node that keeps the board file locked. The
// call's limits, the BBS's signals and the carrier end the door there as in
// any wait for a key, and the ending gives up in seconds what cannot go out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>

#include "harness/expect.h"
#include "harness/files.h"
#include "remote_kit.h"

namespace {

using namespace std::string_literals;

const char* const FakeStart = "2025-12-21 12:00:00";

std::string EnterOf(Kind k) {
  for (const LineCase& lc : Lines)
    if (lc.Line == k) return lc.Enter;
  return "\r";
}

// The door's log lines, "YYYY-MM-DD HH:MM:SS sagepost[PID]: text".
struct Logged {
  int Second = -1;  // since midnight, on the door's clock
  std::string Text;
};

std::vector<Logged> ReadLog(const std::string& path) {
  std::vector<Logged> lines;
  std::ifstream in(path);
  static const std::regex form(R"(^\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d) sagepost\[\d+\]: (.*)$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, form))
      lines.push_back({std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]), m[4]});
  }
  return lines;
}

const Logged* EndLine(const std::vector<Logged>& log) {
  for (const Logged& l : log)
    if (l.Text.rfind("end: ", 0) == 0) return &l;
  return nullptr;
}

std::string Joined(const std::vector<Logged>& log) {
  std::string all;
  for (const Logged& l : log) all += "  " + std::to_string(l.Second) + " " + l.Text + "\n";
  return all;
}

// A caller who answers the RIP probe, types a whole posting ahead and then
// reads nothing more, on a line whose buffers hold less than the two boards
// that follow: the door is held at its send. It is ended by the inactivity
// limit three minutes after the caller's last key, or by the caller's time
// before that, and it is gone seconds after the end it logged (the telnet
// line's queue included). The clock runs twenty times fast.
struct StalledCase {
  const char* Name;
  Kind Line;
  int Minutes;
  const char* Cause;
  int EndsAfter;  // seconds of the fake clock, at least
};

void PrintTo(const StalledCase& c, std::ostream* os) { *os << c.Name; }

class RemoteCallerNotReading : public testing::TestWithParam<StalledCase> {};

TEST_P(RemoteCallerNotReading, IsEndedByTheCallLimitsAndTheDoorIsGoneAtItsEnd) {
  const StalledCase& sc = GetParam();
  Door door;
  const std::string log = door.Root + "/door.log";
  WriteCallerDropFile(door, OptionsFor(sc.Line).Caller, true, sc.Minutes);
  DoorOptions o = OptionsFor(sc.Line);
  o.CallerTransport = sc.Line == Kind::Telnet ? Transport::Tcp : Transport::SocketPair;
  o.CallerSocketBuffer = 4096;
  o.FakeStart = FakeStart;
  o.FakeSpeed = 20;
  o.Env = {{"SAGEPOST_LOG", log}};
  const auto started = std::chrono::steady_clock::now();
  StartDoor(door, o);
  ASSERT_TRUE(AnswerRipProbe(door, 1)) << ScreenDump(door.Caller.View);
  StopReading(door, Side::Caller);
  Type(door, Side::Caller, "yn" + EnterOf(sc.Line) + "held" + EnterOf(sc.Line) + "y");
  ASSERT_EQ(WaitExit(door, 60000), 0) << ScreenDump(door.Local.View);
  const int exitSecond =
      12 * 3600 + static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(door.EndedAt - started).count() *
                                   o.FakeSpeed / 1000);
  std::vector<Logged> lines = ReadLog(log);
  const Logged* end = EndLine(lines);
  ASSERT_NE(end, nullptr) << Joined(lines);
  EXPECT_EQ(end->Text, "end: "s + sc.Cause + ", exit code 0") << Joined(lines);
  EXPECT_GE(end->Second - 12 * 3600, sc.EndsAfter) << Joined(lines);
  EXPECT_LE(end->Second - 12 * 3600, sc.EndsAfter + 30) << Joined(lines);
  EXPECT_LE(exitSecond - end->Second, 30) << "the door ended at " << exitSecond << "\n" << Joined(lines);
  EXPECT_NE(FindRow(door.Local.View, sc.Minutes > 3 ? "Keyboard input time has expired!" : "Sorry, your time has expired!"),
            0)
      << ScreenDump(door.Local.View);
}

const StalledCase StalledCases[] = {
    {"InactivityOnFd", Kind::Fd, 60, "keyboard inactivity", 180},
    {"InactivityOnTelnet", Kind::Telnet, 60, "keyboard inactivity", 180},
    {"TimeLeftOnFd", Kind::Fd, 2, "time used up", 120},
};
INSTANTIATE_TEST_SUITE_P(Limits, RemoteCallerNotReading, testing::ValuesIn(StalledCases),
                         [](const testing::TestParamInfo<StalledCase>& p) { return std::string(p.param.Name); });

// XOFF and then nothing: at a prompt the paused line is held like a caller
// who does not read, and the inactivity limit ends the call; after the last
// answer the door's closing bytes wait a few seconds at most.
struct PausedCase {
  const char* Name;
  Kind Line;
  std::string Typed;  // at the add question
  int FakeSpeed;
  const char* Cause;
};

void PrintTo(const PausedCase& c, std::ostream* os) { *os << c.Name; }

class RemotePausedLine : public testing::TestWithParam<PausedCase> {};

TEST_P(RemotePausedLine, EndsTheDoorAsAnyHeldSendDoes) {
  const PausedCase& pc = GetParam();
  Door door;
  const std::string log = door.Root + "/door.log";
  WriteDropFile(door, pc.Line);
  DoorOptions o = OptionsFor(pc.Line);
  o.FakeSpeed = pc.FakeSpeed;
  o.Env = {{"SAGEPOST_LOG", log}};
  StartDoor(door, o);
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(door.Caller.View);
  Type(door, Side::Caller, pc.Typed);
  ASSERT_EQ(WaitExit(door, 20000), 0) << ScreenDump(door.Local.View);
  std::vector<Logged> lines = ReadLog(log);
  const Logged* end = EndLine(lines);
  ASSERT_NE(end, nullptr) << Joined(lines);
  EXPECT_NE(end->Text.find(pc.Cause), std::string::npos) << Joined(lines);
}

const PausedCase PausedCases[] = {
    {"AtThePromptOnFd", Kind::Fd, "\x13", 50, "keyboard inactivity"},
    {"AtThePromptOnTelnet", Kind::Telnet, "\x13", 50, "keyboard inactivity"},
    {"AtThePromptOnCom", Kind::Com, "\x13", 50, "keyboard inactivity"},
    {"AfterTheLastAnswerOnFd", Kind::Fd, "n\x13", 1, "the caller answered \"n\""},
    {"AfterTheLastAnswerOnTelnet", Kind::Telnet, "n\x13", 1, "the caller answered \"n\""},
    {"AfterTheLastAnswerOnCom", Kind::Com, "n\x13", 1, "the caller answered \"n\""},
};
INSTANTIATE_TEST_SUITE_P(Pauses, RemotePausedLine, testing::ValuesIn(PausedCases),
                         [](const testing::TestParamInfo<PausedCase>& p) { return std::string(p.param.Name); });

// Another node holds the board file's lock: the door waits for it, and
// SIGTERM, SIGHUP or the caller's hang-up end the wait at once, through the
// door's one way out (the log's end line, the port closed, exit 0).
struct LockCase {
  const char* Name;
  int Signal;  // 0: the caller hangs up
  const char* Cause;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.Name; }

class RemoteLockWait : public testing::TestWithParam<LockCase> {};

TEST_P(RemoteLockWait, EndsAtOnceOnASignalOrTheCarriersLoss) {
  const LockCase& lc = GetParam();
  Door door;
  const std::string log = door.Root + "/door.log";
  WriteDropFile(door, Kind::Fd);
  const std::string board = MakeBoard({{"Orrin Vale", "ALL", " 8/10/95", "held by another node"}});
  WriteFile(door, "SAGEPOST.DTA", board);
  int held = open((door.Dir + "/SAGEPOST.DTA").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  DoorOptions o = OptionsFor(Kind::Fd);
  o.Env = {{"SAGEPOST_LOG", log}};
  StartDoor(door, o);
  ASSERT_TRUE(AnswerRipProbe(door, 1)) << ScreenDump(door.Caller.View);
  Pump(door, 1000);
  ASSERT_FALSE(door.Ended);
  EXPECT_EQ(FindRow(door.Caller.View, "held by another node"), 0) << "the board waits for the lock";
  if (lc.Signal != 0)
    SendSignal(door, lc.Signal);
  else
    HangUp(door, Side::Caller);
  EXPECT_EQ(WaitExit(door, 3000), 0);
  close(held);
  std::vector<Logged> lines = ReadLog(log);
  const Logged* end = EndLine(lines);
  ASSERT_NE(end, nullptr) << Joined(lines);
  EXPECT_EQ(end->Text, "end: "s + lc.Cause + ", exit code 0") << Joined(lines);
  EXPECT_EQ(ReadFile(door, "SAGEPOST.DTA"), board);
}

const LockCase LockCases[] = {
    {"Sigterm", SIGTERM, "signal SIGTERM"},
    {"Sighup", SIGHUP, "signal SIGHUP"},
    {"HangUp", 0, "loss of carrier"},
};
INSTANTIATE_TEST_SUITE_P(Endings, RemoteLockWait, testing::ValuesIn(LockCases),
                         [](const testing::TestParamInfo<LockCase>& p) { return std::string(p.param.Name); });

}  // namespace
