// The README's picture of the board, from the door's own output: runs the
// real door for a caller on a socket, reads the caller's screen back through
// the terminal emulator of the end-to-end tests, checks the frame, and
// writes the screen as text-mode video memory (a CP437 character byte and an
// attribute byte per cell), which ansilove draws with the PC's own font.
// Usage: board_picture SAGEPOST_BINARY OUTPUT.bin
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "harness/door.h"
#include "harness/files.h"
#include "harness/remote.h"

namespace {

constexpr int PictureRows = 22;  // the board and the add question below it

// A board as callers left it in its first years, colour codes and all.
// (A date from 2000 on has three digits of year, as the door writes it, and
// pushes its header line one column past the frame.)
const std::vector<BoardPosting> Postings = {
    {"Orrin Vale", "SYSOP", " 8/10/95", "`%T`7han`8ks `%F`7o`8r `%T`7ryi`8ng `%o`7u`8t `%S`7ageP`8ost`@!"},
    {"Night Owl", "ALL", " 3/14/96", "`9The best time to call is when the phone bill sleeps."},
    {"Marta K.", "Night Owl", " 3/15/96", "`0And the best time to hang up is just before the sysop wakes."},
    {"Dial Tone", "ALL", "11/02/96", "`$ATDT, a handshake, `%CONNECT 2400`$: still the finest music."},
    {"Orrin Vale", "ALL", " 1/01/97", "`!Two years on line, and the board is still here."},
    {"Quiet Reader", "ALL", " 6/21/98", "`7Read twice, post once."},
    {"Marta K.", "Quiet Reader", " 6/22/98", "`#Post twice, and they will read you once."},
    {"Jane Doe", "ALL", "12/20/99", "`@Old doors never die`%, `6they only wait for a carrier."},
    {"John Caller", "ALL", "12/21/99", "`0Be kind to the next caller: `%one line`0 is all it takes."},
};

bool Is(const Screen& s, int row, int col, std::initializer_list<const char*> glyphs) {
  std::string g = RowText(s, row, col, 1);
  for (const char* want : glyphs)
    if (g == want) return true;
  std::fprintf(stderr, "row %d column %d holds \"%s\"\n", row, col, g.c_str());
  return false;
}

// The frame whole: four corners, both edges on every row, the bottom line.
bool FrameWhole(const Screen& s) {
  bool whole = Is(s, 1, 1, {"╓"}) && Is(s, 1, 79, {"╖"}) && Is(s, 21, 1, {"╙"}) && Is(s, 21, 79, {"╜"});
  for (int row = 2; row <= 20; ++row) whole = Is(s, row, 1, {"║", "╟"}) && Is(s, row, 79, {"║", "╢"}) && whole;
  return whole && FindOnRow(s, 22, "Would You like to Add, John Caller") == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: board_picture SAGEPOST_BINARY OUTPUT.bin\n");
    return 2;
  }
  Door door;
  WriteFile(door, "SAGEPOST.DTA", MakeBoard(Postings));
  WriteCallerDropFile(door, CallerLine::Fd);
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  o.Local = LocalTerminal::None;
  StartDoorBinary(door, o, argv[1]);
  Screen& c = door.Caller.View;
  // A key in answer to the RIP probe: this caller's terminal is ANSI, not RIP.
  if (!AnswerRipProbe(door, 1)) {
    std::fprintf(stderr, "the door sent no probe (exit %d): %s\n", WaitExit(door, 0), StderrLog(door).c_str());
    return 1;
  }
  if (!WaitForText(door, Side::Caller, 22, "Would You like to Add, ")) {
    std::fprintf(stderr, "no board came:\n%s\n", ScreenDump(c).c_str());
    return 1;
  }
  Settle(door, 300);
  if (!FrameWhole(c)) {
    std::fprintf(stderr, "the frame is not whole:\n%s\n", ScreenDump(c).c_str());
    return 1;
  }
  std::string memory;
  for (int row = 1; row <= PictureRows; ++row) {
    for (int col = 1; col <= 80; ++col) {
      Cell cell = CellAt(c, row, col);
      memory += static_cast<char>(cell.Byte < 0 ? '?' : cell.Byte);
      memory += static_cast<char>(cell.Attr());
    }
  }
  Type(door, Side::Caller, "n");
  if (WaitExit(door) != 0) {
    std::fprintf(stderr, "the door did not end as it should\n");
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary) << memory;
  return 0;
}
