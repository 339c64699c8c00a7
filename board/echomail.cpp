// The echomail area: its messages numbered N.msg (the tosser's own
// high-water mark in 1.msg), read and written here, the board file held
// under its exclusive lock meanwhile.
#include "board/echomail.h"

#include <algorithm>
#include <cstring>

#include "board/ftnmessage.h"
#include "platform/files/directory.h"
#include "platform/files/files.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/log.h"
#include "setup/ftnsettings.h"

namespace {
constexpr std::string_view MarkTitle = "SAGE-Post echomail mark";
// A longer file is no message of this board's (a tosser's messages are a few kB).
constexpr size_t MessageMax = 64 * 1024;
// A message file younger than this that is not whole yet is still being
// written by the tosser: it is looked at again at the next load.
constexpr int64_t WritingSeconds = 2;
// Numbers looked at from one listing of the area; a larger area takes more.
constexpr int NumbersPerListing = 1024;

// Touched only when the area has something to read: a message is read
// whole here, the pages it needs and no more.
alignas(4096) uint8_t MessageBytes[MessageMax];
uint32_t Numbers[NumbersPerListing];
EchoMark Mark;
bool AreaTroubleLogged = false;

template <typename... Parts>
void LogFault(const Parts&... parts) {
  const std::string_view pieces[] = {LogPart(parts)...};
  LogWrite(LogLevel::Fault, pieces, static_cast<int>(sizeof...(Parts)));
}

// The first n characters (all, when fewer), without string_view's substr
// and the C++ runtime its error would bring in.
std::string_view Head(std::string_view s, size_t n) { return {s.data(), n < s.size() ? n : s.size()}; }

bool SameLetters(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
    if (x != *b) return false;
  }
  return *a == *b;
}

// "N.msg": N in decimal without a leading zero. A tosser counts ".MSG" too
// when it numbers a new message, so the letter case of the ending is free.
uint32_t MessageNumber(const char* name) {
  if (*name < '1' || *name > '9') return 0;
  uint64_t n = 0;
  for (; *name >= '0' && *name <= '9'; ++name) {
    n = n * 10 + static_cast<uint64_t>(*name - '0');
    if (n > 0xFFFFFFFFu) return 0;
  }
  return SameLetters(name, ".msg") ? static_cast<uint32_t>(n) : 0;
}

struct MessagePath {
  char Chars[TextCapacity + 32];
};
MessagePath PathOf(uint32_t number) {
  MessagePath p;
  Text name = Concat("/", NumberText(number), ".msg");
  std::memcpy(p.Chars, FtnSettings.Area.Chars, FtnSettings.Area.Length);
  std::memcpy(p.Chars + FtnSettings.Area.Length, name.Chars, name.Length);
  p.Chars[FtnSettings.Area.Length + name.Length] = '\0';
  return p;
}

// The area's message numbers strictly between Above and Below: the
// NumbersPerListing nearest Above (Ascending) or nearest Below, sorted that
// way into Numbers. More: others were left out.
struct Listing {
  bool Ascending = true;
  uint32_t Above = 0, Below = 0xFFFFFFFFu;
  int Count = 0;
  bool More = false;
  uint32_t Highest = 0;
};

bool Nearer(const Listing& l, uint32_t a, uint32_t b) { return l.Ascending ? a < b : a > b; }

bool Visit(const char* name, void* context) {
  auto& l = *static_cast<Listing*>(context);
  uint32_t n = MessageNumber(name);
  if (n < 2) return true;  // 1.msg is the tosser's high-water mark, no message
  if (n > l.Highest) l.Highest = n;
  if (n <= l.Above || n >= l.Below) return true;
  // A heap of the numbers kept, the farthest of them on top.
  auto nearer = [&l](uint32_t a, uint32_t b) { return Nearer(l, a, b); };
  if (l.Count < NumbersPerListing) {
    Numbers[l.Count++] = n;
    std::push_heap(Numbers, Numbers + l.Count, nearer);
    return true;
  }
  l.More = true;
  if (nearer(n, Numbers[0])) {
    std::pop_heap(Numbers, Numbers + l.Count, nearer);
    Numbers[l.Count - 1] = n;
    std::push_heap(Numbers, Numbers + l.Count, nearer);
  }
  return true;
}

bool List(Listing& l) {
  l.Count = 0;
  l.More = false;
  if (ListDirectory(CString(FtnSettings.Area).Chars, Visit, &l) != DosError::None) return false;
  auto nearer = [&l](uint32_t a, uint32_t b) { return Nearer(l, a, b); };
  std::sort_heap(Numbers, Numbers + l.Count, nearer);
  return true;
}

enum class Verdict {
  Take,     // from the network, for the board
  Pass,     // written here, or another node of this BBS's own
  Bad,      // never a message: passed over for good
  Writing,  // not whole yet, and the tosser may still be at it
  Gone,     // no longer there
};

Verdict Examine(uint32_t number, int64_t now, FtnMessage& m, const char*& why) {
  FileHandle f;
  int error = FileOpen(f, PathOf(number).Chars, FileMode::Read);
  if (error == DosError::FileNotFound || error == DosError::PathNotFound) return Verdict::Gone;
  why = "it cannot be read (not a readable file)";
  if (error != DosError::None) return Verdict::Bad;
  uint64_t size = 0;
  FileStamp stamp;
  bool read = FileSize(f, &size) == DosError::None && FileStampOf(f, stamp) == DosError::None;
  if (read && size > MessageMax) {
    FileClose(f);
    why = "it is longer than 64 kB";
    return Verdict::Bad;
  }
  read = read && (size == 0 || FileReadAt(f, 0, MessageBytes, static_cast<size_t>(size)) == DosError::None);
  FileClose(f);
  if (!read) return Verdict::Bad;
  FtnProblem problem = DecodeFtnMessage(MessageBytes, static_cast<size_t>(size), m);
  if (problem != FtnProblem::None) {
    int64_t age = now - stamp.Seconds;
    if (age < WritingSeconds && age > -60) return Verdict::Writing;
    why = problem == FtnProblem::ShorterThanHeader ? "it is shorter than a message header"
                                                   : "it has no end (no NUL after the header)";
    return Verdict::Bad;
  }
  if ((m.Attribute & FtnLocal) != 0) return Verdict::Pass;
  if (m.MsgIdAddressKnown && m.MsgIdAddress == FtnSettings.Address) return Verdict::Pass;
  return Verdict::Take;
}

// The mark as the file holds it; all zero when there is none.
void ReadMark(EchoMark& mark) {
  mark = EchoMark{};
  FileHandle f;
  if (FileOpen(f, EchoMarkFileName, FileMode::Read) != DosError::None) return;
  char bytes[EchoMarkRoom];
  size_t got = 0, total = 0;
  while (total < sizeof bytes && FileRead(f, bytes + total, sizeof bytes - total, &got) == DosError::None && got > 0)
    total += got;
  FileClose(f);
  DecodeEchoMark(std::string_view(bytes, total), mark);
}

void WriteMark(const EchoMark& mark) {
  char bytes[EchoMarkRoom];
  size_t n = EncodeEchoMark(mark, bytes);
  int error = FileReplace(EchoMarkFileName, bytes, n);
  if (error != DosError::None)
    LogFault("echomail: the mark file ", EchoMarkFileName, " could not be written (DOS error ", NumberText(error), ")");
}

// The mark's area time alone, from the file's first lines, without a lock:
// the file is only ever replaced whole.
bool MarkCurrent(const FileStamp& area) {
  FileHandle f;
  if (FileOpen(f, EchoMarkFileName, FileMode::Read) != DosError::None) return false;
  char bytes[96];
  size_t got = 0;
  bool read = FileRead(f, bytes, sizeof bytes, &got) == DosError::None;
  FileClose(f);
  if (!read) return false;
  EchoMark head;
  // The first two lines are enough; the rest may be cut off here.
  std::string_view s(bytes, got);
  size_t second = s.find('\n');
  if (second == std::string_view::npos) return false;
  size_t end = s.find('\n', second + 1);
  if (end == std::string_view::npos || !DecodeEchoMark(Head(s, end + 1), head)) return false;
  return head.AreaTime.Seconds != 0 && SameStamp(head.AreaTime, area);
}

// The message pushed onto the board as a caller's posting would be.
void Push(BoardRecord& board, const FtnMessage& m) {
  for (int k = 0; k + 1 < PostingCount; ++k) board.Postings[k] = board.Postings[k + 1];
  Posting& p = board.Postings[PostingCount - 1];
  p.From = m.From;
  CutText(p.From, FromMax);
  p.To = m.To;
  CutText(p.To, 24);
  if (p.To.Empty()) p.To = "ALL";
  ClockDate date;
  p.Date = ParseFtsDate(m.DateTime.View(), date) ? DateTextFor(date.Year, date.Month, date.Day) : DateText();
  p.Text = m.Line;
  CutText(p.Text, TextMax);
}

// Whether the last message looked at is still there under its number: a
// tosser's maintenance may have renumbered the area since.
bool AnchorHolds(int64_t now) {
  if (Mark.Last == 0) return true;
  FtnMessage m;
  const char* why = "";
  switch (Examine(Mark.Last, now, m, why)) {
    case Verdict::Gone: return false;
    case Verdict::Bad:
    case Verdict::Writing: return true;  // no telling now; a tosser may be writing it back
    case Verdict::Take:
    case Verdict::Pass: break;
  }
  return Mark.LastId.Length == 0 || MakeEchoId(m.MsgId.View()).View() == Mark.LastId.View();
}

// After a renumbering: the newest message that is the last one looked at or
// one taken, by its MSGID; 0 when none of them is left.
uint32_t FindLastTaken(int64_t now, EchoId& id) {
  Listing l;
  l.Ascending = false;
  for (;;) {
    if (!List(l)) return 0;
    for (int i = 0; i < l.Count; ++i) {
      FtnMessage m;
      const char* why = "";
      Verdict v = Examine(Numbers[i], now, m, why);
      if (v == Verdict::Gone || v == Verdict::Bad || v == Verdict::Writing || m.MsgId.Empty()) continue;
      EchoId found = MakeEchoId(m.MsgId.View());
      if (found.View() == Mark.LastId.View() || EchoTaken(Mark, found.View())) {
        id = found;
        return Numbers[i];
      }
    }
    if (!l.More || l.Count == 0) return 0;
    l.Below = Numbers[l.Count - 1];
  }
}

struct TakenNote {
  uint32_t Number;
  Text Sender;  // the address in its MSGID
};

// Every message after the mark, oldest first; returns how many were pushed.
// settled: every one was judged (none still being written).
int TakeInto(BoardRecord& board, int64_t now, bool& settled) {
  settled = true;
  if (!AnchorHolds(now)) {
    EchoId id;
    uint32_t found = FindLastTaken(now, id);
    LogEvent("echomail: ", NumberText(Mark.Last), ".msg is not the message it was; the area has been renumbered, "
             "so it is read again after ", found == 0 ? Text("its start") : Concat(NumberText(found), ".msg"));
    Mark.Last = found;
    Mark.LastId = id;
  }
  int taken = 0;
  TakenNote notes[PostingCount];
  Listing l;
  l.Above = Mark.Last;
  for (bool more = true; more;) {
    if (!List(l)) {
      settled = false;
      break;
    }
    for (int i = 0; i < l.Count; ++i) {
      uint32_t n = Numbers[i];
      FtnMessage m;
      const char* why = "";
      Verdict v = Examine(n, now, m, why);
      if (v == Verdict::Gone) continue;
      if (v == Verdict::Writing) {
        settled = false;
        more = false;
        break;
      }
      Mark.Last = n;
      Mark.LastId = MakeEchoId(v == Verdict::Bad ? std::string_view() : m.MsgId.View());
      if (v == Verdict::Bad) {
        LogFault("echomail: ", NumberText(n), ".msg in the area is passed over: ", why);
        continue;
      }
      // A message without MSGID is no tosser's dupe; one with it is taken once.
      if (v != Verdict::Take || (!m.MsgId.Empty() && EchoTaken(Mark, m.MsgId.View()))) continue;
      Push(board, m);
      if (!m.MsgId.Empty()) AddEchoTaken(Mark, m.MsgId.View());
      notes[taken % PostingCount] = TakenNote{n, m.MsgIdAddressKnown ? FtnAddressText(m.MsgIdAddress) : Text("?")};
      ++taken;
    }
    if (!l.More || l.Count == 0) break;
    l.Above = Numbers[l.Count - 1];
  }
  // What stays on the board, newest last, and how many went past it.
  int shown = taken < PostingCount ? taken : PostingCount;
  if (taken > shown) LogEvent("echomail: ", NumberText(taken - shown), " older postings from the network went past the board");
  for (int k = 0; k < shown; ++k) {
    const TakenNote& note = notes[(taken - shown + k) % PostingCount];
    const Posting& p = board.Postings[PostingCount - shown + k];
    LogEvent("posting taken from ", note.Sender, " (", NumberText(note.Number), ".msg): from \"", p.From, "\" to \"",
             p.To, "\": \"", p.Text, "\"");
  }
  return taken;
}

// The number for a new message: above every one there and above the
// tosser's high-water mark (it exports only messages above it).
uint32_t NextNumber() {
  Listing l;
  l.Below = 0;  // keep none: only the highest is wanted
  if (!List(l)) return 0;
  uint32_t next = l.Highest;
  FileHandle f;
  uint8_t header[FtnHeaderBytes];
  if (FileOpen(f, PathOf(1).Chars, FileMode::Read) == DosError::None) {
    if (FileReadAt(f, 0, header, sizeof header) == DosError::None) {
      uint32_t mark = static_cast<uint32_t>(header[FtnReplyToOffset] | (header[FtnReplyToOffset + 1] << 8));
      if (mark > next) next = mark;
    }
    FileClose(f);
  }
  return next < 1 ? 2 : next + 1;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool HexDigit(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A number of the given base at the start of s; false for none, or one too large.
bool TakeNumber(std::string_view& s, int base, uint64_t& value, uint64_t max) {
  size_t i = 0;
  value = 0;
  while (i < s.size() && (base == 16 ? HexDigit(s[i]) : Digit(s[i]))) {
    char c = s[i];
    uint64_t d = Digit(c) ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>((c | 0x20) - 'a' + 10);
    value = value * static_cast<uint64_t>(base) + d;
    if (value > max) return false;
    ++i;
  }
  if (i == 0) return false;
  s.remove_prefix(i);
  return true;
}

bool TakeWord(std::string_view& s, std::string_view word) {
  if (Head(s, word.size()) != word) return false;
  s.remove_prefix(word.size());
  return true;
}
}  // namespace

EchoId MakeEchoId(std::string_view msgId) {
  EchoId id;
  size_t n = msgId.size() < EchoIdMax ? msgId.size() : EchoIdMax;
  for (size_t i = 0; i < n; ++i) {
    // Kept on one line of the mark whatever the message held.
    char c = msgId[i];
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    id.Chars[id.Length++] = c;
  }
  return id;
}

bool EchoTaken(const EchoMark& mark, std::string_view msgId) {
  EchoId id = MakeEchoId(msgId);
  if (id.Length == 0) return false;
  for (int i = 0; i < mark.TakenCount; ++i)
    if (mark.Taken[i].View() == id.View()) return true;
  return false;
}

void AddEchoTaken(EchoMark& mark, std::string_view msgId) {
  EchoId id = MakeEchoId(msgId);
  if (id.Length == 0) return;
  if (mark.TakenCount == EchoTakenKept) {
    for (int i = 1; i < EchoTakenKept; ++i) mark.Taken[i - 1] = mark.Taken[i];
    --mark.TakenCount;
  }
  mark.Taken[mark.TakenCount++] = id;
}

size_t EncodeEchoMark(const EchoMark& mark, char (&out)[EchoMarkRoom]) {
  size_t at = 0;
  auto put = [&](std::string_view s) {
    size_t n = s.size() < EchoMarkRoom - at ? s.size() : EchoMarkRoom - at;
    std::memcpy(out + at, s.data(), n);
    at += n;
  };
  char hex[8];
  for (int i = 0; i < 8; ++i) hex[i] = "0123456789abcdef"[(mark.Serial >> (28 - 4 * i)) & 0xF];
  put(MarkTitle);
  put("\n");
  put(Concat("area-time ", NumberText(mark.AreaTime.Seconds), " ", NumberText(mark.AreaTime.Nanoseconds), "\n").View());
  put(Concat("last ", NumberText(mark.Last), mark.LastId.Length > 0 ? " " : "", mark.LastId.View(), "\n").View());
  put(Concat("serial ", std::string_view(hex, 8), "\n").View());
  for (int i = 0; i < mark.TakenCount; ++i) put(Concat("taken ", mark.Taken[i].View(), "\n").View());
  return at;
}

bool DecodeEchoMark(std::string_view bytes, EchoMark& mark) {
  mark = EchoMark{};
  EchoMark m;
  bool titled = false;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    if (end == std::string_view::npos) break;  // a line cut off is no line
    std::string_view line = Head(bytes, end);
    bytes.remove_prefix(end + 1);
    uint64_t a = 0, b = 0;
    if (!titled) {
      if (line != MarkTitle) return false;
      titled = true;
    } else if (TakeWord(line, "area-time ")) {
      if (!TakeNumber(line, 10, a, 0x7FFFFFFFFFFFFFFFull) || !TakeWord(line, " ") ||
          !TakeNumber(line, 10, b, 999999999) || !line.empty())
        return false;
      m.AreaTime = FileStamp{static_cast<int64_t>(a), static_cast<int32_t>(b)};
    } else if (TakeWord(line, "last ")) {
      if (!TakeNumber(line, 10, a, 0xFFFFFFFFu)) return false;
      m.Last = static_cast<uint32_t>(a);
      if (TakeWord(line, " ")) m.LastId = MakeEchoId(line);
      else if (!line.empty()) return false;
    } else if (TakeWord(line, "serial ")) {
      if (!TakeNumber(line, 16, a, 0xFFFFFFFFu) || !line.empty()) return false;
      m.Serial = static_cast<uint32_t>(a);
    } else if (TakeWord(line, "taken ")) {
      AddEchoTaken(m, line);
    }
  }
  if (!titled) return false;
  mark = m;
  return true;
}

void TakeEchomail() {
  if (!FtnSettings.On) return;
  const CText area = CString(FtnSettings.Area);
  FileStamp before;
  bool directory = false;
  if (PathStamp(area.Chars, before, &directory) != DosError::None || !directory) {
    if (!AreaTroubleLogged) LogFault("echomail: the area ", FtnSettings.Area, " is not there; nothing is taken from it");
    AreaTroubleLogged = true;
    return;
  }
  // Nothing has come or gone since the last look: no lock, no listing.
  if (MarkCurrent(before)) return;

  LockedBoard board;
  LockBoard(board);
  ReadMark(Mark);
  // Looked at again under the lock: another node may have read it meanwhile.
  if (PathStamp(area.Chars, before, &directory) != DosError::None ||
      (Mark.AreaTime.Seconds != 0 && SameStamp(Mark.AreaTime, before))) {
    UnlockBoard(board);
    return;
  }
  char was[EchoMarkRoom];
  size_t wasLength = EncodeEchoMark(Mark, was);
  ReadLockedBoard(board, Board);
  int64_t now = FileClockNow().Seconds;
  bool settled = true;
  if (TakeInto(Board, now, settled) > 0) WriteLockedBoard(board, Board);
  // The time is kept only when the whole area was read under it, and when it
  // is old enough that a message written in the same tick cannot hide behind it.
  FileStamp after;
  bool still = PathStamp(area.Chars, after, &directory) == DosError::None && SameStamp(before, after);
  Mark.AreaTime = settled && still && now - before.Seconds >= WritingSeconds ? before : FileStamp{};
  char is[EchoMarkRoom];
  size_t isLength = EncodeEchoMark(Mark, is);
  if (isLength != wasLength || std::memcmp(is, was, isLength) != 0) WriteMark(Mark);
  UnlockBoard(board);
}

void SendEchomail(const Posting& posting) {
  if (!FtnSettings.On) return;
  ReadMark(Mark);
  uint32_t now = static_cast<uint32_t>(WallClockSeconds());
  uint32_t serial = Mark.Serial + 1 > now ? Mark.Serial + 1 : now;
  FtnPosting out;
  out.From = posting.From;
  out.To = posting.To;
  out.Text = posting.Text;
  out.Date = Today();
  out.Time = TimeOfDay();
  out.UtcOffsetMinutes = UtcOffsetMinutes();
  out.Address = FtnSettings.Address;
  out.Serial = serial;
  out.Origin = FtnSettings.Origin;
  static uint8_t bytes[FtnPostingRoom];
  size_t size = EncodeFtnPosting(out, bytes);

  uint32_t number = NextNumber();
  int error = number == 0 ? DosError::PathNotFound : DosError::FileExists;
  // Another node or the tosser may take a number first: the next one, then.
  for (int attempt = 0; number != 0 && attempt < 100 && error == DosError::FileExists; ++attempt, ++number)
    error = FileCreateWhole(PathOf(number).Chars, bytes, size);
  if (error != DosError::None) {
    LogFault("echomail: the posting could not be written into the area ", FtnSettings.Area, " (DOS error ",
             NumberText(error), ")");
    return;
  }
  --number;
  Mark.Serial = serial;
  WriteMark(Mark);
  char hex[8];
  for (int i = 0; i < 8; ++i) hex[i] = "0123456789abcdef"[(serial >> (28 - 4 * i)) & 0xF];
  LogEvent("posting sent to the echomail area as ", NumberText(number), ".msg (MSGID ", FtnSettings.AddressText, " ",
           std::string_view(hex, 8), ")");
}
