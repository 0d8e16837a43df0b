// The firmware's one wait on hardware or another processor: a spinlock another
// processor holds, a handshake or acknowledge bit, a register poll. Each turn
// spends the poll interval of virtual time on the core, so the chip's clock
// events, hardware models and peers act while the firmware waits; a wait that
// is still unfinished at its bound ends in the fatal path naming its site.
//
//   HW_WAIT_OR_FATAL("spinlock", "spin_lock: lock %d not released in %d us", id,
//                    (in_dword(reg) & 0xff) == tag, HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
//
// The fatal record then carries the site's file text, its line and the message,
// with the caller's argument and the bound in microseconds as arguments 1 and 2.
#pragma once

#include <cstdint>

#include "msg_const.h"

// The poll interval where the hardware gives none, and the default bound.
constexpr uint32_t HW_WAIT_POLL_US = 1;
constexpr uint32_t HW_WAIT_BOUND_US = 1000000;  // 1 s of virtual time

// Ticks of the 19.2 MHz counter in `us` microseconds, to the nearest tick and at
// least one (1 us is 19 ticks).
constexpr uint64_t hw_wait_ticks(uint32_t us) {
  uint64_t t = (uint64_t{us} * 192 + 5) / 10;
  return t ? t : 1;
}

// Polls done(arg) every poll_us of virtual time; true once it holds, false when
// bound_us passed without it. The caller decides what a timeout means.
bool hw_wait(bool (*done)(void*), void* arg, uint32_t poll_us, uint32_t bound_us);

// As hw_wait, bounded by a count instead of a time: done(arg) is looked at at once
// and then after each of up to `polls` poll intervals (polls + 1 looks in all), for
// hardware whose time-out the driver counts in reads.
bool hw_wait_polls(bool (*done)(void*), void* arg, uint32_t poll_us, uint32_t polls);

// As hw_wait, but a timeout is fatal with the site's descriptor (a1, bound_us).
void hw_wait_or_fatal(const msg_const_record* site, uint32_t a1, bool (*done)(void*), void* arg,
                      uint32_t poll_us, uint32_t bound_us);

#define HW_WAIT_OR_FATAL(file, fmt, a1, cond, poll_us, bound_us)                                  \
  do {                                                                                            \
    static const msg_const_record hw_wait_site_ = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, \
                                                   MSG_LEGACY_FATAL, fmt, file};                  \
    auto hw_wait_done_ = [&]() -> bool { return (cond); };                                        \
    hw_wait_or_fatal(                                                                             \
        &hw_wait_site_, static_cast<uint32_t>(a1),                                                \
        [](void* p) { return (*static_cast<decltype(hw_wait_done_)*>(p))(); }, &hw_wait_done_,    \
        poll_us, bound_us);                                                                       \
  } while (0)
