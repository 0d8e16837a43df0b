// The coexistence timer block at 0xfb208000: a free-running 32-bit clock at the
// chip's 19.2 MHz (live at +0x0c, latched into +0x1c by a 1 written to +0x14
// while +0x18 is 0), four compare timers (enable +0x24, interrupt enable +0x28,
// reload enable +0x20, compare +0x98.., reload period +0xa8..) and line 130.
// An enabled timer expires when the clock reaches its compare value: its bit is
// set in +0x2c, and a reload-enabled timer adds its period to its compare value.
// Reading +0x2c returns the expired bits and clears them. The line is up while
// an expired timer is interrupt-enabled. A one-shot timer expires once per compare
// value written (or per enable).
#include <algorithm>

#include "chip.h"

namespace sim {

namespace {
constexpr uint32_t kLive = kCoexBase + 0x0c;
constexpr uint32_t kLatchStrobe = kCoexBase + 0x14;
constexpr uint32_t kLatchEnable = kCoexBase + 0x18;
constexpr uint32_t kLatched = kCoexBase + 0x1c;
constexpr uint32_t kReloadEnable = kCoexBase + 0x20;
constexpr uint32_t kEnable = kCoexBase + 0x24;
constexpr uint32_t kIntEnable = kCoexBase + 0x28;
constexpr uint32_t kStrobe = kCoexBase + 0x2c;
constexpr uint32_t kCompare0 = kCoexBase + 0x98;
constexpr uint32_t kReload0 = kCoexBase + 0xa8;
}  // namespace

uint32_t Chip::coex_clock() const {
  return coex_start_ + static_cast<uint32_t>(clock_.now() - coex_epoch_);
}

void Chip::set_coex_clock(uint32_t value) {
  coex_start_ = value;
  coex_epoch_ = clock_.now();
  update_coex();
}

void Chip::build_coex() {
  memory_.add_registers("coex", kCoexBase, kCoexSize);
  Register& live = memory_.reg(kLive);
  live.writable = 0;
  live.compute = [this] { return coex_clock(); };
  memory_.reg(kLatchStrobe).on_write = [this](uint32_t, uint32_t v) {
    if ((v & 1) && memory_.hw_value(kLatchEnable) == 0) memory_.hw_set(kLatched, coex_clock());
  };
  memory_.reg(kLatched).writable = 0;
  Register& strobe = memory_.reg(kStrobe);
  strobe.writable = 0;
  strobe.compute = [this] {
    uint32_t bits = coex_expired_;
    coex_expired_ = 0;
    update_coex();
    return bits;
  };
  auto rearm = [this](uint32_t, uint32_t) { update_coex(); };
  for (uint32_t a : {kReloadEnable, kIntEnable}) {
    memory_.reg(a).writable = 0xf;
    memory_.reg(a).on_write = rearm;
  }
  Register& enable = memory_.reg(kEnable);
  enable.writable = 0xf;
  enable.on_write = [this](uint32_t old_value, uint32_t written) {
    coex_armed_ |= written & ~old_value & 0xf;
    update_coex();
  };
  for (uint32_t t = 0; t < 4; ++t)
    memory_.reg(kCompare0 + 4 * t).on_write = [this, t](uint32_t, uint32_t) {
      coex_armed_ |= 1u << t;
      update_coex();
    };
}

// Expires every enabled timer whose compare value the clock has reached, then
// sets the line and schedules the next expiry.
void Chip::update_coex() {
  if (coex_event_) clock_.cancel(coex_event_);
  coex_event_ = 0;
  uint32_t enabled = memory_.hw_value(kEnable) & 0xf;
  uint32_t now = coex_clock();
  uint64_t next = ~uint64_t{0};
  for (uint32_t t = 0; t < 4; ++t) {
    if (!(enabled & coex_armed_ & 1u << t)) continue;
    uint32_t cmp = memory_.hw_value(kCompare0 + 4 * t);
    if (cmp == now) {
      coex_expired_ |= 1u << t;
      uint32_t period = memory_.hw_value(kReload0 + 4 * t);
      if ((memory_.hw_value(kReloadEnable) & 1u << t) && period) {
        cmp += period;
        memory_.hw_set(kCompare0 + 4 * t, cmp);
      } else {
        coex_armed_ &= ~(1u << t);  // a one-shot timer waits for a new compare value
        continue;
      }
    }
    next = std::min<uint64_t>(next, static_cast<uint32_t>(cmp - now));
  }
  if (coex_expired_ & memory_.hw_value(kIntEnable) & 0xf)
    interrupts_.raise(kCoexTimerLine);
  else
    interrupts_.lower(kCoexTimerLine);
  if (next != ~uint64_t{0})
    coex_event_ = clock_.schedule_in(next, [this] {
      coex_event_ = 0;
      update_coex();
    }, Clock::Kind::Timer);
}

}  // namespace sim
