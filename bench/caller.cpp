#include "caller.h"

#include <string>
#include <vector>

#include "harness/files.h"

void WriteNetworkCaller(const Door& door, bool graphics) {
  std::vector<std::string> drop(38);
  drop[0] = "COM0:";
  drop[1] = "0";
  drop[3] = "1";
  drop[9] = "John Caller";
  drop[14] = "10";
  drop[18] = "60";
  drop[19] = graphics ? "GR" : "NG";
  WriteTextFile(door, "DOOR.SYS", drop);
  WriteConfig(door, "node1.cfg");
}
