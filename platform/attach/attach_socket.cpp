#include "platform/attach/attach_socket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/base/descriptor.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/terminal/keyboard.h"
#include "platform/runtime/log.h"
#include "platform/files/rundir.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/shell.h"

namespace {
int ListenFd = -1;
char SocketPath[sizeof(sockaddr_un{}.sun_path)] = "";
void (*Describe)(NodeStatus&) = nullptr;

// Connections that have not said hello yet: a few at a time, the oldest
// giving way, so that a peer that says nothing cannot keep the sysop out.
constexpr int MaxPending = 4;
constexpr int HelloFrameSize = FrameHeaderSize + HelloBodySize;
constexpr time_t PendingSeconds = 5;
// How long the door's end waits for its last screen to reach a console.
constexpr int64_t EndingMilliseconds = 500;
struct Pending {
  int Fd = -1;
  uint8_t In[HelloFrameSize] = {};
  int Filled = 0;
  time_t Since = 0;
};
Pending Pendings[MaxPending];

// A console that has not read for this long while output waits is dropped.
constexpr int64_t StallMilliseconds = 5000;
constexpr int ConsoleSocketRoom = 2 * (FrameHeaderSize + MaxScreenBody);

// The shell of Alt+D on an attached console: asked for (the RunShell frame
// goes out after the screen it follows), running there, or neither.
enum class ConsoleShell { None, Asked, Running };

struct AttachedConsole {
  int Fd = -1;
  uint8_t In[FrameHeaderSize + MaxConsoleBody] = {};
  int Filled = 0;
  // The screen as the console was last sent it, and the one frame on its
  // way: nothing new is made before that has gone, so a console that falls
  // behind gets the newest screen, never every screen between.
  SentScreen Sent;
  uint8_t Out[FrameHeaderSize + MaxDoorBody] = {};
  int OutLength = 0, OutSent = 0;
  int64_t LastProgress = 0;
  ConsoleShell Shell = ConsoleShell::None;
  bool WantsShell = false;  // the last Alt+D was typed on the console
};
AttachedConsole Console;
// Where the shell of a console is to run.
char ShellDirectory[MaxDirectoryLength + 1];

// Room for the longest frame the door sends; answers are built here.
uint8_t Out[FrameHeaderSize + MaxDoorBody];
NodeStatus StatusNow;

time_t Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

// Why the door runs without a console socket, for the sysop who looks: in
// the log, and on standard error unless that is the caller's line.
void Report(const char* format, const char* path, const char* detail) {
  char why[PathCapacity + 128];
  std::snprintf(why, sizeof why, format, path, detail);
  LogEvent("no console socket: ", why);
  TellStandardErrorLine("sagepost: no console socket: ", why);
}

// Sends a whole small frame now or not at all: a peer whose socket cannot
// take a few bytes is not worth waiting for.
void SendFrame(int fd, uint8_t type, const uint8_t* body, int length) {
  int size = WriteFrame(type, body, length, Out, sizeof Out);
  if (size > 0) {
    ssize_t ignored = send(fd, Out, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
  }
}

bool PeerMayConnect(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == geteuid() || cred.uid == 0;
}

void ClosePending(Pending& p) {
  if (p.Fd < 0) return;
  IdleUnwatch(p.Fd);
  close(p.Fd);
  p = Pending{};
}

void (*ConsoleGone)() = nullptr;
void SendToConsole();

// The console goes; the door goes on as before. Logged, and told to whoever
// asked, unless the door ends.
void Detach(bool doorRunsOn = true) {
  if (Console.Fd < 0) return;
  if (doorRunsOn) LogEvent("console detached");
  IdleUnwatch(Console.Fd);
  close(Console.Fd);
  Console.Fd = -1;
  SetScreenWatched(SendToConsole, false);
  Console.Filled = 0;
  Console.OutLength = Console.OutSent = 0;
  Console.Sent.Valid = false;
  Console.Shell = ConsoleShell::None;
  Console.WantsShell = false;
  if (doorRunsOn && ConsoleGone != nullptr) ConsoleGone();
}

void OnConsoleReady(int fd, short revents);

// Sends what the socket takes of the frame on its way; false when the
// console has gone or stopped reading for too long (then it is dropped).
bool Flush() {
  while (Console.OutSent < Console.OutLength) {
    ssize_t n = send(Console.Fd, Console.Out + Console.OutSent,
                     static_cast<size_t>(Console.OutLength - Console.OutSent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      Console.OutSent += static_cast<int>(n);
      Console.LastProgress = SteadyMilliseconds();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        SteadyMilliseconds() - Console.LastProgress < StallMilliseconds) {
      IdleWatch(Console.Fd, POLLIN | POLLOUT, OnConsoleReady);
      return true;
    }
    Detach();
    return false;
  }
  if (Console.OutLength > 0) IdleWatch(Console.Fd, POLLIN, OnConsoleReady);
  Console.OutLength = Console.OutSent = 0;
  return true;
}

void Queue(uint8_t type, const uint8_t* body, int length) {
  Console.OutLength = WriteFrame(type, body, length, Console.Out, sizeof Console.Out);
  Console.OutSent = 0;
  Console.LastProgress = SteadyMilliseconds();
  Flush();
}

// Before every sleep: what changed on the screen goes to the console once
// the frame before it has gone.
void SendToConsole() {
  if (Console.Fd < 0 || Console.Shell == ConsoleShell::Running) return;
  if (Console.OutLength > 0 && (!Flush() || Console.OutLength > 0)) return;
  uint8_t* body = Console.Out + FrameHeaderSize;
  int length = EncodeScreenChanges(LocalScreen, Console.Sent, body);
  if (length > 0) {
    Queue(FrameType::Screen, body, length);
  } else if (Console.Shell == ConsoleShell::Asked) {
    uint8_t path[MaxDirectoryLength];
    int n = EncodeDirectory(ShellDirectory, path, sizeof path);
    if (n == 0) n = EncodeDirectory("/", path, sizeof path);  // a directory the door has lost
    Console.Shell = ConsoleShell::Running;
    Queue(FrameType::RunShell, path, n);
  }
}

// The door's wait for the console's shell: the caller's line is read on,
// the door's own keyboard is not served, a signal ends the door. A caller
// who hangs up ends the wait: the next screen the console gets hangs its
// shell up.
void RunShellOnConsole(const char* directory, bool (*callerGone)()) {
  const bool here = !Console.WantsShell;
  Console.WantsShell = false;
  if (Console.Fd < 0 || here) {
    RunCommandProcessorOnLocalTerminal(directory);
    return;
  }
  if (directory != nullptr) {
    std::snprintf(ShellDirectory, sizeof ShellDirectory, "%s", directory);
  } else if (getcwd(ShellDirectory, sizeof ShellDirectory) == nullptr) {
    ShellDirectory[0] = '\0';
  }
  Console.Shell = ConsoleShell::Asked;
  while (Console.Fd >= 0 && Console.Shell != ConsoleShell::None) {
    if (callerGone != nullptr && callerGone()) {
      Console.Shell = ConsoleShell::None;
      break;
    }
    IdleWaitUntil(SteadyMilliseconds() + 1000);
  }
}
const ShellBackend ConsoleShellBackend{RunShellOnConsole};

void AnswerStatus(int fd) {
  StatusNow = NodeStatus{};
  if (Describe != nullptr) Describe(StatusNow);
  if (getcwd(StatusNow.Directory, sizeof StatusNow.Directory) == nullptr) StatusNow.Directory[0] = '\0';
  uint8_t* body = Out + FrameHeaderSize;
  int length = EncodeStatus(StatusNow, body, MaxDoorBody);
  if (length > 0) SendFrame(fd, FrameType::Status, body, length);
}

// A whole hello has come: answer it; the connection becomes the console or goes.
void Greet(Pending& p, const Frame& hello) {
  uint16_t version = 0;
  HelloPurpose purpose{};
  uint8_t body[RefusedBodySize];
  if (!DecodeHello(hello, version, purpose)) {
    ClosePending(p);
    return;
  }
  if (version != ConsoleProtocolVersion) {
    SendFrame(p.Fd, FrameType::Refused, body, EncodeRefused(RefusalReason::Version, ConsoleProtocolVersion, body));
  } else if (purpose == HelloPurpose::Status) {
    AnswerStatus(p.Fd);
  } else if (Console.Fd >= 0) {
    SendFrame(p.Fd, FrameType::Refused, body,
              EncodeRefused(RefusalReason::AlreadyAttached, ConsoleProtocolVersion, body));
  } else {
    uint8_t welcome[2] = {static_cast<uint8_t>(ConsoleProtocolVersion & 0xFF),
                          static_cast<uint8_t>(ConsoleProtocolVersion >> 8)};
    SendFrame(p.Fd, FrameType::Welcome, welcome, sizeof welcome);
    Console.Fd = p.Fd;
    // Little room in the kernel: screens that a slow console has not taken
    // wait as one newest screen here, not as a queue of old ones there.
    int room = ConsoleSocketRoom;
    setsockopt(Console.Fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    Console.Sent.Valid = false;
    Console.LastProgress = SteadyMilliseconds();
    IdleUnwatch(p.Fd);
    p = Pending{};
    IdleWatch(Console.Fd, POLLIN, OnConsoleReady);
    SetScreenWatched(SendToConsole, true);
    SendToConsole();
    LogEvent("console attached");
    return;
  }
  ClosePending(p);
}

void OnPendingReady(int fd, short) {
  for (Pending& p : Pendings) {
    if (p.Fd != fd) continue;
    // Never more than a hello: what follows it waits in the socket.
    ssize_t n = read(fd, p.In + p.Filled, sizeof p.In - static_cast<size_t>(p.Filled));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      ClosePending(p);
      return;
    }
    p.Filled += static_cast<int>(n);
    Frame f;
    switch (PeekFrame(p.In, p.Filled, HelloBodySize, f)) {
      case FrameCheck::Incomplete: return;
      case FrameCheck::Malformed: ClosePending(p); return;
      case FrameCheck::Ready: Greet(p, f); return;
    }
  }
}

void TakeKeys(const Frame& f) {
  for (int i = 0; i < f.Length; ++i) {
    if (f.Body[i] == 0) {
      if (f.Body[i + 1] == ScanCode::AltD) Console.WantsShell = true;
      PushConsoleExtendedKey(f.Body[++i]);
    } else {
      PushConsoleKeys(f.Body + i, 1);
    }
  }
}

void OnConsoleReady(int fd, short revents) {
  if (fd != Console.Fd) return;
  if ((revents & POLLOUT) != 0) {
    if (!Flush()) return;
    if (Console.OutLength == 0) SendToConsole();
    if (Console.Fd < 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  }
  ssize_t n = read(fd, Console.In + Console.Filled, sizeof Console.In - static_cast<size_t>(Console.Filled));
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    Detach();  // the console has gone: the door goes on as before
    return;
  }
  Console.Filled += static_cast<int>(n);
  for (;;) {
    Frame f;
    FrameCheck check = PeekFrame(Console.In, Console.Filled, MaxConsoleBody, f);
    if (check == FrameCheck::Incomplete) return;
    if (check == FrameCheck::Malformed) {
      Detach();
      return;
    }
    if (f.Type == FrameType::Keys && CheckKeys(f)) {
      TakeKeys(f);
    } else if (f.Type == FrameType::ShellEnded && f.Length == 0) {
      Console.Shell = ConsoleShell::None;
    } else {
      Detach();  // a console that says what no console says is no console
      return;
    }
    DropFrame(Console.In, Console.Filled, f);
  }
}

Pending& SlotForNewcomer() {
  time_t now = Now();
  Pending* oldest = &Pendings[0];
  for (Pending& p : Pendings) {
    if (p.Fd >= 0 && now - p.Since >= PendingSeconds) ClosePending(p);
    if (p.Fd < 0) return p;
    if (p.Since < oldest->Since) oldest = &p;
  }
  ClosePending(*oldest);
  return *oldest;
}

void OnListenReady(int, short) {
  // A few at a time: a crowd of peers must not hold up the caller's key.
  for (int i = 0; i < MaxPending; ++i) {
    Descriptor fd(accept4(ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.Open()) return;
    if (!PeerMayConnect(fd.Get())) continue;
    Pending& p = SlotForNewcomer();
    p.Fd = fd.Release();
    p.Since = Now();
    // A connection the wait cannot watch would never be answered.
    if (!IdleWatch(p.Fd, POLLIN, OnPendingReady)) ClosePending(p);
  }
}
}  // namespace

void ConsoleSocketOpen(int lineFd) {
  if (ListenFd >= 0) return;
  RunDirectory dir;
  if (!RunDirectoryPath(dir)) {
    Report("the run directory's path is too long%s%s", "", "");
    return;
  }
  int error = 0;
  RunDirectoryProblem problem = CheckRunDirectory(dir, true, false, error);
  if (problem == RunDirectoryProblem::CannotCreate) {
    Report("the run directory %s cannot be made or opened: %s", dir.Path, std::strerror(error));
    return;
  }
  if (problem != RunDirectoryProblem::None) {
    Report("the run directory %s %s", dir.Path, RunDirectoryProblemText(problem));
    return;
  }
  // Doors killed outright (SIGKILL) leave their sockets: each start clears them away.
  const int removed = RemoveDeadDoorSockets(dir);
  if (removed > 0) {
    char count[16];
    std::snprintf(count, sizeof count, "%d", removed);
    LogEvent("removed ", count, removed == 1 ? " console socket" : " console sockets", " of doors that had gone");
  }
  char path[sizeof SocketPath];
  if (!ConsoleSocketPath(dir, static_cast<long>(getpid()), path, sizeof path)) {
    Report("the run directory %s makes too long a socket path%s", dir.Path, "");
    return;
  }
  Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.Open() && fd.Get() == lineFd) fd.Reset(fcntl(fd.Get(), F_DUPFD_CLOEXEC, lineFd + 1));
  if (!fd.Open()) {
    Report("%s: %s", path, std::strerror(errno));
    return;
  }
  // A socket left by an earlier door of the same PID that was killed.
  struct stat st{};
  if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path, std::strlen(path) + 1);
  mode_t oldMask = umask(077);
  int bound = bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int bindError = errno;
  umask(oldMask);
  if (bound != 0 || listen(fd.Get(), MaxPending) != 0) {
    Report("%s: %s", path, std::strerror(bound != 0 ? bindError : errno));
    if (bound == 0) unlink(path);
    return;
  }
  ListenFd = fd.Release();
  std::memcpy(SocketPath, path, sizeof SocketPath);
  AtProgramEnd(ConsoleSocketClose);
  IdleWatch(ListenFd, POLLIN, OnListenReady);
  AddBeforeSleep(SendToConsole);
  SetScreenWatched(SendToConsole, false);  // until a console attaches
  SetShellBackend(&ConsoleShellBackend);
}

void SetNodeStatusSource(void (*describe)(NodeStatus&)) { Describe = describe; }

void SetConsoleGoneHook(void (*gone)()) { ConsoleGone = gone; }

bool ConsoleSocketListening() { return ListenFd >= 0; }

bool ConsoleAttached() { return Console.Fd >= 0; }

void ConsoleSocketClose() {
  if (Console.Fd >= 0) {
    // The last screen, then the word that the door has ended: a short wait
    // for a console that is reading, none for one that is not.
    const int64_t until = SteadyMilliseconds() + EndingMilliseconds;
    Console.Shell = ConsoleShell::None;
    for (bool last = false; Console.Fd >= 0;) {
      if (Console.OutLength == 0) {
        if (last) break;
        uint8_t* body = Console.Out + FrameHeaderSize;
        int length = EncodeScreenChanges(LocalScreen, Console.Sent, body);
        if (length > 0) {
          Queue(FrameType::Screen, body, length);
        } else {
          Queue(FrameType::Ended, nullptr, 0);
          last = true;
        }
        continue;
      }
      int64_t left = until - SteadyMilliseconds();
      if (left <= 0) break;
      pollfd p{Console.Fd, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(left));
      Flush();
    }
  }
  Detach(false);
  for (Pending& p : Pendings) ClosePending(p);
  if (ListenFd < 0) return;
  IdleUnwatch(ListenFd);
  close(ListenFd);
  ListenFd = -1;
  unlink(SocketPath);
  SocketPath[0] = '\0';
}
