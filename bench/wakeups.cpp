// Wake-ups at the add question with nothing happening, on the real clock:
// the door headless on a socket (fd:5) and a local logon on the sysop's
// terminal, side by side, against the floor (a minimal C program waiting for
// a key, which never wakes). Counted from each program's threads: voluntary
// context switches and schedstat's time on a CPU, from /proc. A call ends
// after three idle minutes, so the measurement runs in spans of at most
// 150 s, each on doors freshly brought to the add question, and adds them up.
// Usage: bench_wakeups   (SAGEPOST_BENCH_WAKEUP_SECONDS, 300 by default)
// SAGEPOST_BENCH_BEFORE names another build of the door, measured beside it.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/local.h"
#include "harness/remote.h"
#include "procstat.h"

namespace {
constexpr double SpanSeconds = 150;

struct Count {
  double Seconds = 0, Wakeups = 0, RunMs = 0;
  void Add(const ProcessTimes& before, const ProcessTimes& after, double wall) {
    Seconds += wall;
    Wakeups += static_cast<double>(after.Wakeups - before.Wakeups);
    RunMs += static_cast<double>(after.RunNanos - before.RunNanos) / 1e6;
  }
};

// The floor on a socket as descriptor 5; its caller's end in callerEnd.
pid_t StartFloor(int& callerEnd) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(sv[1], 5);
    execl(FLOOR_PROMPT_BINARY, FLOOR_PROMPT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  callerEnd = sv[0];
  char line[128];
  if (read(callerEnd, line, sizeof line) <= 0) return -1;  // its prompt: it waits for the key now
  return pid;
}

bool StartHeadless(Door& door, const std::string& binary) {
  WriteCallerDropFile(door, CallerLine::Fd);
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  o.Local = LocalTerminal::None;
  StartDoorBinary(door, o, binary);
  if (!AnswerRipProbe(door, 1)) return false;
  return WaitForText(door, Side::Caller, 22, "Would You like to Add", 15000);
}

void Print(const char* what, const Count& c) {
  std::printf("  %-44s %6.0f wake-ups in %5.0f s = %6.3f per second, %.1f per minute; on a CPU %.2f ms\n", what,
              c.Wakeups, c.Seconds, c.Wakeups / c.Seconds, 60.0 * c.Wakeups / c.Seconds, c.RunMs);
}
}  // namespace

bool StartLocal(Door& door, const std::string& binary) {
  DoorOptions o = LocalLogonOptions();
  o.FakeStart.clear();  // the real clock: nothing may stand between the door and the kernel
  WriteConfig(door, o.Args[0]);
  StartDoorBinary(door, o, binary);
  return LogOnAs(door, "Jane Doe");
}

int main() {
  signal(SIGPIPE, SIG_IGN);
  double total = 300;
  if (const char* s = std::getenv("SAGEPOST_BENCH_WAKEUP_SECONDS"); s != nullptr && *s != '\0') total = std::atof(s);
  std::vector<std::string> builds = {SAGEPOST_BINARY};
  if (const char* b = std::getenv("SAGEPOST_BENCH_BEFORE"); b != nullptr && *b != '\0') builds.push_back(b);
  const size_t doors = 2 * builds.size();
  Count floor;
  std::vector<Count> counts(doors);
  for (double left = total; left > 0.5; left -= SpanSeconds) {
    double span = left < SpanSeconds ? left : SpanSeconds;
    std::vector<std::unique_ptr<Door>> run;
    int floorEnd = -1;
    pid_t floorPid = StartFloor(floorEnd);
    bool ok = floorPid > 0;
    for (size_t d = 0; d < doors && ok; ++d) {
      run.push_back(std::make_unique<Door>());
      ok = d % 2 == 0 ? StartHeadless(*run[d], builds[d / 2]) : StartLocal(*run[d], builds[d / 2]);
      if (!ok)
        std::fprintf(stderr, "a door did not reach the add question\n%s%s", ScreenDump(run[d]->Caller.View).c_str(),
                     ScreenDump(run[d]->Local.View).c_str());
    }
    if (!ok) return 1;
    for (auto& d : run) Settle(*d, 500);
    std::vector<pid_t> pids = {floorPid};
    for (auto& d : run) pids.push_back(d->Pid);
    std::vector<ProcessTimes> before, after;
    for (pid_t p : pids) before.push_back(ReadProcessTimes(p));
    auto start = std::chrono::steady_clock::now();
    // Only sleeps: the doors' output is read afterwards (the pty and the socket hold it).
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    for (pid_t p : pids) after.push_back(ReadProcessTimes(p));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    floor.Add(before[0], after[0], wall);
    for (size_t d = 0; d < doors; ++d) counts[d].Add(before[d + 1], after[d + 1], wall);
    for (size_t d = 0; d < doors; ++d) Type(*run[d], d % 2 == 0 ? Side::Caller : Side::Local, "n");
    ok = write(floorEnd, "n", 1) == 1;
    for (auto& d : run) ok = WaitExit(*d, 10000) == 0 && ok;
    if (!ok) {
      std::fprintf(stderr, "a program did not end on its answer after %.0f s\n", span);
      return 1;
    }
    close(floorEnd);
    waitpid(floorPid, nullptr, 0);
  }
  std::printf("Wake-ups at the add question, nothing happening, real clock (spans of at most %.0f s added up)\n",
              SpanSeconds);
  Print("minimal C program waiting for a key (floor)", floor);
  const char* names[4] = {"the door headless on fd:5", "the door on the sysop's terminal (/L)",
                          "the door before, headless on fd:5", "the door before, sysop's terminal (/L)"};
  for (size_t d = 0; d < doors; ++d) Print(names[d], counts[d]);
  // The checks need one a minute; each span's first minute may hold one more.
  double allowed = std::ceil(total / 60.0) + std::ceil(total / SpanSeconds);
  bool met = counts[0].Wakeups <= allowed && counts[1].Wakeups <= allowed;
  std::printf("  target: about one wake-up a minute (at most %.0f in %.0f s): %s\n", allowed, total,
              met ? "met" : "NOT MET");
  return met ? 0 : 2;
}
