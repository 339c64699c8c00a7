#include "harness/ftn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Where Debian puts them: binkd in /usr/sbin, which a user's PATH may lack.
std::string Find(const std::string& tool) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    for (size_t at = 0; at <= p.size();) {
      size_t end = p.find(':', at);
      if (end == std::string::npos) end = p.size();
      dirs.push_back(p.substr(at, end - at));
      at = end + 1;
    }
  }
  for (const char* d : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) dirs.push_back(d);
  for (const std::string& d : dirs) {
    std::string candidate = d + "/" + tool;
    if (!d.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << text;
}

void Append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

int FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free loopback port");
  close(s);
  return ntohs(a.sin_port);
}

bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A tool started in a process group of its own, its output appended to log.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log, const std::string& dir,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  Append(log, "$");
  for (const std::string& a : args) Append(log, " " + a);
  Append(log, "\n");
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setpgid(0, 0);
    int out = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

// Ends a process group: politely, then for good.
void EndGroup(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);  // anything of the group still left
}

// Runs a tool to its end (killed after the timeout); its exit code, or -1.
int Run(const std::vector<std::string>& args, const std::string& log, const std::string& dir, int timeoutMs = 30000,
        const std::vector<std::pair<std::string, std::string>>& env = {}) {
  pid_t pid = Spawn(args, log, dir, env);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (Clock::now() > deadline) {
      Append(log, "(timed out, killed)\n");
      EndGroup(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(-pid, SIGKILL);  // a child it left behind
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CrashmailText(const FtnSystem& s, const std::vector<std::string>& links, const std::string& dupeMode) {
  std::string t;
  t += "SYSOP \"Sysop " + s.Name + "\"\n";
  t += "LOGFILE \"" + s.Dir + "/crashmail.log\"\nLOGLEVEL 5\n";
  t += "DUPEFILE \"" + s.Dir + "/dupes\" 200\nDUPEMODE " + dupeMode + "\n";
  t += "DEFAULTZONE 21\n";
  t += "INBOUND \"" + s.Inbound + "\"\nOUTBOUND \"" + s.Outbound + "\"\nTEMPDIR \"" + s.Temp + "\"\n";
  t += "CREATEPKTDIR \"" + s.Temp + "\"\nPACKETDIR \"" + s.Packets + "\"\n";
  t += "STATSFILE \"" + s.Dir + "/crashmail.stats\"\n";
  t += "AKA " + s.Address + "\nDOMAIN \"testnet\"\n";
  // No packer: the packets travel as they are.
  for (const std::string& link : links) t += "NODE " + link + " \"\" \"\"\n";
  t += "MSG_HIGHWATER\n";
  t += "AREA \"BAD\" " + s.Address + " MSG \"" + s.Bad + "\"\n";
  t += std::string("AREA \"") + FtnAreaTag + "\" " + s.Address + " MSG \"" + s.Area + "\"\n";
  t += "EXPORT";
  for (const std::string& link : links) t += " " + link;
  t += "\n";
  return t;
}

std::string BinkdText(const FtnSystem& s, int port, const std::vector<std::string>& nodeLines) {
  std::string t;
  t += "domain testnet " + s.Outbound + " 21\n";
  t += "address " + s.Address + "@testnet\n";
  t += "sysname \"" + s.Name + "\"\nsysop \"Sysop\"\nlocation \"Test\"\nnodeinfo 115200,TCP,BINKP\n";
  t += "inbound " + s.Inbound + "\ninbound-nonsecure " + s.Inbound + "\ntemp-inbound " + s.Dir + "/partial\n";
  t += "log " + s.Dir + "/binkd.log\nloglevel 4\nconlog 0\n";
  t += "iport " + std::to_string(port) + "\noport " + std::to_string(port) + "\nbindaddr 127.0.0.1\n";
  t += "call-delay 1\nrescan-delay 1\ntry 1\nhold 0\n";
  for (const std::string& line : nodeLines) t += "node " + line + "\n";
  return t;
}

FtnSystem MakeSystem(const std::string& root, const std::string& name, const std::string& address) {
  FtnSystem s;
  s.Name = name;
  s.Address = address;
  s.Dir = root + "/" + name;
  s.Area = s.Dir + "/wisdom";
  s.Inbound = s.Dir + "/inbound";
  s.Outbound = s.Dir + "/outbound";
  s.Packets = s.Dir + "/packets";
  s.Temp = s.Dir + "/temp";
  s.Bad = s.Dir + "/bad";
  s.CrashmailConfig = s.Dir + "/crashmail.prefs";
  s.BinkdConfig = s.Dir + "/binkd.cfg";
  s.Log = s.Dir + "/tools.log";
  for (const std::string& d : {s.Dir, s.Area, s.Inbound, s.Outbound, s.Packets, s.Temp, s.Bad, s.Dir + "/partial"})
    fs::create_directories(d);
  return s;
}
}  // namespace

std::string FtnToolsMissing() {
  std::string missing;
  if (Find("binkd").empty()) missing += " binkd";
  if (Find("crashmail").empty()) missing += " crashmail";
  if (missing.empty()) return "";
  return "the FTN test network needs Debian's binkd and crashmail, and" + missing +
         " is not installed: run .ci/setup (CI installs them), or apt-get install binkd crashmail";
}

FtnNetwork::FtnNetwork(const FtnNetworkOptions& o) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sagepost-ftn-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
  Root = buf.data();
  std::string missing = FtnToolsMissing();
  if (!missing.empty()) throw std::runtime_error(missing);

  Hub = MakeSystem(Root, "hub", o.HubAddress);
  char name = 'a';
  for (const std::string& address : o.Nodes) Nodes.push_back(MakeSystem(Root, std::string(1, name++), address));

  // The hub's binkd on a port free a moment ago; another program may take
  // it first, so a few tries.
  for (int attempt = 0; attempt < 5 && HubServer < 0; ++attempt) {
    Port = FreeLoopbackPort();
    std::vector<std::string> hubLinks, hubNodes;
    for (const FtnSystem& n : Nodes) {
      hubLinks.push_back(n.Address);
      hubNodes.push_back(n.Address + " - -");  // calls in; never called
    }
    Write(Hub.CrashmailConfig, CrashmailText(Hub, hubLinks, "KILL"));
    Write(Hub.BinkdConfig, BinkdText(Hub, Port, hubNodes));
    for (FtnSystem& n : Nodes) {
      Write(n.CrashmailConfig, CrashmailText(n, {Hub.Address}, o.NodeDupeMode));
      Write(n.BinkdConfig, BinkdText(n, Port, {Hub.Address + " 127.0.0.1:" + std::to_string(Port) + " -"}));
    }
    pid_t pid = Spawn({Find("binkd"), "-s", Hub.BinkdConfig}, Hub.Log, Hub.Dir);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    bool up = false;
    while (!up && Clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
      up = Accepts(Port);
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (up)
      HubServer = pid;
    else
      EndGroup(pid);
  }
  if (HubServer < 0) throw std::runtime_error("the hub's binkd did not start:\n" + FtnLogs(*this));
}

FtnNetwork::~FtnNetwork() {
  EndGroup(HubServer);
  if (!std::getenv("SAGEPOST_E2E_KEEP")) {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
}

bool FtnScan(const FtnSystem& s) {
  return Run({Find("crashmail"), "SETTINGS", s.CrashmailConfig, "SCAN"}, s.Log, s.Dir) == 0;
}

bool FtnToss(const FtnSystem& s) {
  return Run({Find("crashmail"), "SETTINGS", s.CrashmailConfig, "TOSS"}, s.Log, s.Dir) == 0;
}

bool FtnPoll(const FtnNetwork& network, const FtnSystem& node) {
  // In the foreground: it calls the hub, sends and takes what waits, and ends.
  return Run({Find("binkd"), "-p", "-P", network.Hub.Address, node.BinkdConfig}, node.Log, node.Dir) == 0;
}

int FtnRunScript(const FtnSystem& s, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::pair<std::string, std::string>> all = env;
  std::string path = fs::path(Find("binkd")).parent_path().string() + ":" +
                     fs::path(Find("crashmail")).parent_path().string() + ":/usr/bin:/bin";
  all.emplace_back("PATH", path);
  return Run(args, s.Log, s.Dir, 30000, all);
}

bool FtnCarry(const FtnNetwork& network, const FtnSystem& from, const FtnSystem& to) {
  return FtnScan(from) && FtnPoll(network, from) && FtnToss(network.Hub) && FtnPoll(network, to) && FtnToss(to);
}

std::vector<std::string> FtnPackets(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".pkt") found.push_back(e.path().string());
  std::sort(found.begin(), found.end());
  return found;
}

std::string FtnLogs(const FtnNetwork& network) {
  std::string all;
  auto add = [&](const FtnSystem& s) {
    for (const std::string& f : {s.Log, s.Dir + "/crashmail.log", s.Dir + "/binkd.log"}) {
      std::string text = FtnReadWhole(f);
      if (!text.empty()) all += "--- " + f + "\n" + text;
    }
  };
  add(network.Hub);
  for (const FtnSystem& n : network.Nodes) add(n);
  return all;
}

std::string FtnStoredBytes(const FtnStored& m) {
  std::string h(190, '\0');
  auto field = [&](size_t at, size_t room, const std::string& s) {
    std::string v = s.substr(0, room - 1);
    std::memcpy(&h[at], v.data(), v.size());
    std::string g = m.Garbage.substr(0, room - 1 - v.size());
    std::memcpy(&h[at + v.size() + 1], g.data(), g.size());
  };
  field(0, 36, m.From);
  field(36, 36, m.To);
  field(72, 72, m.Subject);
  field(144, 20, m.DateTime);
  h[186] = static_cast<char>(m.Attribute & 0xFF);
  h[187] = static_cast<char>(m.Attribute >> 8);
  return h + m.Body + std::string(1, '\0');
}

std::vector<uint32_t> FtnMessageNumbers(const std::string& area) {
  std::vector<uint32_t> numbers;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(area, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".msg" && name[0] >= '1' && name[0] <= '9')
      numbers.push_back(static_cast<uint32_t>(std::stoul(name)));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string FtnReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
