// The rate tables against their rules: index conversions, the HT/VHT rows against the
// 802.11 rate formula, the template's response rates and its hardware words.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_tpe.h"
#include "hwunits_callees.h"
#include "rf_channel.h"
#include "wlan_test_support.h"
#include "wlan_txpwr_mgr.h"

namespace {

struct Conv {
  const char* what;
  uint32_t (*fn)(uint32_t);
  uint32_t in, out;
};

uint32_t fixed(uint32_t v) { return halRate_GetTpeRateIdx(nullptr, v); }
uint32_t phy_id(uint32_t v) { return halRate_TpeRate2PhyRate(nullptr, v); }
uint32_t phy_lookup(uint32_t v) {
  uint16_t tpe = 0xffff;
  return halRate_PhyRate2TpeRateIndex(nullptr, v, 0, &tpe) == 0 ? tpe : 1000 + tpe;
}

FW_TEST(HalRateTable, IndexConversions) {
  const Conv cases[] = {
      {"validate", halRate_ValidateRateIdx, 274, 287}, {"validate", halRate_ValidateRateIdx, 286, 287},
      {"validate", halRate_ValidateRateIdx, 287, 287}, {"validate", halRate_ValidateRateIdx, 300, 287},
      {"validate", halRate_ValidateRateIdx, 273, 273}, {"validate", halRate_ValidateRateIdx, 285, 285},
      {"fixed", fixed, 0, 274},                        {"fixed", fixed, 1, 0},
      {"fixed", fixed, 13, 16},                        {"fixed", fixed, 82, 102},
      {"fixed", fixed, 226, 265},                      {"fixed", fixed, 227, 274},
      {"hal2tpe", halRate_HalRate2TpeRate, 113, 110},  {"hal2tpe", halRate_HalRate2TpeRate, 185, 182},
      {"hal2tpe", halRate_HalRate2TpeRate, 284, 124},  {"hal2tpe", halRate_HalRate2TpeRate, 286, 274},
      {"hal2tpe", halRate_HalRate2TpeRate, 287, 274},  {"phy rate", phy_lookup, 65, 16},
      {"phy rate", phy_lookup, 72, 1000 + 0xffff},     {"phy rate", phy_lookup, 0, 0},
      {"phy id", phy_id, 4, 0},                        {"phy id", phy_id, 5, 4},
      {"phy id", phy_id, 55, 46},                      {"phy id", phy_id, 56, 124},
      {"phy id", phy_id, 274, 124},                    {"rate code", halRate_GetTpeRateCode, 8, 11},
      {"rate code", halRate_GetTpeRateCode, 15, 12},   {"rate code", halRate_GetTpeRateCode, 124, 9},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.what << " " << c.in;
  uint32_t cfg = 0;
  EXPECT_EQ(halRate_TpeRate2CfgFixedRate(nullptr, 102, &cfg), 0u);
  EXPECT_EQ(cfg, 82u);
  EXPECT_EQ(halRate_TpeRate2CfgFixedRate(nullptr, 64, &cfg), 5u);
}

// Data subcarriers x coded bits x coding rate / symbol time, in Mb/s.
double formula(uint32_t property) {
  const double carriers = (property & HAL_RATE_80MHZ) ? 234 : (property & HAL_RATE_40MHZ) ? 108 : 52;
  const double bits[] = {1, 2, 4, 6, 8};
  const double coding[] = {1.0 / 2, 2.0 / 3, 3.0 / 4, 5.0 / 6, 7.0 / 8};
  const double symbol = (property & HAL_RATE_SGI) ? 3.6 : 4.0;
  return carriers * bits[halRate_Modulation(property)] * coding[halRate_CodingRate(property)] / symbol;
}

FW_TEST(HalRateTable, EnabledHtAndVhtRowsMatchTheRateFormula) {
  uint32_t checked = 0;
  for (uint32_t i = 0; i < HAL_TPE_RATES; ++i) {
    const tHalRateEntry& e = gHalRateTable[i];
    if (!(e.property & (HAL_RATE_HT | HAL_RATE_VHT)) || (e.property & HAL_RATE_DISABLED)) continue;
    if (i == 84) {  // the table's 65.5 Mb/s for VHT 20 MHz short GI MCS 6
      EXPECT_EQ(e.phyRate, 655);
      continue;
    }
    EXPECT_NEAR(e.phyRate / 10.0, formula(e.property), 0.2) << "row " << i;
    ++checked;
  }
  EXPECT_EQ(checked, 62u);
  // Spot rows of the other kinds and the ends.
  EXPECT_EQ(gHalRateTable[0].sens, -20);
  EXPECT_EQ(gHalRateTable[7].property, HAL_RATE_11B | HAL_RATE_SHORT_PREAMBLE);
  EXPECT_EQ(gHalRateTable[14].property, 0x00130100u);
  EXPECT_EQ(gHalRateTable[241].actTput, 606);
  EXPECT_EQ(gHalRateTable[241].sens, 230);
  EXPECT_EQ(gHalRateTable[125].property, 0x0033000au);
  EXPECT_EQ(gHalRateTable[197].property, 0x0033200au);
  EXPECT_EQ(gHalRateTable[101].ieMcsIdx, 0);
  EXPECT_EQ(gHalRateTable[217].ieMcsIdx, 8);
  EXPECT_EQ(gHalRateTable[280].property, 0x0024c000u);
  EXPECT_EQ(gHalRateTable[286].tpeRate, 274);
  EXPECT_EQ(gHalRateTable[287].property | gHalRateTable[287].phyRate | gHalRateTable[287].tpeRate, 0u);
  for (uint32_t n = 138; n <= 208; ++n) {
    EXPECT_EQ(gHalRateTable[n].phyRate, gHalRateTable[n - 72].phyRate) << n;
    EXPECT_EQ(gHalRateTable[n].property, gHalRateTable[n - 72].property | HAL_RATE_DISABLED) << n;
  }
}

// The constant rows of the legacy and HT runs and the enabled VHT runs: PHY rate,
// best throughput, sensitivity, rate code or MCS and the kind (the property's low
// 16 bits), each run as the rate table lists it.
TEST(HalRateTableRows, LegacyHtAndVhtRunsAsListed) {
  struct Run {
    uint32_t first;
    uint16_t kind;
    std::vector<uint16_t> phy, act;
    std::vector<int16_t> sens;
    std::vector<uint16_t> ie;
  };
  const std::vector<uint16_t> mcs8 = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<uint16_t> ht20 = {65, 130, 195, 260, 390, 520, 585, 650};
  const std::vector<int16_t> ht20Sens = {30, 60, 75, 100, 120, 180, 200, 220};
  const std::vector<uint16_t> ht40 = {135, 270, 405, 540, 810, 1080, 1215, 1350};
  const std::vector<int16_t> ht40SgiSens = {52, 80, 112, 129, 168, 206, 223, 245};
  const Run runs[] = {
      {0, 0x0001, {10, 20, 55, 110, 10}, {9, 17, 41, 68, 10}, {-20, 10, 50, 110, -20}, {2, 4, 11, 22, 2}},
      {5, 0x0041, {20, 55, 110}, {18, 44, 77}, {10, 50, 110}, {4, 11, 22}},
      {8, 0x0100, {60, 90, 120, 180, 240, 360, 480, 540}, {50, 70, 100, 150, 190, 280, 350, 380},
       {20, 45, 50, 75, 100, 130, 165, 180}, {12, 18, 24, 36, 48, 72, 96, 108}},
      {16, 0x0008, ht20, {54, 108, 161, 217, 326, 435, 492, 517}, ht20Sens, mcs8},
      {24, 0x2028, {72, 144, 217, 289, 434, 578, 650}, {59, 118, 180, 243, 363, 486, 548},
       {30, 60, 75, 100, 120, 180, 200}, {0, 1, 2, 3, 4, 5, 6}},
      {31, 0x0028, {722}, {576}, {236}, {7}},
      {32, 0x2008, ht20, {54, 108, 161, 217, 326, 435, 492, 548}, ht20Sens, mcs8},
      {40, 0x000a, ht40, {110, 223, 337, 454, 679, 909, 1022, 1080}, {52, 80, 112, 129, 168, 206, 223, 235}, mcs8},
      {48, 0x202a, {150, 300, 450}, {121, 249, 378}, {52, 80, 112}, {0, 1, 2}},
      {51, 0x002a, {600, 900, 1200, 1350, 1500}, {503, 758, 1010, 1137, 1200}, {129, 168, 206, 223, 245}, {3, 4, 5, 6, 7}},
      {56, 0x200a, ht40, {110, 223, 337, 454, 679, 909, 1022, 1137}, ht40SgiSens, mcs8},
      {66, 0x8000, {65, 130, 195, 260, 390, 520, 585, 650, 780}, {65, 130, 195, 260, 390, 520, 585, 650, 780},
       {30, 60, 75, 100, 120, 150, 180, 200, 230}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {75, 0xa000, {865}, {865}, {245}, {9}},
      {114, 0x9000, {292, 585, 877, 1170, 1755, 2340, 2632, 2925}, {292, 585, 877, 1170, 1755, 2340, 2632, 2925},
       {74, 104, 136, 153, 192, 230, 249, 271}, mcs8},
      {123, 0x9000, {3510, 3900}, {3510, 3900}, {310, 350}, {8, 9}},
      // Short guard interval VHT: the disabled low MCS rows carry 135 / 113.7.
      {78, 0xa020, {1350, 1350, 1350, 1350, 1350, 1350}, {1137, 1137, 1137, 1137, 1137, 1137},
       {30, 60, 75, 100, 120, 150}, {0, 1, 2, 3, 4, 5}},
      {84, 0x8020, {655, 722, 866}, {655, 722, 866}, {180, 200, 230}, {6, 7, 8}},
      {87, 0xa020, {961}, {961}, {245}, {9}},
      {90, 0x8002, {135, 270, 405, 540, 810, 1080, 1215, 1350}, {135, 270, 405, 540, 810, 1080, 1215, 1350},
       {52, 80, 112, 129, 168, 206, 223, 245}, mcs8},
      {99, 0x8002, {1620, 1800}, {1620, 1800}, {270, 300}, {8, 9}},
      {102, 0xa022, {1350, 1350, 1350, 1350, 1350, 1200}, {1137, 1137, 1137, 1137, 1137, 1200},
       {52, 80, 112, 129, 168, 206}, {0, 1, 2, 3, 4, 5}},
      {108, 0x8022, {1350, 1500}, {1350, 1500}, {223, 245}, {6, 7}},
      {111, 0x8022, {1800, 2000}, {1800, 2000}, {270, 300}, {8, 9}},
      {126, 0xb020, {1350, 1350, 1350, 1350, 1350, 1350}, {1137, 1137, 1137, 1137, 1137, 1137},
       {74, 104, 136, 153, 192, 230}, {0, 1, 2, 3, 4, 5}},
      {132, 0x9020, {2925, 3250}, {2925, 3250}, {249, 271}, {6, 7}},
      {135, 0x9020, {3900, 4333}, {3900, 4333}, {310, 350}, {8, 9}},
      {286, 0x2000, {0}, {0}, {-20}, {0}},
  };
  for (const Run& r : runs)
    for (uint32_t k = 0; k < r.phy.size(); ++k) {
      const tHalRateEntry& e = gHalRateTable[r.first + k];
      const uint32_t row = r.first + k;
      EXPECT_EQ(e.phyRate, r.phy[k]) << "row " << row;
      EXPECT_EQ(e.actTput, r.act[k]) << "row " << row;
      EXPECT_EQ(e.sens, r.sens[k]) << "row " << row;
      EXPECT_EQ(e.ieMcsIdx, r.ie[k]) << "row " << row;
      EXPECT_EQ(e.property & 0xffff, r.kind) << "row " << row;
    }
  EXPECT_EQ(gHalRateTable[HAL_RATE_INVALID].tpeRate, HAL_TPE_RATES);
  // The ten rows 276-285, each with its own kind, modulation, coding rate and TPE row.
  const struct {
    uint16_t kind, phy, act;
    int16_t sens;
    uint16_t ie;
    uint32_t mod, cod, tpe;
  } mirvek[10] = {
      {0x4008, 670, 548, 235, 7, 3, 3, 23},     {0x4028, 740, 606, 251, 7, 3, 3, 31},
      {0x400a, 1370, 1137, 250, 7, 3, 3, 47},   {0x402a, 1540, 1262, 265, 7, 3, 3, 55},
      {0xc000, 825, 825, 260, 7, 4, 2, 74},     {0xc020, 915, 915, 265, 7, 4, 2, 86},
      {0xc002, 1999, 1999, 315, 7, 4, 3, 100},  {0xc022, 2200, 2200, 335, 7, 4, 3, 112},
      {0xd000, 3999, 3999, 350, 9, 4, 3, 124},  {0xd020, 4999, 4999, 370, 9, 4, 3, 136},
  };
  for (uint32_t i = 0; i < 10; ++i) {
    const tHalRateEntry& e = gHalRateTable[276 + i];
    EXPECT_EQ(e.property & 0xffff, mirvek[i].kind) << 276 + i;
    EXPECT_EQ(e.phyRate, mirvek[i].phy) << 276 + i;
    EXPECT_EQ(e.actTput, mirvek[i].act) << 276 + i;
    EXPECT_EQ(e.sens, mirvek[i].sens) << 276 + i;
    EXPECT_EQ(e.ieMcsIdx, mirvek[i].ie) << 276 + i;
    EXPECT_EQ(e.property >> 16 & 7, mirvek[i].mod) << 276 + i;
    EXPECT_EQ(e.property >> 20 & 7, mirvek[i].cod) << 276 + i;
    EXPECT_EQ(e.tpeRate, mirvek[i].tpe) << 276 + i;
  }
}

FW_TEST(HalRateTable, TemplateRowsFollowTheirRules) {
  // Hand-worked rows: 11b 1 Mb/s long preamble, OFDM 6 Mb/s, HT 40 MHz MCS 7.
  EXPECT_EQ(gTpeRateTemplate[0].w0, 0x801u);
  EXPECT_EQ(gTpeRateTemplate[0].w1, 0x401000u);
  EXPECT_EQ(gTpeRateTemplate[8].w0, 0x20058u);
  EXPECT_EQ(gTpeRateTemplate[8].w1, 0x8406008u);
  EXPECT_EQ(gTpeRateTemplate[47].w0, 0x35823bu);
  EXPECT_EQ(gTpeRateTemplate[47].w1, 0xc4412d6u);
  EXPECT_EQ(halRate_TemplateToHwWord(gTpeRateTemplate[47]), 0x6b4d80cu);
  struct Resp {
    uint32_t row, resp, legacy;
  } resp[] = {{4, 0, 0},     {5, 5, 1},     {9, 8, 2},     {11, 10, 3},   {12, 12, 3},   {16, 8, 2},
              {18, 10, 3},   {19, 12, 3},   {41, 210, 3},  {42, 212, 3},  {44, 214, 3},  {66, 8, 3},
              {114, 218, 3}, {123, 222, 3}, {211, 210, 8}, {213, 212, 10}, {225, 222, 12}, {266, 210, 2}};
  for (const auto& r : resp) {
    EXPECT_EQ(gTpeRateTemplate[r.row].w0 >> 14 & 0x1ff, r.resp) << r.row;
    EXPECT_EQ(gTpeRateTemplate[r.row].w1 >> 26 & 0xf, r.legacy) << r.row;
  }
  uint32_t empty = 0;
  for (uint32_t i = 0; i < HAL_TPE_RATES; ++i) {
    const tTpeRateTemplate& t = gTpeRateTemplate[i];
    if (t.w0 == 0 && t.w1 == 0) {
      ++empty;
      continue;
    }
    EXPECT_EQ(t.w1 & 0x1ff, t.w0 >> 14 & 0x1ff) << i;
    EXPECT_EQ(t.w1 >> 22 & 0xf, 1u) << i;
    EXPECT_EQ(t.w0 >> 12 & 1, (i >= 138 && i <= 208) || i >= 226 ? 1u : 0u) << i;
    EXPECT_EQ(t.w0 >> 23 & 7, i >= 218 && i <= 225 ? 4u : 0u) << i;
    EXPECT_EQ(t.w0 >> 26, 0u) << i;
  }
  EXPECT_EQ(empty, 30u);
  halRate_BuildTpeRateTable();
  EXPECT_EQ(gTpeRateTable[47].word, 0x6b4d80cu);
  EXPECT_EQ(gTpeRateTable[64].word, 0u);
}

FW_TEST(HalRateTable, PowerEnableAndSpacing) {
  halRate_SetRatePwrIdx(nullptr, 16, 9);
  halRate_SetRatePwrIdx(nullptr, 274, 7);
  halRate_SetRatePwrIdx(nullptr, 286, 7);
  EXPECT_EQ(gRatePwrIdx[16], 9);
  EXPECT_EQ(gRatePwrIdx[274], 0);
  // Enabling row 24 makes 7.2 Mb/s reachable; disabling it again hides it.
  uint16_t tpe = 0;
  EXPECT_EQ(halRate_EnableRate(nullptr, 1, 24), 0u);
  EXPECT_EQ(halRate_PhyRate2TpeRateIndex(nullptr, 72, 0, &tpe), 0u);
  EXPECT_EQ(tpe, 24);
  EXPECT_EQ(halRate_EnableRate(nullptr, 0, 24), 0u);
  EXPECT_EQ(halRate_PhyRate2TpeRateIndex(nullptr, 72, 0, &tpe), 5u);
  EXPECT_EQ(halRate_EnableRate(nullptr, 1, 274), 5u);
  // A-MPDU start spacing: HT only, density 1..7.
  EXPECT_EQ(halRate_GetAmpduSpacingBytes(16, 1), 1u);
  EXPECT_EQ(halRate_GetAmpduSpacingBytes(16, 7), 14u);
  EXPECT_EQ(halRate_GetAmpduSpacingBytes(47, 7), 270u);
  EXPECT_EQ(halRate_GetAmpduSpacingBytes(16, 0), 0u);
  EXPECT_EQ(halRate_GetAmpduSpacingBytes(8, 3), 0u);
  EXPECT_EQ(halRate_GetAmpduSpacingBytes(66, 3), 0u);
}

// The per-BSS power copies: the refused ranges and BSS indices, the copy itself, the
// fallback rate of an index past the table, and the response-power rewrite.
FW_TEST(HalRateTable, PerBssPowerTables) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t r[5] = {};
  uint8_t got[4] = {};
  uint32_t got_status[4] = {};
  rig.host.component([&] {
    const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
    uint8_t bss = 9;
    halTable_GetBssIndex(pMac, bssid, &bss);  // BSS 0 valid, BSS 1 not
    for (uint32_t i = 0; i < HAL_RATE_POWER_ROWS; ++i) halRate_SetRatePwrIdx(pMac, i, static_cast<uint8_t>(i % 32));
    r[0] = halRate_TxPwrIndexToFW(pMac, 0, 10, 9);    // first > end
    r[1] = halRate_TxPwrIndexToFW(pMac, 0, 0, 287);   // past the table
    r[2] = halRate_TxPwrIndexToFW(pMac, 1, 0, 286);   // invalid BSS
    r[3] = halRate_TxPwrIndexToFW(pMac, 0, 0, 286);
    r[4] = halRate_TxPwrIndexToFW(pMac, 0, 20, 20);   // empty range
    gRatePwrIdx[8] = 30;  // not copied: the BSS keeps 8
    got_status[0] = halRate_GetPowerIndex(pMac, 0, 17, &got[0]);
    pMac->hphy.curChannel = 6;
    got_status[1] = halRate_GetPowerIndex(pMac, 0, 300, &got[1]);  // 2.4 GHz: 1 Mb/s (row 0)
    pMac->hphy.curChannel = 36;
    pMac->hphy.curCbState = 0;
    got_status[2] = halRate_GetPowerIndex(pMac, 0, 286, &got[2]);  // 5 GHz: 6 Mb/s (row 8)
    got_status[3] = halRate_GetPowerIndex(pMac, 1, 8, &got[3]);    // invalid: the global index
  });
  EXPECT_EQ(std::vector<uint32_t>(r, r + 5), (std::vector<uint32_t>{5, 5, 16, 0, 0}));
  const uint8_t* t = halRate_GetBssR2pTable(0);
  EXPECT_EQ(t[285], 285 % 32);
  EXPECT_EQ(halRate_GetBssR2pTable(2), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{17, 0, 8, 30}));
  EXPECT_EQ(std::vector<uint32_t>(got_status, got_status + 4), (std::vector<uint32_t>{0, 0, 0, 16}));
  EXPECT_TRUE(wlan_test::logged("TxPwrIndexToFW: ERROR - Invalid BSS Index 1 !"));
  // Every row answered at rate 8 (6 Mb/s) takes the new response power at once.
  rig.host.component([&] { halRate_SetRespPwrIdx(pMac, 8, 21, 1); });
  for (uint32_t i : {8u, 9u, 16u}) {
    EXPECT_EQ(gTpeRateTable[i].word >> 5 & 0x1f, 21u) << i;
    EXPECT_EQ(chip.wlan().tpe().rate_row(i), gTpeRateTable[i].word) << i;
  }
  EXPECT_EQ(gTpeRateTable[10].word >> 5 & 0x1f, 0u);
}

// The start loads every row into the TPE's hardware table; a table that never gets
// ready fails the start.
FW_TEST(HalRateTable, StartLoadsTheHardwareTable) {
  wlan_test::Rig rig(chip);
  chip.memory().hw_set(HAL_TPE_INDOOR_NAV, 0x200);  // left by a measurement: the start writes 0
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  EXPECT_EQ(chip.memory().hw_value(HAL_TPE_INDOOR_NAV), 0u);
  // A station without a BSS has power index 0.
  uint32_t no_bss = 9;
  rig.host.component([&] { no_bss = halRate_GetMaxTxPwrIdxForBdRate(halGetMacContext(), 0, 8, 200); });
  EXPECT_EQ(no_bss, 0u);
  // The rate-to-power table is built from the NV tables on channel 1.
  uint8_t want[2] = {99, 99};
  rig.host.component([&] {
    for (uint32_t r = 0; r < 2; ++r)
      wlanTxPwrMgr_GetTxPwrForRate(halGetMacContext(), 8 * r, rfGetChannelIndex(1, 0), &want[r]);
  });
  EXPECT_EQ(gRatePwrIdx[0], want[0]);
  EXPECT_EQ(gRatePwrIdx[8], want[1]);
  EXPECT_TRUE(wlan_test::logged("Updating TPE Rate Table, Rate: Start = 0 End = 274"));
  const sim::TpeModel& tpe = chip.wlan().tpe();
  for (uint32_t i = 0; i < HAL_TPE_RATES; ++i)
    EXPECT_EQ(tpe.rate_row(i), halRate_TemplateToHwWord(gTpeRateTemplate[i])) << i;
  EXPECT_EQ(tpe.rate_row(47), 0x6b4d80cu);
  // A row reads back through the command protocol.
  uint32_t lo = 0, hi = 0, r = 9;
  rig.host.component([&] { r = halTpe_RateTableRead(halGetMacContext(), 47, &lo, &hi); });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(lo | hi << 18, 0x6b4d80cu);
}

FW_TEST(HalRateTable, RateTableNeverReadyFailsTheStart) {
  wlan_test::Rig rig(chip);
  rig.open_ports();
  chip.wlan().tpe().hold_rate_table(true);
  const uint32_t writes = chip.wlan().tpe().rate_writes();
  rig.send(wlan_test::hal_msg(0, 16));
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().file, "halDebug");
  EXPECT_TRUE(wlan_test::logged("HAL TPE RATE TABLE not ready, row 0 not written"));
  EXPECT_TRUE(wlan_test::logged("RateTable Init start failed (status 0x5)"));
  EXPECT_EQ(chip.wlan().tpe().rate_writes(), writes);
}

}  // namespace
