// The sysop's terminal: what the door shows there follows the terminal's size.
#include <gtest/gtest.h>
#include <signal.h>

#include "harness/expect.h"
#include "harness/local.h"

namespace {

TEST(LocalTerminal, AResizedTerminalIsDrawnAgain) {
  Door door;
  ASSERT_TRUE(StartLocalLogon(door, "Jane Doe")) << ScreenDump(door.Local.View);
  Screen& s = door.Local.View;

  // Shrunk, the emulator loses the lower rows; grown back, only the door can
  // bring them back.
  ResizeTerminal(door, Side::Local, 12, 40);
  Settle(door, 300);
  ResizeTerminal(door, Side::Local, 25, 80);
  ASSERT_TRUE(WaitForText(door, Side::Local, 25, "[HOME] For Help")) << ScreenDump(s);
  ASSERT_TRUE(WaitForText(door, Side::Local, 21, "Sage - AutoPost")) << ScreenDump(s);
  EXPECT_EQ(FindOnRow(s, 22, "Would You like to Add, Jane Doe"), 1) << ScreenDump(s);
  EXPECT_EQ(FindOnRow(s, 24, "Jane Doe"), 2) << ScreenDump(s);

  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door), 0);
}

}  // namespace

namespace {

// Keys as an xterm sends them in keypad mode; the door decodes them through terminfo.
constexpr const char* F6 = "\x1b[17~";
constexpr const char* F7 = "\x1b[18~";
constexpr const char* F9 = "\x1b[20~";
constexpr const char* Home = "\x1bOH";
constexpr const char* Up = "\x1bOA";

TEST(LocalSysopKeys, MinutesHelpAndQuitFromTheKeyboard) {
  Door door;
  ASSERT_TRUE(StartLocalLogon(door, "Jane Doe")) << ScreenDump(door.Local.View);
  Screen& s = door.Local.View;
  std::string before = ReadFile(door, "SAGEPOST.DTA");

  Type(door, Side::Local, F7);
  ASSERT_TRUE(WaitForText(door, Side::Local, 25, "Time Left : 65")) << ScreenDump(s);
  Type(door, Side::Local, std::string(F6) + F6 + Up);
  ASSERT_TRUE(WaitForText(door, Side::Local, 25, "Time Left : 55")) << ScreenDump(s);

  Type(door, Side::Local, Home);
  ASSERT_TRUE(WaitForText(door, Side::Local, 24, "[F6] Take 5 Minutes")) << ScreenDump(s);
  EXPECT_NE(FindOnRow(s, 25, "[F10] Chat Mode"), 0) << ScreenDump(s);
  Type(door, Side::Local, Home);
  ASSERT_TRUE(WaitForText(door, Side::Local, 24, "Jane Doe")) << ScreenDump(s);
  EXPECT_EQ(FindOnRow(s, 24, "[F6]"), 0) << "the help is wiped\n" << ScreenDump(s);

  // None of these keys reached the question on row 22.
  EXPECT_EQ(FindOnRow(s, 22, "Would You like to Add, Jane Doe"), 1) << ScreenDump(s);
  EXPECT_EQ(CursorAt(s).Row, 22);

  Type(door, Side::Local, F9);
  EXPECT_EQ(WaitExit(door), 0);
  EXPECT_EQ(ReadFile(door, "SAGEPOST.DTA"), before);
}

TEST(LocalCommandLine, HelpAndVersionPrintAndEnd) {
  for (const char* flag : {"--help", "--version"}) {
    Door door;
    DoorOptions o;
    o.Args = {flag};
    StartDoor(door, o);
    EXPECT_EQ(WaitExit(door), 0) << flag;
    EXPECT_NE(FindRow(door.Local.View, "sagepost"), 0) << ScreenDump(door.Local.View);
    EXPECT_FALSE(FileThere(door, "SAGEPOST.DTA"));
  }
}

}  // namespace
