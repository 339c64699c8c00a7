// The door's one event loop: its sleep while it waits, and its pauses. It
// knows descriptors, a deadline and wake-ups, and nothing of who owns them:
// the local terminal, the caller's line (and any other end of the door)
// watch their descriptors here, each waiting loop says until when it may
// sleep, the moment of its next check, and whoever must act around a sleep
// hooks in before or after it.
#pragma once
#include <cstdint>

#include "platform/runtime/wake.h"

// A moment on the steady clock (platform/runtime/clock.h, SteadyMilliseconds).
constexpr int64_t NoDeadline = -1;

// Sleeps until a watched descriptor is ready, a wake-up, a signal or the
// deadline (NoDeadline: none), whichever comes first; a deadline already past
// only looks, as does a sleep once termination is asked for. The before-sleep
// hooks run first; after it, the callbacks of what is ready and then the
// after-wake hooks (the exit path's termination check), on the main line.
void IdleWaitUntil(int64_t deadline);
// The same with a timeout in milliseconds from now.
void IdleWait(int timeoutMilliseconds);

// Sleeps until a wake-up (a signal, the caller's line) or the timeout, and
// looks at nothing else: the door's wait while another program has the
// terminal. A negative timeout waits for the wake-up alone.
void SleepUntilWoken(int timeoutMilliseconds);

// Runs as the door sleeps without looking at its watches (SleepUntilWoken, a
// delay): whoever a watch reads for must read for itself meanwhile.
void SetUnwatchedSleepHook(void (*hook)());
void RunUnwatchedSleepHook();

// Watches fd for events (POLLIN, POLLOUT) in every sleep; ready(fd, revents)
// is called when the sleep finds it so. Watching a descriptor again changes
// its events and callback. False when there is no room for another.
using IdleReady = void (*)(int fd, short revents);
bool IdleWatch(int fd, short events, IdleReady ready);
// Stops watching fd; allowed from inside a callback.
void IdleUnwatch(int fd);

// Runs when a signal cuts a sleep short (a resized terminal among them).
bool IdleOnSignal(void (*hook)());

// Run before every sleep (IdleWaitUntil and Delay): first the line driver's
// hook, which sends the output it has gathered, so the caller is never kept
// waiting by a screen; then the screens' hooks, in the order added (in
// IdleWaitUntil not while they wait for the line: ScreensAfterLine).
void SetBeforeSleepHook(void (*hook)());
bool AddBeforeSleep(void (*hook)());
void RemoveBeforeSleep(void (*hook)());
// Whether a screen's hook draws for somebody now (a screen is added as
// watched): a console socket nobody is attached to is not.
void SetScreenWatched(void (*hook)(), bool watched);
void RunBeforeSleep();
// The screens' hooks alone: whoever is held up elsewhere (a send the line
// does not take) shows the sysop what the door has shown so far.
void RefreshScreens();
// The caller's line has just been written to: in the sleeps of the next few
// milliseconds (well within a frame) the screens' hooks wait, and the sleep
// ends when they are due, so that what the caller is owed (an echo) goes
// through the machine before the sysop's terminal and a console are woken to
// draw. Writes meanwhile do not put them off further; Delay and
// RunBeforeSleep run them at once. Only while a screen is watched, so that a
// door nobody watches never wakes for them; a stand-in clock has them never
// wait.
void ScreensAfterLine();

// Run after every IdleWaitUntil, in the order added.
bool AddAfterWake(void (*hook)());

// Pauses; the screens are brought up to date first. A stand-in clock
// (platform/runtime/clock.h) pauses in its own way.
void Delay(int milliseconds);
