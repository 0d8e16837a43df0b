// Periodic reservations (interval, offset, width, all in slots): the phase of a
// clock within an interval and the test whether two reservations can meet.
#pragma once

#include <cstdint>

// ((clock with bit 27 cleared) mod (2 x interval)) / 2: slots into the interval.
uint32_t LLM_phaseInInterval(uint32_t clock, uint32_t interval);
// 1 when reservations (T1, D1, W1) and (T2, D2, W2) can use the same slot, else 0.
uint8_t LLM_windowsCollide(uint32_t t1, uint32_t d1, uint32_t w1, uint32_t t2, uint32_t d2, uint32_t w2);
