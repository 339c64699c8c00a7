// Bringing the door up for a call, and the exit procedure that always runs
// at its end.
#pragma once

void DoorStartup();
void DoorShutdown();
