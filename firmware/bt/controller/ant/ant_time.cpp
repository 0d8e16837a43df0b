// Engine time (u16 ticks of 1/32768 s, wrapping) bookkeeping of the open channels:
// moving next times on by whole periods or search waveforms, and the catch-up after
// the radio was busy elsewhere.
#include "ant.h"

namespace {

// a at or before b in engine time (within half the wrap).
bool at_or_before(uint16_t a, uint16_t b) { return static_cast<uint16_t>(b - a) < 0x8000; }

uint16_t step_of(const AntChannel& c) { return ant_state(c) == ANT_STATE_TRACKING ? c.period : c.waveform; }

}  // namespace

void ant_time_move(uint16_t now, uint16_t target) {
  for (AntChannel& c : ant_channels) {
    const uint8_t state = ant_state(c);
    if (state != ANT_STATE_SEARCHING && state != ANT_STATE_TRACKING) continue;
    const uint16_t step = step_of(c);
    if (step == 0) continue;
    // Only channels whose next time lies less than target - now ahead of now.
    if (static_cast<uint16_t>(c.next_time - now) >= static_cast<uint16_t>(target - now) &&
        !at_or_before(c.next_time, now))
      continue;
    const uint16_t behind = static_cast<uint16_t>(target - c.next_time);
    const uint32_t k = behind / step + 1;
    c.next_time = static_cast<uint16_t>(c.next_time + k * step);
  }
}

// The catch-up after a window's end: both sides are engine times. A channel's due
// time is its next time plus what it may still wait (the search channel's remaining
// search windows; a tracking channel at level 0, the time left to its coexistence
// limit). When one of them fell behind now + 9, every open channel that lies behind
// is moved past now + 9 by whole periods or waveforms, so each keeps its phase. A
// master that has not transmitted yet ends the catch-up at once: it starts fresh.
bool ant_engine_catch_up(uint16_t now) {
  const uint16_t e = static_cast<uint16_t>(now + 9);
  bool behind = false;
  for (uint8_t ch = 0; ch < ANT_CHANNELS; ++ch) {
    const AntChannel& c = ant_channels[ch];
    const uint8_t state = ant_state(c);
    if (ant_is_master(c) && state == ANT_STATE_SEARCHING) return false;
    if (state != ANT_STATE_SEARCHING && state != ANT_STATE_TRACKING) continue;
    if (ant_is_master(c) && state != ANT_STATE_TRACKING) continue;
    uint32_t wait = 0;
    if (ch == ant_engine.search && c.cx.search_count < c.cx.c)
      wait = static_cast<uint32_t>(c.cx.c - c.cx.search_count) * c.waveform;
    if (state == ANT_STATE_TRACKING && c.cx.level == 0) {
      const uint16_t limit = ant_is_master(c) ? c.cx.t1 : c.cx.t2;
      const uint16_t time = ant_is_master(c) ? c.cx.master_time : c.cx.slave_time;
      if (time < limit) wait += static_cast<uint32_t>(limit - time);
    }
    if (wait >= 0x8000) continue;
    const uint16_t due = static_cast<uint16_t>(c.next_time + wait);
    if (at_or_before(due, e) && due != e) behind = true;
  }
  if (behind) ant_time_move(now, e);
  return behind;
}
