#include "setup/textfile.h"

namespace {

constexpr uint8_t EndOfFileMark = 0x1A;
constexpr int NumberWordLength = 32;
// Far beyond every field's range, and still far inside a long long.
constexpr long long Saturated = 1LL << 40;

// The next byte without taking it; -1 at the end of the file or after an error.
int PeekByte(TextFileReader& r) {
  if (r.AtEnd || r.Failed) return -1;
  if (r.Position == r.Filled) {
    size_t got = 0;
    if (FileRead(r.File, r.Buffer, sizeof r.Buffer, &got) != DosError::None) {
      r.Failed = true;
      return -1;
    }
    if (got == 0) {
      r.AtEnd = true;
      return -1;
    }
    r.Position = 0;
    r.Filled = got;
  }
  uint8_t c = r.Buffer[r.Position];
  if (c == EndOfFileMark) {
    r.AtEnd = true;
    return -1;
  }
  return c;
}

void TakeByte(TextFileReader& r) { ++r.Position; }

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

// Takes the line end at the reading position: CR LF, CR or LF.
void TakeLineEnd(TextFileReader& r) {
  int c = PeekByte(r);
  if (c == '\r') {
    TakeByte(r);
    if (PeekByte(r) == '\n') TakeByte(r);
  } else if (c == '\n') {
    TakeByte(r);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits in the given base from position i on; false when there is none.
// Stops at the first byte that is not a digit.
bool TakeDigits(std::string_view s, size_t& i, int base, long long& magnitude) {
  size_t start = i;
  magnitude = 0;
  while (i < s.size()) {
    int d = HexDigit(s[i]);
    if (d < 0 || d >= base) break;
    magnitude = magnitude * base + d;
    if (magnitude > Saturated) magnitude = Saturated;
    ++i;
  }
  return i > start;
}

// Sign and digits from position i on; i is left after the digits.
bool TakeSignedNumber(std::string_view s, size_t& i, long long& value, bool& decimal) {
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  decimal = !(i < s.size() && s[i] == '$');
  if (!decimal) ++i;
  long long magnitude = 0;
  if (!TakeDigits(s, i, decimal ? 10 : 16, magnitude)) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

bool OpenTextFile(TextFileReader& r, const char* path) {
  r = TextFileReader{};
  return FileOpen(r.File, path, FileMode::Read) == DosError::None;
}

Text ReadTextLine(TextFileReader& r) {
  Text line;
  for (int c = PeekByte(r); c >= 0 && !IsLineEnd(c); c = PeekByte(r)) {
    AppendChar(line, static_cast<uint8_t>(c));  // past 255 the line is only skipped
    TakeByte(r);
  }
  TakeLineEnd(r);
  return line;
}

void SkipLine(TextFileReader& r) {
  for (int c = PeekByte(r); c >= 0 && !IsLineEnd(c); c = PeekByte(r)) TakeByte(r);
  TakeLineEnd(r);
}

bool TextFileAtEnd(TextFileReader& r) { return PeekByte(r) < 0; }

Text ReadNumberWord(TextFileReader& r) {
  int c = PeekByte(r);
  while (c >= 0 && c <= ' ') {
    TakeByte(r);
    c = PeekByte(r);
  }
  Text word;
  while (c > ' ' && word.Length < NumberWordLength) {
    AppendChar(word, static_cast<uint8_t>(c));
    TakeByte(r);
    c = PeekByte(r);
  }
  if (!word.Empty()) SkipLine(r);
  return word;
}

long long ReadNumberLine(TextFileReader& r) {
  Text word = ReadNumberWord(r);
  long long value = 0;
  if (word.Empty()) return 0;  // end of the file
  if (!ConvertNumberWord(word.View(), value)) {
    FailTextFile(r);
    return 0;
  }
  return value;
}

void FailTextFile(TextFileReader& r) { r.Failed = true; }

bool CloseTextFile(TextFileReader& r) {
  FileClose(r.File);
  return !r.Failed;
}

bool ConvertWholeNumber(std::string_view s, long long& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool decimal = true;
  long long v = 0;
  if (!TakeSignedNumber(s, i, v, decimal) || i != s.size()) return false;
  value = v;
  return true;
}

bool ConvertNumberWord(std::string_view s, long long& value) {
  size_t i = 0;
  bool decimal = true;
  long long v = 0;
  if (!TakeSignedNumber(s, i, v, decimal)) return false;
  if (i < s.size() && decimal && s[i] == '.') {
    ++i;
    long long fraction = 0;
    if (!TakeDigits(s, i, 10, fraction)) return false;
  }
  if (i != s.size()) return false;
  value = v;
  return true;
}
