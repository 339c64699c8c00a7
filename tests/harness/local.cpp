#include "harness/local.h"

DoorOptions LocalLogonOptions(const std::string& cfg) {
  DoorOptions o;
  o.Args = {cfg, "/L"};
  o.FakeStart = TestDay;
  return o;
}

bool LogOnAs(Door& door, const std::string& name, int timeoutMs) {
  if (!WaitForText(door, Side::Local, 0, "Please enter your name: ", timeoutMs)) return false;
  Type(door, Side::Local, name + "\r");
  if (!WaitForText(door, Side::Local, 22, "Would You like to Add, " + name, timeoutMs)) return false;
  Settle(door, 150);
  return true;
}
