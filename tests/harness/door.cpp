// Spawning the door on pseudo-terminals and sockets, and reading back what it
// writes. One thread: every wait pumps the door's output into the screens.
#include "harness/door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

void OpenPty(SideEnd& end, int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  int master, slave;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, &ws) != 0) Fail("openpty");
  SetNonBlocking(master);
  SetCloseOnExec(master);
  SetCloseOnExec(slave);
  end.Fd = end.In = master;
  end.Slave = slave;
  end.SlavePath = name;
  end.IsPty = true;
  tcgetattr(slave, &end.Before);
}

// Two connected stream sockets: the test's end into end, the door's returned.
int OpenSocket(SideEnd& end, Transport transport, int buffer) {
  int fds[2];
  if (transport == Transport::Tcp) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      Fail("tcp listener");
    fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fds[0], reinterpret_cast<sockaddr*>(&addr), len) != 0) Fail("tcp connect");
    fds[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fds[1] < 0) Fail("tcp accept");
    close(listener);
  } else if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    Fail("socketpair");
  }
  if (buffer > 0) {
    for (int fd : fds) {
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
  }
  SetNonBlocking(fds[0]);
  end.Fd = end.In = fds[0];
  return fds[1];
}

std::string FakeTimeLibrary() {
  for (const char* pattern : {"/usr/lib/*/faketime/libfaketimeMT.so.1", "/usr/lib/*/faketime/libfaketime.so.1",
                              "/usr/lib/faketime/libfaketimeMT.so.1", "/usr/local/lib/faketime/libfaketimeMT.so.1"}) {
    glob_t g;
    if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
      std::string path = g.gl_pathv[0];
      globfree(&g);
      return path;
    }
    globfree(&g);
  }
  throw std::runtime_error("libfaketime not found (Debian package faketime)");
}

void WriteWhole(const std::string& path, const std::string& content) {
  std::string tmp = path + ".new";
  std::ofstream(tmp, std::ios::binary) << content;
  std::rename(tmp.c_str(), path.c_str());
}

std::string ClockSetting(const std::string& start, int speed) {
  std::string s = start.empty() ? "+0" : "@" + start;
  if (speed != 1) s += " x" + std::to_string(speed);
  return s + "\n";
}

bool SkipInherited(const std::string& entry) {
  for (const char* prefix : {"SAGEPOST_", "LINES=", "COLUMNS=", "TERM=", "LANG=", "LC_", "LANGUAGE=",
                             "FAKETIME", "LD_PRELOAD=", "COMSPEC=", "SHELL=", "XDG_RUNTIME_DIR="})
    if (entry.rfind(prefix, 0) == 0) return true;
  return false;
}

void Drain(SideEnd& end) {
  if (end.Fd < 0 || !end.Reading) return;
  char buf[65536];
  for (;;) {
    ssize_t n = read(end.Fd, buf, sizeof buf);
    if (n > 0) {
      ScreenFeedBytes(end.View, std::string_view(buf, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // EOF or EIO: the other end is gone; keep the screen, stop reading.
    if (end.In == end.Fd) end.In = -1;
    close(end.Fd);
    end.Fd = -1;
    end.View.ReplyFd = end.In;
    return;
  }
}

void NoteEnd(Door& door) {
  if (door.Ended || door.Pid <= 0) return;
  int status;
  pid_t r = waitpid(door.Pid, &status, WNOHANG);
  if (r == door.Pid) {
    door.Ended = true;
    door.Status = status;
    door.EndedAt = Clock::now();
    Drain(door.Local);
    Drain(door.Caller);
  }
}

void CloseEnd(SideEnd& end) {
  if (end.In >= 0 && end.In != end.Fd) close(end.In);
  if (end.Fd >= 0) close(end.Fd);
  if (end.Slave >= 0) close(end.Slave);
  end.Fd = end.In = end.Slave = -1;
  end.View.ReplyFd = -1;
}

}  // namespace

Door::Door() {
  // A caller's socket that the door has closed must fail a write, not end the test.
  signal(SIGPIPE, SIG_IGN);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sagepost-e2e-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) Fail("mkdtemp");
  Root = buf.data();
  Dir = Root + "/work";
  ClockFile = Root + "/faketime.rc";
  if (mkdir(Dir.c_str(), 0755) != 0) Fail("mkdir " + Dir);
}

Door::~Door() {
  if (Pid > 0 && !Ended) {
    kill(-Pid, SIGKILL);
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
  CloseEnd(Local);
  CloseEnd(Caller);
  ScreenClose(Local.View);
  ScreenClose(Caller.View);
  if (!std::getenv("SAGEPOST_E2E_KEEP")) {
    std::error_code ec;
    // The door may have left read-only directories behind (file-error cases).
    for (auto& e : std::filesystem::recursive_directory_iterator(Root, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(Root, ec);
  }
}

std::string RunDirOf(const Door& door) { return door.Root + "/run"; }

SideEnd& EndOf(Door& door, Side side) { return side == Side::Local ? door.Local : door.Caller; }
Screen& ViewOf(Door& door, Side side) { return EndOf(door, side).View; }

void StartDoorBinary(Door& door, const DoorOptions& o, const std::string& binary) {
  if (door.Pid > 0) throw std::runtime_error("door already started");
  if (access(binary.c_str(), X_OK) != 0) Fail("door binary " + binary);

  LocalTerminal local = o.Local;
  if (o.Caller == CallerLine::Stdio && local == LocalTerminal::Stdio) local = LocalTerminal::SysopTty;

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!SkipInherited(*e)) env.emplace_back(*e);
  env.emplace_back("TERM=xterm-256color");
  env.emplace_back("LANG=C.UTF-8");
  env.emplace_back("LC_ALL=C.UTF-8");
  // Each run's console socket in a directory of its own, unless the test names one.
  env.emplace_back("SAGEPOST_RUN_DIR=" + RunDirOf(door));

  // The descriptors the door gets: 0, 1, 2 and the caller's N.
  int childIn = -1, childOut = -1, childErr = -1, childCaller = -1;
  bool inIsTerminal = false;
  std::vector<int> doorOnly;  // closed in the test once the door has them

  if (local != LocalTerminal::None) {
    OpenPty(door.Local, o.Rows, o.Cols);
    ScreenOpen(door.Local.View, o.Rows, o.Cols, ScreenFeed::Utf8, door.Local.Fd);
    if (local == LocalTerminal::Stdio) {
      childIn = childOut = childErr = door.Local.Slave;
      inIsTerminal = true;
    } else {
      env.emplace_back("SAGEPOST_SYSOP_TTY=" + door.Local.SlavePath);
    }
  } else {
    // Headless: standard input is a pipe the test types into, output a pipe it reads.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
    door.Local.In = in[1];
    door.Local.Fd = out[0];
    SetNonBlocking(out[0]);
    doorOnly = {in[0], out[1]};
    ScreenOpen(door.Local.View, o.Rows, o.Cols, ScreenFeed::Utf8, -1);
    if (o.Caller != CallerLine::Stdio) {
      childIn = in[0];
      childOut = out[1];
    }
  }

  ScreenFeed callerFeed = o.Caller == CallerLine::Telnet ? ScreenFeed::Telnet : ScreenFeed::Cp437;
  int doorSocket = -1;
  if (o.Caller != CallerLine::None) {
    bool pty = o.CallerTransport == Transport::Pty;
    if (o.Caller == CallerLine::Com && !pty) throw std::runtime_error("a COM line is a pty");
    int doorEnd;
    if (pty) {
      OpenPty(door.Caller, o.CallerRows, o.CallerCols);
      doorEnd = door.Caller.Slave;
    } else {
      doorEnd = doorSocket = OpenSocket(door.Caller, o.CallerTransport, o.CallerSocketBuffer);
    }
    ScreenOpen(door.Caller.View, o.CallerRows, o.CallerCols, callerFeed, o.CallerAnswers ? door.Caller.In : -1);
    door.Caller.View.ClearHomes = o.CallerClearHomes;
    door.Caller.View.CallerUtf8 = o.CallerUtf8;
    switch (o.Caller) {
      case CallerLine::Com:
        if (o.LineFromDropFile) throw std::runtime_error("a drop file names no COM device");
        env.emplace_back("SAGEPOST_LINE=com");
        env.emplace_back("SAGEPOST_COM" + std::to_string(o.ComPort) + "=" + door.Caller.SlavePath);
        break;
      case CallerLine::Stdio:
        if (!o.LineFromDropFile) env.emplace_back("SAGEPOST_LINE=stdio");
        childIn = childOut = doorEnd;
        if (o.StderrOnCallerLine) childErr = doorEnd;
        inIsTerminal = pty;
        break;
      case CallerLine::Fd:
      case CallerLine::Telnet:
        if (!o.LineFromDropFile)
          env.emplace_back(std::string("SAGEPOST_LINE=") + (o.Caller == CallerLine::Fd ? "fd:" : "telnet:") +
                           std::to_string(o.CallerFd));
        childCaller = doorEnd;
        if (o.StderrOnCallerLine) childErr = doorEnd;
        break;
      case CallerLine::None: break;
    }
  }

  std::vector<std::string> preload = o.Preload;
  if (!o.FakeStart.empty() || o.FakeSpeed != 1) {
    preload.insert(preload.begin(), FakeTimeLibrary());
    WriteWhole(door.ClockFile, ClockSetting(o.FakeStart, o.FakeSpeed));
    env.emplace_back("FAKETIME_TIMESTAMP_FILE=" + door.ClockFile);
    env.emplace_back("FAKETIME_NO_CACHE=1");
  }
  if (!preload.empty()) {
    std::string list;
    for (auto& p : preload) list += (list.empty() ? "" : ":") + p;
    env.emplace_back("LD_PRELOAD=" + list);
  }
  for (auto& name : o.UnsetEnv)
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
  for (auto& setting : o.Env) {
    const std::string prefix = setting.first + "=";
    std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    env.emplace_back(prefix + setting.second);
  }

  int handedFd = -1;
  if (!o.HandedFile.empty()) {
    if (o.Caller != CallerLine::None) throw std::runtime_error("a handed file takes the caller's place");
    handedFd = open(o.HandedFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (handedFd < 0) Fail("open " + o.HandedFile);
    childCaller = handedFd;
  }

  int errFd = -1;
  if (childErr < 0) {
    errFd = open((door.Root + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    childErr = errFd;
  }
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  int stdinFile = -1;
  if (local == LocalTerminal::None && !o.StdinFrom.empty()) {
    stdinFile = open(o.StdinFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (stdinFile < 0) Fail("open " + o.StdinFrom);
    childIn = stdinFile;
  }
  if (childIn < 0) childIn = devNull;
  if (childOut < 0) childOut = devNull;

  // Another user may not reach the build tree (a private checkout): that
  // user's door runs from a copy beside its work directory, with its module.
  std::string program = binary;
  if (o.User >= 0) {
    const std::filesystem::path from(binary), bin = std::filesystem::path(door.Root) / "bin";
    std::error_code ec;
    std::filesystem::create_directories(bin, ec);
    std::filesystem::permissions(bin, std::filesystem::perms(0755), ec);
    for (const char* name : {"", "sagepost-terminal.so"}) {
      const std::filesystem::path src = *name ? from.parent_path() / name : from;
      if (std::filesystem::exists(src))
        std::filesystem::copy_file(src, bin / src.filename(), std::filesystem::copy_options::overwrite_existing, ec);
    }
    program = (bin / from.filename()).string();
  }

  std::vector<std::string> args{program};
  args.insert(args.end(), o.Args.begin(), o.Args.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string dir = door.Dir;
  int callerTarget = o.CallerFd;
  const long long fileSizeLimit = o.FileSizeLimit;
  uid_t user = o.User >= 0 ? static_cast<uid_t>(o.User) : 0;
  gid_t group = 0;
  if (o.User >= 0) {
    passwd* pw = getpwuid(user);
    if (pw == nullptr) throw std::runtime_error("no user " + std::to_string(o.User));
    group = pw->pw_gid;
    for (const std::string& d : {door.Root, door.Dir})
      if (chown(d.c_str(), user, group) != 0) Fail("chown " + d);
  }

  if (!o.CallerTypedFirst.empty()) Type(door, Side::Caller, o.CallerTypedFirst);
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setsid();
    // Lift every source above the targets first, so no dup2 clobbers another.
    int in = fcntl(childIn, F_DUPFD, 200), out = fcntl(childOut, F_DUPFD, 200),
        err = fcntl(childErr, F_DUPFD, 200);
    int caller = childCaller >= 0 ? fcntl(childCaller, F_DUPFD, 200) : -1;
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (caller >= 0) dup2(caller, callerTarget);
    if (inIsTerminal) ioctl(0, TIOCSCTTY, 0);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != callerTarget || caller < 0) close(fd);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
    if (o.User >= 0 && (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
                        setresuid(user, user, user) != 0))
      _exit(125);
    if (fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    const char msg[] = "exec of the door failed\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(127);
  }
  door.Pid = pid;
  if (doorSocket >= 0) close(doorSocket);
  for (int fd : doorOnly) close(fd);
  if (errFd >= 0) close(errFd);
  if (handedFd >= 0) close(handedFd);
  close(devNull);
  if (stdinFile >= 0) close(stdinFile);
}

void Pump(Door& door, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<pollfd> fds;
    auto watch = [&](Door& d) {
      for (SideEnd* end : {&d.Local, &d.Caller})
        if (end->Fd >= 0 && end->Reading) fds.push_back({end->Fd, POLLIN, 0});
    };
    watch(door);
    for (Door* d : door.Alongside) watch(*d);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int wait = static_cast<int>(left < 0 ? 0 : left > 10 ? 10 : left);
    poll(fds.data(), static_cast<nfds_t>(fds.size()), door.Ended ? 0 : wait);
    Drain(door.Local);
    Drain(door.Caller);
    NoteEnd(door);
    for (Door* d : door.Alongside) {
      Drain(d->Local);
      Drain(d->Caller);
      NoteEnd(*d);
    }
    if (Clock::now() >= deadline) return;
    if (door.Ended) return;  // nothing more can come: do not sit out the timeout
  }
}

bool WaitUntil(Door& door, const std::function<bool()>& done, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    if (door.Ended) {
      Pump(door, 0);
      return done();
    }
    Pump(door, 10);
  }
}

bool WaitForText(Door& door, Side side, int row, std::string_view utf8, int timeoutMs) {
  Screen& s = ViewOf(door, side);
  return WaitUntil(door, [&] { return row == 0 ? FindRow(s, utf8) != 0 : FindOnRow(s, row, utf8) != 0; },
                   timeoutMs);
}

void Settle(Door& door, int quietMs, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t seen = door.Local.View.Received.size() + door.Caller.View.Received.size();
  auto quietSince = Clock::now();
  while (Clock::now() < deadline && !door.Ended) {
    Pump(door, 10);
    size_t now = door.Local.View.Received.size() + door.Caller.View.Received.size();
    if (now != seen) {
      seen = now;
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= std::chrono::milliseconds(quietMs)) {
      return;
    }
  }
}

void Type(Door& door, Side side, std::string_view bytes) {
  SideEnd& end = EndOf(door, side);
  while (!bytes.empty() && end.In >= 0) {
    ssize_t n = write(end.In, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(door, 10);
    } else {
      return;
    }
  }
}

void HangUp(Door& door, Side side) { CloseEnd(EndOf(door, side)); }

void StopReading(Door& door, Side side) { EndOf(door, side).Reading = false; }

void ResumeReading(Door& door, Side side) { EndOf(door, side).Reading = true; }

void ResizeTerminal(Door& door, Side side, int rows, int cols) {
  SideEnd& end = EndOf(door, side);
  if (end.Fd >= 0 && end.IsPty) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(end.Fd, TIOCSWINSZ, &ws);
  }
  if (end.View.Vt) {
    vterm_set_size(end.View.Vt, rows, cols);
    end.View.Rows = rows;
    end.View.Cols = cols;
  }
}

int WaitExit(Door& door, int timeoutMs) {
  if (door.Pid <= 0) return -1;
  WaitUntil(door, [&] { return door.Ended; }, timeoutMs);
  if (!door.Ended) return -1;
  if (WIFEXITED(door.Status)) return WEXITSTATUS(door.Status);
  if (WIFSIGNALED(door.Status)) return 256 + WTERMSIG(door.Status);
  return -1;
}

void SendSignal(Door& door, int sig) {
  if (door.Pid > 0 && !door.Ended) kill(door.Pid, sig);
}

termios ModesNow(Door& door, Side side) {
  termios t{};
  SideEnd& end = EndOf(door, side);
  if (end.Slave >= 0) tcgetattr(end.Slave, &t);
  return t;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string DescribeModes(const termios& t) {
  std::ostringstream s;
  s << std::hex << "iflag=" << t.c_iflag << " oflag=" << t.c_oflag << " cflag=" << t.c_cflag
    << " lflag=" << t.c_lflag << " cc=";
  for (auto c : t.c_cc) s << static_cast<int>(c) << ",";
  return s.str();
}

std::string StderrLog(const Door& door) {
  std::ifstream in(door.Root + "/stderr.log", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void SetClock(Door& door, const std::string& start, int speed) {
  WriteWhole(door.ClockFile, ClockSetting(start, speed));
}
