// The echomail area: its messages numbered N.msg (the tosser's own
// high-water mark in 1.msg), read and written here, the board file held
// under its exclusive lock meanwhile.
#include "board/echomail.h"

#include <algorithm>
#include <cstring>

#include "board/boardrecord.h"
#include "board/ftnmessage.h"
#include "platform/base/pages.h"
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


// What this door last knew the area to be, so that an idle board's loads
// need not read even the mark: the area's time at which it was known
// whole, or the time just after this BBS's own posting went in (then the
// last message looked at, to look after).
struct KnownArea {
  bool Valid = false;
  FileStamp Time;
  bool Own = false;
  uint32_t Last = 0;
  uint32_t Area = 0;  // which area it was (AreaKey)
};

// This part's state, one record among the door's big ones, which a door
// without the network never touches. It takes whole pages, so that the
// records laid out after it lie on their pages as they would without it
// (the pages a call writes stay as few).
struct EchoState {
  uint8_t MessageBytes[MessageMax] = {};  // a message is read whole here, the pages it needs and no more
  uint32_t Numbers[NumbersPerListing] = {};
  EchoMark Mark;
  KnownArea Known;
  char MarkName[TextCapacity + 1] = {};
  char MarkSpare[TextCapacity + 8] = {};
  char Path[PathCapacity] = {};
  bool AreaTroubleLogged = false;
};
constinit OnPagesOfItsOwn<EchoState> Pages;
EchoState& State = Pages.Record;
uint8_t (&MessageBytes)[MessageMax] = State.MessageBytes;
uint32_t (&Numbers)[NumbersPerListing] = State.Numbers;
EchoMark& Mark = State.Mark;
KnownArea& Known = State.Known;
bool& AreaTroubleLogged = State.AreaTroubleLogged;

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

// A message's name in the area, in the part's own record (set-up leaves
// room for the name after the area's): a whole path's room is no stack a
// node keeps. Good until the next message's name is made.
const char* PathOf(uint32_t number) {
  char* p = State.Path;
  Text name = Concat("/", NumberText(number), ".msg");
  size_t n = std::strlen(FtnSettings.Area);
  if (n + name.Length >= sizeof State.Path) n = sizeof State.Path - 1 - name.Length;
  std::memcpy(p, FtnSettings.Area, n);
  std::memcpy(p + n, name.Chars, name.Length);
  p[n + name.Length] = '\0';
  return p;
}

// Which area a record of it speaks of (the door is given one; its tests
// several).
uint32_t AreaKey() {
  uint32_t h = 2166136261u;
  for (const char* c = FtnSettings.Area; *c != '\0'; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
  return h;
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
  bool HighWater = false;  // 1.msg is there
};

bool Nearer(const Listing& l, uint32_t a, uint32_t b) { return l.Ascending ? a < b : a > b; }

bool Visit(const char* name, void* context) {
  auto& l = *static_cast<Listing*>(context);
  uint32_t n = MessageNumber(name);
  l.HighWater = l.HighWater || n == 1;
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
  l.HighWater = false;
  if (ListDirectory(FtnSettings.Area, Visit, &l) != DosError::None) return false;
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

// How a message's file is looked for: by its name as tossers write it
// ("N.msg") alone, or also in another letter case (which reads the whole
// directory when the name as written is missing).
enum class Lookup { Exact, AnyCase };

Verdict Examine(uint32_t number, int64_t now, Lookup lookup, FtnMessage& m, const char*& why) {
  FileHandle f;
  const char* path = PathOf(number);
  int error = FileOpenExact(f, path);
  if (error == DosError::FileNotFound && lookup == Lookup::AnyCase) error = FileOpen(f, path, FileMode::Read);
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

// The mark file's name as found in the door's directory, regardless of
// letter case; looked for once, then opened as it is.
const char* MarkName() {
  char* name = State.MarkName;
  if (name[0] == '\0' && !ResolvePath(EchoMarkFileName, name, sizeof State.MarkName))
    std::strcpy(name, EchoMarkFileName);
  return name;
}

// The mark written whole beside it before it takes the mark's place.
const char* MarkSpare() {
  char* name = State.MarkSpare;
  if (name[0] == '\0') {
    std::strcpy(name, MarkName());
    std::strcat(name, ".new");
  }
  return name;
}

// The mark as the file holds it; all zero when there is none.
void ReadMark(EchoMark& mark) {
  mark = EchoMark{};
  FileHandle f;
  // Missing, the mark may be the one written beside it, that a door ending
  // between the two steps of WriteMark left there.
  if (FileOpenExact(f, MarkName()) != DosError::None && FileOpenExact(f, MarkSpare()) != DosError::None) return;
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
  int error = FileReplaceLocked(MarkName(), MarkSpare(), bytes, n);
  if (error != DosError::None)
    LogFault("echomail: the mark file ", EchoMarkFileName, " could not be written (DOS error ", NumberText(error), ")");
}

// Whether the clock, read before the area's time was, had moved past it.
bool Past(const FileStamp& clock, const FileStamp& stamp) {
  return clock.Seconds > stamp.Seconds || (clock.Seconds == stamp.Seconds && clock.Nanoseconds > stamp.Nanoseconds);
}


// The mark's state as it stands: known whole at AreaTime, or at OwnTime
// after this BBS's own posting.
KnownArea KnownFrom(const EchoMark& mark, const FileStamp& area) {
  if (mark.AreaTime.Seconds != 0 && SameStamp(mark.AreaTime, area))
    return KnownArea{true, area, false, 0, AreaKey()};
  if (mark.OwnTime.Seconds != 0 && SameStamp(mark.OwnTime, area) && mark.Last != 0)
    return KnownArea{true, area, true, mark.Last, AreaKey()};
  return KnownArea{};
}

// Whether the area is as it was known: it has the time kept, and when that
// is the time just after this BBS's own posting, nothing has been numbered
// after the last message since. (A tosser's message written in the same
// tick of the clock as the posting leaves the area's time as it was: it is
// looked for at every load.)
bool StillKnown(const KnownArea& known, const FileStamp& area) {
  return known.Valid && SameStamp(known.Time, area) && known.Area == AreaKey() &&
         (!known.Own || !PathExists(PathOf(known.Last + 1)));
}

// The same from the mark's first lines alone, without a lock (the file is
// only ever replaced whole, and a reader that finds none looks again under
// the lock).
bool MarkCurrent(const FileStamp& area) {
  FileHandle f;
  if (FileOpenExact(f, MarkName()) != DosError::None) return false;
  char bytes[256];
  size_t got = 0;
  bool read = FileRead(f, bytes, sizeof bytes, &got) == DosError::None;
  FileClose(f);
  if (!read) return false;
  // The lines up to the last one is enough; what follows may be cut off here.
  std::string_view s(bytes, got);
  size_t end = s.rfind('\n');
  EchoMark head;
  if (end == std::string_view::npos || !DecodeEchoMark(Head(s, end + 1), head)) return false;
  Known = KnownFrom(head, area);
  return StillKnown(Known, area);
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
  switch (Examine(Mark.Last, now, Lookup::AnyCase, m, why)) {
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
      Verdict v = Examine(Numbers[i], now, Lookup::AnyCase, m, why);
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

// One look at the area, message by message, oldest first.
struct Look {
  LockedBoard& File;
  bool Read = false;  // the board is read from the file when the first posting comes
  int64_t Now;
  int Taken = 0;
  TakenNote Notes[PostingCount];
  bool Settled = true;  // every message was judged: none is still being written
};

enum class Next { Gone, On, Stop };

// One message: gone, looked at, or where the look stops (it is still being
// written).
Next Step(Look& look, uint32_t n, Lookup lookup) {
  FtnMessage m;
  const char* why = "";
  Verdict v = Examine(n, look.Now, lookup, m, why);
  if (v == Verdict::Gone) return Next::Gone;
  if (v == Verdict::Writing) {
    look.Settled = false;
    return Next::Stop;
  }
  Mark.Last = n;
  Mark.LastId = MakeEchoId(v == Verdict::Bad ? std::string_view("") : m.MsgId.View());
  if (v == Verdict::Bad) {
    LogFault("echomail: ", NumberText(n), ".msg in the area is passed over: ", why);
    return Next::On;
  }
  // A message without MSGID is no tosser's dupe; one with it is taken once.
  if (v != Verdict::Take || (!m.MsgId.Empty() && EchoTaken(Mark, m.MsgId.View()))) return Next::On;
  if (!look.Read) ReadLockedBoard(look.File, Board);
  look.Read = true;
  Push(Board, m);
  if (!m.MsgId.Empty()) AddEchoTaken(Mark, m.MsgId.View());
  look.Notes[look.Taken % PostingCount] =
      TakenNote{n, m.MsgIdAddressKnown ? FtnAddressText(m.MsgIdAddress) : Text("?")};
  ++look.Taken;
  return Next::On;
}

// Every message after the mark, oldest first; returns how many were pushed.
// The area is listed for them, unless the change is known to be this BBS's
// own posting (ownOnly): then it is only followed on from the mark name by
// name, for what a tosser may have numbered after the posting meanwhile
// (tossers number a new message on from the highest).
int TakeInto(LockedBoard& board, int64_t now, bool ownOnly, bool& settled) {
  // The last one looked at is this BBS's own posting, and a renumbering
  // would have changed the area's time.
  if (!ownOnly && !AnchorHolds(now)) {
    EchoId id;
    uint32_t found = FindLastTaken(now, id);
    LogEvent("echomail: ", NumberText(Mark.Last), ".msg is not the message it was; the area has been renumbered, "
             "so it is read again after ", found == 0 ? Text("its start") : Concat(NumberText(found), ".msg"));
    Mark.Last = found;
    Mark.LastId = id;
    ownOnly = false;
  }
  Look look{board, false, now, 0, {}, true};
  if (ownOnly) {
    for (uint32_t n = Mark.Last + 1; n != 0 && Step(look, n, Lookup::Exact) == Next::On; ++n) {
    }
  } else {
    Listing l;
    l.Above = Mark.Last;
    for (bool going = true; going;) {
      if (!List(l)) {
        look.Settled = false;
        break;
      }
      for (int i = 0; i < l.Count && going; ++i) going = Step(look, Numbers[i], Lookup::AnyCase) != Next::Stop;
      if (!l.More || l.Count == 0) break;
      l.Above = Numbers[l.Count - 1];
    }
  }
  // What stays on the board, newest last, and how many went past it.
  int taken = look.Taken;
  int shown = taken < PostingCount ? taken : PostingCount;
  if (taken > shown) LogEvent("echomail: ", NumberText(taken - shown), " older postings from the network went past the board");
  for (int k = 0; k < shown; ++k) {
    const TakenNote& note = look.Notes[(taken - shown + k) % PostingCount];
    const Posting& p = Board.Postings[PostingCount - shown + k];
    LogEvent("posting taken from ", note.Sender, " (", NumberText(note.Number), ".msg): from \"", p.From, "\" to \"",
             p.To, "\": \"", p.Text, "\"");
  }
  settled = look.Settled;
  return taken;
}

// The number for a new message: above every one there and above the
// tosser's high-water mark (it exports only messages above it). When the
// area is known whole, its highest number is the last one looked at;
// else the area is listed for it.
uint32_t NextNumber(bool known, uint32_t& highest) {
  Listing l;
  l.Below = 0;  // keep none: only the highest is wanted
  if (known) {
    l.Highest = Mark.Last;
    l.HighWater = true;
  } else if (!List(l)) {
    return 0;
  }
  highest = l.Highest;
  uint32_t next = l.Highest;
  FileHandle f;
  uint8_t header[FtnHeaderBytes];
  if (l.HighWater && FileOpenExact(f, PathOf(1)) == DosError::None) {
    if (FileReadAt(f, 0, header, sizeof header) == DosError::None) {
      uint32_t mark = static_cast<uint32_t>(header[FtnReplyToOffset] | (header[FtnReplyToOffset + 1] << 8));
      if (mark > next) next = mark;
    }
    FileClose(f);
  }
  return next < 1 ? 2 : next + 1;
}

Text HexText(uint32_t v) {
  Text t;
  for (int i = 0; i < 8; ++i) AppendChar(t, static_cast<uint8_t>("0123456789abcdef"[(v >> (28 - 4 * i)) & 0xF]));
  return t;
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

// "seconds nanoseconds", the whole rest of the line.
bool TakeStamp(std::string_view s, FileStamp& stamp) {
  uint64_t a = 0, b = 0;
  if (!TakeNumber(s, 10, a, 0x7FFFFFFFFFFFFFFFull) || !TakeWord(s, " ") || !TakeNumber(s, 10, b, 999999999) ||
      !s.empty())
    return false;
  stamp = FileStamp{static_cast<int64_t>(a), static_cast<int32_t>(b)};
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
  put(MarkTitle);
  put("\n");
  put(Concat("area-time ", NumberText(mark.AreaTime.Seconds), " ", NumberText(mark.AreaTime.Nanoseconds), "\n").View());
  put(Concat("own-time ", NumberText(mark.OwnTime.Seconds), " ", NumberText(mark.OwnTime.Nanoseconds), "\n").View());
  put(Concat("last ", NumberText(mark.Last), mark.LastId.Length > 0 ? " " : "", mark.LastId.View(), "\n").View());
  put(Concat("serial ", HexText(mark.Serial), "\n").View());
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
    uint64_t a = 0;
    if (!titled) {
      if (line != MarkTitle) return false;
      titled = true;
    } else if (TakeWord(line, "area-time ")) {
      if (!TakeStamp(line, m.AreaTime)) return false;
    } else if (TakeWord(line, "own-time ")) {
      if (!TakeStamp(line, m.OwnTime)) return false;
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
  const char* area = FtnSettings.Area;
  FileStamp before;
  bool directory = false;
  if (PathStamp(area, before, &directory) != DosError::None || !directory) {
    if (!AreaTroubleLogged) LogFault("echomail: the area ", FtnSettings.Area, " is not there; nothing is taken from it");
    AreaTroubleLogged = true;
    return;
  }
  // Nothing has come or gone since the last look: no lock, no listing, and
  // when this door knows it already, not even the mark.
  if (StillKnown(Known, before) || MarkCurrent(before)) return;

  LockedBoard board;
  LockBoard(board);
  ReadMark(Mark);
  // Looked at again under the lock, another node may have read it meanwhile;
  // the clock first, see below.
  FileStamp clock = FileClockNow();
  if (PathStamp(area, before, &directory) != DosError::None ||
      (Mark.AreaTime.Seconds != 0 && SameStamp(Mark.AreaTime, before))) {
    UnlockBoard(board);
    return;
  }
  char was[EchoMarkRoom];
  size_t wasLength = EncodeEchoMark(Mark, was);
  bool settled = true;
  // Changed by nothing but this BBS's last posting (and what a tosser may
  // have numbered after it meanwhile).
  bool own = Mark.OwnTime.Seconds != 0 && SameStamp(Mark.OwnTime, before);
  if (TakeInto(board, clock.Seconds, own, settled) > 0) WriteLockedBoard(board, Board);
  // The area's time is kept only when the whole area was read under it, and
  // when the clock had moved past it before it was read: a message written
  // after that gets a later time, while one written in the same tick of the
  // clock could hide behind the time kept. (A change during the look leaves
  // the area with another time than the one kept: it is read again.)
  // After this BBS's own posting the time just after it serves (see
  // MarkCurrent), and nothing is written when nothing came.
  if (!own) Mark.AreaTime = settled && Past(clock, before) ? before : FileStamp{};
  char is[EchoMarkRoom];
  size_t isLength = EncodeEchoMark(Mark, is);
  if (isLength != wasLength || std::memcmp(is, was, isLength) != 0) WriteMark(Mark);
  Known = settled ? KnownFrom(Mark, before) : KnownArea{};
  UnlockBoard(board);
}

void SendEchomail(const Posting& posting) {
  if (!FtnSettings.On) return;
  ReadMark(Mark);
  const char* area = FtnSettings.Area;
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
  // Written where messages are read: no room of its own among the small records.
  uint8_t* bytes = MessageBytes;
  size_t size = EncodeFtnPosting(out, bytes, sizeof MessageBytes);

  // Whether the area was known whole just before this message: then it is
  // the only news, and the next load need only look on from it.
  FileStamp before;
  bool directory = false;
  bool known = PathStamp(area, before, &directory) == DosError::None &&
               ((Mark.AreaTime.Seconds != 0 && SameStamp(Mark.AreaTime, before)) ||
                (Mark.OwnTime.Seconds != 0 && SameStamp(Mark.OwnTime, before)));
  uint32_t highest = 0;
  uint32_t number = NextNumber(known, highest);
  int error = number == 0 ? DosError::PathNotFound : DosError::FileExists;
  // Another node or the tosser may take a number first: the next one, then.
  for (int attempt = 0; number != 0 && attempt < 100 && error == DosError::FileExists; ++attempt, ++number)
    error = FileCreateWhole(PathOf(number), bytes, size);
  if (error != DosError::None) {
    LogFault("echomail: the posting could not be written into the area ", FtnSettings.Area, " (DOS error ",
             NumberText(error), ")");
    return;
  }
  --number;
  Mark.Serial = serial;
  FileStamp after;
  if (known && highest <= Mark.Last && PathStamp(area, after, &directory) == DosError::None) {
    Mark.Last = number;
    Mark.LastId = MakeEchoId(Concat(FtnSettings.AddressText, " ", HexText(serial)).View());
    Mark.OwnTime = after;
  } else {
    Mark.OwnTime = FileStamp{};
  }
  WriteMark(Mark);
  Known = KnownFrom(Mark, Mark.OwnTime);
  LogEvent("posting sent to the echomail area as ", NumberText(number), ".msg (MSGID ", FtnSettings.AddressText, " ",
           HexText(serial), ")");
}
