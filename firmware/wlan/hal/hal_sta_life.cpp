// Station add and delete across the units (encryption unit, address translation,
// transmit and receive engines, receive processor, buffer manager), the TX rate
// indices a station is given, and the firmware's station requests.
#include <cstddef>
#include <cstring>

#include "hal_cfg.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_debug.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_lbp.h"
#include "hal_life.h"
#include "hal_life_internal.h"
#include "hal_rate_table.h"
#include "hal_start_event.h"
#include "hal_stats.h"
#include "hal_table.h"
#include "hal_tdls.h"
#include "hal_table_entries.h"
#include "hal_callees.h"
#include "slm_links.h"
#include "wlan_txpwr_mgr.h"
#include "wlan_util_io.h"

using hal_bytes::ld32;
using hal_bytes::st32;

namespace {

constexpr uint16_t kNoRate = HAL_TPE_NO_RATE;
constexpr uint32_t kCfgRetry0 = 15, kCfgRetry1 = 16, kCfgRetry2 = 17;
constexpr uint32_t kChipRevisionTpeV1 = 0x20000000, kTpeV1RetryField = 136;
constexpr uint32_t kCfgFragThreshold = 14;
constexpr uint32_t kHtFragThreshold = 8000;

uint32_t set_rate(tHalMacContext* pMac, uint16_t& slot, uint16_t index) {
  if (index == kNoRate) {
    HAL_LOG(pMac, 2, "Illegal TPE rate index %d\n", index);
    return 5;
  }
  slot = index;
  return 0;
}

bool is_peer(uint8_t type) { return type == 1 || type == 4; }

// Station 41 and up, or a free entry: the table's answer.
uint8_t role_of_sta(tHalMacContext* pMac, uint8_t staIdx) { return halGetSystemRoleForSta(pMac, staIdx); }

// One rate word: TPE rate index, power index, A-MPDU density, protection mode.
uint32_t rate_word(uint32_t tpeRate, uint32_t power, uint32_t density, uint32_t protection) {
  return (tpeRate & 0x1ff) | (power & 0x1f) << 14 | (density & 0x7f) << 19 | (protection & 7) << 26;
}

uint32_t max_power(tHalMacContext* pMac, uint8_t bssIdx, uint32_t rate) {
  uint8_t p = 0;
  if (wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, bssIdx, rate, &p) != 0) return 0;
  return p;
}

}  // namespace

// --- TX rate indices -----------------------------------------------------------------------

uint32_t halSetBcnRateIdx(tHalMacContext* pMac, uint16_t i) { return set_rate(pMac, pMac->hal.life.bcnRateIdx, i); }
uint32_t halSetMulticastRateIdx(tHalMacContext* pMac, uint16_t i) {
  return set_rate(pMac, pMac->hal.life.mcastRateIdx, i);
}
uint32_t halSetNonBcnRateIdx(tHalMacContext* pMac, uint16_t i) {
  return set_rate(pMac, pMac->hal.life.nonBcnRateIdx, i);
}
uint32_t halSetNonBcnRateIdx2(tHalMacContext* pMac, uint16_t i) {
  return set_rate(pMac, pMac->hal.life.nonBcnRateIdx2, i);
}
uint16_t halGetBcnRateIdx(tHalMacContext* pMac) { return pMac->hal.life.bcnRateIdx; }
uint16_t halGetDefaultMgmtRateIndex(tHalMacContext* pMac) { return pMac->hal.life.mcastRateIdx; }
uint16_t halGetNonBcnRateIdx(tHalMacContext* pMac) { return pMac->hal.life.nonBcnRateIdx; }
uint16_t halGetNonBcnRateIdx2(tHalMacContext* pMac) { return pMac->hal.life.nonBcnRateIdx2; }

void hal_life::set_bss_rates(tHalMacContext* pMac, uint8_t bssIdx, uint16_t def, uint16_t mcast, uint32_t band) {
  const uint8_t persona = halGetBssPersona(pMac, bssIdx);
  if (persona == 2 || persona == 3) def = mcast = 8;
  halSetNonBcnRateIdx(pMac, def);
  uint16_t second = halMTU_getMode(pMac, bssIdx) == 1 ? 0 : 8;
  (void)band;
  halSetNonBcnRateIdx2(pMac, second);
  halSetMulticastRateIdx(pMac, mcast);
  const uint16_t bcn = (pMac->hal.life.connMode & 8) ? 8 : def;
  HAL_LOG(pMac, 2, "bcnRateIndex %d conMode:%d \n", bcn, pMac->hal.life.connMode);
  halSetBcnRateIdx(pMac, bcn);
}

uint32_t halMsg_UpdateRateAndTPEDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, uint32_t band) {
  tHalStaParams p{};
  uint16_t def = 0, mcast = 0;
  if (halGetDefaultAndMulticastRates(pMac, band == 0 ? 1 : band, &def, &mcast) != 0) {
    HAL_LOG(pMac, 2, "halMsg_AddBss: halGetDefaultAndMulticastRates() fail\n");
    return 5;
  }
  uint8_t bssIdx = HAL_NUM_BSSID, type = 0;
  halTable_GetBssIndexForSta(pMac, &bssIdx, staIdx);
  const uint8_t persona = bssIdx < HAL_NUM_BSSID ? halGetBssPersona(pMac, bssIdx) : 0;
  if (persona == 2 || persona == 3) def = 8;
  halSetNonBcnRateIdx(pMac, def);
  uint16_t second = bssIdx < HAL_NUM_BSSID && halMTU_getMode(pMac, bssIdx) == 1 ? 0 : 8;
  const uint32_t r = halTable_GetStaType(pMac, staIdx, &type);
  if (band == 0 && type == 0) second = 8;
  halSetNonBcnRateIdx2(pMac, second);
  halSetMulticastRateIdx(pMac, mcast);
  const uint16_t bcn = (pMac->hal.life.connMode & 8) ? 8 : def;
  HAL_LOG(pMac, 2, "bcn rate index is %d and conMode:%d \n", bcn, pMac->hal.life.connMode);
  halSetBcnRateIdx(pMac, bcn);
  std::memcpy(p.staMac, mac, 6);
  p.staIdx = staIdx;
  p.staType = 0;
  if (halTpe_addStaUpdateTPE(pMac, &p, bssIdx < HAL_NUM_BSSID ? halGetBssSystemRole(pMac, bssIdx) : 0) != 0) return 5;
  return r;
}

uint32_t halMsg_OverrideRates(tHalMacContext* pMac, uint8_t staIdx, uint16_t index) {
  HAL_LOG(pMac, 2, "Override of BCN/PrbRsp Rates to %d", index);
  halSetBcnRateIdx(pMac, index);
  halSetMulticastRateIdx(pMac, index);
  halSetNonBcnRateIdx(pMac, index);
  halSetNonBcnRateIdx2(pMac, index);
  uint8_t mac[6] = {};
  halTable_GetStaMac(pMac, staIdx, mac);
  tHalStaParams p{};
  std::memcpy(p.staMac, mac, 6);
  p.staIdx = staIdx;
  halTable_GetStaType(pMac, staIdx, &p.staType);
  return halTpe_addStaUpdateTPE(pMac, &p, role_of_sta(pMac, staIdx));
}

// --- Unit steps of the add -------------------------------------------------------------------

// Builds the station's transmit descriptor from zero and writes it.
uint32_t halTpe_addStaUpdateTPE(tHalMacContext* pMac, const tHalStaParams* p, uint8_t role) {
  uint8_t d[HAL_TPE_DESC_MAX] = {};
  const uint8_t staIdx = p->staIdx;
  uint8_t bssIdx = HAL_NUM_BSSID;
  const bool haveBss = halTable_GetBssIndexForSta(pMac, &bssIdx, staIdx) == 0 && bssIdx < HAL_NUM_BSSID;
  if (is_peer(p->staType)) {
    std::memcpy(d, p->staMac, 6);
    if (role == 1) {
      std::memcpy(d + 6, p->bssId, 6);
      st32(d + 0x14, ld32(d + 0x14) | 1u << 27);
    } else {
      uint8_t self = 0;
      if (halTable_GetBssSelfStaIdxForBss(pMac, p->bssIdx, &self) != 0 || halTable_GetStaMac(pMac, self, d + 6) != 0) {
        HAL_LOG(pMac, 2, "halTable_GetBssSelfStaIdxForBss() failed for bssIdx %d\n", p->bssIdx);
        return 5;
      }
      if (role == 6) HAL_LOG(pMac, 2, "Multi system role for sta %d\n", staIdx);
      if (role == 3) st32(d + 0x14, ld32(d + 0x14) | 1u << 26);
    }
  }
  const uint32_t r0 = halCfg_Value(pMac, kCfgRetry0), r1 = halCfg_Value(pMac, kCfgRetry1),
                 r2 = halCfg_Value(pMac, kCfgRetry2);
  HAL_LOG(pMac, 4, "retry zero =  %d\n", r0);
  HAL_LOG(pMac, 4, "retry one =  %d\n", r1);
  HAL_LOG(pMac, 4, "retry two =  %d\n", r2);
  st32(d + 0x0c, (r0 & 0xf) | (r1 & 0xf) << 4 | (r2 & 0xf) << 8);
  // The first descriptor layout (chip revision 0x20000000) also takes the third
  // limit into both 6-bit fields of its 16-bit value at byte 136.
  if (halGetChipRevision(pMac) == kChipRevisionTpeV1)
    hal_bytes::st16(d + kTpeV1RetryField, static_cast<uint16_t>((r2 & 0x3f) | (r2 & 0x3f) << 6));
  st32(d + 0x10, p->staType == 0 ? 0x115555u : 0x100000u);
  st32(d + 0x14, ld32(d + 0x14) & ~0x1ffffffu);
  if (p->staType == 0) {
    st32(d + 0x58, 6);
    std::memcpy(d + 6, p->staMac, 6);
  }
  halTable_SetStaAddByte(pMac, staIdx, p->ampduDensity);
  const tHalLifeState& L = pMac->hal.life;
  const bool peer11b = p->staType == 1 && p->opRateMode == 3;
  const uint16_t bdRates[3] = {peer11b ? uint16_t{0} : L.mcastRateIdx, peer11b ? uint16_t{0} : L.nonBcnRateIdx,
                               peer11b ? uint16_t{0} : L.nonBcnRateIdx2};
  const uint8_t pwrBss = haveBss ? bssIdx : static_cast<uint8_t>(HAL_NUM_BSSID);
  for (uint32_t c = 0; c < 3; ++c) {
    uint32_t density = 0;
    const uint32_t tpe = halRate_HalRate2TpeRate(bdRates[c]);
    halTpe_GetStaRateQuarter(pMac, bdRates[c], &density, p->ampduDensity);
    uint32_t power = max_power(pMac, pwrBss, bdRates[c]);
    if (pMac->hal.hostHalVersion > 0x200 && haveBss) {
      uint32_t bandPower = 0;
      if (halTable_GetBssValueForBand(pMac, L.band, &bandPower) == 0 && bandPower < power) power = bandPower;
    }
    st32(d + 0x30 + 4 * c, rate_word(tpe, power, density, 0));
  }
  for (uint32_t c = 0; c < 3; ++c) {
    uint32_t density = 0, policy = 0;
    const uint32_t tpe = halRate_HalRate2TpeRate(L.nonBcnRateIdx);
    halTpe_GetStaRateQuarter(pMac, L.nonBcnRateIdx, &density, p->ampduDensity);
    halRate_GetProtPolicyForRate(pMac, staIdx, 0, 0, L.nonBcnRateIdx, &policy);
    const uint32_t w = rate_word(tpe, max_power(pMac, pwrBss, L.nonBcnRateIdx), density, policy);
    st32(d + 0x18 + 4 * c, w);
    st32(d + 0x24 + 4 * c, w);
    st32(d + 0x7c + 4 * c, w);
  }
  st32(d + 0x40, (ld32(d + 0x40) & ~(7u << 28)) | (p->maxAmpduSize & 7u) << 28);
  if (p->dataWait && haveBss) {
    uint8_t aifsn[4] = {};
    if (halMTU_GetAcAifsn(pMac, halMTU_getMode(pMac, bssIdx), aifsn) == 0) {
      const int32_t cycles = (120 * static_cast<int32_t>(aifsn[0]) - 150) / 4;
      st32(d + 0x3c, (ld32(d + 0x3c) & ~0xfffu) | (static_cast<uint32_t>(cycles) & 0xfff));
    }
  }
  return halTpe_SetStaDesc(pMac, staIdx, d) == 0 ? 0 : 5;
}

uint32_t halMsg_addStaUpdateRPE(tHalMacContext* pMac, uint8_t staIdx, uint8_t update) {
  if (staIdx >= HAL_RPE_STATIONS || update) return 0;
  for (uint8_t q = 0; q < HAL_RPE_QUEUES; ++q) halRpe_QueueCtrl(pMac, staIdx, q, 0);
  uint8_t desc[HAL_RPE_STA_DESC] = {};
  if (halRpe_cfgStaDesc(pMac, staIdx, desc) != 0) HAL_LOG(pMac, 2, "halRpe_cfgStaDesc() fail\n");
  for (uint8_t q = 0; q < HAL_RPE_QUEUES; ++q) halRpe_QueueCtrl(pMac, staIdx, q, 1);
  return 0;
}

namespace {

// What a new station's add took, released again when a later step fails.
struct AddTaken {
  bool entry = false, member = false, dpu = false, uma = false, rxp = false;
};

uint32_t dpu_step(tHalMacContext* pMac, tHalStaParams* p, uint8_t role, AddTaken& taken) {
  const uint8_t sta = p->staIdx, bss = p->bssIdx;
  uint8_t bssDpu = 255, bssMgmt = 255;
  if (halTable_GetBssDpuIdx(pMac, bss, &bssDpu) != 0 || halTable_GetBssMgmtDpuIdx(pMac, bss, &bssMgmt) != 0) {
    HAL_LOG(pMac, 2, "halTable_GetBssDpuIdx() failed\n");
    return 5;
  }
  uint8_t own = 255;
  if (p->staType == 0 || (p->staType == 2 && (role == 2 || role == 4 || role == 5))) {
    own = bssDpu;
    halTable_SetStaBcastDpuIdx(pMac, sta, bssDpu);
    halTable_SetStaBcastMgmtDpuIdx(pMac, sta, bssDpu);
  } else {
    if (halTable_GetStaDpuIdx(pMac, sta, &own) != 0) {
      HAL_LOG(pMac, 2, "halTable_GetStaDpuIdx() failed\n");
      return 5;
    }
    if (own == 255) {
      if (halDpu_AllocId(pMac, &own) != 0) {
        HAL_LOG(pMac, 2, "halDpu_AllocId() fail\n");
        return 5;
      }
      taken.dpu = true;
    }
    halTable_SetStaBcastDpuIdx(pMac, sta, bssDpu);
    halTable_SetStaBcastMgmtDpuIdx(pMac, sta, bssMgmt);
  }
  if (p->staType != 0) {
    uint32_t threshold = halCfg_Value(pMac, kCfgFragThreshold);
    if (p->htCapable) {
      HAL_LOG(pMac, 4, "11N Disable Fragmentation\n");
      threshold = kHtFragThreshold;
    }
    halDpu_SetFragThreshold(pMac, own, static_cast<uint16_t>(threshold));
  }
  halTable_SetStaDpuIdx(pMac, sta, own);
  if (p->updateSta && p->staType != 4 && halDpu_ClearEncryptMode(pMac, own) != 0) {
    HAL_LOG(pMac, 2, "halDpu_SetDescriptorAttributes() failed for UnicastdpuIdx %d\n", own);
    return 5;
  }
  return 0;
}

void fill_uma(uint8_t* d, uint8_t staIdx, uint8_t sig, uint8_t wmm, uint8_t role, uint8_t type) {
  std::memset(d, 0, HAL_ADU_UMA_DESC);
  d[2] = static_cast<uint8_t>(1 | (sig & 7) << 1);
  d[8] = wmm ? 0x88 : 0x08;
  uint8_t bits = 0;
  if (role == 1) bits = 2;
  if (role == 3) bits = type == 4 ? 0 : 1;
  if (role == 4 || role == 5) bits = 3;
  d[9] = bits;
  d[10] = staIdx;
}

uint32_t adu_step(tHalMacContext* pMac, const tHalStaParams* p, uint8_t role, AddTaken& taken) {
  const uint8_t sta = p->staIdx;
  if (!is_peer(p->staType)) return 0;
  if (sta >= 16) {
    HAL_LOG(pMac, 2, "Skip adding VSTA %d to UMA", sta);
    return 0;
  }
  uint8_t sig = 0, dpu = 255, uma = 255;
  halTable_GetStaDpuIdx(pMac, sta, &dpu);
  if (halDpu_GetSignature(pMac, dpu, &sig) != 0) {
    HAL_LOG(pMac, 2, "Sta signature not found\n");
    return 5;
  }
  HAL_LOG(pMac, 4, "WMM=%d\n", p->wmmEnabled);
  HAL_LOG(pMac, 4, "STA MAC=%x%x%x%x%x%x\n", p->staMac[0], p->staMac[1], p->staMac[2], p->staMac[3], p->staMac[4],
          p->staMac[5]);
  if (halTable_GetStaUmaIdx(pMac, sta, &uma) != 0) {
    HAL_LOG(pMac, 2, "Unable to retrieve umaIdx for sta%d\n", sta);
    return 5;
  }
  if (uma == 255) {
    if (halUMA_AllocId(pMac, &uma) != 0) {
      HAL_LOG(pMac, 2, "UMA programming failed, uma table full\n");
      return 5;
    }
    HAL_LOG(pMac, 4, "UMA programming allocated %d\n", uma);
    taken.uma = true;
    halTable_SetStaUmaIdx(pMac, sta, uma);
  }
  uint8_t d[HAL_ADU_UMA_DESC];
  fill_uma(d, sta, sig, p->wmmEnabled, role, p->staType);
  if (halAdu_SetUmaStaDesc(pMac, uma, d) != 0) {
    HAL_LOG(pMac, 2, "UMA programming failed\n");
    return 5;
  }
  const uint8_t* m = p->staMac;
  const uint32_t low = ld32(m), high = static_cast<uint32_t>(m[4]) | static_cast<uint32_t>(m[5]) << 8;
  if ((role == 3 || role == 4) && p->staType != 4) {
    if (halAdu_WriteUmaDefaultMacAddr(pMac, high, low, sta, p->bssIdx) != 0) {
      HAL_LOG(pMac, 2, "UMA Default MAC address programming failed\n");
      return 5;
    }
  } else {
    if (role != 3 && role != 4) {
      const uint8_t* b = p->bssId;
      halAdu_WriteUmaDefaultMacAddr(pMac, static_cast<uint32_t>(b[4]) | static_cast<uint32_t>(b[5]) << 8, ld32(b), sta,
                                    p->bssIdx);
    }
    halAdu_WriteUmaEntry(pMac, low, high, uma);
  }
  return 0;
}

uint32_t fw_step(tHalMacContext* pMac, const tHalStaParams* p, uint8_t role) {
  if (role == 3 && p->staType == 0) {
    uint8_t power = 0;
    const uint16_t rate = pMac->hal.life.nonBcnRateIdx;
    const uint32_t g = wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, p->bssIdx, rate, &power);
    if (g != 0) HAL_LOG(pMac, 2, "Get power idx failed - %d", g);
    const uint32_t r = halPS_PreparePsPoll(pMac, p->staIdx, rate, power);
    if (r != 0) HAL_LOG(pMac, 2, "halPS_PreparePsPoll failed - 0x%x", r);
    const uint32_t li = halPS_SetListenIntervalParam(halPS_GetContext(pMac), p->listenInterval);
    if (li != 0) HAL_LOG(pMac, 2, "halPS_SetListenIntervalParam failed - 0x%x", li);
    return li;
  }
  if (role == 3 && p->staType == 1) {
    uint8_t own[6];
    halCfg_GetStaMac(pMac, own);
    const uint32_t r = halPS_SetPeerParams(pMac, p->staIdx, own);
    if (r != 0) HAL_LOG(pMac, 2, "halPS_SetPeerParams - 0x%x", r);
    return r;
  }
  HAL_LOG(pMac, 4, "halMsg_addStaUpdateFW: Not in STA role in Infra BSS. Bypass FW cfg update\n");
  return 0;
}

// A station's unicast, broadcast and broadcast-management descriptors with their signatures.
struct DpuSet {
  uint8_t idx[3] = {255, 255, 255};
  uint8_t sig[3] = {};
};
DpuSet read_dpu_set(tHalMacContext* pMac, uint8_t sta) {
  DpuSet d;
  halTable_GetStaDpuIdx(pMac, sta, &d.idx[0]);
  halTable_GetStaBcastDpuIdx(pMac, sta, &d.idx[1]);
  halTable_GetStaBcastMgmtDpuIdx(pMac, sta, &d.idx[2]);
  for (int i = 0; i < 3; ++i) halDpu_GetSignature(pMac, d.idx[i], &d.sig[i]);
  return d;
}

uint32_t rxp_step(tHalMacContext* pMac, const tHalStaParams* p, uint8_t role, AddTaken& taken) {
  const uint8_t sta = p->staIdx;
  if ((sta >= 16 && sta <= 40) || p->updateSta) {
    HAL_LOG(pMac, 2, "Skip adding VSTA %d to RXP", sta);
    return 0;
  }
  const DpuSet ds = read_dpu_set(pMac, sta);
  const uint8_t dpu = ds.idx[0], bc = ds.idx[1], mg = ds.idx[2], s0 = ds.sig[0], s1 = ds.sig[1], s2 = ds.sig[2];
  const uint32_t flag = (p->rxpFlags[0] | p->rxpFlags[1] | p->rxpFlags[2] | p->rxpFlags[3]) ? 1 : 0;
  const uint32_t rxpRole = p->staType == 0 ? 0 : (role == 2 && p->staType == 2 ? 2 : 1);
  const uint32_t r = halRxp_AddEntry(pMac, sta, p->staMac, rxpRole, 0, dpu, bc, mg, s0, s1, s2,
                                     halGetDriverTypeByte(pMac), 0, flag);
  if (r != 0) {
    HAL_LOG(pMac, 2, "halRxp_addEntry failed, status = %x", r);
    return r;
  }
  taken.rxp = true;
  return 0;
}

void release_taken(tHalMacContext* pMac, const tHalStaParams* p, const AddTaken& taken) {
  const uint8_t sta = p->staIdx;
  if (taken.rxp) halRxp_DelEntry(pMac, p->staMac);
  uint8_t v = 255;
  if (taken.uma && halTable_GetStaUmaIdx(pMac, sta, &v) == 0 && v < HAL_ADU_UMA_ENTRIES) {
    uint8_t d[HAL_ADU_UMA_DESC] = {};
    halAdu_SetUmaStaDesc(pMac, v, d);
  }
  if (taken.dpu && halTable_GetStaDpuIdx(pMac, sta, &v) == 0 && v != 255) halDpu_ReleaseDescriptor(pMac, v);
  if (taken.member) halTable_BssDelSta(pMac, p->bssIdx, sta);
  if (taken.entry) halTable_ClearSta(pMac, sta);
}

// The IBSS BSS station's rate set: the station's own rates with the mode capped at 6, in
// the host rate set's layout (rate adaptation reads the HT MCS set and the maximum data
// rate at their places, here zero).
struct tIbssRateSet {
  uint32_t opRateMode;
  uint16_t rates11b[4];
  uint16_t ratesOfdm[8];
  uint8_t companion;
  uint8_t reserved[11];
  uint8_t htMcsSet[16];
  uint16_t maxDataRate;
  uint16_t vhtMaps[4];
};
static_assert(offsetof(tIbssRateSet, htMcsSet) == 40 && offsetof(tIbssRateSet, maxDataRate) == 56 &&
                  sizeof(tIbssRateSet) == 68,
              "the IBSS rate set has the host rate set's layout");

void and_peer_rates(tHalMacContext* pMac, uint8_t bssIdx, uint8_t except) {
  uint8_t bssSta = 255;
  for (uint8_t i = 0; i < HAL_NUM_STA; ++i) {
    uint8_t t = 255, b = 2;
    if (halTable_IsStaValid(pMac, i) != 0 || halTable_GetStaType(pMac, i, &t) != 0 || t != 2) continue;
    if (halTable_GetBssIndexForSta(pMac, &b, i) == 0 && b == bssIdx) bssSta = i;
  }
  if (bssSta == 255) return;
  uint32_t valid[9], supported[9];
  halMacRaGetRateBitmaps(pMac, bssSta, valid, supported);
  for (uint8_t i = 0; i < HAL_NUM_STA; ++i) {
    uint8_t t = 255, b = 2;
    if (i == except || halTable_IsStaValid(pMac, i) != 0 || halTable_GetStaType(pMac, i, &t) != 0 || t == 2) continue;
    if (halTable_GetBssIndexForSta(pMac, &b, i) != 0 || b != bssIdx) continue;
    uint32_t v[9], s[9];
    halMacRaGetRateBitmaps(pMac, i, v, s);
    for (int w = 0; w < 9; ++w) {
      valid[w] &= v[w] & s[w];
      if (except == 255)
        HAL_LOG(pMac, 4, "ADDPEERRATE %d bssid %d this %d idx %d v %08x", bssSta, bssIdx, i, w, valid[w]);
      else
        HAL_LOG(pMac, 4, "DELETE PEERRATE %d bssid %d this %d idx %d v %08x", bssSta, bssIdx, i, w, valid[w]);
    }
  }
  halMacRaSetValidRateBitmap(pMac, bssSta, valid);
}

uint32_t ra_and_fw(tHalMacContext* pMac, tHalStaParams* p, uint8_t role) {
  const uint8_t sta = p->staIdx, bss = p->bssIdx;
  static tIbssRateSet ibssRates;
  const void* rateSet = &p->opRateMode;
  uint8_t flags = 0, vhtFlags = 0;
  if (role == 2 && p->staType == 2) {
    ibssRates = tIbssRateSet{};
    ibssRates.opRateMode = p->opRateMode > 6 ? 6 : p->opRateMode;
    std::memcpy(ibssRates.rates11b, p->rates11b, sizeof ibssRates.rates11b);
    std::memcpy(ibssRates.ratesOfdm, p->ratesOfdm, sizeof ibssRates.ratesOfdm);
    ibssRates.companion = 0x80;
    rateSet = &ibssRates;
    flags = static_cast<uint8_t>((p->htFlag27 & 1) << 2);
  } else {
    flags = p->txChannelWidthSet & 1;
    if (p->htCapable) {
      flags |= static_cast<uint8_t>((p->htFlag27 & 1) << 2 | (p->htFlag26 & 1) << 3);
      if (p->mcs[0] | p->mcs[1] | p->mcs[2] | p->mcs[3]) flags |= 2;
    }
    flags |= static_cast<uint8_t>((p->shortPreamble & 1) << 4);
    HAL_LOG(pMac, 4, "HT txChannelWidthSet %d\n", p->txChannelWidthSet);
    if (hal_life::extended_block(pMac)) {
      vhtFlags = p->vhtTxChannelWidthSet;
      HAL_LOG(pMac, 4, "vhtTxChannelWidthSet %d\n", p->vhtTxChannelWidthSet);
    }
  }
  if (halMacRaStaInit(pMac, sta, rateSet, flags, vhtFlags) == 1) return 5;
  if (p->staType == 0 && bss < HAL_NUM_BSSID) {
    const bool ibss = role == 2;
    halMacRaStaAdd(pMac, sta, 0);
    halFW_AddStaReq(pMac, sta, ibss ? 0 : 1, 0, p->fwValue, p->updateSta);
    for (uint8_t i = 0; i < HAL_NUM_STA; ++i) {
      uint8_t b = 2;
      if (i != sta && halTable_IsStaValid(pMac, i) == 0 && halTable_GetBssIndexForSta(pMac, &b, i) == 0 && b == bss)
        halMacRaInitStaByIdx(pMac, i);
    }
  } else if (p->staType == 1 && role == 2) {
    HAL_LOG(pMac, 4, "ADDPEER %d bss %d", sta, bss);
    and_peer_rates(pMac, bss, 255);
  } else if (role == 2 && p->staType == 2) {
    halMacRaStaAdd(pMac, sta, 2);
    halFW_AddStaReq(pMac, sta, 1, 0, p->fwValue, p->updateSta);
    halMacRaStaReset(pMac, sta);
  }
  if (is_peer(p->staType)) {
    halMacRaStaAdd(pMac, sta, 1);
    halFW_AddStaReq(pMac, sta, 0, 1, p->fwValue, p->updateSta);
  }
  return 0;
}

}  // namespace

// --- Station add ----------------------------------------------------------------------------

uint32_t halMsg_AddStaHelper(tHalMacContext* pMac, tHalStaParams* p, tHalAddStaResult* result) {
  AddTaken taken;
  uint32_t status = 0;
  halDisableCcuWlanIrq();
  const uint8_t* m = p->staMac;
  const uint8_t* b = p->bssId;
  HAL_LOG(pMac, 2, "StaMac: %x %x %x %x %x %x, BSSID: %x %x %x %x %x %x \n", m[0], m[1], m[2], m[3], m[4], m[5], b[0],
          b[1], b[2], b[3], b[4], b[5]);
  auto done = [&](uint32_t s) {
    if (s != 0 && !p->updateSta) release_taken(pMac, p, taken);
    if (result) result->status = s;
    halEnableCcuWlanIrq();
    return s;
  };
  uint8_t bssIdx = HAL_NUM_BSSID;
  if (halTable_FindBssidByAddr(pMac, p->bssId, &bssIdx) != 0) {
    HAL_LOG(pMac, 2, "halTable_FindBssidByAddr() fail\n");
    return done(13);
  }
  uint8_t sta = p->staIdx;
  if (sta == 255) {
    status = halTable_GetStaId(pMac, p->staType, p->bssId, p->staMac, &sta, p->htCapable);
    if (status == 12 && p->updateSta == 1) {
      HAL_LOG(pMac, 2, "Update existing sta %d", sta);
    } else if (status != 0) {
      HAL_LOG(pMac, 2, "halTable_GetStaId() fail with return code = %d\n", status);
      return done(status);
    } else {
      taken.entry = true;
    }
  } else if (halTable_IsStaValid(pMac, sta) != 0) {
    // An index other than 255 must name a station of the table.
    HAL_LOG(pMac, 2, "Invalid sta index %d\n", sta);
    return done(7);
  }
  p->staIdx = sta;
  p->bssIdx = bssIdx;
  tHalStaEntry* e = halGetStaTableGetStaInfo(sta);
  uint8_t selfIdx = 255;
  halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &selfIdx);
  halTable_SetStaIdx2(pMac, sta, selfIdx);
  halTable_SetStaBssIdx(pMac, sta, bssIdx);
  halTable_SetStaType(pMac, sta, p->staType);
  halTable_SetStaAssocId(pMac, sta, p->assocId);
  halTable_SetStaHtCap(pMac, sta, p->htCapable, p->htValue);
  if (hal_life::extended_block(pMac) && p->staType != 2) halTable_SetStaCapBits(pMac, sta, p->extFlags);
  e->listenInterval = p->listenInterval;
  halTable_SetStaQos(pMac, sta, p->wmmEnabled || p->htCapable);
  const uint8_t role = halGetBssSystemRole(pMac, bssIdx);
  if (is_peer(p->staType)) {
    if (!p->updateSta) {
      if (halTable_BssAddSta(pMac, bssIdx, sta) != 0) {
        HAL_LOG(pMac, 2, "halTable_BssAddSta() fail\n");
        return done(5);
      }
      taken.member = true;
    }
    if (p->staType == 1 && (role == 2 || role == 4 || role == 5)) {
      halTable_SetStaParamWord(pMac, sta, p->opRateMode);
      HAL_LOG(pMac, 4, "opRateMode=%d\n", p->opRateMode);
    }
  }
  if ((status = dpu_step(pMac, p, role, taken)) != 0) {
    HAL_LOG(pMac, 2, "halMsg_addStaDpuRelatedProcessing failed - %x", status);
    return done(status);
  }
  PwrSaveUtility_EnterLock();
  status = halTpe_addStaUpdateTPE(pMac, p, role);
  PwrSaveUtility_ExitLock();
  if (status != 0) {
    HAL_LOG(pMac, 2, "halMsg_addStaUpdateTPE failed - %x", status);
    return done(status);
  }
  if (hal_life::extended_block(pMac)) {
    HAL_LOG(pMac, 4, "vhtCapable=%d systemRole=%d param->staType=%d\n", p->vhtCapable, role, p->staType);
    if (p->vhtCapable && (is_peer(p->staType) || (p->staType == 0 && role == 3))) {
      HAL_LOG(pMac, 4, "StaIdx=%d\n", sta);
      halTpe_SetGidSel(pMac, sta);
    }
    HAL_LOG(pMac, 4, "[TxBF] vhtTxBFEnabled %d,vhtCapable %d,systemRole %d,staType %d,", (p->extFlags >> 2) & 1,
            p->vhtCapable, role, p->staType);
    if (p->vhtCapable && (p->extFlags & 4) && role == 3 && p->staType == 1) halTpe_AddBeamForming(pMac, sta, bssIdx);
    if (halMsg_GetHostWlanFeatCaps(41) && halMsg_GetFwWlanFeatCaps(41))
      e->muMimo = (p->extFlags >> 3) & 1;
  }
  if (halGetDriverTypeByte(pMac) != 0 && (status = adu_step(pMac, p, role, taken)) != 0) {
    HAL_LOG(pMac, 2, "halMsg_addStaUpdateADU failed - %x", status);
    return done(status);
  }
  halMsg_addStaUpdateRPE(pMac, sta, p->updateSta);
  if ((status = fw_step(pMac, p, role)) != 0) {
    HAL_LOG(pMac, 2, "halMsg_addStaUpdateFW failed - %x", status);
    return done(status);
  }
  PwrSaveUtility_EnterLock();
  if (role == 1 || (role == 3 && p->staType == 4))
    status = halBmu_UpdateStaBMUApMode(pMac, sta, p->apPsValue1, p->apPsValue2, 0);
  else
    status = halBmu_sta_enable_disable_control(pMac, sta, 1);
  PwrSaveUtility_ExitLock();
  if (status != 0) return done(status);
  if (!(sta >= 16 && sta <= 40) && (status = rxp_step(pMac, p, role, taken)) != 0) return done(status);
  if ((status = ra_and_fw(pMac, p, role)) != 0) return done(status);
  if (p->staType != 4) halRxp_UpdateBssRxpMode(pMac, bssIdx);
  if (!p->updateSta && p->staType != 0) ++pMac->hal.life.staCount;
  if (pMac->hal.life.snapshotSwitch && sta < 16) {
    uint8_t word[4];
    if (halTpe_ReadStaDescPart(pMac, sta, 0x14, word, 4) == 0) {
      const uint32_t w = ld32(word);
      hal_life::snapshot_ampdu(pMac, sta, (w >> 6) & 0x7ffff);
      st32(word, w & ~(0x7ffffu << 6));
      halTpe_WriteStaDescPart(pMac, sta, 0x14, word, 4);
    }
  }
  const DpuSet ds = read_dpu_set(pMac, sta);
  const uint8_t dpu = ds.idx[0], bc = ds.idx[1], mg = ds.idx[2], s0 = ds.sig[0], s1 = ds.sig[1], s2 = ds.sig[2];
  if (result) {
    result->staIdx = sta;
    result->bssIdx = bssIdx;
    result->dpuIndex = dpu;
    result->bcastDpuIndex = bc;
    result->bcastMgmtDpuIdx = mg;
    result->ucUcastSig = s0;
    result->ucBcastSig = s1;
    result->ucMgmtSig = s2;
  }
  e->signature = static_cast<uint8_t>((e->signature & 0xf0) | (s0 & 0x0f));
  HAL_LOG(pMac, 2,
          "staIdx %d bssIdx %d dpuIndex %d bcastDpuIndex %d bcastMgmtDpuIdx %d ucUcastSig %d ucBcastSig %d ucMgmtSig "
          "%d",
          sta, bssIdx, dpu, bc, mg, s0, s1, s2);
  std::memcpy(e->bssid, p->bssId, 6);
  halMsg_LbpAddSta(pMac, sta);
  return done(0);
}

// --- Station delete -------------------------------------------------------------------------

uint32_t halMsg_DelStaHelper(tHalMacContext* pMac, uint8_t* staIdxp) {
  const uint8_t sta = *staIdxp;
  PwrSaveUtility_EnterLock();
  auto leave = [&](uint32_t s) {
    PwrSaveUtility_ExitLock();
    return s;
  };
  HAL_LOG(pMac, 2, "STA #%d\n", sta);
  uint8_t type = 255;
  if (halTable_IsStaValid(pMac, sta) != 0) {
    HAL_LOG(pMac, 2, "Invalid sta index %d\n", sta);
    return leave(7);
  }
  if (halTable_GetStaType(pMac, sta, &type) != 0) {
    HAL_LOG(pMac, 2, "Invalid sta index %d", sta);
    return leave(7);
  }
  WLAN_Util_RegWrite(0xfb082134, 0);
  if (type == 4) {
    HAL_LOG(pMac, 2, "**** Sending TDLS TEAR DOWN **** ");
    halFW_SendTdlsLinkTeardownMsg(pMac, sta);
  }
  HAL_LOG(pMac, 2, "STADEL #%d %d \n", sta, type);
  uint8_t bss = HAL_NUM_BSSID;
  halTable_GetBssIndexForSta(pMac, &bss, sta);
  const uint8_t role = bss < HAL_NUM_BSSID ? halGetBssSystemRole(pMac, bss) : 0;
  if (type == 1 && role == 2 && bss < HAL_NUM_BSSID) {
    HAL_LOG(pMac, 2, "STADEL PEER #%d\n", sta);
    HAL_LOG(pMac, 2, "STABSS PEER #%d\n", bss);
    and_peer_rates(pMac, bss, sta);
  }
  if (type == 0) {
    if (halBmu_sta_enable_disable_control(pMac, sta, 3) != 0 || halBmu_sta_enable_disable_control(pMac, sta, 1) != 0)
      return leave(5);
    halTable_SetStaDpuIdx(pMac, sta, 0);
    halTable_SetStaBcastDpuIdx(pMac, sta, 0);
    halTable_SetStaBcastMgmtDpuIdx(pMac, sta, 0);
    uint8_t mac[6] = {};
    uint32_t r = halTable_GetStaMac(pMac, sta, mac);
    if (r != 0) {
      HAL_LOG(pMac, 2, "Failed at halTable_GetStaMac()  %X \n", r);
      return leave(r);
    }
    uint32_t band = 0;
    const uint8_t persona = bss < HAL_NUM_BSSID ? halGetBssPersona(pMac, bss) : 255;
    if (bss < HAL_NUM_BSSID && (persona == 0 || persona == 1))
      band = halUtil_ClassifyChannel(pMac->hphy.curChannel);
    else if (persona == 2 || persona == 3)
      band = 2;
    if ((r = halMsg_UpdateRateAndTPEDesc(pMac, sta, mac, band)) != 0) {
      HAL_LOG(pMac, 2, "Unable to update TPE");
      return leave(r);
    }
    if (bss < HAL_NUM_BSSID && persona == 0 && halMTU_getMode(pMac, bss) == 1) {
      halSetNonBcnRateIdx2(pMac, 8);
      tHalStaParams p{};
      std::memcpy(p.staMac, mac, 6);
      p.staIdx = sta;
      halTpe_addStaUpdateTPE(pMac, &p, role);
    }
  } else {
    uint8_t dpu = 255, bc = 255, mg = 255, bssDpu = 255, bssMgmt = 255;
    halTable_GetStaDpuIdx(pMac, sta, &dpu);
    halTable_GetStaBcastDpuIdx(pMac, sta, &bc);
    halTable_GetStaBcastMgmtDpuIdx(pMac, sta, &mg);
    if (bss >= HAL_NUM_BSSID) HAL_LOG(pMac, 2, "Unable to get BSSIDX");
    if (halTable_GetBssDpuIdx(pMac, bss, &bssDpu) != 0) HAL_LOG(pMac, 2, "Unable to get BSS DPU Index");
    halTable_GetBssMgmtDpuIdx(pMac, bss, &bssMgmt);
    if (dpu == 255) {
      HAL_LOG(pMac, 3, "No DPU associated with sta %d!\n", sta);
    } else if (dpu != bssDpu && halDpu_ReleaseDescriptor(pMac, dpu) != 0) {
      HAL_LOG(pMac, 2, "Cannot releae DPU descriptor for sta %d!\n", sta);
    }
    halTable_SetStaDpuIdx(pMac, sta, 255);
    if (bc != 255 && bc != bssDpu && bc != dpu) halDpu_ReleaseDescriptor(pMac, bc);
    if (mg == 255) {
      HAL_LOG(pMac, 3, "No Mgmt DPU associated with sta %d!\n", sta);
    } else if (mg != bssMgmt && mg != bssDpu && mg != dpu && halDpu_ReleaseDescriptor(pMac, mg) != 0) {
      HAL_LOG(pMac, 2, "Cannot releae Mgmt DPU descriptor for sta %d!\n", sta);
    }
    if (role == 2 || role == 4 || role == 5) halTable_SetStaParamWord(pMac, sta, 0x7FFFFFFF);
    if (is_peer(type)) hal_life::release_sta_sessions(pMac, sta);
    if (role == 3) halRxp_ResetJoinFilterRegs(pMac, 0);
    if (halBmu_sta_enable_disable_control_delsta(pMac, sta) != 0) {
      HAL_LOG(pMac, 2, "Unable to update BMU");
      return leave(5);
    }
    uint8_t uma = 255;
    if (halTable_GetStaUmaIdx(pMac, sta, &uma) == 0 && uma != 255) {
      if (hal_life::del_sta_update_adu(pMac, sta, type, uma) != 0) {
        HAL_LOG(pMac, 2, "Unable to update ADU/UMA");
        return leave(6);
      }
      halTable_SetStaUmaIdx(pMac, sta, 255);
      if (type == 4 || role != 3) halAdu_WriteUmaEntry(pMac, 0, 0, uma);
    }
    uint8_t mac[6] = {};
    halTable_GetStaMac(pMac, sta, mac);
    const uint32_t rx = halRxp_DelEntry(pMac, mac);
    if (rx != 0) HAL_LOG(pMac, 2, "Failed at halRxp_DelEntry()  %X \n", rx);
    halMacRaStaDel(pMac, sta);
    const uint32_t fw = halFW_DelStaReq(pMac, sta);
    halTable_ClearSta(pMac, sta);
    if (role == 1 && bss < HAL_NUM_BSSID && halTable_BssHasMembers(pMac, bss) == 0 && ApConfigBcastQueue)
      ApConfigBcastQueue(bss, 1, 0);
    if (fw != 0) {
      HAL_LOG(pMac, 2, "halFW_DelStaReq failed for station id %d", sta);
      return leave(fw);
    }
    // The deleted peer's descriptor alone: no other station's PM bit changes.
    if (type == 1 && slmPmUpdateStaPmState) slmPmUpdateStaPmState(0, sta, sta);
  }
  if (sta < HAL_RPE_STATIONS) {
    for (uint8_t q = 0; q < HAL_RPE_QUEUES; ++q) halRpe_QueueCtrl(pMac, sta, q, 0);
  }
  halStats_DelSta(pMac, sta);
  if (type != 0 && pMac->hal.life.staCount) --pMac->hal.life.staCount;
  return leave(0);
}

uint32_t hal_life::del_sta_update_adu(tHalMacContext* pMac, uint8_t staIdx, uint8_t type, uint8_t uma) {
  (void)staIdx;
  if (!is_peer(type)) return 0;
  if (uma >= HAL_ADU_UMA_ENTRIES) {
    HAL_LOG(pMac, 2, "UMA delete programming failed, umaIdx %d\n", uma);
    return 6;
  }
  uint8_t d[HAL_ADU_UMA_DESC];
  std::memcpy(d, pMac->hal.adu.umaDesc[uma], HAL_ADU_UMA_DESC);
  d[2] = static_cast<uint8_t>(d[2] & ~1);
  return halAdu_SetUmaStaDesc(pMac, uma, d);
}

// --- Firmware station requests ----------------------------------------------------------------

uint32_t halFW_AddStaReq(tHalMacContext* pMac, uint8_t staIdx, uint8_t a, uint8_t b, uint8_t fwValue,
                         uint8_t update) {
  HAL_LOG(pMac, 4, "AddSta FW %d %d %d %d %d", staIdx, a, b, fwValue, update);
  if (tHalStaEntry* e = halGetStaTableGetStaInfo(staIdx)) e->updateFlag = update ? 1 : 0;
  // The first flag marks the add of a BSS's own station: the link manager then
  // tells rate adaptation of the BSS.
  if (Common_AddSta) Common_AddSta(staIdx, a);
  return 0;
}

uint32_t halFW_DelStaReq(tHalMacContext* pMac, uint8_t staIdx) {
  HAL_LOG(pMac, 4, "DelSta FW %d", staIdx);
  if (Common_DelSta) Common_DelSta(staIdx);
  return 0;
}
