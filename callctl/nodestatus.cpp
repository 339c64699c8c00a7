#include "callctl/nodestatus.h"

#include "callctl/status.h"
#include "platform/line/line.h"
#include "platform/terminal/shell.h"
#include "setup/callerline.h"
#include "setup/doorstate.h"

Text LineDescription() {
  if (DoorState.BaudRate == 0) return Text("local");
  switch (CallersLine().Line.Kind) {
    case LineKind::Stdio: return Text("stdio");
    case LineKind::Fd: return Text("fd");
    case LineKind::Telnet: return Text("telnet");
    case LineKind::Serial: return Concat("serial ", NumberText(DoorState.BaudRate));
    default: return Concat("COM", NumberText(DoorState.ComPort), " ", NumberText(DoorState.BaudRate));
  }
}

void DescribeNode(NodeStatus& status) {
  status.Name = DoorState.UserName;
  status.Line = LineDescription();
  status.MinutesOn = MinutesOn();
  status.MinutesLeft = MinutesRemaining();
  status.Doing = CommandProcessorRunning() ? NodeActivity::Shell
                 : DoorState.InChat       ? NodeActivity::Chat
                                          : NodeActivity::Board;
}
