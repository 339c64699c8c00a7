#include "harness/console.h"

#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

std::string SocketPathOf(const Door& door) {
  return RunDirOf(door) + "/sagepost-" + std::to_string(door.Pid) + ".sock";
}

DoorOptions ConsoleOptions(const Door& door, const std::vector<std::string>& args) {
  DoorOptions o;
  o.Args = args;
  o.Env = {{"SAGEPOST_RUN_DIR", RunDirOf(door)}};
  o.Local = LocalTerminal::Stdio;
  return o;
}

CommandOutput RunConsoleBinary(const std::string& binary, Door& door, const std::vector<std::string>& args,
                               const DoorOptions& extra) {
  DoorOptions o = extra;
  o.Args = args;
  bool named = false;
  for (auto& [name, value] : o.Env) named = named || name == "SAGEPOST_RUN_DIR";
  for (auto& name : o.UnsetEnv) named = named || name == "SAGEPOST_RUN_DIR";
  if (!named) o.Env.emplace_back("SAGEPOST_RUN_DIR", RunDirOf(door));
  Door command;
  command.Alongside.push_back(&door);
  return RunCommandBinary(binary, command, args, o);
}

CommandOutput RunCommandBinary(const std::string& binary, Door& door, const std::vector<std::string>& args,
                               const DoorOptions& extra) {
  DoorOptions o = extra;
  o.Args = args;
  o.Local = LocalTerminal::None;
  StartDoorBinary(door, o, binary);
  CommandOutput out;
  out.Exit = WaitExit(door, 20000);
  Pump(door, 0);
  out.Out = door.Local.View.Received;
  out.Err = StderrLog(door);
  return out;
}

namespace {
// Sends a descriptor over a connected Unix socket.
void PassFd(int over, int fd) {
  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  (void)!sendmsg(over, &msg, 0);
}

int TakeFd(int over) {
  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  if (recvmsg(over, &msg, 0) <= 0) return -1;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  if (c == nullptr || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

int ConnectHere(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Another user who may still pass every directory's permissions.
bool BecomeUserWithDirectoryRights(int uid) {
  passwd* pw = getpwuid(static_cast<uid_t>(uid));
  if (pw == nullptr || prctl(PR_SET_KEEPCAPS, 1) != 0) return false;
  if (setresgid(pw->pw_gid, pw->pw_gid, pw->pw_gid) != 0 || setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid) != 0)
    return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  data[0].effective = data[0].permitted = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  return syscall(SYS_capset, &header, data) == 0;
}
}  // namespace

int ConnectRaw(const std::string& socketPath, int asUser) {
  if (asUser < 0) return ConnectHere(socketPath);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    int fd = BecomeUserWithDirectoryRights(asUser) ? ConnectHere(socketPath) : -1;
    if (fd >= 0) PassFd(pair[1], fd);
    _exit(fd >= 0 ? 0 : 1);
  }
  close(pair[1]);
  int status = 0;
  waitpid(child, &status, 0);
  int fd = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? TakeFd(pair[0]) : -1;
  close(pair[0]);
  return fd;
}

std::string FrameBytes(uint8_t type, const std::string& body) {
  std::string f;
  f += static_cast<char>(type);
  f += '\0';
  f += static_cast<char>(body.size() & 0xFF);
  f += static_cast<char>((body.size() >> 8) & 0xFF);
  return f + body;
}

std::string HelloFrame(uint16_t version, uint8_t purpose) {
  std::string body = "SAGEPOST";
  body += static_cast<char>(version & 0xFF);
  body += static_cast<char>(version >> 8);
  body += static_cast<char>(purpose);
  return FrameBytes(1, body);
}

bool WriteRaw(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

RawAnswer ReadRaw(int fd, int quietMs, size_t want) {
  RawAnswer a;
  char buf[8192];
  for (;;) {
    if (want > 0 && a.Bytes.size() >= want) return a;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) return a;
    size_t room = want > 0 ? std::min(sizeof buf, want - a.Bytes.size()) : sizeof buf;
    ssize_t n = read(fd, buf, room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      a.Closed = true;
      return a;
    }
    a.Bytes.append(buf, static_cast<size_t>(n));
  }
}
