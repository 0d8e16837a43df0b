// The baseband's voice comparators and their interrupt lines (see
// chip_bt_baseband.h).
#include "chip_bt_baseband.h"

namespace sim {

namespace {
constexpr uint32_t kComparator[3] = {0x1ac, 0x1b4, 0x388};  // microphone, speaker, low-power audio
constexpr uint32_t kEnableBit[3] = {1u << 0, 1u << 2, 1u << 4};
constexpr uint32_t kLine[3] = {113, 114, 116};
constexpr uint32_t kStrobe = 0x1fc;
constexpr uint64_t kTicksPerClock = 6000;
constexpr uint64_t kClockWrap = uint64_t{1} << 28;
}  // namespace

// The register already holds the new value here, so old_value is what tells a change from a
// rewrite. Writing the same word, fraction or enable bit again arms nothing.
void BtBaseband::voice_write(uint32_t offset, uint32_t old_value) {
  const uint32_t now_value = regs_[offset >> 2];
  if (offset == kStrobe) {
    if ((old_value & 1) && !(now_value & 1)) ++voice_strobes_;
    return;
  }
  for (unsigned i = 0; i < 3; ++i) {
    if (offset == kVoiceCtl && ((old_value ^ now_value) & kEnableBit[i])) voice_arm(i);
    if ((offset == kComparator[i] || offset == kComparator[i] + 4) && (now_value != old_value)) voice_arm(i);
  }
}

void BtBaseband::voice_arm(unsigned which) {
  if (voice_events_[which]) clock_.cancel(voice_events_[which]);
  voice_events_[which] = 0;
  if (!(regs_[kVoiceCtl >> 2] & kEnableBit[which])) return;
  const uint32_t word = regs_[kComparator[which] >> 2] & 0x0fffffff;
  uint32_t fraction = regs_[(kComparator[which] + 4) >> 2] & 0xffff;
  // The cap keeps the fraction inside one clock: 4999 x 6 / 5 gives 5998 ticks, below 6000.
  if (fraction > 4999) fraction = 4999;
  // Native clock in counter ticks: word x 6000 + fraction x 6 / 5.
  const uint64_t now = clock_.now();
  const uint64_t period = kClockWrap * kTicksPerClock;
  const uint64_t current = now % period;
  const uint64_t target = uint64_t{word} * kTicksPerClock + uint64_t{fraction} * 6 / 5;
  uint64_t delta = (target + period - current) % period;
  // The difference is taken modulo the wrap, so a target 6000 ticks behind gives period - 6000,
  // over half the range, while a target just beyond the wrap still gives a short wait.
  if (delta > period / 2) delta = 0;  // already passed: at once
  voice_events_[which] = clock_.schedule_at(
      now + delta,
      [this, which] {
        // Cleared before the observer runs, because an observer that arms this comparator again
        // stores a new id here, which must survive.
        voice_events_[which] = 0;
        ++voice_pulses_[which];
        if (voice_observer_) voice_observer_(which);
        irq_.pulse(kLine[which]);
      },
      Clock::Kind::Timer);
}

}  // namespace sim
