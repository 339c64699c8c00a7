#include "console/ansi.h"

#include "platform/terminal/screen.h"

AnsiInterpreter AnsiState;

namespace {
constexpr uint8_t Esc = 27;
// ANSI colour index to text-mode colour number.
constexpr uint8_t TextModeColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void Put(uint8_t c) { ScreenWriteChar(LocalScreen, c); }
int Column() { return ScreenWhereX(LocalScreen); }
int Row() { return ScreenWhereY(LocalScreen); }
void Goto(int column, int row) { ScreenGotoXY(LocalScreen, column, row); }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The parameters of a finished sequence, read from the front.
struct ParameterReader {
  const Text& Params;
  int Pos = 0;
  uint8_t Peek() const { return Pos < Params.Length ? Params.At(Pos) : 0; }
  // value * 10 + digit in a 16-bit integer: a number past 32767 wraps.
  int Number() {
    int16_t value = 0;
    while (Pos < Params.Length && IsDigit(Params.At(Pos))) {
      value = static_cast<int16_t>(value * 10 + (Params.At(Pos) - '0'));
      ++Pos;
    }
    return value;
  }
};

void ApplyColour(int p) {
  uint8_t& a = LocalScreen.Attr;
  if (p == 0) {
    a = 0x07;
  } else if (p == 1) {
    a |= 0x08;
  } else if (p == 5) {
    a |= 0x80;
  } else if (p >= 30 && p <= 37) {
    a = static_cast<uint8_t>((a & 0xF8) | TextModeColour[p - 30]);
  } else if (p >= 40 && p <= 47) {
    a = static_cast<uint8_t>((a & 0x8F) | (TextModeColour[p - 40] << 4));
  }
}

void ActOnParameters(const Text& params) {
  ParameterReader r{params};
  int n = r.Number();
  uint8_t final = params.At(params.Length - 1);
  switch (final) {
    case 'H':
    case 'F':
      if (r.Peek() == ';') {
        ++r.Pos;
        if (IsDigit(r.Peek())) {
          int column = r.Number();
          Goto(column, n);
        }
      } else {
        Goto(1, n);
      }
      break;
    case 'A': Goto(Column(), Row() - n); break;
    case 'B': Goto(Column(), Row() + n); break;
    case 'C': Goto(Column() + n, Row()); break;
    case 'D': Goto(Column() - n, Row()); break;
    case 'J':
      if (n == 2) ScreenClearWindow(LocalScreen);
      break;
    case 'm':
      ApplyColour(n);
      while (r.Peek() == ';') {
        ++r.Pos;
        ApplyColour(r.Number());
      }
      break;
    default:
      break;
  }
}

void Idle(uint8_t c) {
  switch (c) {
    case Esc:
      AnsiState.Sequence.Clear();
      AppendChar(AnsiState.Sequence, Esc);
      return;
    case 0:
      return;
    case 8:
    case 127:
      if (Column() == 1) return;
      Put(8);
      Put(' ');
      Put(8);
      return;
    case 9:
      do {
        Put(' ');
      } while (Column() % 8 != 1);
      return;
    case 12:
      ScreenClearWindow(LocalScreen);
      return;
    default:
      Put(c);
  }
}

void EscReceived(uint8_t c) {
  if (c == '[') {
    AppendChar(AnsiState.Sequence, c);
  } else if (c == Esc) {
    Put(Esc);  // the earlier ESC shows; the new one starts over
  } else {
    Put(Esc);
    Put(c);
    AnsiState.Sequence.Clear();
  }
}

void BracketReceived(uint8_t c) {
  if (IsDigit(c)) {
    AppendChar(AnsiState.Sequence, c);
    return;
  }
  switch (c) {
    case 's':
      AnsiState.SavedColumn = Column();
      AnsiState.SavedRow = Row();
      break;
    case 'u': Goto(AnsiState.SavedColumn, AnsiState.SavedRow); break;
    case 'K': ScreenClearToEol(LocalScreen); break;
    case 'H':
    case 'F': Goto(1, 1); break;
    case 'A': Goto(Column(), Row() - 1); break;
    case 'B': Goto(Column(), Row() + 1); break;
    case 'C': Goto(Column() + 1, Row()); break;
    case 'D': Goto(Column() - 1, Row()); break;
    default: break;  // dropped, nothing shown
  }
  AnsiState.Sequence.Clear();
}

void Collecting(uint8_t c) {
  if (IsDigit(c) || c == ';') {
    AppendChar(AnsiState.Sequence, c);  // past 255 characters the rest is lost
    return;
  }
  Text params(TextFrom(AnsiState.Sequence, 2));
  AppendChar(params, c);
  AnsiState.Sequence.Clear();
  ActOnParameters(params);
}
}  // namespace

void LocalWriteChar(uint8_t c) {
  switch (AnsiState.Sequence.Length) {
    case 0: Idle(c); break;
    case 1: EscReceived(c); break;
    case 2: BracketReceived(c); break;
    default: Collecting(c); break;
  }
}

uint8_t LocalAttribute() { return LocalScreen.Attr; }
void SetLocalAttribute(uint8_t attribute) { LocalScreen.Attr = attribute; }
