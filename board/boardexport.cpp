// `sagepost --board`: the board file read as a node reads it, then drawn by
// the door's own board screen. ansi and text are the very bytes a caller is
// sent, through the serial driver onto a line that is standard output; html
// is the screen the door's local interpreter draws from the same board. It
// keeps no state of its own, so a call never touches a page of it.
#include "board/boardexport.h"

#include <cstring>

#include "board/board.h"
#include "board/boardscreen.h"
#include "console/console.h"
#include "platform/files/files.h"
#include "platform/line/line.h"
#include "platform/terminal/screen.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
enum class Format { Ansi, Text, Json, Html };

struct Request {
  Format Kind = Format::Ansi;
  bool Utf8 = false;
  const char* BoardFile = BoardFileName;
};

constexpr int BoardRows = 21;

int Usage(const char* what, const char* detail) {
  std::fprintf(stderr, "sagepost: %s%s\n", what, detail);
  return ExportUsageError;
}

bool ParseFormat(const char* name, Format& kind) {
  static constexpr struct {
    char Name[5];
    Format Kind;
  } Formats[] = {{"ansi", Format::Ansi}, {"text", Format::Text}, {"json", Format::Json}, {"html", Format::Html}};
  for (const auto& f : Formats) {
    if (std::strcmp(name, f.Name) == 0) {
      kind = f.Kind;
      return true;
    }
  }
  return false;
}

int ParseRequest(int count, char** params, Request& r) {
  if (count < 1) return Usage("--board needs a format: ansi, text, json or html", "");
  if (!ParseFormat(params[0], r.Kind))
    return Usage("--board: no such format (ansi, text, json or html): ", params[0]);
  bool named = false;
  for (int i = 1; i < count; ++i) {
    const char* p = params[i];
    if (std::strcmp(p, "--utf-8") == 0) {
      r.Utf8 = true;
    } else if (std::strncmp(p, "--", 2) == 0) {
      return Usage("--board: no such option: ", p);
    } else if (named) {
      return Usage("--board takes one board file, not another: ", p);
    } else {
      r.BoardFile = p;
      named = true;
    }
  }
  return ExportDone;
}

// The board screen as the door starts it for a call: the local window
// above the status area, and no caller until one is put on a line.
void PrepareScreen(bool colour, int32_t speed) {
  DoorState.GraphicsMode = colour;
  DoorState.BaudRate = speed;
  LocalScreen.Attr = 7;
  ScreenSetWindow(LocalScreen, 1, 1, 80, 23);
}

// What a caller is sent for the board, onto standard output: the board,
// then the colour reset so that what follows the bulletin starts plain.
// Whatever line and charset the environment names for the door, this goes
// to standard output in the charset asked for.
bool WriteCallersBytes(bool colour, bool utf8) {
  UseStandardOutputLine();
  Text problem;
  if (!OpenPort(LineChoice{}, 1, 0, problem)) {
    std::fprintf(stderr, "sagepost: %.*s\n", problem.Length, problem.Chars);
    return false;
  }
  // The speed only makes the door send: a caller is on the line.
  PrepareScreen(colour, 38400);
  UseUtf8(utf8);
  ShowBoard();
  if (colour) WriteText("\x1B[0m");
  FlushOutput();
  bool written = CarrierPresent();
  ClosePort();
  return written;
}

bool Written(std::FILE* out) { return std::fflush(out) == 0 && !std::ferror(out); }
}  // namespace

int ExportBoard(int count, char** params) {
  Request r;
  int parsed = ParseRequest(count, params, r);
  if (parsed != ExportDone) return parsed;

  // Read whole before anything is written: a board that cannot be read
  // leaves no partial output behind.
  int error = ReadBoardFile(r.BoardFile, Board);
  if (error != DosError::None) {
    std::fprintf(stderr, "sagepost: the board file %s cannot be read: %s%s\n", r.BoardFile,
                 BoardFileErrorMeaning(error), error == DosError::ReadFault ? " (1368 bytes)" : "");
    return ExportFailed;
  }

  bool written = false;
  switch (r.Kind) {
    case Format::Ansi:
    case Format::Text:
      written = WriteCallersBytes(r.Kind == Format::Ansi, r.Utf8);
      break;
    case Format::Json:
      WriteBoardJson(Board, stdout);
      written = Written(stdout);
      break;
    case Format::Html:
      PrepareScreen(true, 0);
      ShowBoard();
      WriteBoardHtml(LocalScreen, BoardRows, stdout);
      written = Written(stdout);
      break;
  }
  if (!written) {
    std::fprintf(stderr, "sagepost: the board could not be written to standard output\n");
    return ExportFailed;
  }
  return ExportDone;
}
