// The board as JSON, for scripts and web pages: a writer of its own, small
// enough to be tested whole, since the door links no library that would
// need the C++ runtime.
#include "board/boardexport.h"

#include "board/board.h"
#include "board/coded.h"
#include "platform/base/cp437.h"

namespace {
constexpr char HexDigits[] = "0123456789abcdef";

void Field(std::FILE* out, const char* name, const Text& value, bool last) {
  std::fprintf(out, "\"%s\": ", name);
  WriteJsonString(value, out);
  std::fputs(last ? "" : ", ", out);
}
}  // namespace

void WriteJsonString(const Text& cp437, std::FILE* out) {
  std::fputc('"', out);
  for (int i = 0; i < cp437.Length; ++i) {
    uint8_t c = cp437.At(i);
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
      const char escape[] = {'\\', 'u', '0', '0', HexDigits[c >> 4], HexDigits[c & 15]};
      std::fwrite(escape, 1, sizeof escape, out);
    } else {
      const Utf8Form& f = Cp437GlyphUtf8(c);
      std::fwrite(f.Bytes, 1, f.Length, out);
    }
  }
  std::fputc('"', out);
}

void WriteBoardJson(const BoardRecord& board, std::FILE* out) {
  std::fputs("{\"postings\": [\n", out);
  for (int k = 0; k < PostingCount; ++k) {
    const Posting& p = board.Postings[k];
    std::fputs("  {", out);
    Field(out, "from", p.From, false);
    Field(out, "to", p.To, false);
    Field(out, "date", p.Date, false);
    Field(out, "text", ShownText(p.Text), false);
    Field(out, "coded", p.Text, true);
    std::fputs(k + 1 < PostingCount ? "},\n" : "}\n", out);
  }
  std::fputs("]}\n", out);
}
