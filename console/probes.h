// The ANSI and RIP probes of the caller's terminal.
#pragma once

// Always true in a local call, with nothing written.
bool DetectAnsi();
// Always false in a local call, with nothing written.
bool DetectRip();
// SAGEPOST_CHARSET=auto: whether the caller's terminal shows UTF-8, asked
// once at the start of a remote call; both answers of the cursor's place
// must come within a second, and later ones are never taken as keys.
void DetectCharset();
