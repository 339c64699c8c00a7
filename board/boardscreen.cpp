#include "board/boardscreen.h"

#include <string_view>

#include "board/board.h"
#include "board/coded.h"
#include "console/console.h"
#include "setup/doorstate.h"

namespace {
// Code page 437 frame: \xD6 \xB7 \xD3 \xBD corners, \xC4 dash, \xBA edge,
// \xC7 \xB6 the joints; \xB0 \xB1 \xB2 shading and \xDB the full block.
constexpr const char* TopLine =
    "`%\xD6\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4`7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "`8\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4   `!Sage - AutoPost   `8\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "`7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4`%\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB7`^";
constexpr const char* BottomLine =
    "`%\xD3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4`7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "`8\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4   `!Sage - AutoPost   `8\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "`7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4`%\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBD`^";

static_assert(std::string_view(TopLine).find(BoardTitle) != std::string_view::npos &&
              std::string_view(BottomLine).find(BoardTitle) != std::string_view::npos);

const char* const DarkToLight = "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0";
const char* const LightToDark = "\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2";
const char* const LightToBlock = "\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2\xDB";
const char* const DarkToBlank = "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0 ";

// The shading line's own colour changes go out as they are, and only to
// terminals that take ANSI.
void WriteGraphics(const char* sequence) {
  if (DoorState.GraphicsMode) WriteText(sequence);
}

void ShowShadingLine() {
  WriteCoded("`%\xBA");
  WriteGraphics("\x1B[30m");
  WriteCoded(DarkToLight);
  WriteGraphics("\x1B[0;31m");
  WriteCoded(LightToBlock);
  WriteGraphics("\x1B[1;33;41m");
  WriteCoded(LightToBlock);
  WriteGraphics("\x1B[42m");
  WriteCoded(DarkToBlank);
  WriteGraphics("\x1B[0;34;42m");
  WriteCoded(LightToBlock);
  WriteGraphics("\x1B[45m");
  WriteCoded(DarkToBlank);
  WriteGraphics("\x1B[35;40m");
  WriteCoded(DarkToLight);
  WriteGraphics("\x1B[s\x1B[u\x1B[1;30m");
  WriteCoded(LightToDark);
  WriteGraphics("\x1B[37m");
  WriteCoded("\xBA`^");
}

// The header line has room for 26 columns of author and 25 of addressee: a
// longer one (drop files give names of up to 32) would push the line past
// the frame and wrap on every terminal. The file keeps it whole.
constexpr int FromShown = 26, ToShown = 25;

Text Shown(Text t, int columns) {
  CutText(t, columns);
  return t;
}

void ShowPosting(const Posting& p) {
  const Text from = Shown(p.From, FromShown), to = Shown(p.To, ToShown);
  WriteCoded("`%\xC7\xC4`#From:`@ ");
  WriteText(from);
  PadFrom(from);
  WriteCoded("`6To:`@ ");
  WriteText(to);
  PadTo(to);
  WriteCoded("`0Date:`@ ");
  WriteText(p.Date);
  WriteCoded("`%\xC4\xB6`^");

  WriteCoded("`%\xBA ");
  WriteCoded(p.Text);
  PadText(p.Text);
  WriteCoded("`% \xBA`^");
}

// Every pad character is a coded text of its own, so white goes out again
// before each one.
void Pad(int count, const Text& coded) {
  for (int k = 0; k < count; ++k) WriteCoded(coded);
}
}  // namespace

void PadFrom(const Text& from) { Pad(26 - from.Length, "`%\xC4"); }
void PadTo(const Text& to) { Pad(25 - to.Length, "`%\xC4"); }
void PadText(const Text& text) { Pad(75 - VisibleLength(text), "`% "); }

void ShowBoard() {
  ClearScreen();
  WriteCoded(TopLine);
  ShowShadingLine();
  for (const Posting& p : Board.Postings) ShowPosting(p);
  WriteCoded(BottomLine);
}
