// Rate adaptation's statistics cache: period differences of wrapping counters, folded
// rate indices, the period ring, the per-rate PPDU counts, queue failures and the two
// counter layouts.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_llstats.h"
#include "hal_mem_map.h"
#include "hal_ra_ctx.h"
#include "hal_ra_stats.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

constexpr uint8_t kSta = 3;

void put16(uint8_t* block, uint32_t off, uint16_t v) { hal_bytes::st16(block + off, v); }

void set_word(Rig& rig, tHalMacContext* pMac, uint32_t slot, uint32_t pos, uint32_t rate) {
  uint8_t w[4];
  hal_bytes::st32(w, rate);
  rig.host.component([&] { halTpe_WriteStaDescPart(pMac, kSta, ra_RateWordOffset(slot, pos), w, 4); });
}

FW_TEST(HalRaStats, PeriodDifferencesRatesRingAndQueues) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  pMac->hal.chipRevision = 0x20010000;
  gRaStaCtx[kSta] = tRaStaCtx{};
  set_word(rig, pMac, 0, 0, 150);
  set_word(rig, pMac, 0, 1, 250);
  set_word(rig, pMac, 0, 2, 300);
  uint8_t block[640] = {};
  const uint32_t ppdu0 = ra_TpeStatsOffset(pMac->hal.chipRevision, 0, 0, RA_CNT_PPDU);
  const uint32_t mpdu0 = ra_TpeStatsOffset(pMac->hal.chipRevision, 0, 0, RA_CNT_MPDU);
  const uint32_t queues = halTpeGeometry.further;
  put16(block, mpdu0, 65530);
  put16(block, queues + 6, 64000);
  put16(block, queues + 20 + 6, 1000);  // the failure sum 65000
  gRaStaCtx[kSta].periodIdx = 23;
  rig.host.component([&] { ra_TpeUpdateStatsCache(pMac, kSta, block); });
  tRaStaCtx& c = gRaStaCtx[kSta];
  EXPECT_EQ(c.periodIdx, 3);
  // The wrapped counter: 65530 -> 5 is 11; 20 PPDUs counted under the unfolded rate 150.
  const uint32_t before150 = gRaTpeRateTxPktCount[150];
  put16(block, mpdu0, 5);
  put16(block, ppdu0, 20);
  put16(block, queues + 6, 99);
  put16(block, queues + 20 + 6, 1);  // the sum falls to 100
  rig.host.component([&] { ra_TpeUpdateStatsCache(pMac, kSta, block); });
  EXPECT_EQ(c.stats[0][0].totalTxMpdus, 11);
  EXPECT_EQ(c.stats[0][0].totalTxPpdus, 20);
  EXPECT_EQ(gRaTpeRateTxPktCount[150], before150 + 20);
  struct Fold {
    uint32_t pos;
    uint16_t folded, unfolded;
  };
  for (const Fold& f : {Fold{0, 78, 150}, Fold{1, 40, 250}, Fold{2, 300, 300}}) {
    EXPECT_EQ(c.stats[0][f.pos].rateIndex, f.folded) << f.pos;
    EXPECT_EQ(c.ring[3].rate[0][f.pos], f.unfolded) << f.pos;
  }
  EXPECT_EQ(c.pendingTxFailures, 636u);
}

FW_TEST(HalRaStats, CounterLayoutsByChipRevision) {
  // {class, position, kind} -> offset in the first layout and in the others.
  struct Case {
    uint32_t bw, pos, kind, first, other;
  };
  const Case cases[] = {
      {0, 0, RA_CNT_MPDU, 0, 32},          {0, 0, RA_CNT_RESP, 10, 42},        {0, 1, RA_CNT_PPDU, 8, 40},
      {0, 1, RA_CNT_ACK_TIMEOUT, 18, 50},  {0, 2, RA_CNT_HYBRID, 26, 58},      {1, 0, RA_CNT_PPDU, 162, 60},
      {1, 0, RA_CNT_ACK_TIMEOUT, 164, 70}, {1, 1, RA_CNT_RESP, 176, 82},       {1, 2, RA_CNT_MPDU, 180, 86},
      {1, 2, RA_CNT_ACK_TIMEOUT, 184, 90}, {2, 0, RA_CNT_MPDU, 320, 0},        {2, 1, RA_CNT_MPDU, 334, 14},
      {2, 2, RA_CNT_RESP, 350, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ra_TpeStatsOffset(RA_CHIP_FIRST_LAYOUT, c.bw, c.pos, c.kind), c.first) << c.bw << c.pos << c.kind;
    EXPECT_EQ(ra_TpeStatsOffset(0x20010000, c.bw, c.pos, c.kind), c.other) << c.bw << c.pos << c.kind;
  }
}

// A station on fixed retry chains: its 20 MHz first position alone, from the two
// BD-rate counters of its descriptor (sum, first, second), the 40 MHz record and the
// per-rate PPDU counts untouched.
FW_TEST(HalRaStats, FixedRetryChainsCountTheBdRateCounters) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  gRaStaCtx[kSta] = tRaStaCtx{};
  set_word(rig, pMac, 0, 0, 150);
  set_word(rig, pMac, 1, 0, 250);  // the 40 MHz word names no rate of these counters
  auto counters = [&](uint32_t first, uint32_t second) {
    uint8_t w[8];
    hal_bytes::st32(w, first);
    hal_bytes::st32(w + 4, second);
    rig.host.component([&] { halTpe_WriteStaDescPart(pMac, kSta, 0x54, w, 8); });
  };
  uint8_t block[640] = {};
  put16(block, ra_TpeStatsOffset(pMac->hal.chipRevision, 1, 0, RA_CNT_MPDU), 40);
  put16(block, ra_TpeStatsOffset(pMac->hal.chipRevision, 0, 0, RA_CNT_PPDU), 50);
  rig.host.component([&] {
    hal_table::g_sta[kSta].ra.raStaFlags |= HAL_RA_STA_FIXED_CHAINS;
    gRaStaCtx[kSta].stats[1][0].totalTxMpdus = 77;
  });
  counters(0xF0000 | 65530, 10);  // 20-bit counters: the low 16 bits count
  rig.host.component([&] { ra_TpeUpdateStatsCache(pMac, kSta, block); });
  counters(0x10005, 30);
  const uint32_t before150 = gRaTpeRateTxPktCount[150];
  rig.host.component([&] { ra_TpeUpdateStatsCache(pMac, kSta, block); });
  const tRaTpeStats& s = gRaStaCtx[kSta].stats[0][0];
  EXPECT_EQ(s.totalTxMpdus, 31);
  EXPECT_EQ(s.totalTxPpdus, 31);
  EXPECT_EQ(s.totalHybridTx, 31);
  EXPECT_EQ(s.totalAckTimeoutPpdus, 11) << "65530 -> 5";
  EXPECT_EQ(s.totalRespMpdus, 20);
  EXPECT_EQ(s.rateIndex, 78);
  EXPECT_EQ(gRaStaCtx[kSta].stats[1][0].totalTxMpdus, 77) << "the 40 MHz record untouched";
  EXPECT_EQ(gRaTpeRateTxPktCount[150], before150);
}

// A station of BSS 0 feeds its link-layer peer record: one rate entry per rate with the
// rate word of its row (11 Mb/s 11b, 36 Mb/s OFDM, HT 40 MHz MCS 5 at 108 Mb/s) and the
// period's MPDUs, and the transmitted fragments of queues 4-7 (voice, video, background,
// best effort) in the peer's access-category records, a wrapped counter included; queue
// 3's fragments go nowhere.
FW_TEST(HalRaStats, PeriodFeedsTheLinkLayerPeerRecord) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  gRaStaCtx[kSta] = tRaStaCtx{};
  const uint32_t words[3][3] = {{3, 13, 13}, {45, 45, 45}, {45, 45, 45}};
  for (uint32_t bw = 0; bw < 3; ++bw)
    for (uint32_t pos = 0; pos < 3; ++pos) set_word(rig, pMac, bw, pos, words[bw][pos]);
  rig.host.component([&] {
    hal_table::g_sta[kSta].flags |= 1;
    hal_table::g_sta[kSta].bssIdx = 0;
    halLlStats_ClearIface(0);
  });
  const uint32_t rev = pMac->hal.chipRevision, queues = halTpeGeometry.further;
  uint8_t block[640] = {};
  put16(block, ra_TpeStatsOffset(rev, 0, 0, RA_CNT_MPDU), 7);
  put16(block, ra_TpeStatsOffset(rev, 0, 1, RA_CNT_MPDU), 5);
  put16(block, ra_TpeStatsOffset(rev, 1, 0, RA_CNT_MPDU), 9);
  put16(block, queues + 20 * 4, 65530);
  put16(block, queues + 20 * 5, 20);
  put16(block, queues + 20 * 6, 40);
  put16(block, queues + 20 * 7, 30);
  put16(block, queues + 20 * 3, 500);
  rig.host.component([&] { ra_TpeUpdateStatsCache(pMac, kSta, block); });
  put16(block, queues + 20 * 4, 6);  // wrapped: 12 more
  rig.host.component([&] { ra_TpeUpdateStatsCache(pMac, kSta, block); });
  const uint32_t peer = halLlStats_GetPeerSlot(0, kSta);
  ASSERT_LT(peer, HAL_LL_NUM_PEERS);
  const tHalLlPeer& p = gHalLlIface[0].peer[peer];
  EXPECT_EQ(+p.numRates, 3u);  // packed record: compare copies, not references
  struct Want {
    uint16_t rate;
    uint8_t bits, mcs;
    uint32_t bitRate, mpdus;
  };
  for (const Want& w : {Want{3, 1, 22, 110, 7}, Want{13, 0, 72, 360, 5}, Want{45, 2 | 1 << 5, 5, 1080, 9}}) {
    uint8_t present = 0;
    const uint32_t e = halLlStats_GetRateSlot(w.rate, peer, 0, &present);
    ASSERT_EQ(present, 1) << w.rate;
    const tHalLlRateRecord& r = p.rate[e].record;
    EXPECT_EQ(+r.rateBits, +w.bits) << w.rate;
    EXPECT_EQ(+r.mcs, +w.mcs) << w.rate;
    EXPECT_EQ(+r.bitRate, w.bitRate) << w.rate;
    EXPECT_EQ(+r.txMpdu, w.mpdus) << w.rate;
  }
  EXPECT_EQ(+p.ac[3].txMpdu, 65530u + 12u) << "voice";
  EXPECT_EQ(+p.ac[2].txMpdu, 20u) << "video";
  EXPECT_EQ(+p.ac[1].txMpdu, 40u) << "background";
  EXPECT_EQ(+p.ac[0].txMpdu, 30u) << "best effort";
}

}  // namespace
