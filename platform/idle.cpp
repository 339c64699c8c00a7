#include "platform/idle.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/exitpath.h"
#include "platform/terminal.h"

namespace {
int WakePipe[2] = {-1, -1};
int KeyboardFd = -1;
void (*BeforeSleep)() = nullptr;

void EnsureWakePipe() {
  if (WakePipe[0] >= 0) return;
  if (pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) WakePipe[0] = WakePipe[1] = -1;
}

void DrainWakePipe() {
  char buf[64];
  while (read(WakePipe[0], buf, sizeof buf) > 0) {
  }
}
}  // namespace

void IdleInit() { EnsureWakePipe(); }

void SetIdleKeyboardFd(int fd) { KeyboardFd = fd; }

void SetBeforeSleepHook(void (*hook)()) { BeforeSleep = hook; }

void RunBeforeSleep() {
  if (BeforeSleep != nullptr) BeforeSleep();
}

void WakeIdle() {
  // Called from signal handlers and the line's receiver: write only.
  if (WakePipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(WakePipe[1], &b, 1);
    (void)ignored;
  }
}

void IdleWait(int timeoutMilliseconds) {
  EnsureWakePipe();
  RunBeforeSleep();
  TerminalRefresh();
  pollfd fds[2];
  nfds_t n = 0;
  if (WakePipe[0] >= 0) fds[n++] = pollfd{WakePipe[0], POLLIN, 0};
  if (KeyboardFd >= 0) fds[n++] = pollfd{KeyboardFd, POLLIN, 0};
  if (TerminationRequested()) timeoutMilliseconds = 0;
  int r = poll(fds, n, timeoutMilliseconds);
  if (r > 0 && WakePipe[0] >= 0 && (fds[0].revents & POLLIN) != 0) DrainWakePipe();
  CheckTermination();
}
