// Test helpers of the sleep cycle: the power-up entries counted from the event
// ring, and the hold that keeps the chip up in tests of other behaviour.
#pragma once

#include <cstdint>

#include "hal_table_entries.h"
#include "kvt_pm_timer.h"
#include "pwrsave_chip.h"
#include "pwrsave_ctx.h"
#include "pwrsave_timer.h"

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

// BSS 0 made a valid station BSS (index 0, in use, station role); the caller sets the rest.
inline tHalBssEntry& station_bss0() {
  tHalBssEntry& b = hal_table::g_bss[0];
  b.bssIdx = 0;
  b.flags |= 1;
  b.systemRole = 3;
  return b;
}

// The power manager's TBTT timer of a BSS: the first expiry's delay (us) of its last
// start, and the starts the cycle made.
inline const kvt_pm_timer_slot* tbtt_slot(uint32_t bss = 0) { return pm_timer_slot(PwrSave_GetBssTimers(bss)->ntbtt.hTimer); }
inline uint32_t tbtt_timer_us(uint32_t bss = 0) { return PwrSave_GetBssTimers(bss)->ntbtt.uStartDelayUs; }
inline uint32_t tbtt_timer_starts(uint32_t bss = 0) { return PwrSave_GetBssTimers(bss)->ntbtt.uStartCnt; }
// Tests that run the TBTT timer's expiry by hand keep the power manager's timer from
// reaching the workloop (it still runs and re-arms); the release lets it through again.
inline void hold_tbtt_timer(uint32_t bss = 0) { const_cast<kvt_pm_timer_slot*>(tbtt_slot(bss))->event = nullptr; }
inline void release_tbtt_timer(uint32_t bss = 0) {
  const_cast<kvt_pm_timer_slot*>(tbtt_slot(bss))->event = PwrSave_GetBssTimers(bss)->ntbtt.hEvent;
}

}  // namespace pwrsave_test
