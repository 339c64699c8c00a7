// One board across many BBSes, carried by the sysop's own FTN tosser and
// mailer through an echomail area stored as *.MSG (setup/ftnsettings.h):
// every posting saved here becomes a new message in the area, which the
// tosser sends out; the messages it brings in from the network come onto
// the board as postings. Without an area set, nothing here acts.
//
// What has been taken is kept in a small file beside the board, under the
// board's own lock, so all nodes of a BBS take each message once:
//   SAGE-Post echomail mark
//   area-time 1766725269 123456789    the area's modification time when last read whole
//   own-time 1766725270 5000000        its time just after this BBS's last posting went in
//   last 123 21:1/102 0000abcd         every message up to 123.msg is done; its MSGID
//   serial 694e2a95                   the last MSGID number this BBS gave out
//   taken 21:1/102 0000abcd           the MSGIDs of the last postings taken
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/board.h"
#include "platform/files/directory.h"

inline constexpr const char* EchoMarkFileName = "SAGEPOST.FTN";

// A MSGID as kept in the mark: its value ("21:1/102 0000abcd"), cut to the room.
constexpr int EchoIdMax = 72;
struct EchoId {
  uint8_t Length = 0;
  char Chars[EchoIdMax] = {};
  std::string_view View() const { return {Chars, Length}; }
};
EchoId MakeEchoId(std::string_view msgId);

constexpr int EchoTakenKept = 32;
struct EchoMark {
  FileStamp AreaTime;  // zero: look at the area again at the next load
  // The area's time just after this BBS's own posting went in, when that
  // was the only news: the next load then only looks on from it.
  FileStamp OwnTime;
  uint32_t Last = 0;
  EchoId LastId;
  uint32_t Serial = 0;
  int TakenCount = 0;
  EchoId Taken[EchoTakenKept];  // oldest first
};
// Room for the longest mark file.
constexpr size_t EchoMarkRoom = 4096;
size_t EncodeEchoMark(const EchoMark& mark, char (&out)[EchoMarkRoom]);
// False for anything but a mark file (the mark is then all zero).
bool DecodeEchoMark(std::string_view bytes, EchoMark& mark);
// Whether the id is among the taken, and its adding (the oldest goes).
bool EchoTaken(const EchoMark& mark, std::string_view msgId);
void AddEchoTaken(EchoMark& mark, std::string_view msgId);

// LoadBoard's first step: when the area has changed since it was last read,
// under the board's exclusive lock, each message that came from the network
// and was not taken before is pushed onto the board file, oldest first.
void TakeEchomail();
// SaveBoard's last step, under the board's lock: the posting just saved goes
// into the area as a new message. A failure is logged; the board keeps it.
void SendEchomail(const Posting& posting);
