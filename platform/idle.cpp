#include "platform/idle.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/exitpath.h"

namespace {
int WakePipe[2] = {-1, -1};

struct Watch {
  int Fd = -1;
  short Events = 0;
  IdleReady Ready = nullptr;
};
// The local terminal, the caller's line and a few more ends of the door.
constexpr int MaxWatches = 8;
Watch Watches[MaxWatches];

constexpr int MaxHooks = 4;
void (*SignalHooks[MaxHooks])() = {};
void (*LineHook)() = nullptr;
void (*UnwatchedSleepHook)() = nullptr;
void (*ScreenHooks[MaxHooks])() = {};

bool AddTo(void (*list[MaxHooks])(), void (*hook)()) {
  for (int i = 0; i < MaxHooks; ++i)
    if (list[i] == hook) return true;
  for (int i = 0; i < MaxHooks; ++i) {
    if (list[i] == nullptr) {
      list[i] = hook;
      return true;
    }
  }
  return false;
}

void EnsureWakePipe() {
  if (WakePipe[0] >= 0) return;
  if (pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) WakePipe[0] = WakePipe[1] = -1;
}

void DrainWakePipe() {
  char buf[64];
  while (read(WakePipe[0], buf, sizeof buf) > 0) {
  }
}

int TimeoutFor(int64_t deadline) {
  if (deadline < 0) return -1;
  int64_t left = deadline - SteadyMilliseconds();
  if (left <= 0) return 0;
  return left > 86400000 ? 86400000 : static_cast<int>(left);
}
}  // namespace

void IdleInit() { EnsureWakePipe(); }

bool IdleWatch(int fd, short events, IdleReady ready) {
  if (fd < 0 || ready == nullptr) return false;
  Watch* free = nullptr;
  for (Watch& w : Watches) {
    if (w.Fd == fd) {
      w.Events = events;
      w.Ready = ready;
      return true;
    }
    if (w.Fd < 0 && free == nullptr) free = &w;
  }
  if (free == nullptr) return false;
  *free = Watch{fd, events, ready};
  return true;
}

void IdleUnwatch(int fd) {
  for (Watch& w : Watches)
    if (w.Fd == fd && fd >= 0) w = Watch{};
}

bool IdleOnSignal(void (*hook)()) { return AddTo(SignalHooks, hook); }

void SetBeforeSleepHook(void (*hook)()) { LineHook = hook; }

void SetUnwatchedSleepHook(void (*hook)()) { UnwatchedSleepHook = hook; }

void RunUnwatchedSleepHook() {
  if (UnwatchedSleepHook != nullptr) UnwatchedSleepHook();
}

bool AddBeforeSleep(void (*hook)()) { return AddTo(ScreenHooks, hook); }

void RemoveBeforeSleep(void (*hook)()) {
  for (auto& h : ScreenHooks)
    if (h == hook) h = nullptr;
}

void RunBeforeSleep() {
  if (LineHook != nullptr) LineHook();
  for (auto hook : ScreenHooks)
    if (hook != nullptr) hook();
}

void WakeIdle() {
  // Called from signal handlers and the line's receiver: write only.
  if (WakePipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(WakePipe[1], &b, 1);
    (void)ignored;
  }
}

void IdleWaitUntil(int64_t deadline) {
  EnsureWakePipe();
  RunBeforeSleep();
  pollfd fds[1 + MaxWatches];
  int owner[1 + MaxWatches];
  nfds_t n = 0;
  if (WakePipe[0] >= 0) {
    owner[n] = -1;
    fds[n++] = pollfd{WakePipe[0], POLLIN, 0};
  }
  for (int i = 0; i < MaxWatches; ++i) {
    if (Watches[i].Fd < 0) continue;
    owner[n] = i;
    fds[n++] = pollfd{Watches[i].Fd, Watches[i].Events, 0};
  }
  int timeout = TerminationRequested() ? 0 : TimeoutFor(deadline);
  int r = poll(fds, n, timeout);
  if (r < 0 && errno == EINTR) {
    for (auto hook : SignalHooks)
      if (hook != nullptr) hook();
  }
  for (nfds_t i = 0; r > 0 && i < n; ++i) {
    if (fds[i].revents == 0) continue;
    if (owner[i] < 0) {
      DrainWakePipe();
      continue;
    }
    // A callback may have stopped watching this or another descriptor.
    const Watch& w = Watches[owner[i]];
    if (w.Fd == fds[i].fd && w.Ready != nullptr) w.Ready(w.Fd, fds[i].revents);
  }
  CheckTermination();
}

void IdleWait(int timeoutMilliseconds) {
  IdleWaitUntil(timeoutMilliseconds < 0 ? NoDeadline : SteadyMilliseconds() + timeoutMilliseconds);
}

void SleepUntilWoken(int timeoutMilliseconds) {
  EnsureWakePipe();
  RunUnwatchedSleepHook();
  pollfd wake{WakePipe[0], POLLIN, 0};
  if (poll(&wake, WakePipe[0] >= 0 ? 1 : 0, timeoutMilliseconds) > 0) DrainWakePipe();
}
