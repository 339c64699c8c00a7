// The board written out (--board): a board file as it lies in the door's
// directory, read as the export reads it, then written as JSON and as a web
// page. Both are UTF-8 throughout with no raw control byte but their line
// ends; the JSON holds exactly its 91 strings, and every '<' of the page
// opens one of the page's own tags, so nothing from a posting is markup.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/boardexport.h"
#include "board/boardscreen.h"
#include "kit.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"
#include "../export_checks.h"
#include "../export_checks.h"

namespace {
bool NoRawControls(std::string_view s) {
  for (char ch : s)
    if ((static_cast<uint8_t>(ch) < 0x20 && ch != '\n') || ch == '\x7F') return false;
  return true;
}

// The strings of a JSON text, escapes taken as JSON takes them; -1 when a
// string is left open.
int JsonStrings(std::string_view json) {
  int strings = 0;
  bool inside = false;
  for (size_t i = 0; i < json.size(); ++i) {
    if (!inside) {
      if (json[i] == '"') inside = true, ++strings;
    } else if (json[i] == '\\') {
      ++i;
    } else if (json[i] == '"') {
      inside = false;
    }
  }
  return inside ? -1 : strings;
}

bool OnlyItsOwnTags(std::string_view page) {
  static constexpr std::string_view Tags[] = {
      "<!DOCTYPE html>", "<html ", "</html>", "<head>", "</head>", "<meta ", "<title>", "</title>", "<style>",
      "</style>", "<body>", "</body>", "<pre class=\"board\">", "</pre>", "<span class=\"", "</span>"};
  for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    bool known = false;
    for (std::string_view tag : Tags) known = known || page.substr(at, tag.size()) == tag;
    if (!known) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNewInput();
  FuzzWriteFile(BoardFileName, data, size);
  int error = -1;
  FuzzRun([&] { error = ReadBoardFile(BoardFileName, Board); });
  FuzzCheck((error == 0) == (size >= BoardBytes), "a whole board not read, or a short one read");
  if (error != 0) return 0;

  std::string json = Captured([](std::FILE* f) { WriteBoardJson(Board, f); });
  FuzzCheck(WellFormedUtf8(json) && NoRawControls(json), "the JSON is not clean UTF-8");
  FuzzCheck(JsonStrings(json) == 1 + PostingCount * 10, "a posting's text broke out of its JSON string");

  DoorState.GraphicsMode = true;
  FuzzRun(ShowBoard);
  std::string page = Captured([](std::FILE* f) { WriteBoardHtml(LocalScreen, 21, f); });
  FuzzCheck(WellFormedUtf8(page) && NoRawControls(page), "the page is not clean UTF-8");
  FuzzCheck(OnlyItsOwnTags(page), "a posting's text became markup on the page");
  return 0;
}
