#include "setup/startup.h"

#include "callctl/status.h"
#include "console/console.h"
#include "platform/runtime/clock.h"
#include "platform/base/cmdline.h"
#include "platform/runtime/exitpath.h"
#include "platform/line/line.h"
#include "platform/runtime/log.h"
#include "platform/terminal/screen.h"
#include "serial/multitasker.h"
#include "serial/port.h"
#include "setup/config.h"
#include "setup/doorstate.h"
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
  if (local) return "local";
  switch (LineChoiceFromEnvironment().Kind) {
    case LineKind::Com:
      return PortOpen() ? Concat("COM", NumberText(DoorState.ComPort)) : Text("no line");
    case LineKind::Stdio: return "stdio";
    case LineKind::Fd: return "fd";
    case LineKind::Telnet: return "telnet";
    case LineKind::Unknown: break;
  }
  return "no line";
}
}  // namespace

void DoorStartup() {
  DoorState.Multitasker = DetectMultitasker();
  RegisterExitProc(DoorShutdown);
  // The local terminal is always a colour display: VideoSegment keeps 0xB800.
  ReadConfiguration();
  const bool local = LocalLogonRequested();
  // On a network line a caller is there by definition: a drop file's speed
  // of 0 ("Local", COM0) would otherwise make the caller the sysop.
  if (!local && LineIsNetwork() && DoorState.BaudRate == 0) DoorState.BaudRate = 38400;
  DoorState.FirstName = FirstWord(DoorState.UserName);

  if (ParamCount() >= 2) {
    // A whole-text number, leading blanks allowed; anything else (the /L
    // switch among them) means the port's standard line.
    long long irq = 0;
    if (!ConvertWholeNumber(ParamStr(2).View(), irq)) irq = 0;
    if (irq < 0 || irq > 15) FatalSetupReport(Concat(ReportMark, "ERROR: Invalid Nonstandard IRQ!"));
    DoorState.NonstandardIrq = static_cast<int16_t>(irq);
  }

  if (!local) {
    Text problem;
    if (!OpenPort(DoorState.ComPort, DoorState.NonstandardIrq, problem)) FatalSetupReport(Concat(ReportMark, problem));
    int32_t speed = DoorState.LockedSpeed != 0 ? DoorState.LockedSpeed : DoorState.BaudRate;
    SetLineParameters(speed, 8, 0, 1);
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
           NumberText(DoorState.BaudRate), ", ", NumberText(DoorState.MinutesLeft), " minutes left");
}

void DoorShutdown() {
  SetColour(7, 0);
  ClosePort();
  LocalScreen.Attr = 7;
  ScreenSetWindow(LocalScreen, 1, 24, 80, 25);
  ScreenClearWindow(LocalScreen);
}
