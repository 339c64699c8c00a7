// System calls and bytes that draw one board to a caller: the door on an
// inherited socket (fd:5) with write_count.so preloaded; the writes on the
// caller's socket and their bytes are counted from the probe's answer (or,
// after a posting, from the confirmation: the probe runs once a call) to the
// add question, for the first board and for the board redrawn after a
// posting, for a CP437 caller and for a UTF-8 one (SAGEPOST_CHARSET=utf-8),
// whose board has more bytes and must take no more writes. The bytes of the
// first board (with colour, CP437) are also given as the time they take on
// a modem line: bytes x 10 / bit rate.
// Usage: bench_board_writes
// SAGEPOST_BENCH_BEFORE names another build of the door, whose first board's
// bytes are measured beside.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/files.h"
#include "harness/remote.h"
#include "write_counters.h"

namespace {
const std::string RipProbe = "\x1B[!\b \b\b \b\b \b";
const char* const AddQuestion = "Would You like to Add, John Caller [y/N]? ";

struct Snapshot {
  uint64_t Writes, CallerWrites, CallerBytes;
};
Snapshot Take(const WriteCounters* c) { return {c->Writes.load(), c->CallerWrites.load(), c->CallerBytes.load()}; }

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

void Report(const char* what, Snapshot a, Snapshot b) {
  std::printf("  %-34s %4llu writes to the caller, %6llu bytes (%llu write calls in all, the sysop's screen included)\n",
              what, static_cast<unsigned long long>(b.CallerWrites - a.CallerWrites),
              static_cast<unsigned long long>(b.CallerBytes - a.CallerBytes),
              static_cast<unsigned long long>(b.Writes - a.Writes));
}
struct Run {
  bool Ok = false;
  int Code = -1;
  Snapshot A1{}, B1{}, A2{}, B2{};
  uint64_t Worst() const { return std::max(B1.CallerWrites - A1.CallerWrites, B2.CallerWrites - A2.CallerWrites); }
};

// firstBoardOnly: the call ends after the first board (a build from before,
// which probes at every pass, goes its own way after a posting).
Run Measure(const char* charset, const std::string& binary, bool firstBoardOnly = false) {
  Run run;
  Door door;
  std::string counterFile = door.Root + "/write.count";
  int fd = open(counterFile.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0 || ftruncate(fd, sizeof(WriteCounters)) != 0) return run;
  void* m = mmap(nullptr, sizeof(WriteCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (m == MAP_FAILED) return run;
  auto* counters = static_cast<WriteCounters*>(m);

  WriteCallerDropFile(door, CallerLine::Fd);
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  o.Preload = {WRITE_COUNT_LIBRARY};
  o.Env = {{"WRITE_COUNT_FILE", counterFile}, {"WRITE_COUNT_FD", "5"}, {"SAGEPOST_CHARSET", charset}};
  o.CallerUtf8 = std::string(charset) == "utf-8";
  StartDoorBinary(door, o, binary);
  Screen& c = door.Caller.View;

  bool ok = true;
  // The key typed starts the board: the RIP probe's answer, or the confirmation.
  auto board = [&](const char* key, const char* newest) {
    Settle(door, 200);
    Snapshot before = Take(counters);
    Type(door, Side::Caller, key);
    ok = ok && WaitForText(door, Side::Caller, 22, AddQuestion) && WaitForText(door, Side::Caller, 20, newest);
    Settle(door, 300);
    return std::pair{before, Take(counters)};
  };
  ok = ok && WaitUntil(door, [&] { return Count(c.Received, RipProbe) >= 1; });
  auto [a1, b1] = board("\x7F", "║");  // a key, no RIP answer: the board follows at once
  if (firstBoardOnly) {
    HangUp(door, Side::Caller);
    run.Code = WaitExit(door);
    run.Ok = ok;
    run.A1 = a1;
    run.B1 = b1;
    munmap(m, sizeof(WriteCounters));
    return run;
  }
  Type(door, Side::Caller, "yn");
  ok = ok && WaitForText(door, Side::Caller, 0, "[Enter=all]: ");
  Type(door, Side::Caller, "\r");
  ok = ok && WaitForText(door, Side::Caller, 0, "Words of Wisdom");
  Settle(door, 200);
  Type(door, Side::Caller, "Counting the writes\r");
  ok = ok && WaitForText(door, Side::Caller, 0, "Is what you want");
  auto [a2, b2] = board("y", "Counting the writes");
  ok = ok && Count(c.Received, RipProbe) == 1;
  Type(door, Side::Caller, "n");
  run.Code = WaitExit(door);
  if (!ok) std::fprintf(stderr, "the call went astray\n%s\n", ScreenDump(c).c_str());
  run.Ok = ok;
  run.A1 = a1;
  run.B1 = b1;
  run.A2 = a2;
  run.B2 = b2;
  munmap(m, sizeof(WriteCounters));
  return run;
}

uint64_t BoardBytes(const Run& r) { return r.B1.CallerBytes - r.A1.CallerBytes; }

void ReportBytes(const char* what, const Run& r) {
  const uint64_t bytes = BoardBytes(r);
  std::printf("  %-24s %6llu bytes", what, static_cast<unsigned long long>(bytes));
  for (int speed : {2400, 9600, 33600}) std::printf("  %5.1f s at %5d", static_cast<double>(bytes) * 10 / speed, speed);
  std::printf("   (%llu write calls in all)\n", static_cast<unsigned long long>(r.B1.Writes - r.A1.Writes));
}
}  // namespace

int main() {
  Run cp437 = Measure("cp437", SAGEPOST_BINARY);
  Run utf8 = Measure("utf-8", SAGEPOST_BINARY);
  Run before;
  const char* beforeBinary = std::getenv("SAGEPOST_BENCH_BEFORE");
  const bool withBefore = beforeBinary != nullptr && *beforeBinary != '\0';
  if (withBefore) before = Measure("cp437", beforeBinary, true);
  bool ok = cp437.Ok && utf8.Ok && cp437.Code == 0 && utf8.Code == 0;
  std::printf("Writes that draw one board to a caller on an inherited socket\n");
  Report("first board, cp437", cp437.A1, cp437.B1);
  Report("board after a posting, cp437", cp437.A2, cp437.B2);
  Report("first board, utf-8", utf8.A1, utf8.B1);
  Report("board after a posting, utf-8", utf8.A2, utf8.B2);
  bool few = cp437.Worst() <= 4 && utf8.Worst() <= 4;
  bool same = cp437.B1.CallerWrites - cp437.A1.CallerWrites == utf8.B1.CallerWrites - utf8.A1.CallerWrites &&
              cp437.B2.CallerWrites - cp437.A2.CallerWrites == utf8.B2.CallerWrites - utf8.A2.CallerWrites;
  std::printf("  one write per byte would be %llu; target: a few writes per board: %s\n",
              static_cast<unsigned long long>(cp437.B1.CallerBytes - cp437.A1.CallerBytes), few ? "met" : "NOT MET");
  std::printf("  target: as many writes for a utf-8 board as for a cp437 one: %s\n", same ? "met" : "NOT MET");
  std::printf("  exit codes after n: %d (cp437), %d (utf-8)\n", cp437.Code, utf8.Code);
  std::printf("Bytes of the first board with colour to a CP437 caller, their time on a modem line, and the\n"
              "write calls of the door that draw it (the sysop's screen included)\n");
  ReportBytes("the door", cp437);
  if (withBefore) {
    ok = ok && before.Ok;
    ReportBytes("the door before", before);
  }
  const double at2400 = static_cast<double>(BoardBytes(cp437)) * 10 / 2400;
  const bool small = BoardBytes(cp437) <= 4000 && at2400 <= 17;
  std::printf("  target: at most 4000 bytes, at most 17 s at 2400 bit/s: %s\n", small ? "met" : "NOT MET");
  std::fflush(stdout);
  return ok && few && same && small ? 0 : 2;
}
