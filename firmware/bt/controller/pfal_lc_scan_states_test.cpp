// The scan windows of the slot state machine on the baseband model, in virtual
// time: the window's descriptor callbacks are recorded. A window whose end has
// passed when its first tick comes ends at once, without a reception; a window's
// length goes to the slot counter (register 0x00C) at its first tick only while
// it fits the counter's 255 slots, and a longer one waits for its receive end with
// the tick off.
#include <gtest/gtest.h>

#include "bt_buf.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_coex.h"
#include "slc_frame.h"
#include "slc_scan.h"
#include "sys_db.h"
#include "sys_wake.h"

namespace {
constexpr uint64_t kMs = 19200;
constexpr uint64_t kTenUs = 192;
constexpr uint32_t kTick = 0x01, kRxEnd = 0x04;

struct Script {
  uint32_t rx_setups = 0, rx_dones = 0;
  uint32_t done_clock = 0;  // the own piconet's clock when the window ended
};
Script g;
SLC_ScanActivity g_scan;

SYS_DB_PiconetRecord* own_piconet() { return SYS_DB_piconets[SYS_DB_PICONETS - 1]; }

// The reception waits for its receive end (event 2); nothing is on the air.
uint32_t rec_rx_setup(SLC_ActivityCtx*) {
  ++g.rx_setups;
  pfal_bb_out(BB_INT_STATUS, kRxEnd);
  pfal_bb_out_masked(BB_INT_ENABLE, kRxEnd, kRxEnd);
  return 1;
}
// Nothing heard: the window is over and the next activity is the idle one.
uint32_t rec_rx_done(SLC_ActivityCtx*) {
  ++g.rx_dones;
  g.done_clock = SYS_DB_GetPiconetClock(own_piconet());
  SLC_activity.ap.mode = 0;
  return 0;
}
uint32_t grant_rx(uint32_t, uint32_t, uint32_t) { return 1; }

void setup() {
  LLM_serverInit();
  SYS_DB_KickWakeWorkloop();
  SLC_coex.rx_allowed = grant_rx;
  SLC_ActivityDesc& d = SLC_ActivityDescTable[SLC_DESC_INQUIRY_SCAN];
  d.rx_setup = rec_rx_setup;
  d.rx_done = rec_rx_done;
}

// The scan chain takes a window of `slots` slots whose end lies `end_ticks` ahead
// of the own piconet's clock (behind it when negative).
uint32_t g_opened_at;
void open_window(uint16_t slots, int32_t end_ticks) {
  BT_BufLock();
  g = {};
  g_scan = {};
  g_opened_at = SYS_DB_GetPiconetClock(own_piconet());
  g_scan.w.length = g_scan.w.base = g_scan.w.maximum = slots;
  g_scan.w.end = static_cast<uint32_t>(static_cast<int32_t>(g_opened_at) + end_ticks) & BT_CLOCK_MASK;
  SLC_activeScan = &g_scan;
  SLC_activity.piconet = own_piconet();
  SLC_activity.link = nullptr;
  SLC_activity.params = nullptr;
  SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_INQUIRY_SCAN];
  SLC_activity.ap.mode = 2;
  SLC_activity.ap.coex_priority = 3;
  SLC_activity.ap.coex_activity = 11;
  PFAL_LC_ScanEntry();
  BT_BufUnlock();
}

// Leaves a window still waiting for its receive end.
void leave_chain() {
  BT_BufLock();
  SLC_activity.ap.mode = 0;
  SLC_activeScan = nullptr;
  PFAL_LC_StartNextActivity();
  BT_BufUnlock();
}
}  // namespace

FW_TEST(PfalLcScan, AWindowEndsAtOnceWhenOverAndOnlyAFittingLengthGoesToTheSlotCounter) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.component([] { setup(); });
  chip.run_for(2 * kMs);
  struct Case {
    const char* what;
    uint16_t slots;
    int32_t end_ticks;
    bool received;  // the reception was set up
    bool counted;   // the length went to the slot counter
    bool ended;     // the window is over within the 3 ms watched
  };
  static const Case kCases[] = {
      {"end already passed: over at once", 200, -8, false, false, true},
      {"200 slots: counted", 200, 500, true, true, true},
      {"255 slots: the largest counted", 255, 610, true, true, true},
      {"256 slots: the tick goes off", 256, 612, true, false, false},
      {"300 slots: the tick goes off", 300, 700, true, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    static const Case* now;
    now = &c;
    // The window opens as the chip runs on: the ticks are watched from its start.
    diag_test::component_work() = [] { open_window(now->slots, now->end_ticks); };
    chip.interrupts().pulse(diag_test::kComponentLine);
    bool saw_length = false, saw_other = false, tick_off = false;
    for (uint64_t t = 0; t < 3 * kMs; t += kTenUs) {
      chip.run_for(kTenUs);
      const uint32_t count = chip.bt_baseband().latch(BB_SLOT_COUNT);
      if (count == c.slots) saw_length = true;
      else if (count != 0) saw_other = true;
      if (g.rx_setups && !g.rx_dones && PFAL_LC_state.scan_word == c.slots &&
          !(chip.bt_baseband().latch(BB_INT_ENABLE) & kTick))
        tick_off = true;
    }
    EXPECT_EQ(g.rx_setups, c.received ? 1u : 0u);
    EXPECT_EQ(saw_length, c.counted);
    EXPECT_FALSE(saw_other) << "nothing but the window's length is counted";
    EXPECT_EQ(tick_off, !c.counted && c.received) << "a length above 255 leaves the tick off";
    EXPECT_EQ(g.rx_dones, c.ended ? 1u : 0u) << "the window ends once, or waits for its receive end";
    if (!c.received) {
      EXPECT_EQ(chip.bt_baseband().latch(BB_RX_STATUS), 0u);
      EXPECT_LE((g.done_clock - g_opened_at) & BT_CLOCK_MASK, 2u) << "ended at the first tick";
    }
    host.component([] { leave_chain(); });
    chip.run_for(1 * kMs);
  }
}
