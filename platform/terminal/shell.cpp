// The command processor on the door's own local terminal: a child process
// in the terminal's foreground, with the modes the door found, while the
// door's keyboard signals are held off and its termination signals still
// end it (and the child with it). The caller's receiver runs on meanwhile.
#include "platform/terminal/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/terminal/terminal.h"

extern char** environ;

namespace {
// How long a hung-up command processor may take to end before it is killed.
constexpr int HangUpGraceMilliseconds = 500;

void OnChildChange(int) { WakeIdle(); }

bool (*HangUpWanted)() = nullptr;

// The door's dispositions while the command processor runs, and back.
struct HeldSignals {
  struct sigaction Interrupt, Quit, Stop, TerminalOutput, Child;
};

void HoldSignals(HeldSignals& held) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // The keyboard's signals are for the command processor, never the door.
  sigaction(SIGINT, &ignore, &held.Interrupt);
  sigaction(SIGQUIT, &ignore, &held.Quit);
  sigaction(SIGTSTP, &ignore, &held.Stop);
  // The door hands the foreground over and takes it back from wherever it is.
  sigaction(SIGTTOU, &ignore, &held.TerminalOutput);
  struct sigaction child {};
  child.sa_handler = OnChildChange;
  sigemptyset(&child.sa_mask);
  sigaction(SIGCHLD, &child, &held.Child);
}

void ReleaseSignals(const HeldSignals& held) {
  sigaction(SIGINT, &held.Interrupt, nullptr);
  sigaction(SIGQUIT, &held.Quit, nullptr);
  sigaction(SIGTSTP, &held.Stop, nullptr);
  sigaction(SIGTTOU, &held.TerminalOutput, nullptr);
  sigaction(SIGCHLD, &held.Child, nullptr);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeCommandProcessor(int tty, bool doorsTerminal, const char* program,
                                         const char* directory) {
  if (doorsTerminal) {
    setpgid(0, 0);
  } else {
    // A terminal the door does not control can become the command
    // processor's own, unless it is another session's.
    setsid();
    ioctl(tty, TIOCSCTTY, 0);
  }
  tcsetpgrp(tty, getpid());
  for (int fd = 0; fd <= 2; ++fd)
    if (tty != fd) dup2(tty, fd);
  if (tty > 2) close(tty);
  close_range(3, ~0U, 0);  // the caller's line among them
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  sigemptyset(&dflt.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN, SIGCHLD, SIGPIPE, SIGHUP, SIGTERM})
    sigaction(sig, &dflt, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (directory != nullptr && directory[0] != '\0' && chdir(directory) != 0) _exit(127);
  char* argv[] = {const_cast<char*>(program), nullptr};
  execve(program, argv, environ);
  _exit(127);
}

void SignalGroup(pid_t child, int sig) {
  if (kill(-child, sig) != 0) kill(child, sig);
}

// True once the child has ended; a child that stopped is woken again, since
// nobody but the door could continue it.
bool ChildEnded(pid_t child) {
  int status = 0;
  pid_t r = waitpid(child, &status, WNOHANG | WUNTRACED);
  if (r == child && WIFSTOPPED(status)) {
    SignalGroup(child, SIGCONT);
    return false;
  }
  return r == child || (r < 0 && errno == ECHILD);
}

// The door is ending: the command processor is hung up, as a terminal's
// hang-up would, and killed if it does not go.
void HangUpChild(pid_t child) {
  SignalGroup(child, SIGHUP);
  SignalGroup(child, SIGCONT);
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (ChildEnded(child)) return;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= HangUpGraceMilliseconds) break;
    SleepUntilWoken(static_cast<int>(HangUpGraceMilliseconds - waited));
  }
  SignalGroup(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void RunOnLocalTerminal(const char* directory) {
  // What the caller is owed goes out before the wait.
  RunBeforeSleep();
  const char* program = CommandProcessorPath();
  int tty = TerminalSuspend();
  if (tty < 0) return;  // headless: there is nobody to give a shell to
  const bool doorsTerminal = tcgetsid(tty) == getsid(0);
  const pid_t foreground = doorsTerminal ? tcgetpgrp(tty) : -1;
  HeldSignals held;
  HoldSignals(held);
  pid_t child = fork();
  if (child == 0) BecomeCommandProcessor(tty, doorsTerminal, program, directory);
  if (child > 0) {
    if (doorsTerminal) {
      setpgid(child, child);
      tcsetpgrp(tty, child);
    }
    for (;;) {
      if (ChildEnded(child)) break;
      if (TerminationRequested() || (HangUpWanted != nullptr && HangUpWanted())) {
        HangUpChild(child);
        break;
      }
      SleepUntilWoken(-1);
    }
    if (doorsTerminal) tcsetpgrp(tty, foreground > 0 ? foreground : getpgrp());
  }
  TerminalResume();
  ReleaseSignals(held);
  CheckTermination();
}

void RunOnLocalTerminalBackend(const char* directory, bool (*)()) { RunOnLocalTerminal(directory); }

const ShellBackend LocalTerminalShell{RunOnLocalTerminalBackend};
bool Running = false;
const ShellBackend* Backend = &LocalTerminalShell;
}  // namespace

void SetShellBackend(const ShellBackend* backend) {
  Backend = backend != nullptr ? backend : &LocalTerminalShell;
}

void RunCommandProcessor(const char* directory, bool (*callerGone)()) {
  Running = true;
  Backend->Run(directory, callerGone);
  Running = false;
}

void RunCommandProcessorOnLocalTerminal(const char* directory, bool (*hangUp)()) {
  HangUpWanted = hangUp;
  RunOnLocalTerminal(directory);
  HangUpWanted = nullptr;
}

bool CommandProcessorRunning() { return Running; }

const char* CommandProcessorPath() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "/bin/sh";
}
