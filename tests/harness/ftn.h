// A small FTN network of real tools, for the door's echomail: a hub and its
// nodes, each a system of its own in a temporary directory, with Debian's
// crashmail as tosser (its echomail area stored as *.MSG, linked node-hub-
// node, packets sent unpacked) and binkd as mailer on a loopback port chosen
// at run time. The hub's binkd serves while the network stands; a node polls
// it with a binkd of its own that ends when nothing is left to send.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The echomail area's tag on every system.
inline const char* const FtnAreaTag = "WISDOM";

struct FtnSystem {
  std::string Name;     // "hub", "a", "b", ...
  std::string Address;  // "21:1/100"
  std::string Dir;      // everything of the system
  std::string Area;     // the *.MSG echomail area the door shares
  std::string Inbound, Outbound, Packets, Temp, Bad;
  std::string CrashmailConfig, BinkdConfig, Log;  // Log: the tools' output, for a failing test's message
};

struct FtnNetworkOptions {
  std::vector<std::string> Nodes = {"21:1/101", "21:1/102"};  // node addresses (named a, b, ...)
  std::string HubAddress = "21:1/100";
  // crashmail's DUPEMODE on the nodes: KILL as a sysop sets it, IGNORE to
  // leave every copy of a message in the area.
  std::string NodeDupeMode = "KILL";
};

// What is missing of binkd and crashmail, as a message saying what to do;
// empty when both are there.
std::string FtnToolsMissing();

struct FtnNetwork {
  explicit FtnNetwork(const FtnNetworkOptions& options = {});  // throws when it cannot be set up
  ~FtnNetwork();  // ends the hub's binkd and every process it started, removes the directories
  FtnNetwork(const FtnNetwork&) = delete;
  FtnNetwork& operator=(const FtnNetwork&) = delete;

  std::string Root;
  int Port = 0;
  FtnSystem Hub;
  std::vector<FtnSystem> Nodes;
  pid_t HubServer = -1;
};

// crashmail SCAN / TOSS on a system; binkd of a node polling the hub. False
// (the tool's output in the system's Log) when the tool fails.
bool FtnScan(const FtnSystem& system);
bool FtnToss(const FtnSystem& system);
bool FtnPoll(const FtnNetwork& network, const FtnSystem& node);
// Runs a program (a sysop's script) in the system's directory with these
// variables set, binkd and crashmail on its PATH; its exit code, or -1.
int FtnRunScript(const FtnSystem& system, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env);
// Everything new in from's area to the area of to, by the way a sysop's
// tools take it: SCAN on from, from polls, TOSS on the hub, to polls, TOSS on to.
bool FtnCarry(const FtnNetwork& network, const FtnSystem& from, const FtnSystem& to);
// The .pkt files in a directory (an inbound), whole paths.
std::vector<std::string> FtnPackets(const std::string& dir);
std::string FtnLogs(const FtnNetwork& network);

// One stored message (FTS-0001: the 190-byte header, the body, a NUL), as a
// tosser writes it; the fields' garbage after their NUL as given.
struct FtnStored {
  std::string From, To, Subject = "Words of Wisdom", DateTime = "21 Dec 25  10:00:00";
  uint16_t Attribute = 0x0008;  // sent, not local: as crashmail tosses
  std::string Body;             // lines ended by CR, without the NUL
  std::string Garbage;          // after each name's NUL
};
std::string FtnStoredBytes(const FtnStored& message);
// A message file of the area: "N.msg" and its number.
std::vector<uint32_t> FtnMessageNumbers(const std::string& area);
std::string FtnReadWhole(const std::string& path);
