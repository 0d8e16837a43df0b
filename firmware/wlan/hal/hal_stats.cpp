// The statistics blocks of the host's statistics response. TPE counters are 16 bits
// wide: each reported value is the counter plus its overflow count W[k] x 65536 from
// the station's shadow record, which every statistics read brings up to date.
#include "hal_stats.h"

#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_dpu.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_ra.h"
#include "hal_rate_table.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_tpe.h"
#include "wlan_util_io.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st32;

tHalStatsState gHalStats;

namespace {

tHalStaStatsRecord g_perSta[HAL_NUM_STA];
uint32_t g_last[HAL_NUM_STA][HAL_STATS_COUNTERS];
uint32_t g_overflow[HAL_NUM_STA][HAL_STATS_COUNTERS];
uint32_t g_dpuOverflow[HAL_STATS_DPU_RECORDS][HAL_STATS_DPU_WORDS];

constexpr uint32_t kRaBytes = 92, kBkoffRecord = 20;
constexpr uint32_t kRegRxpDmaSend = 0xfb080880, kRegA98 = 0xfb080a98, kRegRxpFcsErr = 0xfb08087c;
constexpr uint32_t kRegRxpBmuFail = 0xfb080888, kReg1880 = 0xfb081880, kRegRxpPhyMpdu = 0xfb080858;
constexpr uint32_t kReg14404 = 0xfb014404, kReg14408 = 0xfb014408, kReg14410 = 0xfb014410;
constexpr uint32_t kRegAduCounters1 = 0xfb082820, kRegRxpPhyAmpdu = 0xfb08085c;
constexpr uint32_t kRegRxpMpduInAmpdu = 0xfb0808b4, kRegRxpDlmErr = 0xfb080870;
constexpr uint32_t kSharedWords = 25;  // the link manager's 100-byte counter area

// The TPE offsets of the counters W[0]..W[40] follow: four per access category of the
// backoff records (fields 10, 8, 0, 6, 12, 16, 14, 2), then the nine single fields.
constexpr uint8_t kBkoffField[8] = {10, 8, 0, 6, 12, 16, 14, 2};
constexpr uint8_t kSingle[9] = {34, 40, 54, 32, 46, 52, 38, 44, 58};

uint32_t bkoff_offset(uint32_t ac, uint32_t field) { return kRaBytes + kBkoffRecord * (7 - ac) + field; }

uint32_t reg(uint32_t address) { return WLAN_Util_RegRead(address); }

// S[k]: word k of the link manager's shared counter area (0 while it has none).
uint32_t shared_word(tHalMacContext* pMac, uint32_t k) {
  const uint32_t base = pMac->hal.fwParam.sharedArea[0];
  if (base == 0 || k >= kSharedWords) return 0;
  uint32_t v = 0;
  return halReadDeviceMemory(base + 4 * k, &v, 4) == 0 ? v : 0;
}

uint32_t wrap(uint8_t staIdx, uint32_t k) {
  return staIdx < HAL_NUM_STA && gHalStats.overflow ? gHalStats.overflow[staIdx][k] : 0;
}
// Counter k as reported: its 16-bit value and its overflows.
uint32_t counter(const uint8_t* area, uint8_t staIdx, uint32_t k) {
  return ld16(area + halStats_CounterOffset(k)) + (wrap(staIdx, k) << 16);
}

bool in_use_dpu(tHalMacContext* pMac, uint8_t idx) {
  return idx < HAL_STATS_DPU_RECORDS && idx < pMac->hal.dpu.count && pMac->hal.dpu.descriptors &&
         pMac->hal.dpu.descriptors[idx].inUse;
}

// One 40-byte half of the class-B block from a descriptor's counter bytes.
void fill_class_b_half(tHalMacContext* pMac, uint8_t* out, uint8_t dpuIdx) {
  uint8_t d[HAL_DPU_DESC] = {};
  if (dpuIdx >= pMac->hal.dpu.count ||
      halReadDeviceMemory(halMemMap_Get(pMac, MEMMAP_DPU_DESC) + HAL_DPU_DESC * dpuIdx, d, HAL_DPU_DESC) != 0)
    return;
  const uint32_t v = dpuIdx < HAL_STATS_DPU_RECORDS && gHalStats.dpuOverflow ? gHalStats.dpuOverflow[dpuIdx][0] : 0;
  st32(out + 0, d[44] + d[45] * 256u + d[46] * 65536u);
  st32(out + 4, d[47] + v * 256);
  st32(out + 8, d[62] + v * 256);
  st32(out + 12, ld16(d + 50) + v * 65536);
  st32(out + 16, ld32(d + 40));
  st32(out + 20, ld32(d + 52));
  st32(out + 24, ld16(d + 48) + v * 65536);
  st32(out + 28, d[62] + v * 256);
  st32(out + 32, ld32(d + 56));
  st32(out + 36, ld32(d + 52));
}

// The match rule of a HAL rate index and a bandwidth class: fields 24 (MCS) and 28
// (rate flags) of the rate that matches; a legacy rate reports MCS 0 and flag 1.
bool rate_matches(uint32_t rate, uint32_t cls, uint8_t* out) {
  if (rate >= HAL_RATE_ROWS - 1) return false;  // 287 and above
  const tHalRateEntry& r = gHalRateTable[rate];
  const uint32_t p = r.property;
  const uint32_t gi = p & HAL_RATE_SGI ? 8 : 16;
  uint32_t flags = 0;
  switch (cls) {
    case 0:
      if (p & (HAL_RATE_11B | HAL_RATE_OFDM)) {
        st32(out + 24, 0);
        st32(out + 28, 1);
        return true;
      }
      if (p & HAL_RATE_HT)
        flags = gi | 2;
      else if (p & HAL_RATE_VHT)
        flags = gi | 32;
      break;
    case 1:
      if ((p & (HAL_RATE_HT | HAL_RATE_40MHZ)) == (HAL_RATE_HT | HAL_RATE_40MHZ))
        flags = gi | 4;
      else if ((p & (HAL_RATE_VHT | HAL_RATE_40MHZ)) == (HAL_RATE_VHT | HAL_RATE_40MHZ))
        flags = gi | 64;
      break;
    case 2:
      if ((p & (HAL_RATE_VHT | HAL_RATE_80MHZ)) == (HAL_RATE_VHT | HAL_RATE_80MHZ)) flags = gi | 128;
      break;
    default:
      break;
  }
  if (!flags) return false;
  st32(out + 24, r.ieMcsIdx);
  st32(out + 28, flags);
  return true;
}

uint32_t class0_rate(tHalMacContext* pMac, uint8_t staIdx, uint32_t kind) {
  const uint8_t* g = halTpe_GetStaDescRateInfo(pMac, staIdx, kind);
  return g ? ra_MapRateIdx(ld32(g) & 0x1ff) : HAL_RATE_ROWS;
}

}  // namespace

uint32_t halMacStats_Open(tHalMacContext*, void*) {
  gHalStats.perSta = g_perSta;
  gHalStats.lastValue = g_last;
  gHalStats.overflow = g_overflow;
  gHalStats.dpuOverflow = g_dpuOverflow;
  std::memset(g_perSta, 0, sizeof g_perSta);
  std::memset(g_last, 0, sizeof g_last);
  std::memset(g_overflow, 0, sizeof g_overflow);
  std::memset(g_dpuOverflow, 0, sizeof g_dpuOverflow);
  return 0;
}

uint32_t halMacStats_Close(tHalMacContext*, void*) {
  gHalStats.perSta = nullptr;
  gHalStats.lastValue = nullptr;
  gHalStats.overflow = nullptr;
  gHalStats.dpuOverflow = nullptr;
  return 0;
}

uint32_t halStats_CounterOffset(uint32_t k) {
  if (k < 32) return bkoff_offset(k % 4, kBkoffField[k / 4]);
  return k < HAL_STATS_COUNTERS ? kSingle[k - 32] : 0;
}

void halStats_TrackOverflows(tHalMacContext*, uint8_t staIdx, const uint8_t* tpeArea) {
  if (staIdx >= HAL_NUM_STA || !gHalStats.lastValue || !gHalStats.overflow) return;
  for (uint32_t k = 0; k < HAL_STATS_COUNTERS; ++k) {
    const uint32_t v = ld16(tpeArea + halStats_CounterOffset(k));
    if (v < gHalStats.lastValue[staIdx][k]) ++gHalStats.overflow[staIdx][k];
    gHalStats.lastValue[staIdx][k] = v;
  }
}

void halStats_FillPerStaTxStats(tHalMacContext* pMac, uint8_t* out, const uint8_t* a, uint8_t staIdx) {
  uint32_t sum72 = 0, sum76 = 0, sum80 = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    st32(out + 0 + 4 * i, counter(a, staIdx, i));
    st32(out + 16 + 4 * i, counter(a, staIdx, 4 + i));
    st32(out + 32 + 4 * i, counter(a, staIdx, 8 + i));
    st32(out + 56 + 4 * i, counter(a, staIdx, 12 + i));
    sum72 += counter(a, staIdx, 16 + i);
    sum76 += counter(a, staIdx, 20 + i);
    sum80 += counter(a, staIdx, 24 + i);
  }
  st32(out + 48, reg(kRegRxpDmaSend) + shared_word(pMac, 1));
  st32(out + 52, reg(kRegA98));
  st32(out + 72, sum72);
  st32(out + 76, sum76);
  st32(out + 80, sum80);
  st32(out + 84, reg(kRegRxpFcsErr) + shared_word(pMac, 3) + reg(kRegRxpBmuFail));
  st32(out + 88, reg(kRegRxpFcsErr) + shared_word(pMac, 3));
}

void halStats_FillGlobalRxStats(tHalMacContext* pMac, uint8_t* out, uint8_t staIdx) {
  st32(out + 0, reg(kReg1880) >> 16);
  st32(out + 4, reg(kRegRxpPhyMpdu) + shared_word(pMac, 0));
  halStats_FillTxRateInfo(pMac, out, staIdx);
  st32(out + 16, reg(kReg14404) + reg(kReg14408) + reg(kReg14410));
}

void __halMacHandlePEGlobalClassBStatsReq(tHalMacContext* pMac, uint8_t* out, uint8_t staIdx) {
  uint8_t dpu = 255;
  if (halTable_GetStaDpuIdx(pMac, staIdx, &dpu) != 0 || dpu == 255) {
    HAL_LOG(pMac, 3, "Cannot get the DPU index, STA index %d\n", staIdx);
    return;
  }
  fill_class_b_half(pMac, out, dpu);
  uint8_t bcast = 255;
  if (halTable_GetStaBcastDpuIdx(pMac, staIdx, &bcast) != 0 || bcast == 255) {
    HAL_LOG(pMac, 3, "Cannot get the DPU index, STA index %d\n", staIdx);
    return;
  }
  fill_class_b_half(pMac, out + 40, bcast);
}

void halStats_FillPerStaRxStats(tHalMacContext* pMac, uint8_t* out, const uint8_t* a, uint8_t staIdx) {
  st32(out + 0, (reg(kRegAduCounters1) + shared_word(pMac, 21)) >> 16 & 0xff);
  st32(out + 4, reg(kRegRxpPhyAmpdu));
  st32(out + 8, counter(a, staIdx, 32) + counter(a, staIdx, 33) + counter(a, staIdx, 34));
  st32(out + 12, reg(kRegRxpPhyMpdu) + shared_word(pMac, 0));
  st32(out + 16, reg(kRegRxpMpduInAmpdu));
  st32(out + 20, reg(kRegRxpDlmErr));
}

void halStats_FillPerStaAggrStats(tHalMacContext*, uint8_t* out, const uint8_t* a, uint8_t staIdx) {
  for (uint32_t i = 0; i < 4; ++i) st32(out + 4 * i, counter(a, staIdx, 28 + i));
  st32(out + 16, counter(a, staIdx, 35) + counter(a, staIdx, 36) + counter(a, staIdx, 37));
  st32(out + 20, counter(a, staIdx, 38) + counter(a, staIdx, 39) + counter(a, staIdx, 40));
}

void halStats_FillTxRateInfo(tHalMacContext* pMac, uint8_t* out, uint8_t staIdx) {
  const uint32_t r80 = class0_rate(pMac, staIdx, HAL_TPE_RATE_80MHZ);
  const uint32_t r40 = class0_rate(pMac, staIdx, HAL_TPE_RATE_40MHZ);
  const uint32_t r20 = class0_rate(pMac, staIdx, HAL_TPE_RATE_20MHZ);
  st32(out + 28, 0);
  uint32_t taken = HAL_RATE_ROWS;
  if (rate_matches(r80, 2, out))
    taken = r80;
  else if (rate_matches(r40, 1, out))
    taken = r40;
  else if (rate_matches(r20, 0, out))
    taken = r20;
  if (taken == HAL_RATE_ROWS) return;
  st32(out + 20, gHalRateTable[taken].phyRate * 52429u / 262144u & 0xffff);
  uint8_t bss = 0;
  int8_t dBm = 0;
  if (halTable_GetBssIndexForSta(pMac, &bss, staIdx) != 0 || halTable_IsBssValid(pMac, bss) != 0 ||
      halRate_GetMaxTxPowerdBm(pMac, bss, &dBm) != 0)
    dBm = 22;
  st32(out + 12, static_cast<uint32_t>(static_cast<int32_t>(dBm)));
}

uint32_t halStats_DelSta(tHalMacContext* pMac, uint8_t staIdx) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_NUM_STA) return 5;
  if (!gHalStats.perSta) return 0;
  tHalStaStatsRecord& r = gHalStats.perSta[staIdx];
  for (uint32_t g = 0; g < 3; ++g) {
    for (uint32_t c = 0; c < 4; ++c) {
      tHalStatsCounter& k = r.group[g][c];
      if (k.last > r.current[g][c]) ++k.overflow;
      k.last = r.current[g][c];
      gHalStats.totals[g][c] += static_cast<uint64_t>(k.overflow) << 32 | k.last;
    }
  }
  std::memset(&r, 0, sizeof r);
  return 0;
}

void halStats_ClearStaShadows(tHalMacContext* pMac, uint8_t staIdx) {
  if (halTable_IsStaValid(pMac, staIdx) != 0 || !gHalStats.lastValue || !gHalStats.overflow) return;
  std::memset(gHalStats.lastValue[staIdx], 0, sizeof gHalStats.lastValue[staIdx]);
  std::memset(gHalStats.overflow[staIdx], 0, sizeof gHalStats.overflow[staIdx]);
}

void halStats_ClearDpuStats(tHalMacContext* pMac, uint8_t dpuIdx) {
  if (!in_use_dpu(pMac, dpuIdx) || !gHalStats.dpuOverflow) return;
  std::memset(gHalStats.dpuOverflow[dpuIdx], 0, sizeof gHalStats.dpuOverflow[dpuIdx]);
}
