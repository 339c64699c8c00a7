// Caller keystroke to echo on a socket line: the door on an inherited TCP
// socket (fd:5) at the addressee prompt, where every key is echoed; against a
// minimal echo loop on the same kind of socket as the floor. Keys alternate
// between a letter (echo: the letter) and BS (echo: BS, blank, BS), so the
// line never fills. Keys go 2 ms apart, so each one finds its side at rest,
// as a typist's keys do. The door headless is measured against the door with
// the sysop's terminal, with a console attached, and with a console that has
// stopped reading (SIGSTOP).
// Usage: bench_echo_latency [samples]   (2000 by default)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "caller.h"
#include "harness/console.h"
#include "harness/files.h"

namespace {
using Clock = std::chrono::steady_clock;

const std::string RipProbe = "\x1B[!\b \b\b \b\b \b";

// Sends one key and reads until its echo is there; microseconds.
double RoundTrip(int fd, char key, size_t echoBytes) {
  auto t0 = Clock::now();
  if (write(fd, &key, 1) != 1) return -1;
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
  bool Ok = false;
};

template <typename Between>
Figures Measure(int fd, int samples, Between between) {
  std::vector<double> t;
  for (int i = 0; i < samples + 100; ++i) {
    bool letter = i % 2 == 0;
    double us = RoundTrip(fd, letter ? 'a' : '\b', letter ? 1 : 3);
    if (us < 0) return {};
    if (i >= 100) t.push_back(us);  // the first hundred warm up
    between();
    usleep(2000);  // a fast typist's keys come tens of milliseconds apart; let each side settle
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[t.size() * 99 / 100], true};
}

// Two connected loopback TCP sockets, Nagle off on both as BBSes set it.
bool TcpPair(int fds[2]) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return false;
  fds[0] = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fds[0], reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
  fds[1] = accept(listener, nullptr, nullptr);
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

Figures Floor(int samples, bool handOver) {
  int fds[2];
  if (!TcpPair(fds)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    EchoLoop(fds[1], handOver);
  }
  close(fds[1]);
  Figures f = Measure(fds[0], samples, [] {});
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

// Who watches the door's screen while its caller types.
enum class Watcher { None, Terminal, Console, StoppedConsole };

// Starts the door on fd:5 with the caller's character set and brings it to
// the addressee prompt, where every key is echoed.
bool StartAtAddressee(Door& door, bool headless, const char* charset) {
  WriteNetworkCaller(door);
  DoorOptions o;
  o.Args = {"node1.cfg"};
  o.Caller = CallerLine::Fd;
  o.CallerTransport = Transport::Tcp;
  o.CallerFd = 5;
  o.Env = {{"SAGEPOST_CHARSET", charset}};
  o.CallerUtf8 = std::string(charset) == "utf-8";
  if (headless) o.Local = LocalTerminal::None;
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  bool ok = WaitUntil(door, [&] { return c.Received.find(RipProbe) != std::string::npos; });
  Type(door, Side::Caller, "\x7F");
  ok = ok && WaitForText(door, Side::Caller, 22, "Would You like to Add");
  Type(door, Side::Caller, "yn");
  return ok && WaitForText(door, Side::Caller, 0, "[Enter=all]: ");
}

Figures DoorEcho(int samples, Watcher watcher) {
  Door door, console;
  bool ok = StartAtAddressee(door, watcher != Watcher::Terminal, "cp437");
  Screen& c = door.Caller.View;
  if (ok && (watcher == Watcher::Console || watcher == Watcher::StoppedConsole)) {
    door.Alongside.push_back(&console);
    StartDoor(console, ConsoleOptions(door, {"--attach", std::to_string(door.Pid)}));
    ok = WaitForText(console, Side::Local, 0, "[Enter=all]: ");
    Settle(console, 300);
    // Stopped, it reads nothing more: the door drops it after a few seconds.
    if (watcher == Watcher::StoppedConsole) kill(console.Pid, SIGSTOP);
  }
  Settle(door, 300);
  if (!ok) {
    std::fprintf(stderr, "the door did not reach the addressee prompt\n%s\n%s\n", ScreenDump(c).c_str(),
                 ScreenDump(console.Local.View).c_str());
    return {};
  }
  int one = 1;
  setsockopt(door.Caller.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Between keys the sysop's screen is read, so its terminal never fills.
  Figures f = Measure(door.Caller.Fd, samples, [&] { Pump(door, 0); });
  HangUp(door, Side::Caller);
  WaitExit(door, 5000);
  if (watcher == Watcher::StoppedConsole) kill(console.Pid, SIGCONT);
  return f;
}

// A CP437 caller typing 0x82 and a UTF-8 caller typing "é" (C3 A9), BS
// between, on two headless doors whose keys are taken in turn, so that both
// see the machine at the same moments.
std::pair<Figures, Figures> CharsetEcho(int samples) {
  Door cp437, utf8;
  bool ok = StartAtAddressee(cp437, true, "cp437") && StartAtAddressee(utf8, true, "utf-8");
  Settle(cp437, 300);
  Settle(utf8, 300);
  if (!ok) {
    std::fprintf(stderr, "a door did not reach the addressee prompt\n%s\n%s\n", ScreenDump(cp437.Caller.View).c_str(),
                 ScreenDump(utf8.Caller.View).c_str());
    return {};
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
      if (write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return {};
      char buf[256];
      for (size_t got = 0; got < echoes[d][i % 2];) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return {};
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
      }
      if (i >= 100) t[d].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      usleep(2000);
    }
  }
  Figures f[2];
  for (int d = 0; d < 2; ++d) {
    std::sort(t[d].begin(), t[d].end());
    f[d] = {t[d][t[d].size() / 2], t[d][t[d].size() * 99 / 100], true};
    HangUp(*doors[d], Side::Caller);
    WaitExit(*doors[d], 5000);
  }
  return {f[0], f[1]};
}
}  // namespace

int main(int argc, char** argv) {
  int samples = argc > 1 ? std::atoi(argv[1]) : 2000;
  signal(SIGPIPE, SIG_IGN);
  Figures floor = Floor(samples, false);
  Figures handOver = Floor(samples, true);
  Figures headless = DoorEcho(samples, Watcher::None);
  Figures withTerminal = DoorEcho(samples, Watcher::Terminal);
  Figures withConsole = DoorEcho(samples, Watcher::Console);
  Figures stoppedConsole = DoorEcho(samples, Watcher::StoppedConsole);
  auto [cp437, utf8] = CharsetEcho(samples);
  if (!floor.Ok || !handOver.Ok || !headless.Ok || !withTerminal.Ok || !withConsole.Ok || !stoppedConsole.Ok ||
      !cp437.Ok || !utf8.Ok)
    return 1;
  auto line = [&](const char* what, const Figures& f) {
    std::printf("  %-44s median %7.1f us (%.2fx)   p99 %7.1f us (%.2fx)\n", what, f.Median, f.Median / floor.Median,
                f.P99, f.P99 / floor.P99);
  };
  std::printf("Caller keystroke to echo on a TCP socket line, %d keys, 2 ms apart\n", samples);
  line("minimal echo loop (the floor)", floor);
  line("minimal echo loop with a receiver thread", handOver);
  line("the door on fd:5, headless", headless);
  line("the door on fd:5, sysop terminal mirrored", withTerminal);
  line("the door on fd:5, headless, console attached", withConsole);
  line("the door on fd:5, headless, console stopped", stoppedConsole);
  bool met = headless.Median <= 2.0 * floor.Median && withTerminal.Median <= 2.0 * floor.Median;
  std::printf("  target: median within 2 times the floor: %s\n", met ? "met" : "NOT MET");
  bool consoleMet = withConsole.Median <= 1.2 * headless.Median && stoppedConsole.Median <= 1.2 * headless.Median;
  std::printf("  target: with a console (reading or stopped) median within 1.2 times headless (%.2fx, %.2fx): %s\n",
              withConsole.Median / headless.Median, stoppedConsole.Median / headless.Median,
              consoleMet ? "met" : "NOT MET");
  std::printf("The caller's character set: one character typed on two headless doors in turn\n");
  auto beside = [&](const char* what, const Figures& f) {
    std::printf("  %-44s median %7.1f us (%.2fx)   p99 %7.1f us (%.2fx)\n", what, f.Median, f.Median / cp437.Median,
                f.P99, f.P99 / cp437.P99);
  };
  beside("cp437: 0x82 typed and echoed", cp437);
  beside("utf-8: C3 A9 typed and echoed", utf8);
  bool charsetMet = utf8.Median <= 1.1 * cp437.Median;
  std::printf("  target: utf-8 median within 1.1 times cp437: %s\n", charsetMet ? "met" : "NOT MET");
  return met && consoleMet && charsetMet ? 0 : 2;
}
