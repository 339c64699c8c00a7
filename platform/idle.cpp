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
bool KeyboardReady = true;
int LineFd = -1;
void (*LineReadNow)() = nullptr;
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

void SetIdleLine(int fd, void (*readNow)()) {
  LineFd = readNow != nullptr ? fd : -1;
  LineReadNow = readNow;
}

bool TakeKeyboardReady() {
  bool ready = KeyboardReady;
  KeyboardReady = false;
  return ready;
}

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
  pollfd fds[3];
  nfds_t n = 0;
  int wake = -1, keyboard = -1, line = -1;
  if (WakePipe[0] >= 0) fds[wake = static_cast<int>(n++)] = pollfd{WakePipe[0], POLLIN, 0};
  if (KeyboardFd >= 0) fds[keyboard = static_cast<int>(n++)] = pollfd{KeyboardFd, POLLIN, 0};
  if (LineFd >= 0) fds[line = static_cast<int>(n++)] = pollfd{LineFd, POLLIN, 0};
  if (TerminationRequested()) timeoutMilliseconds = 0;
  int r = poll(fds, n, timeoutMilliseconds);
  if (r < 0) KeyboardReady = true;  // a signal (a resized terminal among them)
  if (r > 0) {
    if (wake >= 0 && fds[wake].revents != 0) DrainWakePipe();
    if (keyboard >= 0 && fds[keyboard].revents != 0) KeyboardReady = true;
    if (line >= 0 && fds[line].revents != 0) LineReadNow();
  }
  CheckTermination();
}
