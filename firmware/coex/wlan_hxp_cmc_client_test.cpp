// The motion-sensor client against the motion service on the DSP's router peer:
// the connection 30 s after start, enable and disable requests, and the motion
// events each report injects on the WLAN control workloop.
#include <gtest/gtest.h>

#include "cxm_test_support.h"
#include "firmware_test.h"
#include "hal_msg.h"
#include "ipc_router_test_support.h"
#include "peer_motion_service.h"
#include "wlan_hxp_cmc_client.h"

namespace {

constexpr uint64_t kSecond = 19200000;

struct CmcRig {
  sim::Chip& chip;
  ipc_router_test::Rig boot;
  cxm_test::Rig cxm;
  sim::MotionServicePeer motion;
  explicit CmcRig(sim::Chip& c) : chip(c), boot(ipc_router_test::boot(c)), cxm(c, *boot.apps), motion(*boot.rd, 0x62) {
    motion.advertise();
    boot.pump();
  }
  void settle() {
    for (int i = 0; i < 3; i++) {
      boot.pump();
      motion.serve();
    }
    boot.pump();
  }
  void request(bool enable) {
    cxm.run([enable] { enable ? hxp_cmc_request_enable() : hxp_cmc_request_disable(); });
    settle();
  }
  void report(uint32_t state) {
    ASSERT_EQ(motion.report(1000, state), 1u);
    settle();
  }
};

// The motion events the HAL received from the WLAN control workloop, in order.
std::vector<uint32_t> motion_events() {
  std::vector<uint32_t> out;
  const WlanMsgHistory& h = halMsgHistory;
  if (!h.entries) return out;
  for (uint32_t i = 0; i < HAL_MSG_HISTORY_ENTRIES; i++) {
    const WlanMsgHistoryEntry& e = h.entries[i];
    if (e.kind == HAL_MSG_HISTORY_HOST && (e.id == HAL_MOTION_MOVING || e.id == HAL_MOTION_STATIONARY))
      out.push_back(e.id);
  }
  return out;
}

}  // namespace

FW_TEST(CmcClient, ConnectsThirtySecondsAfterStartAndInjectsMotionChanges) {
  CmcRig r(chip);
  chip.run_for(25 * kSecond);
  r.settle();
  EXPECT_EQ(g_cmc_client.client, 0u);
  chip.run_for(6 * kSecond);
  r.settle();
  ASSERT_NE(g_cmc_client.client, 0u);
  EXPECT_TRUE(cxm_test::logged("CMC: hxp_client_notifier_init successful."));
  EXPECT_TRUE(cxm_test::logged("Sensor Service UP  num_entries = 1 and num_services = 1"));

  r.request(true);
  ASSERT_EQ(r.motion.requests().size(), 1u);
  EXPECT_EQ(r.motion.requests()[0].msg_id, 2);
  EXPECT_EQ(g_cmc_state.enabled, 1);
  EXPECT_EQ(g_cmc_state.registered, 1);
  EXPECT_EQ(g_cmc_state.instance_id, 3);
  // An enable while registered sends nothing.
  r.request(true);
  EXPECT_EQ(r.motion.requests().size(), 1u);
  EXPECT_TRUE(cxm_test::logged("hxp_enable_cmc:Client alread registered"));

  // 6 and 7 are moving: one event; 5 and 8 are stationary: one event.
  for (uint32_t s : {6u, 7u}) r.report(s);
  EXPECT_EQ(motion_events(), (std::vector<uint32_t>{0xfa}));
  for (uint32_t s : {5u, 8u}) r.report(s);
  EXPECT_EQ(motion_events(), (std::vector<uint32_t>{0xfa, 0xfb}));
  EXPECT_TRUE(cxm_test::logged("CMC Report Indication Instance Id 3, Time-stamp 1000 Motion State 8"));

  // After a disable the first report is injected even when unchanged.
  r.request(false);
  EXPECT_EQ(r.motion.requests().back().msg_id, 3);
  EXPECT_EQ(g_cmc_state.registered, 0);
  EXPECT_TRUE(cxm_test::logged("hxp_cmc_cb: CMC Disable Response"));
  r.request(true);
  r.report(5);
  EXPECT_EQ(motion_events(), (std::vector<uint32_t>{0xfa, 0xfb, 0xfb}));
  // An error indication is taken and only logged.
  ASSERT_EQ(r.motion.error(9), 1u);
  r.settle();
  EXPECT_TRUE(cxm_test::logged("hxp_cmc_handle_indicator msg Id = 6"));
  EXPECT_EQ(motion_events().size(), 3u);
}

FW_TEST(CmcClient, RefusedEnableLeavesReportsOff) {
  CmcRig r(chip);
  chip.run_for(31 * kSecond);
  r.settle();
  r.motion.set_enable_result(1, 7);
  r.request(true);
  EXPECT_TRUE(cxm_test::logged("CMC Enable Failure 7 in Response"));
  EXPECT_EQ(g_cmc_state.enabled, 0);
  EXPECT_EQ(r.motion.clients(), 0u);
  EXPECT_TRUE(motion_events().empty());
}

// With two instances of the motion service up, the client asks for one entry (it keeps
// one service record), learns that two exist, and connects to the one it got.
FW_TEST(CmcClient, TwoServiceInstancesGiveTheClientOneEntry) {
  CmcRig r(chip);
  sim::MotionServicePeer second(*r.boot.rd, 0x63);
  second.advertise();
  r.boot.pump();
  chip.run_for(31 * kSecond);
  r.settle();
  second.serve();
  r.settle();
  EXPECT_TRUE(cxm_test::logged("Sensor Service UP  num_entries = 1 and num_services = 2"));
  EXPECT_NE(g_cmc_client.client, 0u);
}
