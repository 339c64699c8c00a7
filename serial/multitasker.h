// Which host the door runs under, and how it gives up the processor while it
// waits. The DOS hosts are told apart by their installation checks; a Linux
// kernel is a host of its own. What is found is only reported: on every
// host the idle is a sleep in the kernel.
#pragma once
#include <cstdint>
#include "platform/files/host.h"

namespace HostCode {
constexpr int16_t None = 0, Desqview = 1, WindowsEnhanced = 2, Os2v20 = 3, Os2v21 = 4, Linux = 5;
}

// The first host, in table order, whose check reports it present; 0 when none.
int16_t DecideMultitasker(const HostAnswers& answers);
int16_t DetectMultitasker();
// Gives up the processor: sleeps until wakeBy (the steady clock's moment of
// the wait's next check), or sooner when a key, a byte from the caller or a
// signal comes.
void ReleaseTimeSlice(int64_t wakeBy);
