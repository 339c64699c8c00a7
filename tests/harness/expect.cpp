#include "harness/expect.h"

#include <cstdio>

#include "harness/cp437map.h"

namespace {

std::string Hex(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

// One cell against a wanted byte and attribute; empty when they agree.
std::string Differ(const Cell& cell, int wantByte, uint8_t want) {
  std::string why;
  if (cell.Byte != wantByte)
    why += "glyph " + Utf8(cell.Glyph) + " (" + Hex(cell.Byte) + ") instead of " +
           Utf8(Cp437Glyph(static_cast<uint8_t>(wantByte))) + " (" + Hex(wantByte) + ")";
  bool blank = wantByte == 0x20 || wantByte == 0 || wantByte == 0xFF;
  bool same = blank ? (cell.Bg == ((want >> 4) & 7)) : cell.Attr() == want;
  if (!same) why += (why.empty() ? "" : ", ") + std::string("attribute ") + Hex(cell.Attr()) + " instead of " + Hex(want);
  return why;
}

}  // namespace

std::string Repeat(std::string_view utf8, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += utf8;
  return s;
}

int Columns(std::string_view utf8) {
  int n = 0;
  for (char c : utf8)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}

testing::AssertionResult RowMatches(const Screen& s, int row, const Spans& spans, int col, bool restBlank) {
  int c = col;
  for (const Span& span : spans) {
    std::string bytes = Utf8ToCp437(span.Text);
    for (char b : bytes) {
      std::string why = Differ(CellAt(s, row, c), static_cast<uint8_t>(b), span.Attr);
      if (!why.empty())
        return testing::AssertionFailure() << "row " << row << " column " << c << ": " << why << "\n  row: \""
                                           << RowText(s, row) << "\"\n  wanted from column " << col << ": \""
                                           << [&] {
                                                std::string all;
                                                for (auto& sp : spans) all += sp.Text;
                                                return all;
                                              }() << "\"";
      ++c;
    }
  }
  if (restBlank)
    for (; c <= s.Cols; ++c)
      if (CellAt(s, row, c).Byte != 0x20)
        return testing::AssertionFailure() << "row " << row << " column " << c << " is not blank: \""
                                           << RowText(s, row) << "\"";
  return testing::AssertionSuccess();
}

testing::AssertionResult RowInAttr(const Screen& s, int row, uint8_t attr) {
  for (int c = 1; c <= s.Cols; ++c) {
    Cell cell = CellAt(s, row, c);
    std::string why = Differ(cell, cell.Byte, attr);
    if (!why.empty()) return testing::AssertionFailure() << "row " << row << " column " << c << ": " << why;
  }
  return testing::AssertionSuccess();
}

std::vector<std::string> ScreenLooks(const Screen& s, int rows) {
  std::vector<std::string> out;
  for (int r = 1; r <= rows; ++r) {
    std::string row;
    for (int c = 1; c <= s.Cols; ++c) {
      Cell cell = CellAt(s, r, c);
      row += std::to_string(static_cast<uint32_t>(cell.Glyph)) + ':' +
             std::to_string(cell.Glyph == U' ' ? cell.Bg << 4 : cell.Attr()) + ' ';
    }
    out.push_back(row);
  }
  return out;
}

testing::AssertionResult LooksAsBefore(const Screen& s, const std::vector<std::string>& before) {
  std::vector<std::string> now = ScreenLooks(s, static_cast<int>(before.size()));
  for (size_t r = 0; r < before.size(); ++r)
    if (now[r] != before[r]) return testing::AssertionFailure() << "row " << r + 1 << " differs\n" << ScreenDump(s);
  return testing::AssertionSuccess();
}
