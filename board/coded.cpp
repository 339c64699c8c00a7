#include "board/coded.h"

#include "console/console.h"

bool IsCodeCharacter(uint8_t c) { return c >= '!' && c <= '^'; }

int CodeColour(uint8_t code) {
  if (code == '0') return 10;
  if (code >= '1' && code <= '9') return code - '0';
  switch (code) {
    case '!': return 11;
    case '@': return 12;
    case '#': return 13;
    case '$': return 14;
    default: return 15;
  }
}

namespace {
bool CodeAt(const Text& t, int i) {
  return t.At(i) == '`' && i + 1 < t.Length && IsCodeCharacter(t.At(i + 1));
}

void WriteRun(Text& run) {
  if (run.Empty()) return;
  WriteText(run);
  run.Clear();
}
}  // namespace

// Plain characters are gathered into runs between the codes; the bytes that go
// out are the same as one character at a time.
void WriteCoded(const Text& t) {
  Text run;
  int i = 0;
  while (i < t.Length) {
    if (CodeAt(t, i)) {
      WriteRun(run);
      uint8_t code = t.At(i + 1);
      if (code == '^') {
        WriteLine(Text());
        return;
      }
      SetColour(CodeColour(code), 0);
      i += 2;
      // The character right after a code is written as it is, even a backtick.
      if (i < t.Length) AppendChar(run, t.At(i));
      ++i;
      continue;
    }
    AppendChar(run, t.At(i));
    ++i;
  }
  WriteRun(run);
}

int VisibleLength(const Text& t) {
  int length = t.Length;
  int i = 0;
  while (i < t.Length) {
    if (CodeAt(t, i)) {
      length -= 2;
      i += 3;
    } else {
      ++i;
    }
  }
  return length;
}

Text ShownText(const Text& t) {
  Text shown;
  int i = 0;
  while (i < t.Length) {
    if (CodeAt(t, i)) {
      if (t.At(i + 1) == '^') break;
      i += 2;
      if (i < t.Length) AppendChar(shown, t.At(i));
      ++i;
      continue;
    }
    AppendChar(shown, t.At(i));
    ++i;
  }
  return shown;
}
