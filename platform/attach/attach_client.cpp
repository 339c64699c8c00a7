#include "platform/attach/attach_client.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/base/descriptor.h"
#include "platform/runtime/clock.h"
#include "platform/attach/attach_protocol.h"
#include "platform/base/cp437.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/shell.h"
#include "platform/terminal/terminal.h"
#include "platform/files/rundir.h"

// The console client is a program run of its own: what it says is built in
// fixed buffers and what it lists is kept in plain records on the heap, so
// that it needs nothing of the C++ runtime in the binary every node runs.
namespace {

// A door busy with a slow repaint answers late; one that has hung not at all.
constexpr int StatusWaitMilliseconds = 3000;
constexpr int AttachWaitMilliseconds = 5000;

// Who owns what the sysop cannot reach, by name where the system has one.
void DescribeUser(unsigned uid, char* out, size_t capacity) {
  const passwd* user = getpwuid(static_cast<uid_t>(uid));
  if (user != nullptr && user->pw_name != nullptr)
    std::snprintf(out, capacity, "another user (%s)", user->pw_name);
  else
    std::snprintf(out, capacity, "another user (uid %u)", uid);
}

// The run directories by the door's own rule, those that can be looked at;
// each that cannot is named on standard error with the reason, and then the
// lack of doors is never "no door is running": they may be in there.
struct LookedIn {
  RunDirectory Dirs[MaxRunDirectories];
  int Count = 0;
  bool Problem = false;
  bool Named = false;  // SAGEPOST_RUN_DIR named the one directory
};

void SayUnusable(const RunDirectory& dir, RunDirectoryProblem problem, int error) {
  char owner[96];
  struct stat st{};
  const bool others = lstat(dir.Path, &st) == 0 && st.st_uid != geteuid();
  if (others) DescribeUser(st.st_uid, owner, sizeof owner);
  if (problem == RunDirectoryProblem::CannotCreate && error == EACCES && others) {
    std::fprintf(stderr, "sagepost: the run directory %s belongs to %s and cannot be read\n", dir.Path, owner);
  } else if (problem == RunDirectoryProblem::CannotCreate) {
    std::fprintf(stderr, "sagepost: the run directory %s cannot be read: %s\n", dir.Path, std::strerror(error));
  } else if (problem == RunDirectoryProblem::NotOwned && others) {
    std::fprintf(stderr, "sagepost: the run directory %s belongs to %s: not used\n", dir.Path, owner);
  } else {
    std::fprintf(stderr, "sagepost: the run directory %s %s: not used\n", dir.Path, RunDirectoryProblemText(problem));
  }
}

// False (said) when not even the directories' paths can be had. A missing
// directory holds no doors.
bool LookAround(LookedIn& where) {
  RunDirectory dirs[MaxRunDirectories];
  const int count = RunDirectoriesToLookIn(dirs);
  if (count == 0) {
    std::fputs("sagepost: the run directory's path is too long\n", stderr);
    return false;
  }
  const char* named = std::getenv("SAGEPOST_RUN_DIR");
  where.Named = named != nullptr && named[0] != '\0';
  for (int i = 0; i < count; ++i) {
    int error = 0;
    RunDirectoryProblem problem = CheckRunDirectory(dirs[i], false, geteuid() == 0, error);
    if (problem == RunDirectoryProblem::Missing) continue;
    if (problem != RunDirectoryProblem::None) {
      SayUnusable(dirs[i], problem, error);
      where.Problem = true;
      continue;
    }
    where.Dirs[where.Count++] = dirs[i];
  }
  return true;
}

// Found no door of this user: other users' run directories in /tmp are
// named, since the sysop may be looking as the wrong user.
void SayOtherUsersDirectories(const LookedIn& where) {
  if (where.Named) return;
  constexpr int Room = 8;
  OtherRunDirectory found[Room];
  const int count = OtherUsersRunDirectories(found, Room);
  for (int i = 0; i < count && i < Room; ++i) {
    char owner[96];
    DescribeUser(found[i].Owner, owner, sizeof owner);
    if (geteuid() == 0)
      std::fprintf(stderr, "sagepost: the run directory %s belongs to %s: SAGEPOST_RUN_DIR=%s reaches its doors\n",
                   found[i].Path, owner, found[i].Path);
    else
      std::fprintf(stderr, "sagepost: the run directory %s belongs to %s, who alone can reach its doors\n",
                   found[i].Path, owner);
  }
}

void SayOutOfMemory() { std::fputs("sagepost: not enough memory\n", stderr); }

struct DoorLink {
  long Pid;
  int Fd;
  int Filled;
  bool Closed;
  uint8_t In[FrameHeaderSize + MaxDoorBody];
};

enum class Reach { Connected, Gone, Busy, Failed };

// Connects to the door of a PID. A socket nobody listens on is one a killed
// door left behind (RemoveDeadDoorSockets takes it away).
Reach Connect(const RunDirectory& dir, long pid, DoorLink& link, int& error) {
  char path[sizeof(sockaddr_un{}.sun_path)];
  if (!ConsoleSocketPath(dir, pid, path, sizeof path)) return Reach::Gone;
  Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Open()) {
    error = errno;
    return Reach::Failed;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path, std::strlen(path) + 1);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = errno;
    if (error == ECONNREFUSED || error == ENOENT) return Reach::Gone;
    if (error == EAGAIN) return Reach::Busy;
    return Reach::Failed;
  }
  // The listener must be the door the name says, not whatever took its place.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid != pid) return Reach::Gone;
  link.Pid = pid;
  link.Fd = fd.Release();
  link.Filled = 0;
  link.Closed = false;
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
  switch (PeekFrame(link.In, link.Filled, MaxDoorBody, f)) {
    case FrameCheck::Ready: return Got::Frame;
    case FrameCheck::Malformed: return Got::Malformed;
    case FrameCheck::Incomplete: return Got::Timeout;
  }
  return Got::Malformed;
}

// Reads what the socket has; false at its end.
bool ReadSome(DoorLink& link) {
  ssize_t n = read(link.Fd, link.In + link.Filled, sizeof link.In - static_cast<size_t>(link.Filled));
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  link.Filled += static_cast<int>(n);
  return true;
}

// Milliseconds from now until deadline, never below 0.
int MillisecondsUntil(int64_t deadline) {
  int64_t left = deadline - SteadyMilliseconds();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for the next whole frame, at most timeoutMs (-1: for ever).
Got NextFrame(DoorLink& link, Frame& f, int timeoutMs) {
  const int64_t deadline = SteadyMilliseconds() + timeoutMs;
  for (;;) {
    Got g = Pending(link, f);
    if (g != Got::Timeout) return g;
    int wait = -1;
    if (timeoutMs >= 0) {
      wait = MillisecondsUntil(deadline);
      if (wait <= 0) return Got::Timeout;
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

// A byte of a name given from outside as shown: control bytes as '?'.
char Shown(char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F ? '?' : c; }

// A text as UTF-8 can take three bytes a character.
constexpr int GlyphsCapacity = 3 * TextCapacity + 1;

// CP437 as UTF-8, control bytes as their glyphs, so a name cannot steer the
// terminal; out holds GlyphsCapacity bytes and ends with a NUL.
void Glyphs(const Text& t, char* out) {
  int n = 0;
  for (int i = 0; i < t.Length; ++i) {
    const Utf8Form& glyph = Cp437GlyphUtf8(t.At(i));
    std::memcpy(out + n, glyph.Bytes, glyph.Length);
    n += glyph.Length;
  }
  out[n] = '\0';
}

const char* ActivityWord(NodeActivity a) {
  switch (a) {
    case NodeActivity::Board: return "board";
    case NodeActivity::Chat: return "chat";
    case NodeActivity::Shell: return "shell";
  }
  return "board";
}

// The longest listing line: PID, name and line as UTF-8, the name's padding,
// the numbers and words, the whole working directory.
constexpr int NodeLineCapacity = 32 + 2 * GlyphsCapacity + 24 + 64 + MaxDirectoryLength + 1;

struct NodeLine {
  long Pid;
  char Text[NodeLineCapacity];
};

// The columns of a listing line, and the header above them.
constexpr char ListingFormat[] = "%-7ld %s%*s %-11s %4d on %4d left  %-5s  ";
constexpr char HeaderFormat[] = "%-7s %-24s %-11s %-17s  %-5s  %s";

// Terminal columns a UTF-8 text takes: a CP437 glyph, one each.
int Columns(const char* utf8, int length) {
  int n = 0;
  for (int i = 0; i < length; ++i) n += (static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80;
  return n;
}

// Where the text's first `columns` glyphs end.
int BytesOfColumns(const char* utf8, int length, int columns) {
  int i = 0;
  for (int n = 0; i < length; ++i) {
    if ((static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80 && n++ == columns) break;
  }
  return i;
}

// The width a listing line may take: the terminal's when standard output is
// one (each door on one line), else none (the whole directory, for scripts).
int ListingWidth() {
  winsize ws{};
  if (!isatty(1) || ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 0;
  return ws.ws_col;
}

// Cuts a whole line to width columns (0: as it is).
void FitLine(char* text, int width) {
  if (width <= 0) return;
  const int length = static_cast<int>(std::strlen(text));
  text[BytesOfColumns(text, length, width)] = '\0';
}

// The line of one door. In a terminal too narrow for it the directory gives
// way from its start ("…" and its end, the part that tells nodes apart); the
// rest, should even that not do.
void DescribeStatus(long pid, const NodeStatus& s, int width, NodeLine& out) {
  char name[GlyphsCapacity], line[GlyphsCapacity];
  Glyphs(s.Name, name);
  Glyphs(s.Line, line);
  const int padding = s.Name.Length < 24 ? 24 - s.Name.Length : 0;
  int n = std::snprintf(out.Text, sizeof out.Text, ListingFormat, pid, name, padding, "", line, s.MinutesOn,
                        s.MinutesLeft, ActivityWord(s.Doing));
  if (n < 0) n = 0;
  const int fixedColumns = Columns(out.Text, n);
  const char* directory = s.Directory;
  int length = static_cast<int>(std::strlen(directory));
  const int room = width > 0 ? width - fixedColumns : 0;
  const bool cut = width > 0 && Columns(directory, length) > room;
  if (cut && room >= 2) {
    const int drop = BytesOfColumns(directory, length, Columns(directory, length) - (room - 1));
    directory += drop;
    length -= drop;
    const char ellipsis[] = "\u2026";
    std::memcpy(out.Text + n, ellipsis, sizeof ellipsis - 1);
    n += static_cast<int>(sizeof ellipsis - 1);
  }
  for (int i = 0; i < length && n < NodeLineCapacity - 1; ++i) out.Text[n++] = Shown(directory[i]);
  out.Text[n] = '\0';
  FitLine(out.Text, width);
}

void DescribeSilence(long pid, const char* why, const char* detail, NodeLine& out) {
  std::snprintf(out.Text, sizeof out.Text, "%-7ld (%s%s)", pid, why, detail);
}

// The doors found, a line each, and the links still waiting for an answer.
struct NodeList {
  NodeLine* Lines = nullptr;
  int Count = 0, Capacity = 0;
  DoorLink* Links = nullptr;
  int LinkCount = 0, LinkCapacity = 0;
};

void FreeNodes(NodeList& list) {
  std::free(list.Lines);
  std::free(list.Links);
  list = NodeList{};
}

// Room for one more element in a grown array; false when there is no memory.
bool MakeRoom(void*& items, int count, int& capacity, size_t size) {
  if (count < capacity) return true;
  int more = capacity == 0 ? 8 : capacity * 2;
  void* grown = std::realloc(items, static_cast<size_t>(more) * size);
  if (grown == nullptr) return false;
  items = grown;
  capacity = more;
  return true;
}

// The next line of the list for pid, or nullptr when there is no memory.
NodeLine* NewLine(NodeList& list, long pid) {
  void* items = list.Lines;
  bool room = MakeRoom(items, list.Count, list.Capacity, sizeof(NodeLine));
  list.Lines = static_cast<NodeLine*>(items);
  if (!room) return nullptr;
  NodeLine& line = list.Lines[list.Count++];
  line.Pid = pid;
  line.Text[0] = '\0';
  return &line;
}

bool AddSilence(NodeList& list, long pid, const char* why, const char* detail = "") {
  NodeLine* line = NewLine(list, pid);
  if (line == nullptr) return false;
  DescribeSilence(pid, why, detail, *line);
  return true;
}

int ByPid(const void* a, const void* b) {
  long x = static_cast<const NodeLine*>(a)->Pid, y = static_cast<const NodeLine*>(b)->Pid;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Connects to every door of the directory and asks how its call stands;
// false when there is no memory to keep a door in.
bool AskEveryDoor(const RunDirectory& dir, NodeList& list) {
  DIR* d = opendir(dir.Path);
  if (d == nullptr) return true;
  bool kept = true;
  while (dirent* e = readdir(d)) {
    long pid = PidOfSocketName(e->d_name);
    if (pid == 0) continue;
    struct stat st{};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)) continue;
    void* items = list.Links;
    kept = MakeRoom(items, list.LinkCount, list.LinkCapacity, sizeof(DoorLink));
    list.Links = static_cast<DoorLink*>(items);
    if (!kept) break;
    DoorLink& link = list.Links[list.LinkCount];
    int error = 0;
    switch (Connect(dir, pid, link, error)) {
      case Reach::Connected:
        if (SendHello(link, HelloPurpose::Status)) {
          ++list.LinkCount;
        } else {
          Release(link);
          kept = AddSilence(list, pid, "does not answer");
        }
        break;
      case Reach::Busy: kept = AddSilence(list, pid, "does not answer"); break;
      case Reach::Failed: kept = AddSilence(list, pid, "cannot be reached: ", std::strerror(error)); break;
      case Reach::Gone: break;
    }
    if (!kept) break;
  }
  closedir(d);
  return kept;
}

// Every running door of the directories, asked at once how its call stands,
// in the order of their PIDs; sockets of doors that are gone are removed
// first. False when there was no memory for them all.
bool QueryNodes(const LookedIn& where, NodeList& list) {
  bool kept = true;
  for (int i = 0; i < where.Count && kept; ++i) {
    RemoveDeadDoorSockets(where.Dirs[i]);
    kept = AskEveryDoor(where.Dirs[i], list);
  }
  pollfd* fds = nullptr;
  int* waiting = nullptr;
  if (kept && list.LinkCount > 0) {
    fds = static_cast<pollfd*>(std::malloc(sizeof(pollfd) * static_cast<size_t>(list.LinkCount)));
    waiting = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(list.LinkCount)));
    kept = fds != nullptr && waiting != nullptr;
  }
  static NodeStatus status;
  const int64_t deadline = SteadyMilliseconds() + StatusWaitMilliseconds;
  while (kept) {
    int polled = 0;
    for (int i = 0; i < list.LinkCount && kept; ++i) {
      DoorLink& link = list.Links[i];
      if (link.Fd < 0) continue;
      Frame f;
      Got g = Pending(link, f);
      uint16_t version = 0;
      RefusalReason reason{};
      if (g == Got::Frame && DecodeStatus(f, status)) {
        NodeLine* line = NewLine(list, link.Pid);
        kept = line != nullptr;
        if (kept) DescribeStatus(link.Pid, status, ListingWidth(), *line);
      } else if (g == Got::Frame && DecodeRefused(f, reason, version)) {
        kept = AddSilence(list, link.Pid, "runs another version of sagepost");
      } else if (g == Got::Frame || g == Got::Malformed) {
        kept = AddSilence(list, link.Pid, "gave no answer");
      } else if (link.Closed) {
        // A door that hangs up before it has answered has ended meanwhile.
      } else if (SteadyMilliseconds() >= deadline) {
        kept = AddSilence(list, link.Pid, "does not answer");
      } else {
        fds[polled] = {link.Fd, POLLIN, 0};
        waiting[polled++] = i;
        continue;
      }
      Release(link);
    }
    if (polled == 0 || !kept) break;
    poll(fds, static_cast<nfds_t>(polled), MillisecondsUntil(deadline));
    for (int i = 0; i < polled; ++i)
      if (fds[i].revents != 0 && !ReadSome(list.Links[waiting[i]])) list.Links[waiting[i]].Closed = true;
  }
  for (int i = 0; i < list.LinkCount; ++i) Release(list.Links[i]);
  std::free(fds);
  std::free(waiting);
  if (!kept) {
    SayOutOfMemory();
    return false;
  }
  if (list.Count > 1) std::qsort(list.Lines, static_cast<size_t>(list.Count), sizeof(NodeLine), ByPid);
  return true;
}

// The list under its header; with no door, "no door is running" unless a
// directory could not be looked at (said already): the doors may be there.
void PrintNodes(const NodeList& list, const LookedIn& where) {
  if (list.Count == 0 && !where.Problem) {
    std::puts("no door is running");
    std::fflush(stdout);
    SayOtherUsersDirectories(where);
    return;
  }
  if (list.Count > 0) {
    char header[128];
    std::snprintf(header, sizeof header, HeaderFormat, "PID", "CALLER", "LINE", "MINUTES", "DOING", "DIRECTORY");
    FitLine(header, ListingWidth());
    std::puts(header);
  }
  for (int i = 0; i < list.Count; ++i) std::puts(list.Lines[i].Text);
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
    DropFrame(link.In, link.Filled, f);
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
  if (leaving) {
    std::fprintf(stderr, "sagepost: detached from door %ld, whose call goes on\n", link.Pid);
    return 0;
  }
  if (Now.State == Attached::Garbled) {
    std::fprintf(stderr, "sagepost: %ld sent what no door sends\n", link.Pid);
    return 1;
  }
  if (Now.State == Attached::Dropped && !DoorGoneSoon(link.Pid)) {
    std::fputs("sagepost: the console fell behind\n", stderr);
    return 1;
  }
  std::fputs("sagepost: the door has ended\n", stderr);
  return 0;
}

// A PID that is none, as given.
void SayNoSuchDoor(const char* given) {
  char* shown = static_cast<char*>(std::malloc(std::strlen(given) + 1));
  if (shown == nullptr) {
    SayOutOfMemory();
    return;
  }
  char* out = shown;
  for (const char* c = given; *c != '\0'; ++c) *out++ = Shown(*c);
  *out = '\0';
  std::fprintf(stderr, "sagepost: no door %s is running\n", shown);
  std::free(shown);
}

// The user a running process belongs to; false when it does not run.
bool ProcessOwner(long pid, unsigned& uid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%ld", pid);
  struct stat st{};
  if (stat(path, &st) != 0) return false;
  uid = st.st_uid;
  return true;
}

// No socket of pid in any directory looked in. Unless a directory could not
// be looked at (said already), the door is not there; a process of that PID
// of another user is named as such.
void SayNotFound(const LookedIn& where, long pid) {
  if (where.Problem) return;
  std::fprintf(stderr, "sagepost: no door %ld is running\n", pid);
  unsigned uid = 0;
  if (ProcessOwner(pid, uid) && uid != geteuid()) {
    char owner[96];
    DescribeUser(uid, owner, sizeof owner);
    std::fprintf(stderr, "sagepost: %ld is a process of %s\n", pid, owner);
    SayOtherUsersDirectories(where);
  }
}

// Attached to the door of pid once it has welcomed the console.
int Attach(const LookedIn& where, long pid, DoorLink& link) {
  int error = 0;
  Reach reach = Reach::Gone;
  for (int i = 0; i < where.Count && reach == Reach::Gone; ++i) reach = Connect(where.Dirs[i], pid, link, error);
  if (reach == Reach::Gone) {
    SayNotFound(where, pid);
    return 1;
  }
  if (reach != Reach::Connected) {
    std::fprintf(stderr, "sagepost: %ld cannot be reached: %s\n", pid,
                 reach == Reach::Busy ? "it does not answer" : std::strerror(error));
    return 1;
  }
  if (!TerminalBigEnough()) {
    Release(link);
    std::fputs("sagepost: the console needs a terminal of at least 80x25\n", stderr);
    return 1;
  }
  Frame f;
  Got g = SendHello(link, HelloPurpose::Attach) ? NextFrame(link, f, AttachWaitMilliseconds) : Got::Closed;
  uint16_t version = 0;
  RefusalReason reason{};
  if (g == Got::Frame && DecodeRefused(f, reason, version)) {
    Release(link);
    if (reason == RefusalReason::AlreadyAttached) {
      std::fprintf(stderr, "sagepost: %ld already has a console attached\n", pid);
    } else {
      std::fprintf(stderr, "sagepost: %ld runs another version of sagepost (console protocol %d, here %d)\n", pid,
                   static_cast<int>(version), static_cast<int>(ConsoleProtocolVersion));
    }
    return 1;
  }
  if (g == Got::Timeout) {
    Release(link);
    std::fprintf(stderr, "sagepost: %ld does not answer\n", pid);
    return 1;
  }
  if (g != Got::Frame || !DecodeWelcome(f, version) || version != ConsoleProtocolVersion) {
    Release(link);
    std::fprintf(stderr, "sagepost: %ld refused the console\n", pid);
    return 1;
  }
  DropFrame(link.In, link.Filled, f);
  int code = RunAttached(link);
  Release(link);
  return code;
}
}  // namespace

int ListNodes() {
  LookedIn where;
  if (!LookAround(where)) return 1;
  NodeList list;
  if (!QueryNodes(where, list)) {
    FreeNodes(list);
    return 1;
  }
  PrintNodes(list, where);
  int code = list.Count == 0 ? 1 : 0;
  FreeNodes(list);
  return code;
}

int AttachConsole(const char* pidText) {
  LookedIn where;
  if (!LookAround(where)) return 1;
  long pid = 0;
  if (pidText == nullptr) {
    NodeList list;
    if (!QueryNodes(where, list)) {
      FreeNodes(list);
      return 1;
    }
    if (list.Count != 1) {
      PrintNodes(list, where);
      if (list.Count > 1)
        std::fprintf(stderr, "sagepost: %d doors are running: give the PID of one (sagepost --attach PID)\n",
                     list.Count);
      FreeNodes(list);
      return 1;
    }
    pid = list.Lines[0].Pid;
    FreeNodes(list);
  } else if (!ParsePid(pidText, pid)) {
    SayNoSuchDoor(pidText);
    return 1;
  }
  // The link's buffer holds a whole screen's changes: the heap's while
  // attached, not a record in the binary every node runs.
  DoorLink* link = static_cast<DoorLink*>(std::malloc(sizeof(DoorLink)));
  if (link == nullptr) {
    SayOutOfMemory();
    return 1;
  }
  link->Fd = -1;
  int code = Attach(where, pid, *link);
  std::free(link);
  return code;
}
