// Heap allocations on the door's steady-state path: after start-up has shown
// the board, while it waits, and through a whole posting dialogue up to the
// redrawn board, with a sysop console attached all along (its screen sent
// as it changes) besides the local terminal; then the console leaves. The
// door runs with the allocation counter preloaded.
// Usage: bench_steady_alloc [idle seconds]   (5 by default)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/console.h"
#include "harness/local.h"
#include "malloc_counters.h"

namespace {
struct Snapshot {
  uint64_t Allocations, Bytes, Frees;
};
Snapshot Take(const AllocCounters* c) { return {c->Allocations.load(), c->Bytes.load(), c->Frees.load()}; }
// "path(+0xOFFSET)[address]" frames get their function and line through addr2line.
std::string Symbolise(const std::string& trace) {
  std::string out, line;
  for (size_t at = 0; at < trace.size(); at = trace.find('\n', at) + 1) {
    line = trace.substr(at, trace.find('\n', at) - at);
    size_t open = line.find("(+0x"), close = line.find(')', open);
    if (open != std::string::npos && close != std::string::npos) {
      std::string cmd = "addr2line -f -C -p -e '" + line.substr(0, open) + "' " + line.substr(open + 2, close - open - 2);
      if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        if (fgets(buf, sizeof buf, p) && buf[0] != '?') line = "    " + std::string(buf, strcspn(buf, "\n"));
        pclose(p);
      }
    }
    out += line + "\n";
    if (trace.find('\n', at) == std::string::npos) break;
  }
  return out;
}

void Report(const char* phase, Snapshot a, Snapshot b) {
  std::printf("  %-46s %8llu allocations %10llu bytes %8llu frees\n", phase,
              static_cast<unsigned long long>(b.Allocations - a.Allocations),
              static_cast<unsigned long long>(b.Bytes - a.Bytes), static_cast<unsigned long long>(b.Frees - a.Frees));
}
}  // namespace

int main(int argc, char** argv) {
  int idleMs = static_cast<int>(1000 * (argc > 1 ? std::atof(argv[1]) : 5.0));
  Door door;
  std::string counterFile = door.Root + "/malloc.count";
  int fd = open(counterFile.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0 || ftruncate(fd, sizeof(AllocCounters)) != 0) return 1;
  void* m = mmap(nullptr, sizeof(AllocCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (m == MAP_FAILED) return 1;
  auto* counters = static_cast<AllocCounters*>(m);
  std::string traceFile = door.Root + "/malloc.trace";

  DoorOptions o = LocalLogonOptions();
  o.FakeStart.clear();
  o.Preload = {MALLOC_COUNT_LIBRARY};
  o.Env = {{"MALLOC_COUNT_FILE", counterFile}, {"MALLOC_COUNT_TRACE", traceFile}};
  if (!StartLocalLogon(door, "Jane Doe", o)) {
    std::fprintf(stderr, "the door did not reach the add question\n%s", ScreenDump(door.Local.View).c_str());
    return 1;
  }
  Screen& s = door.Local.View;
  Door console;
  door.Alongside.push_back(&console);
  StartDoor(console, ConsoleOptions(door, {"--attach", std::to_string(door.Pid)}));
  if (!WaitForText(console, Side::Local, 22, "Would You like to Add")) {
    std::fprintf(stderr, "the console did not show the board\n%s", ScreenDump(console.Local.View).c_str());
    return 1;
  }
  Settle(door, 300);
  Snapshot start = Take(counters);
  counters->Trace.store(1);

  Pump(door, idleMs);
  Snapshot idle = Take(counters);

  bool ok = true;
  auto step = [&](const std::string& keys, int row, const char* text) {
    Type(door, Side::Local, keys);
    ok = ok && WaitForText(door, Side::Local, row, text);
  };
  step("y", 1, "Do you want to use your Name");
  step("n", 3, "Who should I address this to");
  step("Sysop Sam\r", 1, "Please Enter Your Words");
  step("first try\r", 12, "Is what you want");
  Type(door, Side::Local, "x");
  ok = ok && WaitUntil(door, [&] { return FindRow(s, "first try") == 0 && FindOnRow(s, 1, "Please Enter"); });
  step("`!Hello `$World`%!\r", 12, "Is what you want");
  step("Y", 22, "Would You like to Add, Jane Doe");
  ok = ok && WaitUntil(door, [&] { return RowText(console.Local.View, 1) == RowText(s, 1); });
  Settle(door, 300);
  Snapshot posted = Take(counters);
  if (!ok) std::fprintf(stderr, "the dialogue went astray\n%s", ScreenDump(s).c_str());
  Type(console, Side::Local, "\x1d");  // Ctrl-]: the console leaves
  ok = WaitExit(console, 5000) == 0 && ok;
  Settle(door, 300);
  Snapshot left = Take(counters);

  counters->Trace.store(0);
  Type(door, Side::Local, "n");
  int code = WaitExit(door, 10000);
  std::string trace = ReadFile(door, "../malloc.trace");

  std::printf("Heap allocations of the door (allocation counter preloaded)\n");
  Report("start-up up to the first board (not steady)", Snapshot{0, 0, 0}, start);
  Report(("waiting at the add question, " + std::to_string(idleMs / 1000) + " s").c_str(), start, idle);
  Report("posting dialogue, save and redrawn board", idle, posted);
  Report("the console leaving", posted, left);
  std::printf("  target: none after start-up: %s\n", left.Allocations == start.Allocations ? "met" : "NOT MET");
  std::printf("  exit code after n: %d\n", code);
  if (!trace.empty()) std::printf("\nWhere the steady-state allocations come from:\n%s", Symbolise(trace).c_str());
  return ok && code == 0 && left.Allocations == start.Allocations ? 0 : 2;
}
