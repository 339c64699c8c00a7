// The sysop's side of the console socket: `sagepost --nodes` lists the
// user's running doors, `sagepost --attach [PID]` attaches this terminal to
// one of them. Both look in the run directory their own environment names.
// Each returns the program's exit code.
#pragma once

int ListNodes();
// pid: the text given after --attach, nullptr when none was.
int AttachConsole(const char* pid);
