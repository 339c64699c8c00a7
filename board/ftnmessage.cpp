/*
 * Turns a posting into the bytes of a stored message and reads such bytes back, working on memory
 * alone. Encoding clears the header, fills its fields at fixed offsets, then appends CR-ended
 * lines through a bounded writer and closes with a NUL. Decoding first makes sure of the header
 * and the closing NUL, copies the fields, then scans the body only until it has both a MSGID and a
 * line of text. The functions share no state, so they may be called in any order.
 */
#include "board/ftnmessage.h"

#include <cstring>

namespace {
constexpr std::string_view MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The first n characters (all, when fewer): string_view's own substr would
// bring in the C++ runtime for an error the door never makes.
std::string_view Head(std::string_view s, size_t n) { return {s.data(), n < s.size() ? n : s.size()}; }
// What follows position at; never a null view, so a text made of it copies
// from the message itself.
std::string_view After(std::string_view s, size_t at) {
  if (at > s.size()) at = s.size();
  return std::string_view(s.data() + at, s.size() - at);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return Head(s, prefix.size()) == prefix; }

// Low byte first whatever the host's own order: 0x0100 is stored as 00 01.
void PutWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t GetWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A header field: the text NUL-terminated within its room (a field of
// capacity bytes holds capacity - 1 characters).
void PutName(uint8_t* p, const Text& t, size_t capacity) {
  // No NUL is written here: the field's end relies on EncodeFtnPosting having zeroed the header
  // first. A 36-byte field takes at most 35 characters.
  size_t n = t.Length < capacity - 1 ? t.Length : capacity - 1;
  std::memcpy(p, t.Chars, n);
}
// Up to the NUL, or the whole room when a writer left none.
Text GetName(const uint8_t* p, size_t capacity) {
  size_t n = 0;
  while (n < capacity && p[n] != 0) ++n;
  return Printable(Text(std::string_view(reinterpret_cast<const char*>(p), n)));
}

// The last two digits of v, so 126 gives "26". v must not be negative, since its remainders would
// then give characters below '0'.
void Two(Text& t, int v) {
  AppendChar(t, static_cast<uint8_t>('0' + v / 10 % 10));
  AppendChar(t, static_cast<uint8_t>('0' + v % 10));
}

char Hex(uint32_t v) { return "0123456789abcdef"[v & 0xF]; }

// Appends within Room bytes and drops what does not fit. At never passes Room, so Room - At cannot
// wrap around; it must start no higher than Room.
struct Writer {
  uint8_t* Out;
  size_t Room;
  size_t At = 0;
  void Put(std::string_view s) {
    size_t n = s.size() < Room - At ? s.size() : Room - At;
    std::memcpy(Out + At, s.data(), n);
    At += n;
  }
  void Line(std::string_view s) {
    Put(s);
    Put("\r");
  }
};

// The blank after the dashes matters: "---" and "--- x" are tear lines, "----" is ordinary text.
bool TearLine(std::string_view line) { return line == "---" || StartsWith(line, "--- "); }

// A line that is the message's machinery, not its text.
bool ControlLine(std::string_view line, bool first) {
  return (!line.empty() && line[0] == '\x01') || StartsWith(line, "SEEN-BY:") || TearLine(line) ||
         StartsWith(line, " * Origin:") || (first && StartsWith(line, "AREA:"));
}

// Skips blanks; reads 1-4 digits.
bool TakeNumber(std::string_view s, size_t& at, int& value, size_t maxDigits) {
  while (at < s.size() && s[at] == ' ') ++at;
  // Digits are counted from here, so the blanks before them do not use up maxDigits: with a limit
  // of 2, "2026" gives 20 and leaves "26" unread.
  size_t start = at;
  value = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < maxDigits) value = value * 10 + (s[at++] - '0');
  return at > start;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

int DaysIn(int month, int year) {
  // February stands at its leap length and is cut to 28 below for other years. The month must
  // already be 1-12, as it indexes the table.
  static constexpr int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && !leap ? 28 : days[month - 1];
}

// The MSGID's address: its first word, a domain after '@' left out.
void TakeMsgId(std::string_view value, FtnMessage& m) {
  while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  m.MsgId = Printable(Text(value));
  // When find meets nothing it returns npos, the largest size, and Head then keeps the whole text.
  // "21:1/102@net 0000abcd" is cut to "21:1/102@net", then to "21:1/102".
  std::string_view address = Head(value, value.find(' '));
  address = Head(address, address.find('@'));
  m.MsgIdAddressKnown = ParseFtnAddress(address, m.MsgIdAddress);
}
}  // namespace

Text FtsDateTime(const ClockDate& date, const ClockTime& time) {
  Text t;
  Two(t, date.Day);
  AppendChar(t, ' ');
  // A month outside 1-12 is written as Jan, which keeps the index within the table.
  Append(t, MonthNames[(date.Month >= 1 && date.Month <= 12 ? date.Month : 1) - 1]);
  AppendChar(t, ' ');
  // The second remainder brings a negative year into 0-99 before Two sees it: -1 becomes 99.
  Two(t, ((date.Year % 100) + 100) % 100);
  Append(t, "  ");
  Two(t, time.Hour);
  AppendChar(t, ':');
  Two(t, time.Minute);
  AppendChar(t, ':');
  Two(t, time.Second);
  return t;
}

bool ParseFtsDate(std::string_view s, ClockDate& date) {
  size_t at = 0;
  while (at < s.size() && s[at] == ' ') ++at;
  // SEAdog's form starts with the day of the week.
  if (s.size() >= at + 4 && s[at] >= 'A' && s[at + 3] == ' ' && !(s[at] >= '0' && s[at] <= '9')) at += 4;
  int day = 0, year = 0;
  if (!TakeNumber(s, at, day, 2)) return false;
  while (at < s.size() && s[at] == ' ') ++at;
  if (at + 3 > s.size()) return false;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (SameLetters(Head(After(s, at), 3), MonthNames[m])) month = m + 1;
  if (month == 0) return false;
  at += 3;
  // Marks where the year's blanks begin; moved on to its first digit below, it gives the digit
  // count. "5" is refused for having one digit, "2026" because a digit still follows the first
  // two.
  size_t yearAt = at;
  if (!TakeNumber(s, at, year, 2)) return false;
  while (yearAt < at && s[yearAt] == ' ') ++yearAt;
  if (at - yearAt != 2 || (at < s.size() && s[at] >= '0' && s[at] <= '9')) return false;
  year += year >= 80 ? 1900 : 2000;
  // The day can be judged only once the century is known, as 29 Feb depends on the year. The
  // caller's date is left untouched on every refusal.
  if (day < 1 || day > DaysIn(month, year)) return false;
  date = ClockDate{year, month, day};
  return true;
}

Text TzutcText(int minutes) {
  Text t;
  if (minutes < 0) AppendChar(t, '-');
  // The sign is taken off before dividing, so both parts stay positive: -330 gives "-", "05",
  // "30".
  int m = minutes < 0 ? -minutes : minutes;
  Two(t, m / 60);
  Two(t, m % 60);
  return t;
}

Text NetworkSafeLine(const Text& line) {
  std::string_view s = line.View();
  // One character is swapped for another, so the line keeps its length.
  Text t = line;
  if (TearLine(s))
    t.Chars[1] = '+';
  else if (StartsWith(s, " * Origin:"))
    t.Chars[1] = '+';
  else if (StartsWith(s, "SEEN-BY:"))
    t.Chars[4] = '+';
  return t;
}

size_t EncodeFtnPosting(const FtnPosting& p, uint8_t* out, size_t capacity) {
  if (capacity > FtnPostingRoom) capacity = FtnPostingRoom;
  // Zeroing gives the name fields their NULs and leaves every header number not set below at 0.
  std::memset(out, 0, FtnHeaderBytes);
  PutName(out + FtnFromOffset, p.From, 36);
  PutName(out + FtnToOffset, p.To, 36);
  PutName(out + FtnSubjectOffset, Text(FtnSubject), 72);
  PutName(out + FtnDateOffset, FtsDateTime(p.Date, p.Time), 20);
  PutWord(out + FtnOrigZoneOffset, p.Address.Zone);
  PutWord(out + FtnOrigNetOffset, p.Address.Net);
  PutWord(out + FtnOrigNodeOffset, p.Address.Node);
  PutWord(out + FtnOrigPointOffset, p.Address.Point);
  PutWord(out + FtnAttributeOffset, FtnLocal);

  Text address = FtnAddressText(p.Address);
  char serial[8];
  // Highest four bits first, so the number always fills eight digits, leading zeros included.
  for (int i = 0; i < 8; ++i) serial[i] = Hex(p.Serial >> (28 - 4 * i));
  // The room holds the longest posting many times over; Writer cuts, never overruns.
  Writer w{out, capacity - 1, FtnHeaderBytes};
  w.Line(Concat("\x01MSGID: ", address, " ", std::string_view(serial, 8)).View());
  // The literal is split because C is a hexadecimal digit: joined up, it would be read as part of
  // the \x01 escape.
  w.Line("\x01" "CHRS: CP437 2");
  w.Line(Concat("\x01TZUTC: ", TzutcText(p.UtcOffsetMinutes)).View());
  w.Line(NetworkSafeLine(p.Text).View());
  w.Line("");
  w.Line(FtnTearLine);
  w.Line(Concat(" * Origin: ", p.Origin, " (", address, ")").View());
  // Writer was given one byte less than the capacity, so there is room for this NUL even after a
  // cut.
  out[w.At] = 0;
  return w.At + 1;
}

FtnProblem DecodeFtnMessage(const uint8_t* bytes, size_t size, FtnMessage& m) {
  m = FtnMessage{};
  if (size < FtnHeaderBytes) return FtnProblem::ShorterThanHeader;
  const uint8_t* body = bytes + FtnHeaderBytes;
  // The search starts after the header, whose fields hold NULs of their own. Whatever follows the
  // first NUL in the body is ignored.
  const void* nul = std::memchr(body, 0, size - FtnHeaderBytes);
  if (nul == nullptr) return FtnProblem::NoEnd;
  size_t bodySize = static_cast<size_t>(static_cast<const uint8_t*>(nul) - body);

  m.From = GetName(bytes + FtnFromOffset, 36);
  m.To = GetName(bytes + FtnToOffset, 36);
  m.Subject = GetName(bytes + FtnSubjectOffset, 72);
  m.DateTime = GetName(bytes + FtnDateOffset, 20);
  m.ReplyTo = GetWord(bytes + FtnReplyToOffset);
  m.Attribute = GetWord(bytes + FtnAttributeOffset);

  std::string_view text(reinterpret_cast<const char*>(body), bodySize);
  bool first = true, lineFound = false, msgIdFound = false;
  // Both are looked for independently: a MSGID below the first text line is still found, and
  // without one the scan runs to the end.
  while (!text.empty() && !(lineFound && msgIdFound)) {
    // Lines end at CR; a writer's LF (alone or after CR) ends one too.
    size_t end = text.find_first_of("\r\n");
    std::string_view line = Head(text, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!msgIdFound && StartsWith(line, "\x01MSGID:")) {
      TakeMsgId(After(line, 7), m);
      msgIdFound = true;
    }
    bool control = ControlLine(line, first);
    // Cleared after any first line, even an empty one, so "AREA:" further down counts as text.
    first = false;
    // CR LF leaves an empty line between its two characters; the test for an empty line passes
    // over it.
    if (!lineFound && !control && !line.empty()) {
      m.Line = Printable(Text(line));
      lineFound = true;
    }
  }
  return FtnProblem::None;
}
