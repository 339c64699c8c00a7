// What a running door and a sysop console say to each other over the door's
// console socket (sagepost-PID.sock): `sagepost --nodes` asks a door how its
// call stands, `sagepost --attach` becomes the door's second local terminal.
// Pure encoding and decoding, no I/O. Each side treats every byte from the
// other as untrusted: a frame out of bounds ends the connection.
//
// Frame: a 4-byte header, then the body.
//   byte 0     type (below)
//   byte 1     0
//   bytes 2-3  length of the body, little-endian
// A console's frames have at most MaxConsoleBody bytes of body, a door's at
// most MaxDoorBody; a header beyond them, a reserved byte not 0 or a type the
// receiver does not take ends the connection.
//
// Conversation (all numbers little-endian):
//   console  Hello      "SAGEPOST", version (2 bytes), purpose (1 byte: 1 status, 2 attach)
//   door     Status     answer to a status query, then the door closes
//            Welcome    version (2 bytes): the console is attached
//            Refused    reason (1 byte: 1 version, 2 a console is attached), the door's version
//   while attached, door to console:
//            Screen     what changed on the 80x25 screen since the last Screen
//            RunShell   the door's directory: run the sysop's shell there
//            Ended      the door is ending; the connection closes after it
//   console to door:
//            Keys       1-64 key bytes as the local keyboard gives them (a
//                       CP437 byte, or 0 then a scan code; a pair never split)
//            ShellEnded the shell of RunShell has ended
//   Closing the connection detaches the console.
// Hello and Refused keep this layout in every version, so that two versions
// can always tell each other which they speak.
#pragma once
#include <cstdint>

#include "platform/terminal/screen.h"
#include "platform/base/text.h"

constexpr uint16_t ConsoleProtocolVersion = 1;
constexpr int FrameHeaderSize = 4;
constexpr int MaxConsoleBody = 64;
constexpr int MaxDoorBody = 8192;
constexpr int MaxKeysPerFrame = 64;
// The longest working directory a Status or RunShell frame carries.
constexpr int MaxDirectoryLength = 4096;

namespace FrameType {
// console to door
constexpr uint8_t Hello = 1, Keys = 2, ShellEnded = 3;
// door to console
constexpr uint8_t Welcome = 0x81, Refused = 0x82, Status = 0x83, Screen = 0x84, RunShell = 0x85,
                  Ended = 0x86;
}  // namespace FrameType

enum class HelloPurpose : uint8_t { Status = 1, Attach = 2 };
enum class RefusalReason : uint8_t { Version = 1, AlreadyAttached = 2 };
// What the door is doing, as a status answer gives it.
enum class NodeActivity : uint8_t { Board = 0, Chat = 1, Shell = 2 };

struct Frame {
  uint8_t Type = 0;
  const uint8_t* Body = nullptr;
  int Length = 0;
};

enum class FrameCheck { Incomplete, Ready, Malformed };
// Looks at the bytes gathered so far: a whole frame at their start (then
// frame tells where), more bytes needed, or a header out of bounds.
FrameCheck PeekFrame(const uint8_t* data, int filled, int maxBody, Frame& frame);
// Removes the frame at the start of the gathered bytes.
void DropFrame(uint8_t* data, int& filled, const Frame& frame);
// Writes a frame; its size, or 0 when it does not fit into capacity.
int WriteFrame(uint8_t type, const uint8_t* body, int length, uint8_t* out, int capacity);

constexpr int HelloBodySize = 11;
int EncodeHello(uint16_t version, HelloPurpose purpose, uint8_t* body);
// False when the body is no hello at all (a stranger, not another version).
bool DecodeHello(const Frame& f, uint16_t& version, HelloPurpose& purpose);

constexpr int RefusedBodySize = 3;
int EncodeRefused(RefusalReason reason, uint16_t doorVersion, uint8_t* body);
bool DecodeRefused(const Frame& f, RefusalReason& reason, uint16_t& doorVersion);
bool DecodeWelcome(const Frame& f, uint16_t& version);

// How the call on a node stands.
struct NodeStatus {
  Text Name;   // the caller, CP437
  Text Line;   // "COM1 38400", "stdio", "fd", "telnet", "local"
  int16_t MinutesOn = 0;
  int16_t MinutesLeft = 0;
  NodeActivity Doing = NodeActivity::Board;
  char Directory[MaxDirectoryLength + 1] = "";
};
// Body size; 0 when the status does not fit.
int EncodeStatus(const NodeStatus& s, uint8_t* body, int capacity);
bool DecodeStatus(const Frame& f, NodeStatus& s);

// Keys: false when the body is empty, too long or ends in half an extended key.
bool CheckKeys(const Frame& f);

// A directory for RunShell; false when it is empty, too long or holds a NUL.
int EncodeDirectory(const char* path, uint8_t* body, int capacity);
bool DecodeDirectory(const Frame& f, char* path, int capacity);

// The screen as a console was last sent it, so that only changes go out.
struct SentScreen {
  ScreenCell Cells[ScreenRows][ScreenColumns];
  int CursorX = 0, CursorY = 0;
  bool CursorVisible = false;
  uint32_t Bells = 0;
  bool Valid = false;  // false: everything goes out
};

// Screen body: cursor column (1-80), cursor row (1-25), flags (bit 0: cursor
// visible), new BELs (0-255), then runs of changed cells: row, column, count
// (the run stays within the row), count times character and attribute.
// A whole screen fits into one body.
constexpr int MaxScreenBody = 4 + ScreenRows * (3 + 2 * ScreenColumns);
static_assert(MaxScreenBody <= MaxDoorBody);
// What differs between the screen now and what was sent, as a Screen body;
// sent becomes the screen now. 0 when nothing has changed.
int EncodeScreenChanges(const TextScreen& now, SentScreen& sent, uint8_t* body);
// Applies a Screen body to the cells and cursor of a screen, with the BELs
// it rings added to Bells. False, and the screen untouched, when the body is
// malformed.
bool ApplyScreenChanges(const Frame& f, TextScreen& screen);
