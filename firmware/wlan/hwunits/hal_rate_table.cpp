// The rate tables. The HAL rate table and the TPE rate template are built at compile
// time from the runs of rates the core sends (kind, rates, throughput, sensitivity),
// so each row follows from the same few rules as its neighbours.
#include "hal_rate_table.h"

#include <array>
#include <cstring>

#include "hal_cfg.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_phy_rate_ids.h"
#include "hal_tpe.h"
#include "hal_table.h"
#include "hal_util.h"
#include "hwunits_callees.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_txpwr_mgr.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "halRateTable";

using RateTable = std::array<tHalRateEntry, HAL_RATE_ROWS>;

// Modulation / coding-rate codes of HT and VHT MCS 0-9.
constexpr uint8_t kMcsMod[10] = {0, 1, 1, 2, 2, 3, 3, 3, 4, 4};
constexpr uint8_t kMcsCod[10] = {0, 0, 2, 0, 2, 1, 2, 3, 2, 3};

constexpr uint32_t prop(uint32_t kind, uint32_t mod, uint32_t cod) { return kind | mod << 16 | cod << 20; }

struct Run {
  uint16_t first;
  uint16_t count;
  uint32_t kind;
  int16_t firstMcs;  // -1: not an MCS run (11b, OFDM)
  uint16_t phy[10];
  uint16_t act[10];  // all zero: equal to phyRate
  int16_t sens[10];
  uint16_t ie[10];
  uint8_t mod[10];
  uint8_t cod[10];
};

constexpr uint16_t kHt20[8] = {65, 130, 195, 260, 390, 520, 585, 650};
constexpr uint16_t kHt20Act[8] = {54, 108, 161, 217, 326, 435, 492, 517};
constexpr int16_t kHt20Sens[8] = {30, 60, 75, 100, 120, 180, 200, 220};
constexpr uint16_t kHt40[8] = {135, 270, 405, 540, 810, 1080, 1215, 1350};
constexpr uint16_t kHt40Act[8] = {110, 223, 337, 454, 679, 909, 1022, 1080};
constexpr int16_t kHt40Sens[8] = {52, 80, 112, 129, 168, 206, 223, 235};
constexpr uint16_t kOfdm[8] = {60, 90, 120, 180, 240, 360, 480, 540};

template <size_t N, typename T>
constexpr void fill(T (&dst)[10], const T (&src)[N]) {
  for (size_t i = 0; i < N; ++i) dst[i] = src[i];
}

// One MCS run: rows `first`.. with MCS `mcs[i]` (-1 for a filler row in the run).
constexpr void mcs_run(RateTable& t, uint32_t first, uint32_t kind, const int8_t* mcs, uint32_t n, const uint16_t* phy,
                       const uint16_t* act, const int16_t* sens) {
  for (uint32_t i = 0, k = 0; i < n; ++i) {
    if (mcs[i] < 0) continue;
    const uint32_t m = static_cast<uint32_t>(mcs[i]);
    tHalRateEntry& e = t[first + i];
    e.phyRate = phy[k];
    e.actTput = act ? act[k] : phy[k];
    e.sens = sens[m];
    e.ieMcsIdx = static_cast<uint16_t>(m);
    e.property = prop(kind, kMcsMod[m], kMcsCod[m]);
    ++k;
  }
}

constexpr void disable(RateTable& t, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last; ++i) t[i].property |= HAL_RATE_DISABLED;
}

constexpr RateTable build_rate_table() {
  RateTable t{};
  constexpr int8_t m8[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  constexpr int8_t m10[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  constexpr int8_t m8f2[11] = {0, 1, 2, 3, 4, 5, 6, 7, -1, 8, 9};  // MCS 0-7, filler, 8-9
  // 11b long and short preamble, OFDM.
  {
    constexpr uint16_t phy[8] = {10, 20, 55, 110, 10, 20, 55, 110};
    constexpr uint16_t act[8] = {9, 17, 41, 68, 10, 18, 44, 77};
    constexpr int16_t sens[8] = {-20, 10, 50, 110, -20, 10, 50, 110};
    constexpr uint16_t ie[8] = {2, 4, 11, 22, 2, 4, 11, 22};
    for (uint32_t i = 0; i < 8; ++i) {
      t[i] = {phy[i], act[i], sens[i], ie[i], 0, 0, i < 5 ? HAL_RATE_11B : HAL_RATE_11B | HAL_RATE_SHORT_PREAMBLE, 0};
    }
    constexpr uint16_t oact[8] = {50, 70, 100, 150, 190, 280, 350, 380};
    constexpr int16_t osens[8] = {20, 45, 50, 75, 100, 130, 165, 180};
    constexpr uint16_t oie[8] = {12, 18, 24, 36, 48, 72, 96, 108};
    constexpr uint8_t omod[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    constexpr uint8_t ocod[8] = {0, 2, 0, 2, 0, 2, 1, 2};
    for (uint32_t i = 0; i < 8; ++i) {
      t[8 + i] = {kOfdm[i], oact[i], osens[i], oie[i], 0, 0, prop(HAL_RATE_OFDM, omod[i], ocod[i]), 0};
    }
  }
  // HT 20 / 40 MHz, long and short guard interval, greenfield.
  {
    constexpr uint16_t sgi20[8] = {72, 144, 217, 289, 434, 578, 650, 722};
    constexpr uint16_t sgi20Act[8] = {59, 118, 180, 243, 363, 486, 548, 576};
    constexpr int16_t sgi20Sens[8] = {30, 60, 75, 100, 120, 180, 200, 236};
    constexpr uint16_t gf20Act[8] = {54, 108, 161, 217, 326, 435, 492, 548};
    constexpr uint16_t sgi40[8] = {150, 300, 450, 600, 900, 1200, 1350, 1500};
    constexpr uint16_t sgi40Act[8] = {121, 249, 378, 503, 758, 1010, 1137, 1200};
    constexpr int16_t ht40Sens2[8] = {52, 80, 112, 129, 168, 206, 223, 245};
    constexpr uint16_t gf40Act[8] = {110, 223, 337, 454, 679, 909, 1022, 1137};
    mcs_run(t, 16, HAL_RATE_HT, m8, 8, kHt20, kHt20Act, kHt20Sens);
    mcs_run(t, 24, HAL_RATE_HT | HAL_RATE_SGI, m8, 8, sgi20, sgi20Act, sgi20Sens);
    disable(t, 24, 30);
    mcs_run(t, 32, HAL_RATE_HT | HAL_RATE_DISABLED, m8, 8, kHt20, gf20Act, kHt20Sens);
    mcs_run(t, 40, HAL_RATE_HT | HAL_RATE_40MHZ, m8, 8, kHt40, kHt40Act, kHt40Sens);
    mcs_run(t, 48, HAL_RATE_HT | HAL_RATE_40MHZ | HAL_RATE_SGI, m8, 8, sgi40, sgi40Act, ht40Sens2);
    disable(t, 48, 50);
    mcs_run(t, 56, HAL_RATE_HT | HAL_RATE_40MHZ | HAL_RATE_DISABLED, m8, 8, kHt40, gf40Act, ht40Sens2);
  }
  // VHT 20 / 40 / 80 MHz, long and short guard interval.
  {
    constexpr uint16_t v20[10] = {65, 130, 195, 260, 390, 520, 585, 650, 780, 865};
    constexpr int16_t v20Sens[10] = {30, 60, 75, 100, 120, 150, 180, 200, 230, 245};
    constexpr uint16_t v20s[10] = {1350, 1350, 1350, 1350, 1350, 1350, 655, 722, 866, 961};
    constexpr uint16_t v20sAct[10] = {1137, 1137, 1137, 1137, 1137, 1137, 655, 722, 866, 961};
    constexpr uint16_t v40[10] = {135, 270, 405, 540, 810, 1080, 1215, 1350, 1620, 1800};
    constexpr int16_t v40Sens[10] = {52, 80, 112, 129, 168, 206, 223, 245, 270, 300};
    constexpr uint16_t v40s[10] = {1350, 1350, 1350, 1350, 1350, 1200, 1350, 1500, 1800, 2000};
    constexpr uint16_t v40sAct[10] = {1137, 1137, 1137, 1137, 1137, 1200, 1350, 1500, 1800, 2000};
    constexpr uint16_t v80[10] = {292, 585, 877, 1170, 1755, 2340, 2632, 2925, 3510, 3900};
    constexpr int16_t v80Sens[10] = {74, 104, 136, 153, 192, 230, 249, 271, 310, 350};
    constexpr uint16_t v80s[10] = {1350, 1350, 1350, 1350, 1350, 1350, 2925, 3250, 3900, 4333};
    constexpr uint16_t v80sAct[10] = {1137, 1137, 1137, 1137, 1137, 1137, 2925, 3250, 3900, 4333};
    mcs_run(t, 66, HAL_RATE_VHT, m10, 10, v20, nullptr, v20Sens);
    disable(t, 75, 75);
    mcs_run(t, 78, HAL_RATE_VHT | HAL_RATE_SGI, m10, 10, v20s, v20sAct, v20Sens);
    disable(t, 78, 83);
    disable(t, 87, 87);
    mcs_run(t, 90, HAL_RATE_VHT | HAL_RATE_40MHZ, m8f2, 11, v40, nullptr, v40Sens);
    mcs_run(t, 102, HAL_RATE_VHT | HAL_RATE_40MHZ | HAL_RATE_SGI, m8f2, 11, v40s, v40sAct, v40Sens);
    disable(t, 102, 107);
    mcs_run(t, 114, HAL_RATE_VHT | HAL_RATE_80MHZ, m8f2, 11, v80, nullptr, v80Sens);
    mcs_run(t, 126, HAL_RATE_VHT | HAL_RATE_80MHZ | HAL_RATE_SGI, m8f2, 11, v80s, v80sAct, v80Sens);
    disable(t, 126, 131);
  }
  // Filler rows: disabled 40 MHz MCS 7 copies.
  constexpr uint16_t fillers[] = {64, 65, 76, 77, 88, 89, 98, 101, 110, 113, 122, 125, 134, 137};
  for (uint16_t f : fillers) {
    t[f] = {1350, 1137, 245, static_cast<uint16_t>(f == 101 ? 0 : 7), 0, 0, f == 125 ? 0x0033000au : 0x0033200au, 0};
  }
  // Second copy of the VHT rows, disabled (the fillers among them follow their originals).
  for (uint32_t n = 138; n <= 208; ++n) {
    t[n] = t[n - 72];
    t[n].property |= HAL_RATE_DISABLED;
  }
  t[209] = t[137];
  // Non-HT duplicate OFDM for 40 and 80 MHz.
  for (uint32_t i = 0; i < 16; ++i) {
    const uint16_t ie = static_cast<uint16_t>(i < 8 ? (i < 7 ? i : 8) : i - 8);
    t[210 + i] = {kOfdm[i % 8], 1137, 245, ie, 0, 0, prop(HAL_RATE_40MHZ | HAL_RATE_HT | HAL_RATE_DISABLED, 3, 3), 0};
  }
  // Second copies of the HT rows, disabled.
  for (uint32_t n = 226; n <= 265; ++n) {
    t[n] = t[n - 210];
    t[n].property |= HAL_RATE_DISABLED;
  }
  t[241].actTput = 606;
  t[241].sens = 230;
  mcs_run(t, 266, HAL_RATE_HT | HAL_RATE_40MHZ | HAL_RATE_DISABLED, m8, 8, kHt40, kHt20Act, kHt20Sens);
  mcs_run(t, 274, HAL_RATE_HT | HAL_RATE_DISABLED, m8, 2, kHt20, kHt20Act, kHt20Sens);
  for (uint32_t i = 0; i < HAL_TPE_RATES; ++i) t[i].tpeRate = static_cast<uint16_t>(i);
  t[113].tpeRate = 110;
  t[185].tpeRate = 182;
  t[274].tpeRate = t[275].tpeRate = HAL_TPE_RATES;
  // Rates beyond the hardware table that reuse the rows of ordinary rates.
  {
    constexpr uint32_t kind[10] = {HAL_RATE_HT,
                                   HAL_RATE_HT | HAL_RATE_SGI,
                                   HAL_RATE_HT | HAL_RATE_40MHZ,
                                   HAL_RATE_HT | HAL_RATE_40MHZ | HAL_RATE_SGI,
                                   HAL_RATE_VHT,
                                   HAL_RATE_VHT | HAL_RATE_SGI,
                                   HAL_RATE_VHT | HAL_RATE_40MHZ,
                                   HAL_RATE_VHT | HAL_RATE_40MHZ | HAL_RATE_SGI,
                                   HAL_RATE_VHT | HAL_RATE_80MHZ,
                                   HAL_RATE_VHT | HAL_RATE_80MHZ | HAL_RATE_SGI};
    constexpr uint16_t phy[10] = {670, 740, 1370, 1540, 825, 915, 1999, 2200, 3999, 4999};
    constexpr uint16_t act[10] = {548, 606, 1137, 1262, 825, 915, 1999, 2200, 3999, 4999};
    constexpr int16_t sens[10] = {235, 251, 250, 265, 260, 265, 315, 335, 350, 370};
    constexpr uint8_t mod[10] = {3, 3, 3, 3, 4, 4, 4, 4, 4, 4};
    constexpr uint8_t cod[10] = {3, 3, 3, 3, 2, 2, 3, 3, 3, 3};
    constexpr uint16_t tpe[10] = {23, 31, 47, 55, 74, 86, 100, 112, 124, 136};
    for (uint32_t i = 0; i < 10; ++i) {
      t[276 + i] = {phy[i], act[i], sens[i], static_cast<uint16_t>(i < 8 ? 7 : 9), 0, 0,
                    prop(kind[i] | HAL_RATE_MIRVEK, mod[i], cod[i]), tpe[i]};
    }
  }
  t[HAL_RATE_INVALID] = {0, 0, -20, 0, 0, 0, HAL_RATE_DISABLED, HAL_TPE_RATES};
  t[HAL_RATE_NONE] = {};
  return t;
}

constexpr RateTable kRateTable = build_rate_table();

// --- TPE rate template ---------------------------------------------------------

constexpr bool is_empty_tpe_row(uint32_t i) {
  constexpr uint16_t empty[] = {64,  65,  75,  76,  77,  87,  88,  89,  98,  101, 110, 113, 122, 125, 134, 137,
                                147, 148, 149, 159, 160, 161, 170, 173, 182, 185, 194, 197, 206, 209};
  for (uint16_t e : empty)
    if (e == i) return true;
  return false;
}

// The 4-bit L-SIG rate code of an OFDM rate in 100 kb/s.
constexpr uint32_t lsig_code(uint32_t phy) {
  switch (phy) {
    case 60: return 11;
    case 90: return 15;
    case 120: return 10;
    case 180: return 14;
    case 240: return 9;
    case 360: return 13;
    case 480: return 8;
    default: return 12;  // 54 Mb/s
  }
}

// 0 for the lowest OFDM pair (6, 9 Mb/s), 1 for 12/18, 2 for 24 and up.
constexpr uint32_t ofdm_step(uint32_t phy) { return phy < 120 ? 0 : phy < 240 ? 1 : 2; }
// The same rounding for an MCS.
constexpr uint32_t mcs_step(uint32_t mcs) { return mcs == 0 ? 0 : mcs < 3 ? 1 : 2; }
constexpr uint32_t mcs_step40(uint32_t mcs) { return mcs < 2 ? 0 : mcs < 4 ? 1 : 2; }

// 20 MHz long-GI rate of MCS 0-9 in 250 kb/s.
constexpr uint32_t kMcs20Rate250k[10] = {26, 52, 78, 104, 156, 208, 234, 260, 312, 346};

constexpr tTpeRateTemplate template_row(uint32_t i) {
  if (is_empty_tpe_row(i)) return {0, 0};
  const tHalRateEntry& e = kRateTable[i];
  const uint32_t p = e.property;
  uint32_t type = 0, code = 0, bw = 0, resp = 0, legacy = 0, rate250k = 0, w1ht = 0;
  const bool dup = i >= 210 && i <= 225;
  if (p & HAL_RATE_11B) {
    type = 1;
    code = i < 5 ? i % 4 : i - 4;
    resp = i < 5 ? i % 4 : i;
    legacy = code;
    rate250k = e.phyRate * 4u / 10u;
  } else if ((p & HAL_RATE_OFDM) || dup) {
    type = 0;
    code = lsig_code(e.phyRate);
    const uint32_t s = ofdm_step(e.phyRate);
    bw = dup ? (i < 218 ? 1 : 2) : 0;
    resp = dup ? (i < 218 ? 210 : 218) + 2 * s : 8 + 2 * s;
    legacy = dup ? 8 + 2 * s : (s == 0 ? 2 : 3);
    rate250k = e.phyRate * 4u / 10u;
  } else {
    const uint32_t mcs = e.ieMcsIdx;
    const bool vht = (p & HAL_RATE_VHT) != 0;
    const bool greenfield = (i >= 32 && i <= 39) || (i >= 56 && i <= 63);
    type = vht ? 4 : greenfield ? 2 : 3;
    code = mcs;
    bw = (p & HAL_RATE_80MHZ) ? 2 : (p & HAL_RATE_40MHZ) ? 1 : 0;
    resp = bw == 0 ? 8 + 2 * mcs_step(mcs) : (bw == 1 ? 210 : 218) + 2 * mcs_step40(mcs);
    legacy = !vht && mcs == 0 ? 2 : 3;
    rate250k = kMcs20Rate250k[mcs];
    w1ht = 1;
  }
  const uint32_t w0 = type | code << 3 | bw << 9 | (i < 5 ? 1u : 0u) << 11 |
                      ((i >= 138 && i <= 208) || i >= 226 ? 1u : 0u) << 12 | ((p & HAL_RATE_SGI) ? 1u : 0u) << 13 |
                      resp << 14 | (i >= 218 && i <= 225 ? 4u : 0u) << 23;
  const uint32_t w1 = resp | w1ht << 9 | rate250k << 10 | 1u << 22 | legacy << 26;
  return {w0, w1};
}

constexpr std::array<tTpeRateTemplate, HAL_TPE_RATES> build_template() {
  std::array<tTpeRateTemplate, HAL_TPE_RATES> t{};
  for (uint32_t i = 0; i < HAL_TPE_RATES; ++i) t[i] = template_row(i);
  return t;
}

constexpr std::array<tTpeRateTemplate, HAL_TPE_RATES> kTemplate = build_template();

constexpr std::array<uint16_t, HAL_CFG_FIXED_RATES> build_cfg_fixed() {
  std::array<uint16_t, HAL_CFG_FIXED_RATES> t{};
  t[0] = HAL_TPE_RATES;
  // {first entry, first TPE, count}
  constexpr uint16_t runs[][3] = {{1, 0, 4},      {5, 8, 8},      {13, 16, 16},   {29, 40, 24},   {53, 66, 10},
                                  {63, 80, 8},    {71, 90, 11},   {82, 102, 11},  {93, 114, 11},  {104, 126, 11},
                                  {115, 138, 10}, {125, 150, 10}, {135, 162, 11}, {146, 174, 11}, {157, 186, 11},
                                  {168, 198, 11}, {179, 210, 16}, {195, 226, 16}, {211, 250, 16}};
  for (const auto& r : runs)
    for (uint16_t k = 0; k < r[2]; ++k) t[r[0] + k] = static_cast<uint16_t>(r[1] + k);
  return t;
}

constexpr std::array<uint16_t, HAL_CFG_FIXED_RATES> kCfgFixed = build_cfg_fixed();

}  // namespace

extern const std::array<tHalRateEntry, HAL_RATE_ROWS> gHalRateTable = kRateTable;
extern const std::array<tTpeRateTemplate, HAL_TPE_RATES> gTpeRateTemplate = kTemplate;
extern const std::array<uint16_t, HAL_CFG_FIXED_RATES> gCfgFixedRate2TpeRate = kCfgFixed;
tTpeRateTableEntry gTpeRateTable[HAL_TPE_RATES];
uint8_t gRatePwrIdx[HAL_RATE_POWER_ROWS];
uint32_t gRaTpeRateTxPktCount[HAL_RATE_POWER_ROWS];
tTpeRateTableEntry* const halCtrlRspPwrTable = gTpeRateTable;

namespace {
// Each BSS entry's copy of the per-rate power indices.
uint8_t gBssR2pTable[HAL_NUM_BSSID][HAL_RATE_POWER_ROWS];
}  // namespace

namespace {

// Rows whose 0x2000 bit `halRate_EnableRate` flipped against the constant table.
uint32_t gRateFlipped[(HAL_RATE_ROWS + 31) / 32];

uint32_t property_of(uint32_t halRate) {
  const bool flipped = gRateFlipped[halRate / 32] >> (halRate % 32) & 1;
  return gHalRateTable[halRate].property ^ (flipped ? HAL_RATE_DISABLED : 0u);
}

}  // namespace

uint32_t halRate_TemplateToHwWord(const tTpeRateTemplate& t) {
  return (t.w0 >> 26 & 1) | (t.w0 >> 14 & 0xf) << 1 | (t.w0 >> 27 & 0x1f) << 5 | (t.w1 & 0xf) << 10 |
         (t.w1 >> 26 & 0xf) << 14 | (t.w0 >> 18 & 0x1f) << 18 | (t.w1 >> 4 & 0x1f) << 23;
}

void halRate_BuildTpeRateTable(void) {
  std::memset(gTpeRateTable, 0, sizeof gTpeRateTable);
  for (uint32_t i = 0; i < HAL_TPE_RATES; ++i) gTpeRateTable[i].word = halRate_TemplateToHwWord(gTpeRateTemplate[i]);
}

uint32_t halRate_ValidateRateIdx(uint32_t halRate) {
  return halRate == HAL_TPE_RATES || halRate >= HAL_RATE_INVALID ? HAL_RATE_NONE : halRate;
}

uint32_t halRate_HalRate2TpeRate(uint32_t halRate) {
  return halRate >= HAL_RATE_NONE ? HAL_TPE_RATES : gHalRateTable[halRate].tpeRate;
}

uint32_t halRate_TpeRate2CfgFixedRate(tHalMacContext* pMac, uint32_t tpeRate, uint32_t* cfgFixedRate) {
  for (uint32_t i = 0; i < HAL_CFG_FIXED_RATES; ++i) {
    if (gCfgFixedRate2TpeRate[i] == tpeRate) {
      *cfgFixedRate = i;
      return 0;
    }
  }
  HAL_LOG(pMac, 2, "tTpeRateIdx %d cfgFixedRate Unknown", tpeRate);
  return 5;
}

uint32_t halRate_PhyRate2TpeRateIndex(tHalMacContext* pMac, uint32_t rate, uint32_t txFlags, uint16_t* tpeRate) {
  for (uint32_t i = 0; i < HAL_RATE_ROWS; ++i) {
    if (gHalRateTable[i].phyRate == rate && !(property_of(i) & HAL_RATE_DISABLED)) {
      *tpeRate = gHalRateTable[i].tpeRate;
      return 0;
    }
  }
  HAL_LOG(pMac, 2, "thruputKbps %d txFlag 0x%0x tpeRateIdx Unknown", rate, txFlags);
  return 5;
}

uint32_t halRate_GetTpeRateCode(uint32_t tpeRate) {
  return tpeRate >= HAL_TPE_RATES ? 0 : gTpeRateTemplate[tpeRate].w0 >> 3 & 0x3f;
}

uint32_t halRate_TpeRate2PhyRate(tHalMacContext*, uint32_t tpeRate) {
  return tpeRate >= HAL_TPE_RATES ? HAL_PHY_RATE_UNKNOWN : halTpeRate2PhyRateId[tpeRate];
}

uint32_t halRate_EnableRate(tHalMacContext* pMac, uint32_t enable, uint32_t halRate) {
  if (halRate_ValidateRateIdx(halRate) != halRate) {
    HAL_LOG(pMac, 2, "invalid rate index %d", halRate);
    return 5;
  }
  const bool disabled = (property_of(halRate) & HAL_RATE_DISABLED) != 0;
  if (disabled == (enable == 0)) return 0;
  gRateFlipped[halRate / 32] ^= 1u << (halRate % 32);
  return 0;
}

bool halRate_IsRateEnabled(uint32_t halRate) {
  return halRate < HAL_RATE_ROWS && !(property_of(halRate) & HAL_RATE_DISABLED);
}

void halRate_SetRatePwrIdx(tHalMacContext*, uint32_t rate, uint8_t powerIndex) {
  if (rate == HAL_TPE_RATES || rate >= HAL_RATE_POWER_ROWS) return;
  gRatePwrIdx[rate] = powerIndex;
}

uint32_t halRate_GetAmpduSpacingBytes(uint32_t halRate, uint32_t density) {
  if (density == 0 || density > 7 || halRate >= HAL_RATE_ROWS) return 0;
  const uint32_t tpe = gHalRateTable[halRate].tpeRate;
  if (tpe >= HAL_TPE_RATES) return 0;
  const uint32_t type = gTpeRateTemplate[tpe].w0 & 7;
  if (type != 2 && type != 3) return 0;
  const uint32_t r = (gHalRateTable[halRate].phyRate + 9u) / 10u;
  return (((1u << (density - 1)) * r + 3) / 4 + 7) / 8;
}

uint32_t halRate_UpdateTpeRateTable(tHalMacContext* pMac, uint32_t first, uint32_t end) {
  if (first >= end || end > HAL_TPE_RATES) return 5;
  HAL_LOG(pMac, 2, "Updating TPE Rate Table, Rate: Start = %d End = %d", first, end);
  for (uint32_t i = first; i < end; ++i) {
    const uint32_t w = gTpeRateTable[i].word;
    const uint32_t status = halTpe_RateTableWrite(pMac, i, w & 0x3ffff, w >> 18 & 0x3ff);
    if (status != 0) return status;
  }
  return 0;
}

uint32_t halRate_Start(tHalMacContext* pMac, void*) {
  halRate_BuildTpeRateTable();
  std::memset(gRaTpeRateTxPktCount, 0, sizeof gRaTpeRateTxPktCount);
  WLAN_Util_RegWrite(HAL_TPE_INDOOR_NAV, 0);
  if (wlanTxPwrMgr_CreateR2PTable(pMac, 2, 0, HAL_RATE_POWER_ROWS, 0, 1, 0) != 0) {
    HAL_LOG(pMac, 2, "ERROR - TPE rate table initialization failed !\n");
    return 5;
  }
  return halRate_UpdateTpeRateTable(pMac, 0, HAL_TPE_RATES);
}

uint32_t halRateTable_Start(tHalMacContext* pMac, void* parameter) { return halRate_Start(pMac, parameter); }

uint32_t halRate_GetTpeRateIdx(tHalMacContext*, uint32_t cfgFixedRate) {
  return cfgFixedRate >= HAL_CFG_FIXED_RATES ? HAL_TPE_RATES : gCfgFixedRate2TpeRate[cfgFixedRate];
}

// --- Per-BSS power ------------------------------------------------------------------------

uint8_t* halRate_GetBssR2pTable(uint8_t bssIdx) { return bssIdx < HAL_NUM_BSSID ? gBssR2pTable[bssIdx] : nullptr; }

uint32_t halRate_TxPwrIndexToFW(tHalMacContext* pMac, uint8_t bssIdx, uint32_t first, uint32_t end) {
  if (bssIdx >= pMac->hal.bssTableSize || bssIdx >= HAL_NUM_BSSID || halTable_IsBssValid(pMac, bssIdx) != 0) {
    HAL_LOG(pMac, 3, "TxPwrIndexToFW: ERROR - Invalid BSS Index %d !", bssIdx);
    return 16;
  }
  if (first > end || end > HAL_RATE_POWER_ROWS) {
    HAL_LOG(pMac, 3, "TxPwrIndexToFW: ERROR - Invalid rate range %d..%d !", first, end);
    return 5;
  }
  std::memcpy(gBssR2pTable[bssIdx] + first, gRatePwrIdx + first, end - first);
  return 0;
}

uint32_t halRate_GetPowerIndex(tHalMacContext* pMac, uint8_t bssIdx, uint32_t halRate, uint8_t* out) {
  if (halRate >= HAL_RATE_POWER_ROWS) {
    const uint32_t row = rfGetChannelIndex(pMac->hphy.curChannel, pMac->hphy.curCbState);
    const uint32_t subband = row < RF_CHANNEL_ROWS ? rfGetChannelSubBand(row) : 0;
    halRate = subband != 0 && subband != 0x7fffffff ? 8 : 0;
  }
  if (bssIdx >= pMac->hal.bssTableSize || bssIdx >= HAL_NUM_BSSID || halTable_IsBssValid(pMac, bssIdx) != 0) {
    HAL_LOG(pMac, 4, "GetPowerIndex: ERROR - Invalid BSS Index %d !", bssIdx);
    *out = gRatePwrIdx[halRate];
    return 16;
  }
  *out = gBssR2pTable[bssIdx][halRate];
  return 0;
}

void halRate_SetRespPwrIdx(tHalMacContext* pMac, uint32_t rate, uint8_t powerIndex, uint32_t write) {
  for (uint32_t i = 0; i < HAL_TPE_RATES; ++i) {
    uint32_t& w = gTpeRateTable[i].word;
    const uint32_t second = (w >> 10 & 0xf) | (w >> 23 & 0x1f) << 4;
    if (second != rate || (w >> 5 & 0x1f) == (powerIndex & 0x1fu)) continue;
    w = (w & ~(0x1fu << 5)) | (powerIndex & 0x1fu) << 5;
    if (write) halTpe_RateTableWrite(pMac, i, w & 0x3ffff, w >> 18 & 0x3ff);
  }
}

uint32_t halRate_GetMaxTxPowerdBm(tHalMacContext* pMac, uint8_t bssIdx, int8_t* dBm) {
  uint32_t band = 1, power = 0;
  if (bssIdx != 16) {
    band = halUtil_ClassifyChannel(pMac->hphy.curChannel);
    uint32_t flags = 0;
    if (halTable_GetBssOperFlagsWord(pMac, bssIdx, &flags) == 0) power = flags >> 27;
    HAL_LOG(pMac, 4, "bssPwrIndex = %d \n", power);
  }
  uint32_t rate = 0;
  if (band == 2) {
    rate = 7;
  } else if (band != 1) {
    HAL_LOG(pMac, 2, "Incorrect rfBand ratePwrIndex = %d \n", band);
  }
  const uint32_t status = halPhyGetScpcPowerForRate(pMac, rate, power, dBm);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pwrIdx = %d,  pwr(dBm) = %d \n", power, *dBm);
  return status;
}

void halRate_DumpR2PTable(tHalMacContext* pMac) {
  for (uint8_t b = 0; b < pMac->hal.bssTableSize && b < HAL_NUM_BSSID; ++b) {
    if (halTable_IsBssValid(pMac, b) != 0) continue;
    halLog(pMac, 1, "******** Dumping R2P table for BssIdx %d *******", b);
    for (uint32_t r = 0; r < HAL_RATE_POWER_ROWS; ++r) halLog(pMac, 1, "RateId %d = Power %02d", r, gBssR2pTable[b][r]);
  }
}

void halRate_CopyTxPktCount(tHalMacContext*, void* out) {
  std::memcpy(out, gRaTpeRateTxPktCount, sizeof gRaTpeRateTxPktCount);
}

namespace {
// The configuration item whose value above 512 lets a BSS's per-band power cap the
// broadcast rates' power.
constexpr uint32_t kCfgBandPowerGate = 80;

// 11b coexistence: bit 2 of a BSS's operating flags.
bool bss_reports_11b(tHalMacContext* pMac, uint8_t bssIdx) {
  uint32_t flags = 0;
  return halTable_GetBssOperFlagsWord(pMac, bssIdx, &flags) == 0 && (flags & 0x4u);
}
}  // namespace

uint32_t halRate_GetProtPolicyForRate(tHalMacContext* pMac, uint8_t staIdx, uint32_t, uint32_t, uint32_t halRate,
                                      uint32_t* policy) {
  // The protection setting and the RTS threshold are kept for rate adaptation.
  uint32_t code = 0;
  halUtil_GetCfgProtectionCode(pMac, &code);
  tHalRaGlobalInfo& ra = pMac->hal.raGlobal;
  ra.protPolicy = static_cast<uint8_t>(code);
  ra.rtsThreshold = static_cast<uint16_t>(halCfg_Value(pMac, WNI_CFG_RTS_THRESHOLD));
  const uint32_t rate = halRate_ValidateRateIdx(halRate);
  uint8_t bssIdx = HAL_NUM_BSSID;
  const bool protect = bss_reports_11b(pMac, 0) && !(gHalRateTable[rate].property & HAL_RATE_11B) &&
                       halTable_GetBssIndexForSta(pMac, &bssIdx, staIdx) == 0 && bss_reports_11b(pMac, bssIdx);
  *policy = 0;
  if (protect) {
    switch (code) {
      case 0: case 2: case 3: case 5: *policy = code; break;
      case 6: *policy = 2; break;
      case 7: *policy = 5; break;
      default: break;
    }
  }
  return 0;
}

uint32_t halRate_GetMaxTxPwrIdxForBdRate(tHalMacContext* pMac, uint32_t band, uint32_t halRate, uint8_t staIdx) {
  uint8_t bssIdx = HAL_NUM_BSSID;
  if (halTable_GetBssIndexForSta(pMac, &bssIdx, staIdx) != 0 || halTable_IsBssValid(pMac, bssIdx) != 0) return 0;
  uint8_t power = 0;
  if (wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, bssIdx, halRate_ValidateRateIdx(halRate), &power) != 0) power = 0;
  uint32_t bandPower = 0;
  if (halCfg_Value(pMac, kCfgBandPowerGate) > 512 &&
      halTable_GetBssValueForBand(pMac, band, &bandPower) == 0 && bandPower < power)
    power = static_cast<uint8_t>(bandPower);
  return power;
}
