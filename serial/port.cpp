// The serial port driver over the line device that SAGEPOST_LINE chooses.
// Received bytes come from the line's receiver, beside the main line, through
// flow control into the ring; output is gathered and written in pieces.
#include "serial/port.h"

#include <atomic>
#include <cstring>

#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/line/line.h"
#include "platform/base/pages.h"
#include "serial/charset.h"
#include "serial/cursorreport.h"
#include "serial/ring.h"
#include "serial/sendbudget.h"

namespace {
// Room for a whole board screen with its colour sequences, its glyphs in
// UTF-8 too, so a screen usually goes out in one write.
constexpr int GatherCapacity = 32768;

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
  std::atomic<uint32_t> Dropped{0};  // bytes that found the ring full
  EnterFilter Enter;  // the receiver's alone
  int GatheredCount = 0;
  LineDevice Device;
  Charset Setting = Charset::Cp437;  // as SAGEPOST_CHARSET chose it
  bool Utf8Out = false;              // the main line's alone
  // The colour the caller's terminal has, as the door last set it: the
  // attribute of the last colour sequence sent, -1 when not known.
  int CallerColour = -1;
  bool RememberColour = true;
  std::atomic<bool> Utf8In{false};   // the caller's bytes are decoded from UTF-8
  Utf8Decoder Decoder;               // the receiver's alone
  // Cursor reports the door waits for: the receiver takes them out of the
  // input until the asker's moment is over, and notes the first ones.
  std::atomic<int> ReportsWanted{0};
  std::atomic<int> ReportsCaught{0};
  std::atomic<int64_t> ReportsUntil{0};
  CursorReport Reports[2];
  ReportCatcher Catcher;  // whoever reads the line's alone
  // Run while a send is held; not again from inside itself.
  void (*HeldHook)(bool holdBegins) = nullptr;
  bool InHeldHook = false;
  // Once the door is ending: the tick count at which what the line has not
  // taken is given up.
  bool Ending = false;
  uint32_t GiveUpTick = 0;
  // Last, apart from the small state every call writes: only as much of it
  // is touched as the output needs.
  uint8_t Gathered[GatherCapacity] = {};  // zeroed: the driver is laid out when built
};
SerialDriver Port;

void Store(uint8_t byte) {
  int b = Port.Network ? FilterEnter(Port.Enter, byte) : byte;
  if (b >= 0 && !ReceiveWithFlowControl(Port.Ring, Port.Paused, Port.XonXoff, static_cast<uint8_t>(b)))
    Port.Dropped.fetch_add(1, std::memory_order_relaxed);
}

// A cursor report is taken out; bytes held as the start of one that turns
// out to be none go on together.
void CatchOrStore(uint8_t b) {
  uint8_t out[13];
  bool caught = false;
  CursorReport report;
  int n = CatchReport(Port.Catcher, b, out, caught, report);
  for (int i = 0; i < n; ++i) Store(out[i]);
  if (!caught) return;
  int got = Port.ReportsCaught.load(std::memory_order_relaxed);
  if (got < 2) Port.Reports[got] = report;
  Port.ReportsCaught.store(got + 1, std::memory_order_release);
}

bool CatchingReports() {
  return Port.ReportsCaught.load(std::memory_order_relaxed) < Port.ReportsWanted.load(std::memory_order_acquire) &&
         SteadyMilliseconds() < Port.ReportsUntil.load(std::memory_order_relaxed);
}

// Each byte offered becomes at most one byte for the ring (a UTF-8 character
// is one CP437 byte, or none), but for the bytes the catcher holds as the
// start of a cursor report, which go on with the byte that shows they are
// none, or when the catcher stands aside.
void OnReceived(const uint8_t* data, int count) {
  bool utf8 = Port.Utf8In.load(std::memory_order_relaxed);
  bool catching = CatchingReports();
  for (int i = 0; i < count; ++i) {
    int b = data[i];
    if (utf8) b = DecodeUtf8Byte(Port.Decoder, data[i]);
    if (b < 0) continue;
    if (catching) {
      CatchOrStore(static_cast<uint8_t>(b));
      catching = CatchingReports();
      continue;
    }
    if (Port.Catcher.HeldCount > 0) {
      for (int h = 0; h < Port.Catcher.HeldCount; ++h) Store(Port.Catcher.Held[h]);
      Port.Catcher = ReportCatcher{};
    }
    Store(static_cast<uint8_t>(b));
  }
}

void OnHungUp() { Port.Gone.store(true); }

// The receiver offers no more than this, so no byte the caller sends is lost:
// the rest waits in the kernel, under the line's own flow control. Every
// byte offered takes at most one place in the ring, and so does each byte
// the catcher holds.
int ReceiveRoom() { return RingRoom(Port.Ring) - Port.Catcher.HeldCount; }

bool LineUsable() { return !Port.Gone.load() && Port.Device.Carrier(); }

// A wait that a termination signal cuts short: the door ends here, or, when
// it is already on its way out, the output still gathered is given up.
bool GiveUpForTermination() {
  if (!TerminationRequested()) return false;
  CheckTermination();
  return true;
}

// While the door is held at a send, the sysop sees what it has shown so far.
void ShowWhileHeld(bool& shown) {
  if (shown) return;
  shown = true;
  RefreshScreens();
}

// The held hook runs once at a time.
struct HeldHookRunning {
  HeldHookRunning() { Port.InHeldHook = true; }
  ~HeldHookRunning() { Port.InHeldHook = false; }
};

int32_t TicksToGiveUp() { return static_cast<int32_t>(Port.GiveUpTick - TickCount()); }

// What a send has written leaves the gathering buffer.
void TakeOut(int& sent) {
  if (sent == 0) return;
  std::memmove(Port.Gathered, Port.Gathered + sent, static_cast<size_t>(Port.GatheredCount - sent));
  Port.GatheredCount -= sent;
  sent = 0;
}

// After each sleep of a send the line holds: true when the ending's time for
// sending is over and the rest is to be given up. Before the ending, the
// upper part watches the call's limits, which may end the door; what it
// writes then goes out after what this send has written already.
bool GiveUpWhileHeld(int& sent, bool& holdBegun) {
  if (Port.Ending) return TicksToGiveUp() <= 0;
  if (Port.HeldHook != nullptr && !Port.InHeldHook) {
    TakeOut(sent);
    HeldHookRunning running;
    const bool begins = !holdBegun;
    holdBegun = true;
    Port.HeldHook(begins);
  }
  return false;
}

// A sleep of a held send, cut short where the ending's time runs out first.
int HeldSleep(int milliseconds) {
  if (!Port.Ending) return milliseconds;
  int32_t ticks = TicksToGiveUp();
  int left = ticks <= 1 ? MillisecondsToNextTick() : ticks * 55;
  return left < milliseconds ? left : milliseconds;
}

// Nothing gathered, and nothing the device still holds.
bool NothingToSend() {
  return Port.GatheredCount == 0 && (Port.Device.Unsent == nullptr || Port.Device.Unsent() <= 0);
}

// A whole screen's output, once sent, leaves the gathering buffer's pages
// beyond its first to the system: a node waiting at a prompt keeps only what
// an echo needs.
constexpr int GatherKept = 4096;

void ReleaseWhenSent(int most) {
  if (Port.GatheredCount == 0 && most > 2 * GatherKept)
    ReleaseWholePages(Port.Gathered + GatherKept, GatherCapacity - GatherKept);
}

// Writes the gathered bytes in order and, on a serial device, waits until
// the device has sent them, as a UART polled byte by byte would. A send that
// finds the output paused waits there until XON, any other byte, the
// carrier's loss or a termination request. A byte that the line does not
// take within the send budget is dropped and the next one gets a fresh
// budget; on a serial device the budget runs only while CTS is low, since
// with CTS raised the kernel is pacing the line or holding it for the
// caller's XOFF. Each sleep of a held send counts against the call's limits
// (the held hook); at the door's ending what the line has not taken in time
// is given up. A line that is gone drops everything.
void Flush() {
  if (NothingToSend()) return;
  int most = Port.GatheredCount;
  int sent = 0;
  bool shown = false;
  bool holdBegun = false;
  int drainWait = 1;
  SendBudget budget = StartSendBudget(TickCount());
  for (;;) {
    bool gathered = sent < Port.GatheredCount;
    if (!gathered && (Port.Device.Unsent == nullptr || Port.Device.Unsent() <= 0)) break;
    if (!LineUsable()) {
      sent = Port.GatheredCount;
      break;
    }
    if (Port.XonXoff && Port.Paused.load()) {
      if (GiveUpForTermination()) {
        sent = Port.GatheredCount;
        break;
      }
      ShowWhileHeld(shown);
      Port.Device.Wait(false, HeldSleep(1000));
      if (GiveUpWhileHeld(sent, holdBegun)) {
        sent = Port.GatheredCount;
        break;
      }
      budget = StartSendBudget(TickCount());  // the pause spends no budget
      continue;
    }
    int n = gathered ? Port.Device.Write(Port.Gathered + sent, Port.GatheredCount - sent) : 0;
    if (n < 0) {
      Port.Gone.store(true);
      sent = Port.GatheredCount;
      break;
    }
    if (n > 0) {
      sent += n;
      ScreensAfterLine();
      budget = StartSendBudget(TickCount());
      continue;
    }
    if (GiveUpForTermination()) {
      sent = Port.GatheredCount;
      break;
    }
    bool held = Port.Device.ClearToSend != nullptr && Port.Device.ClearToSend();
    if (!held && SpendSendBudget(budget, TickCount())) {
      // Dropped, as a UART that never got CTS would drop it; what the device
      // already holds goes when CTS comes back, and the door goes on.
      if (!gathered) break;
      ++sent;
      Port.CallerColour = -1;  // a colour sequence may have lost a byte
      // A glyph goes whole: a UTF-8 sequence cut here would show as garbage.
      while (Port.Utf8Out && sent < Port.GatheredCount && (Port.Gathered[sent] & 0xC0) == 0x80) ++sent;
      budget = StartSendBudget(TickCount());
      continue;
    }
    ShowWhileHeld(shown);
    if (gathered) {
      Port.Device.Wait(true, HeldSleep(MillisecondsToNextTick()));
    } else {
      Port.Device.Wait(false, HeldSleep(drainWait));
      drainWait = drainWait * 2 < MillisecondsToNextTick() ? drainWait * 2 : MillisecondsToNextTick();
    }
    if (GiveUpWhileHeld(sent, holdBegun)) {
      sent = Port.GatheredCount;
      break;
    }
  }
  TakeOut(sent);
  ReleaseWhenSent(most);
}

void FlushBeforeSleep() {
  if (Port.Open) Flush();
}
// The line as a report names it: as SAGEPOST_LINE gives it, else by its kind
// and descriptor.
[[gnu::cold]] Text LineLabel(const LineChoice& line) {
  if (!line.Value.Empty()) return line.Value;
  switch (line.Kind) {
    case LineKind::Stdio: return "stdio";
    case LineKind::Fd: return Concat("fd:", NumberText(line.Fd));
    case LineKind::Telnet: return Concat("telnet:", NumberText(line.Fd));
    case LineKind::Serial: return Concat("serial line on descriptor ", NumberText(line.Fd));
    default: return "com";
  }
}
}  // namespace

bool OpenPort(const LineChoice& choice, int16_t portNumber, int16_t nonstandardIrq, Text& problem) {
  if (Port.Open) return true;
  if (choice.Kind == LineKind::Unknown) {
    problem = Concat("ERROR: Unknown caller line SAGEPOST_LINE=", choice.Value,
                     " (com, stdio, fd:N or telnet:N expected)");
    return false;
  }
  Port.Setting = ParseCharset(CharsetSetting());
  if (Port.Setting == Charset::Unknown) {
    problem = Concat("ERROR: Unknown caller charset SAGEPOST_CHARSET=", Text(CharsetSetting()),
                     " (cp437, utf-8 or auto expected)");
    return false;
  }
  Port.Utf8Out = Port.Setting == Charset::Utf8;
  Port.CallerColour = -1;
  Port.Utf8In.store(Port.Utf8Out);
  Port.Decoder = Utf8Decoder{};
  Port.ReportsWanted.store(0);
  Port.ReportsCaught.store(0);
  Port.ReportsUntil.store(0);
  Port.Catcher = ReportCatcher{};
  Port.Ending = false;
  Port.InHeldHook = false;
  Text device;
  if (choice.Kind == LineKind::Com) {
    if (portNumber < 1 || portNumber > 4) return true;  // port 0 is a local call
    device = ComDevicePath(portNumber);
    Port.Address = PortAddressFor(portNumber, nonstandardIrq);
  }
  RingClear(Port.Ring);
  Port.Gone.store(false);
  Port.Enter = EnterFilter{};
  Port.Network = NetworkLine(choice.Kind);
  Port.GatheredCount = 0;

  LineEvents events;
  events.Received = OnReceived;
  events.HungUp = OnHungUp;
  events.Room = ReceiveRoom;
  Text reason;
  if (!CurrentLineOpener()(choice, device, events, Port.Device, reason)) {
    if (choice.Kind == LineKind::Com)
      problem = Concat("ERROR: Unable to open serial port COM", NumberText(portNumber), " (", device, "): ", reason);
    else
      problem = Concat("ERROR: Unable to open the caller's line ", LineLabel(choice), ": ", reason);
    return false;
  }
  Port.Open = true;
  SetBeforeSleepHook(FlushBeforeSleep);
  return true;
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
  GiveUpSendsAfter(EndingSendMilliseconds);
  Flush();
  Port.GatheredCount = 0;
  Port.Device.Close();
  Port.Open = false;
}

bool PortOpen() { return Port.Open; }

bool ByteWaiting() {
  if (!Port.Open) return false;
  if (!RingWaiting(Port.Ring) && Port.Device.CatchUp != nullptr) Port.Device.CatchUp();
  return RingWaiting(Port.Ring);
}

bool ByteReceived() { return Port.Open && RingWaiting(Port.Ring); }

uint8_t ReadByte() {
  if (!Port.Open) return 255;
  uint8_t b = RingTake(Port.Ring);
  if (Port.Device.RoomAgain != nullptr) Port.Device.RoomAgain();
  return b;
}

bool CarrierPresent() { return Port.Open && LineUsable(); }

namespace {
// A glyph's UTF-8 form goes into the gathering buffer whole.
void GatherUtf8(uint8_t b) {
  const Utf8Form& f = Utf8FormOf(b);
  if (Port.GatheredCount + f.Length > GatherCapacity) Flush();
  std::memcpy(Port.Gathered + Port.GatheredCount, f.Bytes, f.Length);
  Port.GatheredCount += f.Length;
  if (Port.GatheredCount == GatherCapacity) Flush();
}
}  // namespace

namespace {
void Gather(uint8_t b) {
  if (b >= 0x80 && Port.Utf8Out) {
    GatherUtf8(b);
    return;
  }
  Port.Gathered[Port.GatheredCount++] = b;
  if (Port.GatheredCount == GatherCapacity) Flush();
}

// A byte that the caller's terminal may take as more than a character or a
// line move: the start of a sequence or of a string (the C1 controls of an
// 8-bit terminal on a CP437 line), a clear, a control the door cannot know
// the effect of.
bool MayChangeTheTerminal(uint8_t b) {
  if (b < 0x20) return b != '\r' && b != '\n' && b != '\b';
  if (b == 0x7F) return true;
  return b >= 0x80 && b <= 0x9F && !Port.Utf8Out;
}
}  // namespace

void SendByte(uint8_t b) {
  if (!Port.Open || Port.Gone.load()) return;
  if (MayChangeTheTerminal(b)) Port.CallerColour = -1;
  Gather(b);
}

void SendString(const Text& s) {
  for (int i = 0; i < s.Length; ++i) SendByte(s.At(i));
}

void SendSequence(const Text& s) {
  if (!Port.Open || Port.Gone.load()) return;
  for (int i = 0; i < s.Length; ++i) Gather(s.At(i));
}

void SendColour(int attribute, const Text& sequence) {
  if (!Port.Open || Port.Gone.load()) return;
  SendSequence(sequence);
  if (Port.RememberColour) Port.CallerColour = attribute & 0xFF;
}

int CallerColour() { return Port.CallerColour; }

void ForgetCallerColour() { Port.CallerColour = -1; }

void RememberCallerColour(bool remember) {
  Port.RememberColour = remember;
  if (!remember) Port.CallerColour = -1;
}

void FlushOutput() {
  if (Port.Open) Flush();
}

void SendWhatTheLineTakes() {
  if (!Port.Open || Port.GatheredCount == 0 || !LineUsable() || (Port.XonXoff && Port.Paused.load())) return;
  int most = Port.GatheredCount;
  int n = Port.Device.Write(Port.Gathered, Port.GatheredCount);
  if (n < 0) {
    Port.Gone.store(true);
    Port.GatheredCount = 0;
  } else if (n > 0) {
    std::memmove(Port.Gathered, Port.Gathered + n, static_cast<size_t>(Port.GatheredCount - n));
    Port.GatheredCount -= n;
    ScreensAfterLine();
  }
  ReleaseWhenSent(most);
}

bool CharsetToDetect() { return Port.Open && Port.Setting == Charset::Auto; }

void UseUtf8(bool utf8) {
  Port.Utf8Out = utf8;
  Port.Utf8In.store(utf8);
}

void CatchCursorReports(int count, int64_t until) {
  Port.ReportsUntil.store(until, std::memory_order_relaxed);
  Port.ReportsCaught.store(0);
  Port.ReportsWanted.store(count, std::memory_order_release);
}

void StopCatchingCursorReports() { Port.ReportsWanted.store(0, std::memory_order_release); }

void SetSendHeldHook(void (*hook)(bool holdBegins)) { Port.HeldHook = hook; }

// Counted in ticks of the clock the send budget counts, 18 to the second.
void GiveUpSendsAfter(int milliseconds) {
  if (Port.Ending) return;
  Port.Ending = true;
  Port.GiveUpTick = TickCount() + static_cast<uint32_t>(milliseconds * 18 / 1000 + 1);
}

int CursorReportsCaught(CursorReport* reports, int room) {
  int got = Port.ReportsCaught.load(std::memory_order_acquire);
  for (int i = 0; i < got && i < room && i < 2; ++i) reports[i] = Port.Reports[i];
  return got;
}

PortAddress PortAddressInUse() { return Port.Address; }
uint16_t PortDivisor() { return Port.Divisor; }
uint8_t PortLineControl() { return Port.LineControl; }
bool OutputPaused() { return Port.Paused.load(); }
uint32_t ReceivedBytesDropped() { return Port.Dropped.load(); }
