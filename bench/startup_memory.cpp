// Start-up time and memory of a headless door at its first prompt, against
// the floor: a minimal C program that starts, writes one line and waits for a
// key. Each program is started on a socket as descriptor 5, as a BBS starts a
// socket door; the door's RIP probe is answered at once. Start-up is exec to
// the prompt's last byte (and, for a door, to the first byte of its first
// screen, the board's clear after the probe's answer, to tell the program's
// own start from the screen's sending); memory is read from /proc while it
// waits there:
// peak RSS (VmHWM) and private dirty memory (what each further node costs).
// Usage: bench_startup_memory [rounds] [--smaps]   (25 rounds by default)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness/door.h"
#include "harness/remote.h"

namespace {
using Clock = std::chrono::steady_clock;

const std::string RipProbe = "\x1B[!";
const std::string AddQuestion = "Would You like to Add";

struct Program {
  std::string Name;
  std::string Path;
  bool IsDoor = true;
};

struct Round {
  double StartMs = 0;
  double FirstScreenMs = 0;
  long PeakRssKb = 0, RssKb = 0, PrivateDirtyKb = 0, PssKb = 0;
  bool Ok = false;
};

long StatusField(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  return -1;
}

std::map<std::string, long> Rollup(pid_t pid) {
  std::map<std::string, long> m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || line.find(" kB") == std::string::npos) continue;
    m[line.substr(0, colon)] = std::atol(line.c_str() + colon + 1);
  }
  return m;
}

// Per mapped file: RSS and private dirty, largest first.
void PrintSmaps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, std::pair<long, long>> byFile;
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
      std::istringstream f(line);
      std::string range, perms, offset, dev, inode, path;
      f >> range >> perms >> offset >> dev >> inode;
      std::getline(f, path);
      path.erase(0, path.find_first_not_of(' '));
      current = (path.empty() ? "[anonymous]" : path) + " " + perms;
    } else if (line.rfind("Rss:", 0) == 0) {
      byFile[current].first += std::atol(line.c_str() + 4);
    } else if (line.rfind("Private_Dirty:", 0) == 0) {
      byFile[current].second += std::atol(line.c_str() + 14);
    }
  }
  std::vector<std::pair<std::string, std::pair<long, long>>> rows(byFile.begin(), byFile.end());
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second.first > b.second.first; });
  for (auto& [file, kb] : rows) std::printf("      %6ld kB RSS %6ld kB private dirty  %s\n", kb.first, kb.second, file.c_str());
}

// Reads from fd until text appears after from; false on timeout or EOF.
bool ReadUntil(int fd, std::string& got, const std::string& text, size_t from = 0) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (got.find(text, from) == std::string::npos) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    char buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

Round RunOnce(const Program& p, const std::string& dir, bool smaps) {
  Round r;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return r;
  std::vector<std::string> envText = {"SAGEPOST_LINE=fd:5", "TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                      "PATH=/usr/bin:/bin", "HOME=" + dir};
  std::vector<char*> env;
  for (auto& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  std::string cfg = "node1.cfg";
  std::vector<char*> argv = {const_cast<char*>(p.Path.c_str()), cfg.data(), nullptr};
  if (!p.IsDoor) argv[1] = nullptr;
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);

  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    dup2(sv[1], 5);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execve(p.Path.c_str(), argv.data(), env.data());
    _exit(127);
  }
  close(sv[1]);
  close(devnull);
  std::string got;
  bool ok;
  if (p.IsDoor) {
    ok = ReadUntil(sv[0], got, RipProbe);
    ok = ok && write(sv[0], "\x7F", 1) == 1;  // a key, not the RIP answer: the board follows at once
    const size_t answered = got.size();
    ok = ok && ReadUntil(sv[0], got, "\x1B[2J", answered);
    r.FirstScreenMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ok = ok && ReadUntil(sv[0], got, AddQuestion);
    ok = ok && ReadUntil(sv[0], got, "? ", got.find(AddQuestion));
  } else {
    ok = ReadUntil(sv[0], got, "\r\n");
  }
  auto t1 = Clock::now();
  if (ok) {
    usleep(20000);  // the prompt is out; let the wait begin
    r.StartMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    r.PeakRssKb = StatusField(pid, "VmHWM:");
    r.RssKb = StatusField(pid, "VmRSS:");
    auto m = Rollup(pid);
    r.PrivateDirtyKb = m["Private_Dirty"];
    r.PssKb = m["Pss"];
    r.Ok = r.PeakRssKb > 0;
    if (smaps) PrintSmaps(pid);
  }
  close(sv[0]);  // the caller hangs up: the door ends
  int status = 0;
  for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  int rounds = 25;
  bool smaps = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smaps") == 0)
      smaps = true;
    else
      rounds = std::atoi(argv[i]);
  }
  signal(SIGPIPE, SIG_IGN);
  sync();  // a freshly built binary's pages would count as private dirty until written back
  std::vector<Program> programs = {{"minimal C program (the floor)", FLOOR_PROMPT_BINARY, false},
                                   {"the door", SAGEPOST_BINARY, true}};
  if (const char* before = std::getenv("SAGEPOST_BENCH_BEFORE"); before != nullptr && *before != '\0')
    programs.push_back({"the door before (SAGEPOST_BENCH_BEFORE)", before, true});

  Door door;  // the working directory with the caller's drop file
  WriteCallerDropFile(door, CallerLine::Fd);
  std::vector<std::vector<Round>> results(programs.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < programs.size(); ++i) {
      bool show = smaps && round == rounds - 1;
      if (show) std::printf("  where %s's memory is at its prompt:\n", programs[i].Name.c_str());
      Round r = RunOnce(programs[i], door.Dir, show);
      if (!r.Ok) {
        std::fprintf(stderr, "%s did not reach its prompt\n", programs[i].Name.c_str());
        return 1;
      }
      results[i].push_back(r);
    }
  }
  auto median = [&](size_t i, auto field) {
    std::vector<double> v;
    for (const Round& r : results[i]) v.push_back(static_cast<double>(field(r)));
    return Median(v);
  };
  double floorStart = median(0, [](const Round& r) { return r.StartMs; });
  double floorPeak = median(0, [](const Round& r) { return r.PeakRssKb; });
  double floorDirty = median(0, [](const Round& r) { return r.PrivateDirtyKb; });
  std::printf("Start-up and memory at the first prompt, headless, on a socket (median of %d rounds)\n", rounds);
  std::printf("  %-42s %10s %10s %10s %10s %12s\n", "", "start ms", "peak RSS", "priv dirty", "PSS",
              "first screen");
  for (size_t i = 0; i < programs.size(); ++i) {
    double start = median(i, [](const Round& r) { return r.StartMs; });
    double peak = median(i, [](const Round& r) { return r.PeakRssKb; });
    double dirty = median(i, [](const Round& r) { return r.PrivateDirtyKb; });
    double pss = median(i, [](const Round& r) { return r.PssKb; });
    double first = median(i, [](const Round& r) { return r.FirstScreenMs; });
    std::printf("  %-42s %7.2f ms %7.0f kB %7.0f kB %7.0f kB", programs[i].Name.c_str(), start, peak, dirty, pss);
    if (programs[i].IsDoor)
      std::printf(" %9.2f ms\n", first);
    else
      std::printf("\n");
    if (i > 0)
      std::printf("  %-42s %9.2fx %9.2fx %9.2fx\n", "  against the floor", start / floorStart, peak / floorPeak,
                  dirty / floorDirty);
  }
  // The targets: what a node may cost in all and of its own, and start-up
  // within twice the floor's.
  double start = median(1, [](const Round& r) { return r.StartMs; });
  double peak = median(1, [](const Round& r) { return r.PeakRssKb; });
  double dirty = median(1, [](const Round& r) { return r.PrivateDirtyKb; });
  bool met = peak <= 1700 && dirty <= 140 && start <= 2.0 * floorStart;
  std::printf("  target: peak RSS at most 1700 kB, private dirty at most 140 kB, start-up within 2 times the floor: %s\n",
              met ? "met" : "NOT MET");
  return met ? 0 : 2;
}
