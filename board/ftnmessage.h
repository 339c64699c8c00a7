// A posting as an FTN echomail message, stored the *.MSG way (one file a
// message): a 190-byte header, then the body's lines each ended by CR, then
// a NUL. Made and read here from bytes alone; the area's files are
// echomail.h's business.
//
// The header, numbers two bytes little-endian:
//     0  36  from         NUL-terminated; what follows the NUL means nothing
//    36  36  to           (tossers leave garbage there)
//    72  72  subject
//   144  20  date-time    "26 Dec 26  04:05:06" and a NUL
//   164   2  times read   166 dest node   168 orig node   170 cost
//   172   2  orig net     174 dest net    176 dest zone   178 orig zone
//   180   2  dest point   182 orig point  184 reply to    186 attribute
//   188   2  next reply
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/text.h"
#include "platform/runtime/clock.h"
#include "setup/ftnsettings.h"

constexpr size_t FtnHeaderBytes = 190;
constexpr size_t FtnFromOffset = 0, FtnToOffset = 36, FtnSubjectOffset = 72, FtnDateOffset = 144;
constexpr size_t FtnOrigNodeOffset = 168, FtnOrigNetOffset = 172, FtnOrigZoneOffset = 178,
                 FtnOrigPointOffset = 182, FtnReplyToOffset = 184, FtnAttributeOffset = 186;
// Written on this system; a tosser exports such a message once and marks it sent.
constexpr uint16_t FtnLocal = 0x0100;
constexpr uint16_t FtnSent = 0x0008;

inline constexpr std::string_view FtnSubject = "Words of Wisdom";
inline constexpr std::string_view FtnTearLine = "--- SAGE-Post v2.2";

// A posting on its way out. (The type is spelt ::Text here because a field
// shares its name.)
struct FtnPosting {
  ::Text From, To, Text;  // as the board holds them, colour codes and all
  ClockDate Date;
  ClockTime Time;
  int UtcOffsetMinutes = 0;
  FtnAddress Address;
  uint32_t Serial = 0;  // the MSGID's number, unique to this message
  ::Text Origin;
};

// Room for any posting's message.
constexpr size_t FtnPostingRoom = 1024;
// The stored message, NUL included, into out of capacity bytes (at least
// FtnPostingRoom); returns its length.
size_t EncodeFtnPosting(const FtnPosting& posting, uint8_t* out, size_t capacity);

// What a stored message says, as far as the board cares.
struct FtnMessage {
  Text From, To, Subject, DateTime;  // up to each field's NUL, control bytes dropped
  uint16_t Attribute = 0;
  uint16_t ReplyTo = 0;  // in 1.msg, a tosser's high-water mark
  Text MsgId;            // the MSGID kludge's value: "21:1/101 0000abcd"; empty without one
  bool MsgIdAddressKnown = false;
  FtnAddress MsgIdAddress;  // the address it begins with
  // The first line of text: not a kludge, tear, origin, SEEN-BY or PATH
  // line (nor an AREA line ahead of everything), and not empty. Control
  // bytes dropped; empty when the message has none.
  Text Line;
};

enum class FtnProblem { None, ShorterThanHeader, NoEnd };
// bytes: the whole file. A message needs its header and a NUL after it.
FtnProblem DecodeFtnMessage(const uint8_t* bytes, size_t size, FtnMessage& message);

// "26 Dec 26  04:05:06": day, month's name, two-digit year, two blanks, time.
Text FtsDateTime(const ClockDate& date, const ClockTime& time);
// The date of "26 Dec 26  04:05:06", or of the SEAdog form "Sat 26 Dec 26
// 04:05"; years 80-99 are 19xx, 00-79 20xx. False when it is neither.
bool ParseFtsDate(std::string_view text, ClockDate& date);
// The TZUTC kludge's offset: "0100", "-0500", "0530".
Text TzutcText(int utcOffsetMinutes);
// A text line as it may travel: one that reads as a tear, origin or
// SEEN-BY line to a tosser or a reader is defaced the way FTN editors do
// ("-+-", " + Origin:", "SEEN+BY:"); any other goes as it is.
Text NetworkSafeLine(const Text& line);
