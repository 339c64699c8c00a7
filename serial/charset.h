// What a caller's line carries: CP437 bytes as the door writes them, or the
// same glyphs in UTF-8 for callers on modern terminals. Output is one table
// lookup per byte; input is decoded a byte at a time, a sequence cut between
// two reads is joined.
#pragma once
#include <cstdint>

#include "platform/base/cp437.h"

enum class Charset : uint8_t { Cp437, Utf8, Auto, Unknown };

// SAGEPOST_CHARSET's value: unset or "cp437", "utf-8", "auto"; anything else is Unknown.
Charset ParseCharset(const char* value);

// The UTF-8 form of a CP437 byte; bytes below 0x80 stand for themselves.
const Utf8Form& Utf8FormOf(uint8_t cp437);

// The CP437 byte a character the caller sends stands for (0x80-0xFF), -1
// when CP437 has none. β, μ and ∈ are read as ß, µ and ε.
int Cp437ForCallerChar(char32_t c);

// The caller's UTF-8, decoded as it arrives.
struct Utf8Decoder {
  uint32_t Code = 0;
  uint8_t Need = 0;     // continuation bytes still to come
  uint8_t Low = 0x80;   // the range the next continuation byte must lie in
  uint8_t High = 0xBF;
};

// The CP437 byte for b, or -1: inside a sequence, for a character CP437
// lacks, and for a malformed byte (which is dropped alone; the byte that
// shows a sequence broken starts afresh).
int DecodeUtf8Byte(Utf8Decoder& d, uint8_t b);
