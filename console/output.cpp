// Output to both ends of the call: the local screen through the interpreter,
// the caller through the line when one is on it.
#include "callctl/status.h"
#include "console/ansi.h"
#include "console/console.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
// Text-mode colour number to its ANSI parameter digit.
constexpr char AnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

bool CallerOnLine() { return DoorState.BaudRate != 0; }
}  // namespace

Text ColourSequence(int attribute) {
  Text s("\x1B[0");
  if (attribute & 0x80) Append(s, ";5");
  if (attribute & 0x08) Append(s, ";1");
  char fg[4] = {';', '3', AnsiDigit[attribute & 7], '\0'};
  char bg[4] = {';', '4', AnsiDigit[(attribute >> 4) & 7], '\0'};
  Append(s, fg);
  Append(s, bg);
  Append(s, "m");
  return s;
}

void WriteLocal(const Text& t) {
  for (int i = 0; i < t.Length; ++i) LocalWriteChar(t.At(i));
}

void SetLocalColour(int foreground, int background) {
  WriteLocal(ColourSequence(foreground | (background << 4)));
}

void WriteText(const Text& t) {
  WriteLocal(t);
  if (CallerOnLine()) SendString(t);
}

void WriteLine(const Text& t) {
  WriteText(t);
  uint8_t remembered = LocalAttribute();
  SetColour(7, 0);
  WriteLocal("\r\n");
  if (CallerOnLine()) SendString("\r\n");
  SetColour(remembered & 15, remembered >> 4);
}

void SetColour(int foreground, int background) {
  if (!DoorState.GraphicsMode) return;
  SetLocalColour(foreground, background);
  // The caller's terminal is told only when it has another colour: a board
  // sends a quarter of the bytes, and every screen stays the same.
  const int attribute = (foreground | (background << 4)) & 0xFF;
  if (CallerOnLine() && CallerColour() != attribute) SendColour(attribute, ColourSequence(attribute));
}

int GetForeground() { return LocalAttribute() & 15; }
int GetBackground() { return LocalAttribute() >> 4; }

void ClearScreen() {
  // ANSI-BBS terminals home the cursor on a clear, xterm-like ones do not:
  // the home is said outright so that every screen starts at the top.
  WriteText(DoorState.GraphicsMode ? "\x1B[2J\x1B[H" : "\x0C");
  DrawStatusLine(false);
}

void MoveCursor(int column, int row) {
  if (!DoorState.GraphicsMode) return;
  const Text move = Concat("\x1B[", NumberText(row), ";", NumberText(column), "H");
  WriteLocal(move);
  if (CallerOnLine()) SendSequence(move);  // the colour stays as it is
}
