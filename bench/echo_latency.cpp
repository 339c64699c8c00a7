// Caller keystroke to echo on a socket line: the door on an inherited socket
// (fd:5) at the addressee prompt, where every key is echoed; against a
// minimal echo loop on the same kind of socket as the floor. A loopback TCP
// socket (Nagle off, as BBSes set it), then a socket pair, on which the
// floor is quicker and whatever the door adds shows the more. Keys alternate
// between letters (echo: the letter) and BS (echo: BS, blank, BS), so the
// line never fills: typed one at a time, each finding its side at rest as a
// typist's keys do; in bursts of 16, each key written alone right after the
// one before (a fast typist, a paste that comes a byte at a time); and
// pasted, 16 in one write. The door is measured headless, with the sysop's
// terminal mirrored (a terminal emulator, libvterm, reading the pty in a
// process of its own as soon as the door writes, as xterm or tmux does),
// with a console attached, and with a console that has stopped reading
// (SIGSTOP). Every program measured runs at once and takes its keys in turn,
// so that a busy machine weighs on all of them alike, on two CPUs (below).
// Then a CP437 and a UTF-8 caller's character, on two headless doors in
// turn.
// Usage: bench_echo_latency [keys]   (2000 typed keys, and a tenth as many
// bursts of each kind, by default)
// SAGEPOST_BENCH_BEFORE names another build of the door, measured beside it
// headless and mirrored.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness/console.h"
#include "harness/files.h"
#include "harness/remote.h"
#include "harness/vtscreen.h"

namespace {
using Clock = std::chrono::steady_clock;

// Keys that come at once, as pasted text does; the addressee takes 24.
constexpr int BurstKeys = 16;


// Sends the keys, all in one write (pasted) or each in one of its own, back
// to back, and reads until all their echo is there; microseconds.
double RoundTrip(int fd, const std::string& keys, size_t echoBytes, bool pasted) {
  auto t0 = Clock::now();
  if (pasted) {
    if (write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return -1;
  } else {
    for (char key : keys)
      if (write(fd, &key, 1) != 1) return -1;
  }
  size_t got = 0;
  char buf[256];
  while (got < echoBytes) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return -1;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

struct Figures {
  double Median = 0, P99 = 0;
};

Figures Summary(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[t.size() * 99 / 100]};
}

// Two connected loopback TCP sockets, Nagle off on both as BBSes set it.
bool TcpPair(int fds[2]) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return false;
  fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fds[0], reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
  fds[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  int one = 1;
  for (int i = 0; i < 2; ++i) setsockopt(fds[i], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fds[1] >= 0;
}

// The floor: a process that echoes what it reads, as the door does a key
// (BS answered with BS, blank, BS). With handOver, a receiver thread reads
// and hands each key to the main thread through a pipe, which echoes it: the
// shape of the door's receiver beside its main line, and nothing else.
void Echo(int fd, uint8_t key) {
  if (key == '\b')
    (void)!write(fd, "\b \b", 3);
  else
    (void)!write(fd, &key, 1);
}

[[noreturn]] void EchoLoop(int fd, bool handOver) {
  char buf[256];
  if (!handOver) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, -1);
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) _exit(0);
      for (ssize_t i = 0; i < n; ++i) Echo(fd, static_cast<uint8_t>(buf[i]));
    }
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) _exit(1);
  std::thread receiver([&] {
    char in[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, -1);
      ssize_t n = read(fd, in, sizeof in);
      if (n <= 0) _exit(0);
      (void)!write(pipeFds[1], in, static_cast<size_t>(n));
    }
  });
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    poll(&p, 1, -1);
    ssize_t n = read(pipeFds[0], buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) Echo(fd, static_cast<uint8_t>(buf[i]));
  }
}

// Who watches the door's screen while its caller types.
enum class Watcher { None, Terminal, Console, StoppedConsole };

// One program taking keys: a floor loop (its process) or a door.
struct Target {
  std::string Name;
  int Fd = -1;
  pid_t FloorPid = -1;
  pid_t EmulatorPid = -1;  // the sysop's terminal emulator, reading the door's pty
  std::unique_ptr<Door> Run, Console;
  Watcher Watching = Watcher::None;
  std::vector<double> Typed, Bursts, Pasted;
};

// The sysop's terminal: a terminal emulator in a process of its own that
// reads the pty as soon as the door writes, draws it and answers what the
// terminal is asked, as xterm or tmux would.
pid_t StartEmulator(int master) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != master) close(fd);
  Screen screen;
  ScreenOpen(screen, 25, 80, ScreenFeed::Utf8, master);
  char buf[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) _exit(1);
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      ScreenFeedBytes(screen, std::string_view(buf, static_cast<size_t>(n)));
      screen.Received.clear();
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      _exit(0);
    }
  }
}

bool StartFloor(Target& t, Transport line, bool handOver) {
  int fds[2];
  if (line == Transport::Tcp ? !TcpPair(fds) : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    EchoLoop(fds[1], handOver);
  }
  close(fds[1]);
  t.Fd = fds[0];
  t.FloorPid = pid;
  return true;
}

bool StartAtAddresseePrompt(Target& t, Transport line, const std::string& binary) {
  t.Run = std::make_unique<Door>();
  t.Console = std::make_unique<Door>();
  Door &door = *t.Run, &console = *t.Console;
  WriteCallerDropFile(door, CallerLine::Fd);
  DoorOptions o = CallerOptions(CallerLine::Fd, line);
  if (t.Watching != Watcher::Terminal) o.Local = LocalTerminal::None;
  StartDoorBinary(door, o, binary);
  Screen& c = door.Caller.View;
  bool ok = AnswerRipProbe(door, 1);
  ok = ok && WaitForText(door, Side::Caller, 22, "Would You like to Add");
  Type(door, Side::Caller, "yn");
  ok = ok && WaitForText(door, Side::Caller, 0, "[Enter=all]: ");
  if (ok && (t.Watching == Watcher::Console || t.Watching == Watcher::StoppedConsole)) {
    door.Alongside.push_back(&console);
    StartDoorBinary(console, ConsoleOptions(door, {"--attach", std::to_string(door.Pid)}), binary);
    ok = WaitForText(console, Side::Local, 0, "[Enter=all]: ");
    Settle(console, 300);
    // Stopped, it reads nothing more: the door drops it after a few seconds.
    if (t.Watching == Watcher::StoppedConsole) kill(console.Pid, SIGSTOP);
  }
  Settle(door, 300);
  if (ok && t.Watching == Watcher::Terminal) {
    // From here on the emulator alone reads the sysop's terminal.
    t.EmulatorPid = StartEmulator(door.Local.Fd);
    close(door.Local.Fd);
    door.Local.Fd = door.Local.In = -1;
  }
  if (!ok) {
    std::fprintf(stderr, "%s did not reach the addressee prompt\n%s\n%s\n", t.Name.c_str(), ScreenDump(c).c_str(),
                 ScreenDump(console.Local.View).c_str());
    return false;
  }
  t.Fd = door.Caller.Fd;
  if (line != Transport::Tcp) return true;
  // Nagle off on the door's end too, as on the floor's: the BBS's socket.
  int one = 1;
  setsockopt(door.Caller.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, door.Pid, 0));
  int doorsEnd = pidFd < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_getfd, pidFd, 5, 0));
  if (doorsEnd < 0 || setsockopt(doorsEnd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    std::fprintf(stderr, "%s: cannot reach the door's end of the socket\n", t.Name.c_str());
    return false;
  }
  close(doorsEnd);
  close(pidFd);
  return true;
}

void Stop(Target& t) {
  if (t.Run) {
    HangUp(*t.Run, Side::Caller);
    WaitExit(*t.Run, 5000);
    if (t.Watching == Watcher::StoppedConsole) kill(t.Console->Pid, SIGCONT);
    if (t.EmulatorPid > 0) {
      kill(t.EmulatorPid, SIGKILL);
      waitpid(t.EmulatorPid, nullptr, 0);
    }
  } else if (t.FloorPid > 0) {
    close(t.Fd);
    kill(t.FloorPid, SIGKILL);  // a later floor's process holds this socket too
    waitpid(t.FloorPid, nullptr, 0);
  }
}
// Starts the door on fd:5 with the caller's character set and brings it to
// the addressee prompt, where every key is echoed.
bool StartAtAddressee(Door& door, bool headless, const char* charset) {
  WriteCallerDropFile(door, CallerLine::Fd);
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::Tcp);
  o.Env = {{"SAGEPOST_CHARSET", charset}};
  o.CallerUtf8 = std::string(charset) == "utf-8";
  if (headless) o.Local = LocalTerminal::None;
  StartDoor(door, o);
  bool ok = AnswerRipProbe(door, 1);
  ok = ok && WaitForText(door, Side::Caller, 22, "Would You like to Add");
  Type(door, Side::Caller, "yn");
  return ok && WaitForText(door, Side::Caller, 0, "[Enter=all]: ");
}

// A CP437 caller typing 0x82 and a UTF-8 caller typing "é" (C3 A9), BS
// between, on two headless doors whose keys are taken in turn, so that both
// see the machine at the same moments.
bool CharsetEcho(int samples, Figures& cp437Figures, Figures& utf8Figures) {
  Door cp437, utf8;
  bool ok = StartAtAddressee(cp437, true, "cp437") && StartAtAddressee(utf8, true, "utf-8");
  Settle(cp437, 300);
  Settle(utf8, 300);
  if (!ok) {
    std::fprintf(stderr, "a door did not reach the addressee prompt\n%s\n%s\n", ScreenDump(cp437.Caller.View).c_str(),
                 ScreenDump(utf8.Caller.View).c_str());
    return false;
  }
  Door* doors[2] = {&cp437, &utf8};
  const std::string keys[2][2] = {{"\x82", "\b"}, {"\xC3\xA9", "\b"}};
  const size_t echoes[2][2] = {{1, 3}, {2, 3}};
  std::vector<double> t[2];
  for (int d = 0; d < 2; ++d) {
    int one = 1;
    setsockopt(doors[d]->Caller.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  for (int i = 0; i < samples + 100; ++i) {
    for (int d = 0; d < 2; ++d) {
      int fd = doors[d]->Caller.Fd;
      const std::string& key = keys[d][i % 2];
      auto t0 = Clock::now();
      if (write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return false;
      char buf[256];
      for (size_t got = 0; got < echoes[d][i % 2];) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
      }
      if (i >= 100) t[d].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      usleep(2000);
    }
  }
  Figures f[2];
  for (int d = 0; d < 2; ++d) {
    std::sort(t[d].begin(), t[d].end());
    f[d] = Summary(t[d]);
    HangUp(*doors[d], Side::Caller);
    WaitExit(*doors[d], 5000);
  }
  cp437Figures = f[0];
  utf8Figures = f[1];
  return true;
}

// Every program on one kind of line, typed and in bursts; true when the targets are met.
bool MeasureEcho(Transport line, int samples) {
  struct Kind {
    const char* Name;
    Watcher Watching;
  };
  const Kind kinds[] = {{"headless", Watcher::None},
                        {"sysop terminal mirrored", Watcher::Terminal},
                        {"headless, console attached", Watcher::Console},
                        {"headless, console stopped", Watcher::StoppedConsole}};
  std::vector<Target> targets(2);
  targets[0].Name = "minimal echo loop (the floor)";
  targets[1].Name = "minimal echo loop with a receiver thread";
  bool ok = StartFloor(targets[0], line, false) && StartFloor(targets[1], line, true);
  std::vector<std::pair<std::string, std::string>> builds = {{"the door on fd:5", SAGEPOST_BINARY}};
  const char* before = std::getenv("SAGEPOST_BENCH_BEFORE");
  if (before != nullptr && *before != '\0') builds.push_back({"the door before", before});
  for (auto& [name, binary] : builds) {
    for (const Kind& k : kinds) {
      // A build from before is measured headless and mirrored.
      if (&binary != &builds[0].second && k.Watching != Watcher::None && k.Watching != Watcher::Terminal) continue;
      Target& t = targets.emplace_back();
      t.Name = name + ", " + k.Name;
      t.Watching = k.Watching;
      ok = ok && StartAtAddresseePrompt(t, line, binary);
    }
  }
  if (!ok) return false;
  // Round after round, each program one key (or one burst), in an order
  // shuffled anew each round: in a fixed cycle each program would always
  // follow the same one, and the floor with its receiver thread still
  // winding down slowed the program after it by some microseconds. The first
  // hundred rounds warm up.
  const size_t n = targets.size();
  std::vector<size_t> order(n);
  for (size_t k = 0; k < n; ++k) order[k] = k;
  std::mt19937 shuffle(1);
  // Typed keys, then bursts of keys each sent alone back to back (a fast
  // typist, or a paste that comes a byte at a time), then pasted bursts.
  const int bursts = samples / 20 * 2;  // even: each phase starts with letters on an empty line
  const std::string letters(BurstKeys, 'a'), rubs(BurstKeys, '\b');
  for (int round = 0; round < samples + 2 * bursts + 100; ++round) {
    const int kind = round < samples + 100 ? 0 : round < samples + 100 + bursts ? 1 : 2;
    const bool letter = round % 2 == 0;
    const std::string& many = letter ? letters : rubs;
    const std::string keys = kind == 0 ? many.substr(0, 1) : many;
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t k = 0; k < n; ++k) {
      Target& t = targets[order[k]];
      double us = RoundTrip(t.Fd, keys, keys.size() * (letter ? 1 : 3), kind == 2);
      if (us < 0) {
        std::fprintf(stderr, "%s did not echo\n", t.Name.c_str());
        return false;
      }
      if (kind == 1)
        t.Bursts.push_back(us);
      else if (kind == 2)
        t.Pasted.push_back(us);
      else if (round >= 100)
        t.Typed.push_back(us);
      if (t.Run) Pump(*t.Run, 0);  // what a console or a headless door's output holds is read
      usleep(kind == 0 ? 500 : 2000);
    }
  }
  for (Target& t : targets) Stop(t);

  const Figures floorTyped = Summary(targets[0].Typed), floorBursts = Summary(targets[0].Bursts),
                floorPasted = Summary(targets[0].Pasted);
  std::printf("Caller keystroke to echo on %s: %d keys typed one at a time, %d bursts of %d\n"
              "keys each sent alone back to back, %d of %d pasted in one write; medians, and each one's ratio to\n"
              "the floor's\n",
              line == Transport::Tcp ? "a TCP socket line (Nagle off)" : "a socket pair line", samples, bursts,
              BurstKeys, bursts, BurstKeys);
  std::printf("  %-52s %19s %19s %19s %19s\n", "", "typed", "typed p99", "burst", "pasted");
  for (const Target& t : targets) {
    Figures f = Summary(t.Typed), b = Summary(t.Bursts), p = Summary(t.Pasted);
    std::printf("  %-52s %8.1f us (%.2fx) %8.1f us (%.2fx) %8.1f us (%.2fx) %8.1f us (%.2fx)\n", t.Name.c_str(),
                f.Median, f.Median / floorTyped.Median, f.P99, f.P99 / floorTyped.P99, b.Median,
                b.Median / floorBursts.Median, p.Median, p.Median / floorPasted.Median);
  }
  // The door's own build, headless and mirrored.
  bool met = true;
  for (size_t i : {size_t{2}, size_t{3}}) {
    met = met && Summary(targets[i].Typed).Median <= 1.3 * floorTyped.Median &&
          Summary(targets[i].Bursts).Median <= 1.3 * floorBursts.Median &&
          Summary(targets[i].Pasted).Median <= 1.3 * floorPasted.Median;
  }
  std::printf("  target: median within 1.3 times the floor, typed, in bursts and pasted, headless and mirrored: %s\n",
              met ? "met" : "NOT MET");
  double headless = Summary(targets[2].Typed).Median;
  double withConsole = Summary(targets[4].Typed).Median, stoppedConsole = Summary(targets[5].Typed).Median;
  bool consoleMet = withConsole <= 1.2 * headless && stoppedConsole <= 1.2 * headless;
  std::printf("  target: with a console (reading or stopped) median within 1.2 times headless (%.2fx, %.2fx): %s\n",
              withConsole / headless, stoppedConsole / headless, consoleMet ? "met" : "NOT MET");

  return met && consoleMet;
}

// The benchmark and every program it starts share two CPUs, as on a small
// BBS host: what the door, the caller and the sysop's terminal emulator
// cost shows as a wait for a CPU, whatever number of idle CPUs the machine
// has (on many, a terminal emulator's work hides on a CPU of its own). On a
// shared machine the two that were idlest over half a second are taken.
std::vector<long long> BusyTicks() {
  std::vector<long long> busy(CPU_SETSIZE, -1);
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3]))) continue;
    std::istringstream f(line.substr(3));
    long long cpu, user, nice, system, idle, iowait, irq, softirq;
    if (f >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq && cpu >= 0 && cpu < CPU_SETSIZE)
      busy[static_cast<size_t>(cpu)] = user + nice + system + irq + softirq;
  }
  return busy;
}

void ShareTwoCpus() {
  cpu_set_t allowed, two;
  CPU_ZERO(&two);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  std::vector<long long> before = BusyTicks();
  usleep(500000);
  std::vector<long long> after = BusyTicks();
  std::vector<std::pair<long long, int>> load;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed))
      load.push_back({before[static_cast<size_t>(cpu)] < 0 ? 0 : after[static_cast<size_t>(cpu)] - before[static_cast<size_t>(cpu)], cpu});
  std::stable_sort(load.begin(), load.end());
  std::string names;
  for (size_t k = 0; k < load.size() && k < 2; ++k) {
    CPU_SET(load[k].second, &two);
    names += (k == 0 ? "" : " and ") + std::to_string(load[k].second);
  }
  if (sched_setaffinity(0, sizeof two, &two) == 0) std::printf("Every program measured runs on CPU %s\n", names.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  const int samples = (argc > 1 ? std::atoi(argv[1]) : 2000) / 2 * 2;
  signal(SIGPIPE, SIG_IGN);
  ShareTwoCpus();
  // A BBS's TCP socket, and a socket pair, on which the floor is quicker and
  // whatever the door adds shows the more.
  bool met = MeasureEcho(Transport::Tcp, samples);
  met = MeasureEcho(Transport::SocketPair, samples) && met;

  Figures cp437, utf8;
  if (!CharsetEcho(samples, cp437, utf8)) return 1;
  std::printf("The caller's character set: one character typed on two headless doors in turn\n");
  auto beside = [&](const char* what, const Figures& f) {
    std::printf("  %-52s median %7.1f us (%.2fx)   p99 %7.1f us (%.2fx)\n", what, f.Median, f.Median / cp437.Median,
                f.P99, f.P99 / cp437.P99);
  };
  beside("cp437: 0x82 typed and echoed", cp437);
  beside("utf-8: C3 A9 typed and echoed", utf8);
  bool charsetMet = utf8.Median <= 1.1 * cp437.Median;
  std::printf("  target: utf-8 median within 1.1 times cp437: %s\n", charsetMet ? "met" : "NOT MET");
  return met && charsetMet ? 0 : 2;
}
