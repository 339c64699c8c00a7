// Idle CPU of the door while it waits for a key: a local logon left at the
// add question, its CPU time read from /proc before and after; then the same
// again with a sysop console attached (`sagepost --attach`), which must cost
// no more wake-ups than the door makes without it.
// Usage: bench_idle_cpu [seconds]   (60 by default, per measurement)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "harness/console.h"
#include "harness/local.h"
#include "procstat.h"

namespace {
struct Idle {
  double Wall = 0, TickMs = 0, RunMs = 0, Wakeups = 0;
  uint64_t Ticks = 0;
  int Threads = 0;
  double Share() const { return RunMs / (10.0 * Wall); }
};

// Only sleeps: the door's output is read afterwards (the pty holds it).
Idle MeasureIdle(pid_t pid, double seconds) {
  ProcessTimes before = ReadProcessTimes(pid);
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  ProcessTimes after = ReadProcessTimes(pid);
  Idle i;
  i.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  i.Ticks = after.Ticks - before.Ticks;
  i.TickMs = 1000.0 * static_cast<double>(i.Ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  i.RunMs = static_cast<double>(after.RunNanos - before.RunNanos) / 1e6;
  i.Wakeups = static_cast<double>(after.Wakeups - before.Wakeups);
  i.Threads = after.Threads;
  return i;
}

void Print(const char* what, const Idle& i) {
  std::printf("Idle CPU at the add question, %s, %.1f s wall clock, %d thread(s)\n", what, i.Wall, i.Threads);
  std::printf("  utime+stime (/proc/pid/stat): %llu ticks = %.1f ms = %.4f %% of one core\n",
              static_cast<unsigned long long>(i.Ticks), i.TickMs, i.TickMs / (10.0 * i.Wall));
  std::printf("  on-CPU time (schedstat):      %.2f ms = %.4f %% of one core\n", i.RunMs, i.Share());
  std::printf("  wake-ups:                     %.0f = %.2f per second\n", i.Wakeups, i.Wakeups / i.Wall);
}
}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  Door door, console;
  DoorOptions o = LocalLogonOptions();
  o.FakeStart.clear();  // the real clock: nothing may stand between the door and the kernel
  if (!StartLocalLogon(door, "Jane Doe", o)) {
    std::fprintf(stderr, "the door did not reach the add question\n%s", ScreenDump(door.Local.View).c_str());
    return 1;
  }
  Settle(door, 500);
  Idle alone = MeasureIdle(door.Pid, seconds);

  door.Alongside.push_back(&console);
  StartDoor(console, ConsoleOptions(door, {"--attach", std::to_string(door.Pid)}));
  if (!WaitForText(console, Side::Local, 22, "Would You like to Add")) {
    std::fprintf(stderr, "the console did not show the add question\n%s", ScreenDump(console.Local.View).c_str());
    return 1;
  }
  Settle(door, 500);
  Idle attached = MeasureIdle(door.Pid, seconds);

  Type(door, Side::Local, "n");
  int code = WaitExit(door, 10000);
  int consoleCode = WaitExit(console, 10000);

  Print("no console", alone);
  Print("a console attached", attached);
  bool cpu = alone.Share() < 0.1 && attached.Share() < 0.1;
  // A wake-up of the door's once-a-minute status line may fall into either span.
  bool wakeups = attached.Wakeups <= alone.Wakeups + 1;
  std::printf("  target: under 0.1 %% of one core, with and without a console: %s\n", cpu ? "met" : "NOT MET");
  std::printf("  target: no more wake-ups with a console than without: %s\n", wakeups ? "met" : "NOT MET");
  std::printf("  exit code after n: %d (console: %d)\n", code, consoleCode);
  return cpu && wakeups && code == 0 && consoleCode == 0 ? 0 : 2;
}
