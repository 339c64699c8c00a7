// Alt+D: the sysop visits a command shell while the caller waits, and both
// sides get the screen from before back.
#pragma once

void DropToDos();
