// Echomail: FTS-0001 stored messages made and read, the mark beside the
// board, and the echomail area as the door reads and writes it: numbering,
// renumbering, copies of one message, messages still being written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/echomail.h"
#include "board/ftnmessage.h"
#include "setup/ftnsettings.h"
#include "full_disk.h"
#include "test_board_kit.h"

namespace {

namespace fs = std::filesystem;

// Tests the echomail code on two levels. The first tests stay in memory: stored messages, dates,
// addresses and the mark's text are encoded or decoded and compared piece by piece. The EchoArea
// tests then load and save a scratch board beside a directory of numbered .msg files, put there as
// a tosser would leave them, and judge by the board's postings, the files in the area and the mark
// on disk. Much there hangs on file and directory times, so the helpers set them on purpose. The
// globals Board, NewPosting and FtnSettings are shared with the code under test.
std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Low byte first, as the header stores its numbers: bytes 07 00 give 7. The cast to uint8_t comes
// before the shift because a plain char of 0x80 or above may be negative, and its sign would then
// fill the high byte.
uint16_t WordAt(const std::string& m, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(m[at]) | static_cast<uint8_t>(m[at + 1]) << 8);
}

// A stored message from its parts: each name field NUL-terminated, then
// what follows the NUL in the room (a tosser's leftovers).
std::string Stored(const std::string& from, const std::string& to, const std::string& date, uint16_t attribute,
                   const std::string& body, const std::string& garbage = "") {
  // All NULs at the start, so every number not set below reads as 0 and a value shorter than its
  // room is already ended.
  std::string h(FtnHeaderBytes, '\0');
  auto field = [&](size_t at, size_t room, const std::string& s) {
    // A value as long as its room is copied without a NUL: 36 letters fill the From field whole.
    std::memcpy(&h[at], s.data(), std::min(s.size(), room));
    // Garbage begins one byte past the value's NUL and stops at the end of the room: after "Ann"
    // in 36 bytes there is space for 32. The condition also keeps the unsigned subtraction from
    // wrapping when the value fills the room.
    if (s.size() + 1 < room) std::memcpy(&h[at + s.size() + 1], garbage.data(), std::min(garbage.size(), room - s.size() - 1));
  };
  field(0, 36, from);
  field(36, 36, to);
  field(72, 72, "Words of Wisdom");
  field(144, 20, date);
  // Low byte at 186, high byte at 187: an attribute of 0x0100 leaves 0 in the first and 1 in the
  // second.
  h[186] = static_cast<char>(attribute & 0xFF);
  h[187] = static_cast<char>(attribute >> 8);
  // Built as a one-character string because a "\0" literal would be taken as empty, and the
  // message would lose the NUL that ends it.
  return h + body + std::string(1, '\0');
}

FtnProblem Decode(const std::string& bytes, FtnMessage& m) {
  return DecodeFtnMessage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), m);
}

// What crashmail 1.7 wrote when it tossed a message into a *.MSG area: every
// number of the header 0 but the attribute (sent), leftovers of its heap
// after each name's NUL, and the PATH it added.
const uint8_t Tossed[] = {
  0x4a, 0x61, 0x6e, 0x65, 0x20, 0x44, 0x6f, 0x65, 0x00, 0x0a, 0x46, 0xf9,
  0xfe, 0x7f, 0x00, 0x00, 0xd5, 0x84, 0x85, 0x7a, 0xf6, 0x55, 0x00, 0x00,
  0xe0, 0x84, 0x7f, 0xae, 0xf6, 0x55, 0x00, 0x00, 0xf4, 0x84, 0x7f, 0xae,
  0x41, 0x4c, 0x4c, 0x00, 0x3d, 0x08, 0x25, 0x54, 0x1b, 0x7f, 0x00, 0x00,
  0x28, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x30, 0x0a, 0x46, 0xf9,
  0xfe, 0x7f, 0x00, 0x00, 0x70, 0x09, 0x46, 0xf9, 0xfe, 0x7f, 0x00, 0x00,
  0x57, 0x6f, 0x72, 0x64, 0x73, 0x20, 0x6f, 0x66, 0x20, 0x57, 0x69, 0x73,
  0x64, 0x6f, 0x6d, 0x00, 0x62, 0x32, 0x85, 0x7a, 0xf6, 0x55, 0x00, 0x00,
  0xf4, 0x84, 0x7f, 0xae, 0xf6, 0x55, 0x00, 0x00, 0x5f, 0x2f, 0x1d, 0x54,
  0x1b, 0x7f, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0xb0, 0xe1, 0x30, 0x54, 0x1b, 0x7f, 0x00, 0x00, 0x80, 0xcb, 0x7f, 0xae,
  0xf6, 0x55, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x32, 0x36, 0x20, 0x44, 0x65, 0x63, 0x20, 0x32, 0x36, 0x20, 0x20, 0x30,
  0x34, 0x3a, 0x30, 0x35, 0x3a, 0x30, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x4d,
  0x53, 0x47, 0x49, 0x44, 0x3a, 0x20, 0x32, 0x31, 0x3a, 0x31, 0x2f, 0x31,
  0x30, 0x31, 0x20, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x0d,
  0x01, 0x43, 0x48, 0x52, 0x53, 0x3a, 0x20, 0x43, 0x50, 0x34, 0x33, 0x37,
  0x20, 0x32, 0x0d, 0x01, 0x54, 0x5a, 0x55, 0x54, 0x43, 0x3a, 0x20, 0x30,
  0x31, 0x30, 0x30, 0x0d, 0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x20, 0x66, 0x72,
  0x6f, 0x6d, 0x20, 0x41, 0x0d, 0x0d, 0x2d, 0x2d, 0x2d, 0x20, 0x53, 0x41,
  0x47, 0x45, 0x2d, 0x50, 0x6f, 0x73, 0x74, 0x20, 0x76, 0x32, 0x2e, 0x32,
  0x0d, 0x20, 0x2a, 0x20, 0x4f, 0x72, 0x69, 0x67, 0x69, 0x6e, 0x3a, 0x20,
  0x53, 0x41, 0x47, 0x45, 0x2d, 0x50, 0x6f, 0x73, 0x74, 0x20, 0x28, 0x32,
  0x31, 0x3a, 0x31, 0x2f, 0x31, 0x30, 0x31, 0x29, 0x0d, 0x01, 0x50, 0x41,
  0x54, 0x48, 0x3a, 0x20, 0x31, 0x2f, 0x31, 0x30, 0x31, 0x20, 0x31, 0x30,
  0x30, 0x20, 0x31, 0x30, 0x32, 0x0d, 0x00
};

TEST(FtnMessage, ATossedMessageReadsThroughItsGarbage) {
  FtnMessage m;
  ASSERT_EQ(DecodeFtnMessage(Tossed, sizeof Tossed, m), FtnProblem::None);
  EXPECT_EQ(m.From, "Jane Doe");
  EXPECT_EQ(m.To, "ALL");
  EXPECT_EQ(m.Subject, "Words of Wisdom");
  EXPECT_EQ(m.DateTime, "26 Dec 26  04:05:06");
  EXPECT_EQ(m.Attribute, FtnSent) << "not local: it came from the network";
  EXPECT_EQ(m.MsgId, "21:1/101 00000001");
  ASSERT_TRUE(m.MsgIdAddressKnown);
  EXPECT_EQ(FtnAddressText(m.MsgIdAddress), "21:1/101");
  EXPECT_EQ(m.Line, "Hello from A");
}

TEST(FtnMessage, APostingIsWrittenAsAStoredMessage) {
  FtnPosting p;
  p.From = "Jane Doe";
  p.To = "Sysop Sam";
  p.Text = "`!Hello `$World";
  p.Date = ClockDate{2026, 12, 26};
  p.Time = ClockTime{4, 5, 6, 0};
  p.UtcOffsetMinutes = 60;
  p.Address = FtnAddress{21, 1, 101, 0};
  p.Serial = 0x694e2a95;
  p.Origin = "The Wisdom BBS";
  uint8_t out[FtnPostingRoom];
  // The string is built from the returned length, not up to the first NUL, so the NULs inside the
  // header and the one that ends the message can be compared.
  std::string m = Bytes(out, EncodeFtnPosting(p, out, sizeof out));

  // Built from zeros with just the fields a posting sets, then compared whole: a stray byte after
  // a name or in an unused number fails the test.
  std::string header(FtnHeaderBytes, '\0');
  std::memcpy(&header[0], "Jane Doe", 8);
  std::memcpy(&header[36], "Sysop Sam", 9);
  std::memcpy(&header[72], "Words of Wisdom", 15);
  std::memcpy(&header[144], "26 Dec 26  04:05:06", 19);
  // Zone 21, net 1 and node 101 each fit in the low byte of their word, so the high bytes stay 0.
  header[178] = 21;   // orig zone
  header[172] = 1;    // orig net
  header[168] = 101;  // orig node
  header[187] = 0x01;  // attribute: Local alone
  EXPECT_EQ(m.substr(0, FtnHeaderBytes), header);
  // The literal is broken before CHRS because C is a hex digit and would be read as part of the
  // \x01 escape. The offset of 60 minutes appears as 0100, the serial as eight hex digits.
  EXPECT_EQ(m.substr(FtnHeaderBytes),
            "\x01MSGID: 21:1/101 694e2a95\r\x01" "CHRS: CP437 2\r\x01TZUTC: 0100\r`!Hello `$World\r\r"
            "--- SAGE-Post v2.2\r * Origin: The Wisdom BBS (21:1/101)\r" + std::string(1, '\0'));

  // And read back as the network's copy would be.
  FtnMessage back;
  ASSERT_EQ(Decode(m, back), FtnProblem::None);
  EXPECT_EQ(back.From, "Jane Doe");
  EXPECT_EQ(back.To, "Sysop Sam");
  EXPECT_EQ(back.Line, "`!Hello `$World");
  EXPECT_EQ(back.MsgId, "21:1/101 694e2a95");
  EXPECT_EQ(back.Attribute, FtnLocal);

  // A point other than 0 shows up in the MSGID, in the Origin line and in a header word of its
  // own; the point 0 above is left out of the text. An offset of -300 minutes is five hours,
  // written -0500.
  p.Address = FtnAddress{2, 5020, 999, 7};
  p.UtcOffsetMinutes = -300;
  p.From = Text(std::string(40, 'F'));
  m = Bytes(out, EncodeFtnPosting(p, out, sizeof out));
  // Writing is stricter than reading: 40 letters are cut to 35 so that the NUL fits, while the
  // decoder also takes a name that fills all 36 bytes.
  EXPECT_EQ(m.substr(0, 36), std::string(35, 'F') + std::string(1, '\0')) << "a name keeps its NUL";
  EXPECT_NE(m.find("\x01MSGID: 2:5020/999.7 694e2a95\r"), std::string::npos);
  EXPECT_NE(m.find("\x01TZUTC: -0500\r"), std::string::npos);
  EXPECT_NE(m.find(" * Origin: The Wisdom BBS (2:5020/999.7)\r"), std::string::npos);
  EXPECT_EQ(WordAt(m, FtnOrigPointOffset), 7);
}

// Line is the first line that is neither empty nor machinery, and machinery is skipped wherever it
// stands. AREA: counts as machinery just on the first line of the body. A tear line is three
// dashes, alone or followed by a blank, so five dashes are text, and so is a line of blanks. A
// body without text gives an empty Line.
TEST(FtnMessage, TheFirstLineOfTextIsThePosting) {
  struct Case {
    const char* Name;
    std::string Body;
    std::string Line;
  };
  // Of an escape sequence only the control byte goes: ESC [2J becomes the plain text [2J.
  const Case cases[] = {
      {"AfterTheKludges", "\x01MSGID: 1:2/3 1\r\x01PID: X\rText\r\r--- \r", "Text"},
      {"AnAreaLineFirst", "AREA:WISDOM\r\x01MSGID: 1:2/3 1\rText\r", "Text"},
      {"AnAreaLineLaterIsText", "\x01MSGID: 1:2/3 1\rAREA:WISDOM\r", "AREA:WISDOM"},
      {"EmptyLinesSkipped", "\r\rFirst\rSecond\r", "First"},
      {"MachineryAnywhere", "--- tear\r * Origin: o (1:2/3)\rSEEN-BY: 1/2\r\x01PATH: 1/2\rReal\r", "Real"},
      {"DashesAreNoTear", "----- dashes\r", "----- dashes"},
      {"ATearWithoutText", "---\rAfter\r", "After"},
      {"LineFeedsEndLinesToo", "Text\r\n--- \r", "Text"},
      {"LineFeedsAlone", "\nUnix\nwritten\n", "Unix"},
      {"ControlBytesDropped", "Tab\there\x07\x1b[2J\r", "Tabhere[2J"},
      {"BlanksAreText", "   \rNext\r", "   "},
      {"OnlyMachinery", "\x01MSGID: 1:2/3 1\r--- \r * Origin: x\r", ""},
      {"Nothing", "", ""},
      {"NoCrAtTheEnd", "Last words", "Last words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FtnMessage m;
    ASSERT_EQ(Decode(Stored("A", "B", "", 0, c.Body), m), FtnProblem::None);
    EXPECT_EQ(m.Line, c.Line);
  }
}

TEST(FtnMessage, TheSendersAddressIsInTheMsgId) {
  struct Case {
    std::string Body;
    std::string Id;
    bool Known;
    std::string Address;
  };
  // The id is kept as written, less the blanks before it, and the address is read from its front:
  // a domain such as @testnet is passed over and a point of 0 dropped. An id that starts with no
  // full address is kept all the same, with MsgIdAddressKnown false. The first of two MSGID lines
  // counts, and one after the text still does.
  const Case cases[] = {
      {"\x01MSGID: 21:1/101 0000abcd\r", "21:1/101 0000abcd", true, "21:1/101"},
      {"\x01MSGID: 21:1/101.5@testnet 1\r", "21:1/101.5@testnet 1", true, "21:1/101.5"},
      {"\x01MSGID:   2:5020/999.0 1\r", "2:5020/999.0 1", true, "2:5020/999"},
      {"\x01MSGID: <1234@news.example> 1\r", "<1234@news.example> 1", false, ""},
      {"\x01MSGID: 21:1 x\r", "21:1 x", false, ""},
      {"Text\r\x01MSGID: 21:1/9 2\r", "21:1/9 2", true, "21:1/9"},
      {"\x01MSGID: 1:1/1 1\r\x01MSGID: 2:2/2 2\r", "1:1/1 1", true, "1:1/1"},
      {"Text\r", "", false, ""},
      {"\x01MSGID:", "", false, ""},  // nothing after it, at the very end of the body
      {"\x01MSGID:\r", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    FtnMessage m;
    ASSERT_EQ(Decode(Stored("A", "B", "", 0, c.Body), m), FtnProblem::None);
    EXPECT_EQ(m.MsgId, c.Id);
    EXPECT_EQ(m.MsgIdAddressKnown, c.Known);
    // MsgIdAddress means something just when the flag is set, so otherwise its content is not
    // judged.
    if (c.Known) {
      EXPECT_EQ(FtnAddressText(m.MsgIdAddress), c.Address);
    }
  }
}

TEST(FtnMessage, WhatIsNoMessage) {
  FtnMessage m;
  // One whole message, cut to three lengths below: a byte short of the header, the header exactly,
  // and everything but the closing NUL.
  std::string whole = Stored("From", "To", "01 Jan 25  00:00:00", 0, "Text\r");
  EXPECT_EQ(Decode("", m), FtnProblem::ShorterThanHeader);
  EXPECT_EQ(Decode(whole.substr(0, FtnHeaderBytes - 1), m), FtnProblem::ShorterThanHeader);
  EXPECT_EQ(Decode(whole.substr(0, FtnHeaderBytes), m), FtnProblem::NoEnd) << "a header alone has no end";
  EXPECT_EQ(Decode(whole.substr(0, whole.size() - 1), m), FtnProblem::NoEnd) << "the NULs in the header do not count";
  EXPECT_EQ(Decode(whole, m), FtnProblem::None);
  EXPECT_EQ(Decode(whole + "trailing bytes", m), FtnProblem::None) << "what follows the NUL is no business of the message";
  EXPECT_EQ(m.Line, "Text");

  // Names that fill their room without a NUL are taken whole; garbage after a NUL never.
  std::string full = Stored(std::string(36, 'N'), "To", "", 0, "x\r");
  // The 36 letters leave no NUL between From and To, so the decoder has to stop at the end of the
  // field, or the name would run on into "To".
  ASSERT_EQ(Decode(full, m), FtnProblem::None);
  EXPECT_EQ(m.From, std::string(36, 'N'));
  ASSERT_EQ(Decode(Stored("Ann", "Bo", "", 0, "x\r", "GARBAGE\x01\x02"), m), FtnProblem::None);
  EXPECT_EQ(m.From, "Ann");
  EXPECT_EQ(m.To, "Bo");
  ASSERT_EQ(Decode(Stored("Esc\x1b[2J", "Bell\x07", "", 0, "x\r"), m), FtnProblem::None);
  EXPECT_EQ(m.From, "Esc[2J") << "control bytes dropped";
  EXPECT_EQ(m.To, "Bell");
}

TEST(FtnMessage, DatesInBothForms) {
  struct Case {
    const char* Text;
    bool Parses;
    ClockDate Date;
  };
  // Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s: 80 is 1980, 79 is 2079. The day
  // must exist in its year, so 29 Feb passes in 2024 and fails in 2025. The weekday is not
  // compared with the date: 5 Feb 99 was a Friday, and "Mon" is accepted.
  const Case cases[] = {
      {"26 Dec 26  04:05:06", true, {2026, 12, 26}},
      {"01 Jan 80  00:00:00", true, {1980, 1, 1}},
      {"31 dec 79  23:59:59", true, {2079, 12, 31}},
      {"Sat 26 Dec 26 04:05", true, {2026, 12, 26}},
      {"Mon  5 Feb 99 10:00", true, {1999, 2, 5}},
      {" 5 Feb 99  10:00:00", true, {1999, 2, 5}},
      {"29 Feb 24  00:00:00", true, {2024, 2, 29}},
      {"29 Feb 25  00:00:00", false, {}},
      {"31 Apr 25  00:00:00", false, {}},
      {"00 Jan 25  00:00:00", false, {}},
      {"26 Foo 26  04:05:06", false, {}},
      {"26 Dec 2026 04:05:06", false, {}},
      {"26 Dec", false, {}},
      {"", false, {}},
      {"yesterday", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ClockDate d;
    ASSERT_EQ(ParseFtsDate(c.Text, d), c.Parses);
    if (c.Parses) {
      EXPECT_TRUE(d.Year == c.Date.Year && d.Month == c.Date.Month && d.Day == c.Date.Day)
          << d.Year << "-" << d.Month << "-" << d.Day;
    }
  }
  EXPECT_EQ(FtsDateTime({2026, 12, 26}, {4, 5, 6, 0}), "26 Dec 26  04:05:06");
  EXPECT_EQ(FtsDateTime({2000, 1, 5}, {23, 59, 9, 0}), "05 Jan 00  23:59:09");
  // Minutes are split into hours and minutes without a plus sign: 330 is 5 * 60 + 30 and gives
  // 0530, and -210 gives -0330.
  EXPECT_EQ(TzutcText(0), "0000");
  EXPECT_EQ(TzutcText(330), "0530");
  EXPECT_EQ(TzutcText(-210), "-0330");
}

TEST(FtnMessage, TextThatReadsAsMachineryIsDefacedOnTheWayOut) {
  // One character becomes a plus and the length stays. Three dashes inside a line, or four at its
  // start, are no tear line and pass unchanged. AREA: can pass too, since it is machinery just on
  // the first line of a body, and a posting's body starts with its MSGID.
  const std::pair<const char*, const char*> cases[] = {
      {"--- not my tear line", "-+- not my tear line"},
      {"---", "-+-"},
      {" * Origin: nowhere", " + Origin: nowhere"},
      {"SEEN-BY: 1/1", "SEEN+BY: 1/1"},
      {"---- four dashes", "---- four dashes"},
      {"Hello --- world", "Hello --- world"},
      {"AREA:ELSEWHERE", "AREA:ELSEWHERE"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(NetworkSafeLine(in), out) << in;
}

TEST(FtnAddress, ParsedWholeOrNotAtAll) {
  const std::pair<const char*, const char*> good[] = {
      {"21:1/101", "21:1/101"}, {"2:5020/999.7", "2:5020/999.7"}, {"1:1/0", "1:1/0"},
      {"65535:65535/65535.65535", "65535:65535/65535.65535"}, {"21:1/101.0", "21:1/101"}};
  for (auto [text, back] : good) {
    FtnAddress a;
    ASSERT_TRUE(ParseFtnAddress(text, a)) << text;
    EXPECT_EQ(FtnAddressText(a), back);
  }
  // The whole text must be the address, so blanks around it and a domain behind it fail here,
  // though a MSGID may carry a domain. 65536 no longer fits 16 bits, zone 0 is refused while node
  // 0 is accepted above, and 000001 has too many digits although its value is 1.
  for (const char* bad : {"", "21", "21:1", "21:1/", "0:1/1", "21:1/101.", "21:1/101 ", " 21:1/101", "21:1/101@fido",
                          "21:1/65536", "21:-1/5", "21:1/1x", "a:b/c", "21:1/000001"}) {
    FtnAddress a;
    EXPECT_FALSE(ParseFtnAddress(bad, a)) << bad;
  }
}

TEST(EchoMarkFile, KeepsWhatWasTaken) {
  EchoMark mark;
  mark.AreaTime = FileStamp{1766725269, 123456789};
  mark.Last = 123;
  mark.LastId = MakeEchoId("21:1/102 0000abcd");
  mark.Serial = 0x694e2a95;
  // Ids 0 to 39 go into a list that drops its oldest when full. What remains is 8 to 39, 32 ids,
  // and the checks below stand on both sides of that edge.
  for (int i = 0; i < 40; ++i) AddEchoTaken(mark, "21:1/102 " + std::to_string(i));
  EXPECT_EQ(mark.TakenCount, EchoTakenKept);
  EXPECT_FALSE(EchoTaken(mark, "21:1/102 7")) << "the oldest went";
  EXPECT_TRUE(EchoTaken(mark, "21:1/102 8"));
  EXPECT_TRUE(EchoTaken(mark, "21:1/102 39"));
  EXPECT_FALSE(EchoTaken(mark, "")) << "no MSGID is never a copy";

  char bytes[EchoMarkRoom];
  std::string text(bytes, EncodeEchoMark(mark, bytes));
  // An id contains a blank itself, so it has to run to the end of its line: "last 123 21:1/102
  // 0000abcd" is the number 123 and the id "21:1/102 0000abcd". The taken ids follow oldest first,
  // which keeps the dropping order across a save.
  const std::string head =
      "SAGE-Post echomail mark\narea-time 1766725269 123456789\nown-time 0 0\nlast 123 21:1/102 0000abcd\n"
      "serial 694e2a95\ntaken 21:1/102 8\ntaken 21:1/102 9\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EchoMark back;
  ASSERT_TRUE(DecodeEchoMark(text, back));
  EXPECT_TRUE(SameStamp(back.AreaTime, mark.AreaTime));
  EXPECT_EQ(back.Last, 123u);
  EXPECT_EQ(back.LastId.View(), "21:1/102 0000abcd");
  EXPECT_EQ(back.Serial, 0x694e2a95u);
  ASSERT_EQ(back.TakenCount, EchoTakenKept);
  EXPECT_EQ(back.Taken[0].View(), "21:1/102 8");
  EXPECT_EQ(back.Taken[EchoTakenKept - 1].View(), "21:1/102 39");

  // In turn: no text, a wrong title, a title without its line end, a word for a number, a stamp
  // lacking its second number, a serial of ten digits where eight are written, and a number past
  // 32 bits.
  for (const char* bad : {"", "something else\n", "SAGE-Post echomail mark", "SAGE-Post echomail mark\nlast x\n",
                          "SAGE-Post echomail mark\narea-time 1\n", "SAGE-Post echomail mark\nserial 1234567890\n",
                          "SAGE-Post echomail mark\nlast 99999999999\n"}) {
    EchoMark m;
    // Set beforehand so that the 0 afterwards proves the decoder cleared the mark, not that it
    // left it untouched.
    m.Last = 7;
    EXPECT_FALSE(DecodeEchoMark(bad, m)) << bad;
    EXPECT_EQ(m.Last, 0u) << "nothing is kept of a bad mark";
  }
  EchoMark m;
  ASSERT_TRUE(DecodeEchoMark("SAGE-Post echomail mark\nlast 5\nlater 1\n", m)) << "unknown lines are passed over";
  EXPECT_EQ(m.Last, 5u);
  // The id after the number is optional: "last 5" alone is a valid line and leaves LastId empty.
  EXPECT_EQ(m.LastId.Length, 0);
}

// The area as the door meets it: a scratch board, an area beside it, this
// BBS at 21:1/101.
class EchoArea : public BoardTest {
 protected:
  // The base class goes first because the area is made inside its Dir. Address and AddressText
  // hold the same address in two forms, so a test that changes one must change the other.
  void SetUp() override {
    BoardTest::SetUp();
    Area = Dir + "/area";
    fs::create_directory(Area);
    FtnSettings = FtnSettingsRecord{};
    FtnSettings.On = true;
    std::strcpy(FtnSettings.Area, Area.c_str());
    FtnSettings.Address = FtnAddress{21, 1, 101, 0};
    FtnSettings.AddressText = "21:1/101";
    FtnSettings.Origin = "Test BBS";
    CreateDefaultBoard();
  }
  void TearDown() override {
    // The settings are global and outlive the test; left as they are, they would hand this area's
    // path to the next one.
    FtnSettings = FtnSettingsRecord{};
    BoardTest::TearDown();
  }
  void Put(uint32_t n, const std::string& bytes, bool old = true) const {
    std::string path = Area + "/" + std::to_string(n) + ".msg";
    // The unnamed stream is closed at the end of this statement, so the bytes are written before
    // Age sets the time. A write after Age would stamp the file with the present again.
    std::ofstream(path, std::ios::binary) << bytes;
    if (old) Age(path);
  }
  // Long ago, and always the same moment: no tosser is at it any more.
  static void Age(const std::string& path) {
    // The first entry is the access time, the second the modification time. Being fixed and not
    // counted back from now, the moment can be given to the area twice, and the two stamps are
    // then equal.
    timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  // An empty msgid leaves the whole MSGID line out, which is not the same as a line with nothing
  // in it. The default attribute lacks the Local bit, as on a message that came in from outside.
  static std::string FromNet(const std::string& text, const std::string& msgid, uint16_t attribute = FtnSent) {
    return Stored("Net Poster", "All", "20 Dec 25  09:00:00", attribute,
                  msgid.empty() ? text + "\r" : "\x01MSGID: " + msgid + "\r" + text + "\r");
  }
  // Each call loads the board, and so also looks at the area: it may take messages on and move the
  // mark. Postings run from oldest to newest, and the full board of these tests has nine, the
  // newest at index 8.
  std::vector<std::string> Texts() {
    LoadBoard();
    std::vector<std::string> t;
    for (const Posting& p : Board.Postings) t.emplace_back(p.Text.View());
    return t;
  }
  std::string Newest() { return Texts().back(); }
  // Read from disk, so it shows what the next load will go by. With no file the text is empty,
  // which does not decode, and Last comes back as 0.
  EchoMark MarkNow() const {
    std::ifstream in(EchoMarkFileName, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EchoMark m;
    DecodeEchoMark(s, m);
    return m;
  }
  std::string Area;
};

TEST_F(EchoArea, NetworkMessagesComeOnOnceOldestFirstAndLikeAPosting) {
  Put(2, FromNet("first", "21:1/102 00000001"));
  // This message and the next bear this BBS's own address, 21:1/101, in their MSGIDs and must not
  // come on. The second lacks the Local bit, so the address has to be enough by itself.
  Put(3, FromNet("mine, written here", "21:1/101 00000001", FtnLocal));
  Put(4, FromNet("another node of this BBS", "21:1/101 00000002"));
  // Too long on purpose: the board cuts the name to 32 letters, the addressee from 30 to 24 and
  // the text from 90 to 75. Number 6 stays free below, as gaps between numbers must not end the
  // reading.
  Put(5, Stored(std::string(40, 'L'), std::string(30, 'T'), "not a date", FtnSent, "\x01MSGID: 2:2/2 9\r" +
                std::string(90, 'x') + "\r"));
  Put(7, FromNet("second", ""));
  std::vector<std::string> t = Texts();
  EXPECT_EQ(t[6], "first");
  EXPECT_EQ(t[7], std::string(75, 'x'));
  EXPECT_EQ(t[8], "second");
  const Posting& p = Board.Postings[7];
  EXPECT_EQ(p.From, std::string(32, 'L'));
  EXPECT_EQ(p.To, std::string(24, 'T'));
  EXPECT_EQ(p.Date, DateText()) << "today, when the header's date does not parse";
  EXPECT_EQ(Board.Postings[6].Date, "12/20/25");
  EXPECT_EQ(Board.Postings[6].From, "Net Poster");
  EXPECT_EQ(Board.Postings[6].To, "All");
  EchoMark m = MarkNow();
  EXPECT_EQ(m.Last, 7u);
  EXPECT_TRUE(EchoTaken(m, "21:1/102 00000001"));
  EXPECT_TRUE(EchoTaken(m, "2:2/2 9"));

  // Loaded again, nothing is taken twice.
  EXPECT_EQ(Texts(), t);
  // "second" has no MSGID, so the list of taken ids cannot hold it back on this load; the mark's
  // number 7 must, while 8 lies above it and comes on.
  Put(8, FromNet("third", "21:1/103 00000001"));
  t = Texts();
  EXPECT_EQ(t[7], "second");
  EXPECT_EQ(t[8], "third");
}

TEST_F(EchoArea, CopiesOfOneMessageComeOnOnce) {
  Put(2, FromNet("said once", "21:1/102 0000beef"));
  Put(3, FromNet("said once", "21:1/102 0000beef"));
  std::vector<std::string> t = Texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "said once"), 1) << "two copies in one look";
  // Number 4 lies above the mark and would come on by its number; the MSGID remembered from the
  // earlier load holds it back.
  Put(4, FromNet("said once", "21:1/102 0000beef"));
  Put(5, FromNet("said again without MSGID", ""));
  Put(6, FromNet("said again without MSGID", ""));
  t = Texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "said once"), 1) << "a copy after the first was taken";
  EXPECT_EQ(std::count(t.begin(), t.end(), "said again without MSGID"), 2) << "no MSGID, no telling them apart";
  EXPECT_EQ(t[8], "said again without MSGID");
}

TEST_F(EchoArea, ARenumberedAreaIsReadOnAfterTheLastMessageTaken) {
  Put(10, FromNet("ten", "21:1/102 0000000a"));
  Put(11, FromNet("eleven", "21:1/102 0000000b"));
  ASSERT_EQ(Newest(), "eleven");
  // The tosser's maintenance purges and renumbers from 2; two more arrive after.
  fs::remove(Area + "/10.msg");
  fs::remove(Area + "/11.msg");
  // By number nothing here looks new, since 5 is below the 11 in the mark. The MSGIDs must tell
  // that "ten" and "eleven" were taken before, so that 4 and 5 alone come on.
  Put(2, FromNet("ten", "21:1/102 0000000a"));
  Put(3, FromNet("eleven", "21:1/102 0000000b"));
  Put(4, FromNet("twelve", "21:1/102 0000000c"));
  Put(5, FromNet("thirteen", "21:1/102 0000000d"));
  std::vector<std::string> t = Texts();
  EXPECT_EQ(t[5], "ten");
  EXPECT_EQ(t[6], "eleven");
  EXPECT_EQ(t[7], "twelve");
  EXPECT_EQ(t[8], "thirteen");
  // Last may go down: it follows the area's new numbering, here from 11 to 5.
  EXPECT_EQ(MarkNow().Last, 5u);

  // Renumbered so that the numbers still reach past the mark: the last
  // message looked at is no longer under its number.
  for (int n = 2; n <= 5; ++n) fs::remove(Area + "/" + std::to_string(n) + ".msg");
  Put(2, FromNet("twelve", "21:1/102 0000000c"));
  Put(3, FromNet("thirteen", "21:1/102 0000000d"));
  // The mark says 5 and means "thirteen", but 5.msg is now "new 5". Going on from the number alone
  // would start at 6 and lose "new 4" and "new 5", so the id found under the number must be
  // compared with LastId.
  for (int n = 4; n <= 7; ++n) Put(static_cast<uint32_t>(n), FromNet("new " + std::to_string(n), "21:1/104 " + std::to_string(n)));
  t = Texts();
  EXPECT_EQ(t[4], "thirteen");
  EXPECT_EQ(t[5], "new 4");
  EXPECT_EQ(t[8], "new 7");
}

TEST_F(EchoArea, AMessageStillBeingWrittenWaitsForTheNextLoad) {
  Put(2, FromNet("before", "21:1/102 1"));
  std::string whole = FromNet("in the making", "21:1/102 2");
  Put(3, whole.substr(0, 100), false);  // the tosser is at it this very moment
  Put(4, FromNet("after", "21:1/102 3"));
  std::vector<std::string> t = Texts();
  EXPECT_EQ(t[8], "before") << "nothing at or after a message in the making";
  EXPECT_EQ(MarkNow().Last, 2u);
  EXPECT_EQ(MarkNow().AreaTime.Seconds, 0) << "the area is looked at again";
  // Rewriting an existing file leaves the directory's time alone, so the area's stamp cannot tell
  // of this change. The 0 kept in the mark is what makes the next load look again.
  Put(3, whole);
  t = Texts();
  EXPECT_EQ(t[6], "before");
  EXPECT_EQ(t[7], "in the making");
  EXPECT_EQ(t[8], "after");
}

// One load meets 1100 messages, 2 to 1101, and must end with the last nine, 1093 to 1101. The
// order has to be that of the numbers: sorted as names, 999.msg would come after 1101.msg.
TEST_F(EchoArea, MoreMessagesThanOneListingHolds) {
  for (uint32_t n = 2; n <= 1101; ++n) Put(n, FromNet("message " + std::to_string(n), "21:1/102 " + std::to_string(n)));
  std::vector<std::string> t = Texts();
  for (int k = 0; k < 9; ++k) EXPECT_EQ(t[k], "message " + std::to_string(1093 + k));
  EXPECT_EQ(MarkNow().Last, 1101u);
}

TEST_F(EchoArea, NothingChangedNothingIsRead) {
  Put(2, FromNet("once", "21:1/102 1"));
  // Comes after Put, since creating a file stamps the directory with the present. Set back, the
  // area counts as settled and the load keeps its time in the mark.
  Age(Area);
  ASSERT_EQ(Newest(), "once");
  EchoMark m = MarkNow();
  ASSERT_NE(m.AreaTime.Seconds, 0) << "an area an hour old is settled";
  // A message the stamp does not show (as one written within the same
  // tick would be) is not looked for: the area's time is all that is read.
  Put(3, FromNet("hidden", "21:1/102 2"));
  // Gives the area the same stamp the mark already holds, although 3.msg is new.
  Age(Area);
  EXPECT_EQ(Newest(), "once");
  // Touched: read again.
  utimensat(AT_FDCWD, Area.c_str(), nullptr, 0);
  EXPECT_EQ(Newest(), "hidden");
}

TEST_F(EchoArea, AfterItsOwnPostingTheDoorOnlyLooksOnFromIt) {
  Put(2, FromNet("from afar", "21:1/102 1"));
  Age(Area);
  ASSERT_EQ(Newest(), "from afar");
  // SaveBoard takes the posting from this global and also sends it into the area, where 2 is the
  // highest number, so it becomes 3.msg.
  NewPosting = Posting{"Jane Doe", "ALL", " 8/10/95", "my own"};
  SaveBoard();
  ASSERT_TRUE(fs::exists(Area + "/3.msg"));
  EchoMark m = MarkNow();
  EXPECT_EQ(m.Last, 3u) << "the door's own message is known";
  struct stat st {};
  ASSERT_EQ(stat(Area.c_str(), &st), 0);
  // An area time equal to OwnTime says that the door itself made the last change the clock can
  // show. It does not prove that nothing followed, so a load still has to look for numbers past
  // Last.
  EXPECT_TRUE(SameStamp(m.OwnTime, FileStamp{st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec)}));

  // Loads write nothing: the mark stays as the posting left it.
  std::vector<uint8_t> before = FileBytes(EchoMarkFileName);
  EXPECT_EQ(Newest(), "my own");
  EXPECT_EQ(Newest(), "my own");
  EXPECT_EQ(FileBytes(EchoMarkFileName), before);

  // A tosser's message numbered after it within the same tick of the clock
  // leaves the area's time as it was; it is found all the same.
  Put(4, FromNet("right behind", "21:1/102 2"));
  // Creating 4.msg moved the directory's time on; this puts back the saved stamp to the
  // nanosecond, as if both files had come in one tick.
  timespec same[2] = {{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, Area.c_str(), same, 0), 0);
  EXPECT_EQ(Newest(), "right behind");
  EXPECT_EQ(MarkNow().Last, 4u);
}

TEST_F(EchoArea, ABoardThatCannotBeWrittenTakesNothing) {
  Put(2, FromNet("waiting", "21:1/102 1"));
  std::vector<uint8_t> board = FileBytes(BoardFileName);
  // A full disk (the file-size limit at nothing): the door ends as on every
  // board-file failure, the board as it was, the mark not moved on.
  EXPECT_EQ(EndInChild([] {
              // Run in a child process, so that the full disk and the door's end stay there and
              // this process can load the board normally afterwards.
              FillTheDisk();
              LoadBoard();
            }),
            101);
  EXPECT_EQ(FileBytes(BoardFileName), board);
  // A mark moved on while the board was not written would make later loads pass the message over,
  // and it would be lost.
  EXPECT_FALSE(fs::exists(EchoMarkFileName));
  EXPECT_EQ(Newest(), "waiting") << "the next load takes it";
}

TEST_F(EchoArea, PostingsGoOutAboveEveryNumberAndTheHighWaterMark) {
  auto send = [&](const char* text) {
    NewPosting = Posting{"Jane Doe", "ALL", " 8/10/95", text};
    SaveBoard();
  };
  send("into an empty area");
  EXPECT_TRUE(fs::exists(Area + "/2.msg")) << "1.msg is the tosser's";
  Put(7, FromNet("x", "21:1/102 1"));
  // The name counts, whatever its letter case and content: this is no valid message, yet the next
  // posting becomes 10.
  std::ofstream(Area + "/9.MSG") << "a tosser counts these too";
  send("above the highest");
  EXPECT_TRUE(fs::exists(Area + "/10.msg"));
  // crashmail's high-water mark: the reply-to field of 1.msg.
  std::string hwm = Stored("CrashMail II", "All", "", 0x0009, "");
  // The low byte is enough for 40. The next number is one above the larger of this mark and the
  // highest file, 10, hence 41.
  hwm[184] = 40;
  Put(1, hwm);
  send("above the high-water mark");
  EXPECT_TRUE(fs::exists(Area + "/41.msg"));

  FtnMessage m;
  std::ifstream in(Area + "/41.msg", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(Decode(bytes, m), FtnProblem::None);
  EXPECT_EQ(m.Line, "above the high-water mark");
  EXPECT_EQ(m.Attribute, FtnLocal);
  // Nine characters cover day, month and year, as in "26 Dec 26"; the time of day behind them
  // cannot be known beforehand.
  EXPECT_EQ(m.DateTime.View().substr(0, 9), FtsDateTime(Today(), ClockTime{}).View().substr(0, 9));
  // Each message its own MSGID number, rising.
  std::set<std::string> ids;
  for (const char* name : {"2.msg", "10.msg", "41.msg"}) {
    std::ifstream f(Area + "/" + name, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(Decode(b, m), FtnProblem::None);
    ids.insert(std::string(m.MsgId.View()));
  }
  // A set holds equal ids once, so a size of 3 means that all three differ.
  EXPECT_EQ(ids.size(), 3u);
  std::vector<std::string> t = Texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "above the high-water mark"), 1) << "the door's own are not taken back";
  // The door wrote 10.msg and 41.msg before any load had looked at 7.msg. It still comes on, so
  // sending a posting must not move the mark past numbers not yet read.
  EXPECT_EQ(t[8], "x") << "the network's come on when the board is next loaded";
}

TEST_F(EchoArea, WritersAtOnceNeverTakeOneNumber) {
  // Without the board's lock between them: the area alone keeps them apart.
  constexpr int Writers = 4, Each = 25;
  std::vector<pid_t> pids;
  for (int w = 0; w < Writers; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < Each; ++i)
        SendEchomail(Posting{"Writer", "ALL", " 8/10/95", Text(("writer " + std::to_string(w) + " #" + std::to_string(i)).c_str())});
      // Leaves at once, so that the child neither goes on with the rest of the test nor writes out
      // again what the test runner had buffered before the fork.
      _exit(0);
    }
    pids.push_back(pid);
  }
  // All writers must have ended before the area is listed, or a file might be met half written.
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> texts;
  int files = 0;
  // Every entry must decode, so a leftover or partial file fails here too. 4 writers with 25
  // messages each make 100 files, and 100 different texts show that no number was used twice.
  for (auto& e : fs::directory_iterator(Area)) {
    std::ifstream f(e.path(), std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    FtnMessage m;
    ASSERT_EQ(Decode(b, m), FtnProblem::None) << e.path() << " is whole";
    texts.insert(std::string(m.Line.View()));
    ++files;
  }
  EXPECT_EQ(files, Writers * Each);
  EXPECT_EQ(texts.size(), static_cast<size_t>(Writers * Each)) << "none overwrote another";
}

}  // namespace
