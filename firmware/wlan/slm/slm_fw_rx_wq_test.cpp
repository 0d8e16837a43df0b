// The firmware receive work queue on the chip model: frames come from the receive
// injector through the routing registers, the BMU raises 119 (queue 16) and 120
// (queue 17), and what reaches the host is read from the host DMA.
#include <gtest/gtest.h>

#include "hal_bmu.h"
#include "hal_intr_regs.h"
#include "hal_lbp.h"
#include "pwrsave_lock.h"
#include "slm_coex.h"
#include "slm_fw_rx_wq.h"
#include "slm_main.h"
#include "slm_net_test_support.h"
#include "slm_rx.h"
#include "slm_sw_templates.h"
#include "wlan_util_io.h"

#include <set>

namespace {

using namespace slm_net;

constexpr uint8_t kFcNull = 0x48, kFcQosNull = 0xc8, kFcData = 0x08, kFcPsPoll = 0xa4, kFcBlockAck = 0x94,
                  kFcBeacon = 0x80, kFcAction = 0xd0, kFcProbeRsp = 0x50;

struct RxWq : Net {
  explicit RxWq(sim::Chip& c) : Net(c) {}
  // The holders' protocol: under the power-save lock, the first take places
  // the firmware in the path and the last release takes it out.
  void take(uint32_t reason) {
    on([&] {
      PwrSaveUtility_EnterLock();
      if (slmFwDataPathMask == 0) slmRxWqPlaceFwInDataPath(reason);
      slmFwDataPathMask |= 1u << reason;
      PwrSaveUtility_ExitLock();
    });
  }
  void release(uint32_t reason) {
    on([&] {
      PwrSaveUtility_EnterLock();
      slmFwDataPathMask &= ~(1u << reason);
      if (slmFwDataPathMask == 0) slmRxWqRemoveFwFromDataPath(reason);
      PwrSaveUtility_ExitLock();
    });
  }
  void intr(uint32_t source, bool on_) {
    on([&] { on_ ? halIntrEnable(source, 0, 0) : halIntrDisable(source, 0, 0); });
  }
  uint32_t send(uint8_t fc0, sim::RxFields f = {}, const uint8_t* a1 = kMe) {
    if (f.tx_sta == 254) f.tx_sta = kAp;
    const uint32_t bd = rx.inject_routed(frame(fc0, fc0 >> 2 & 3 ? 0x01 : 0x00, a1, kApMac), f);
    chip.run_until_idle();
    return bd;
  }
  std::vector<uint8_t> host_fc() {
    std::vector<uint8_t> fc;
    for (const sim::WlanHostFrame& h : bmu().take_host_frames()) {
      EXPECT_EQ(h.queue, 3u);
      fc.push_back(h.bd[sim::kRxHeaderOffset + 3]);  // frame control, in the BD's word order
    }
    return fc;
  }
  uint32_t route() { return (reg(SLM_REG_RXP_ROUTE) & 0xff) << 8 | (reg(SLM_REG_RPE_ROUTE) & 0xff); }
  bool host_bits() { return reg(SLM_REG_HOST_PATH[0]) >> 21 & reg(SLM_REG_HOST_PATH[1]) >> 21 & 1; }
};

FW_TEST(SlmFwRxWq, TwoHoldersAndTheLastReleaseDrains) {
  RxWq N(chip);
  const uint32_t freeAtStart = N.bmu().free_count();
  EXPECT_EQ(N.route(), 0x0303u) << "the host path before any holder";
  N.take(SLM_FWDP_PS);
  EXPECT_EQ(N.route(), 0x1010u);
  EXPECT_FALSE(N.host_bits());
  const uint32_t refusals = gPwrSaveGlobalCtx.uPwrDownRefusalCnt;
  N.take(SLM_FWDP_COEX);
  EXPECT_EQ(slmFwDataPathMask, 1u << 1 | 1u << 2);
  // A NULL frame is consumed; a data frame reaches the host. Power save takes the
  // frames' time stamp and marks the traffic.
  PwrSaveBssPsInfo& ps = N.rec().pwr;
  ps.ullLastBcnTsf = 0;
  ps.uBssPsCtrl = 0;
  N.send(kFcNull);
  EXPECT_EQ(ps.uBssPsCtrl & 1u << 18, 0u) << "a NULL is no traffic";
  N.send(kFcData);
  EXPECT_EQ(N.host_fc(), std::vector<uint8_t>{kFcData});
  EXPECT_NE(ps.ullLastBcnTsf, 0u);
  EXPECT_NE(ps.uBssPsCtrl & 1u << 18, 0u);
  EXPECT_EQ(slmCoexContext.session[0].lastDataTime, slmCoexContext.session[0].rxTime)
      << "coexistence holds the path: its RX monitor saw the data frame's run";
  EXPECT_NE(slmCoexContext.session[0].rxTime, 0u);
  // Both runs ask for a power-down, which the engine refuses: no BSS is in BMPS.
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownRefusalCnt - refusals, 2u);
  // With 119 held off frames wait in queue 16; the first release leaves them.
  N.intr(SLM_RPE_WQ_SOURCE, false);
  N.send(kFcNull);
  N.send(kFcData);
  N.release(SLM_FWDP_PS);
  EXPECT_EQ(N.bmu().wq(16).nr, 2u);
  EXPECT_EQ(N.route(), 0x1010u);
  N.release(SLM_FWDP_COEX);
  EXPECT_EQ(N.route(), 0x0303u);
  EXPECT_TRUE(N.host_bits());
  EXPECT_EQ(N.bmu().wq(16).nr, 0u);
  EXPECT_EQ(N.host_fc(), (std::vector<uint8_t>{kFcNull, kFcData})) << "the drain passes everything";
  // Back on the host path frames go straight to queue 3.
  N.send(kFcNull);
  EXPECT_EQ(N.host_fc(), std::vector<uint8_t>{kFcNull});
  EXPECT_EQ(N.bmu().free_count(), freeAtStart);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

FW_TEST(SlmFwRxWq, ConsumedAndForwardedFrames) {
  RxWq N(chip);
  N.take(SLM_FWDP_PS);
  PwrSaveBssPsInfo& ps = N.rec().pwr;
  struct Case {
    const char* what;
    uint8_t fc0;
    uint32_t bcnConsumed;  // the BSS is in BMPS: power save consumes its beacons
    bool forwarded, trafficSeen;
  } cases[] = {
      {"NULL", kFcNull, 0, false, false},          {"QoS NULL", kFcQosNull, 0, false, false},
      {"PS-Poll", kFcPsPoll, 0, false, false},     {"Block Ack", kFcBlockAck, 0, false, true},
      {"beacon consumed", kFcBeacon, 1, false, false}, {"beacon kept", kFcBeacon, 0, true, false},
      {"data", kFcData, 0, true, true},            {"action", kFcAction, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ps.uBssPsFlags = c.bcnConsumed ? BSS_PS_BMPS : 0;
    ps.uBssPsCtrl = 0;
    sim::RxFields f;
    f.rssi = 40;
    N.send(c.fc0, f);
    EXPECT_EQ(N.host_fc().size(), c.forwarded ? 1u : 0u);
    EXPECT_EQ((ps.uBssPsCtrl & 1u << 18) != 0, c.trafficSeen);
    EXPECT_EQ(slmRxWqStaRssi[kAp], -60);
  }
  ps.uBssPsFlags = 0;
  // A group-addressed data frame sets no traffic flag; a flagged BD records no RSSI.
  sim::RxFields g;
  g.group = true;
  g.rssi = 10;
  ps.uBssPsCtrl = 0;
  N.send(kFcData, g, kBcast);
  EXPECT_EQ(ps.uBssPsCtrl & 1u << 18, 0u);
  EXPECT_EQ(slmRxWqStaRssi[kAp], -60);
  // A U-APSD service period that goes on (QoS data with More Data on a delivery-enabled
  // AC, no EOSP) blocks the power-down request.
  ps.uBssPsFlags = BSS_PS_BMPS | BSS_PS_UAPSD;
  ps.uDelivAcMask = 0xFC0;  // AC1: TIDs 0 and 3
  // A service-period timeout longer than the run: the period is still open after it.
  N.bss(0).psParams.ucUapsdSpTimeoutMs = 200;
  ps.uRxAcFlags = 0;
  const uint32_t refusedBefore = gPwrSaveGlobalCtx.uPwrDownRefusalCnt;
  sim::RxFields qos;
  qos.tx_sta = kAp;
  N.rx.inject_routed(frame(0x88, 0x22, kMe, kApMac, {0x00, 0x00}), qos);
  N.chip.run_until_idle();
  EXPECT_EQ(ps.uapsdAcState, 2u) << "the service period goes on";
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownRefusalCnt, refusedBefore) << "no power-down request";
  ps.uBssPsFlags = 0;
  ps.uapsdAcState = 0;
  CorexTimer_Stop(&ps.uapsdTimer);
  N.host_fc();
  // A frame from a station outside the table meets no BSS hook.
  sim::RxFields far;
  far.tx_sta = 200;
  ps.ullLastBcnTsf = 0;
  N.send(kFcData, far);
  EXPECT_EQ(ps.ullLastBcnTsf, 0u);
  EXPECT_EQ(N.host_fc().size(), 1u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

FW_TEST(SlmFwRxWq, ChainsAndBadDescriptors) {
  RxWq N(chip);
  N.take(SLM_FWDP_PS);
  const uint32_t freeAtStart = N.bmu().free_count();
  N.intr(SLM_RPE_WQ_SOURCE, false);
  // Frame BDs held for the chains below (injected while 119 is off, then taken).
  auto held_frame = [&](uint8_t fc0) {
    const uint32_t bd = N.rx.inject(16, frame(fc0, 1, kMe, kApMac), {kAp, kAp});
    EXPECT_EQ(N.bmu().hw_pop(16), bd);
    return bd;
  };
  auto chain = [&](std::vector<uint16_t> list, uint16_t fill) {
    const uint32_t c = N.rx.take_free_bd();
    uint8_t* b = N.bmu().bd_bytes(c);
    std::memset(b, 0, 128);
    for (uint32_t off = 8; fill && off < 128; off += 2) std::memcpy(b + off, &fill, 2);
    for (size_t i = 0; i < list.size(); ++i) std::memcpy(b + 8 + 2 * i, &list[i], 2);
    b[0] = 1;
    N.bmu().hw_push(16, c);
    return c;
  };
  const uint16_t f[4] = {static_cast<uint16_t>(held_frame(kFcNull)), static_cast<uint16_t>(held_frame(kFcData)),
                         static_cast<uint16_t>(held_frame(kFcNull)), static_cast<uint16_t>(held_frame(kFcNull))};
  // A chain naming a NULL frame: both go back to the pool; one naming a data
  // frame hands it to the host and goes back.
  chain({7, f[0]}, 0);
  chain({f[1]}, 0);
  chain({0}, 0);        // names nothing
  chain({}, f[2]);      // no 0 before the end of the BD
  chain({f[3], 0x0900}, 0);  // an index past the BDs: refused, its frame stays held
  // A header offset past the BD.
  const uint32_t bad = N.rx.take_free_bd();
  std::memset(N.bmu().bd_bytes(bad), 0, 128);
  N.bmu().bd_bytes(bad)[14] = 120;
  N.bmu().hw_push(16, bad);
  N.intr(SLM_RPE_WQ_SOURCE, true);
  N.chip.run_until_idle();
  const std::vector<sim::WlanHostFrame> host = N.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].queue, 3u);
  EXPECT_EQ(N.bmu().wq(16).nr, 0u);
  // The refused chain's frame BD stays with whoever holds it (here the test).
  std::set<uint32_t> held = N.bmu().held();
  EXPECT_EQ(held.size(), 1u);
  EXPECT_EQ(N.bmu().free_count() + 1, freeAtStart);
  EXPECT_EQ(held.count(f[3]), 1u);
}

// A release while the BMU command FIFO stays full waits 1,000 times 10 us, logs
// the count and then issues the command.
FW_TEST(SlmFwRxWq, ReleaseWaitIsBounded) {
  RxWq N(chip);
  N.take(SLM_FWDP_PS);
  N.bmu().hold(sim::BmuModel::kHoldReleaseFifoFull, true);
  N.send(kFcNull);
  N.chip.run_for(sim::Clock::kTicksPerSecond / 20);
  EXPECT_TRUE(wlan_test::logged("FifoWaitcount 1000", WLAN_LOG_RING_IRQ));  // the handler of 119
  EXPECT_EQ(N.bmu().fifo_writes_while_full(), 1u);
  EXPECT_EQ(N.bmu().wq(16).nr, 0u);
  N.bmu().hold(sim::BmuModel::kHoldReleaseFifoFull, false);
}

// A release is recorded in the BMU trace as the caller's: its name and line, kind 0,
// the BD and queue 255 (the release FIFO), in the full ring and the short one.
FW_TEST(SlmFwRxWq, ReleaseIsTraced) {
  RxWq N(chip);
  static const char kCaller[] = "releasing caller";
  const uint32_t bd = N.rx.take_free_bd();
  ASSERT_NE(bd, 0u);
  const uint32_t freeBefore = N.bmu().free_count();
  N.on([&] { slmRxWqReleaseBd(bd, kCaller, 4321); });
  EXPECT_EQ(N.bmu().free_count(), freeBefore + 1);
  const tHalBmuTrace& t = gHalBmuTrace;
  const tHalBmuTraceEntry& e = t.full[t.mode][(t.fullIndex[t.mode] + HAL_BMU_TRACE_ENTRIES - 1) % HAL_BMU_TRACE_ENTRIES];
  EXPECT_EQ(e.function, kCaller);
  EXPECT_EQ(e.line, 4321);
  EXPECT_EQ(e.command, 0);
  EXPECT_EQ(e.value, bd);
  EXPECT_EQ(e.queue, 255);
  const tHalBmuShortEntry& b = t.brief[t.mode][(t.shortIndex[t.mode] + HAL_BMU_TRACE_ENTRIES - 1) % HAL_BMU_TRACE_ENTRIES];
  EXPECT_EQ(b.function, kCaller);
  EXPECT_EQ(b.value, bd);
}

FW_TEST(SlmFwRxWq, BudgetSendsTheRestToTheHost) {
  RxWq N(chip);
  N.take(SLM_FWDP_PS);
  slmFwRxWqBudget = {1, 2, 1000000};
  N.intr(SLM_RPE_WQ_SOURCE, false);
  for (int i = 0; i < 5; ++i) N.send(kFcNull);
  N.intr(SLM_RPE_WQ_SOURCE, true);
  N.chip.run_until_idle();
  EXPECT_EQ(N.host_fc().size(), 3u) << "two consumed, three bypassed";
  EXPECT_EQ(N.route(), 0x1003u);
  EXPECT_EQ(slmFwDataPathMask, 1u << 1) << "the reasons stay";
  // A TDLS holder runs without a budget.
  N.take(SLM_FWDP_TDLS);
  N.on([&] { WLAN_Util_RegWrite(SLM_REG_RPE_ROUTE, 16); });
  N.intr(SLM_RPE_WQ_SOURCE, false);
  for (int i = 0; i < 5; ++i) N.send(kFcNull);
  N.intr(SLM_RPE_WQ_SOURCE, true);
  N.chip.run_until_idle();
  EXPECT_TRUE(N.host_fc().empty());
  slmFwRxWqBudget = {};
}

FW_TEST(SlmFwRxWq, ReliableMulticastHoldsTheRouting) {
  RxWq N(chip);
  N.take(SLM_FWDP_PS);
  N.on([&] { N.pMac->hal.rxp.rmcastOn = 1; });
  N.release(SLM_FWDP_PS);
  EXPECT_EQ(N.route(), 0x1010u) << "routing kept";
  N.send(kFcNull);
  EXPECT_EQ(N.bmu().wq(16).nr, 1u) << "119 is off, the frame waits";
  N.take(SLM_FWDP_PS);  // ignored by the place as well
  EXPECT_EQ(N.bmu().wq(16).nr, 1u);
  N.on([&] { slmRxWqRemoveFwFromDataPath(SLM_FWDP_RMCAST); });
  EXPECT_EQ(N.route(), 0x0303u);
  EXPECT_EQ(N.host_fc(), std::vector<uint8_t>{kFcNull});
  N.on([&] { N.pMac->hal.rxp.rmcastOn = 0; });
  N.pMac->hal.rxp.modeField = 0;
}

FW_TEST(SlmFwRxWq, MinimumRssiAndMacFilterTest) {
  RxWq N(chip);
  for (uint8_t s = 0; s < SLM_RX_WQ_STAS; ++s) N.sta(s).flags &= 0x7f;
  int8_t min = 0;
  N.on([&] { slmRxWqGetMinStaRssi(&min); });
  EXPECT_EQ(min, -100) << "no flagged station";
  EXPECT_EQ(slmRxWqStaRssi[40], -100) << "reset at start-up";
  N.take(SLM_FWDP_MAC_FILTER);
  uint32_t before = 0;
  N.on([&] { slmRxWqGetMacFilterCount(&before); });
  sim::RxFields f;
  f.rssi = 40;
  N.send(kFcData, f);
  N.send(kFcAction, f);
  sim::RxFields g = f;
  g.group = true;
  N.send(kFcData, g);
  EXPECT_TRUE(N.host_fc().empty()) << "the test consumes every frame";
  uint32_t count = 0, rssi = 0;
  N.on([&] {
    slmRxWqGetMacFilterCount(&count);
    slmRxWqGetMacFilterRssi(&rssi);
  });
  EXPECT_EQ(count - before, 3u);
  EXPECT_EQ(rssi, 40u);
  EXPECT_EQ(slmFwRxWqStats.rssiFrames, 1u);
  N.sta(kAp).flags |= 0x80;
  EXPECT_EQ(slmRxWqStaRssi[kAp], -60);
  N.on([&] { slmRxWqGetMinStaRssi(&min); });
  EXPECT_EQ(min, -60);
  N.sta(kOther).flags |= 0x80;  // flagged, no frame yet: its -100 is the minimum
  N.on([&] { slmRxWqGetMinStaRssi(&min); });
  EXPECT_EQ(min, -100);
  N.sta(kOther).flags &= 0x7f;
  slmRxWqStaRssi[kAp] = 30;  // above the start of 27
  N.on([&] { slmRxWqGetMinStaRssi(&min); });
  EXPECT_EQ(min, -100);
  N.sta(kAp).flags &= 0x7f;
  N.on([&] { slmRxWqClearMacFilterCount(); });
  EXPECT_EQ(slmFwRxWqStats.macFilterFrames, 0u);
}

FW_TEST(SlmFwRxWq, DefaultPushQueue) {
  RxWq N(chip);
  const uint32_t freeAtStart = N.bmu().free_count();
  N.on([&] { N.pMac->hal.rxp.rmcastOn = 1; });
  N.intr(SLM_DEF_PUSH_SOURCE, true);
  // The access point is the transmitter of leader session 3.
  tHalLbpSession& lead = gHalLbp.leader[3];
  const tHalLbpSession keep = lead;
  lead.state = 1;
  std::memcpy(lead.xmitterMac, kApMac, 6);
  lead.xmitterStaIdx = kAp;
  const uint32_t ackAt = slmGlobalCtx.ackTemplate[3];
  ASSERT_NE(ackAt, 0u);
  N.pMac->hal.rxp.modeField = 24;  // the receive mode's queue, as a monitor or data-path switch leaves it
  auto push17 = [&](uint8_t fc0, uint32_t rate, const uint8_t* a1 = kMe) {
    sim::RxFields f;
    f.tx_sta = kAp;
    f.rx_sta = 0;
    f.rate = rate;
    N.rx.inject(17, frame(fc0, 1, a1, kApMac), f);
    N.chip.run_until_idle();
  };
  struct Case {
    uint32_t rate, clamped;
  } rates[] = {{7, 7}, {9, 8}, {11, 10}, {300, 12}};
  // Each frame: the slot's acknowledgement to the transmitter at the clamped rate, its
  // template handed to the transmit engine.
  for (const Case& c : rates) {
    chip.memory().write(ackAt + 4, 4, 0);
    chip.memory().reg(SLM_REG_RMC_DESC_ADDR).value = 0;
    push17(kFcData, c.rate);
    EXPECT_EQ(chip.memory().read(ackAt + 4, 4) & SLM_TMPL_RATE_MASK, c.clamped) << c.rate;
    EXPECT_EQ(N.reg(SLM_REG_RMC_DESC_ADDR), ackAt) << c.rate;
  }
  EXPECT_EQ(chip.memory().read(ackAt, 4), 0x1c035u);
  uint8_t ra[8] = {};
  for (uint32_t i = 0; i < 8; ++i) ra[i] = static_cast<uint8_t>(chip.memory().read(ackAt + 28 + (i & ~3u) + 3 - (i & 3), 1));
  EXPECT_EQ(0, std::memcmp(ra, kApMac, 6));
  EXPECT_EQ(N.reg(SLM_REG_RMC_UPDATE) & 0x303001a1, 0x303001a1u);
  // A session no longer active acknowledges nothing.
  lead.state = 0;
  chip.memory().reg(SLM_REG_RMC_DESC_ADDR).value = 0;
  push17(kFcData, 9);
  EXPECT_EQ(N.reg(SLM_REG_RMC_DESC_ADDR), 0u);
  lead.state = 1;
  std::vector<sim::WlanHostFrame> host = N.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 5u);
  for (const auto& h : host) EXPECT_EQ(h.queue, 3u);
  // Broadcast data, other frames: the HAL's queue; probe responses are kept.
  push17(kFcData, 0, kBcast);
  push17(kFcAction, 0);
  push17(kFcProbeRsp, 0);
  host = N.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 2u);
  EXPECT_EQ(host[0].queue, 24u);
  EXPECT_EQ(host[1].queue, 24u);
  // A queue outside 1-28 falls back to 3.
  N.pMac->hal.rxp.modeField = 40;
  push17(kFcAction, 0);
  host = N.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].queue, 3u);
  EXPECT_EQ(N.bmu().free_count(), freeAtStart);
  N.on([&] { N.pMac->hal.rxp.rmcastOn = 0; });
  lead = keep;
  N.pMac->hal.rxp.modeField = 0;
}

}  // namespace
