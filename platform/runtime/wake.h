// Wake-ups: what cuts a sleep of the door short from a signal handler or
// another thread (the caller's receiver), and the termination request that
// SIGTERM and SIGHUP raise. Both are safe to call from a signal handler.
#pragma once

// Makes the wake channel; before any thread or signal handler may wake.
void IdleInit();
// Wakes a sleeping wait.
void WakeIdle();
// The descriptor a sleep watches for wake-ups (-1 when there is none), and
// the taking of what woke it.
int WakeChannel();
void DrainWakeChannel();

// A termination signal has come: noted, and the sleep woken.
void RequestTermination(int signal);
bool TerminationRequested();
// The signal that asked for the end; 0 while none has.
int TerminationSignal();
