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
