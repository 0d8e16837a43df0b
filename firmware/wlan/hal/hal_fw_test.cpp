// The link manager's station-deletion message and the firmware-interface
// builders whose lengths and indices come from outside.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_fw.h"
#include "hal_ps.h"
#include "slm_common.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_msg.h"
#include "hal_phy.h"
#include "hal_internal.h"
#include "hal_ps.h"
#include "hal_scan_msgs.h"
#include "hal_table.h"
#include "hal_callees.h"
#include "pwrsave_route.h"
#include "wconn_util.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

uint32_t del_sta(uint16_t aid, uint16_t sta, uint32_t reason) {
  void* mem = nullptr;
  WCONN_Util_CommandBufferMalloc(16, &mem);
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, 16);
  m[0] = 518 & 0xff;
  m[1] = 518 >> 8;
  m[2] = 16;
  std::memcpy(m + 8, &aid, 2);
  std::memcpy(m + 10, &sta, 2);
  std::memcpy(m + 12, &reason, 4);
  return halHandleSlmMsg(halGetMacContext(), m, 16);
}

// The link manager's initialisation and set-channel answers give a production-test
// driver its packet reception back (baseband mode register 0); a normal driver's
// register is left as the set-channel step wrote it.
FW_TEST(HalFw, SlmAnswersReenableReceptionForTheProductionTestDriver) {
  Rig rig(chip);
  rig.open_ports();
  std::vector<uint8_t> start = hal_msg(0, 16);
  start[8] = 1;  // the production-test driver
  rig.send(start);
  ASSERT_EQ(halGetMacContext()->gDriverType, 1u);
  EXPECT_EQ(chip.memory().hw_value(0xfb013c04), 0u) << "after the initialisation answer";
  for (uint32_t driver : {1u, 0u}) {
    uint32_t r = 9;
    rig.host.component([&] {
      tHalMacContext* pMac = halGetMacContext();
      pMac->gDriverType = driver;
      halPhy_SetBbModeAll(pMac);  // as the set-channel step does
      void* mem = nullptr;
      WCONN_Util_CommandBufferMalloc(16, &mem);
      auto* m = static_cast<uint8_t*>(mem);
      std::memset(m, 0, 16);
      m[0] = RWLANFW_FW2HOST_SET_CHANNEL_RSP & 0xff;
      m[1] = RWLANFW_FW2HOST_SET_CHANNEL_RSP >> 8;
      m[2] = 16;
      r = halHandleSlmMsg(pMac, m, 16);
    });
    EXPECT_EQ(r, 0u) << driver;
    EXPECT_EQ(chip.memory().hw_value(0xfb013c04), driver == 1 ? 0u : 15u) << driver;
  }
}

FW_TEST(HalFw, StationDeletionReachesTheHostForKnownStationsOnly) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  uint32_t r[2] = {9, 9};
  rig.host.component([&] {
    const uint8_t mac[6] = {2, 1, 1, 1, 1, 1}, bssid[6] = {2, 2, 2, 2, 2, 2};
    halTable_AddPeerSta(halGetMacContext(), 3, mac, bssid);
    r[0] = del_sta(7, 3, 4);
    r[1] = del_sta(8, 41, 4);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
  chip.run_until_idle();
  const auto host = rig.apps.read_packets(rig.wlan);
  ASSERT_EQ(host.size(), 1u);  // station 41 is ignored
  const std::vector<uint8_t>& ind = host[0];
  ASSERT_EQ(ind.size(), 26u);
  EXPECT_EQ(ind[0], 67);
  EXPECT_EQ(hal_bytes::ld16(ind.data() + 8), 7);
  EXPECT_EQ(hal_bytes::ld16(ind.data() + 10), 3);
  EXPECT_EQ(hal_bytes::ld16(ind.data() + 24), 4);
  EXPECT_EQ(std::vector<uint8_t>(ind.begin() + 18, ind.begin() + 24), (std::vector<uint8_t>{2, 1, 1, 1, 1, 1}));
  EXPECT_EQ(std::vector<uint8_t>(ind.begin() + 12, ind.begin() + 18), (std::vector<uint8_t>{2, 2, 2, 2, 2, 2}));
}

FW_TEST(HalFw, BtAmpEventsAndSystemRoles) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  struct Case {
    uint32_t event, status;
    uint16_t slm;
  } cases[] = {{0, 0, 0x10B}, {2, 0, 0x10D}, {3, 5, 0}};
  for (const Case& c : cases) {
    const uint32_t from = pending_hal_calls.slm_kept;
    std::vector<uint8_t> m = hal_msg(72, 12);
    m[8] = static_cast<uint8_t>(c.event);
    rig.send(m);
    const auto host = rig.apps.read_packets(rig.wlan);
    ASSERT_EQ(host.size(), 1u) << c.event;
    ASSERT_EQ(host[0].size(), 12u) << c.event;
    EXPECT_EQ(host[0][0], 73) << c.event;
    EXPECT_EQ(hal_bytes::ld32(host[0].data() + 8), c.status) << c.event;
    EXPECT_EQ(pending_hal_calls.slm_kept - from, c.slm ? 1u : 0u) << c.event;
    if (c.slm) {
      EXPECT_EQ(pending_hal_calls.slm[from].id, c.slm);
    }
  }
  uint8_t roles[3] = {};
  rig.host.component([&] {
    roles[0] = mapHostToFwBssSystemRole(halGetMacContext(), 5);
    roles[1] = mapHostToFwBssSystemRole(halGetMacContext(), 6);
    roles[2] = mapHostToFwBssSystemRole(halGetMacContext(), 7);
  });
  EXPECT_EQ(roles[0], 5);
  EXPECT_EQ(roles[1], 9);
  EXPECT_EQ(roles[2], 0);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The HAL requests (0x10A) and the TDLS command (0x13D) as the link manager reads them.
FW_TEST(HalFw, RequestBodiesForTheLinkManager) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  const uint32_t from = pending_hal_calls.slm_kept;
  rig.host.component([] {
    tHalMacContext* pMac = halGetMacContext();
    halFW_UpdateBAMsg(pMac, 5, 3, 1);
    halFW_UpdateCoexistparams(pMac, 1, 6);
    const uint8_t tdls[3] = {7, 8, 9};
    halFW_SendTdlsCmdMsg(pMac, 2, 3, tdls, 1);
  });
  ASSERT_EQ(pending_hal_calls.slm_kept - from, 3u);
  const pending_slm_msg& ba = pending_hal_calls.slm[from];
  EXPECT_EQ(ba.id, 0x10A);
  EXPECT_EQ(ba.length, 80);
  EXPECT_EQ(std::vector<uint8_t>(ba.body + 8, ba.body + 16), (std::vector<uint8_t>{4, 0, 6, 0, 0, 0, 0x80 | 0x40, 0x51}));
  const pending_slm_msg& coex = pending_hal_calls.slm[from + 1];
  EXPECT_EQ(std::vector<uint8_t>(coex.body + 8, coex.body + 14), (std::vector<uint8_t>{2, 0, 8, 0, 1, 6}));
  const pending_slm_msg& td = pending_hal_calls.slm[from + 2];
  EXPECT_EQ(td.id, 0x13D);
  EXPECT_EQ(td.length, 15);
  EXPECT_EQ(td.body[6], 5);     // source module
  EXPECT_EQ(td.body[7], 0x80);  // response requested
  EXPECT_EQ(std::vector<uint8_t>(td.body + 8, td.body + 15), (std::vector<uint8_t>{3, 0, 2, 0, 7, 8, 9}));
}

FW_TEST(HalFw, BuildersRefuseWhatDoesNotFit) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  struct Result {
    uint32_t fits, over, tsf_bad, tsf_ok, send_short, send_long;
    uint8_t first[4];
  } res{};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    static uint8_t frame[HAL_PROBE_RSP_SLOT] = {};
    for (uint32_t i = 0; i < sizeof frame; ++i) frame[i] = static_cast<uint8_t>(i);
    const uint32_t room = HAL_PROBE_RSP_SLOT - HAL_PROBE_RSP_DESC;
    res.fits = halFW_WriteProbeRspToMemory(pMac, frame, 0, 1, room);
    res.over = halFW_WriteProbeRspToMemory(pMac, frame, 0, 1, room + 1);
    uint8_t bss = 9;
    const uint8_t bssid[6] = {2, 9, 9, 9, 9, 9};
    halTable_GetBssIndex(pMac, bssid, &bss);
    res.tsf_ok = halFW_UpdateAddBssRxpTsfMode(pMac, bss, 1);
    res.tsf_bad = halFW_UpdateAddBssRxpTsfMode(pMac, 2, 1);
    uint8_t buf[16] = {};
    res.send_short = halFW_SendMsg(pMac, 5, 0x13D, 1, 7, buf, 0);
    res.send_long = halFW_SendMsg(pMac, 5, 0x13D, 1, 4097, buf, 0);
  });
  EXPECT_EQ(res.fits, 0u);
  EXPECT_EQ(res.over, 5u);
  EXPECT_EQ(res.tsf_ok, 0u);
  EXPECT_EQ(res.tsf_bad, 16u);
  EXPECT_EQ(res.send_short, 5u);
  EXPECT_EQ(res.send_long, 5u);
  // The accepted template went out word-swapped behind its descriptor.
  const uint8_t* slot = static_cast<const uint8_t*>(
      chip.memory().to_host(halMemMap_Get(halGetMacContext(), MEMMAP_PROBE_RSP_TEMPLATE) + HAL_PROBE_RSP_SLOT, 48));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(slot + 44, slot + 48), (std::vector<uint8_t>{3, 2, 1, 0}));
  EXPECT_TRUE(wlan_test::pools_full());
}

uint32_t slm_answer(uint16_t id, uint32_t status) {
  void* mem = nullptr;
  WCONN_Util_CommandBufferMalloc(12, &mem);
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, 12);
  m[0] = static_cast<uint8_t>(id);
  m[1] = static_cast<uint8_t>(id >> 8);
  m[2] = 12;
  std::memcpy(m + 8, &status, 4);
  return halHandleSlmMsg(halGetMacContext(), m, 12);
}

// The scan requests' bodies: the BSS list resolved only with the notify flag, the
// frame header of the start request only with a frame length, three active BSSs
// refused before anything is sent.
FW_TEST(HalFw, ScanRequestBodies) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  uint32_t r[3] = {9, 9, 9};
  const uint32_t from = pending_hal_calls.slm_kept;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    const uint8_t bssid[6] = {2, 0, 0, 0, 0xa, 0};
    uint8_t bss = 0;
    halTable_GetBssIndex(pMac, bssid, &bss);
    halTable_SetBssSelfStaIdx(pMac, bss, 1);
    const uint8_t mac[6] = {2, 0, 0, 0, 0xa, 1};
    halTable_AddPeerSta(pMac, 2, mac, bssid);
    halTable_SetStaIndexForBss(pMac, bss, 2);
    tHalFwScanParams p{};
    p.scanMode = 5;
    std::memcpy(p.bssid, bssid, 6);
    p.notifyBss = 1;
    p.frameType = 2;
    p.frameLength = 24;
    for (uint8_t i = 0; i < 24; ++i) p.frameHeader[i] = static_cast<uint8_t>(0x80 + i);
    p.bssIdx[0] = bss;
    p.activeBssCnt = 1;
    r[0] = halFW_SendScanStartMesg(pMac, &p);
    p.notifyBss = 0;
    p.frameType = 1;
    r[1] = halFW_SendScanStopMesg(pMac, &p);
    p.activeBssCnt = 3;
    r[2] = halFW_SendScanStartMesg(pMac, &p);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(r[2], 5u);
  ASSERT_EQ(pending_hal_calls.slm_kept - from, 2u);
  const pending_slm_msg& start = pending_hal_calls.slm[from];
  const pending_slm_msg& stop = pending_hal_calls.slm[from + 1];
  EXPECT_EQ(start.id, 0x104);
  EXPECT_EQ(start.length, 52);
  EXPECT_EQ(start.body[13], 0);     // the BSSID's last byte
  EXPECT_EQ(start.body[14], 1);     // notify
  EXPECT_EQ(start.body[15], 24);    // frame length
  EXPECT_EQ(start.body[16], 1);     // frame type 2
  EXPECT_EQ(start.body[17], 1);     // scan mode 5
  EXPECT_EQ(start.body[20], 0x80);  // the header
  EXPECT_EQ(start.body[44], 1);     // self station of the active BSS
  EXPECT_EQ(start.body[45], 2);     // its BSS station
  EXPECT_EQ(start.body[48], 1);
  EXPECT_EQ(stop.id, 0x105);
  EXPECT_EQ(stop.body[15], 24);     // the stop request keeps the frame length
  EXPECT_EQ(stop.body[16], 0);
  EXPECT_EQ(stop.body[17], 0);
  EXPECT_EQ(stop.body[43], 0x80 + 23);  // and always the header
  EXPECT_EQ(stop.body[44], 0);      // no BSS list without the notify flag
  EXPECT_EQ(stop.body[48], 1);
  EXPECT_TRUE(wlan_test::logged("Invalid activeBSScnt 3"));
}

// The firmware's scan answers complete the host's scan request. With BMPS suspended
// for the scan, power save resumes it first and the resume's answer completes the
// request: here the firmware has no suspended BSS and refuses the resume, so a failed
// start answers 5 and the stop 5 ("Resume BMPS Failed!").
FW_TEST(HalFw, ScanAnswersCompleteTheRequest) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  struct Case {
    uint16_t id;
    uint32_t status, suspended, answer, completes;
  } cases[] = {
      {516, 0, 0, 0, 0}, {516, 2, 0, 29, 1}, {516, 7, 0, 5, 1}, {516, 2, 1, 5, 1},
      {517, 0, 0, 0, 1}, {517, 3, 0, 0, 1},  {517, 3, 1, 5, 1}, {517, 0, 1, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.status) + " " + std::to_string(c.suspended));
    uint32_t handled = 9;
    pending_hal_calls.slm_kept = 0;
    rig.host.component([&] {
      halPS_GetContext(halGetMacContext())->psState = c.suspended ? HAL_PS_BMPS_SUSPENDED : 0;
      gHalScan.source = eHALMSG_SRC_HOST;
      gHalScan.opState = HAL_STATE_SCAN_INIT;
      handled = slm_answer(c.id, c.status);
    });
    rig.chip.run_until_idle();
    EXPECT_EQ(handled, 0u);
    // The answer reaches the host as INIT_SCAN_RSP (5) or FINISH_SCAN_RSP (11).
    const auto packets = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][0], c.id == 516 ? 5 : 11);
    EXPECT_EQ(hal_bytes::ld32(packets[0].data() + 8), c.answer);
    EXPECT_EQ(gHalScan.opState == HAL_STATE_SCAN_DONE ? 1u : 0u, c.completes);
    bool resumeSent = false;
    for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i)
      resumeSent |= pending_hal_calls.slm[i].id == 0x113;
    EXPECT_EQ(resumeSent ? 1u : 0u, c.suspended) << "the resume goes to the firmware";
  }
  rig.host.component([&] { gHalScan.source = eHALMSG_SRC_NONE; });
  EXPECT_TRUE(wlan_test::logged("RWLANFW_FW2HOST_SCAN_START_RSP failure 2"));
  EXPECT_TRUE(wlan_test::logged("RWLANFW_FW2HOST_SCAN_STOP_RSP failure 3"));
  EXPECT_TRUE(wlan_test::logged("Resume BMPS Failed!"));
}

// Power save's answer to the resume after a host's scan completes it: the finish
// response carries 0 when BMPS resumed and 5 ("Resume BMPS Failed!") when it did not.
FW_TEST(HalFw, ResumeAfterTheScanAnswersTheFinish) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  struct Case {
    uint32_t resumed, answer;
  } cases[] = {{0, 0}, {1, 5}, {7, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resumed);
    rig.host.component([&] {
      gHalScan.source = eHALMSG_SRC_HOST;
      gHalScan.opState = HAL_STATE_SCAN_INIT;
      halMsg_HandlePSFinishScan(halGetMacContext(), c.resumed);
    });
    rig.chip.run_until_idle();
    const auto packets = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][0], 11);
    EXPECT_EQ(hal_bytes::ld32(packets[0].data() + 8), c.answer);
    EXPECT_EQ(gHalScan.opState, HAL_STATE_SCAN_DONE);
    EXPECT_EQ(wlan_test::logged("Resume BMPS Failed!"), c.resumed != 0);
  }
}

FW_TEST(HalFw, AddBssRecordAndForwardTableUpdate) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  uint32_t r[2] = {9, 9};
  uint32_t beacon_base = 0;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    const uint8_t bssid[6] = {2, 0, 0, 0, 0xb, 0}, mac[6] = {2, 0, 0, 0, 0xb, 7};
    uint8_t bss = 0, unused = 0;
    halTable_GetBssIndex(pMac, bssid, &unused);  // BSS 0
    halTable_GetBssIndex(pMac, mac, &bss);       // BSS 1, the AP
    halTable_AddPeerSta(pMac, 3, mac, bssid);
    halTable_SetStaIndexForBss(pMac, bss, 3);
    halSetBssRoleAndPersona(pMac, 1, bss, 0);
    halTable_SetBeaconIntervalForBss(pMac, bss, 100);
    halTable_SetBssDtimPeriod(pMac, bss, 3);
    halMsg_storeBssLinkState(pMac, 2, bss);
    r[0] = halFW_AddBssReq(pMac, bss, 1);
    r[1] = halFW_AddBssReq(pMac, 2, 0);
    beacon_base = halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 16u);
  // The link manager keeps the record of the BSS it added.
  const uint8_t* rec = slmCommonGetBssPrivInfo(1)->halRecord;
  EXPECT_EQ(rec[0], 1);
  EXPECT_EQ(rec[SLM_BSS_REC_ROLE], 1);
  EXPECT_EQ(rec[SLM_BSS_REC_BEACON_INTERVAL], 100);
  EXPECT_EQ(rec[SLM_BSS_REC_DTIM], 3);
  EXPECT_EQ(rec[SLM_BSS_REC_UPDATE], 1);
  EXPECT_EQ(rec[SLM_BSS_REC_ASSOCIATED], 1);
  EXPECT_EQ(rec[SLM_BSS_REC_PEER_MAC + 5], 7);
  EXPECT_EQ(rec[SLM_BSS_REC_CONTROL], 3);
  uint32_t beacon = 0;
  std::memcpy(&beacon, rec + SLM_BSS_REC_BEACON_TEMPLATE, 4);
  EXPECT_EQ(beacon, beacon_base + SLM_BSS_TEMPLATE_STRIDE);
  EXPECT_TRUE(wlan_test::logged("BCN INT 100 DTIM 3 bssIdx 1 updateBss 1"));
  // The host's forwarding-table update goes to the route offload, which refuses a
  // length that does not fit its count.
  rig.send(hal_msg(232, 40));
  EXPECT_EQ(rig.host_ids().back(), 232u);
  uint32_t inactive = 0;
  rig.host.component([&] { inactive = slmRouteIsOffloadInactive(); });
  EXPECT_EQ(inactive, 1u);
}

}  // namespace
