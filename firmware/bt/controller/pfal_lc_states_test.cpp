// The slot state machine's dispatcher and its task-level entries: the state each
// activity mode installs with its trace, the LE scan abort, and the slave's
// transmit check in the AFH window and under the hold byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_config.h"
#include "bt_trace.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_frame.h"
#include "slc_scheduler.h"

namespace {
constexpr uint64_t kMs = 19200;

std::vector<std::string> states(const diag_test::Host& host) {
  std::vector<std::string> out;
  for (const sim::DiagMessage& m : host.decoder.messages)
    if (m.text.rfind("State: ", 0) == 0) out.push_back(m.text.substr(7));
  return out;
}
}  // namespace

// By the next activity's mode: 1 and 5 the slave entry (0x30), 2 the scan entry
// (0x29), 3 the widened reception (0x40), 7 the LE scan entry (0x50), 9 the LE
// test entry (0x63), 10 the ANT entry (0x80), 0 the idle state (0x10); 6 goes on
// as a master frame start (0x17) with the mode set to 0 and one slot left; a mode
// above 10 changes nothing.
FW_TEST(PfalLcStates, EachModeInstallsItsChainWithItsTrace) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages(0x1f);
  struct Case {
    uint8_t mode;
    int entry;  // the chain entry installed, -1: not an entry
    const char* trace;
  };
  const Case cases[] = {{1, 1, "0x30"}, {5, 1, "0x30"}, {2, 2, "0x29"}, {3, 3, "0x40"}, {7, 7, "0x50"},
                        {9, 9, "0x63"}, {10, 10, "0x80"}, {0, -1, "0x10"}, {6, -1, "0x17"}, {11, -1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.mode});
    static uint8_t mode, mode_after;
    static bool is_entry, unchanged;
    static int16_t remaining;
    static int entry;
    mode = c.mode, entry = c.entry;
    host.decoder.messages.clear();
    host.component([] {
      SLC_SchedulerStop();
      PFAL_LC_StopBaseband();
      PF_DBG_FlushTrace();
      SLC_activity = {};
      SLC_activity.ap.mode = mode;
      PFAL_LC_remainingSlots = -1;
      const PFAL_LC_StateHandler before = PFAL_LC_currentState;
      PFAL_LC_traceFlags = 0x02;
      PFAL_LC_StartNextActivity();
      PFAL_LC_traceFlags = 0;
      PF_DBG_FlushTrace();
      is_entry = entry >= 0 && PFAL_LC_currentState == PFAL_LC_chainEntry[entry];
      unchanged = PFAL_LC_currentState == before;
      mode_after = SLC_activity.ap.mode;
      remaining = PFAL_LC_remainingSlots;
      SLC_activity = {};
    });
    host.pump();
    const std::vector<std::string> got = states(host);
    if (c.trace[0]) {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.front(), c.trace);
    } else {
      EXPECT_TRUE(got.empty());
      EXPECT_TRUE(unchanged);
    }
    if (c.entry >= 0) {
      EXPECT_TRUE(is_entry);
    }
    if (c.mode == 6) {
      EXPECT_EQ(mode_after, 0);
      EXPECT_EQ(remaining, 1);
    }
  }
}

// The LE scan abort acts only on a next activity of mode 7 asked for with 7: it
// sets the event-end request.
FW_TEST(PfalLcStates, TheLeScanAbortNeedsMode7OnBothSides) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Case {
    uint8_t activity_mode, asked;
    uint8_t request;
  };
  for (const Case& c : {Case{7, 7, 1}, Case{8, 8, 0}, Case{7, 8, 0}, Case{8, 7, 0}}) {
    SCOPED_TRACE(testing::Message() << int{c.activity_mode} << "/" << int{c.asked});
    static uint8_t am, asked, request;
    am = c.activity_mode, asked = c.asked;
    host.component([] {
      SLC_SchedulerStop();
      const SLC_ActivityCtx keep = SLC_activity;
      SLC_activity.ap.mode = am;
      PFAL_LC_SetEventEndRequest(0);
      PFAL_LC_AbortLeScan(asked);
      request = PFAL_LC_GetEventEndRequest();
      PFAL_LC_SetEventEndRequest(0);
      SLC_activity = keep;
    });
    EXPECT_EQ(request, c.request);
  }
}

// The slave's check in the AFH window: the word item 53 byte 6 | 0x41 | byte 4
// with two channels per window (item 57 byte 34 = 2), with 0x43 otherwise;
// priority 0, activity 25. The hold byte refuses even with data to send.
FW_TEST(PfalLcStates, TheSlaveCheckInTheAfhWindowAndUnderHold) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  constexpr uint32_t kB4 = 0x04, kB6 = 0x10;
  static uint32_t words[2], held;
  static uint8_t prio, code;
  host.component([] {
    SLC_SchedulerStop();
    uint8_t* item = BT_CFG_ItemForWrite(53);
    item[3] = 0x80, item[4] = kB4, item[5] = 0x08, item[6] = kB6;
    uint8_t* afh = BT_CFG_ItemForWrite(BT_CFG_ITEM_AFH);
    const uint8_t dual = afh[34];
    for (int i = 0; i < 2; ++i) {
      afh[34] = i == 0 ? 2 : 1;
      SLC_activity = {};
      SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_AFH];
      SLC_activity.ap.coex_priority = 9;
      (void)SLC_TxCheckSlave();
      words[i] = pfal_bb_in(BB_COEX_WORD);
      prio = SLC_activity.ap.coex_priority;
      code = SLC_activity.ap.coex_activity;
    }
    afh[34] = dual;
    static uint32_t params[8];
    SLC_activity = {};
    SLC_activity.params = params;
    PFAL_LC_holdTx = 1;
    held = SLC_TxCheckSlave();
    PFAL_LC_holdTx = 0;
    SLC_activity = {};
  });
  EXPECT_EQ(words[0], kB6 | 0x41 | kB4);
  EXPECT_EQ(words[1], kB6 | 0x43 | kB4);
  EXPECT_EQ(prio, 0);
  EXPECT_EQ(code, 25);
  EXPECT_EQ(held, 0u);
}
