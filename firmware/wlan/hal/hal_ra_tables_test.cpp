// Rate adaptation's tables: the sensitivity ranks, the sampling candidates, the retry
// chains, the maximum data rate and the rate words in the TPE descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_ra_ctx.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "txpwr_test_support.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

const uint8_t kBssid[6] = {0x02, 0, 0, 0, 0x71, 1};

// An adapted peer whose usable rates are exactly [first, last] (both bitmaps).
uint8_t make_peer(Rig& rig, tHalMacContext* pMac, uint8_t macByte, uint32_t first, uint32_t last) {
  uint8_t sta = 0;
  rig.host.component([&] {
    uint8_t bss = 2;
    halTable_GetBssIndex(pMac, kBssid, &bss);
    hal_table::g_bss[bss].flags |= 1;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x72, macByte};
    halTable_GetStaId(pMac, 1, kBssid, mac, &sta, 0);
    hal_table::g_sta[sta].bssIdx = bss;
  });
  tHalRaInfo& ra = *halMacRaGetInfo(sta);
  ra = tHalRaInfo{};
  for (uint32_t r = first; r <= last; ++r) {
    halRa_SetBit(ra.supportedRates, r);
    halRa_SetBit(ra.validRates, r);
  }
  ra.raFlags = HAL_RA_ACTIVE;
  ra.raStaKind = HAL_RA_KIND_PEER;
  ra.rateAdaptMode = 1;
  ra.minRate = ra.minHtRate = ra.minOfdmRate = ra.min11bRate = HAL_RATE_NONE;
  ra.bssIdx = hal_table::g_sta[sta].bssIdx;
  gRaStaCtx[sta] = tRaStaCtx{};
  return sta;
}

uint32_t rate_word(Rig& rig, tHalMacContext* pMac, uint8_t sta, uint32_t slot, uint32_t pos) {
  uint8_t w[4] = {};
  rig.host.component([&] { halTpe_ReadStaDescPart(pMac, sta, ra_RateWordOffset(slot, pos), w, 4); });
  return hal_bytes::ld32(w);
}

FW_TEST(HalRaTables, RanksAndSamplingRows) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  ra_BuildRateRanks();
  // The two 1 Mb/s rows (sensitivity -20) take positions 0 and 1; the last position is
  // the fastest Mirvek VHT row (sensitivity 370) in bucket 39; bucket 38 is empty.
  EXPECT_EQ(gRaHalLastRateRankBySensitivity[0], 1);
  EXPECT_EQ(gRaHalLastRateRankBySensitivity[38], -1);
  const int8_t last = gRaHalLastRateRankBySensitivity[39];
  EXPECT_EQ(gRaHalRateBySens[last], 285);
  EXPECT_EQ(gRaHalRateBySens[last + 1], HAL_RATE_NONE);
  EXPECT_EQ(gRaSensRank[285], static_cast<uint16_t>(last));

  // 11b, OFDM and HT 20 MHz long GI.
  const uint8_t sta = make_peer(rig, pMac, 1, 0, 23);
  ASSERT_EQ(ra_BuildSamplingTable(0, sta, 0), 0u);
  const uint16_t* row23 = gRaSamplingTable[0][23];
  EXPECT_EQ(row23[0], 23);
  int fifteen = -1, empty = -1;
  for (int s = 1; s < 19; ++s) {
    if (row23[s] == 15 && fifteen < 0) fifteen = s;
    if (row23[s] == HAL_RATE_NONE && empty < 0) empty = s;
  }
  EXPECT_GT(fifteen, 0);  // 54 Mb/s OFDM in the first free slot
  EXPECT_TRUE(empty < 0 || empty > fifteen);
  // Slower candidates first, from the fastest down, then the faster ones.
  const uint16_t* row19 = gRaSamplingTable[0][19];
  EXPECT_EQ(row19[0], 19);
  uint32_t k = 1;
  while (k < 20 && row19[k] != HAL_RATE_NONE && gHalRateTable[row19[k]].actTput <= gHalRateTable[19].actTput) {
    if (k > 1) {
      EXPECT_LE(gHalRateTable[row19[k]].actTput, gHalRateTable[row19[k - 1]].actTput) << k;
    }
    ++k;
  }
  EXPECT_GT(k, 1u);
  ASSERT_NE(row19[k], HAL_RATE_NONE);
  EXPECT_GT(gHalRateTable[row19[k]].actTput, gHalRateTable[19].actTput);
  // Rates the station cannot use have empty rows.
  EXPECT_EQ(gRaSamplingTable[0][40][0], HAL_RATE_NONE);

  // A station with one usable rate: its row holds only that rate.
  const uint8_t lone = make_peer(rig, pMac, 2, 8, 8);
  ASSERT_EQ(ra_BuildSamplingTable(1, lone, 0), 0u);
  EXPECT_EQ(gRaSamplingTable[1][8][0], 8);
  for (int s = 1; s < 20; ++s) EXPECT_EQ(gRaSamplingTable[1][8][s], HAL_RATE_NONE) << s;
  // A station that is not adapted builds nothing.
  halMacRaGetInfo(lone)->raFlags = 0;
  EXPECT_EQ(ra_BuildSamplingTable(1, lone, 0), 25u);
}

FW_TEST(HalRaTables, RetryRatesAndMaximumRate) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  ra_BuildRateRanks();
  const uint8_t sta = make_peer(rig, pMac, 3, 8, 23);  // OFDM and HT 20 MHz
  ra_BuildRetryChains(sta);
  tHalRaInfo& ra = *halMacRaGetInfo(sta);
  tRaStaCtx& c = gRaStaCtx[sta];
  // The chains of 54 Mb/s step down in sensitivity and PHY rate.
  const uint16_t r1 = ra.retry1ByRate[15], r2 = ra.retry2ByRate[15];
  EXPECT_LT(gHalRateTable[r1].phyRate, gHalRateTable[15].phyRate);
  EXPECT_LT(gHalRateTable[r1].sens, gHalRateTable[15].sens - 20 + 10);  // the bucket 20 below
  EXPECT_EQ(gHalRateTable[r1].property & HAL_RATE_HT, 0u);  // an OFDM rate keeps to OFDM
  EXPECT_LT(gHalRateTable[r2].phyRate, gHalRateTable[r1].phyRate);
  EXPECT_EQ(ra.retry1ByRate[8], 8);  // nothing below the lowest rate
  c.retryRate2 = 10;
  c.retryRate3 = 9;
  struct Case {
    const char* what;
    uint8_t mode;
    uint16_t minRate;
    uint32_t rate;
    uint16_t r1, r2;
  };
  const Case cases[] = {
      {"mode 0: the chains", 0, HAL_RATE_NONE, 15, r1, r2},
      {"mode 4: the chains", 4, HAL_RATE_NONE, 15, r1, r2},
      {"mode 2: the rate itself", 2, HAL_RATE_NONE, 15, 15, 15},
      {"mode 3: the two set rates", 3, HAL_RATE_NONE, 15, 10, 9},
      {"other modes: the lowest rate", 1, HAL_RATE_NONE, 15, 8, 8},
      {"first retry below the minimum: both the minimum", 3, 11, 15, 11, 11},
      {"second retry below the minimum", 3, 9, 15, 10, 9},
      {"second retry below a higher minimum", 3, 10, 15, 10, 10},
      {"a retry as fast as the minimum (2 Mb/s, other preamble) stays", 2, 5, 1, 1, 1},
      {"no rate", 0, HAL_RATE_NONE, HAL_RATE_NONE, HAL_RATE_NONE, HAL_RATE_NONE},
  };
  for (const Case& k : cases) {
    c.retryMode = k.mode;
    ra.minRate = k.minRate;
    uint16_t a = 0, b = 0;
    ra_GetRetryRates(sta, k.rate, &a, &b);
    EXPECT_EQ(a, k.r1) << k.what;
    EXPECT_EQ(b, k.r2) << k.what;
  }
  ra.minRate = HAL_RATE_NONE;

  // The WMI cap: 54000 kb/s for a station of 6..54 Mb/s is 54; 100000 is refused.
  const uint8_t ofdm = make_peer(rig, pMac, 4, 8, 15);
  EXPECT_EQ(ra_SetStaMaxRate(ofdm, 54000), 0u);
  EXPECT_EQ(halMacRaGetInfo(ofdm)->maxDataRate, 54);
  EXPECT_NE(ra_SetMaxDataRate(ofdm, 100000), 0u);
  EXPECT_EQ(halMacRaGetInfo(ofdm)->maxDataRate, 54);
  EXPECT_EQ(ra_SetMaxDataRate(ofdm, 0), 0u);
  EXPECT_EQ(halMacRaGetInfo(ofdm)->maxDataRate, 0);
  EXPECT_EQ(ra_GetLowestValidRate(*halMacRaGetInfo(ofdm)), 8u);
  // The lowest usable rate gives way to a faster minimum (not a slower one) and to a
  // higher start rate.
  struct Low {
    uint16_t minRate;
    uint8_t startRate;
    uint32_t lowest;
  };
  for (const Low& l : {Low{HAL_RATE_NONE, 0, 8}, Low{0, 0, 8}, Low{12, 0, 12}, Low{HAL_RATE_NONE, 10, 10},
                       Low{HAL_RATE_NONE, 5, 8}}) {
    tHalRaInfo copy = *halMacRaGetInfo(ofdm);
    copy.minRate = l.minRate;
    copy.startRate = l.startRate;
    EXPECT_EQ(ra_GetLowestValidRate(copy), l.lowest) << l.minRate << "/" << +l.startRate;
  }
  EXPECT_EQ(ra_GetHighestValidRate(*halMacRaGetInfo(ofdm)), 15u);
  // A maximum of 48 Mb/s makes 54 Mb/s unusable; a minimum of 24 Mb/s the rates below.
  halMacRaGetInfo(ofdm)->maxDataRate = 48;
  EXPECT_FALSE(ra_IsRateUsable(ofdm, 15));
  EXPECT_TRUE(ra_IsRateUsable(ofdm, 14));
  halMacRaGetInfo(ofdm)->minRate = 12;
  EXPECT_FALSE(ra_IsRateUsable(ofdm, 11));
  EXPECT_TRUE(ra_IsRateUsable(ofdm, 12));
  ra_AddTxPktCount(150, 3);
  ra_AddTxPktCount(300, 3);  // beyond the table: ignored
  EXPECT_GE(gRaTpeRateTxPktCount[150], 3u);
}

FW_TEST(HalRaTables, RateWordsByBandwidth) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  ra_BuildRateRanks();
  txpwr_test::set_rate_powers(21);
  // A VHT peer with every 20, 40 and 80 MHz VHT row.
  const uint8_t sta = make_peer(rig, pMac, 5, 66, 136);
  ra_BuildRetryChains(sta);
  rig.host.component([&] { ra_ApplyRate(sta, 123); });  // VHT 80 MHz MCS 8
  EXPECT_EQ(rate_word(rig, pMac, sta, 2, 0) & 0x1FF, 123u);
  EXPECT_EQ(rate_word(rig, pMac, sta, 1, 0) & 0x1FF, 99u);  // 40 MHz MCS 8
  EXPECT_EQ(rate_word(rig, pMac, sta, 0, 0) & 0x1FF, 74u);  // 20 MHz MCS 8
  EXPECT_EQ(gRaStaCtx[sta].bwEnables, 3);
  const uint32_t w = rate_word(rig, pMac, sta, 2, 0);
  EXPECT_EQ(w >> 14 & 0x1F, 21u);  // power index
  EXPECT_EQ(w >> 29, 0u);
  // Every 40 and 80 MHz VHT rate: the narrower slots get its twins, 24 rows down, where
  // the station can use them (else the wider rate itself); MCS 8 and 9 of 40 MHz (99-100,
  // 111-112) have no 20 MHz row of their own and take MCS 7's (74, 86).
  const auto vht20 = [](uint32_t x) -> uint32_t { return x == 99 || x == 100 ? 74 : x == 111 || x == 112 ? 86 : x - 24; };
  const auto tpe = [](uint32_t hal) { return static_cast<uint32_t>(gHalRateTable[hal].tpeRate); };
  const auto usable_or = [&](uint32_t twin, uint32_t wider) { return ra_IsRateUsable(sta, twin) ? twin : wider; };
  for (uint32_t r = 87; r <= 136; ++r) {
    SCOPED_TRACE(r);
    rig.host.component([&] { ra_ApplyRate(sta, r); });
    const uint32_t r40 = r >= 114 ? usable_or(r - 24, r) : r;
    EXPECT_EQ(rate_word(rig, pMac, sta, 1, 0) & 0x1FF, tpe(r40));
    EXPECT_EQ(rate_word(rig, pMac, sta, 0, 0) & 0x1FF, tpe(usable_or(vht20(r >= 114 ? r - 24 : r), r40)));
    EXPECT_EQ(gRaStaCtx[sta].bwEnables, r >= 114 ? 3 : 1);
  }
  // A fixed station uses the 80 MHz rate in every slot.
  halMacRaGetInfo(sta)->rateAdaptMode = 0;
  rig.host.component([&] { ra_ApplyRate(sta, 123); });
  EXPECT_EQ(rate_word(rig, pMac, sta, 0, 0) & 0x1FF, 123u);

  // The BSS's power index caps the rate's.
  const uint8_t bss = halMacRaGetInfo(sta)->bssIdx;
  hal_table::g_bss[bss].operFlags = 9u << 27;
  rig.host.component([&] { ra_ProgramRates(sta, 0, 16, 16, 16); });
  EXPECT_EQ(rate_word(rig, pMac, sta, 0, 0) >> 14 & 0x1F, 9u);
  hal_table::g_bss[bss].operFlags = 0;
  // The Mirvek HT row 277 is TPE rate 31 with bit 29 set; HT rates carry their density.
  const uint8_t ht = make_peer(rig, pMac, 6, 16, 31);
  halRa_SetBit(halMacRaGetInfo(ht)->supportedRates, 277);
  halRa_SetBit(halMacRaGetInfo(ht)->validRates, 277);
  halMacRaGetInfo(ht)->maxAmpduDensity = 5;
  rig.host.component([&] { ra_ProgramRates(ht, 0, 277, 23, 16); });
  const uint32_t m = rate_word(rig, pMac, ht, 0, 0);
  EXPECT_EQ(m & 0x1FF, 31u);
  EXPECT_EQ(m >> 29 & 1, 1u);
  uint32_t quarter = 0;
  halTpe_GetStaRateQuarter(pMac, 23, &quarter, 5);
  EXPECT_EQ(rate_word(rig, pMac, ht, 0, 1) >> 19 & 0x7F, quarter);
  // An 11b rate follows the station's preamble.
  halMacRaGetInfo(ht)->raFlags |= HAL_RA_SHORT_PREAMBLE;
  halRa_SetBit(halMacRaGetInfo(ht)->supportedRates, 1);
  halRa_SetBit(halMacRaGetInfo(ht)->validRates, 1);
  gRaStaCtx[ht].retryMode = 2;
  rig.host.component([&] { ra_ApplyRate(ht, 1); });
  EXPECT_EQ(rate_word(rig, pMac, ht, 0, 0) & 0x1FF, 5u);
  txpwr_test::set_rate_powers(0);
}

// The rank build against a model of its rules: the rows 0-285 with a TPE rate (not 274)
// and not disabled, sorted stably by sensitivity (the faster first on a tie) and by PHY
// rate (the less sensitive first on a tie); each 10-wide sensitivity bucket from -20
// keeps its last position, an empty one -1; positions past the rates hold 287.
FW_TEST(HalRaTables, RanksAreStableSortsOfTheRateTable) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  rig.host.component([] { ra_BuildRateRanks(); });
  const auto& t = gHalRateTable;
  std::vector<uint32_t> bySens, byRate;
  for (uint32_t r = 0; r < 286; ++r)
    if (t[r].tpeRate != 274 && !(t[r].property & HAL_RATE_DISABLED)) bySens.push_back(r);
  ASSERT_FALSE(bySens.empty());
  byRate = bySens;
  std::stable_sort(bySens.begin(), bySens.end(), [&](uint32_t a, uint32_t b) {
    return t[a].sens < t[b].sens || (t[a].sens == t[b].sens && t[a].phyRate > t[b].phyRate);
  });
  std::stable_sort(byRate.begin(), byRate.end(), [&](uint32_t a, uint32_t b) {
    return t[a].phyRate < t[b].phyRate || (t[a].phyRate == t[b].phyRate && t[a].sens < t[b].sens);
  });
  std::vector<int> last(40, -1);
  for (uint32_t i = 0; i < bySens.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gRaHalRateBySens[i], bySens[i]);
    EXPECT_EQ(gRaSensRank[bySens[i]], i);
    EXPECT_EQ(gRaRateRank[byRate[i]], i);
    const int bucket = (t[bySens[i]].sens + 20) / 10;
    ASSERT_GE(bucket, 0);
    ASSERT_LT(bucket, 40);
    last[bucket] = static_cast<int>(i);
  }
  for (uint32_t i = static_cast<uint32_t>(bySens.size()); i < 286; ++i) EXPECT_EQ(gRaHalRateBySens[i], 287) << i;
  for (int b = 0; b < 40; ++b) EXPECT_EQ(gRaHalLastRateRankBySensitivity[b], last[b]) << b;
}

}  // namespace
