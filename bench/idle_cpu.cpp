// Idle CPU of the door while it waits for a key: a local logon left at the
// add question, its CPU time read from /proc before and after.
// Usage: bench_idle_cpu [seconds]   (60 by default)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "harness/local.h"
#include "procstat.h"

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  Door door;
  DoorOptions o = LocalLogonOptions();
  o.FakeStart.clear();  // the real clock: nothing may stand between the door and the kernel
  if (!StartLocalLogon(door, "Jane Doe", o)) {
    std::fprintf(stderr, "the door did not reach the add question\n%s", ScreenDump(door.Local.View).c_str());
    return 1;
  }
  Settle(door, 500);

  ProcessTimes before = ReadProcessTimes(door.Pid);
  auto start = std::chrono::steady_clock::now();
  // Only sleep here: the door's output is read afterwards (the pty holds it).
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  ProcessTimes after = ReadProcessTimes(door.Pid);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  long hz = sysconf(_SC_CLK_TCK);
  double tickMs = 1000.0 * static_cast<double>(after.Ticks - before.Ticks) / static_cast<double>(hz);
  double runMs = static_cast<double>(after.RunNanos - before.RunNanos) / 1e6;
  double wakeups = static_cast<double>(after.Wakeups - before.Wakeups);

  Type(door, Side::Local, "n");
  int code = WaitExit(door, 10000);

  std::printf("Idle CPU at the add question, %.1f s wall clock, %d thread(s)\n", wall, after.Threads);
  std::printf("  utime+stime (/proc/pid/stat): %llu ticks = %.1f ms = %.4f %% of one core\n",
              static_cast<unsigned long long>(after.Ticks - before.Ticks), tickMs, tickMs / (10.0 * wall));
  std::printf("  on-CPU time (schedstat):      %.2f ms = %.4f %% of one core\n", runMs, runMs / (10.0 * wall));
  std::printf("  wake-ups:                     %.0f = %.2f per second\n", wakeups, wakeups / wall);
  std::printf("  target: under 0.1 %% of one core: %s\n", runMs / (10.0 * wall) < 0.1 ? "met" : "NOT MET");
  std::printf("  exit code after n: %d\n", code);
  return runMs / (10.0 * wall) < 0.1 && code == 0 ? 0 : 2;
}
