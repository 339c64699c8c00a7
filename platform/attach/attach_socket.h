// The door's console socket: sagepost-PID.sock in the run directory, where
// `sagepost --nodes` asks how the call stands and `sagepost --attach` becomes
// a second local terminal. Served from the idle wait; nothing here blocks the
// door, and every byte a console sends is checked before it is used.
#pragma once
#include "platform/attach/attach_protocol.h"

// Listens on the socket, or logs why not (and says so on standard error
// unless that is the caller's line). The socket keeps clear of lineFd, a
// descriptor the caller's line is still to take over (-1: none). Its removal
// runs at every end of the program.
void ConsoleSocketOpen(int lineFd);
// How the call stands, for a status query; the working directory is filled
// in here.
void SetNodeStatusSource(void (*describe)(NodeStatus&));
bool ConsoleSocketListening();
bool ConsoleAttached();
// Told when an attached console goes while the door runs on (the sysop left
// with Ctrl-], its connection closed, it fell behind or spoke nonsense);
// nullptr: nobody is told. The door's own end tells nobody.
void SetConsoleGoneHook(void (*gone)());
// Lets an attached console know that the door ends, closes every
// connection and removes the socket.
void ConsoleSocketClose();
