// The board as a web page: the screen the door draws, cell by cell, in the
// PC's sixteen colours. Inline style only: no script, nothing fetched.
#include "board/boardexport.h"

#include "board/board.h"
#include "board/boardscreen.h"
#include "platform/base/cp437.h"
#include "platform/terminal/screen.h"

namespace {
// The text-mode palette, in the door's colour numbers.
constexpr char Palette[16][8] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                     "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                     "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

void WriteStyle(std::FILE* out) {
  std::fputs(
      "<style>\n"
      "html { background: #000000; }\n"
      "body { margin: 0; padding: 16px; }\n"
      "pre.board { margin: 0; font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", \"Noto Sans Mono\", "
      "Consolas, \"Courier New\", monospace; font-size: 16px; line-height: normal; font-variant-ligatures: none; "
      "color: #aaaaaa; background: #000000; }\n",
      out);
  for (int c = 0; c < 16; ++c) std::fprintf(out, ".f%d { color: %s; }\n", c, Palette[c]);
  for (int c = 0; c < 8; ++c) std::fprintf(out, ".b%d { background-color: %s; }\n", c, Palette[c]);
  std::fputs("</style>\n", out);
}

// One glyph in UTF-8 (a control byte's too: the cell shows it), escaped
// where HTML would read it as markup.
void WriteGlyph(uint8_t c, std::FILE* out) {
  switch (c) {
    case '&': std::fputs("&amp;", out); return;
    case '<': std::fputs("&lt;", out); return;
    case '>': std::fputs("&gt;", out); return;
    case '"': std::fputs("&quot;", out); return;
    default: break;
  }
  const Utf8Form& f = Cp437GlyphUtf8(c);
  std::fwrite(f.Bytes, 1, f.Length, out);
}

void WriteEscaped(const char* s, std::FILE* out) {
  for (; *s != '\0'; ++s) WriteGlyph(static_cast<uint8_t>(*s), out);
}

bool Blank(ScreenCell c) { return c.Char == ' ' || c.Char == 0 || c.Char == 0xFF; }
int Foreground(ScreenCell c) { return c.Attr & 15; }
int Background(ScreenCell c) { return (c.Attr >> 4) & 7; }

// A row as runs of one colour; a blank joins the run it stands in when its
// background matches, since that is all one sees of it. Blanks on black at
// the row's end are left out.
void WriteRow(const ScreenCell* cells, std::FILE* out) {
  int last = ScreenColumns;
  while (last > 0 && Blank(cells[last - 1]) && Background(cells[last - 1]) == 0) --last;
  int fg = -1, bg = -1;
  for (int x = 0; x < last; ++x) {
    ScreenCell c = cells[x];
    bool joins = fg >= 0 && Background(c) == bg && (Blank(c) || Foreground(c) == fg);
    if (!joins) {
      if (fg >= 0) std::fputs("</span>", out);
      fg = Foreground(c);
      bg = Background(c);
      if (bg == 0)
        std::fprintf(out, "<span class=\"f%d\">", fg);
      else
        std::fprintf(out, "<span class=\"f%d b%d\">", fg, bg);
    }
    WriteGlyph(c.Char, out);
  }
  if (fg >= 0) std::fputs("</span>", out);
  std::fputc('\n', out);
}
}  // namespace

void WriteBoardHtml(const TextScreen& screen, int rows, std::FILE* out) {
  std::fputs(
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>",
      out);
  WriteEscaped(BoardTitle, out);
  std::fputs("</title>\n", out);
  WriteStyle(out);
  std::fputs("</head>\n<body>\n<pre class=\"board\">\n", out);
  for (int y = 0; y < rows && y < ScreenRows; ++y) WriteRow(screen.Cells[y], out);
  std::fputs("</pre>\n</body>\n</html>\n", out);
}
