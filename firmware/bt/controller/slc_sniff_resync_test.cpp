// The widened reception at a slave anchor on the simulated air, with the chip as
// slave of a remote master: the window opens at the anchor; a master that polls
// there is found (drift tracking starts over, the record's hook hears "found", the
// frame goes on as a slave frame); a master that stays silent leaves the window
// empty at every anchor until the attempts run out, which counts one missed window
// and goes back to the slave frames. Either way the link then carries data.
#include <gtest/gtest.h>

#include "bt_air_link_test_support.h"
#include "bt_air_test_support.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "pfal_lc_states.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_sniff.h"
#include "sys_db.h"

namespace {
using bt_test::Bytes;
constexpr uint64_t kMs = bt_test::kMs;

SLC_ResyncRecord g_record;

// Hands the slave link's frames to the widened reception at the anchor 8 frames
// ahead, anchors every 8 frames, with `attempts` attempts (mode 5: its hook only
// observes).
void start_widened_reception(sim::Chip& chip, LLM_LmRecord* conn, uint16_t attempts) {
  static LLM_LmRecord* c;
  static uint16_t n;
  c = conn;
  n = attempts;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    BT_BufLock();
    SYS_DB_PiconetRecord* p = c->link->piconet;
    g_record = SLC_ResyncRecord{};
    g_record.piconet = p;
    g_record.anchor = (SYS_DB_GetPiconetClock(p) + 32) & BT_CLOCK_MASK & ~3u;
    g_record.interval = 32;
    g_record.attempts = n;
    g_record.window = 1250;
    g_record.mode = 5;
    g_record.requests[0] = 1;
    SLC_activeResync = &g_record;
    SLC_resyncStats = SLC_ResyncStats{};
    SLC_ActivityCtx& a = SLC_activity;
    a.link = c->link;
    a.piconet = p;
    a.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_SLAVE];
    a.params = nullptr;
    a.ap.mode = 3;
    a.ap.coex_activity = 16;
    PFAL_LC_StartNextActivity();
    BT_BufUnlock();
  }, 100 * kMs));
}

void stop_widened_reception(sim::Chip& chip) {
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    BT_BufLock();
    SLC_activeResync = nullptr;
    BT_BufUnlock();
  }, 100 * kMs));
}
}  // namespace

FW_TEST(SniffResyncAir, AMasterPollingAtTheAnchorIsFoundAndAnEmptyWindowCountsAMissedOne) {
  bt_test::Bt bt(chip);
  const bt_air_link::SlaveLink l = bt_air_link::slave_link(chip);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice master(chip.bt_baseband(), chip.clock(), bt_air_link::master_of(l));
  chip.run_for(20 * kMs);
  ASSERT_GT(master.heard().size(), 2u) << "the slave link runs";

  // Found: the master polls at every frame, so also at the anchor.
  const uint16_t missed = l.conn->link->missed_windows;
  start_widened_reception(chip, l.conn, 3);
  chip.run_until([] { return SLC_resyncStats.found > 0; }, 100 * kMs);
  EXPECT_EQ(SLC_resyncStats.found, 1u);
  EXPECT_EQ(SLC_resyncStats.exhausted, 0u);
  EXPECT_EQ(l.conn->link->missed_windows, missed);
  EXPECT_EQ(g_record.attempts, 3u) << "found at the first anchor";
  const uint32_t found_at = SYS_DB_GetNativeClock();
  EXPECT_LE(((found_at - l.conn->link->piconet->drift.first) & BT_CLOCK_MASK), 16u) << "drift tracking restarted";
  stop_widened_reception(chip);
  chip.run_for(20 * kMs);
  const size_t heard = master.heard().size();
  chip.run_for(20 * kMs);
  EXPECT_GT(master.heard().size(), heard) << "the slave frames go on";

  // Nothing found: the master is silent over all three anchors.
  master.silent_next(3 * 16 + 8);
  start_widened_reception(chip, l.conn, 3);
  chip.run_until([] { return SLC_resyncStats.exhausted > 0; }, 200 * kMs);
  EXPECT_EQ(SLC_resyncStats.exhausted, 1u);
  EXPECT_EQ(SLC_resyncStats.found, 0u);
  EXPECT_EQ(SLC_resyncStats.empty, 3u);
  EXPECT_EQ(SLC_resyncStats.opened, 3u);
  EXPECT_EQ(l.conn->link->missed_windows, missed + 1);
  stop_widened_reception(chip);

  // The link carries data again once the master speaks.
  master.send_l2cap(bt_air_test::l2cap(20));
  ASSERT_TRUE(bt.host.wait_acl(1, 300 * kMs));
  EXPECT_EQ(Bytes(bt.host.acl_in[0].begin() + 4, bt.host.acl_in[0].end()), bt_air_test::l2cap(20));
}
