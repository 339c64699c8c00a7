// What sharing the board over FTN costs when nothing new has come: the
// door with an echomail area of 1,000 messages from the network, all taken
// before (its mark beside the board), against the same door without the
// network. Each door is started on a socket as descriptor 5, as a BBS
// starts a socket door; the RIP probe is answered at once.
//   start-up    exec to the first add question's last byte, median of the rounds
//   board pass  after a posting, from the save's end (the board file closed,
//               seen through inotify) to the next add question: the board
//               loaded again (with the network: the area looked at, which
//               holds nothing new but the door's own posting) and drawn;
//               median of the passes
//   saving      the posting confirmed ("y") to the save's end: the board
//               written and, with the network, the posting written into the
//               area as a message (no target: that is one more file)
// SAGEPOST_BENCH_BEFORE=path adds another build (without the network) to both.
// The doors take turns, the first of each round changing from round to round.
// Usage: bench_echomail [rounds]   (101 by default)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/door.h"
#include "harness/ftn.h"
#include "harness/remote.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int AreaMessages = 1000;

const std::string RipProbe = "\x1B[!";
const std::string AddQuestion = "Would You like to Add";

struct Setup {
  std::string Name;
  std::string Binary;
  std::string Dir;
  std::vector<std::string> Env;
};

// A door on its socket, started and driven with plain reads and writes.
struct Run {
  pid_t Pid = -1;
  int Fd = -1;
  std::string Got;
  int Watch = -1;  // inotify on the door's directory
};

bool ReadUntil(Run& r, const std::string& text, size_t from) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (r.Got.find(text, from) == std::string::npos) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{r.Fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    char buf[8192];
    ssize_t n = read(r.Fd, buf, sizeof buf);
    if (n <= 0) return false;
    r.Got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool Send(Run& r, const std::string& keys) { return write(r.Fd, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()); }

// The add question's "? ", from position from on.
bool AddQuestionAfter(Run& r, size_t from) {
  return ReadUntil(r, AddQuestion, from) && ReadUntil(r, "? ", r.Got.find(AddQuestion, from));
}

// The first board of a call: the RIP probe answered at once with a key that
// is no RIP answer, then the board up to its add question.
bool Board(Run& r) {
  size_t from = r.Got.size();
  if (!ReadUntil(r, RipProbe, from) || !Send(r, "\x7F")) return false;
  return AddQuestionAfter(r, from);
}

bool Start(Run& r, const Setup& s) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  std::vector<std::string> envText = {"SAGEPOST_LINE=fd:5", "TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                      "PATH=/usr/bin:/bin", "HOME=" + s.Dir};
  envText.insert(envText.end(), s.Env.begin(), s.Env.end());
  std::vector<char*> env;
  for (auto& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  std::string cfg = "node1.cfg";
  std::vector<char*> argv = {const_cast<char*>(s.Binary.c_str()), cfg.data(), nullptr};
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  r.Pid = fork();
  if (r.Pid == 0) {
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    dup2(sv[1], 5);
    fcntl(5, F_SETFD, 0);  // when the socket was 5 already, dup2 left its close-on-exec
    if (chdir(s.Dir.c_str()) != 0) _exit(127);
    execve(s.Binary.c_str(), argv.data(), env.data());
    _exit(127);
  }
  close(sv[1]);
  close(devnull);
  r.Fd = sv[0];
  r.Got.clear();
  return r.Pid > 0;
}

void End(Run& r) {
  close(r.Fd);  // the caller hangs up: the door ends
  int status = 0;
  for (int i = 0; i < 500 && waitpid(r.Pid, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(r.Pid, &status, WNOHANG) == 0) {
    kill(r.Pid, SIGKILL);
    waitpid(r.Pid, &status, 0);
  }
}

// Exec to the first add question.
double StartUp(const Setup& s, bool& ok) {
  Run r;
  auto t0 = Clock::now();
  ok = Start(r, s) && Board(r);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  End(r);
  return ms;
}

// When the door closed its board file after writing it (the end of the
// save): the first close of a file written in its directory, from the
// inotify watch; the time it was read.
bool SavedAt(Run& r, Clock::time_point& at) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    alignas(inotify_event) char buf[4096];
    ssize_t n = read(r.Watch, buf, sizeof buf);
    at = Clock::now();
    for (ssize_t i = 0; i < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
      if ((e->mask & IN_CLOSE_WRITE) != 0 && e->len > 0 && std::strcmp(e->name, "SAGEPOST.DTA") == 0) return true;
      i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    if (Clock::now() > deadline) return false;
    pollfd p{r.Watch, POLLIN, 0};
    poll(&p, 1, 100);
  }
}

struct Timed {
  double SavingMs = 0, PassMs = 0;
};

// From the add question through the dialogue to the next add question:
// the time from the confirming key to the save's end, and from there to
// the next add question.
Timed Pass(Run& r, int n, bool& ok) {
  size_t from = r.Got.size();
  ok = Send(r, "y") && ReadUntil(r, "lias ", from) && Send(r, "n") && ReadUntil(r, "address this to ", from) &&
       Send(r, "\r") && ReadUntil(r, "You may use them now.", from) &&
       Send(r, "Bench posting " + std::to_string(n) + "\r") && ReadUntil(r, "Is what you want", from);
  if (!ok) return {};
  // Nothing of the dialogue left in the watch.
  char drain[4096];
  while (read(r.Watch, drain, sizeof drain) > 0) {
  }
  from = r.Got.size();
  auto t0 = Clock::now();
  Clock::time_point saved;
  ok = Send(r, "y") && SavedAt(r, saved) && AddQuestionAfter(r, from);
  return {std::chrono::duration<double, std::milli>(saved - t0).count(),
          std::chrono::duration<double, std::milli>(Clock::now() - saved).count()};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// An hour ago, always the same moment.
void Age(const std::string& path) {
  timespec t[2] = {{1700000000, 0}, {1700000000, 0}};
  utimensat(AT_FDCWD, path.c_str(), t, 0);
}
}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 101;
  signal(SIGPIPE, SIG_IGN);
  Door plain, network;  // working directories with the caller's drop file
  WriteCallerDropFile(plain, CallerLine::Fd);
  WriteCallerDropFile(network, CallerLine::Fd);
  std::string area = network.Root + "/area";
  std::filesystem::create_directories(area);
  for (int n = 2; n < 2 + AreaMessages; ++n) {
    FtnStored m;
    m.From = "Poster " + std::to_string(n);
    m.To = "All";
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x", n);
    m.Body = "\x01MSGID: 21:1/102 " + std::string(serial) + "\r\x01" "CHRS: CP437 2\rWords number " +
             std::to_string(n) + "\r\r--- \r * Origin: Elsewhere (21:1/102)\rSEEN-BY: 1/100 101 102\r\x01PATH: 1/102 100\r";
    std::string path = area + "/" + std::to_string(n) + ".msg";
    std::ofstream(path, std::ios::binary) << FtnStoredBytes(m);
    Age(path);
  }
  Age(area);

  std::vector<Setup> setups = {
      {"without the network", SAGEPOST_BINARY, plain.Dir, {}},
      {"with 1,000 messages, nothing new", SAGEPOST_BINARY, network.Dir,
       {"SAGEPOST_FTN_AREA=" + area, "SAGEPOST_FTN_ADDRESS=21:1/101"}},
  };
  if (const char* before = std::getenv("SAGEPOST_BENCH_BEFORE"); before != nullptr && *before != '\0') {
    Door* old = new Door;  // lives to the end
    WriteCallerDropFile(*old, CallerLine::Fd);
    setups.push_back({"before (SAGEPOST_BENCH_BEFORE), without", before, old->Dir, {}});
  }
  // A first run each: the board made, the area's messages taken, the mark written.
  for (const Setup& s : setups) {
    bool ok = false;
    StartUp(s, ok);
    if (!ok) {
      std::fprintf(stderr, "%s did not reach its prompt (in %s)\n", s.Name.c_str(), s.Dir.c_str());
      return 1;
    }
  }
  if (!std::filesystem::exists(network.Dir + "/SAGEPOST.FTN")) {
    std::fprintf(stderr, "the door with the network wrote no mark\n");
    return 1;
  }
  // Every door shows the same board (drawing it is most of a pass): the one
  // the network's messages made.
  for (size_t i = 0; i < setups.size(); ++i)
    if (setups[i].Dir != network.Dir)
      std::filesystem::copy_file(network.Dir + "/SAGEPOST.DTA", setups[i].Dir + "/SAGEPOST.DTA",
                                 std::filesystem::copy_options::overwrite_existing);

  std::vector<std::vector<double>> starts(setups.size()), passes(setups.size()), savings(setups.size());
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < setups.size(); ++k) {
      size_t i = (k + static_cast<size_t>(round)) % setups.size();
      bool ok = false;
      double ms = StartUp(setups[i], ok);
      if (!ok) {
        std::fprintf(stderr, "%s did not reach its prompt\n", setups[i].Name.c_str());
        return 1;
      }
      starts[i].push_back(ms);
    }
  // Every door at its add question, then posting in turn.
  std::vector<Run> runs(setups.size());
  for (size_t i = 0; i < setups.size(); ++i)
    if ((runs[i].Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0 ||
        inotify_add_watch(runs[i].Watch, setups[i].Dir.c_str(), IN_CLOSE_WRITE) < 0 || !Start(runs[i], setups[i]) ||
        !Board(runs[i])) {
      std::fprintf(stderr, "%s did not reach its prompt; it wrote %zu bytes\n", setups[i].Name.c_str(), runs[i].Got.size());
      return 1;
    }
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < setups.size(); ++k) {
      size_t i = (k + static_cast<size_t>(round)) % setups.size();
      bool ok = false;
      Timed t = Pass(runs[i], round, ok);
      if (!ok) {
        std::fprintf(stderr, "%s lost its way in a posting\n", setups[i].Name.c_str());
        return 1;
      }
      passes[i].push_back(t.PassMs);
      savings[i].push_back(t.SavingMs);
    }
  for (Run& r : runs) End(r);

  std::printf("Sharing the board over FTN, nothing new from the network (median of %d)\n", rounds);
  std::printf("  %-44s %12s %12s %12s\n", "", "start-up", "board pass", "saving");
  double start0 = Median(starts[0]), pass0 = Median(passes[0]), saving0 = Median(savings[0]);
  for (size_t i = 0; i < setups.size(); ++i) {
    double s = Median(starts[i]), p = Median(passes[i]), v = Median(savings[i]);
    std::printf("  %-44s %9.2f ms %9.2f ms %9.2f ms", setups[i].Name.c_str(), s, p, v);
    if (i > 0) std::printf("   %.2fx %.2fx %.2fx", s / start0, p / pass0, v / saving0);
    std::printf("\n");
  }
  double s1 = Median(starts[1]), p1 = Median(passes[1]);
  bool met = s1 <= 1.10 * start0 && p1 <= 1.10 * pass0;
  std::printf("  target: with the network within 10 %% of without, start-up and board pass: %s\n",
              met ? "met" : "NOT MET");
  return met ? 0 : 2;
}
