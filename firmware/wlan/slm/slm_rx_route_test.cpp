// The firmware receive work queue (7) and the exception work queue (14) fed by
// the receive injector: where each buffer goes; the receive budget and the
// dynamic offload on virtual time; the routing bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hal_bmu.h"
#include "hal_intr_regs.h"
#include "hal_llstats.h"
#include "hal_rxp.h"
#include "oru.h"
#include "pwrsave_lock.h"
#include "pwrsave_pktflt.h"
#include "slm_ap.h"
#include "slm_link.h"
#include "slm_net_test_support.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "wlan_util_io.h"
#include "testdata/rx_frames.inc"

namespace {

using slm_net::frame;
using slm_net::kAp;
using slm_net::kApMac;
using slm_net::kBcast;
using slm_net::kMe;
using slm_net::kOther;
using slm_net::kSelf;
using slm_net::Net;

constexpr uint64_t kMs = 19200;

// The entries of AP event `event` of the diagnostic history since it stood at `mark`.
std::vector<slmCommonHistEntry> ap_events(uint32_t mark, uint8_t event) {
  std::vector<slmCommonHistEntry> out;
  for (uint32_t i = mark; i != slmCommonLogApEventHistory.index;) {
    i = (i + 1) % 256;
    if (slmCommonLogApEventHistory.entries[i].event == event) out.push_back(slmCommonLogApEventHistory.entries[i]);
  }
  return out;
}
// Frames that went through every offload and the TDLS check to the host queue
// (AP event 9) since the history stood at `mark`.
uint32_t through_every_check(uint32_t mark) { return static_cast<uint32_t>(ap_events(mark, 9).size()); }

// A frame with its sequence-control field set.
std::vector<uint8_t> with_sequence(std::vector<uint8_t> f, uint16_t sc) {
  f[22] = static_cast<uint8_t>(sc);
  f[23] = static_cast<uint8_t>(sc >> 8);
  return f;
}

// Where a buffer went: a host queue, the scan-result queue, the free pool.
std::string outcome(Net& N, uint32_t bd) {
  N.chip.run_until_idle();
  std::string where;
  for (const sim::WlanHostFrame& f : N.bmu().take_host_frames()) where += "wq" + std::to_string(f.queue);
  std::vector<uint32_t> q18 = N.bmu().queue(18);
  if (std::find(q18.begin(), q18.end(), bd) != q18.end()) {
    where += "wq18";
    N.bmu().hw_pop(18);
    N.bmu().hw_push(0, bd);
  }
  if (where.empty()) {
    for (uint32_t q : {0u, 27u}) {
      std::vector<uint32_t> free = N.bmu().queue(q);
      if (std::find(free.begin(), free.end(), bd) != free.end()) where = "released";
    }
  }
  return where.empty() ? "held" : where;
}

sim::RxFields from_ap(uint32_t length = 0) {
  sim::RxFields f;
  f.tx_sta = kAp;
  f.rx_sta = kSelf;
  f.length = length;
  return f;
}

// Work queue 7, one table of frames.
FW_TEST(SlmFwRx, WorkQueue7Routing) {
  Net N(chip);
  N.on([&] { Common_SetDynOffloadDisable(0); });
  const std::vector<uint8_t> data = frame(0x08, 0x02, kMe, kApMac);
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    sim::RxFields fields;
    uint32_t routing, divert;
    const char* where;
  } cases[] = {
      {"NULL", frame(0x48, 0x02, kMe, kApMac), from_ap(), 1, 0, "released"},
      {"QoS NULL", frame(0xc8, 0x02, kMe, kApMac, {0, 0}), from_ap(), 1, 0, "released"},
      {"PS-Poll", frame(0xa4, 0x00, kApMac, kMe), from_ap(), 1, 0, "released"},
      {"data of a BSS without routing reasons", data, from_ap(), 0, 0, "wq24"},
      {"2049-byte data of a routed BSS", data, from_ap(2049 - 76), 1, 0, "wq24"},
      {"2048-byte data of a routed BSS goes through the checks", data, from_ap(2048 - 76), 1, 0, "wq24"},
      {"4000-byte management frame", frame(0xd0, 0, kMe, kApMac, {4, 0}), from_ap(4000 - 76), 1, 0, "released"},
      {"3873-byte management frame", frame(0xd0, 0, kMe, kApMac, {4, 0}), from_ap(3873 - 76), 1, 0, "released"},
      {"3872-byte management frame", frame(0xd0, 0, kMe, kApMac, {4, 0}), from_ap(3872 - 76), 1, 0, "wq24"},
      // Diverted to the scan-result queue, whose router (no scan running) releases it.
      {"probe response diverted", frame(0x50, 0, kMe, kApMac), from_ap(), 1, 2, "released"},
      {"probe request without an AP-role BSS", frame(0x40, 0, kBcast, kApMac), from_ap(), 1, 0, "released"},
      {"own-BSS beacon, first after association", kBeaconSsid, from_ap(), 1, 0, "wq24"},
      {"own-BSS beacon, malformed", kBeaconTimCount1, from_ap(), 1, 0, "released"},
      {"routed data, no offload takes it", data, from_ap(), 1, 0, "wq24"},
      // Only a station in power save hands its management frames to the BMPS handler.
      {"action frame of an awake station", frame(0xd0, 0, kMe, kApMac, {4, 0}), from_ap(), 1, 0, "wq24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    N.rec().dpuRxRouting = c.routing;
    N.on([&] { WlanRxMgmtRt2Hal_SetDivergeMask(c.divert); });
    const uint32_t event_mark = slmCommonLogApEventHistory.index;
    const uint32_t bd = N.inject(7, c.frame, c.fields);
    EXPECT_EQ(outcome(N, bd), c.where);
    const std::string what = c.what;
    if (what.find("2049") != std::string::npos) {
      EXPECT_EQ(through_every_check(event_mark), 0u);
    }
    if (what == "routed data, no offload takes it" || what.find("2048") != std::string::npos) {
      EXPECT_EQ(through_every_check(event_mark), 1u);
    }
  }
  EXPECT_TRUE(slm_net::logged_any("ignore corrupt bcn for bss: 0"));
  EXPECT_TRUE(slm_net::logged_any("ForwardBcn to Host, Bssidx: 0"));
  // A beacon carries the band of the current channel in BD word 17, bits 24 and 25:
  // 1 on 2.4 GHz, 2 on 5 GHz.
  N.rec().dpuRxRouting = 1;
  N.on([&] { WlanRxMgmtRt2Hal_SetDivergeMask(0); });
  const uint32_t channel_before = slmCurrentChannel.channel;
  for (uint32_t channel : {6u, 36u}) {
    SCOPED_TRACE(channel);
    slmCurrentChannel.channel = static_cast<decltype(slmCurrentChannel.channel)>(channel);
    const uint32_t event_mark = slmCommonLogApEventHistory.index;
    // The beacon's sequence number is the channel number.
    N.inject(7, with_sequence(kBeaconSsid, static_cast<uint16_t>(channel << 4)), from_ap());
    N.chip.run_until_idle();
    const std::vector<sim::WlanHostFrame> host = N.bmu().take_host_frames();
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].bd[71] & 3, channel == 6 ? 1 : 2);
    const std::vector<slmCommonHistEntry> own = ap_events(event_mark, 10);
    ASSERT_EQ(own.size(), 1u) << "one own-BSS beacon";
    EXPECT_EQ(own[0].arg1, 0u) << "BSS 0";
    EXPECT_EQ(own[0].arg2, channel) << "its sequence number";
  }
  EXPECT_TRUE(slm_net::logged_any("slm2CxmPowerEventStub(3)")) << "an own beacon is power event 3 for coexistence";
  slmCurrentChannel.channel = channel_before;
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// An IBSS's beacons from a known peer count in the BSS's link-layer interface
// statistics while the BSS is awake; an unknown sender's and those in power save do not.
FW_TEST(SlmFwRx, IbssBeaconsCountInTheInterfaceStatistics) {
  Net N(chip);
  N.bss(0).systemRole = 2;
  gHalLlIface[0].beaconsRx = 5;
  sim::RxFields unknown = from_ap();
  unknown.tx_sta = 254;
  struct Case {
    const char* what;
    sim::RxFields fields;
    uint32_t psFlags, after;
  } cases[] = {{"known peer", from_ap(), 0, 6},
               {"unknown sender", unknown, 0, 6},
               {"in power save", from_ap(), BSS_PS_BMPS, 6},
               {"known peer again", from_ap(), 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    N.rec().pwr.uBssPsFlags = c.psFlags;
    outcome(N, N.inject(7, kBeaconSsid, c.fields));
    EXPECT_EQ(gHalLlIface[0].beaconsRx, c.after);
  }
  EXPECT_EQ(gHalLlIface[1].beaconsRx, 0u);
  N.rec().pwr.uBssPsFlags = 0;
}

// An empty queue at entry: the status write, the enables put back as they were.
FW_TEST(SlmFwRx, EmptyQueueRestoresTheEnables) {
  Net N(chip);
  uint32_t before[2] = {}, after[2] = {}, locked = 9;
  N.on([&] {
    for (int i = 0; i < 2; ++i) before[i] = WLAN_Util_RegRead(SLM_REG_WQ_INT_ENABLE[i]);
    slmIsrCommon_fwRcvWqIntrHandler(nullptr, SLM_FW_RX_SOURCE);
    for (int i = 0; i < 2; ++i) after[i] = WLAN_Util_RegRead(SLM_REG_WQ_INT_ENABLE[i]);
    locked = oru_ints_are_locked();
  });
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(locked, 0u) << "a caller with interrupts free gets them back free";
  char line[64];
  std::snprintf(line, sizeof line, "EXITLOCK %x %x", before[0], before[1]);
  EXPECT_TRUE(slm_net::logged_any(line)) << line;
  // Both words as they were: the short line, not the one that reports a change.
  ASSERT_NE(before[0], before[1]) << "the two enable words must differ to tell them apart";
  std::snprintf(line, sizeof line, "EXITLOCK %x %x %x %x", before[0], before[1], after[0], after[1]);
  EXPECT_FALSE(slm_net::logged_any(line)) << line;
  EXPECT_EQ(slmRxIntrState.inHandler, 0u);
}

// The 31st buffer of a run: the offload given up, the rest of queue 7 moved to
// the host queue under bit 3 of 0xfb08008c; then ten 100 ms samples of the
// receive counter: a rise of about 2000 enables the offload again, 3000 keeps it
// off and slides the window.
FW_TEST(SlmFwRx, ReceiveBudgetAndDynamicOffload) {
  Net N(chip);
  // The offload-disable setting is the value's being nonzero; 1 at start-up.
  EXPECT_EQ(slmDynOffload.setOffloadDisable, 1);
  for (uint32_t v : {0u, 5u, 1u}) {
    N.on([&] { Common_SetDynOffloadDisable(v); });
    EXPECT_EQ(slmDynOffload.setOffloadDisable, v != 0) << v;
  }
  N.rec().dpuRxRouting = 1;
  const std::vector<uint8_t> data = frame(0x08, 0x02, kMe, kApMac);
  uint32_t step = 222, samples = 0;
  N.chip.memory().reg(SLM_REG_RX_COUNTER).compute = [&] { return step * samples++; };
  // The flush runs under the data-inspection hold (bit 3), set before and released after.
  uint32_t holds = 0;
  auto& hold = N.chip.memory().reg(SLM_REG_DEQUEUE_HOLD);
  auto chained = hold.on_write;
  hold.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chained) chained(old_value, written);
    if ((written & 8u) && !(old_value & 8u)) ++holds;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    holds = 0;
    const uint32_t event_mark = slmCommonLogApEventHistory.index;
    for (int i = 0; i < 40; ++i) N.rx.inject(7, data, from_ap());
    N.chip.run_until_idle();
    EXPECT_EQ(through_every_check(event_mark), 30u);
    EXPECT_EQ(N.bmu().take_host_frames().size(), 40u);
    EXPECT_EQ(slmDynOffload.disabledNow, 1u);
    EXPECT_EQ(holds, 1u) << "the inspection hold set once for the flush";
    EXPECT_EQ(N.chip.memory().hw_value(SLM_REG_DEQUEUE_HOLD) & 8u, 0u);  // the inspection hold released
    EXPECT_TRUE(slm_net::logged_any("Offload Disabled"));
    samples = 0;
    N.chip.run_for(1050 * kMs);
    if (round == 0) {
      EXPECT_EQ(slmDynOffload.disabledNow, 0u);  // 1998 over the window: 199 a sample
      EXPECT_TRUE(slm_net::logged_any("Offload Enabled"));
      step = 333;
    } else {
      EXPECT_EQ(slmDynOffload.disabledNow, 1u);  // 2997: 299, above the threshold
      EXPECT_NE(slmDynOffload.oldestIndex, 0u);
    }
  }
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// Ten samples make a rate, the rise over the window / 10: the offload comes back only
// when the rate is below the threshold (250 a sample here), not when it equals it.
FW_TEST(SlmFwRx, DynamicOffloadReturnsOnlyBelowItsThreshold) {
  Net N(chip);
  static uint32_t step, samples;
  N.chip.memory().reg(SLM_REG_RX_COUNTER).compute = [] { return step * samples++; };
  for (const auto& [rise, enabled] : {std::pair<uint32_t, bool>{277, true}, {278, false}}) {
    SCOPED_TRACE(rise);  // 277 x 9 / 10 = 249, 278 x 9 / 10 = 250
    step = rise;
    samples = 0;
    static bool again;
    N.on([] {
      slmDynOffload.threshold = 250;
      slmDynOffload.disabledNow = 1;
      slmDynOffload.count = slmDynOffload.writeIndex = slmDynOffload.oldestIndex = 0;
      for (int i = 0; i < 10; ++i) slmHandleDynamicOffloadTimerHandler(nullptr);
      again = slmDynOffload.disabledNow == 0;
    });
    EXPECT_EQ(again, enabled);
  }
}

// The packet filters of a BSS whose filtering is on (a broadcast/multicast filter
// counted): a group-addressed frame in mode 1 and a unicast frame with a unicast filter
// go to the filter match (AP event 7); any other data goes on to the host (event 9).
FW_TEST(SlmFwRx, PacketFilterChecksOfData) {
  Net N(chip);
  N.rec().dpuRxRouting = 1;
  struct Case {
    const char* what;
    bool group;
    uint8_t mode, mcbc, unicast;
    uint8_t event;
  } cases[] = {
      {"unicast, a unicast filter", false, 0, 1, 1, 7},
      {"unicast, no unicast filter", false, 0, 1, 0, 9},
      {"unicast in mode 1, no unicast filter", false, 1, 1, 0, 9},
      {"group in mode 1", true, 1, 1, 0, 7},
      {"group in mode 0, a unicast filter", true, 0, 1, 1, 9},
      {"filtering off: unicast with a unicast filter", false, 0, 0, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PktFltBss& flt = *slmPktFltGetBss(0);
    flt.mode = c.mode;
    flt.mcbcCount = c.mcbc;
    flt.unicastCount = c.unicast;
    const uint32_t mark = slmCommonLogApEventHistory.index;
    sim::RxFields fields = from_ap();
    fields.group = c.group;
    N.inject(7, frame(0x08, 0x02, c.group ? kBcast : kMe, kApMac), fields);
    N.chip.run_until_idle();
    N.bmu().take_host_frames();
    EXPECT_EQ(ap_events(mark, 7).size(), c.event == 7 ? 1u : 0u);
    EXPECT_EQ(through_every_check(mark), c.event == 9 ? 1u : 0u);
  }
  slmPktFltInitBss(0);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// Clearing the last routing reason turns data inspection off and moves queue 7
// to the host; a management subtype stays routed while another BSS routes it.
FW_TEST(SlmFwRx, RoutingBitmaps) {
  Net N(chip);
  N.on([&] { Common_UpdateDpuRxRoutingBitmap(0, 1u << 2, 1); });
  EXPECT_EQ(N.pMac->hal.rxp.dataInspection, 1u);
  EXPECT_EQ(slmFwRxRouting.dataBitmap, 1u << 2);
  // Two buffers wait in queue 7 (its interrupt held off).
  N.on([&] { halIntrDisable(SLM_FW_RX_SOURCE, 0, 0); });
  for (int i = 0; i < 2; ++i) N.rx.inject(7, frame(0x08, 0x02, kMe, kApMac), from_ap());
  N.chip.run_until_idle();
  EXPECT_EQ(N.bmu().queue(7).size(), 2u);
  N.on([&] { Common_UpdateDpuRxRoutingBitmap(0, 1u << 2, 0); });
  N.chip.run_until_idle();
  EXPECT_EQ(N.pMac->hal.rxp.dataInspection, 0u);
  EXPECT_TRUE(N.bmu().queue(7).empty());
  EXPECT_EQ(N.bmu().take_host_frames().size(), 2u);
  EXPECT_TRUE(slm_net::logged_any("Aggregated DPURX Routing Bitmap 00000000"));
  N.on([&] { halIntrEnable(SLM_FW_RX_SOURCE, 0, 0); });

  N.on([&] {
    Common_UpdateDpuRxMgmtRoutingBitmap(0, 0, 1u << 13, 1);
    Common_UpdateDpuRxMgmtRoutingBitmap(1, 1, 1u << 13, 1);
  });
  // Action frames' filter (management subtype 13) routes them to the firmware while
  // any BSS's bitmap holds the subtype; its other bits stay.
  const uint32_t actionFilter = HAL_RXP_FILTER_BASE + 4 * 13;
  EXPECT_EQ(N.reg(actionFilter), 0x23600u | 0x80000u);
  N.on([&] { Common_UpdateDpuRxMgmtRoutingBitmap(0, 0, 1u << 13, 0); });
  EXPECT_EQ(N.reg(actionFilter), 0x23600u | 0x80000u);
  EXPECT_EQ(slmFwRxRouting.mgmtBitmap, 1u << 13);
  N.on([&] { Common_UpdateDpuRxMgmtRoutingBitmap(1, 1, 1u << 13, 0); });
  EXPECT_EQ(N.reg(actionFilter), 0x23600u);
  EXPECT_EQ(N.reg(HAL_RXP_FILTER_BASE + 4 * 12), 0xf200u) << "the neighbouring subtype is left alone";
  // The routing switch waits for its busy bits, at most 100 polls.
  N.chip.memory().hw_set(SLM_REG_ROUTING_SWITCH, N.reg(SLM_REG_ROUTING_SWITCH) | 1u << 25);
  N.on([&] { EXPECT_EQ(Common_DpuRoutingSwitch(0), 0u); });
  N.chip.memory().hw_set(SLM_REG_ROUTING_SWITCH, N.reg(SLM_REG_ROUTING_SWITCH) & ~(1u << 25));
  // The firmware routing hold: hold 1 switches with mode 0 (bit 5 set) and clears bit 12
  // of 0xfb080a50; hold 0 sets bit 12 and switches with mode 1 (bit 5 clear).
  N.on([&] { Common_SetFwRoutingHold(1); });
  EXPECT_NE(N.reg(SLM_REG_ROUTING_SWITCH) & 1u << 5, 0u);
  EXPECT_EQ(N.reg(0xfb080a50) & 1u << 12, 0u);
  N.on([&] { Common_SetFwRoutingHold(0); });
  EXPECT_EQ(N.reg(SLM_REG_ROUTING_SWITCH) & 1u << 5, 0u);
  EXPECT_NE(N.reg(0xfb080a50) & 1u << 12, 0u);
  // The switch runs under the data-inspection hold (bit 3), set first and cleared last.
  std::vector<uint32_t> holds;
  N.chip.memory().reg(SLM_REG_DEQUEUE_HOLD).on_write = [&](uint32_t, uint32_t v) { holds.push_back(v & 8u); };
  N.on([&] { EXPECT_EQ(Common_ControlDpuRoutingGracefully(0), 1u); });
  N.chip.memory().reg(SLM_REG_DEQUEUE_HOLD).on_write = nullptr;
  EXPECT_NE(N.reg(SLM_REG_ROUTING_SWITCH) & 1u << 5, 0u);
  ASSERT_FALSE(holds.empty());
  EXPECT_EQ(holds.front(), 8u);
  EXPECT_EQ(holds.back(), 0u);
}

// Work queue 14, one table: the unknown transmitter's frames by kind, the
// unknown receiver, both known, the oversized frame.
FW_TEST(SlmExcRx, WorkQueue14Routing) {
  Net N(chip);
  auto unknown_tx = [](uint32_t length = 0) {
    sim::RxFields f;
    f.tx_sta = 254;
    f.rx_sta = kSelf;
    f.length = length;
    return f;
  };
  sim::RxFields unknown_rx;
  unknown_rx.tx_sta = kAp;
  unknown_rx.rx_sta = 254;
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    sim::RxFields fields;
    const char* where;
    uint8_t bdByte0, bdByte3;
  } cases[] = {
      {"protected authentication", frame(0xb0, 0x40, kMe, kApMac, {0, 0, 1, 0, 0, 0}), unknown_tx(), "wq24", 8, 0},
      {"deauthentication", frame(0xc0, 0, kMe, kApMac, {1, 0}), unknown_tx(), "released", 0, 0},
      {"disassociation", frame(0xa0, 0, kMe, kApMac, {1, 0}), unknown_tx(), "released", 0, 0},
      {"unprotected authentication", frame(0xb0, 0, kMe, kApMac, {0, 0, 1, 0, 0, 0}), unknown_tx(), "wq3", 0, 0},
      {"association request", frame(0x00, 0, kMe, kApMac, {0x01, 0x04, 0x0a, 0x00, 0x00, 0x02, 0x61, 0x62}), unknown_tx(),
       "wq3", 0, 0},
      {"probe response", frame(0x50, 0, kMe, kApMac), unknown_tx(), "wq3", 0, 7},
      {"beacon", kBeaconSsid, unknown_tx(), "wq3", 0, 7},
      {"category-4 action", with_sequence(frame(0xd0, 0, kMe, kApMac, {4, 0}), 0x0150), unknown_tx(), "wq3", 0, 0},
      {"data of an unknown receiver", frame(0x08, 0x02, kMe, kApMac), unknown_rx, "wq3", 0, 0},
      {"both known", frame(0x08, 0x02, kMe, kApMac), from_ap(), "released", 0, 0},
      {"above 3872 bytes", frame(0xd0, 0, kMe, kApMac, {4, 0}), unknown_tx(3873 - 76 + 1), "released", 0, 0},
      {"probe request without an AP role", frame(0x40, 0, kBcast, kApMac), unknown_tx(), "released", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t bd = N.inject(14, c.frame, c.fields);
    N.chip.run_until_idle();
    EXPECT_EQ(gPwrSaveGlobalCtx.bPwrSaveLockHeld, 0) << "the power-save lock is left";
    std::vector<sim::WlanHostFrame> host = N.bmu().take_host_frames();
    std::string where;
    for (const auto& f : host) where += "wq" + std::to_string(f.queue);
    if (where.empty()) where = N.bmu().held().count(bd) ? "held" : "released";
    EXPECT_EQ(where, c.where);
    if (host.size() == 1) {
      EXPECT_EQ(host[0].bd[0] & 8, c.bdByte0);
      EXPECT_EQ(host[0].bd[3], c.bdByte3);
    }
  }
  EXPECT_TRUE(slm_net::logged_any("Rxd Acn Frm:Sn:21 \n")) << "sequence control 0x0150: number 21";
  // Unicast data of an unknown transmitter to a BSS that asks for the address
  // check: a known address goes to queue 15 and takes one of the counter's
  // checks; an unknown one goes to the host with the line.
  N.bss(0).flagWord |= 1u << 22;
  auto set_flags = [&](uint32_t v) { N.set_status_flags(v); };
  auto flags = [&] { return N.status_flags(); };
  const uint32_t base = flags();
  set_flags((base & ~(7u << 5)) | 2u << 5);
  const uint8_t stranger[6] = {0x06, 1, 2, 3, 4, 5};
  N.inject(14, frame(0x08, 0x02, kMe, stranger), unknown_tx());
  EXPECT_EQ(N.bmu().take_host_frames().size(), 1u);
  EXPECT_TRUE(slm_net::logged_any("Unknown Addr2 for a valid Sta"));
  N.inject(14, frame(0x08, 0x02, kMe, N.sta(kAp).mac), unknown_tx());
  EXPECT_EQ(flags() >> 5 & 7, 1u);
  EXPECT_TRUE(N.bmu().queue(14).empty());
  N.inject(14, frame(0x08, 0x02, kMe, N.sta(kAp).mac), unknown_tx());
  EXPECT_EQ(flags() >> 5 & 7, 0u) << "the last check of the counter";
  EXPECT_EQ(flags() & ~(7u << 5), base & ~(7u << 5)) << "the other flag bits are kept";
  const uint32_t exc_bd = N.inject(14, frame(0x08, 0x02, kMe, N.sta(kAp).mac), unknown_tx());
  N.chip.run_until_idle();
  EXPECT_TRUE(N.bmu().take_host_frames().empty());
  EXPECT_FALSE(N.bmu().held().count(exc_bd)) << "with the counter at 0 such data is released";
  set_flags(base);
}

// A probe response with the power-management bit from the access point records its
// address on the exception queue; the station BSS then added for that access point
// clears bit 2 of 0xfb080a50. One without the bit records nothing.
FW_TEST(SlmExcRx, AccessPointPmFrameSeenByTheBssAdd) {
  Net N(chip);
  std::memset(slmRxApPmFrameMac, 0, sizeof slmRxApPmFrameMac);
  sim::RxFields f;
  f.tx_sta = 254;
  f.rx_sta = kSelf;
  auto add_bss = [&] {
    chip.memory().reg(0xfb080a50).value |= 4;
    N.on([&] { CommonAddBss(0, 1); });
    return N.reg(0xfb080a50) & 4;
  };
  N.inject(14, frame(0x50, 0, kMe, kApMac), f);
  N.chip.run_until_idle();
  N.bmu().take_host_frames();
  EXPECT_NE(add_bss(), 0u);
  N.inject(14, frame(0x50, 0x10, kMe, kApMac), f);
  N.chip.run_until_idle();
  N.bmu().take_host_frames();
  EXPECT_TRUE(slm_net::logged_any("Received PM1 frame from AP"));
  EXPECT_EQ(add_bss(), 0u);
  EXPECT_TRUE(slm_net::logged_any("clearing pwr update bit***"));
}

// A chain descriptor: the last index of its list is the frame, which is routed;
// the descriptor goes back. A list without its 0 ends at the descriptor's end.
FW_TEST(SlmExcRx, ChainDescriptors) {
  Net N(chip);
  sim::RxFields unknown_tx;
  unknown_tx.tx_sta = 254;
  unknown_tx.rx_sta = kSelf;
  for (bool unterminated : {false, true}) {
    SCOPED_TRACE(unterminated);
    const uint32_t real = N.rx.take_free_bd();
    N.rx.write(real, frame(0x50, 0, kMe, kApMac), unknown_tx);
    const uint32_t chain = N.rx.take_free_bd();
    uint8_t* b = N.bmu().bd_bytes(chain);
    std::memset(b, 0, 128);
    b[0] = 1;
    for (uint32_t off = 8; off < (unterminated ? 128u : 10u); off += 2) {
      b[off] = static_cast<uint8_t>(real);
      b[off + 1] = static_cast<uint8_t>(real >> 8);
    }
    N.bmu().hw_push(14, chain);
    N.chip.run_until_idle();
    std::vector<sim::WlanHostFrame> host = N.bmu().take_host_frames();
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].queue, 3u);
    EXPECT_EQ(host[0].bd[3], 7);
    EXPECT_FALSE(N.bmu().held().count(chain));
    EXPECT_EQ(N.bmu().check_ownership(), "");
  }
}

// A probe request while a SoftAP runs: with the SoftAP BSS of persona 1 or 3, the free
// buffers of work queues 0 and 1 below the reserve its set-up recorded plus 50 drop
// it; at that mark, or for another persona, it goes on to the probe responder, which
// hands it to the host (queue 24) when it answers none itself.
FW_TEST(SlmExcRx, ProbeRequestsAgainstTheSoftApReserve) {
  Net N(chip);
  N.bss(0).systemRole = 1;
  const uint8_t softAp = 0;
  N.on([&] { halWriteDeviceMemory(slmGlobalCtx.fwStatusBlock + FW_CFG_SLM_BYTE_345, &softAp, 1); });
  gApCtx.probeOffload = 0;
  // Bit 8 of the flag word keeps probe requests coming with no access-point role counted.
  N.set_status_flags(N.status_flags() | 1u << 8);
  auto unknown_tx = [] {
    sim::RxFields f;
    f.tx_sta = 254;
    f.rx_sta = kSelf;
    return f;
  };
  uint32_t free = 0;
  N.on([&] {
    free = (halBmu_CmdReadWqNr(0, "test", 0) & 0xffff) + (halBmu_CmdReadWqNr(1, "test", 0) & 0xffff);
  });
  ASSERT_GT(free, 100u);
  struct Case {
    uint8_t persona;
    uint32_t reserve;  // a few buffers off the mark: the request itself takes some
    const char* where;
  } cases[] = {
      {1, free - 40, "released"}, {1, free - 60, "wq24"}, {3, free - 40, "released"}, {3, free - 60, "wq24"},
      {0, free - 40, "wq24"},     {2, free - 40, "wq24"}, {4, free - 40, "wq24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "persona " << int(c.persona) << " reserve " << c.reserve);
    N.bss(0).halBssPersona = c.persona;
    N.rec(0).apReserve[1] = static_cast<uint16_t>(c.reserve);
    const uint32_t bd = N.inject(14, frame(0x40, 0, kBcast, kApMac), unknown_tx());
    N.chip.run_until_idle();
    std::string where;
    for (const auto& f : N.bmu().take_host_frames()) where += "wq" + std::to_string(f.queue);
    if (where.empty()) where = N.bmu().held().count(bd) ? "held" : "released";
    EXPECT_EQ(where, c.where);
  }
}

}  // namespace
