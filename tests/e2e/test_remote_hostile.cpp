// Callers who push the line: a paste longer than the receive ring, a telnet
// client that floods the door with requests and reads nothing, overlong
// subnegotiations; and the modem lines the door leaves behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"
#include "remote_kit.h"

namespace {

using namespace std::string_literals;

// A paste in one piece, longer than the 1024-byte ring, ending with Enter:
// nothing is lost, the Enter least of all.
class RemotePaste : public testing::TestWithParam<LineCase> {};

TEST_P(RemotePaste, LongerThanTheRingKeepsItsEnter) {
  const LineCase& lc = GetParam();
  Door door;
  WriteDropFile(door, lc.Line);
  StartDoor(door, OptionsFor(lc.Line));
  Screen& c = door.Caller.View;
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  Type(door, Side::Caller, "yn");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "[Enter=all]: ")) << ScreenDump(c);
  Type(door, Side::Caller, "Bob" + lc.Enter);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(c);
  Settle(door);
  std::string paste;
  for (int i = 0; i < 1500; ++i) paste += static_cast<char>('a' + i % 26);
  Type(door, Side::Caller, paste + lc.Enter + "y");
  ASSERT_TRUE(BoardShown(door, 2)) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0) << ScreenDump(door.Local.View);
  std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(board.size(), 9u);
  EXPECT_EQ(board[8].To, "Bob");
  EXPECT_EQ(board[8].Text, paste.substr(0, 75));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemotePaste, testing::ValuesIn(Lines),
                         [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.Name); });

// A client that asks the door for an option again and again and does not
// read: the door answers every request whole, in order, and waits for the
// client rather than cutting an answer (whose tail would show on screen).
TEST(RemoteTelnetFlood, EveryAnswerGoesOutWhole) {
  Door door;
  WriteDropFile(door, Kind::Telnet);
  DoorOptions o = OptionsFor(Kind::Telnet);
  o.CallerTransport = Transport::SocketPair;
  o.CallerSocketBuffer = 4096;
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  const std::string request = "\xFF\xFD\x99", refusal = "\xFF\xFC\x99";
  const size_t requests = 4000;
  std::string flood;
  for (size_t i = 0; i < requests; ++i) flood += request;
  size_t before = c.Received.size();
  size_t off = 0;
  while (off < flood.size()) {
    ssize_t n = write(door.Caller.In, flood.data() + off, flood.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    // The door has stopped reading: half a second more of not reading, then
    // the client reads what has come.
    pollfd p{door.Caller.In, POLLOUT, 0};
    if (poll(&p, 1, 500) <= 0) Pump(door, 20);
  }
  ASSERT_TRUE(WaitUntil(door, [&] { return c.Received.size() >= before + requests * refusal.size(); }))
      << c.Received.size() - before;
  Settle(door);
  std::string expected;
  for (size_t i = 0; i < requests; ++i) expected += refusal;
  EXPECT_TRUE(c.Received.substr(before) == expected) << "answers cut or out of order";
  EXPECT_EQ(FindOnRow(c, 22, AddQuestion), 1) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0);
}

// Subnegotiations that the door never asked for, and one longer than any the
// door takes, are thrown away whole: their bytes never become the caller's
// keys (here a "y" that would answer the add question).
TEST(RemoteTelnetSubnegotiation, UnaskedAndOverlongOnesAreThrownAway) {
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  const Case cases[] = {
      {"terminal type of 20000 bytes", "\xFF\xFA\x18"s + std::string(20000, 'y') + "\xFF\xF0"s},
      {"status filling libtelnet's buffer", "\xFF\xFA\x46\x01"s + std::string(511, 'y') + "\xFF\xF0"s},
      {"echo, negotiated but overlong", "\xFF\xFA\x01"s + std::string(3000, 'y') + "\xFF\xF0"s},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Door door;
    WriteDropFile(door, Kind::Telnet);
    StartDoor(door, OptionsFor(Kind::Telnet));
    Screen& c = door.Caller.View;
    ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
    std::string board = ReadFile(door, "SAGEPOST.DTA");
    Type(door, Side::Caller, k.Bytes);
    Settle(door, 500);
    EXPECT_EQ(FindRow(c, "Do you want to use your Name"), 0) << ScreenDump(c);
    Type(door, Side::Caller, "n");
    EXPECT_EQ(WaitExit(door), 0) << ScreenDump(c);
    EXPECT_EQ(FindRow(door.Local.View, "Do you want to use your Name"), 0);
    EXPECT_EQ(ReadFile(door, "SAGEPOST.DTA"), board);
  }
}

// The door gives the modem back as it found it for the BBS: DTR raised so
// the caller stays connected, RTS cleared.
TEST(RemoteModemLines, TheCloseClearsRtsAndKeepsDtr) {
  Door door;
  WriteDropFile(door, Kind::Com);
  DoorOptions o = OptionsFor(Kind::Com);
  o.Preload = {MODEM_LINES_LIBRARY};
  const std::string log = door.Root + "/modem-lines.log";
  o.Env = {{"MODEM_LINES_LOG", log}};
  StartDoor(door, o);
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(door.Caller.View);
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0);
  std::ifstream in(log);
  std::vector<std::string> changes;
  for (std::string line; std::getline(in, line);) changes.push_back(line);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front(), "DTR=1 RTS=1") << "raised when the port opens";
  EXPECT_EQ(changes.back(), "DTR=1 RTS=0");
}

}  // namespace
