// The firmware's microsecond busy-wait on the KTIMER counter; usable with
// interrupts locked.
#pragma once

#include <cstdint>

// Start-up entry "busywait": finds the counter and becomes the system layer's busy-wait.
void busywait_init(void);
// Spins for the given microseconds (below 2^32 counter ticks); returns at once
// before busywait_init.
void busywait(uint32_t microseconds);
