// What the tests of callers on each kind of line share: the caller's drop
// file, the options of each kind of line, and waits for the board and its
// RIP probe.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"
#include "harness/remote.h"

namespace {

using namespace std::string_literals;

const std::string RipProbe = "\x1B[!\b \b\b \b\b \b";
const char* const AddQuestion = "Would You like to Add, John Caller [y/N]? ";

enum class Kind { StdioSocket, StdioPty, Fd, Telnet, Com };

struct LineCase {
  const char* Name;
  Kind Line;
  std::string Enter;  // what the caller's terminal sends for Enter
};

inline void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }

// The Enter each kind of caller typically sends: telnet clients CR NUL,
// socket clients often CR LF.
const LineCase Lines[] = {
    {"StdioSocket", Kind::StdioSocket, "\r\n"}, {"StdioCookedPty", Kind::StdioPty, "\r"},
    {"Fd", Kind::Fd, "\r"},                     {"Telnet", Kind::Telnet, "\r\0"s},
    {"Com", Kind::Com, "\r"},
};

inline DoorOptions OptionsFor(Kind k) {
  DoorOptions o;
  o.Args = {"node1.cfg"};
  switch (k) {
    case Kind::StdioSocket:
      o.Caller = CallerLine::Stdio;
      o.CallerTransport = Transport::SocketPair;
      break;
    case Kind::StdioPty:
      o.Caller = CallerLine::Stdio;
      o.CallerTransport = Transport::Pty;  // cooked, as BBSes hand a pty over
      break;
    case Kind::Fd:
      o.Caller = CallerLine::Fd;
      o.CallerTransport = Transport::SocketPair;
      o.CallerFd = 5;
      break;
    case Kind::Telnet:
      o.Caller = CallerLine::Telnet;
      o.CallerTransport = Transport::Tcp;
      o.CallerFd = 4;
      break;
    case Kind::Com:
      o.Caller = CallerLine::Com;
      o.CallerTransport = Transport::Pty;
      o.ComPort = 2;
      break;
  }
  return o;
}

// DOOR.SYS for John Caller on that kind of line, and node1.cfg.
inline void WriteDropFile(Door& door, Kind k, bool graphics = true) {
  WriteCallerDropFile(door, OptionsFor(k).Caller, graphics);
}

// What the line editor keeps of typed bytes: control bytes have no place in
// a posting.
inline std::string Kept(const std::string& typed) {
  std::string kept;
  for (char ch : typed)
    if (static_cast<uint8_t>(ch) >= 0x20) kept += ch;
  return kept;
}

inline size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// The board of a pass with its add question. The RIP probe of the first
// pass is answered; later passes are not probed again.
inline testing::AssertionResult BoardShown(Door& door, size_t pass) {
  if (pass == 1 && !AnswerRipProbe(door, 1)) return testing::AssertionFailure() << "no RIP probe";
  if (!WaitForText(door, Side::Caller, 22, AddQuestion)) return testing::AssertionFailure() << "no add question";
  Settle(door);
  const size_t probes = Count(door.Caller.View.Received, RipProbe);
  if (probes != 1) return testing::AssertionFailure() << probes << " RIP probes by pass " << pass;
  return testing::AssertionSuccess();
}

// The caller's screen shows rows 1-22 exactly as the sysop's does: every
// glyph, every colour (a blank by its background).
inline testing::AssertionResult SameAsSysopSees(Door& door) {
  const Screen& l = door.Local.View;
  const Screen& c = door.Caller.View;
  for (int row = 1; row <= 22; ++row) {
    for (int col = 1; col <= 80; ++col) {
      Cell a = CellAt(l, row, col), b = CellAt(c, row, col);
      bool same = a.Glyph == b.Glyph && (a.Glyph == U' ' ? a.Bg == b.Bg : a.Attr() == b.Attr());
      if (!same)
        return testing::AssertionFailure() << "row " << row << " column " << col << "\nsysop:\n"
                                           << ScreenDump(l) << "\ncaller:\n"
                                           << ScreenDump(c);
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace
