// The page scan's planning at job level: a window on the next anchor past the
// clock by whole intervals, a window a protected job shortened going on at once,
// and an interlaced window (configuration item 95 byte 2 and interlaced scanning)
// on the anchor lasting both halves: 2 x (window + 17) ticks, 2 more for a
// window of one slot.
#include <gtest/gtest.h>

#include <vector>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "slc_dispatcher.h"
#include "slc_scan.h"
#include "sys_db.h"

namespace {
constexpr uint64_t kMs = 19200;
}

FW_TEST(SlcPageScan, PlanningPutsTheWindowOnTheAnchorAndAnInterlacedOneLastsBothHalves) {
  bt_test::Bt bt(chip);
  struct Case {
    uint32_t anchor, clock;
    uint16_t interval, used, maximum, window;
    bool interlaced;
    uint32_t want_instant;
    uint16_t want_duration;
  };
  const Case cases[] = {
      {0x1000, 0x0F00, 0x800, 0, 18, 18, false, 0x1000, 4},          // anchor still ahead
      {0x1000, 0x1001, 0x800, 0, 18, 18, false, 0x2000, 4},          // one interval on
      {0x0FFFF000, 0x00000010, 0x800, 0, 18, 18, false, 0x1000, 4},  // across the wrap
      {0x1000, 0x1235, 0x800, 6, 18, 18, false, 0x1238, 4},          // a shortened window goes on
      {0x1000, 0x1001, 0x800, 0, 18, 1, true, 0x2000, 38},           // 2 x 18 + 2
      {0x1000, 0x1001, 0x800, 0, 18, 18, true, 0x2000, 70},          // 2 x 35
  };
  static std::vector<std::pair<uint32_t, uint16_t>> got;
  static uint32_t wrong_fields;
  got.clear();
  wrong_fields = 0;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [&cases] {
    BT_BufLock();
    uint8_t* i95 = BT_CFG_ItemForWrite(95);
    const uint8_t saved = i95 ? i95[2] : 0;
    SLC_DispatchJob job{};
    for (const Case& c : cases) {
      if (i95) i95[2] = c.interlaced ? 1 : 0;
      SLC_pageScanAct = SLC_ScanActivity{};
      SLC_pageScanAct.anchor = c.anchor;
      SLC_pageScanAct.interval = c.interval;
      SLC_pageScanAct.interlaced = c.interlaced ? 1 : 0;
      SLC_pageScanAct.w.used = c.used;
      SLC_pageScanAct.w.maximum = c.maximum;
      SYS_DB_pageScan.window = c.window;
      SLC_pageScanCoex.response_state = 131;
      SLC_PlanPageScan(&job, c.clock);
      got.emplace_back(job.instant, job.duration);
      if (job.kind != 14 || job.priority != 4 || SLC_pageScanCoex.response_state != 0) ++wrong_fields;
      if (c.interlaced != (SLC_pageScanAct.w.mode == 1)) ++wrong_fields;
    }
    if (i95) i95[2] = saved;
    SLC_pageScanAct = SLC_ScanActivity{};
    BT_BufUnlock();
  }, 100 * kMs));
  EXPECT_EQ(wrong_fields, 0u);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, cases[i].want_instant) << i;
    EXPECT_EQ(got[i].second, cases[i].want_duration) << i;
  }
}
