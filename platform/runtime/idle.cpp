#include "platform/runtime/idle.h"

#include <cerrno>
#include <ctime>
#include <poll.h>

#include "platform/runtime/clock.h"

namespace {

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
bool ScreenWatched[MaxHooks] = {};
void (*AfterWakeHooks[MaxHooks])() = {};

// After a write to the caller's line the screens wait this long, well within
// a frame, and until then the sleeps end there.
constexpr int ScreensAfterLineMilliseconds = 3;
int64_t ScreensDue = NoDeadline;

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

int TimeoutFor(int64_t deadline) {
  if (deadline < 0) return -1;
  int64_t left = deadline - SteadyMilliseconds();
  if (left <= 0) return 0;
  return left > 86400000 ? 86400000 : static_cast<int>(left);
}
}  // namespace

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

bool AddBeforeSleep(void (*hook)()) {
  if (!AddTo(ScreenHooks, hook)) return false;
  SetScreenWatched(hook, true);
  return true;
}

void RemoveBeforeSleep(void (*hook)()) {
  for (auto& h : ScreenHooks)
    if (h == hook) h = nullptr;
}

void SetScreenWatched(void (*hook)(), bool watched) {
  for (int i = 0; i < MaxHooks; ++i)
    if (ScreenHooks[i] == hook) ScreenWatched[i] = watched;
}

void RefreshScreens() {
  for (auto hook : ScreenHooks)
    if (hook != nullptr) hook();
}

void RunBeforeSleep() {
  if (LineHook != nullptr) LineHook();
  ScreensDue = NoDeadline;
  RefreshScreens();
}

void ScreensAfterLine() {
  if (ScreensDue != NoDeadline || ClockSourceInUse() != nullptr) return;
  for (int i = 0; i < MaxHooks; ++i) {
    if (ScreenHooks[i] != nullptr && ScreenWatched[i]) {
      ScreensDue = SteadyMilliseconds() + ScreensAfterLineMilliseconds;
      return;
    }
  }
}

bool AddAfterWake(void (*hook)()) { return AddTo(AfterWakeHooks, hook); }

void IdleWaitUntil(int64_t deadline) {
  const int wake = WakeChannel();
  if (LineHook != nullptr) LineHook();
  // What the caller was just sent goes through the machine first: the
  // sysop's terminal and a console are woken to draw a moment later.
  if (ScreensDue != NoDeadline && SteadyMilliseconds() < ScreensDue) {
    if (deadline == NoDeadline || ScreensDue < deadline) deadline = ScreensDue;
  } else {
    ScreensDue = NoDeadline;
    RefreshScreens();
  }
  pollfd fds[1 + MaxWatches];
  int owner[1 + MaxWatches];
  nfds_t n = 0;
  if (wake >= 0) {
    owner[n] = -1;
    fds[n++] = pollfd{wake, POLLIN, 0};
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
      DrainWakeChannel();
      continue;
    }
    // A callback may have stopped watching this or another descriptor.
    const Watch& w = Watches[owner[i]];
    if (w.Fd == fds[i].fd && w.Ready != nullptr) w.Ready(w.Fd, fds[i].revents);
  }
  for (auto hook : AfterWakeHooks)
    if (hook != nullptr) hook();
}

void IdleWait(int timeoutMilliseconds) {
  IdleWaitUntil(timeoutMilliseconds < 0 ? NoDeadline : SteadyMilliseconds() + timeoutMilliseconds);
}

void SleepUntilWoken(int timeoutMilliseconds) {
  const int channel = WakeChannel();
  RunUnwatchedSleepHook();
  pollfd wake{channel, POLLIN, 0};
  if (poll(&wake, channel >= 0 ? 1 : 0, timeoutMilliseconds) > 0) DrainWakeChannel();
}

void Delay(int milliseconds) {
  if (const ClockSource* source = ClockSourceInUse(); source != nullptr) {
    source->Delay(milliseconds);
    return;
  }
  RunBeforeSleep();
  if (milliseconds <= 0) return;
  RunUnwatchedSleepHook();
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
