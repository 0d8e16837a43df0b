// Rate adaptation on virtual time against the TPE model's traffic source: an 11n AP
// peer (MCS 0-7, short GI at 20 MHz) climbs to its fastest rate while the link
// delivers, settles below a lossy band, and the link watch and TX PER tracking report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_mtu.h"
#include "chip_wlan_tpe.h"
#include "firmware_test.h"
#include "hal_ind_msgs.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_ra_adapt.h"
#include "hal_ra_core.h"
#include "hal_ra_ctx.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_callees.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;
const uint8_t kBssid[6] = {0x02, 0, 0, 0, 0x81, 1};

std::vector<uint8_t> ht_rate_set() {
  std::vector<uint8_t> r(66, 0);
  hal_bytes::st32(r.data(), 6);
  const uint16_t b[4] = {2, 4, 11, 22}, o[8] = {12, 18, 24, 36, 48, 72, 96, 108};
  for (int i = 0; i < 4; ++i) hal_bytes::st16(r.data() + 4 + 2 * i, b[i]);
  for (int i = 0; i < 8; ++i) hal_bytes::st16(r.data() + 12 + 2 * i, o[i]);
  r[40] = 0xFF;
  return r;
}

// An infrastructure BSS (kind 3) with its self station and the AP peer, adapted.
uint8_t make_ap(Rig& rig, tHalMacContext* pMac) {
  uint8_t ap = 0;
  rig.host.component([&] {
    uint8_t bss = 2, self = 0;
    halTable_GetBssIndex(pMac, kBssid, &bss);
    tHalBssEntry& b = hal_table::g_bss[bss];
    b.flags |= 1;
    b.systemRole = 3;
    b.channel = 6;
    const uint8_t selfMac[6] = {0x02, 0, 0, 0, 0x82, 1};
    halTable_GetStaId(pMac, 0, kBssid, selfMac, &self, 0);
    halTable_GetStaId(pMac, 1, kBssid, kBssid, &ap, 0);
    b.selfStaIdx = self;
    hal_table::g_sta[self].bssIdx = hal_table::g_sta[ap].bssIdx = bss;
    hal_table::g_sta[ap].flags |= 4;
    const std::vector<uint8_t> rs = ht_rate_set();
    halMacRaStaInit(pMac, ap, rs.data(), 0x04, 0);
    halMacRaStaAdd(pMac, ap, HAL_RA_KIND_PEER);
    ra_StaAdded(ap);
  });
  return ap;
}

uint32_t first_rate_word(Rig& rig, tHalMacContext* pMac, uint8_t sta) {
  uint8_t w[4] = {};
  rig.host.component([&] { halTpe_ReadStaDescPart(pMac, sta, 0x18, w, 4); });
  return hal_bytes::ld32(w);
}

sim::TpeModel::Traffic traffic(uint32_t frames, uint8_t lossAbove, uint32_t phyLimit) {
  sim::TpeModel::Traffic t;
  t.framesPerMs = frames;
  for (uint32_t r = 0; r < HAL_TPE_RATES; ++r) t.loss[r] = 0;
  for (uint32_t r = 0; r < 286; ++r) {
    const uint32_t tpe = gHalRateTable[r].tpeRate;
    if (tpe < HAL_TPE_RATES && gHalRateTable[r].phyRate > phyLimit) t.loss[tpe] = lossAbove;
  }
  return t;
}

bool logged_any(const char* text) {
  return wlan_test::logged(text, WLAN_LOG_RING_TASK) || wlan_test::logged(text, WLAN_LOG_RING_IRQ);
}

struct Reset {
  ~Reset() {
    gHalRaLogSetting = 0;
    halGetMacContext()->hal.raGlobal.weakLinkFailThresh = 0;
  }
};

FW_TEST(HalRaAdapt, ClimbsWhileTheLinkDeliversAndSettlesBelowLoss) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  gHalRaLogSetting = 2;
  const uint8_t ap = make_ap(rig, pMac);
  ASSERT_EQ(gRaCore.running, 1);
  const tHalRaInfo& ra = *halMacRaGetInfo(ap);
  EXPECT_EQ(ra.currentRate, 0);  // automatic start at 1 Mb/s
  EXPECT_TRUE(logged_any("INIT_AUTO_RATE"));
  chip.wlan().tpe().start_traffic(ap, traffic(20, 0, 0));
  uint32_t best = 0;
  for (uint32_t r = 0; r < 286; ++r)
    if (ra_IsRateUsable(ap, r) && gHalRateTable[r].actTput > gHalRateTable[best].actTput) best = r;
  for (int i = 0; i < 100 && ra.currentRate != best; ++i) rig.chip.run_for(100 * kMs);
  EXPECT_EQ(ra.currentRate, best);
  // The rate word: TPE index in bits 0-8, power index 14-18, density 19-25.
  const uint32_t w = first_rate_word(rig, pMac, ap);
  EXPECT_EQ(w & 0x1FF, halRate_HalRate2TpeRate(gRaStaCtx[ap].rate));

  EXPECT_TRUE(logged_any("ACCEPT_NEW_SAMPLE_RATE"));
  EXPECT_TRUE(logged_any("TRY_OTHER_SAMPLE_RATE"));

  // The current rate's loss at 85 %: held back three times, then the retry rate.
  sim::TpeModel::Traffic bad = traffic(20, 0, 0);
  bad.loss[halRate_HalRate2TpeRate(best)] = 85;
  *chip.wlan().tpe().traffic(ap) = bad;
  rig.chip.run_for(2000 * kMs);
  EXPECT_TRUE(logged_any("TRY_AGAIN_B4_JUMP_TO_RETRY"));
  EXPECT_TRUE(logged_any("JUMP_TO_RETRY_RATE") || logged_any("LOWER_RATE_ON_HIGH_PER"));
  EXPECT_NE(ra.currentRate, best);

  // 90 % loss above 39 Mb/s: the rate settles at or below 39 Mb/s.
  *chip.wlan().tpe().traffic(ap) = traffic(20, 90, 390);
  rig.chip.run_for(3000 * kMs);
  EXPECT_LE(gHalRateTable[ra.currentRate].phyRate, 390);
  EXPECT_GT(chip.wlan().tpe().traffic_delivered(ap), 0u);
  chip.wlan().tpe().stop_traffic(ap);
}

FW_TEST(HalRaAdapt, WeakLinkAndLinkFailure) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t ap = make_ap(rig, pMac);
  hal_table::g_sta[ap].linkTimeout = 1000;
  pMac->hal.raGlobal.weakLinkFailThresh = 50;
  rig.apps.read_packets(rig.wlan);
  chip.wlan().tpe().start_traffic(ap, traffic(2, 100, 0));
  rig.chip.run_for(6000 * kMs);
  chip.wlan().tpe().stop_traffic(ap);
  // The weak-link job is the link manager's own: it reaches the host as TX_FAIL_IND
  // (231) naming the station; the link failure as its deletion indication, reason 1.
  bool weak = false, delSta = false;
  for (const auto& p : rig.apps.read_packets(rig.wlan)) {
    if (p.size() >= 12 && hal_bytes::ld16(p.data()) == 231 && hal_bytes::ld16(p.data() + 10) == ap) weak = true;
    if (p.size() == HAL_DELETE_STA_CONTEXT_IND_LEN && p[10] == ap && hal_bytes::ld16(p.data() + 24) == 1) delSta = true;
  }
  EXPECT_TRUE(weak);
  EXPECT_TRUE(delSta);
}

FW_TEST(HalRaAdapt, TxPerTrackingThroughThePort) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t ap = make_ap(rig, pMac);
  // Fixed at 54 Mb/s so that the loss applies to one rate.
  rig.host.component([&] { ra_SetFixedRate(ap, 15, true); });
  const auto track = [&](uint8_t enable, uint8_t period, uint8_t ratio, uint32_t minTx, uint32_t len = 15) {
    std::vector<uint8_t> m = wlan_test::hal_msg(154, len);
    if (len >= 15) {
      m[8] = enable, m[9] = period, m[10] = ratio;
      hal_bytes::st32(m.data() + 11, minTx);
    }
    rig.send(m);
    auto r = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    return r.size() == 1 && r[0].size() >= 12 ? hal_bytes::ld32(r[0].data() + 8) : 99u;
  };
  EXPECT_EQ(track(1, 1, 3, 10), 0u);
  EXPECT_EQ(track(1, 0, 3, 10), 5u);  // period 0
  EXPECT_EQ(track(1, 1, 3, 10, 14), 5u);  // short
  struct Case {
    uint8_t loss;
    uint32_t hits;
  };
  for (const Case& c : {Case{40, 3}, Case{20, 0}}) {
    chip.wlan().tpe().start_traffic(ap, traffic(5, c.loss, 0));
    rig.chip.run_for(1500 * kMs);
    rig.apps.read_packets(rig.wlan);
    rig.chip.run_for(3000 * kMs);
    uint32_t hits = 0;
    for (const auto& p : rig.apps.read_packets(rig.wlan))
      if (p.size() >= 8 && hal_bytes::ld16(p.data()) == 156) {
        ++hits;
        EXPECT_EQ(p.size(), 8u);
      }
    rig.chip.run_until_idle();
    EXPECT_EQ(hits, c.hits) << int(c.loss);
    chip.wlan().tpe().stop_traffic(ap);
  }
  EXPECT_EQ(track(0, 1, 3, 10), 0u);
  EXPECT_EQ(gRaCore.perTracking.enable, 0);
  EXPECT_EQ(gRaCore.perTracking.minTx, 0u);
}

FW_TEST(HalRaAdapt, LinkCapacityAndRefusals) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t ap = make_ap(rig, pMac);
  tRaStaCtx& c = gRaStaCtx[ap];
  for (tRaPeriodRecord& r : c.ring) {
    r = tRaPeriodRecord{};
    r.ccaUs = 5000;  // 10 % of a 50 ms period
    r.tx[0][0] = 100;
    r.rate[0][0] = 15;  // 54 Mb/s, actTput 380
  }
  uint32_t cap = 0;
  rig.host.component([&] { cap = ra_GetStaStats(ap, 1); });
  // CCA busy 100 x 50000 / (10000 x 50) = 10; Phy-Rate 380; Tx-Tput 1500 x 1000 / 6500.
  EXPECT_EQ(cap, (100u - 10u) * 380u / 100u + 1500u * 1000u / (130u * 50u));
  rig.host.component([&] { cap = ra_GetStaStats(41, 0); });
  EXPECT_EQ(cap, gHalRateTable[0].actTput);
  for (tRaPeriodRecord& r : c.ring) r.rate[0][0] = 285, r.tx[0][0] = 1000;
  rig.host.component([&] { cap = ra_GetStaStats(ap, 0); });
  EXPECT_EQ(cap, gHalRateTable[halMacRaGetInfo(ap)->currentRate].actTput);
  // The limit is 4,333: exactly that is the capacity, one more gives the current rate's
  // actTput. 54 Mb/s without CCA time: capacity = actTput + 1500 x frames / (130 x 50).
  for (uint32_t over : {0u, 1u}) {
    SCOPED_TRACE(over);
    uint32_t frames = 0;
    while (gHalRateTable[15].actTput + 1500 * frames / 6500 < 4333 + over) ++frames;
    for (tRaPeriodRecord& r : c.ring) r = tRaPeriodRecord{}, r.rate[0][0] = 15;
    c.ring[0].tx[0][0] = static_cast<uint16_t>(frames);
    rig.host.component([&] { cap = ra_GetStaStats(ap, 0); });
    EXPECT_EQ(cap, over ? gHalRateTable[halMacRaGetInfo(ap)->currentRate].actTput : 4333u);
  }
}

// Periods driven by hand: the RA timer stopped, the statistics cache of the rate in use
// written directly, then one period of the station runs. The record's bandwidth class
// follows the rate (114-136 80 MHz, 40-63 and 87-113 40 MHz, the rest 20 MHz). The
// forced sample every `sampleAllPeriod` periods is pushed out of the way (the virtual
// time moves on while the firmware settles after each period).
struct Periods {
  Rig& rig;
  tHalMacContext* pMac;
  uint8_t sta;
  uint16_t retryRate = 0;      // the rate of the first retry position
  uint16_t recordRate = 0xffff;  // the record's rate when not the one in use
  uint16_t sampleAll = pMac->hal.raGlobal.sampleAllPeriod;
  ~Periods() { pMac->hal.raGlobal.sampleAllPeriod = sampleAll; }

  static uint32_t bw_class(uint32_t r) {
    if (r >= 114 && r <= 136) return 2;
    return (r >= 40 && r <= 63) || (r >= 87 && r <= 113) ? 1 : 0;
  }
  tRaStaCtx& ctx() const { return gRaStaCtx[sta]; }
  tHalRaInfo& ra() const { return hal_table::g_sta[sta].ra; }
  // A fresh automatic start, then the station placed in `state` at `rate` with slot 0's PER.
  void place(uint8_t state, uint16_t rate, uint8_t per0) {
    rig.host.component([&] {
      ra_StopPeriodicTimer();
      gRaCore.running = 0;
      pMac->hal.raGlobal.sampleAllPeriod = 0xffff;
      ra_StartAutoRate(sta);
    });
    ra().currentRate = rate;
    ctx().rate = rate;
    ctx().state = state;
    ctx().perByCand[0] = per0;
  }
  void run(uint16_t tx, uint16_t failed) { run_counts(tx, static_cast<uint16_t>(tx - failed), tx, failed, tx); }
  // The record's MPDUs and their responses, PPDUs and their acknowledgement timeouts,
  // and the hybrid transmission count.
  void run_counts(uint16_t mpdus, uint16_t resp, uint16_t ppdus, uint16_t timeouts, uint16_t hybrid) {
    tRaStaCtx& c = ctx();
    for (auto& bw : c.stats)
      for (tRaTpeStats& s : bw) s = tRaTpeStats{};
    tRaTpeStats& s = c.stats[bw_class(c.rate)][0];
    s.totalTxMpdus = mpdus;
    s.totalRespMpdus = resp;
    s.totalTxPpdus = ppdus;
    s.totalAckTimeoutPpdus = timeouts;
    s.totalHybridTx = hybrid;
    s.rateIndex = recordRate != 0xffff ? recordRate : c.rate;
    c.stats[bw_class(c.rate)][1].rateIndex = retryRate;
    rig.host.component([&] { ra_doRateAdapt(pMac, sta); });
  }
};

uint32_t act(uint32_t r) { return gHalRateTable[r].actTput; }

// The fastest rate the peer can use.
uint16_t best_rate(uint8_t sta) {
  uint16_t best = 0;
  for (uint16_t r = 0; r < 286; ++r)
    if (ra_IsRateUsable(sta, r) && act(r) > act(best)) best = r;
  return best;
}

FW_TEST(HalRaAdapt, WindowClosesOnTraffic) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  Periods run{rig, pMac, make_ap(rig, pMac)};
  struct Pair {
    uint16_t tx, failed;
  };
  struct Case {
    const char* what;
    std::vector<Pair> periods;
    uint32_t idle;   // periods without traffic after them
    int per;         // the window's PER once closed, -1 still open
  };
  // Defaults: 10 attempts, 7 failures, 3 failures with at most one success, or (while
  // sampling) 50 periods with some traffic close the window.
  const Case cases[] = {
      {"9 attempts", {{9, 0}}, 0, -1},
      {"10 attempts, 1 failure", {{10, 1}}, 0, 10},
      {"12 attempts clean", {{12, 0}}, 0, 0},
      {"over two periods", {{5, 0}, {5, 1}}, 0, 10},
      {"3 of 3 failed", {{3, 3}}, 0, 100},
      {"3 of 4 failed", {{4, 3}}, 0, 75},
      {"3 of 5 failed", {{5, 3}}, 0, -1},
      {"2 of 2 failed", {{2, 2}}, 0, -1},
      {"2 of 3 failed", {{3, 2}}, 0, -1},
      {"7 of 9 failed", {{9, 7}}, 0, 78},
      {"6 of 9 failed", {{9, 6}}, 0, -1},
      {"49 sampling periods", {{2, 0}}, 48, -1},
      {"50 sampling periods", {{2, 0}}, 49, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run.place(1, 0, 100);
    run.ctx().perByCand[0] = 100;
    uint32_t n = 0;
    for (const Pair& p : c.periods) run.run(p.tx, p.failed), ++n;
    for (uint32_t i = 0; i < c.idle; ++i) run.run(0, 0), ++n;
    if (c.per < 0) {
      EXPECT_EQ(run.ctx().winPeriods, n);
      EXPECT_EQ(run.ctx().perByCand[0], 100);
    } else {
      EXPECT_EQ(run.ctx().winPeriods, 0);
      EXPECT_EQ(run.ctx().perByCand[0], c.per);
    }
  }
  // Without traffic a window of more than 50 periods starts again; a staying station's
  // window does not close on its period count.
  run.place(1, 0, 100);
  for (int i = 0; i < 50; ++i) run.run(0, 0);
  EXPECT_EQ(run.ctx().winPeriods, 50);
  run.run(0, 0);
  EXPECT_EQ(run.ctx().winPeriods, 0);
  EXPECT_EQ(run.ctx().state, 1);
  run.place(2, 0, 0);
  run.run(2, 0);
  for (int i = 0; i < 50; ++i) run.run(0, 0);
  EXPECT_EQ(run.ctx().winPeriods, 51);
  EXPECT_EQ(run.ctx().state, 2);
}

FW_TEST(HalRaAdapt, SampledCandidateNeedsOneTwentiethMoreGoodput) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  Periods run{rig, pMac, make_ap(rig, pMac)};
  const auto sgi = [](uint32_t r) {
    return (gHalRateTable[r].property & (HAL_RATE_HT | HAL_RATE_SGI)) == (HAL_RATE_HT | HAL_RATE_SGI);
  };
  // PERs below 7 count as 0.
  const auto goodput = [](uint32_t per, uint32_t rate) { return (per < 7 ? 100 : 100 - per) * act(rate); };
  struct Pair {
    uint16_t cur, cand;
  };
  // 54 Mb/s against the fastest rate; 24 Mb/s against 54 Mb/s (which has faster rates
  // of its own to sample later, but starts again on itself).
  for (const Pair pair : {Pair{15, best_rate(run.sta)}, Pair{11, 15}}) {
    const uint16_t cur = pair.cur, cand = pair.cand;
    ASSERT_TRUE(ra_IsRateUsable(run.sta, cur));
    ASSERT_GT(act(cand), act(cur));
    uint32_t accepted = 0, back = 0;
    for (uint8_t q : {0, 6, 7, 20}) {
      for (uint16_t p = 0; p <= 60; ++p) {
        SCOPED_TRACE(testing::Message() << cur << " -> " << cand << ": slot 0 PER " << int(q) << ", candidate PER " << p);
        run.place(1, cur, q);
        run.ctx().candIdx = 1;
        run.ctx().rate = cand;
        run.run(100, p);
        const uint32_t gc = goodput(q, cur), gs = goodput(p, cand);
        if (gs >= gc + gc / 2 / 10) {
          ++accepted;
          EXPECT_EQ(run.ra().currentRate, cand);
          EXPECT_EQ(run.ctx().rate, cand);
          EXPECT_EQ(run.ctx().candIdx, 0);
          EXPECT_EQ(run.ctx().state, 1);
          EXPECT_EQ(run.ctx().flags & 4, 0);
        } else {
          ++back;
          EXPECT_EQ(run.ra().currentRate, cur);
          EXPECT_EQ(run.ctx().rate, cur);
          EXPECT_EQ(run.ctx().state, 2);
          EXPECT_EQ((run.ctx().flags & 4) != 0, sgi(cand) && !sgi(cur));
        }
      }
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(back, 0u);
  }
  // Exactly one twentieth more is enough: a pair of the peer's rates and PERs where
  // Gs = Gc + (Gc / 2) / 10.
  std::vector<uint16_t> usable;
  for (uint16_t r = 0; r < 286; ++r)
    if (ra_IsRateUsable(run.sta, r)) usable.push_back(r);
  bool found = false;
  for (uint16_t cur : usable)
    for (uint16_t cand : usable)
      for (uint32_t q = 0; q <= 60 && !found; ++q)
        for (uint32_t p = 0; p <= 60 && !found; ++p) {
          const uint32_t gc = goodput(q, cur), gs = goodput(p, cand);
          if (cur == cand || gs != gc + gc / 2 / 10) continue;
          found = true;
          SCOPED_TRACE(testing::Message() << cur << " at PER " << q << " -> " << cand << " at PER " << p);
          run.place(1, cur, static_cast<uint8_t>(q));
          run.ctx().candIdx = 1;
          run.ctx().rate = cand;
          run.run(100, static_cast<uint16_t>(p));
          EXPECT_EQ(run.ra().currentRate, cand);
        }
  EXPECT_TRUE(found);
}

FW_TEST(HalRaAdapt, SteadyStateBadAndGoodPeriods) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  Periods run{rig, pMac, make_ap(rig, pMac)};
  gHalRaLogSetting = 2;
  const uint16_t cur = 15;
  // A rise of more than 25 points over slot 0's PER is a bad period; two lower the rate.
  for (uint16_t failed : {25, 26}) {
    SCOPED_TRACE(failed);
    run.place(2, cur, 0);
    run.run(100, failed);
    EXPECT_EQ(run.ra().currentRate, cur);
    run.run(100, failed);
    if (failed == 25) {
      EXPECT_EQ(run.ra().currentRate, cur);
      EXPECT_EQ(run.ctx().state, 2);
    } else {
      EXPECT_LT(act(run.ra().currentRate), act(cur));
      EXPECT_EQ(run.ctx().state, 1);
    }
  }
  // A good period in between starts the count again.
  run.place(2, cur, 0);
  run.run(100, 40);
  run.run(100, 0);
  run.run(100, 40);
  EXPECT_EQ(run.ra().currentRate, cur);

  // PER 85: held back three times, then the first retry rate.
  run.retryRate = 11;
  run.place(2, cur, 0);
  const uint32_t held = wlan_test::logged_count("TRY_AGAIN_B4_JUMP_TO_RETRY");
  for (int i = 0; i < 3; ++i) run.run(20, 17);
  EXPECT_EQ(run.ra().currentRate, cur);
  EXPECT_EQ(wlan_test::logged_count("TRY_AGAIN_B4_JUMP_TO_RETRY"), held + 3);
  run.run(20, 17);
  EXPECT_EQ(run.ra().currentRate, 11);
  run.retryRate = 0;

  // A fall of more than 5 points, or a PER below 10, is a good period; two start a sample
  // upwards and raise the extra stay by 2, so that the next needs four.
  struct Good {
    uint8_t q;
    uint16_t p;
    bool good;
  };
  for (const Good& g : {Good{30, 0, true}, Good{30, 10, true}, Good{15, 10, false}, Good{9, 9, true},
                        Good{10, 10, false}, Good{16, 10, true}}) {
    SCOPED_TRACE(testing::Message() << int(g.q) << " -> " << g.p);
    run.place(2, cur, g.q);
    run.run(100, g.p);
    EXPECT_EQ(run.ctx().state, 2);
    EXPECT_EQ(run.ctx().goodPeriods, g.good ? 1 : 0);
    run.run(100, g.p);
    EXPECT_EQ(run.ctx().state, g.good ? 1 : 2);
    if (g.good) {
      EXPECT_NE(run.ctx().rate, cur);
      EXPECT_EQ(run.ctx().extraStay, 2);
    }
  }
  run.place(2, cur, 30);
  run.ctx().extraStay = 2;
  for (int i = 0; i < 3; ++i) run.run(100, 0);
  EXPECT_EQ(run.ctx().state, 2);
  run.run(100, 0);
  EXPECT_EQ(run.ctx().state, 1);
  EXPECT_EQ(run.ctx().extraStay, 4);
}

// Sampling slot 0 at PER 85 once the station was held back three times: the retry rate
// becomes the current rate and is sampled itself (slot 0, no PER given).
FW_TEST(HalRaAdapt, JumpFromTheSampleToTheRetryRate) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  Periods run{rig, pMac, make_ap(rig, pMac)};
  run.retryRate = 11;
  run.place(1, 15, 100);
  run.ctx().tryAgainCount = 3;
  run.run(20, 17);
  EXPECT_EQ(run.ra().currentRate, 11);
  EXPECT_EQ(run.ctx().rate, 11);
  EXPECT_EQ(run.ctx().candIdx, 0);
  EXPECT_EQ(run.ctx().state, 1);
  EXPECT_EQ(run.ctx().tryAgainCount, 0);
}

// The link failure of a station whose periods all fail (a first period of `first`
// frames, then one frame a period; link-fail threshold 1,000 ms = 20 periods of 50 ms):
// an infrastructure BSS needs 60 failed periods in a row and 200 failed frames, an AP's
// BSS 200 failed frames and more than 60 periods.
FW_TEST(HalRaAdapt, LinkFailureNeedsConsecutiveFailures) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  Periods run{rig, pMac, make_ap(rig, pMac)};
  hal_table::g_sta[run.sta].linkTimeout = 1000;
  tHalBssEntry& bss = hal_table::g_bss[hal_table::g_sta[run.sta].bssIdx];
  struct Case {
    uint8_t kind;
    uint16_t first;
    uint32_t fireAt;  // the period whose check fails the link
  };
  for (const Case& k : {Case{3, 141, 60}, Case{3, 100, 101}, Case{1, 140, 61}, Case{1, 139, 62}}) {
    SCOPED_TRACE(testing::Message() << "kind " << int(k.kind) << ", first " << k.first);
    bss.systemRole = k.kind;
    run.place(2, 15, 0);
    const uint32_t before = wlan_test::logged_count("Link fail sta");
    run.run(k.first, k.first);
    for (uint32_t i = 2; i < k.fireAt; ++i) run.run(1, 1);
    EXPECT_EQ(wlan_test::logged_count("Link fail sta"), before);
    run.run(1, 1);
    EXPECT_EQ(wlan_test::logged_count("Link fail sta"), before + 1);
    EXPECT_EQ(run.ctx().consecFailPeriods, 0);
  }
  bss.systemRole = 3;
}

// A station configured fixed starts at its rate and has it programmed.
FW_TEST(HalRaAdapt, FixedStartProgramsTheRate) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t ap = make_ap(rig, pMac);
  tHalRaInfo& ra = hal_table::g_sta[ap].ra;
  ASSERT_NE(first_rate_word(rig, pMac, ap) & 0x1FF, halRate_HalRate2TpeRate(15));
  ra.rateAdaptMode = 0;
  ra.currentRate = 15;
  uint32_t status = 1;
  rig.host.component([&] { status = ra_InitSta(ap); });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(first_rate_word(rig, pMac, ap) & 0x1FF, halRate_HalRate2TpeRate(15));
  EXPECT_EQ(gRaStaCtx[ap].rate, 15);
}

// Which counters make the window: method 0 the MPDUs and the unacknowledged ones, 1 the
// PPDUs and their acknowledgement timeouts, 2 the transmissions and the unacknowledged
// ones. One record: 4 MPDUs with 3 responses, 10 PPDUs with 2 timeouts, 12 transmissions.
FW_TEST(HalRaAdapt, PerMethodPicksTheCounters) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  Periods run{rig, pMac, make_ap(rig, pMac)};
  const uint8_t method = pMac->hal.raGlobal.raPerAlgoSelection;
  struct Case {
    uint8_t method;
    int per;  // -1: the window stays open (4 attempts, 1 failure)
  };
  for (const Case& k : {Case{0, -1}, Case{1, 20}, Case{2, 75}}) {
    SCOPED_TRACE(int(k.method));
    pMac->hal.raGlobal.raPerAlgoSelection = k.method;
    run.place(1, 0, 100);
    run.run_counts(4, 3, 10, 2, 12);
    if (k.per < 0) {
      EXPECT_EQ(run.ctx().winPeriods, 1);
    } else {
      EXPECT_EQ(run.ctx().winPeriods, 0);
      EXPECT_EQ(run.ctx().perByCand[0], k.per);
    }
  }
  pMac->hal.raGlobal.raPerAlgoSelection = method;
}

// The weak-link watch: every period whose frames all fail adds the failed frames so far
// divided by the maximum retry count to the failure total; at the threshold the
// indication job goes out and the total starts again; an acknowledged frame clears it.
FW_TEST(HalRaAdapt, WeakLinkTotalGrowsWithTheFailedFrames) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  Periods run{rig, pMac, make_ap(rig, pMac)};
  pMac->hal.raGlobal.weakLinkFailThresh = 40;
  run.place(2, 15, 0);
  uint32_t r = 0;
  rig.host.component([&] { r = ra_GetMaxRetries(run.sta); });
  if (r == 0) r = 1;
  const auto jobs = [] { return wlan_test::logged_count("FW2H Weak Link staId"); };
  const uint32_t before = jobs();
  uint32_t failed = 0, total = 0, posted = 0;
  for (int i = 0; i < 30; ++i) {
    run.run(3, 3);
    failed += 3;
    total += failed / r;
    if (total >= 40) ++posted, total = 0;
    ASSERT_EQ(jobs() - before, posted) << i;
  }
  EXPECT_GE(posted, 2u);
  // One acknowledged frame: the failed frames and the total start from 0.
  run.run(3, 2);
  for (int i = 0; i < 3; ++i) run.run(3, 3);
  failed = 9;
  total = 3 / r + 6 / r + 9 / r;
  EXPECT_EQ(jobs() - before, posted + (total >= 40 ? 1 : 0));
  EXPECT_EQ(run.ctx().failedFrames, failed);
}

// Minimum rates of an HT peer (mode 6 takes the HT minimum): the link's own floor
// (requester 1) is ignored while the coexistence floor (requester 0) holds, three 287s
// clear a requester's bit, and a minimum above the current rate restarts the automatic
// start at it.
FW_TEST(HalRaAdapt, MinimumRatesByRequester) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t ap = make_ap(rig, pMac);
  gHalRaLogSetting = 2;
  rig.host.component([] {
    ra_StopPeriodicTimer();
    gRaCore.running = 0;
  });
  tHalRaInfo& ra = hal_table::g_sta[ap].ra;
  ASSERT_EQ(ra.opRateMode, 6);
  ASSERT_EQ(ra.currentRate, 0);
  const auto set = [&](uint16_t ht, uint16_t ofdm, uint16_t b, uint32_t who) {
    rig.host.component([&] { ra_SetStaMinRates(ht, ofdm, b, ap, who); });
  };
  const auto starts = [] { return logged_any("INIT_AUTO_RATE") ? wlan_test::logged_count("INIT_AUTO_RATE") : 0u; };
  uint32_t n = starts();
  set(8, 8, 0, 0);  // no rate below 6 Mb/s
  EXPECT_EQ(ra.minRateReqMask, 1);
  EXPECT_EQ(ra.minHtRate, 8);
  EXPECT_EQ(ra.minRate, 8);
  EXPECT_EQ(ra.currentRate, 8);
  EXPECT_EQ(starts(), n + 1);
  set(287, 287, 287, 1);
  EXPECT_EQ(ra.minRateReqMask, 1);
  EXPECT_EQ(ra.minHtRate, 8);
  rig.host.component([] { ra_ApplyToAllStas(287, 287, 287); });
  EXPECT_EQ(ra.minRateReqMask, 0);
  EXPECT_EQ(ra.minHtRate, 287);
  EXPECT_EQ(ra.minRate, 287);
  EXPECT_EQ(ra.currentRate, 8);
  n = starts();
  set(8, 8, 0, 1);  // at the current rate already: the chains only
  EXPECT_EQ(ra.minRateReqMask, 2);
  EXPECT_EQ(ra.minRate, 8);
  EXPECT_EQ(starts(), n);
}

// The CCA busy share of a closed window (100 x busy us / (50 ms x periods x 1000)) and
// the medium-busy discount it logs, 12 x (busy - 50) / 10, only while 30 < PER < 90 and
// the medium is more than 50 % busy; the PER itself stays.
FW_TEST(HalRaAdapt, MediumBusyDiscountIsLoggedOnly) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  Periods run{rig, pMac, make_ap(rig, pMac)};
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  struct Case {
    uint16_t per;
    uint32_t busy;  // percent of the 50 ms period
    bool logged;
  };
  for (const Case& k : {Case{40, 60, true}, Case{31, 51, true}, Case{89, 100, true}, Case{30, 60, false},
                        Case{90, 60, false}, Case{40, 50, false}}) {
    SCOPED_TRACE(testing::Message() << "PER " << k.per << ", busy " << k.busy);
    run.place(2, 15, 0);
    run.ctx().lastCcaRead = 7000;
    chip.wlan().mtu().set_cca_busy(7000 + k.busy * 500);
    char line[64];
    std::snprintf(line, sizeof line, "cca %u discount %u per(post-discount) %u", k.busy, 12 * (k.busy - 50) / 10,
                  k.per);
    const uint32_t before = logged_any(line) ? wlan_test::logged_count(line) : 0;
    run.run(100, k.per);
    EXPECT_EQ(run.ctx().winPeriods, 0);
    EXPECT_EQ(wlan_test::logged_count(line), before + (k.logged ? 1 : 0));
  }
}

// A cached record of a rate with another PHY rate than the one in use skips the period
// when it counted frames; an empty one still counts as a period of the window.
FW_TEST(HalRaAdapt, RecordOfAnotherRateSkipsThePeriod) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  Periods run{rig, pMac, make_ap(rig, pMac)};
  ASSERT_NE(gHalRateTable[11].phyRate, gHalRateTable[15].phyRate);
  run.place(2, 15, 0);
  run.recordRate = 11;
  run.run(20, 0);
  EXPECT_EQ(run.ctx().winPeriods, 0);
  EXPECT_EQ(run.ctx().winFrames, 0u);
  run.run(0, 0);
  EXPECT_EQ(run.ctx().winPeriods, 1);
  run.recordRate = 0xffff;
  run.run(20, 0);
  EXPECT_EQ(run.ctx().winPeriods, 0);  // closed
}

}  // namespace
