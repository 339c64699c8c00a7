// The door's sleep while it waits: poll on the local keyboard and the wake
// channel that the caller's line receiver and the signal handlers write to.
#pragma once

// Makes the wake channel; before any thread or signal handler may wake.
void IdleInit();

// Sleeps until a key, a byte from the caller, a signal or the timeout,
// whichever comes first. Output still gathered for the caller is sent and the
// local screen mirrored before sleeping.
void IdleWait(int timeoutMilliseconds);

// Wakes a sleeping IdleWait; safe from other threads and signal handlers.
void WakeIdle();

// The descriptor that makes IdleWait return when readable (-1 for none).
void SetIdleKeyboardFd(int fd);

// The caller's line, read by the sleeping main line itself when bytes come,
// so a key does not wait for the receiver to hand it over (-1 for none).
void SetIdleLine(int fd, void (*readNow)());

// True when the keyboard may have keys since the last look (its descriptor
// woke a sleep, or a signal did); the look itself clears it.
bool TakeKeyboardReady();

// Run before every sleep (IdleWait and Delay): the line driver sends the
// output it has gathered.
void SetBeforeSleepHook(void (*hook)());
void RunBeforeSleep();
