/*
 * Turns a signal or another thread's nudge into a readable pipe, which a sleep can watch as a
 * descriptor.
 */
#include "platform/runtime/wake.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int WakePipe[2] = {-1, -1};
volatile sig_atomic_t Termination = 0;
}  // namespace

void IdleInit() {
  if (WakePipe[0] >= 0) return;
  // Non-blocking at both ends: WakeIdle can't hang on a full pipe, and DrainWakeChannel's loop
  // ends once the pipe is empty.
  if (pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) WakePipe[0] = WakePipe[1] = -1;
}

void WakeIdle() {
  // Called from signal handlers and the line's receiver: write only.
  if (WakePipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(WakePipe[1], &b, 1);
    (void)ignored;
  }
}

int WakeChannel() {
  IdleInit();
  return WakePipe[0];
}

void DrainWakeChannel() {
  char buf[64];
  while (WakePipe[0] >= 0 && read(WakePipe[0], buf, sizeof buf) > 0) {
  }
}

void RequestTermination(int signal) {
  Termination = signal;
  WakeIdle();
}

bool TerminationRequested() { return Termination != 0; }

int TerminationSignal() { return Termination; }
