// Test helpers of the sleep cycle: the power-up entries counted from the event
// ring, and the hold that keeps the chip up in tests of other behaviour.
#pragma once

#include <cstdint>

#include "pwrsave_chip.h"
#include "pwrsave_ctx.h"

namespace pwrsave_test {

// Records of `code` in the power-save event ring.
inline uint32_t hw_events(uint32_t code) {
  uint32_t n = 0;
  for (const PwrSaveHwEventRecord& r : psHwEventLog.rec) n += r.code == code;
  return n;
}
// Calls of PwrSaveUtility_WlanChipPwrUp since the ring was cleared.
inline uint32_t chip_pwr_ups() { return hw_events(PWRSAVE_EV_PWRUP); }
inline void clear_hw_events() { psHwEventLog = {}; }

// The no-power-down flag: job 15 still runs for every request but ends at its first
// test, so the chip stays up and no retry follows (tests of the doze cycle, the
// requests and the messages, where the chip's own power-down is not the subject).
inline void hold_chip_up() { gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_NO_PWRDOWN; }

}  // namespace pwrsave_test
