// The OBSS scan's test entries that the host reaches through the HAL's dump command
// 45 on "WLAN_CTRL": a test scan of channels 1 to 11 for the station and BSS given
// (a1 = 1), and a message of type 9 to the OBSS client, which takes none (a1 = 0).
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "slm_dump_test_support.h"
#include "wlan_srm_client_test_support.h"
#include "wlan_srm_obss_scan.h"

namespace {

using namespace client_test;

Msg dump45(uint32_t a1, uint32_t a2, uint32_t a3) { return dump_test::dump_msg(45, a1, a2, a3); }

FW_TEST(SrmObssDump, TestStartScansChannelsOneToElevenEveryFiveSeconds) {
  ClientRig r(chip, OBSS_ROUTER_ID);
  hal_table::g_bss[1].flags |= 1;
  r.request(dump45(1, 3, 1));
  const ObssBssEntry& e = gObssScanCtx.bss[1];
  ASSERT_EQ(e.active, 1) << scan_test::log_text();
  EXPECT_EQ(e.selfStaIdx, 3);
  EXPECT_EQ(e.triggerInterval, 5);
  EXPECT_EQ(e.passiveTotal, 200);
  EXPECT_EQ(e.activeTotal, 20);
  EXPECT_EQ(e.channelCount, 11);
  EXPECT_EQ(gObssScanCtx.bss[0].active, 0);
  r.run(4900);
  EXPECT_TRUE(r.spy.scans.empty());
  r.run(300);
  ASSERT_EQ(r.spy.scans.size(), 1u) << scan_test::log_text();
  EXPECT_EQ(r.spy.scans[0], (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

FW_TEST(SrmObssDump, PostedMessageReachesTheClientAndChangesNothing) {
  ClientRig r(chip, OBSS_ROUTER_ID);
  const uint32_t before = wlan_test::logged_count("Received message type 9");
  const uint8_t state = gObssScanCtx.state;
  r.request(dump45(0, 1, 2));
  EXPECT_EQ(wlan_test::logged_count("Received message type 9"), before + 1);
  EXPECT_EQ(gObssScanCtx.state, state);
  EXPECT_EQ(gObssScanCtx.bss[0].active, 0);
  EXPECT_EQ(gObssScanCtx.bss[1].active, 0);
}

}  // namespace
