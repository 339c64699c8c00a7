// One drop file of each line-based format as its BBS writes it, and the
// caller fields it gives.
#pragma once
#include <string>
#include <vector>

#include "setup/doorstate.h"

namespace {

const std::vector<std::string> DoorSysLines = {
    "COM1:",
    "38400",
    "8",
    "2",
    "38400",
    "Y",
    "N",
    "Y",
    "Y",  // 1-9
    "Ada Lovelace",
    "London, UK",
    "555-0100",
    "555-0199",
    "",  // 10-14
    "110",
    "42",
    "01/15/94",
    "2700",
    "45",
    "GR",
    "24",
    "N",  // 15-22
    "1,2,3",
    "1",
    "12/31/99",
    "7",
    "Z",
    "0",
    "3",
    "120",
    "9999",  // 23-31
    "12/10/15",
    "/bbs/data/",
    "/bbs/files/",
    "Sysop",  // 32-35
    "Countess",
    "00:00",
    "Y",
    "Y",
    "Y",  // 36-40
};

inline void DoorSysFields(DoorRecord& e) {
  e.ComPort = 1;
  e.BaudRate = 38400;
  e.NodeNumber = 2;
  e.UserName = "Ada Lovelace";
  e.Location = "London, UK";
  e.PhoneNumber = "555-0100";
  e.SecurityLevel = 110;
  e.MinutesLeft = 45;
  e.GraphicsMode = true;
  e.Alias = "Countess";
  e.ErrorCorrecting = true;
}

const std::vector<std::string> DorinfoLines = {
    "BLACK CAT BBS",
    "Grace",
    "Hopper",
    "COM2",
    "19200 BAUD,N,8,1",
    "0",
    "ALAN",
    "TURING",
    "Wilmslow, UK",
    "1",
    "50",
    "30",
    "-1",
};

inline void DorinfoFields(DoorRecord& e) {
  e.ComPort = 2;
  e.BaudRate = 19200;
  e.UserName = "ALAN TURING";
  e.Alias = "ALAN TURING";
  e.Location = "Wilmslow, UK";
  e.GraphicsMode = true;
  e.SecurityLevel = 50;
  e.MinutesLeft = 30;
}

inline std::vector<std::string> CallinfoFile() {
  std::vector<std::string> lines(36, "X");
  lines[0] = "Linus Torvalds";
  lines[1] = "3";
  lines[2] = "Helsinki";
  lines[3] = "20";
  lines[4] = "90";
  lines[5] = "COLOR";
  lines[16] = "555-0142";
  lines[28] = "COM1";
  lines[32] = "MNP/V42bis";
  lines[34] = "3";
  return lines;
}
const std::vector<std::string> CallinfoLines = CallinfoFile();

inline void CallinfoFields(DoorRecord& e) {
  e.UserName = "Linus Torvalds";
  e.Alias = "Linus Torvalds";
  e.BaudRate = 9600;
  e.Location = "Helsinki";
  e.SecurityLevel = 20;
  e.MinutesLeft = 90;
  e.GraphicsMode = true;
  e.PhoneNumber = "555-0142";
  e.ComPort = 1;
  e.ErrorCorrecting = true;
  e.NodeNumber = 3;
}

const std::vector<std::string> ChainLines = {
    "1",
    "THE CAPTAIN",
    "Grace Hopper",
    "",
    "31",
    "F",
    "2000.00",
    "01/01/94",
    "80",
    "25",
    "255",
    "0",
    "1",
    "1",
    "0",
    "    2700.00",
    "/wwiv/gfiles/",
    "/wwiv/data/",
    "050123.LOG",
    "38400",
    "1",
    "WWIV BBS",
    "0",
};

inline void ChainFields(DoorRecord& e) {
  e.Alias = "THE CAPTAIN";
  e.UserName = "Grace Hopper";
  e.SecurityLevel = 255;
  e.GraphicsMode = true;
  e.MinutesLeft = 45;
  e.BaudRate = 38400;
  e.ComPort = 1;
}

inline std::vector<std::string> SfdoorsFile() {
  std::vector<std::string> lines(25, "0");
  lines[0] = "12";
  lines[1] = "Margaret Hamilton";
  lines[2] = "APOLLO";
  lines[3] = "Margaret";
  lines[4] = "14400";
  lines[5] = "2";
  lines[6] = "75";
  lines[8] = "/sf/";
  lines[9] = "TRUE";
  lines[10] = "40";
  lines[20] = "TRUE";
  lines[23] = "3";
  return lines;
}
const std::vector<std::string> SfdoorsLines = SfdoorsFile();

inline void SfdoorsFields(DoorRecord& e) {
  e.UserName = "Margaret Hamilton";
  e.Alias = "Margaret Hamilton";
  e.BaudRate = 14400;
  e.ComPort = 2;
  e.MinutesLeft = 75;
  e.GraphicsMode = true;
  e.SecurityLevel = 40;
  e.ErrorCorrecting = true;
  e.NodeNumber = 3;
}

const std::vector<std::string> TribbsLines = {
    "5",
    "Donald Knuth",
    "TAOCP",
    "100",
    "N",
    "Y",
    "55",
    "555-0117",
    "Stanford, CA",
    "01/10/38",
    "4",
    "3",
    "57600",
    "57600",
    "Y",
    "Y",
    "TriBBS Test",
    "The Sysop",
    "Don",
};

inline void TribbsFields(DoorRecord& e) {
  e.UserName = "Donald Knuth";
  e.SecurityLevel = 100;
  e.GraphicsMode = true;
  e.MinutesLeft = 55;
  e.NodeNumber = 4;
  e.ComPort = 3;
  e.BaudRate = 57600;
  e.ErrorCorrecting = true;
  e.Alias = "Don";
}

// DOOR32.SYS as each BBS writes it. Synchronet (xtrn_sec.cpp, a socket
// door): comm type 2 and its duplicate of the caller's socket, the DTE rate,
// "Synchronet BBS for <platform>  Version <v><revision>", the user number,
// the real name, the name the door is to use (the alias unless "Use Real
// Names"), the level, the minutes left, 1 for ANSI, the node; LF line ends,
// since it marks a DOOR32.SYS door native.
const std::vector<std::string> Door32SynchronetLines = {
    "2", "7", "38400", "Synchronet BBS for Linux  Version 3.20a", "12", "Ada Lovelace", "Countess", "50", "59",
    "1", "3",
};

inline void Door32SynchronetFields(DoorRecord& e) {
  e.UserName = "Ada Lovelace";
  e.Alias = "Countess";
  e.BaudRate = 38400;
  e.SecurityLevel = 50;
  e.MinutesLeft = 59;
  e.GraphicsMode = true;
  e.NodeNumber = 3;
}

// WWIV 5 on Linux (bbs/dropfile.cpp): comm type 0 whatever the caller, the
// telnet socket's descriptor, the modem speed, "WWIV " and its version, the
// user number, the real name, the handle, the SL, 60 times the minutes left,
// 1 for ANSI, the instance; LF line ends.
const std::vector<std::string> Door32WwivLines = {
    "0", "5", "38400", "WWIV 5.9.0.3692", "1", "Grace Hopper", "THE CAPTAIN", "255", "3540", "1", "1",
};

inline void Door32WwivFields(DoorRecord& e) {
  e.UserName = "Grace Hopper";
  e.Alias = "THE CAPTAIN";
  e.BaudRate = 38400;
  e.SecurityLevel = 255;
  e.MinutesLeft = 59;
  e.GraphicsMode = true;
  e.NodeNumber = 1;
}

// ENiGMA½ (core/dropfile.js): comm type 2 with the handle -1 (it shares no
// descriptor), 115200, the board's name, the user id, the real name, the
// user name, the legacy security level, a fixed 546 minutes, 1 for ANSI,
// the node; CR LF line ends, the file named door32.sys.
const std::vector<std::string> Door32EnigmaLines = {
    "2", "-1", "115200", "Xibalba", "4", "Linus Torvalds", "torvalds", "10", "546", "1", "2",
};

inline void Door32EnigmaFields(DoorRecord& e) {
  e.UserName = "Linus Torvalds";
  e.Alias = "torvalds";
  e.BaudRate = 115200;
  e.SecurityLevel = 10;
  e.MinutesLeft = 546;
  e.GraphicsMode = true;
  e.NodeNumber = 2;
}

// Mystic on Linux (bbs_doors.pas): comm type 2 for a remote caller with the
// handle 0 (the caller is on standard input and output), the baud rate,
// "Mystic " and its version, the user number, the real name, the handle,
// the security level, the minutes left, the graphics setting, the node; the
// system's line ends (LF), door32.sys in the node's temporary directory.
const std::vector<std::string> Door32MysticLines = {
    "2", "0", "38400", "Mystic 1.12 A48", "3", "Margaret Hamilton", "margaret", "20", "87", "1", "2",
};

inline void Door32MysticFields(DoorRecord& e) {
  e.UserName = "Margaret Hamilton";
  e.Alias = "margaret";
  e.BaudRate = 38400;
  e.SecurityLevel = 20;
  e.MinutesLeft = 87;
  e.GraphicsMode = true;
  e.NodeNumber = 2;
}

}  // namespace
