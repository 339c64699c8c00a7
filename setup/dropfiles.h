// The drop-file readers: each learns the caller from the file its BBS family
// writes in DoorState.DropFileDir, or ends the program with the fatal set-up
// report when the file is missing, cannot be opened or cannot be read.
#pragma once
#include "platform/base/text.h"

void ReadDoorSys();      // "GAP": DOOR.SYS
void ReadDorinfo1Def();  // "RBBS": DORINFO1.DEF
void ReadCallinfoBbs();  // "WC": CALLINFO.BBS
void ReadChainTxt();     // "WWIV": CHAIN.TXT
void ReadSfdoorsDat();   // "SF": SFDOORS.DAT
void ReadTribbsSys();    // "TRIBBS": TRIBBS.SYS
void ReadPcboardSys();   // "PCB": PCBOARD.SYS with USERS
void ReadDoor32Sys();    // "DOOR32": DOOR32.SYS

// The presence test: false for an empty path, else true exactly when the
// file exists and may be read. The door never writes a drop file, so a
// read-only one is present.
bool CanOpenFile(const Text& path);

// Removes blanks (0x20 only) from the start, then from the end, in place.
void TrimBlanks(Text& t);
