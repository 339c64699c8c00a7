// The board shared over an FTN echomail area, as the sysop sets it up:
//   SAGEPOST_FTN_AREA     the area's directory, stored as *.MSG; unset: no network
//   SAGEPOST_FTN_ADDRESS  this BBS's address, zone:net/node[.point] (needed with the area)
//   SAGEPOST_FTN_ORIGIN   the origin line's text, "SAGE-Post" unless set
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/base/text.h"
#include "platform/files/files.h"

struct FtnAddress {
  uint16_t Zone = 0, Net = 0, Node = 0, Point = 0;
};
inline bool operator==(const FtnAddress& a, const FtnAddress& b) {
  return a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node && a.Point == b.Point;
}

// "zone:net/node" or "zone:net/node.point", the whole text and nothing else;
// each number 0-65535, the zone at least 1.
bool ParseFtnAddress(std::string_view text, FtnAddress& address);
// "21:1/101", or "21:1/101.7" for a point.
Text FtnAddressText(const FtnAddress& address);

struct FtnSettingsRecord {
  bool On = false;
  char Area[PathCapacity] = "";  // the area's directory, its letter case as found
  FtnAddress Address;
  Text AddressText;  // as FtnAddressText writes it
  Text Origin;       // cut so that the origin line stays within 79 columns
};
// Kept among the door's big records, in whole pages: a door without the
// network reads On alone, and the records after it lie on their pages as
// they would without it.
extern FtnSettingsRecord& FtnSettings;

// Reads the three settings at start-up. An area without an address, a
// malformed address, or an area that is no directory ends the door with a
// set-up report.
void ReadFtnSettings();
