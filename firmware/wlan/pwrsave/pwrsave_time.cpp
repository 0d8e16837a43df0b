// Power-save timestamps: the 32-bit system tick count at 32,000 ticks a second,
// in microseconds rounded to steps of 100.
#include "pwrsave_lock.h"

#include "timetick.h"

namespace {

// d x 10 in 64 bits so that long differences do not wrap; the low 32 bits of the
// result keep differences of timestamps right modulo 2^32.
uint32_t ticks_to_us(uint32_t d) {
  const uint64_t x = uint64_t{d} * 10;
  uint64_t r;
  if (x >= 32000) {
    r = x / 32000 * 1000 + (x % 32000 * 1000 + 16000) / 32000;
  } else {
    r = (x * 1000 + 16000) / 32000;
  }
  return static_cast<uint32_t>(r * 100);
}

}  // namespace

uint32_t PwrSave_GetTimestamp(uint32_t* ticksOut) {
  const uint32_t now = timetick_get_safe();
  if (ticksOut) *ticksOut = now;
  return ticks_to_us(now);
}

uint32_t PwrSave_GetElapsed(uint32_t startTicks) { return ticks_to_us(timetick_get_safe() - startTicks); }

uint32_t PwrSave_TicksDiffToUs(uint32_t startTicks, uint32_t endTicks) { return ticks_to_us(endTicks - startTicks); }
