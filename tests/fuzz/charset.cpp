// A UTF-8 caller's bytes through the decoder, and the caller's input through
// the catcher of cursor reports, a byte at a time as the receiver feeds them.
// First byte odd: the decoder; even: the catcher.
#include <string>

#include "kit.h"
#include "serial/charset.h"
#include "serial/cursorreport.h"

namespace {
std::string Ascii(const std::string& bytes) {
  std::string out;
  for (char ch : bytes)
    if (static_cast<uint8_t>(ch) < 0x80) out += ch;
  return out;
}

void Decode(const uint8_t* data, size_t size) {
  Utf8Decoder d;
  std::string in(reinterpret_cast<const char*>(data), size), out;
  for (size_t i = 0; i < size; ++i) {
    int b = DecodeUtf8Byte(d, data[i]);
    FuzzCheck(b >= -1 && b <= 0xFF, "a decoded value that is no byte");
    if (b >= 0) out += static_cast<char>(b);
  }
  FuzzCheck(out.size() <= size, "more bytes out than in");
  FuzzCheck(Ascii(out) == Ascii(in), "an ASCII byte lost, added or moved");
}

void Catch(const uint8_t* data, size_t size) {
  ReportCatcher c;
  size_t passed = 0, reportBytes = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t out[13];
    bool caught = false;
    CursorReport r;
    int n = CatchReport(c, data[i], out, caught, r);
    FuzzCheck(n >= 0 && n <= 13, "more bytes passed on than there is room for");
    passed += static_cast<size_t>(n);
    if (caught) {
      FuzzCheck(r.Row >= 0 && r.Row <= 9999 && r.Col >= 0 && r.Col <= 9999, "a report out of range");
      reportBytes += 4;  // ESC [ ; R, the digits are counted below
    }
  }
  // What is still held when the input ends would go on with the next byte.
  FuzzCheck(passed + reportBytes + static_cast<size_t>(c.HeldCount) <= size, "bytes made up");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    Decode(data + 1, size - 1);
  else
    Catch(data + 1, size - 1);
  return 0;
}
