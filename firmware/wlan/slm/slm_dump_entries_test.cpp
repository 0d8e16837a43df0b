// The link manager's entries that the host reaches through the HAL's dump command
// (message 120 on "WLAN_CTRL") and the HAL's own calls into it: TDLS peer U-APSD,
// the SoftAP's software queues, the dynamic-offload thresholds, the beacon timer
// after a changed beacon interval and the channel record after a channel change.
#include <gtest/gtest.h>

#include <cstring>

#include "hal_channel.h"
#include "slm_dump_test_support.h"
#include "hal_msg.h"
#include "hal_templates.h"
#include "slm_ap.h"
#include "slm_rx.h"
#include "slm_tdls_test_support.h"
#include "wlan_log.h"

namespace {

using namespace tdls_test;

// How often a line was logged since the counter was made.
struct Logged {
  explicit Logged(const char* t) : text(t), before(wlan_test::logged_count(t)) {}
  uint32_t added() const { return wlan_test::logged_count(text) - before; }
  const char* text;
  uint32_t before;
};

using dump_test::dump;

// 35/2 sends the peer a QoS NULL whose PM bit is the command's flag (1: set); the host's
// station index is checked.
FW_TEST(SlmDumpEntries, TdlsNullFrameCarriesThePmBitAsked) {
  Tdls T(chip, 0);
  ASSERT_EQ(T.cmd(1), 0u);
  T.tx.take();
  for (uint8_t pm : {1, 0}) {
    const Logged line("[TDLS]Sending Null frame with PM bit set staidx:6");
    dump(T.rig, 35, 2, kPeer, pm);
    T.ms(1);
    std::vector<sim::TxFrame> f = T.tx.take();
    ASSERT_EQ(f.size(), 1u) << int(pm);
    EXPECT_TRUE(Tdls::qos_null_to_peer(f[0]));
    EXPECT_EQ((f[0].frame[1] & 0x10) != 0, pm == 1);
    EXPECT_EQ(line.added(), 1u);
    T.complete(0);
  }
  // A station index that is no TDLS peer gets nothing.
  for (uint32_t sta : {9u, 41u, 200u}) {
    dump(T.rig, 35, 2, sta, 1);
    T.ms(1);
    EXPECT_TRUE(T.tx.take().empty()) << sta;
  }
}

// 35/6 gives up the TDLS reason of the firmware's place in the receive data path; 35/4
// logs the peer's U-APSD queues and service period; 34/3 sets the channel-switch
// response time-out.
FW_TEST(SlmDumpEntries, TdlsDataPathConfigLogAndResponseTimeout) {
  Tdls T(chip);
  halTdls.peer[kPeer].trigEnbQidMask = 0x3;
  halTdls.peer[kPeer].maxSp = 2;
  ASSERT_EQ(T.cmd(1), 0u);
  ASSERT_NE(slmFwDataPathMask & 1u << SLM_FWDP_TDLS, 0u);
  const Logged config("[TDLS] sta 6 delEnbQidMask:f trigEnbQidMask:3 maxSpLen:2");
  dump(T.rig, 35, 4, kPeer);
  EXPECT_EQ(config.added(), 1u);
  const Logged removed("Removing FW from data path from source RWLANFW_TDLS_MODULE");
  dump(T.rig, 35, 6, kPeer);
  EXPECT_EQ(slmFwDataPathMask & 1u << SLM_FWDP_TDLS, 0u);
  EXPECT_EQ(removed.added(), 1u);
  dump(T.rig, 34, 3, 37);
  EXPECT_EQ(gSlmTdlsOffChannelCfg.rspTimeout, 37u);
  EXPECT_EQ(gSlmTdlsOffChannelCfg.switchTime, 5u);
  EXPECT_EQ(gSlmTdlsOffChannelCfg.switchTimeout, 10u);
}

// 17/3 sets and clears bit 29 of a station's software-queue flags from bit 0 of a3,
// leaving the other bits; 300 sets the three dynamic-offload thresholds.
FW_TEST(SlmDumpEntries, SoftApQueueFlagAndDynamicOffloadThresholds) {
  slm_net::Net N(chip);
  N.on([] { gApCtx.sta[slm_net::kOther].swqFlags = 0x5; });
  dump(N.rig, 17, 3, slm_net::kOther, 3);
  EXPECT_EQ(gApCtx.sta[slm_net::kOther].swqFlags, 0x5u | 1u << 29);
  dump(N.rig, 17, 3, slm_net::kOther, 2);
  EXPECT_EQ(gApCtx.sta[slm_net::kOther].swqFlags, 0x5u);
  EXPECT_EQ(slmFwRxRouting.budgetCount, 30u);
  EXPECT_EQ(slmFwRxRouting.budgetTime, 150000u);
  EXPECT_EQ(slmDynOffload.threshold, 250u);
  dump(N.rig, 300, 12, 7000, 90);
  EXPECT_EQ(slmFwRxRouting.budgetCount, 12u);
  EXPECT_EQ(slmFwRxRouting.budgetTime, 7000u);
  EXPECT_EQ(slmDynOffload.threshold, 90u);
}

// A SoftAP whose beacon interval the host changes sends its next beacon one new
// interval from the change: the AP beacon timer (the TBTT register) is re-programmed.
FW_TEST(SlmDumpEntries, ChangedBeaconIntervalReprogramsTheBeaconTimer) {
  slm_net::Net N(chip);
  N.bss(0).systemRole = 1;
  N.set_tsf(5000000);
  const uint32_t sent = static_cast<uint32_t>(N.tsf());
  std::vector<uint8_t> m = wlan_test::hal_msg(61, HAL_UPDATE_BEACON_LEN);
  m[8] = 0;
  m[11] = 200;  // TU
  m[20] = 0x01;
  N.rig.send(m);
  N.rig.apps.read_packets(N.rig.wlan);
  const uint32_t answered = static_cast<uint32_t>(N.tsf());
  // One interval after a moment between the request and its answer.
  const uint32_t next = N.reg(AP_REG_TBTT);
  EXPECT_GE(next, sent + 200 * 1024);
  EXPECT_LE(next, answered + 200 * 1024);
}

// A channel change that does not go through message 0x102 (an MCC switch) leaves the
// link manager's channel record on the new channel and bonding state.
FW_TEST(SlmDumpEntries, ChannelChangeOutsideTheMessageMovesTheChannelRecord) {
  slm_net::Net N(chip);
  N.on([] { slmCurrentChannel = {1, 0}; });
  N.on([] { halSetChannel(halGetMacContext(), 11, 0, 0, 0, 2, 0); });
  EXPECT_EQ(slmCurrentChannel.channel, 11u);
  EXPECT_EQ(slmCurrentChannel.secondary, 0u);
  N.on([] { halSetChannel(halGetMacContext(), 36, 1, 0, 0, 2, 0); });
  EXPECT_EQ(slmCurrentChannel.channel, 36u);
  EXPECT_EQ(slmCurrentChannel.secondary, 1u);
}

}  // namespace
