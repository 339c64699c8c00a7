// The console protocol as both ends read it: the input is a stream of bytes
// from the other end, cut into reads where its first byte says, gathered
// into a buffer of the receiver's size as the door and the console gather
// them. Odd first byte: the door reading a console; even: a console reading
// a door. Whatever arrives, no frame is taken beyond its bounds, a screen
// keeps its cursor on the 80x25 screen, and what is taken encodes back the
// same.
#include <cstring>

#include "kit.h"
#include "platform/attach/attach_protocol.h"

namespace {
TextScreen Copy;

void TakeFromConsole(const Frame& f) {
  uint16_t version = 0;
  HelloPurpose purpose{};
  if (DecodeHello(f, version, purpose)) {
    uint8_t body[HelloBodySize];
    FuzzCheck(EncodeHello(version, purpose, body) == f.Length && std::memcmp(body, f.Body, HelloBodySize) == 0,
              "a hello taken is not the hello sent");
  }
  if (CheckKeys(f)) {
    for (int i = 0; i < f.Length; ++i)
      if (f.Body[i] == 0) FuzzCheck(++i < f.Length, "half an extended key taken");
  }
}

void TakeFromDoor(const Frame& f) {
  TextScreen before = Copy;
  if (ApplyScreenChanges(f, Copy)) {
    FuzzCheck(Copy.CursorX >= 1 && Copy.CursorX <= ScreenColumns && Copy.CursorY >= 1 && Copy.CursorY <= ScreenRows,
              "a screen's cursor off the screen");
    // The copy sent again from what it was: what it is now, and no more.
    SentScreen sent;
    std::memcpy(sent.Cells, before.Cells, sizeof sent.Cells);
    sent.CursorX = before.CursorX;
    sent.CursorY = before.CursorY;
    sent.CursorVisible = before.CursorVisible;
    sent.Bells = Copy.Bells;
    sent.Valid = true;
    static uint8_t body[MaxScreenBody];
    int n = EncodeScreenChanges(Copy, sent, body);
    Frame again{FrameType::Screen, body, n};
    TextScreen replay = before;
    FuzzCheck(n == 0 || ApplyScreenChanges(again, replay), "the door's own changes are refused");
    FuzzCheck(std::memcmp(replay.Cells, Copy.Cells, sizeof replay.Cells) == 0, "the changes sent again differ");
  } else {
    FuzzCheck(std::memcmp(&before.Cells, &Copy.Cells, sizeof Copy.Cells) == 0, "a refused screen changed cells");
  }
  static NodeStatus status;
  if (DecodeStatus(f, status)) {
    static uint8_t body[MaxDoorBody];
    int n = EncodeStatus(status, body, sizeof body);
    FuzzCheck(n == f.Length && std::memcmp(body, f.Body, static_cast<size_t>(n)) == 0,
              "a status taken is not the status sent");
  }
  char directory[MaxDirectoryLength + 1];
  if (DecodeDirectory(f, directory, sizeof directory))
    FuzzCheck(std::strlen(directory) == static_cast<size_t>(f.Length), "a directory cut short or overlong");
  RefusalReason reason{};
  uint16_t version = 0;
  (void)DecodeRefused(f, reason, version);
  (void)DecodeWelcome(f, version);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool fromConsole = (data[0] & 1) != 0;
  const int cut = 1 + data[0] / 2;  // bytes per read
  const int maxBody = fromConsole ? MaxConsoleBody : MaxDoorBody;
  static uint8_t gathered[FrameHeaderSize + MaxDoorBody];
  const int room = FrameHeaderSize + maxBody;
  int filled = 0;
  Copy = TextScreen{};
  for (size_t at = 1; at < size;) {
    int n = static_cast<int>(size - at);
    if (n > cut) n = cut;
    if (n > room - filled) n = room - filled;
    std::memcpy(gathered + filled, data + at, static_cast<size_t>(n));
    filled += n;
    at += static_cast<size_t>(n);
    for (;;) {
      Frame f;
      FrameCheck check = PeekFrame(gathered, filled, maxBody, f);
      if (check == FrameCheck::Malformed) return 0;  // the connection ends
      if (check == FrameCheck::Incomplete) {
        FuzzCheck(filled < room, "a full buffer that holds no whole frame");
        break;
      }
      FuzzCheck(f.Length <= maxBody && f.Body + f.Length <= gathered + filled, "a frame beyond what came");
      if (fromConsole) {
        TakeFromConsole(f);
      } else {
        TakeFromDoor(f);
      }
      DropFrame(gathered, filled, f);
    }
  }
  return 0;
}
