// The engine's time base against the Bluetooth clock: engine ticks (1/32768 s)
// since a reference clock, the Bluetooth instant of an engine time (with the
// conversion's remainder kept so that no time is lost over many steps), and the
// radio windows the engine's waits ask for.
#include "ant.h"
#include "ant_baseband.h"
#include "pfal_lc.h"

AntStep ant_step;

namespace {

constexpr uint32_t kHalfSlots = 0x0FFFFFFF;

uint64_t span_us(uint32_t half_slots, int32_t fraction) {
  return static_cast<uint64_t>(half_slots) * 625 / 2 + static_cast<uint64_t>(fraction < 0 ? 0 : fraction) / 16;
}

uint16_t saturated(uint16_t time, uint64_t by) {
  const uint64_t sum = time + by;
  return sum > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(sum);
}

// Every open channel's next time moved on by whole periods (tracking) or search
// waveforms past a jump of `ticks`, so that all times stay in the u16 range.
void move_past_jump(uint64_t ticks) {
  for (AntChannel& c : ant_channels) {
    const uint8_t state = ant_state(c);
    if (state < ANT_STATE_SEARCHING) continue;
    const uint16_t step = state == ANT_STATE_TRACKING ? c.period : c.waveform;
    if (!step) continue;
    const uint64_t k = ticks / step + 1;
    c.next_time = static_cast<uint16_t>(c.next_time + k * step);
    if (state == ANT_STATE_TRACKING) {
      // The coexistence time counters grow with the jump, saturating.
      c.cx.master_time = saturated(c.cx.master_time, ticks);
      c.cx.slave_time = saturated(c.cx.slave_time, ticks);
    }
  }
}

uint16_t g_job_counter;  // windows posted, the running job count of the priorities

}  // namespace

uint8_t ant_preemption_credit;

uint16_t ant_bb_priority(uint8_t mode, uint8_t level) {
  const uint16_t counted = static_cast<uint16_t>((++g_job_counter & 0x7FFF) | 0x8000);
  if (mode == 0) return counted;
  if (ant_preemption_credit) {
    --ant_preemption_credit;
    return counted;
  }
  uint16_t p = level == 1 ? uint16_t{0x800A} : level == 2 ? counted : uint16_t{0x8001};
  if (mode == 1) p = static_cast<uint16_t>(p & 0x7FFF);
  return p;
}

uint16_t ant_time_now(uint32_t ref_clock, uint32_t ref_fraction, uint16_t base) {
  BT_Clock now{};
  PFAL_LC_GetNativeClockTime(&now);
  uint32_t half = (now.clock - ref_clock) & kHalfSlots;
  int32_t frac = static_cast<int32_t>(now.fraction) - static_cast<int32_t>(ref_fraction);
  const bool behind = half >= (1u << 27);
  if (behind) {
    half = (ref_clock - now.clock) & kHalfSlots;
    frac = -frac;
  }
  if (frac < 0) {
    if (half == 0) {
      frac = 0;
    } else {
      half -= 1;
      frac += BT_CLOCK_UNITS_PER_TICK;
    }
  }
  const uint64_t ticks = span_us(half, frac) * 512 / 15625;
  if (behind) return static_cast<uint16_t>(base - ticks);
  if (ticks > 0xFFFF) move_past_jump(ticks);
  return static_cast<uint16_t>(base + ticks);
}

void ant_engine_resync(void) {
  AntStep& s = ant_step;
  if (!ant_engine.running) {
    BT_Clock now{};
    PFAL_LC_GetNativeClockTime(&now);
    s.ref_clock = now.clock;
    s.ref_fraction = now.fraction;
    s.last_sync = 0;
  }
  BT_Clock now{};
  PFAL_LC_GetNativeClockTime(&now);
  s.now = ant_time_now(s.ref_clock, s.ref_fraction, s.last_sync);
  s.ref_clock = now.clock;
  s.ref_fraction = now.fraction;
  s.last_sync = s.now;
  s.acc = 0;
}

void ant_time_to_clock(uint16_t t, uint32_t* clock, uint32_t* fraction) {
  AntStep& s = ant_step;
  // A time already passed (an idle wait that still posts its window) is due at the
  // reference itself, not a wrap later.
  uint16_t ticks = static_cast<uint16_t>(t - s.last_sync);
  if (ticks >= 0x8000) ticks = 0;
  const uint64_t scaled = static_cast<uint64_t>(ticks) * 15625 + s.acc;
  const uint64_t us = scaled / 512;
  s.acc = static_cast<uint16_t>(scaled % 512);
  uint32_t half = static_cast<uint32_t>(us / 625) * 2;
  uint32_t frac = static_cast<uint32_t>(us % 625) * 16 + s.ref_fraction;
  while (frac >= BT_CLOCK_UNITS_PER_TICK) {
    frac -= BT_CLOCK_UNITS_PER_TICK;
    ++half;
  }
  *clock = (s.ref_clock + half) & kHalfSlots;
  *fraction = frac;
}

void ant_bb_window(uint8_t kind) {
  AntStep& s = ant_step;
  const uint8_t ch = ant_engine.current;
  if (ch >= ANT_CHANNELS) return;
  const bool transmit = kind == ANT_STEP_MASTER || kind == ANT_STEP_TX;
  ant_time_to_clock(s.target, &s.instant, &s.instant_fraction);
  // The instant the coexistence manager hears of lies 130 us later.
  const uint32_t reported = static_cast<uint32_t>(span_us(s.instant, static_cast<int32_t>(s.instant_fraction)) + 130);
  uint8_t mode = 0;
  const uint8_t level = ant_cx_window(ch, !transmit, reported, &mode);
  const uint32_t us = transmit ? 8u * ant_engine.packet_length + 40u
                               : static_cast<uint32_t>(s.step_length) * 61 / 2 - 120;
  const uint16_t duration = static_cast<uint16_t>((static_cast<uint64_t>(us) + 1) * 53773 / (1u << 24) + 1);
  ant_bb_post_job(transmit ? 1 : 3, s.instant, s.instant_fraction, duration, ant_bb_priority(mode, level), mode);
  s.waiting = 1;
  s.window_kind = kind;
}

void ant_window_begin(void) { ant_step.waiting = 0; }
