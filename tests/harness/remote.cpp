#include "harness/remote.h"

#include <vector>

#include "harness/files.h"

void WriteCallerDropFile(const Door& door, CallerLine line, bool graphics, int minutes) {
  std::vector<std::string> lines(38);
  const bool com = line == CallerLine::Com;
  lines[0] = com ? "COM2:" : "COM0:";
  lines[1] = com ? "19200" : "0";
  lines[3] = "1";
  lines[9] = "John Caller";
  lines[10] = "Springfield";
  lines[11] = "555-0100";
  lines[14] = "20";
  lines[18] = std::to_string(minutes);
  lines[19] = graphics ? "GR" : "NG";
  lines[35] = "Johnny";
  lines[37] = "N";
  WriteTextFile(door, "DOOR.SYS", lines);
  WriteConfig(door, "node1.cfg");
}

DoorOptions CallerOptions(CallerLine line, Transport transport) {
  DoorOptions o;
  o.Args = {"node1.cfg"};
  o.Caller = line;
  o.CallerTransport = transport;
  if (line == CallerLine::Com) o.ComPort = 2;
  if (line == CallerLine::Fd || line == CallerLine::Telnet) o.CallerFd = 5;
  return o;
}

bool AnswerRipProbe(Door& door, size_t pass, const std::string& answer) {
  const std::string probe = RipProbeBytes;
  Screen& c = door.Caller.View;
  auto probes = [&] {
    size_t n = 0;
    for (size_t at = c.Received.find(probe); at != std::string::npos; at = c.Received.find(probe, at + 1)) ++n;
    return n;
  };
  if (!WaitUntil(door, [&] { return probes() >= pass; })) return false;
  Type(door, Side::Caller, answer);
  return true;
}

bool StartCallBinary(Door& door, const DoorOptions& options, bool graphics, const std::string& binary) {
  WriteCallerDropFile(door, options.Caller, graphics);
  StartDoorBinary(door, options, binary);
  if (!AnswerRipProbe(door, 1)) return false;
  if (!WaitForText(door, Side::Caller, 22, "Would You like to Add, John Caller [y/N]? ")) return false;
  Settle(door);
  return true;
}
