// Periodic reservations (interval, offset, width, all in slots): the phase of a
// clock within an interval and the test whether two reservations can meet.
#pragma once

#include <cstdint>

// ((clock with bit 27 cleared) mod (2 x interval)) / 2: slots into the interval.
uint32_t LLM_phaseInInterval(uint32_t clock, uint32_t interval);
// 1 when reservations (T1, D1, W1) and (T2, D2, W2) can use the same slot, else 0.
uint8_t LLM_windowsCollide(uint32_t t1, uint32_t d1, uint32_t w1, uint32_t t2, uint32_t d2, uint32_t w2);

struct LLM_LinkRecord;
// 1 when a planned reservation (T, D, W) on `link` (may be null) meets one in
// force: synchronous links, sniff links, LE master connections and the
// connectionless slave broadcast; 0 when the link is not a master's. Mode 2
// judges sniff links by their fixed window. `excluded` is a synchronous record
// left out of the test.
uint8_t LLM_reservationCollides(const LLM_LinkRecord* link, uint32_t t, uint32_t d, uint32_t w, uint8_t mode,
                                const LLM_LinkRecord* excluded);
