// One end of a call as its person sees it: the bytes that arrived, run
// through libvterm, read back as rows, cells in DOS colours and a cursor.
// Rows and columns count from 1, as on the door's screen.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

// How the bytes of a side are to be read.
enum class ScreenFeed {
  Utf8,     // the sysop's terminal: UTF-8 glyphs
  Cp437,    // a caller's ANSI terminal: CP437 bytes, controls below 0x20
  Telnet,   // CP437 inside telnet framing (IAC doubled, commands and options removed)
};

struct Screen {
  VTerm* Vt = nullptr;
  VTermScreen* Cells = nullptr;
  int Rows = 0, Cols = 0;
  ScreenFeed Feed = ScreenFeed::Utf8;
  int ReplyFd = -1;          // where the terminal's answers to queries go; -1: nowhere
  std::string Received;      // every byte that arrived, as it arrived
  bool AltScreen = false;    // the alternate screen is in use right now
  bool EverAltScreen = false;
  bool CursorVisible = true;
  int Bells = 0;
  int TelnetState = 0;       // within telnet framing
  std::string AnsiCarry;     // a caller's escape sequence cut between two reads
  bool ClearHomes = true;    // CSI 2 J homes the cursor (ANSI-BBS terminals); false: xterm-like
  bool CallerUtf8 = false;   // a caller's terminal that reads UTF-8 instead of CP437
};

// One cell in the door's terms: the glyph and a DOS attribute.
struct Cell {
  char32_t Glyph = U' ';
  int Byte = 0x20;     // its CP437 byte, -1 when it has none
  int Fg = 7, Bg = 0;  // DOS colour numbers (foreground 0-15)
  bool Blink = false;
  uint8_t Attr() const { return static_cast<uint8_t>((Fg & 15) | ((Bg & 7) << 4) | (Blink ? 0x80 : 0)); }
};

struct CursorPos {
  int Row = 0, Col = 0;
};

void ScreenOpen(Screen& s, int rows, int cols, ScreenFeed feed, int replyFd);
void ScreenClose(Screen& s);
// Takes bytes as they come from the door.
void ScreenFeedBytes(Screen& s, std::string_view bytes);

Cell CellAt(const Screen& s, int row, int col);
// count < 0: to the end of the row.
std::string RowText(const Screen& s, int row, int col = 1, int count = -1);
std::string RowBytes(const Screen& s, int row, int col = 1, int count = -1);
// The whole screen as text, one line per row, trailing blanks cut: for failure messages.
std::string ScreenDump(const Screen& s);
CursorPos CursorAt(const Screen& s);
// Where a text stands on a row (1-based column), 0 when it is not there.
int FindOnRow(const Screen& s, int row, std::string_view utf8);
// The first row holding the text, 0 when none does.
int FindRow(const Screen& s, std::string_view utf8);
