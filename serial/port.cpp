// The serial port driver over the line device that SAGEPOST_LINE chooses.
// Received bytes come from the line's receiver, beside the main line, through
// flow control into the ring; output is gathered and written in pieces.
#include "serial/port.h"

#include <atomic>
#include <cstring>

#include "platform/clock.h"
#include "platform/exitpath.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "serial/ring.h"
#include "serial/sendbudget.h"
#include "setup/doorstate.h"
#include "setup/report.h"

namespace {
// Room for a whole board screen with its colour sequences, so a screen
// usually goes out in one write.
constexpr int GatherCapacity = 16384;

struct SerialDriver {
  bool Open = false;
  bool Network = false;
  bool CtsHandshake = true;  // the line device holds output while CTS is low
  bool XonXoff = true;
  PortAddress Address;
  uint16_t Divisor = 0;
  uint8_t LineControl = 0;
  ReceiveRing Ring;
  std::atomic<bool> Paused{false};
  std::atomic<bool> Gone{false};
  EnterFilter Enter;  // the receiver's alone
  uint8_t Gathered[GatherCapacity];
  int GatheredCount = 0;
  LineDevice Device;
};
SerialDriver Port;

void OnReceived(const uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) {
    int b = data[i];
    if (Port.Network) b = FilterEnter(Port.Enter, data[i]);
    if (b >= 0) ReceiveWithFlowControl(Port.Ring, Port.Paused, Port.XonXoff, static_cast<uint8_t>(b));
  }
}

void OnHungUp() { Port.Gone.store(true); }

bool LineUsable() { return !Port.Gone.load() && Port.Device.Carrier(); }

// A wait that a termination signal cuts short: the door ends here, or, when
// it is already on its way out, the output still gathered is given up.
bool GiveUpForTermination() {
  if (!TerminationRequested()) return false;
  CheckTermination();
  return true;
}

// Writes the gathered bytes in order. A byte that the line does not take
// within the send budget is dropped and the next one gets a fresh budget; a
// paused line is waited for (or, before a sleep, left for the sleep, which
// the next received byte ends); a line that is gone drops everything.
void Flush(bool waitWhilePaused) {
  int sent = 0;
  SendBudget budget = StartSendBudget(TickCount());
  while (sent < Port.GatheredCount) {
    if (!LineUsable()) {
      sent = Port.GatheredCount;
      break;
    }
    if (Port.XonXoff && Port.Paused.load()) {
      if (!waitWhilePaused) break;
      if (GiveUpForTermination()) {
        sent = Port.GatheredCount;
        break;
      }
      Port.Device.Wait(false, 1000);
      continue;  // the pause spends no budget
    }
    int n = Port.Device.Write(Port.Gathered + sent, Port.GatheredCount - sent);
    if (n < 0) {
      Port.Gone.store(true);
      sent = Port.GatheredCount;
      break;
    }
    if (n > 0) {
      sent += n;
      budget = StartSendBudget(TickCount());
      continue;
    }
    if (GiveUpForTermination()) {
      sent = Port.GatheredCount;
      break;
    }
    if (SpendSendBudget(budget, TickCount())) {
      ++sent;  // the byte is dropped, as a UART that never got CTS would
      budget = StartSendBudget(TickCount());
      continue;
    }
    Port.Device.Wait(true, MillisecondsToNextTick());
  }
  if (sent > 0) {
    std::memmove(Port.Gathered, Port.Gathered + sent, static_cast<size_t>(Port.GatheredCount - sent));
    Port.GatheredCount -= sent;
  }
}

void FlushBeforeSleep() {
  if (Port.Open && Port.GatheredCount > 0) Flush(false);
}

bool IsNetwork(LineKind k) { return k == LineKind::Stdio || k == LineKind::Fd || k == LineKind::Telnet; }
}  // namespace

void OpenPort(int16_t portNumber) {
  if (Port.Open) return;
  LineChoice choice = LineChoiceFromEnvironment();
  if (choice.Kind == LineKind::Unknown)
    FatalSetupReport(Concat(ReportMark, "ERROR: Unknown caller line SAGEPOST_LINE=", choice.Value));
  Text device;
  if (choice.Kind == LineKind::Com) {
    if (portNumber < 1 || portNumber > 4) return;  // port 0 is a local call
    device = ComDevicePath(portNumber);
    Port.Address = PortAddressFor(portNumber, DoorState.NonstandardIrq);
  }
  RingClear(Port.Ring);
  Port.Gone.store(false);
  Port.Enter = EnterFilter{};
  Port.Network = IsNetwork(choice.Kind);
  Port.GatheredCount = 0;

  LineEvents events;
  events.Received = OnReceived;
  events.HungUp = OnHungUp;
  Text reason;
  if (!CurrentLineOpener()(choice, device, events, Port.Device, reason)) {
    if (choice.Kind == LineKind::Com)
      FatalSetupReport(Concat(ReportMark, "ERROR: Unable to open serial port COM", NumberText(portNumber),
                              " (", device, "): ", reason));
    FatalSetupReport(Concat(ReportMark, "ERROR: Unable to open the caller's line ", choice.Value, ": ", reason));
  }
  Port.Open = true;
  SetBeforeSleepHook(FlushBeforeSleep);
}

void SetLineParameters(int32_t speed, int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (!Port.Open) return;
  int32_t rate = 0;
  if (speed != 0) {
    Port.Divisor = DivisorFor(speed);
    rate = RateForDivisor(Port.Divisor);
  }
  int lineControl = LineControlFor(dataBits, parity, stopBits);
  if (lineControl >= 0) Port.LineControl = static_cast<uint8_t>(lineControl);
  if (Port.Device.SetFormat != nullptr) Port.Device.SetFormat(rate, lineControl);
}

void ClosePort() {
  if (!Port.Open) return;
  Flush(true);
  Port.GatheredCount = 0;
  Port.Device.Close();
  Port.Open = false;
}

bool PortOpen() { return Port.Open; }

bool ByteWaiting() { return Port.Open && RingWaiting(Port.Ring); }

uint8_t ReadByte() { return Port.Open ? RingTake(Port.Ring) : 255; }

bool CarrierPresent() { return Port.Open && LineUsable(); }

void SendByte(uint8_t b) {
  if (!Port.Open || Port.Gone.load()) return;
  Port.Gathered[Port.GatheredCount++] = b;
  if (Port.GatheredCount == GatherCapacity) Flush(true);
}

void SendString(const Text& s) {
  for (int i = 0; i < s.Length; ++i) SendByte(s.At(i));
}

void FlushOutput() {
  if (Port.Open && Port.GatheredCount > 0) Flush(true);
}

bool LineIsNetwork() { return IsNetwork(LineChoiceFromEnvironment().Kind); }

bool LineIsStdio() { return LineChoiceFromEnvironment().Kind == LineKind::Stdio; }

PortAddress PortAddressInUse() { return Port.Address; }
uint16_t PortDivisor() { return Port.Divisor; }
uint8_t PortLineControl() { return Port.LineControl; }
bool OutputPaused() { return Port.Paused.load(); }
