#include "setup/startup.h"

#include "callctl/status.h"
#include "console/console.h"
#include "platform/clock.h"
#include "platform/cmdline.h"
#include "platform/exitpath.h"
#include "platform/screen.h"
#include "serial/multitasker.h"
#include "serial/port.h"
#include "setup/config.h"
#include "setup/doorstate.h"
#include "setup/report.h"

namespace {
// Parameter 2 as a whole-text number: leading blanks allowed, anything that is
// not a number (the /L switch among them) gives 0.
long long WholeNumber(const Text& t) {
  int i = 0;
  while (i < t.Length && t.At(i) == ' ') ++i;
  bool negative = false;
  if (i < t.Length && (t.At(i) == '+' || t.At(i) == '-')) negative = t.At(i++) == '-';
  if (i == t.Length) return 0;
  long long value = 0;
  for (; i < t.Length; ++i) {
    if (t.At(i) < '0' || t.At(i) > '9') return 0;
    if (value < 1000000) value = value * 10 + (t.At(i) - '0');
  }
  return negative ? -value : value;
}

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
    long long irq = WholeNumber(ParamStr(2));
    if (irq < 0 || irq > 15) FatalSetupReport(Concat(ReportMark, "ERROR: Invalid Nonstandard IRQ!"));
    DoorState.NonstandardIrq = static_cast<int16_t>(irq);
  }

  if (!local) {
    OpenPort(DoorState.ComPort);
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
}

void DoorShutdown() {
  SetColour(7, 0);
  ClosePort();
  LocalScreen.Attr = 7;
  ScreenSetWindow(LocalScreen, 1, 24, 80, 25);
  ScreenClearWindow(LocalScreen);
}
