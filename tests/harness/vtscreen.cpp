// libvterm behind the test's view of a terminal. Colours come back from the
// sysop's side as ncurses sends them (palette 0-15) and from the caller's side
// as BBS ANSI (bold plus 30-37); both are folded into DOS colour numbers.
#include "harness/vtscreen.h"

#include <unistd.h>
#include <vterm.h>

#include "harness/cp437map.h"

namespace {

// ANSI colour index to DOS colour number (red is 1 in ANSI, 4 on DOS).
constexpr int AnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* s = static_cast<Screen*>(user);
  if (prop == VTERM_PROP_ALTSCREEN) {
    s->AltScreen = val->boolean;
    if (val->boolean) s->EverAltScreen = true;
  } else if (prop == VTERM_PROP_CURSORVISIBLE) {
    s->CursorVisible = val->boolean;
  }
  return 1;
}

int Bell(void* user) {
  ++static_cast<Screen*>(user)->Bells;
  return 1;
}

VTermScreenCallbacks Callbacks = [] {
  VTermScreenCallbacks cb{};
  cb.settermprop = SetTermProp;
  cb.bell = Bell;
  return cb;
}();

void Reply(const char* bytes, size_t len, void* user) {
  auto* s = static_cast<Screen*>(user);
  if (s->ReplyFd < 0) return;
  while (len > 0) {
    ssize_t n = write(s->ReplyFd, bytes, len);
    if (n <= 0) return;
    bytes += n;
    len -= static_cast<size_t>(n);
  }
}

// A colour as a palette index 0-255, -1 for the default colour.
int PaletteIndex(const Screen& s, VTermColor c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  for (int i = 0; i < 16; ++i) {
    VTermColor p;
    vterm_state_get_palette_color(vterm_obtain_state(s.Vt), i, &p);
    vterm_state_convert_color_to_rgb(vterm_obtain_state(s.Vt), &p);
    if (p.rgb.red == c.rgb.red && p.rgb.green == c.rgb.green && p.rgb.blue == c.rgb.blue) return i;
  }
  return 7;
}

int DosColour(int index, int whenDefault) {
  if (index < 0) return whenDefault;
  if (index < 8) return AnsiToDos[index];
  if (index < 16) return AnsiToDos[index - 8] + 8;
  return 7;
}

// Telnet framing: IAC IAC is a data 0xFF, every other command is dropped.
std::string Unframe(Screen& s, std::string_view bytes) {
  enum { Data, Iac, Option, Sub, SubIac };
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    switch (s.TelnetState) {
      case Data:
        if (b == 0xFF) s.TelnetState = Iac; else out += ch;
        break;
      case Iac:
        if (b == 0xFF) { out += ch; s.TelnetState = Data; }
        else if (b >= 0xFB && b <= 0xFE) s.TelnetState = Option;
        else if (b == 0xFA) s.TelnetState = Sub;
        else s.TelnetState = Data;
        break;
      case Option: s.TelnetState = Data; break;
      case Sub: if (b == 0xFF) s.TelnetState = SubIac; break;
      case SubIac: s.TelnetState = b == 0xF0 ? Data : Sub; break;
    }
  }
  return out;
}

// A caller's terminal reads ANSI as BBS terminals do (ANSI.SYS and its
// heirs): CSI s and CSI u save and restore the cursor, CSI 2 J also homes it.
// libvterm takes CSI s for DECSLRM and leaves the cursor where it was on a
// clear, so those three are given to it in its own terms (the clear only
// for a terminal that homes on it). Such a terminal also clears on a form
// feed, which libvterm takes for a line feed.
std::string AnsiBbs(Screen& s, std::string_view bytes) {
  static constexpr std::string_view Sequences[] = {"\x1B[s", "\x1B[u", "\x1B[2J"};
  static constexpr std::string_view Replacements[] = {"\x1B" "7", "\x1B" "8", "\x1B[2J\x1B[H"};
  std::string in = s.AnsiCarry;
  in.append(bytes);
  s.AnsiCarry.clear();
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    std::string_view rest(in.data() + i, in.size() - i);
    bool done = false;
    for (size_t k = 0; k < (s.ClearHomes ? 3 : 2) && rest[0] == '\x1B' && !done; ++k) {
      std::string_view q = Sequences[k];
      if (rest.size() < q.size() && q.substr(0, rest.size()) == rest) {
        s.AnsiCarry = std::string(rest);  // the rest comes with the next read
        return out;
      }
      if (rest.substr(0, q.size()) == q) {
        out += Replacements[k];
        i += q.size() - 1;
        done = true;
      }
    }
    if (!done && in[i] == '\f' && s.ClearHomes) {
      out += "\x1B[2J\x1B[H";
      done = true;
    }
    if (!done) out += in[i];
  }
  return out;
}

}  // namespace

void ScreenOpen(Screen& s, int rows, int cols, ScreenFeed feed, int replyFd) {
  ScreenClose(s);
  s.Rows = rows;
  s.Cols = cols;
  s.Feed = feed;
  s.ReplyFd = replyFd;
  s.Vt = vterm_new(rows, cols);
  vterm_set_utf8(s.Vt, 1);
  vterm_output_set_callback(s.Vt, Reply, &s);
  s.Cells = vterm_obtain_screen(s.Vt);
  vterm_screen_set_callbacks(s.Cells, &Callbacks, &s);
  // As in xterm: leaving the alternate screen brings back what was there before.
  vterm_screen_enable_altscreen(s.Cells, 1);
  vterm_screen_reset(s.Cells, 1);
}

void ScreenClose(Screen& s) {
  if (s.Vt) vterm_free(s.Vt);
  s.Vt = nullptr;
  s.Cells = nullptr;
}

void ScreenFeedBytes(Screen& s, std::string_view bytes) {
  s.Received.append(bytes);
  if (!s.Vt) return;
  std::string text;
  switch (s.Feed) {
    case ScreenFeed::Utf8: text = std::string(bytes); break;
    case ScreenFeed::Cp437: text = AnsiBbs(s, bytes); break;
    case ScreenFeed::Telnet: text = AnsiBbs(s, Unframe(s, bytes)); break;
  }
  if (s.Feed != ScreenFeed::Utf8 && !s.CallerUtf8) text = Cp437ToUtf8(text, true);
  vterm_input_write(s.Vt, text.data(), text.size());
  vterm_screen_flush_damage(s.Cells);
}

Cell CellAt(const Screen& s, int row, int col) {
  Cell cell;
  if (!s.Vt || row < 1 || row > s.Rows || col < 1 || col > s.Cols) return cell;
  VTermScreenCell vc;
  vterm_screen_get_cell(s.Cells, VTermPos{row - 1, col - 1}, &vc);
  cell.Glyph = vc.chars[0] ? static_cast<char32_t>(vc.chars[0]) : U' ';
  cell.Byte = Cp437Byte(cell.Glyph);
  int fg = PaletteIndex(s, vc.fg), bg = PaletteIndex(s, vc.bg);
  cell.Fg = DosColour(fg, 7);
  if (vc.attrs.bold && cell.Fg < 8) cell.Fg += 8;
  cell.Bg = DosColour(bg, 0) & 7;
  if (vc.attrs.reverse) {
    int f = cell.Fg;
    cell.Fg = cell.Bg;
    cell.Bg = f & 7;
  }
  cell.Blink = vc.attrs.blink;
  return cell;
}

std::string RowText(const Screen& s, int row, int col, int count) {
  std::string out;
  int last = count < 0 ? s.Cols : col + count - 1;
  for (int c = col; c <= last && c <= s.Cols; ++c) out += Utf8(CellAt(s, row, c).Glyph);
  return out;
}

std::string RowBytes(const Screen& s, int row, int col, int count) {
  std::string out;
  int last = count < 0 ? s.Cols : col + count - 1;
  for (int c = col; c <= last && c <= s.Cols; ++c) {
    int b = CellAt(s, row, c).Byte;
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

std::string ScreenDump(const Screen& s) {
  std::string out;
  for (int r = 1; r <= s.Rows; ++r) {
    std::string line = RowText(s, r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += (r < 10 ? " " : "") + std::to_string(r) + "|" + line + "\n";
  }
  return out;
}

CursorPos CursorAt(const Screen& s) {
  if (!s.Vt) return {};
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(s.Vt), &p);
  return {p.row + 1, p.col + 1};
}

int FindOnRow(const Screen& s, int row, std::string_view utf8) {
  // Columns and bytes differ in UTF-8, so compare cell by cell.
  std::string want = Utf8ToCp437(utf8);
  std::string have = RowBytes(s, row);
  size_t at = have.find(want);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

int FindRow(const Screen& s, std::string_view utf8) {
  for (int r = 1; r <= s.Rows; ++r)
    if (FindOnRow(s, r, utf8)) return r;
  return 0;
}
