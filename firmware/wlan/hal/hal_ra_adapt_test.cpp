// Rate adaptation on virtual time against the TPE model's traffic source: an 11n AP
// peer (MCS 0-7, short GI at 20 MHz) climbs to its fastest rate while the link
// delivers, settles below a lossy band, and the link watch and TX PER tracking report.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_wlan.h"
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
}

}  // namespace
