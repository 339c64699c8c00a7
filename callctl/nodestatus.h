// How the call stands, as the door tells a sysop console that asks.
#pragma once
#include "platform/attach/attach_protocol.h"

void DescribeNode(NodeStatus& status);
// The line as a console lists it: "COM1 38400", "stdio", "fd", "telnet", "local".
Text LineDescription();
