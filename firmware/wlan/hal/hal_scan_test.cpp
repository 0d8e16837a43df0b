// The scan messages and the channel-time statistics through the host's messages on
// "WLAN_CTRL": the four-message scan with the link manager's answers injected, the
// refusals and the other requesters, and the channel slots on virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_chmove_test_support.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_llstats.h"
#include "hal_ps.h"
#include "hal_rxp.h"
#include "hal_scan_msgs.h"
#include "hal_slm_if.h"
#include "pwrsave_arb.h"
#include "slm_common.h"
#include "wlan_test_support.h"
#include "wlan_txpwr_mgr.h"

namespace {

using namespace chmove_test;

// INIT_SCAN (48 bytes) or INIT_SCAN_CON (51) with one active BSS 0.
Msg init_scan(uint32_t mode, uint8_t notify, uint8_t frameLength, uint8_t bssIdx = 0, uint8_t count = 1,
              uint32_t len = HAL_INIT_SCAN_LEN, uint16_t type = 4) {
  Msg m = hal_msg(type, len);
  if (len < HAL_INIT_SCAN_LEN) return m;
  st32(m.data() + 8, mode);
  std::memcpy(m.data() + 12, kBssid, 6);
  m[18] = notify;
  m[19] = 2;
  m[20] = frameLength;
  for (int i = 0; i < 24; ++i) m[21 + i] = static_cast<uint8_t>(0x80 + i);
  m[45] = bssIdx;
  m[47] = count;
  return m;
}

Msg channel_req(uint16_t type, uint8_t channel) {
  Msg m = hal_msg(type, 9);
  m[8] = channel;
  return m;
}

Msg finish_scan(uint8_t channel, uint8_t notify = 1, uint8_t frameLength = 24, uint8_t bssIdx = 0) {
  Msg m = hal_msg(10, HAL_FINISH_SCAN_LEN);
  st32(m.data() + 8, 2);
  m[12] = channel;
  std::memcpy(m.data() + 17, kBssid, 6);
  m[23] = notify;
  m[24] = 2;
  m[25] = frameLength;
  m[50] = bssIdx;
  m[52] = 1;
  return m;
}

// The host's four-message scan over one channel: the link manager's requests, the
// held queues and the receive mode, the answers, and the channel's time on virtual time.
FW_TEST(HalScan, MainRoad) {
  ChRig S(chip);
  S.join();
  pending_hal_calls.slm_kept = 0;
  const uint64_t scanStart = chip.clock().now();
  EXPECT_TRUE(S.send(init_scan(2, 1, 24)).empty());  // answered after the link manager's 516
  const pending_slm_msg* start = S.slm_sent(RWLANFW_HOST2FW_SCAN_START_REQ);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->length, SLM_SCAN_REQ_LEN);
  EXPECT_EQ(std::memcmp(start->body + 8, kBssid, 6), 0);
  EXPECT_EQ(start->body[14], 1);
  EXPECT_EQ(start->body[15], 24);
  EXPECT_EQ(start->body[16], 1);  // frame type 2
  EXPECT_EQ(start->body[17], 0);  // mode 2
  EXPECT_EQ(start->body[20], 0x80);
  EXPECT_EQ(start->body[43], 0x80 + 23);
  uint8_t self = 0, ap = 0;
  S.rig.host.component([&] {
    halTable_GetBssSelfStaIdxForBss(S.pMac, 0, &self);
    halTable_GetStaIndexForBss(S.pMac, 0, &ap);
  });
  EXPECT_EQ(start->body[44], self);
  EXPECT_EQ(start->body[45], ap);
  EXPECT_EQ(start->body[48], 1);
  EXPECT_EQ(S.bkoff() & 0xF0, 0xF0u);
  EXPECT_NE(chip.memory().hw_value(HAL_RXP_CHANNEL) & (1u << 12), 0u);
  EXPECT_EQ(gHalScan.opState, HAL_STATE_SCAN_INIT);
  // The host scan's start time in the radio block and in the scan-time record (at 40).
  uint64_t recorded = 0;
  std::memcpy(&recorded, gHalScanTimeRecord + 40, 8);
  EXPECT_EQ(recorded, gHalLlRadio.hostScanStart);
  EXPECT_GE(recorded, scanStart);
  Packets init = S.slm_answer(516, 0);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(type_of(init[0]), 5);
  EXPECT_EQ(ld32(init[0].data() + 8), 0u);

  // START_SCAN on channel 11: answered once the link manager has set the channel.
  const uint64_t onChannel = chip.clock().now();
  EXPECT_EQ(S.status(channel_req(6, 11), 7, HAL_START_SCAN_RSP_LEN), 0u);
  const uint64_t tsf = chip.wlan().mtu().tsf(0);
  const uint64_t rspTsf = ld32(S.last.data() + 12) | uint64_t{ld32(S.last.data() + 16)} << 32;
  EXPECT_GT(rspTsf, 0u);
  EXPECT_LE(rspTsf, tsf);
  int8_t regMax = 0, mgmt = 0;
  S.rig.host.component([&] {
    regMax = cfgGetRegulatoryMaxTransmitPower(S.pMac, 11);
    mgmt = wlanTxPwrMgr_ReturnTxMgmtPwr(S.pMac, HAL_NUM_BSSID);
  });
  EXPECT_EQ(static_cast<int8_t>(S.last[20]), regMax < mgmt ? regMax : mgmt);
  EXPECT_EQ(S.pMac->hal.rxp.systemMode, static_cast<uint32_t>(eRXP_SCAN_MODE));
  chip.run_for(20 * kTicksPerMs);  // the dwell
  EXPECT_EQ(S.status(channel_req(8, 11), 9), 0u);

  // FINISH_SCAN back to the previous channel: queues flushed with the queue
  // registers restored, the stop request, then the answer after 517.
  const uint32_t q1 = chip.memory().hw_value(0xfb08008c), q2 = chip.memory().hw_value(0xfb0800f0);
  pending_hal_calls.slm_kept = 0;
  EXPECT_TRUE(S.send(finish_scan(0)).empty());
  const uint64_t offChannel = chip.clock().now();
  EXPECT_EQ(chip.memory().hw_value(0xfb08008c), q1);
  EXPECT_EQ(chip.memory().hw_value(0xfb0800f0), q2);
  EXPECT_EQ(slmCommonIntrLockCount, 0u) << "the flush's interrupt lock is taken and released once";
  const pending_slm_msg* stop = S.slm_sent(RWLANFW_HOST2FW_SCAN_STOP_REQ);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->body[48], 1);
  EXPECT_NE(S.slm_sent(RWLANFW_HOST2FW_SET_CHANNEL_REQ), nullptr);
  EXPECT_EQ(S.pMac->hal.homeChannel, 6);
  Packets fin = S.slm_answer(517, 0);
  ASSERT_EQ(fin.size(), 1u);
  EXPECT_EQ(type_of(fin[0]), 11);
  EXPECT_EQ(ld32(fin[0].data() + 8), 0u);
  EXPECT_EQ(S.bkoff() & 0xF0, 0u);
  EXPECT_EQ(S.pMac->hal.rxp.systemMode, 0u);
  EXPECT_EQ(gHalScan.opState, HAL_STATE_SCAN_DONE);
  EXPECT_EQ(gHalScan.source, eHALMSG_SRC_NONE);

  // Channel 11's slot holds the time between the two channel changes.
  uint32_t found = 0;
  int32_t slot = -1;
  S.rig.host.component([&] { slot = halChanStats_FindSlot(11, &found); });
  ASSERT_EQ(found, 1u);
  const tHalLlChannelSlot& s = gHalLlRadio.slot[slot];
  EXPECT_EQ(s.onTimeMs, (s.periodEnd - s.periodStart) / kTicksPerMs);
  EXPECT_GE(s.onTimeMs, 20u);
  EXPECT_LE(s.onTimeMs, (offChannel - onChannel) / kTicksPerMs);
  EXPECT_EQ(s.info[0], 0);  // 20 MHz
  EXPECT_EQ(ld32(s.info + 1), 2462u);
  EXPECT_EQ(gHalLlRadio.curChannel, 6);
  EXPECT_GE(gHalLlRadio.hostScanOnTimeMs, s.onTimeMs);
  EXPECT_LE(gHalLlRadio.hostScanOnTimeMs, (offChannel - scanStart) / kTicksPerMs);
  EXPECT_EQ(gHalLlRadio.scanFlags & HAL_LL_SCAN_HOST, 0u);
  std::memcpy(&recorded, gHalScanTimeRecord + 48, 8);
  EXPECT_EQ(recorded, gHalLlRadio.hostScanEnd);
}

// With the link manager's own answers each of the four requests is answered once, and
// a measurement comes back with the link manager's results.
FW_TEST(HalScan, LinkManagersAnswers) {
  ChRig S(chip);
  S.join();
  slmScanAnswers = {};
  slmScanAnswers.answer = 1;
  EXPECT_EQ(S.status(init_scan(2, 1, 24), 5), 0u);
  for (uint8_t ch : {1, 6, 11}) {
    EXPECT_EQ(S.status(channel_req(6, ch), 7, HAL_START_SCAN_RSP_LEN), 0u);
    EXPECT_EQ(S.status(channel_req(8, ch), 9), 0u);
  }
  EXPECT_EQ(S.status(finish_scan(0), 11), 0u);
  EXPECT_EQ(slmScanAnswers.scanStarts, 1u);
  EXPECT_EQ(slmScanAnswers.scanStops, 1u);
  EXPECT_EQ(gHalScan.opState, HAL_STATE_SCAN_DONE);
  // A refusal of the link manager: 2 becomes 29.
  slmScanAnswers.scanStartStatus = 2;
  EXPECT_EQ(S.status(init_scan(2, 1, 24), 5), 29u);
  slmScanAnswers = {};
  slmScanAnswers.answer = 0;
}

// Refusals and the other requesters, one request each.
FW_TEST(HalScan, RefusalsAndSources) {
  ChRig S(chip);
  S.join();
  auto init_answer = [&](const Msg& m) -> int {
    Packets p = S.send(m);
    if (p.empty()) return -1;
    EXPECT_EQ(p.size(), 1u);
    EXPECT_EQ(type_of(p[0]), 5);
    return static_cast<int>(ld32(p[0].data() + 8));
  };
  // A wrong length, a periodic calibration, three active BSSs, a BSS index that is
  // not a BSS, a frame header past its field.
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(init_answer(init_scan(2, 1, 24, 0, 1, 47)), 5);
  S.rig.host.component([&] { gHalScan.opState = HAL_STATE_PERIODIC_CAL; });
  EXPECT_EQ(init_answer(init_scan(2, 1, 24)), 5);
  EXPECT_EQ(gHalScan.opState, HAL_STATE_PERIODIC_CAL);
  S.rig.host.component([&] { gHalScan.opState = HAL_STATE_SCAN_DONE; });
  EXPECT_EQ(init_answer(init_scan(2, 0, 0, 0, 3)), 5);
  EXPECT_TRUE(wlan_test::logged("Invalid activeBSScnt 3"));
  EXPECT_EQ(init_answer(init_scan(2, 1, 24, 5)), 5);
  EXPECT_EQ(init_answer(init_scan(2, 1, 25)), 5);
  EXPECT_EQ(S.slm_sent(RWLANFW_HOST2FW_SCAN_START_REQ), nullptr);
  EXPECT_EQ(S.bkoff() & 0xF0, 0u);

  // The link manager's refusals: 2 gives 29, another code 5; the scan is undone.
  struct Fw {
    uint32_t status, answer;
  } fws[] = {{2, 29}, {1, 5}};
  for (const Fw& f : fws) {
    EXPECT_EQ(init_answer(init_scan(2, 1, 24)), -1);
    Packets p = S.slm_answer(516, f.status);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(ld32(p[0].data() + 8), f.answer) << f.status;
    EXPECT_EQ(gHalScan.opState, HAL_STATE_SCAN_DONE);
    EXPECT_EQ(S.bkoff() & 0xF0, 0u);
  }

  // Power save's arbitration. A BMPS request in progress holds the scan and refuses a
  // second one (5); the request's end lets the held scan go on.
  tHalPsContext* ps = nullptr;
  S.rig.host.component([&] {
    ps = halPS_GetContext(halGetMacContext());
    ps->psState = HAL_PS_BMPS_REQUESTED;
    gWlanPowerCtx->bss[0].flags |= WLAN_POWER_ENTER_BUSY;
  });
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(init_answer(init_scan(2, 1, 24)), -1);
  EXPECT_EQ(init_answer(init_scan(2, 1, 24)), 5) << "one scan waits at a time";
  EXPECT_EQ(S.slm_sent(RWLANFW_HOST2FW_SCAN_START_REQ), nullptr);
  EXPECT_TRUE(wlan_test::logged("ERROR - BMPS OP Pending. Scan Already in Queue !"));
  S.rig.host.component([&] {
    ps->psState = 0;
    wlanPower_BmpsEntered(halGetMacContext(), 0, 1);  // the request ends, refused
  });
  chip.run_until_idle();
  EXPECT_NE(S.slm_sent(RWLANFW_HOST2FW_SCAN_START_REQ), nullptr);
  ASSERT_EQ(S.slm_answer(516, 0).size(), 1u);
  // In BMPS the scan first suspends it; the firmware, with no BSS of its own in BMPS,
  // refuses (18): the scan answers 5 and starts nothing.
  S.rig.host.component([&] { ps->psState = HAL_PS_IN_BMPS; });
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(init_answer(init_scan(2, 1, 24)), 5);
  EXPECT_NE(S.slm_sent(0x112), nullptr) << "the suspension";
  EXPECT_EQ(S.slm_sent(RWLANFW_HOST2FW_SCAN_START_REQ), nullptr);
  EXPECT_TRUE(wlan_test::logged("Suspend BMPS resp received from FW, status = 18"));
  S.rig.host.component([&] { ps->psState = 0; });

  // The notice-of-absence variant: without a group owner the single NoA cannot be
  // asked for (32), and the scan answers 5 with the offload flag clear.
  Msg con = init_scan(2, 1, 24, 0, 1, HAL_INIT_SCAN_CON_LEN, 165);
  con[48] = 1;
  st16(con.data() + 49, 50);
  EXPECT_EQ(init_answer(con), 5);
  EXPECT_TRUE(wlan_test::logged("But no P2P Go is available"));
  EXPECT_EQ(bOffloadedScanInProgress, 0);

  // Sources 2 and 3: the answers go to the arbiter and the scan engine, not the host.
  for (uint32_t source : {2u, 3u}) {
    S.rig.host.component([&] {
      void* mem = nullptr;
      WCONN_Util_CommandBufferMalloc(HAL_INIT_SCAN_LEN, &mem);
      Msg m = init_scan(2, 1, 24);
      std::memcpy(mem, m.data(), m.size());
      halMsg_InitScan(S.pMac, mem, HAL_INIT_SCAN_LEN, source);
    });
    EXPECT_TRUE(S.slm_answer(516, 0).empty());
    S.rig.host.component([&] {
      void* mem = nullptr;
      WCONN_Util_CommandBufferMalloc(HAL_FINISH_SCAN_LEN, &mem);
      Msg m = finish_scan(6);
      std::memcpy(mem, m.data(), m.size());
      halMsg_FinishScan(S.pMac, mem, HAL_FINISH_SCAN_LEN, source);
    });
    chip.run_until_idle();
    EXPECT_TRUE(S.slm_answer(517, 0).empty());
    EXPECT_TRUE(S.rig.apps.read_packets(S.rig.wlan).empty());
    if (source == 2) {
      EXPECT_TRUE(wlan_test::logged("InitScanRsp msg source is eHALMSG_SRC_WMI_HOST."));
      EXPECT_TRUE(wlan_test::logged("msg source is eHALMSG_SRC_WMI_HOST."));
    } else {
      EXPECT_TRUE(wlan_test::logged("InitScanRsp msg source is eHALMSG_SRC_SCAN_ENGINE."));
      EXPECT_TRUE(wlan_test::logged("msg source is eHALMSG_SRC_SCAN_ENGINE."));
    }
  }

  // Finish refusals: a BSS index that is not a BSS, a frame header past its field.
  Packets bad = S.send(finish_scan(6, 1, 24, 5));
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(type_of(bad[0]), 11);
  EXPECT_EQ(ld32(bad[0].data() + 8), 5u);
  bad = S.send(finish_scan(6, 1, 25));
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(ld32(bad[0].data() + 8), 5u);
}

// A finish with no channel and no previous one sends the stop request without a
// channel change; a second init before the answer replaces the source with a warning.
FW_TEST(HalScan, FinishWithoutChannelAndSecondInit) {
  ChRig S(chip);
  S.rig.host.component([&] { S.pMac->hal.prevOperChannel = 0; });
  pending_hal_calls.slm_kept = 0;
  EXPECT_TRUE(S.send(finish_scan(0, 0, 0)).empty());
  EXPECT_TRUE(wlan_test::logged("Previous channel is invalid"));
  EXPECT_NE(S.slm_sent(RWLANFW_HOST2FW_SCAN_STOP_REQ), nullptr);
  EXPECT_EQ(S.slm_sent(RWLANFW_HOST2FW_SET_CHANNEL_REQ), nullptr);
  Packets fin = S.slm_answer(517, 0);
  ASSERT_EQ(fin.size(), 1u);
  EXPECT_EQ(ld32(fin[0].data() + 8), 0u);

  EXPECT_TRUE(S.send(init_scan(2, 0, 0, 0, 0)).empty());
  EXPECT_TRUE(S.send(init_scan(2, 0, 0, 0, 0)).empty());
  EXPECT_TRUE(wlan_test::logged("Warning: the current scan source (1) is not cleared. New src=1"));
  EXPECT_EQ(S.slm_answer(516, 0).size(), 1u);
}

// Channel-time statistics: the slot table's limit, the CCA counter across its wrap,
// and the width by bonding state.
FW_TEST(HalScan, ChannelTimes) {
  ChRig S(chip);
  S.rig.host.component([] {
    halLlStats_Init(halGetMacContext());
    for (uint32_t ch = 1; ch <= 46; ++ch) {
      uint32_t found = 0;
      EXPECT_EQ(halChanStats_FindSlot(ch + 100, &found), static_cast<int32_t>(ch - 1));
    }
    uint32_t found = 9;
    EXPECT_EQ(halChanStats_FindSlot(200, &found), -1);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(gHalLlRadio.numChannels, 46u);
    // A slot past the table changes nothing, nor does a home-channel copy while no
    // channel is current (the init leaves none).
    const tHalLlRadioStats before = gHalLlRadio;
    CurrentChannelEndCalc(6, HAL_LL_NUM_SLOTS);
    halChanStats_CopyHomeChannel(halGetMacContext());
    EXPECT_EQ(std::memcmp(&before, &gHalLlRadio, sizeof before), 0);
    halLlStats_Init(halGetMacContext());
  });
  EXPECT_TRUE(wlan_test::logged("channel array full"));
  EXPECT_TRUE(wlan_test::logged("channel index Nok"));

  // The busy counter counts across zero: the busy time is the true count.
  chip.wlan().mtu().set_cca_busy(0xfffffff0u);
  chip.wlan().mtu().set_cca_duty(100);
  S.rig.host.component([] { NextChannelStartcalc(1, 0); });
  chip.run_for(kTicksPerMs);  // 1 ms: 1000 busy microseconds, through the wrap
  uint32_t busy = 0;
  S.rig.host.component([&] {
    CurrentChannelEndCalc(1, gHalLlRadio.curSlot);
    busy = gHalLlRadio.endCcaBusy - gHalLlRadio.startingCcaBusy;
  });
  chip.wlan().mtu().set_cca_duty(0);
  EXPECT_LT(gHalLlRadio.endCcaBusy, gHalLlRadio.startingCcaBusy);  // it wrapped
  EXPECT_GE(busy, 1000u);
  EXPECT_EQ(gHalLlRadio.slot[gHalLlRadio.curSlot].ccaBusy, busy);

  struct Width {
    uint8_t channel;
    uint32_t cbState;
    uint8_t width;
  } widths[] = {{36, 0, 0}, {40, 1, 1}, {44, 3, 1}, {52, 4, 2}};
  const char* const width_log[] = {"Channel width 20 M", "Channel width 40 M", "Channel width 80 M"};
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);  // the width lines are level 4
  for (const Width& w : widths) {
    const uint32_t logs = wlan_test::logged_count(width_log[w.width]);
    S.rig.host.component([&] { NextChannelStartcalc(w.channel, w.cbState); });
    EXPECT_EQ(gHalLlRadio.curChannel, w.channel);
    EXPECT_EQ(gHalLlRadio.slot[gHalLlRadio.curSlot].info[0], w.width) << int(w.channel);
    EXPECT_EQ(wlan_test::logged_count(width_log[w.width]), logs + 1) << int(w.channel);
  }
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 0);
  // A 20 MHz slot on 36: its channel's frequency and its RF row's centre, both 5180 MHz.
  for (const tHalLlChannelSlot& slot : gHalLlRadio.slot) {
    if (!slot.inUse || slot.channel != 36) continue;
    EXPECT_EQ(ld32(slot.info + 1), 5180u);
    EXPECT_EQ(ld32(slot.info + 5), 5180u);
    EXPECT_EQ(ld32(slot.info + 9), 0u);  // no second segment
  }
  // A channel without an RF row changes nothing.
  S.rig.host.component([] { NextChannelStartcalc(15, 0); });
  EXPECT_EQ(gHalLlRadio.curChannel, 52);

  // On the channel of a BSS the busy counter is not read: on-time only.
  S.join();  // BSS 0 on channel 6
  chip.wlan().mtu().set_cca_duty(100);
  uint32_t busy_before = 0, busy_after = 0, on_before = 0, on_after = 0;
  S.rig.host.component([&] {
    NextChannelStartcalc(6, 0);
    busy_before = gHalLlRadio.slot[gHalLlRadio.curSlot].ccaBusy;
    on_before = gHalLlRadio.slot[gHalLlRadio.curSlot].onTimeMs;
  });
  chip.run_for(2 * kTicksPerMs);
  S.rig.host.component([&] {
    CurrentChannelEndCalc(6, gHalLlRadio.curSlot);
    busy_after = gHalLlRadio.slot[gHalLlRadio.curSlot].ccaBusy;
    on_after = gHalLlRadio.slot[gHalLlRadio.curSlot].onTimeMs;
  });
  chip.wlan().mtu().set_cca_duty(0);
  EXPECT_EQ(busy_after, busy_before);
  EXPECT_GE(on_after, on_before + 2);
}

// The tick difference is modular: a counter that wrapped still gives the true span.
TEST(HalChanStats, TickDifferenceAcrossTheWrap) {
  EXPECT_EQ(halMsg_TsfDiffToMs(0, 19200 * 5), 5u);
  EXPECT_EQ(halMsg_TsfDiffToMs(~uint64_t{0} - 19200 + 1, 19200), 2u);
  EXPECT_EQ(halMsg_TsfDiffToMs(100, 100), 0u);
}

}  // namespace
