// The ANSI and RIP probes of the caller's terminal.
#pragma once

// Always true in a local call, with nothing written.
bool DetectAnsi();
// Always false in a local call, with nothing written.
bool DetectRip();
