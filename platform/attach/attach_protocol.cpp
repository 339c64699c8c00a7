/*
 * Turns handshakes, node status, keys, directories and screen changes into length-prefixed frames
 * and back. A receiver gathers bytes until PeekFrame finds a whole frame at their start, hands it
 * to the decoder or check for its type, then calls DropFrame to bring the next one forward.
 * Decoders write their results only after the whole body has passed, so a rejected frame leaves
 * them as they were. Screen traffic also depends on a SentScreen that the sender keeps between
 * calls, as each body holds only differences from it.
 */
#include "platform/attach/attach_protocol.h"

#include <cstring>

namespace {
// Eight characters with no terminating NUL, so sizeof gives exactly the bytes sent and compared.
constexpr char Magic[8] = {'S', 'A', 'G', 'E', 'P', 'O', 'S', 'T'};

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first whatever the host's byte order: 0x2C, 0x01 gives 44 + 256 = 300.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Reads a body field by field; any read past the end marks it bad.
struct BodyReader {
  const uint8_t* At;
  int Left;
  // Once set it stays set, so a decoder can read all its fields and test once at the end.
  bool Bad = false;

  // Taking 0 bytes at the very end succeeds with a non-null pointer, which is how an empty name or
  // line decodes; null comes back only with Bad set.
  const uint8_t* Take(int n) {
    if (Bad || n < 0 || n > Left) {
      Bad = true;
      return nullptr;
    }
    const uint8_t* p = At;
    At += n;
    Left -= n;
    return p;
  }
  uint8_t Byte() {
    const uint8_t* p = Take(1);
    return p != nullptr ? *p : 0;
  }
  uint16_t Word() {
    const uint8_t* p = Take(2);
    return p != nullptr ? Get16(p) : 0;
  }
};

bool ValidPurpose(uint8_t p) {
  return p == static_cast<uint8_t>(HelloPurpose::Status) || p == static_cast<uint8_t>(HelloPurpose::Attach);
}

// One run of changed cells, from..to inclusive (0-based columns) on row y.
uint8_t* PutRun(uint8_t* out, const TextScreen& now, int y, int from, int to) {
  *out++ = static_cast<uint8_t>(y + 1);
  *out++ = static_cast<uint8_t>(from + 1);
  *out++ = static_cast<uint8_t>(to - from + 1);
  for (int x = from; x <= to; ++x) {
    *out++ = now.Cells[y][x].Char;
    *out++ = now.Cells[y][x].Attr;
  }
  return out;
}
}  // namespace

// On Ready, frame.Body points into data, so it must be used before DropFrame moves the bytes. With
// a length field of 3, six gathered bytes are Incomplete and seven are Ready.
FrameCheck PeekFrame(const uint8_t* data, int filled, int maxBody, Frame& frame) {
  if (filled < FrameHeaderSize) {
    // A reserved byte that is not 0 shows a stranger before the length does.
    return filled >= 2 && data[1] != 0 ? FrameCheck::Malformed : FrameCheck::Incomplete;
  }
  int length = Get16(data + 2);
  // Judged from the header alone, so a receiver whose buffer holds only maxBody never waits for a
  // body that cannot fit.
  if (data[1] != 0 || length > maxBody) return FrameCheck::Malformed;
  if (filled < FrameHeaderSize + length) return FrameCheck::Incomplete;
  frame.Type = data[0];
  frame.Body = data + FrameHeaderSize;
  frame.Length = length;
  return FrameCheck::Ready;
}

void DropFrame(uint8_t* data, int& filled, const Frame& frame) {
  int size = FrameHeaderSize + frame.Length;
  if (size > filled) size = filled;
  // Bytes of later frames may already have been gathered; they slide to the front, over a range
  // that can overlap.
  std::memmove(data, data + size, static_cast<size_t>(filled - size));
  filled -= size;
}

int WriteFrame(uint8_t type, const uint8_t* body, int length, uint8_t* out, int capacity) {
  if (length < 0 || length > 0xFFFF || FrameHeaderSize + length > capacity) return 0;
  out[0] = type;
  out[1] = 0;
  Put16(out + 2, static_cast<uint16_t>(length));
  // The body may already stand in its place in out, as when a caller builds it just after the
  // header room, so the copy must allow overlap. A frame without a body may pass nullptr.
  if (length > 0) std::memmove(out + FrameHeaderSize, body, static_cast<size_t>(length));
  return FrameHeaderSize + length;
}

int EncodeHello(uint16_t version, HelloPurpose purpose, uint8_t* body) {
  std::memcpy(body, Magic, sizeof Magic);
  Put16(body + 8, version);
  body[10] = static_cast<uint8_t>(purpose);
  return HelloBodySize;
}

bool DecodeHello(const Frame& f, uint16_t& version, HelloPurpose& purpose) {
  // The exact length comes first because the fixed offsets below are read without further checks.
  if (f.Type != FrameType::Hello || f.Length != HelloBodySize) return false;
  if (std::memcmp(f.Body, Magic, sizeof Magic) != 0 || !ValidPurpose(f.Body[10])) return false;
  // The version is handed back unjudged, so the caller can still answer a peer that speaks another
  // one.
  version = Get16(f.Body + 8);
  purpose = static_cast<HelloPurpose>(f.Body[10]);
  return true;
}

int EncodeRefused(RefusalReason reason, uint16_t doorVersion, uint8_t* body) {
  body[0] = static_cast<uint8_t>(reason);
  Put16(body + 1, doorVersion);
  return RefusedBodySize;
}

bool DecodeRefused(const Frame& f, RefusalReason& reason, uint16_t& doorVersion) {
  if (f.Type != FrameType::Refused || f.Length != RefusedBodySize) return false;
  if (f.Body[0] != static_cast<uint8_t>(RefusalReason::Version) &&
      f.Body[0] != static_cast<uint8_t>(RefusalReason::AlreadyAttached))
    return false;
  reason = static_cast<RefusalReason>(f.Body[0]);
  doorVersion = Get16(f.Body + 1);
  return true;
}

bool DecodeWelcome(const Frame& f, uint16_t& version) {
  if (f.Type != FrameType::Welcome || f.Length != 2) return false;
  version = Get16(f.Body);
  return true;
}

// Status body: minutes on (2), minutes left (2), activity (1), name length
// (1) and name, line length (1) and line, directory length (2) and directory.
int EncodeStatus(const NodeStatus& s, uint8_t* body, int capacity) {
  // The scan stops at the array's end. An array with no NUL gives MaxDirectoryLength + 1, which
  // the next check turns down.
  size_t dirLength = strnlen(s.Directory, sizeof s.Directory);
  int size = 2 + 2 + 1 + 1 + s.Name.Length + 1 + s.Line.Length + 2 + static_cast<int>(dirLength);
  if (size > capacity || dirLength > MaxDirectoryLength) return 0;
  uint8_t* p = body;
  // Negative minutes travel as two's complement: -1 goes out as 0xFFFF, and DecodeStatus casts it
  // back to -1.
  Put16(p, static_cast<uint16_t>(s.MinutesOn));
  Put16(p + 2, static_cast<uint16_t>(s.MinutesLeft));
  p[4] = static_cast<uint8_t>(s.Doing);
  p += 5;
  *p++ = s.Name.Length;
  std::memcpy(p, s.Name.Chars, s.Name.Length);
  p += s.Name.Length;
  *p++ = s.Line.Length;
  std::memcpy(p, s.Line.Chars, s.Line.Length);
  p += s.Line.Length;
  Put16(p, static_cast<uint16_t>(dirLength));
  std::memcpy(p + 2, s.Directory, dirLength);
  return size;
}

bool DecodeStatus(const Frame& f, NodeStatus& s) {
  if (f.Type != FrameType::Status) return false;
  BodyReader r{f.Body, f.Length};
  int16_t on = static_cast<int16_t>(r.Word());
  int16_t left = static_cast<int16_t>(r.Word());
  uint8_t doing = r.Byte();
  int nameLength = r.Byte();
  const uint8_t* name = r.Take(nameLength);
  int lineLength = r.Byte();
  const uint8_t* line = r.Take(lineLength);
  int dirLength = r.Word();
  const uint8_t* dir = r.Take(dirLength);
  // Bad must be tested before dir is used, since a failed Take leaves it null. Bytes left over
  // after the directory also spoil the body.
  if (r.Bad || r.Left != 0 || doing > static_cast<uint8_t>(NodeActivity::Shell) ||
      dirLength > MaxDirectoryLength || std::memchr(dir, 0, static_cast<size_t>(dirLength)) != nullptr)
    return false;
  s.MinutesOn = on;
  s.MinutesLeft = left;
  s.Doing = static_cast<NodeActivity>(doing);
  s.Name.Assign({reinterpret_cast<const char*>(name), static_cast<size_t>(nameLength)});
  s.Line.Assign({reinterpret_cast<const char*>(line), static_cast<size_t>(lineLength)});
  std::memcpy(s.Directory, dir, static_cast<size_t>(dirLength));
  s.Directory[dirLength] = '\0';
  return true;
}

// Code that walks the keys may read the byte after a 0 without a bounds check once this has
// passed: 65, 0, 32 is accepted, 65, 0 is not.
bool CheckKeys(const Frame& f) {
  if (f.Type != FrameType::Keys || f.Length < 1 || f.Length > MaxKeysPerFrame) return false;
  for (int i = 0; i < f.Length; ++i) {
    if (f.Body[i] != 0) continue;
    if (i + 1 >= f.Length) return false;  // half an extended key
    // Steps over the scan code, so that its value is not taken for the start of another pair.
    ++i;
  }
  return true;
}

int EncodeDirectory(const char* path, uint8_t* body, int capacity) {
  // Looking one byte past the limit tells a path of exactly the longest length from a longer one
  // without scanning the rest.
  size_t n = strnlen(path, MaxDirectoryLength + 1);
  if (n == 0 || n > MaxDirectoryLength || static_cast<int>(n) > capacity) return 0;
  std::memcpy(body, path, n);
  return static_cast<int>(n);
}

bool DecodeDirectory(const Frame& f, char* path, int capacity) {
  // A length equal to capacity is refused, because the terminating NUL needs one more byte.
  if (f.Type != FrameType::RunShell || f.Length < 1 || f.Length > MaxDirectoryLength || f.Length >= capacity ||
      std::memchr(f.Body, 0, static_cast<size_t>(f.Length)) != nullptr)
    return false;
  std::memcpy(path, f.Body, static_cast<size_t>(f.Length));
  path[f.Length] = '\0';
  return true;
}

// body needs room for MaxScreenBody bytes. sent is updated here, before anything is delivered, so
// if the body is lost the caller must clear sent.Valid to have the whole screen sent again.
int EncodeScreenChanges(const TextScreen& now, SentScreen& sent, uint8_t* body) {
  uint8_t* out = body + 4;
  for (int y = 0; y < ScreenRows; ++y) {
    // from starts the open run and last is its latest changed cell. Changes in columns 3 and 5
    // make one run of three cells; changes in 3 and 6 make two runs. A split costs 3 bytes but
    // saves at least 4, so a row never outgrows one full-width run.
    int from = -1, last = -1;
    for (int x = 0; x < ScreenColumns; ++x) {
      const ScreenCell& c = now.Cells[y][x];
      if (sent.Valid && c.Char == sent.Cells[y][x].Char && c.Attr == sent.Cells[y][x].Attr) continue;
      sent.Cells[y][x] = c;
      // A gap of one unchanged cell costs less inside a run than a new run's header.
      if (from >= 0 && x - last > 2) {
        out = PutRun(out, now, y, from, last);
        from = -1;
      }
      if (from < 0) from = x;
      last = x;
    }
    if (from >= 0) out = PutRun(out, now, y, from, last);
  }
  // Unsigned subtraction gives the right count even after the bell counter has wrapped round.
  uint32_t newBells = now.Bells - sent.Bells;
  bool changed = out != body + 4 || !sent.Valid || newBells != 0 || now.CursorX != sent.CursorX ||
                 now.CursorY != sent.CursorY || now.CursorVisible != sent.CursorVisible;
  sent.Valid = true;
  if (!changed) return 0;
  body[0] = static_cast<uint8_t>(now.CursorX);
  body[1] = static_cast<uint8_t>(now.CursorY);
  body[2] = now.CursorVisible ? 1 : 0;
  // Above 255 the surplus is dropped, not carried over, because sent.Bells takes the full count
  // below.
  body[3] = static_cast<uint8_t>(newBells > 255 ? 255 : newBells);
  sent.CursorX = now.CursorX;
  sent.CursorY = now.CursorY;
  sent.CursorVisible = now.CursorVisible;
  sent.Bells = now.Bells;
  return static_cast<int>(out - body);
}

bool ApplyScreenChanges(const Frame& f, TextScreen& screen) {
  if (f.Type != FrameType::Screen || f.Length < 4) return false;
  const uint8_t* b = f.Body;
  if (b[0] < 1 || b[0] > ScreenColumns || b[1] < 1 || b[1] > ScreenRows || b[2] > 1) return false;
  // Every run is checked before any cell changes.
  for (int at = 4; at < f.Length;) {
    if (f.Length - at < 3) return false;
    int row = b[at], column = b[at + 1], count = b[at + 2];
    // A run from column 79 may hold 2 cells, ending at 80; a count of 3 would end at 81 and is
    // refused. A count of at least 1 also keeps cells from being claimed by an empty run.
    if (row < 1 || row > ScreenRows || column < 1 || count < 1 || column + count - 1 > ScreenColumns ||
        f.Length - at - 3 < 2 * count)
      return false;
    at += 3 + 2 * count;
  }
  // The same walk again, now without checks, since the first pass proved every offset and cell in
  // range.
  for (int at = 4; at < f.Length;) {
    int row = b[at], column = b[at + 1], count = b[at + 2];
    const uint8_t* cells = b + at + 3;
    for (int i = 0; i < count; ++i) screen.Cells[row - 1][column - 1 + i] = ScreenCell{cells[2 * i], cells[2 * i + 1]};
    at += 3 + 2 * count;
  }
  screen.CursorX = b[0];
  screen.CursorY = b[1];
  screen.CursorVisible = b[2] == 1;
  screen.Bells += b[3];
  return true;
}
