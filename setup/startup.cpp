#include "setup/startup.h"

#include "callctl/limits.h"
#include "callctl/status.h"
#include "console/console.h"
#include "platform/runtime/clock.h"
#include "platform/base/cmdline.h"
#include "platform/runtime/exitpath.h"
#include "platform/line/line.h"
#include "platform/runtime/log.h"
#include "platform/terminal/screen.h"
#include "serial/charset.h"
#include "serial/multitasker.h"
#include "serial/port.h"
#include "setup/callerline.h"
#include "setup/config.h"
#include "setup/doorstate.h"
#include "setup/ftnsettings.h"
#include "setup/report.h"
#include "setup/textfile.h"

namespace {
Text FirstWord(const Text& name) {
  Text first = name;
  for (int i = 0; i < name.Length; ++i) {
    if (name.At(i) == ' ') {
      first.Length = static_cast<uint8_t>(i);
      break;
    }
  }
  return first;
}

// The caller's line as the log names it.
Text LineName(bool local) {
  const CallersLineRecord line = CallersLine();
  if (local || line.NoLine) return "local";
  Text name;
  switch (line.Line.Kind) {
    case LineKind::Com:
      return PortOpen() ? Concat("COM", NumberText(DoorState.ComPort)) : Text("no line");
    case LineKind::Stdio: name = "stdio"; break;
    case LineKind::Fd: name = "fd"; break;
    case LineKind::Telnet: name = "telnet"; break;
    case LineKind::Serial: name = "serial"; break;
    case LineKind::Unknown: return "no line";
  }
  if (line.FromDropFile && line.Line.Fd >= 0) Append(name, Concat(" on DOOR32.SYS handle ", NumberText(line.Line.Fd)));
  else if (line.FromDropFile) Append(name, " from DOOR32.SYS");
  return name;
}

// A line the drop file names that the door cannot use ends set-up.
void ReportUnusableLine() {
  const CallersLineRecord line = CallersLine();
  if (!line.Unusable) return;
  FatalSetupReport(Concat(ReportMark, "ERROR: DOOR32.SYS handle ", NumberText(line.Handle),
                          " is not a socket or a terminal: it is ", line.What));
}

// What the caller's line carries, as the log names it: "auto" until the
// caller's terminal has been asked (the answer is logged then).
Text CharsetOfLine() {
  if (!PortOpen()) return "";
  switch (ParseCharset(CharsetSetting())) {
    case Charset::Utf8: return ", charset utf-8";
    case Charset::Auto: return ", charset auto";
    default: return ", charset cp437";
  }
}
}  // namespace

void DoorStartup() {
  DoorState.Multitasker = DetectMultitasker();
  RegisterExitProc(DoorShutdown);
  // The local terminal is always a colour display: VideoSegment keeps 0xB800.
  // The echomail settings are checked before anything is asked of the sysop.
  ReadFtnSettings();
  ReadConfiguration();
  const bool local = LocalLogonRequested();
  const CallersLineRecord line = CallersLine();
  // On a network line, or one the drop file names, a caller is there by
  // definition: a drop file's speed of 0 ("Local", COM0) would otherwise
  // make the caller the sysop. A local call from the drop file has no line.
  if (!local && line.NoLine)
    DoorState.BaudRate = 0;
  else if (!local && (NetworkLine(line.Line.Kind) || line.Line.Kind == LineKind::Serial) && DoorState.BaudRate == 0)
    DoorState.BaudRate = 38400;
  DoorState.FirstName = FirstWord(DoorState.UserName);

  if (ParamCount() >= 2) {
    // A whole-text number, leading blanks allowed; anything else (the /L
    // switch among them) means the port's standard line.
    long long irq = 0;
    if (!ConvertWholeNumber(ParamStr(2).View(), irq)) irq = 0;
    if (irq < 0 || irq > 15) FatalSetupReport(Concat(ReportMark, "ERROR: Invalid Nonstandard IRQ!"));
    DoorState.NonstandardIrq = static_cast<int16_t>(irq);
  }

  if (!local && !line.NoLine) {
    ReportUnusableLine();
    Text problem;
    if (!OpenPort(line.Line, DoorState.ComPort, DoorState.NonstandardIrq, problem))
      FatalSetupReport(Concat(ReportMark, problem));
    int32_t speed = DoorState.LockedSpeed != 0 ? DoorState.LockedSpeed : DoorState.BaudRate;
    SetLineParameters(speed, 8, 0, 1);
    // Time the door is held at a send counts against the call's limits.
    SetSendHeldHook(WatchLimitsWhileHeld);
  }

  ClockTime now = TimeOfDay();
  DoorState.CallStartTime = CallTime{static_cast<int16_t>(now.Hour), static_cast<int16_t>(now.Minute),
                                     static_cast<int16_t>(now.Second),
                                     static_cast<int16_t>(now.Hundredths)};

  LocalScreen.Attr = 7;
  ScreenSetWindow(LocalScreen, 1, 1, 80, 25);
  ScreenClearWindow(LocalScreen);
  ScreenSetWindow(LocalScreen, 1, 1, 80, 23);
  DrawStatusLine(true);
  LogEvent("start: caller \"", DoorState.UserName, "\", line ", LineName(local), ", speed ",
           NumberText(DoorState.BaudRate), ", ", NumberText(DoorState.MinutesLeft), " minutes left", CharsetOfLine());
}

void DoorShutdown() {
  SetColour(7, 0);
  ClosePort();
  LocalScreen.Attr = 7;
  ScreenSetWindow(LocalScreen, 1, 24, 80, 25);
  ScreenClearWindow(LocalScreen);
}
