// The door's own work once start-up is done: show the board, offer to add a
// posting, take it down and save it, until the caller declines.
#pragma once

// Ends the program; never returns.
[[noreturn]] void RunDoor();
