#include "platform/console_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/console_protocol.h"
#include "platform/cp437.h"
#include "platform/exitpath.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "platform/terminal.h"
#include "platform/rundir.h"

namespace {
using Clock = std::chrono::steady_clock;

// A door busy with a slow repaint answers late; one that has hung not at all.
constexpr int StatusWaitMilliseconds = 3000;
constexpr int AttachWaitMilliseconds = 5000;

void Say(const std::string& line) { std::fprintf(stderr, "sagepost: %s\n", line.c_str()); }

// The run directory by the door's own rule; false (and the exit code) when it
// cannot be looked at. A missing directory holds no doors.
bool UsableRunDirectory(RunDirectory& dir, bool& missing) {
  missing = false;
  if (!RunDirectoryPath(dir)) {
    Say("the run directory's path is too long");
    return false;
  }
  int error = 0;
  RunDirectoryProblem problem = CheckRunDirectory(dir, false, geteuid() == 0, error);
  if (problem == RunDirectoryProblem::Missing) {
    missing = true;
    return true;
  }
  if (problem == RunDirectoryProblem::CannotCreate) {
    Say(std::string("the run directory ") + dir.Path + " cannot be opened: " + std::strerror(error));
    return false;
  }
  if (problem != RunDirectoryProblem::None) {
    Say(std::string("the run directory ") + dir.Path + " " + RunDirectoryProblemText(problem) +
        ": not used");
    return false;
  }
  return true;
}

struct DoorLink {
  long Pid = 0;
  int Fd = -1;
  std::vector<uint8_t> In = std::vector<uint8_t>(FrameHeaderSize + MaxDoorBody);
  int Filled = 0;
  bool Closed = false;
};

enum class Reach { Connected, Gone, Busy, Failed };

// Connects to the door of a PID. A socket nobody listens on is one a killed
// door left behind: it is removed.
Reach Connect(const RunDirectory& dir, long pid, DoorLink& link, int& error) {
  char path[sizeof(sockaddr_un{}.sun_path)];
  if (!ConsoleSocketPath(dir, pid, path, sizeof path)) return Reach::Gone;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return Reach::Failed;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path, std::strlen(path) + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = errno;
    close(fd);
    if (error == ECONNREFUSED) {
      unlink(path);
      return Reach::Gone;
    }
    if (error == ENOENT) return Reach::Gone;
    if (error == EAGAIN) return Reach::Busy;
    return Reach::Failed;
  }
  // The listener must be the door the name says, not whatever took its place.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid != pid) {
    close(fd);
    return Reach::Gone;
  }
  link.Pid = pid;
  link.Fd = fd;
  link.Filled = 0;
  return Reach::Connected;
}

bool SendHello(const DoorLink& link, HelloPurpose purpose) {
  uint8_t body[HelloBodySize];
  uint8_t frame[FrameHeaderSize + HelloBodySize];
  int size = WriteFrame(FrameType::Hello, body, EncodeHello(ConsoleProtocolVersion, purpose, body), frame,
                        sizeof frame);
  return send(link.Fd, frame, static_cast<size_t>(size), MSG_NOSIGNAL) == size;
}

enum class Got { Frame, Closed, Malformed, Timeout };

// The frame at the start of what came so far, or what stands in its way.
Got Pending(DoorLink& link, Frame& f) {
  switch (PeekFrame(link.In.data(), link.Filled, MaxDoorBody, f)) {
    case FrameCheck::Ready: return Got::Frame;
    case FrameCheck::Malformed: return Got::Malformed;
    case FrameCheck::Incomplete: return Got::Timeout;
  }
  return Got::Malformed;
}

// Reads what the socket has; false at its end.
bool ReadSome(DoorLink& link) {
  ssize_t n = read(link.Fd, link.In.data() + link.Filled, link.In.size() - static_cast<size_t>(link.Filled));
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  link.Filled += static_cast<int>(n);
  return true;
}

// Waits for the next whole frame, at most timeoutMs (-1: for ever).
Got NextFrame(DoorLink& link, Frame& f, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Got g = Pending(link, f);
    if (g != Got::Timeout) return g;
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Got::Timeout;
      wait = static_cast<int>(left);
    }
    pollfd p{link.Fd, POLLIN, 0};
    int r = poll(&p, 1, wait);
    if (r < 0 && errno != EINTR) return Got::Closed;
    if (r > 0 && !ReadSome(link)) return Got::Closed;
  }
}

void Release(DoorLink& link) {
  if (link.Fd >= 0) close(link.Fd);
  link.Fd = -1;
}

// CP437 as UTF-8, control bytes as their glyphs, so a name cannot steer the terminal.
std::string Glyphs(const Text& t) {
  std::string out;
  for (int i = 0; i < t.Length; ++i) {
    char32_t u = Cp437ToUnicode(t.At(i));
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string Printable(const char* s) {
  std::string out;
  for (; *s != '\0'; ++s) out += static_cast<uint8_t>(*s) < 0x20 || *s == 0x7F ? '?' : *s;
  return out;
}

const char* ActivityWord(NodeActivity a) {
  switch (a) {
    case NodeActivity::Board: return "board";
    case NodeActivity::Chat: return "chat";
    case NodeActivity::Shell: return "shell";
  }
  return "board";
}

struct NodeLine {
  long Pid = 0;
  std::string Text;
};

std::string DescribeStatus(long pid, const NodeStatus& s) {
  std::string name = Glyphs(s.Name);
  int glyphs = s.Name.Length;
  char head[32], middle[128];
  std::snprintf(head, sizeof head, "%-7ld ", pid);
  std::snprintf(middle, sizeof middle, " %-11s %4d on %4d left  %-5s  ", Glyphs(s.Line).c_str(), s.MinutesOn,
                s.MinutesLeft, ActivityWord(s.Doing));
  return head + name + std::string(glyphs < 24 ? static_cast<size_t>(24 - glyphs) : 0, ' ') + middle +
         Printable(s.Directory);
}

std::string DescribeSilence(long pid, const char* why) {
  char line[160];
  std::snprintf(line, sizeof line, "%-7ld (%s)", pid, why);
  return line;
}

// Every running door of the directory, asked at once how its call stands.
std::vector<NodeLine> QueryNodes(const RunDirectory& dir) {
  std::vector<NodeLine> lines;
  std::vector<DoorLink> links;
  DIR* d = opendir(dir.Path);
  if (d == nullptr) return lines;
  while (dirent* e = readdir(d)) {
    long pid = PidOfSocketName(e->d_name);
    if (pid == 0) continue;
    struct stat st{};
    std::string path = std::string(dir.Path) + "/" + e->d_name;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    DoorLink link;
    int error = 0;
    switch (Connect(dir, pid, link, error)) {
      case Reach::Connected:
        if (SendHello(link, HelloPurpose::Status)) {
          links.push_back(std::move(link));
        } else {
          Release(link);
          lines.push_back({pid, DescribeSilence(pid, "does not answer")});
        }
        break;
      case Reach::Busy: lines.push_back({pid, DescribeSilence(pid, "does not answer")}); break;
      case Reach::Failed:
        lines.push_back({pid, DescribeSilence(pid, (std::string("cannot be reached: ") + std::strerror(error)).c_str())});
        break;
      case Reach::Gone: break;
    }
  }
  closedir(d);

  static NodeStatus status;
  auto deadline = Clock::now() + std::chrono::milliseconds(StatusWaitMilliseconds);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<DoorLink*> waiting;
    for (DoorLink& link : links) {
      if (link.Fd < 0) continue;
      Frame f;
      Got g = Pending(link, f);
      uint16_t version = 0;
      RefusalReason reason{};
      if (g == Got::Frame && DecodeStatus(f, status)) {
        lines.push_back({link.Pid, DescribeStatus(link.Pid, status)});
      } else if (g == Got::Frame && DecodeRefused(f, reason, version)) {
        lines.push_back({link.Pid, DescribeSilence(link.Pid, "runs another version of sagepost")});
      } else if (g == Got::Frame || g == Got::Malformed) {
        lines.push_back({link.Pid, DescribeSilence(link.Pid, "gave no answer")});
      } else if (link.Closed) {
        // A door that hangs up before it has answered has ended meanwhile.
      } else if (Clock::now() >= deadline) {
        lines.push_back({link.Pid, DescribeSilence(link.Pid, "does not answer")});
      } else {
        fds.push_back({link.Fd, POLLIN, 0});
        waiting.push_back(&link);
        continue;
      }
      Release(link);
    }
    if (fds.empty()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    poll(fds.data(), fds.size(), static_cast<int>(left < 0 ? 0 : left));
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents != 0 && !ReadSome(*waiting[i])) waiting[i]->Closed = true;
  }
  std::sort(lines.begin(), lines.end(), [](const NodeLine& a, const NodeLine& b) { return a.Pid < b.Pid; });
  return lines;
}

void PrintNodes(const std::vector<NodeLine>& lines) {
  if (lines.empty()) std::puts("no door is running");
  for (const NodeLine& l : lines) std::puts(l.Text.c_str());
  std::fflush(stdout);
}

bool DoorRuns(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

bool ParsePid(const char* s, long& pid) {
  pid = 0;
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9' || pid > 0x7FFFFFF) return false;
    pid = pid * 10 + (*s - '0');
  }
  return pid > 0;
}

bool TerminalBigEnough() {
  winsize ws{};
  if (!isatty(0) || !isatty(1) || ioctl(1, TIOCGWINSZ, &ws) != 0) return false;
  return ws.ws_col >= ScreenColumns && ws.ws_row >= ScreenRows;
}

// The sysop's key that leaves the console: Ctrl-].
constexpr uint8_t DetachKey = 0x1D;

// While attached, the console process is a door without a call: its own
// screen copy drawn by the local terminal's code, its own keyboard queue
// read by that code, its own idle wait over the terminal and the socket.
struct Attached {
  DoorLink* Link = nullptr;
  enum { On, DoorEnded, Dropped, Garbled } State = On;
  char Directory[MaxDirectoryLength + 1] = "";
  bool ShellAsked = false;
};
Attached Now;

bool SendFrameTo(int fd, uint8_t type, const uint8_t* body, int length) {
  uint8_t frame[FrameHeaderSize + MaxConsoleBody];
  int size = WriteFrame(type, body, length, frame, sizeof frame);
  return size > 0 && send(fd, frame, static_cast<size_t>(size), MSG_NOSIGNAL) == size;
}

// Whatever whole frames the door has sent: screens drawn into the copy,
// the shell asked for, the door's end.
void TakeDoorFrames() {
  DoorLink& link = *Now.Link;
  for (;;) {
    Frame f;
    Got g = Pending(link, f);
    if (g == Got::Timeout) return;
    if (g == Got::Malformed) {
      Now.State = Attached::Garbled;
      return;
    }
    if (f.Type == FrameType::Ended) {
      Now.State = Attached::DoorEnded;
      return;
    }
    bool good = f.Type == FrameType::Screen ? ApplyScreenChanges(f, LocalScreen)
                : f.Type == FrameType::RunShell ? (Now.ShellAsked = DecodeDirectory(f, Now.Directory, sizeof Now.Directory))
                                                : false;
    if (!good) {
      Now.State = Attached::Garbled;
      return;
    }
    DropFrame(link.In.data(), link.Filled, f);
  }
}

void OnDoorReady(int, short) {
  if (!ReadSome(*Now.Link)) {
    TakeDoorFrames();
    if (Now.State == Attached::On) Now.State = Attached::Dropped;
    return;
  }
  TakeDoorFrames();
}

// The sysop's keys as the local keyboard gives them, to the door; Ctrl-]
// (false) leaves.
bool SendKeys() {
  uint8_t keys[MaxKeysPerFrame];
  int n = 0;
  while (LocalKeyPressed() && n <= MaxKeysPerFrame - 2) {
    uint8_t k = LocalReadKey();
    if (k == DetachKey) {
      if (n > 0) SendFrameTo(Now.Link->Fd, FrameType::Keys, keys, n);
      return false;
    }
    keys[n++] = k;
    if (k == 0) keys[n++] = LocalReadKey();
  }
  if (n > 0 && !SendFrameTo(Now.Link->Fd, FrameType::Keys, keys, n) && Now.State == Attached::On)
    Now.State = Attached::Dropped;
  return true;
}

// While the sysop's shell runs, the door sends nothing but its end: any
// word from it (or its hang-up) wakes the console, which hangs the shell up.
volatile sig_atomic_t DoorSpoke = 0;
void OnDoorSignal(int) {
  DoorSpoke = 1;
  WakeIdle();
}
bool DoorHasSpoken() { return DoorSpoke != 0; }

void RunShellWhileTheDoorIsSilent(int fd, const char* directory) {
  struct sigaction io {}, was {};
  io.sa_handler = OnDoorSignal;
  sigemptyset(&io.sa_mask);
  sigaction(SIGIO, &io, &was);
  DoorSpoke = 0;
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETOWN, getpid());
  fcntl(fd, F_SETFL, flags | O_ASYNC);
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) DoorSpoke = 1;  // it spoke before it could signal
  RunCommandProcessorOnLocalTerminal(directory, DoorHasSpoken);
  fcntl(fd, F_SETFL, flags);
  sigaction(SIGIO, &was, nullptr);
}

// A door that closes without a word has either ended or dropped a console
// that did not keep up; an ending door is given a moment to be gone.
bool DoorGoneSoon(long pid) {
  for (int i = 0; i < 20; ++i) {
    if (!DoorRuns(pid)) return true;
    usleep(50000);
  }
  return false;
}

// Attached: until the door ends, lets the console go, or the sysop leaves.
int RunAttached(DoorLink& link) {
  // The console's own terminal, whatever terminal the door was told to use.
  unsetenv("SAGEPOST_SYSOP_TTY");
  IdleInit();
  InstallSignalHandlers();
  TerminalOpen(false);
  if (!TerminalPresent()) return 1;  // the terminal's code has said why
  Now.Link = &link;
  IdleWatch(link.Fd, POLLIN, OnDoorReady);
  TakeDoorFrames();  // what came with the welcome
  bool leaving = false;
  while (Now.State == Attached::On && !leaving) {
    IdleWaitUntil(NoDeadline);
    if (Now.ShellAsked) {
      Now.ShellAsked = false;
      RunShellWhileTheDoorIsSilent(link.Fd, Now.Directory);
      // A door that has gone meanwhile says so (or hangs up) in the next wait.
      SendFrameTo(link.Fd, FrameType::ShellEnded, nullptr, 0);
      continue;
    }
    if (Now.State == Attached::On) leaving = !SendKeys();
  }
  IdleUnwatch(link.Fd);
  // The last screen stays; what is said goes below it.
  TerminalRefresh();
  LocalScreen.CursorX = 1;
  LocalScreen.CursorY = ScreenRows;
  TerminalRefresh();
  TerminalClose();
  std::fputs("\n", stdout);
  std::fflush(stdout);
  if (leaving) return 0;
  if (Now.State == Attached::Garbled) {
    Say(std::to_string(link.Pid) + " sent what no door sends");
    return 1;
  }
  if (Now.State == Attached::Dropped && !DoorGoneSoon(link.Pid)) {
    Say("the console fell behind");
    return 1;
  }
  Say("the door has ended");
  return 0;
}
}  // namespace

int ListNodes() {
  RunDirectory dir;
  bool missing = false;
  if (!UsableRunDirectory(dir, missing)) return 1;
  std::vector<NodeLine> lines;
  if (!missing) lines = QueryNodes(dir);
  PrintNodes(lines);
  return lines.empty() ? 1 : 0;
}

int AttachConsole(const char* pidText) {
  RunDirectory dir;
  bool missing = false;
  if (!UsableRunDirectory(dir, missing)) return 1;
  long pid = 0;
  if (pidText == nullptr) {
    std::vector<NodeLine> lines;
    if (!missing) lines = QueryNodes(dir);
    if (lines.size() != 1) {
      PrintNodes(lines);
      return 1;
    }
    pid = lines[0].Pid;
  } else if (!ParsePid(pidText, pid)) {
    Say(std::string("no door ") + Printable(pidText) + " is running");
    return 1;
  }
  const std::string who = std::to_string(pid);
  DoorLink link;
  int error = 0;
  Reach reach = missing ? Reach::Gone : Connect(dir, pid, link, error);
  if (reach == Reach::Gone) {
    Say("no door " + who + " is running");
    return 1;
  }
  if (reach != Reach::Connected) {
    Say(who + " cannot be reached: " + (reach == Reach::Busy ? "it does not answer" : std::strerror(error)));
    return 1;
  }
  if (!TerminalBigEnough()) {
    Release(link);
    Say("the console needs a terminal of at least 80x25");
    return 1;
  }
  Frame f;
  Got g = SendHello(link, HelloPurpose::Attach) ? NextFrame(link, f, AttachWaitMilliseconds) : Got::Closed;
  uint16_t version = 0;
  RefusalReason reason{};
  if (g == Got::Frame && DecodeRefused(f, reason, version)) {
    Release(link);
    if (reason == RefusalReason::AlreadyAttached) {
      Say(who + " already has a console attached");
    } else {
      Say(who + " runs another version of sagepost (console protocol " + std::to_string(version) + ", here " +
          std::to_string(ConsoleProtocolVersion) + ")");
    }
    return 1;
  }
  if (g == Got::Timeout) {
    Release(link);
    Say(who + " does not answer");
    return 1;
  }
  if (g != Got::Frame || !DecodeWelcome(f, version) || version != ConsoleProtocolVersion) {
    Release(link);
    Say(who + " refused the console");
    return 1;
  }
  DropFrame(link.In.data(), link.Filled, f);
  int code = RunAttached(link);
  Release(link);
  return code;
}
