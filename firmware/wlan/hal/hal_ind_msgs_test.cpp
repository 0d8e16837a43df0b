// The remaining host messages and indications through "WLAN_CTRL": production test,
// delete-station context under WMI, coexistence, P2P notice of absence, host suspend
// and resume, DPU control, the link-manager jobs and the two relays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_cfg.h"
#include "hal_dpu.h"
#include "hal_ind_msgs.h"
#include "hal_ps.h"
#include "hal_life.h"
#include "hal_mtu.h"
#include "hal_rxp.h"
#include "hal_start_event.h"
#include "hal_power_msgs.h"
#include "hal_ps_offload.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "msg_capture.h"
#include "hal_callees.h"
#include "pwrsave_route.h"
#include "slm_common.h"
#include "txpwr_test_support.h"
#include "wmi_msg.h"

namespace {

using namespace chmove_test;
using hal_bytes::ld16;

Packets drain(ChRig& S) {
  S.rig.chip.run_until_idle();
  Packets p = S.rig.apps.read_packets(S.rig.wlan);
  S.rig.chip.run_until_idle();
  return p;
}

FW_TEST(HalInd, ProductionTestDpuControlSuspendAndResume) {
  ChRig S(chip);
  S.join();
  pending_stats_calls = {};
  // PTT: the test module's area comes back behind status 0 (GET_BUILD_INFO answers 3 at
  // body offset 0); a shorter request reaches the module as a zeroed full area.
  Msg ptt = hal_msg(70, 2793);
  ptt[8] = 0xcd;
  ptt[9] = 0x32;
  EXPECT_EQ(S.status(ptt, 71, 2797), 0u);
  EXPECT_EQ(S.last[12], 0xcd);
  EXPECT_EQ(S.last[20], 3);
  Msg short_ptt = hal_msg(70, 12);
  short_ptt[8] = 0xcd;
  short_ptt[9] = 0x32;
  EXPECT_EQ(S.status(short_ptt, 71, 2797), 0u);
  EXPECT_EQ(S.last[12], 0xcd);
  EXPECT_EQ(S.last[20], 3);

  // Message 177: the DPU control flag (bit 15 of 0xfb081878, pulsed) and the peer's address.
  Msg ctrl = hal_msg(177, 15);
  ctrl[8] = 1;
  std::memcpy(ctrl.data() + 9, kBssid, 6);
  EXPECT_TRUE(S.send(ctrl).empty());
  EXPECT_EQ(gHalInd.dpuCtrlFlag, 1);
  EXPECT_EQ(std::memcmp(S.pMac->hal.rxp.peerAddr, kBssid, 6), 0);
  ctrl[8] = 0;
  S.send(ctrl);
  EXPECT_EQ(gHalInd.dpuCtrlFlag, 0);
  S.send(hal_msg(177, 14));  // short: nothing changes
  EXPECT_TRUE(wlan_test::logged("DPU control request of 14 bytes refused"));

  // Suspend: filters, bit 12 copied to bit 7, and, while the route offload holds a
  // route, the routing reason on the valid BSS.
  gHalPowerParams.bss[0].offloadFlags = 1u << 12;
  Msg suspend = hal_msg(131, 12);
  st32(suspend.data() + 8, 3);
  S.send(suspend);
  EXPECT_FALSE(wlan_test::logged("Aggregated DPURX Routing Bitmap 00000020")) << "no route";
  S.rig.host.component([] {
    const uint8_t ip[4] = {192, 168, 43, 2}, mac[6] = {2, 0, 0, 0, 0, 9};
    RouteOffloadBst_AddRouteEntry(ip, mac, 1);
  });
  EXPECT_TRUE(S.send(suspend).empty());
  EXPECT_EQ(gHalFwConfig.mcBcFilterSetting, 3u);  // a hardware setting
  EXPECT_EQ(gHalFwConfig.appsAwake, 0u);
  EXPECT_EQ(gHalPowerParams.bss[0].offloadFlags, 1u << 12 | 1u << 7);
  EXPECT_TRUE(wlan_test::logged("Aggregated DPURX Routing Bitmap 00000020"));
  // Resume: cleared and answered; the internal form is not answered.
  Msg resume = hal_msg(132, 9);
  resume[8] = 2;
  S.rig.host.component([] { std::memset(slmCommonPsRxStats, 0x5a, sizeof slmCommonPsRxStats); });
  EXPECT_EQ(S.status(resume, 133), 0u);
  EXPECT_TRUE(std::all_of(slmCommonPsRxStats, slmCommonPsRxStats + 448, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(gHalFwConfig.mcBcFilterSetting, 0u);  // setting 2: the software filter
  EXPECT_EQ(gHalFwConfig.appsAwake, 1u);
  EXPECT_EQ(gHalPowerParams.bss[0].offloadFlags, 1u << 12);
  EXPECT_TRUE(wlan_test::logged("Aggregated DPURX Routing Bitmap 00000000"));
  S.rig.host.component([] { RouteOffloadBst_ClearTable(); });
  st16(resume.data() + 2, HAL_RESUME_INTERNAL);
  S.rig.host.component([] { slmCommonPsRxStats[447] = 1; });
  EXPECT_TRUE(S.send(resume).empty());
  EXPECT_TRUE(std::all_of(slmCommonPsRxStats, slmCommonPsRxStats + 448, [](uint8_t b) { return b == 0; }));
}

FW_TEST(HalInd, CoexistenceMovesTheBeaconRateAndBack) {
  ChRig S(chip);
  uint32_t params[4] = {1, 2, 3, 4};
  tHalCoexSave save{};
  auto coex = [&](uint32_t type) {
    S.rig.host.component([&] { halMsg_SendCoexInd(S.pMac, type, params, &save); });
    return drain(S);
  };
  // BSS 0 not valid: sent unchanged, its type and parameters traced on the diag stream.
  S.rig.host.component([] { msg_set_all_rt_masks(0x1f, 0); });
  const uint32_t before = msg_capture_count();
  Packets p = coex(4);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].size(), 28u);
  EXPECT_EQ(ld32(p[0].data() + 8), 4u);
  EXPECT_EQ(ld32(p[0].data() + 24), 4u);
  uint32_t traced = 0;
  const std::vector<msg_capture_entry> msgs = msg_capture_all();
  for (size_t i = before; i < msgs.size(); ++i)
    traced += std::strcmp(msgs[i].text, "Coex indication type 4 params 1 2 3 4") == 0;
  EXPECT_EQ(traced, 1u);
  EXPECT_EQ(save.saved, 0);
  S.join();
  uint8_t peer = 0;
  txpwr_test::set_rate_powers(9);
  S.rig.host.component([&] {
    halSetBssRoleAndPersona(S.pMac, 1, 0, 1);
    peer = halBssTableGetBssInfo(0)->peerStaIdx;
    halSetBcnRateIdx(S.pMac, 0);
    uint8_t w[4];
    halTpe_ReadStaDescPart(S.pMac, peer, 0x34, w, 4);
    st32(w, ld32(w) & ~0x1ffu);
    halTpe_WriteStaDescPart(S.pMac, peer, 0x34, w, 4);
  });
  auto desc_word = [&] {
    uint8_t w[4] = {};
    S.rig.host.component([&] { halTpe_ReadStaDescPart(S.pMac, peer, 0x34, w, 4); });
    return ld32(w);
  };
  // Type 5 before any type 4 restores nothing.
  EXPECT_EQ(coex(5).size(), 1u);
  EXPECT_EQ(S.pMac->hal.life.bcnRateIdx, 0);
  EXPECT_EQ(desc_word() & 0x1ff, 0u);
  // Type 4: 1 Mb/s becomes 2 Mb/s with the rate's power index.
  EXPECT_EQ(coex(4).size(), 1u);
  EXPECT_EQ(S.pMac->hal.life.bcnRateIdx, 1);
  EXPECT_EQ(desc_word() & 0x1ff, 1u);
  EXPECT_EQ(desc_word() >> 14 & 0x1f, 9u);
  // Type 5: back to 1 Mb/s, the non-beacon rate with it.
  EXPECT_EQ(coex(5).size(), 1u);
  EXPECT_EQ(S.pMac->hal.life.bcnRateIdx, 0);
  EXPECT_EQ(desc_word() & 0x1ff, 0u);
  EXPECT_EQ(S.pMac->hal.life.nonBcnRateIdx, 0);
  // Under WMI the WMI layer takes it (its tests follow it to the host): no HAL
  // indication, and the beacon rate stays.
  WLANWMI_State.initialized = 1;
  EXPECT_TRUE(coex(2).empty());
  EXPECT_TRUE(coex(4).empty());
  WLANWMI_State.initialized = 0;
  EXPECT_EQ(S.pMac->hal.life.bcnRateIdx, 0);
}

Msg gonoa() {
  Msg m = hal_msg(119, 27);
  m[8] = 1;                          // opportunistic power save
  st32(m.data() + 9, 0x85);          // CT window: bits 0-6
  m[13] = 3;                         // NoA count
  st32(m.data() + 14, 1000);         // duration
  st32(m.data() + 18, 2000);         // interval
  st32(m.data() + 22, 500);          // single NoA
  m[26] = 4;                         // selection
  return m;
}

FW_TEST(HalInd, P2pNoticeOfAbsenceJobsAndRelays) {
  ChRig S(chip);
  S.join();
  pending_stats_calls = {};
  EXPECT_EQ(S.status(gonoa(), 120), 5u);  // no group owner
  EXPECT_EQ(pending_stats_calls.p2p_msgs, 0u);
  S.rig.host.component([&] { halSetBssRoleAndPersona(S.pMac, 1, 0, 3); });
  EXPECT_EQ(S.status(gonoa(), 120), 0u);
  ASSERT_EQ(pending_stats_calls.p2p_msgs, 1u);
  const uint8_t* m = pending_stats_calls.p2p_msg;
  EXPECT_EQ(ld16(m), 2);
  EXPECT_EQ(ld16(m + 2), 40);
  EXPECT_EQ(ld32(m + 4), 0u);
  const uint8_t* r = m + 8;
  EXPECT_EQ(ld32(r), 4u << 29 | 1u << 28);
  EXPECT_EQ(r[7], 3);
  EXPECT_EQ(ld32(r + 8), 1000u);
  EXPECT_EQ(ld32(r + 12), 2000u);
  EXPECT_EQ(r[23], 1);
  EXPECT_EQ(ld32(r + 24), 500u);
  EXPECT_EQ(r[39], 0x80 | 0x05);
  // The short request answers 5 (what else reaches the host meanwhile is not its answer).
  Packets q = S.send(hal_msg(119, 26));
  uint32_t refusals = 0;
  for (const Msg& x : q) refusals += type_of(x) == 120 && ld32(x.data() + 8) == 5;
  EXPECT_EQ(refusals, 1u);

  // Jobs 28 and 32 of the link manager.
  uint8_t job[124] = {};
  st32(job, 0x11223344);
  for (uint8_t i = 4; i < 10; ++i) job[i] = i;
  // The link manager's own answers to the P2P messages above went the same way.
  S.rig.apps.read_packets(S.rig.wlan);
  S.rig.host.component([&] {
    WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
    halFW_HandleScanJob(job);
    halFW_HandleNoAStartedJob(job);
  });
  // The scan notification's completion step got the fields in its order.
  EXPECT_TRUE(wlan_test::logged("source 11223344 sentforStart = 7, frameSent = 8, self = 4 peer = 5, "
                                "StartScanIgnoreTxComp = 0 ignoreTxComp = 6",
                                WLAN_LOG_RING_TASK));
  // The host lacks bit 7: power save's NoA-start answer, which also tells the host (184).
  const auto noa = S.rig.apps.read_packets(S.rig.wlan);
  ASSERT_EQ(noa.size(), 1u);
  EXPECT_EQ(ld16(noa[0].data()), 184);
  EXPECT_EQ(ld32(noa[0].data() + 8), 0x11223344u);

  // The relays copy their messages; under WMI the completion becomes the event.
  uint8_t comp[12] = {0x2e, 0x01, 0, 0, 12, 0, 0, 0, 7, 0, 0, 0};
  uint8_t delba[28] = {188, 0, 0, 0, 28};
  delba[8] = 3;
  delba[16] = 5;
  S.rig.host.component([&] {
    halMsg_SendBdTxComp1Ind(S.pMac, comp);
    halMsg_SendDelBdInd(S.pMac, delba);
  });
  Packets p = drain(S);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], Msg(comp, comp + 12));
  EXPECT_EQ(p[1], Msg(delba, delba + 28));
  WLANWMI_State.initialized = 1;
  S.rig.host.component([&] {
    halMsg_SendBdTxComp1Ind(S.pMac, comp);
    const uint8_t a[6] = {1, 2, 3, 4, 5, 6};
    halMsg_SendDeleteStaContextInd(S.pMac, 1, 2, 4, a, a, nullptr);
    halMsg_SendDeleteStaContextInd(S.pMac, 1, 2, 1, a, a, nullptr);
  });
  WLANWMI_State.initialized = 0;
  // Nothing in the HAL's format: the WMI layer's writers sent their own messages,
  // the kick-out as WMI event 0x6001 and the completion (status 7, not a success) as
  // an HTT message. The receive error names no vdev of this BSS and sends nothing.
  Packets wmi = drain(S);
  ASSERT_EQ(wmi.size(), 1u);
  ASSERT_GE(wmi[0].size(), 4u);
  EXPECT_EQ(ld32(wmi[0].data()), 0x80006001u);
  auto dma = S.rig.apps.read_wlan_dma();
  ASSERT_EQ(dma.size(), 1u);
  ASSERT_GE(dma[0].frame.size(), 4u);
  EXPECT_EQ(ld32(dma[0].frame.data()), 5u);
}

// The production test's station: station 1 becomes a self station at the test rates,
// with its descriptor, BMU off, DPU 0 and its receive address; a held link (state 2)
// moves the multicast and second rates to 8 as well.
FW_TEST(HalInd, FrameGeneratorStation) {
  ChRig S(chip);
  S.join();
  struct Case {
    const char* what;
    uint32_t linkState;
  } cases[] = {{"link state 0", 0}, {"link state 2", 2}};
  for (const Case& c : cases) {
    uint32_t status = 9;
    uint8_t own[6] = {}, type = 9, dpu = 9;
    uint16_t def = 0, mcast = 0;
    std::vector<uint8_t> desc(HAL_TPE_DESC_MAX);
    uint32_t mtu = 0;
    S.rig.host.component([&] {
      tHalMacContext* pMac = S.pMac;
      halMsg_storeBssLinkState(pMac, c.linkState, 0);
      pMac->hal.bmu.staCommand[HAL_FRAME_GEN_STA] = 9;
      status = halMsg_SetupFrameGenPeerSta(pMac);
      halCfg_GetStaMac(pMac, own);
      halTable_GetStaType(pMac, HAL_FRAME_GEN_STA, &type);
      halTable_GetStaDpuIdx(pMac, HAL_FRAME_GEN_STA, &dpu);
      halGetDefaultAndMulticastRates(pMac, 1, &def, &mcast);
      halTpe_ReadStaDesc(pMac, HAL_FRAME_GEN_STA, desc.data());
      mtu = halMTU_getMode(pMac, 0);
    });
    ASSERT_EQ(status, 0u) << c.what;
    const tHalLifeState& L = S.pMac->hal.life;
    const bool held = c.linkState == 2;
    EXPECT_EQ(L.nonBcnRateIdx, 8) << c.what;
    EXPECT_EQ(L.mcastRateIdx, held ? 8 : mcast) << c.what;
    EXPECT_EQ(L.nonBcnRateIdx2, held || mtu != 1 ? 8 : 0) << c.what;
    EXPECT_EQ(type, 0) << c.what;
    EXPECT_EQ(dpu, 0) << c.what;
    EXPECT_EQ(S.pMac->hal.bmu.staCommand[HAL_FRAME_GEN_STA], 0) << c.what;
    // A self station's descriptor: its own address and the self control word.
    EXPECT_EQ(std::memcmp(desc.data() + 6, own, 6), 0) << c.what;
    EXPECT_EQ(ld32(desc.data() + 0x10), 0x115555u) << c.what;
    const tHalRxpSearchTable* t = S.pMac->hal.rxp.table;
    const int at = checkIfAddrExist(t->list[0], t->bounds[0].count, own);
    ASSERT_GE(at, 0) << c.what;
    EXPECT_EQ(t->list[0][at].staid, HAL_FRAME_GEN_STA) << c.what;
    EXPECT_EQ(t->list[0][at].dpuIdx, 0) << c.what;
  }
  // Without a station 1 nothing is set up.
  uint32_t status = 0;
  S.rig.host.component([&] {
    hal_table::g_sta[HAL_FRAME_GEN_STA].flags &= ~1u;
    status = halMsg_SetupFrameGenPeerSta(S.pMac);
    hal_table::g_sta[HAL_FRAME_GEN_STA].flags |= 1u;
  });
  EXPECT_EQ(status, 7u);
}

}  // namespace
