// The ANSI and RIP probes: ask the caller's terminal, wait a few seconds for
// the first byte of an answer and decide by that byte alone.
#include "console/probes.h"

#include <cstdint>

#include "console/console.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/runtime/log.h"
#include "platform/terminal/terminal.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
// The request, then backspace-space-backspace groups that rub it out again on
// a terminal that prints it instead.
constexpr char AnsiProbe[] = "\x1B[6n\b \b\b \b\b \b\b \b";
constexpr char RipProbe[] = "\x1B[!\b \b\b \b\b \b";
// Where the cursor is, then "é" in UTF-8 and where it is now; then the line
// is wiped again. A UTF-8 terminal moves one column, a CP437 one two.
constexpr char CharsetProbe[] = "\r\x1B[6n\xC3\xA9\x1B[6n\r\x1B[K";
constexpr int CharsetProbeMilliseconds = 1000;
// Answers still on their way when the second is over are taken out too, for
// as long as the RIP probe that follows may wait (6 s below 2400 bps); a
// report that comes later belongs to whoever asks for it.
constexpr int LateAnswerMilliseconds = 6000;

// The received byte, or -1 when none came within the seconds. The budget
// counts changes of the tick counter, 18 to the second. A lost carrier ends
// the door here, without a message.
int WaitForByte(int16_t seconds) {
  uint16_t noted = static_cast<uint16_t>(TickCount());
  int budget = 18 * seconds;
  for (;;) {
    if (!CarrierPresent()) {
      LogEnding(LogLevel::Info, "loss of carrier");
      EndProgram(0);
    }
    if (ByteWaiting()) return ReadByte();
    // Every change counts, whether the sleep saw it happen or slept through it.
    uint16_t now = static_cast<uint16_t>(TickCount());
    budget -= static_cast<uint16_t>(now - noted);
    noted = now;
    if (budget <= 0) return -1;
    // Keys the sysop types meanwhile wait in the keyboard queue; the sleep
    // lasts to the budget's end unless a byte comes first.
    TerminalPollKeys();
    IdleWaitUntil(DeadlineAfterTicks(budget));
  }
}

// The start line said "charset auto": what the terminal's answers chose, and why.
void LogCharsetChoice(bool utf8, int answers, const CursorReport* at) {
  Text why = answers == 0   ? Text("no answer from the terminal")
             : answers == 1 ? Text("one answer of two from the terminal")
             : at[0].Row != at[1].Row
                 ? Text("the answers were on different rows")
                 : Concat("\"\x82\" took ", NumberText(at[1].Col - at[0].Col),
                          at[1].Col - at[0].Col == 1 ? " column" : " columns");
  LogEvent("charset ", utf8 ? "utf-8" : "cp437", " chosen by auto (", why, ")");
}

bool Probe(std::string_view request, uint8_t answer) {
  while (CarrierPresent() && ByteWaiting()) ReadByte();  // typed ahead: thrown away
  // To the caller's terminal only: the sysop's screen answers nothing, and
  // there the groups meant to rub out a printed request would rub out the
  // end of whatever stands left of the cursor instead.
  SendString(Text(request));
  int first = WaitForByte(DoorState.BaudRate < 2400 ? 6 : 3);
  if (first != answer) return false;
  // The rest of the answer, up to one quiet second.
  while (CarrierPresent()) {
    if (WaitForByte(1) == -1) break;
  }
  return true;
}
}  // namespace

bool DetectAnsi() {
  if (DoorState.BaudRate == 0) return true;
  StopCatchingCursorReports();  // the cursor report that answers is this probe's
  return Probe({AnsiProbe, sizeof AnsiProbe - 1}, 0x1B);
}

void DetectCharset() {
  if (DoorState.BaudRate == 0 || !CharsetToDetect()) return;
  CatchCursorReports(2, SteadyMilliseconds() + CharsetProbeMilliseconds + LateAnswerMilliseconds);
  SendString(Text(CharsetProbe));
  FlushOutput();
  const int64_t deadline = SteadyMilliseconds() + CharsetProbeMilliseconds;
  CursorReport at[2];
  while (CursorReportsCaught(at, 2) < 2 && SteadyMilliseconds() < deadline) {
    if (!CarrierPresent()) {
      LogEnding(LogLevel::Info, "loss of carrier");
      EndProgram(0);
    }
    TerminalPollKeys();
    IdleWaitUntil(deadline);
  }
  const int answers = CursorReportsCaught(at, 2);
  bool utf8 = answers >= 2 && at[0].Row == at[1].Row && at[1].Col == at[0].Col + 1;
  UseUtf8(utf8);
  LogCharsetChoice(utf8, answers, at);
}

bool DetectRip() {
  if (DoorState.BaudRate == 0) return false;
  return Probe({RipProbe, sizeof RipProbe - 1}, 'R');
}
