// Power save's debug settings that the host sets through the HAL's dump command
// (message 120 on "WLAN_CTRL"): the firmware sleep time (94), TideLink's bounds and
// switch (106) and the beacon-miss count that stops the firmware (109).
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "pwrsave_ctx.h"
#include "pwrsave_tidelink.h"
#include "slm_dump_test_support.h"
#include "wlan_test_support.h"

namespace {

using dump_test::dump;

FW_TEST(PwrSaveDumpSettings, SleepTimeAndBeaconMissLimit) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  ASSERT_EQ(g.bBcnMissAssert, 0);
  dump(rig, 94, 0, 77);
  EXPECT_EQ(g.uFwSleepTime, 77u);
  dump(rig, 94, 4, 99);  // another sub-command leaves it
  EXPECT_EQ(g.uFwSleepTime, 77u);
  dump(rig, 109, 9);
  EXPECT_EQ(g.bBcnMissAssert, 1);
  EXPECT_EQ(g.uBcnMissAssertLimit, 9u);
}

// Each non-zero bound replaces its value (the host-wake floor by its low 16 bits); a4
// switches TideLink on (non-zero) or off.
FW_TEST(PwrSaveDumpSettings, TideLinkBoundsAndSwitch) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  const PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  ASSERT_EQ(t.maxWindowUs, 25000u);
  struct Row {
    uint32_t a1, a2, a3, a4;
    uint32_t max, min, hostWake, enabled;
  };
  const Row rows[] = {
      {30000, 2000, 4000, 1, 30000, 2000, 4000, 1},
      {0, 0, 0, 0, 30000, 2000, 4000, 0},
      {0, 1500, 0x10000 | 2500, 5, 30000, 1500, 2500, 1},
      {0, 0, 0x20000, 1, 30000, 1500, 2500, 1},
  };
  for (const Row& r : rows) {
    dump(rig, 106, r.a1, r.a2, r.a3, r.a4);
    EXPECT_EQ(t.maxWindowUs, r.max) << r.a1;
    EXPECT_EQ(t.minWindowUs, r.min) << r.a2;
    EXPECT_EQ(t.hostWakeMinUs, r.hostWake) << r.a3;
    EXPECT_EQ(t.enabled, r.enabled) << r.a4;
  }
}

}  // namespace
