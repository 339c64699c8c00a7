// Idle CPU of the door while it waits with nobody typing. Two doors run side
// by side: a local logon, measured at the add question alone, then with a
// sysop console attached (`sagepost --attach`), then in its chat (the split
// screen, the console still there); and a network caller without colour
// whose terminal does not answer the ANSI probe, measured at the add
// question and then in its chat (the plain one). Each door's CPU time and
// wake-ups are read from /proc before and after each span.
// Usage: bench_idle_cpu [seconds]   (60 by default, per span)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "harness/console.h"
#include "harness/local.h"
#include "harness/remote.h"
#include "procstat.h"

namespace {

constexpr const char* F10 = "\x1b[21~";
constexpr const char* Esc = "\x1b";

struct Idle {
  double Wall = 0, TickMs = 0, RunMs = 0, Wakeups = 0;
  uint64_t Ticks = 0;
  int Threads = 0;
  double Share() const { return RunMs / (10.0 * Wall); }
};

// Both doors over the same span. Only sleeps: the doors' output is read
// afterwards (the pty and the socket hold it).
void MeasureIdle(pid_t a, Idle& ia, pid_t b, Idle& ib, double seconds) {
  ProcessTimes before[2] = {ReadProcessTimes(a), ReadProcessTimes(b)};
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  ProcessTimes after[2] = {ReadProcessTimes(a), ReadProcessTimes(b)};
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Idle* into[2] = {&ia, &ib};
  for (int n = 0; n < 2; ++n) {
    Idle& i = *into[n];
    i.Wall = wall;
    i.Ticks = after[n].Ticks - before[n].Ticks;
    i.TickMs = 1000.0 * static_cast<double>(i.Ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    i.RunMs = static_cast<double>(after[n].RunNanos - before[n].RunNanos) / 1e6;
    i.Wakeups = static_cast<double>(after[n].Wakeups - before[n].Wakeups);
    i.Threads = after[n].Threads;
  }
}

void Print(const char* what, const Idle& i) {
  std::printf("Idle CPU %s, %.1f s wall clock, %d thread(s)\n", what, i.Wall, i.Threads);
  std::printf("  utime+stime (/proc/pid/stat): %llu ticks = %.1f ms = %.4f %% of one core\n",
              static_cast<unsigned long long>(i.Ticks), i.TickMs, i.TickMs / (10.0 * i.Wall));
  std::printf("  on-CPU time (schedstat):      %.2f ms = %.4f %% of one core\n", i.RunMs, i.Share());
  std::printf("  wake-ups:                     %.0f = %.3f per second\n", i.Wakeups, i.Wakeups / i.Wall);
}

int Fail(const char* why, Door& door) {
  std::fprintf(stderr, "%s\n%s%s", why, ScreenDump(door.Local.View).c_str(), ScreenDump(door.Caller.View).c_str());
  return 1;
}

bool StartPlainCaller(Door& door) {
  WriteCallerDropFile(door, CallerLine::Fd, false);
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  StartDoor(door, o);
  if (!WaitForText(door, Side::Caller, 0, "Would You like to Add", 15000)) return false;
  door.Caller.View.ReplyFd = -1;  // from now on the caller's terminal answers nothing
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  Door door, console, caller;
  DoorOptions o = LocalLogonOptions();
  o.FakeStart.clear();  // the real clock: nothing may stand between the door and the kernel
  if (!StartLocalLogon(door, "Jane Doe", o)) return Fail("the door did not reach the add question", door);
  if (!StartPlainCaller(caller)) return Fail("the caller did not reach the add question", caller);
  Settle(door, 500);
  Settle(caller, 500);
  Idle alone, callerAsking;
  MeasureIdle(door.Pid, alone, caller.Pid, callerAsking, seconds);

  door.Alongside.push_back(&console);
  StartDoor(console, ConsoleOptions(door, {"--attach", std::to_string(door.Pid)}));
  if (!WaitForText(console, Side::Local, 22, "Would You like to Add"))
    return Fail("the console did not show the add question", console);
  Type(caller, Side::Local, F10);
  if (!WaitForText(caller, Side::Caller, 0, "Chat mode entered..........", 15000))
    return Fail("no plain chat", caller);
  Settle(door, 500);
  Settle(caller, 500);
  Idle attached, plainChat;
  MeasureIdle(door.Pid, attached, caller.Pid, plainChat, seconds);

  Type(door, Side::Local, F10);
  if (!WaitForText(door, Side::Local, 11, "[ Chat Mode ]")) return Fail("no split screen", door);
  Settle(door, 500);
  Idle splitChat, callerChatOn;
  MeasureIdle(door.Pid, splitChat, caller.Pid, callerChatOn, seconds);

  // Back from chat, each add question still takes its answer.
  Type(door, Side::Local, Esc);
  Type(caller, Side::Local, Esc);
  Settle(door, 500);
  Settle(caller, 1500);
  Type(door, Side::Local, "n");
  Type(caller, Side::Caller, "n");
  int code = WaitExit(door, 10000);
  int consoleCode = WaitExit(console, 10000);
  int callerCode = WaitExit(caller, 10000);

  Print("at the add question, no console", alone);
  Print("at the add question, a console attached", attached);
  Print("in the split-screen chat, the console attached", splitChat);
  Print("at the add question, a caller without colour", callerAsking);
  Print("in the plain chat of that caller", plainChat);
  bool cpu = alone.Share() < 0.1 && attached.Share() < 0.1 && splitChat.Share() < 0.1 && callerAsking.Share() < 0.1 &&
             plainChat.Share() < 0.1;
  // A wake-up of a wait's once-a-minute check may fall into either span.
  bool consoleWakeups = attached.Wakeups <= alone.Wakeups + 1;
  bool chatWakeups = splitChat.Wakeups <= attached.Wakeups + 1 && plainChat.Wakeups <= callerAsking.Wakeups + 1;
  std::printf("  target: under 0.1 %% of one core at every wait: %s\n", cpu ? "met" : "NOT MET");
  std::printf("  target: no more wake-ups with a console than without: %s\n", consoleWakeups ? "met" : "NOT MET");
  std::printf("  target: no more wake-ups in chat than at the add question: %s\n", chatWakeups ? "met" : "NOT MET");
  std::printf("  exit code after ESC and n: %d (console: %d), caller's door: %d\n", code, consoleCode, callerCode);
  return cpu && consoleWakeups && chatWakeups && code == 0 && consoleCode == 0 && callerCode == 0 ? 0 : 2;
}
