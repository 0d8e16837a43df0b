// Rate adaptation's station side in the HAL (see hal_ra_sta.h).
#include "hal_ra_sta.h"

#include <cstddef>
#include <cstring>

#include "hal_cfg.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_ra_ctx.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wlan_log.h"

uint8_t gHalRaLogSetting;

namespace {

constexpr const char* kLogSource = "halRaSta";
constexpr uint32_t kCfgFixedRate = 18, kCfgMirvek = 64;
constexpr uint32_t kFeatVht = 2;
constexpr uint32_t kNone = HAL_RATE_NONE;
constexpr uint8_t kInvalidMode = 0;

// The host rate set, read byte by byte (it may sit unaligned in a request).
struct RateSet {
  uint32_t mode = 0;
  uint16_t rates11b[4] = {};
  uint16_t ratesOfdm[8] = {};
  uint8_t htMcs0 = 0;
  uint16_t maxDataRate = 0;
  uint16_t rxMcsMap = 0xffff, txMcsMap = 0xffff;
};
RateSet read_rate_set(const void* p) {
  RateSet r;
  const auto* b = static_cast<const uint8_t*>(p);
  if (!b) return r;
  r.mode = hal_bytes::ld32(b);
  for (int i = 0; i < 4; ++i) r.rates11b[i] = hal_bytes::ld16(b + 4 + 2 * i);
  for (int i = 0; i < 8; ++i) r.ratesOfdm[i] = hal_bytes::ld16(b + 12 + 2 * i);
  r.htMcs0 = b[40];
  r.maxDataRate = hal_bytes::ld16(b + 56);
  r.rxMcsMap = hal_bytes::ld16(b + 58);
  r.txMcsMap = hal_bytes::ld16(b + 62);
  return r;
}

tHalRaInfo& info(uint8_t sta) { return hal_table::g_sta[sta].ra; }

bool bss_ok(tHalMacContext* pMac, uint8_t bss) { return bss != 2 && hal_table::bss_in_table(pMac, bss); }

bool on_5ghz(tHalMacContext* pMac, uint8_t bss) {
  const uint16_t ch = bss < HAL_NUM_BSSID && hal_table::g_bss[bss].channel ? hal_table::g_bss[bss].channel
                                                                           : pMac->hal.homeChannel;
  return halUtil_ClassifyChannel(ch) == 2;
}

bool vht_mcs_map(uint16_t map, uint32_t* lastMcs) {
  const uint32_t code = map & 3;
  if (code == 3) return false;
  *lastMcs = 7 + code;
  return true;
}

// Rows of VHT MCS m: 20 MHz (none for MCS 9), 40 and 80 MHz (MCS 8 and 9 pass over the
// filler row), and the short-GI twins 12 rows on.
uint32_t vht20(uint32_t m) { return m < 9 ? 66 + m : kNone; }
uint32_t vht40(uint32_t m) { return m < 8 ? 90 + m : 91 + m; }
uint32_t vht80(uint32_t m) { return m < 8 ? 114 + m : 115 + m; }

// The lowest rate by network type.
uint32_t lowest_by_nw_type(tHalMacContext* pMac, uint32_t band, uint32_t mode, bool pure11g, bool p2p) {
  uint32_t rate = 0;
  if (mode == 5)
    rate = 8;
  else if (mode == 4 || mode == 6 || mode == 7)
    rate = band == 2 || p2p ? 8 : 0;
  HAL_LOG(pMac, 1, "Band:%d operMode:%d pure11g:%d isP2P:%d halRate:%d", band, mode, pure11g, p2p, rate);
  return rate;
}

uint32_t lowest_for(tHalMacContext* pMac, uint8_t sta) {
  const tHalRaInfo& ra = info(sta);
  const uint8_t bss = ra.bssIdx;
  const bool valid = bss < HAL_NUM_BSSID;
  const uint32_t flags = valid ? hal_table::g_bss[bss].operFlags : 0;
  const uint8_t persona = valid ? hal_table::g_bss[bss].halBssPersona : 0;
  return lowest_by_nw_type(pMac, on_5ghz(pMac, bss) ? 2 : 1, ra.opRateMode, !(flags & 4), persona == 2 || persona == 3);
}

void log_bitmap(tHalMacContext* pMac, const char* what, uint8_t sta, const uint32_t* b) {
  HAL_LOG(pMac, 4, "RA[STA%d] %s = %08x %08x %08x", sta, what, b[0], b[1], b[2]);
}

// The peer's advertised rates.
bool update_supported(tHalMacContext* pMac, uint8_t sta, const RateSet* rs) {
  tHalRaInfo& ra = info(sta);
  std::memset(ra.supportedRates, 0, sizeof ra.supportedRates);
  if (!hal_table::sta_valid(pMac, sta)) {
    HAL_LOG(pMac, 2, "invalid staid");
    return false;
  }
  if (!bss_ok(pMac, ra.bssIdx)) {
    HAL_LOG(pMac, 2, "invalid BSS index\n");
    return false;
  }
  if (!rs) {
    HAL_LOG(pMac, 2, "invalid sta/rate info");
    return false;
  }
  const uint8_t type = hal_table::g_sta[sta].staType;
  const bool self = type == 0;
  HAL_LOG(pMac, 4, "PeerType[%d]: peer %d", sta, type);
  const bool five = on_5ghz(pMac, ra.bssIdx);
  const uint8_t f = ra.raFlags;
  const bool cb = f & HAL_RA_CB, sgi20 = f & HAL_RA_SGI20, sgi40 = f & HAL_RA_SGI40, sp = f & HAL_RA_SHORT_PREAMBLE;
  const bool mirvek = halCfg_Value(pMac, kCfgMirvek) != 0;
  uint32_t* s = ra.supportedRates;
  const auto legacy = [&](const uint16_t* codes, int n) {
    for (int i = 0; i < n; ++i) {
      uint32_t rate = 0;
      if (codes[i] == 0 || halMacRaIsRateCode(pMac, codes[i], &rate) != 0) continue;
      halRa_SetBit(s, rate);
      if (sp && rate < 4) halRa_SetBit(s, rate + 4);
    }
  };
  const auto ht = [&]() {
    for (uint32_t m = 0; m < 8; ++m) {
      if (!(rs->htMcs0 >> m & 1)) continue;
      halRa_SetBit(s, 16 + m);
      if (sgi20) halRa_SetBit(s, 24 + m);
      if (cb) {
        halRa_SetBit(s, 40 + m);
        if (sgi40) halRa_SetBit(s, 48 + m);
      }
      if (m == 7 && mirvek) {
        if (self) {
          if (cb && sgi40) halRa_SetBit(s, 279);
          if (cb) halRa_SetBit(s, 278);
          if (sgi20) halRa_SetBit(s, 277);
          halRa_SetBit(s, 276);
        } else {
          halRa_SetBit(s, cb && sgi40 ? 279 : cb ? 278 : sgi20 ? 277 : 276);
        }
      }
    }
  };
  const auto vht = [&]() {
    uint32_t last = 0;
    if (!halMsg_GetFwWlanFeatCaps(kFeatVht) || !vht_mcs_map(self ? rs->txMcsMap : rs->rxMcsMap, &last)) return;
    for (uint32_t m = 0; m <= last; ++m) {
      if (vht20(m) != kNone) {
        halRa_SetBit(s, vht20(m));
        if (sgi20) halRa_SetBit(s, vht20(m) + 12);
      }
      halRa_SetBit(s, vht40(m));
      halRa_SetBit(s, vht80(m));
      if (sgi40) {
        halRa_SetBit(s, vht40(m) + 12);
        halRa_SetBit(s, vht80(m) + 12);
      }
    }
    if (mirvek) {
      HAL_LOG(pMac, 4, "virt 80 %d", 284);
      halRa_SetBit(s, 284);
      if (sgi40) halRa_SetBit(s, 285);
      HAL_LOG(pMac, 4, "virt 40 %d", 282);
      halRa_SetBit(s, 282);
      if (sgi40) halRa_SetBit(s, 283);
      HAL_LOG(pMac, 4, "virt 20 %d", 280);
      halRa_SetBit(s, 280);
      if (sgi20) halRa_SetBit(s, 281);
    }
    for (uint32_t w = 0; w < HAL_RA_RATE_WORDS; ++w) HAL_LOG(pMac, 4, "**NC sta supported rate[%d] %8x **", w, s[w]);
  };
  switch (ra.opRateMode) {
    case 3:
      if (!five) legacy(rs->rates11b, 4);
      break;
    case 4:
      legacy(rs->ratesOfdm, 8);
      if (!five) legacy(rs->rates11b, 4);
      break;
    case 5:
      legacy(rs->ratesOfdm, 8);
      break;
    case 6:
    case 7:
      ht();
      if (ra.opRateMode == 7) vht();
      if (!five) legacy(rs->rates11b, 4);
      legacy(rs->ratesOfdm, 8);
      break;
    default:
      HAL_LOG(pMac, 2, "PeerType[%d]: invalid opRateMode %d", sta, ra.opRateMode);
      return false;
  }
  HAL_LOG(pMac, 4, "STA %2d, opRateMode=%d: SupportedRates = %08x %08x %08x", sta, ra.opRateMode, s[0], s[1], s[2]);
  return true;
}

// The rates this device may use with the station.
void update_valid(tHalMacContext* pMac, uint8_t sta) {
  tHalRaInfo& ra = info(sta);
  const uint8_t bss = ra.bssIdx;
  if (!bss_ok(pMac, bss)) return;
  uint32_t* v = ra.validRates;
  std::memset(v, 0, sizeof ra.validRates);
  const uint8_t f = ra.raFlags;
  const bool cb = f & HAL_RA_CB, sgi20 = f & HAL_RA_SGI20, sgi40 = f & HAL_RA_SGI40, sp = f & HAL_RA_SHORT_PREAMBLE;
  const tHalStaEntry& e = hal_table::g_sta[sta];
  const bool self = e.staType == 0;
  const uint32_t mode = ra.opRateMode;
  if (mode != 3)
    for (uint32_t r = 8; r <= 15; ++r) halRa_SetBit(v, r);
  if (!on_5ghz(pMac, bss)) {
    for (uint32_t r = 0; r <= 3; ++r) halRa_SetBit(v, r);
    if (sp && (hal_table::g_bss[bss].operFlags & 1))
      for (uint32_t r = 4; r <= 7; ++r) halRa_SetBit(v, r);
  }
  if ((mode == 6 || mode == 7) && (e.flags & 4)) {
    for (uint32_t r = 16; r <= 23; ++r) halRa_SetBit(v, r);
    if (sgi20)
      for (uint32_t r = 24; r <= 31; ++r) halRa_SetBit(v, r);
    if (cb) {
      for (uint32_t r = 40; r <= 47; ++r) halRa_SetBit(v, r);
      if (sgi40)
        for (uint32_t r = 48; r <= 55; ++r) halRa_SetBit(v, r);
    }
    for (uint32_t r = 275; r <= 279; ++r) halRa_SetBit(v, r);
  }
  if (mode == 7) {
    HAL_LOG(pMac, 4, "**NC sta valid rate case 2**");
    for (uint32_t m = 0; m <= 9; ++m) {
      if (vht20(m) != kNone) {
        halRa_SetBit(v, vht20(m));
        if (sgi20) halRa_SetBit(v, vht20(m) + 12);
      }
      if (self || ra.chanWidth >= 1) {
        halRa_SetBit(v, vht40(m));
        if (sgi40) halRa_SetBit(v, vht40(m) + 12);
      }
      if (self || ra.chanWidth == 2) {
        halRa_SetBit(v, vht80(m));
        if (sgi40) halRa_SetBit(v, vht80(m) + 12);
      }
    }
    if (halCfg_Value(pMac, kCfgMirvek) != 0) {
      HAL_LOG(pMac, 4, "virtual valid bitmap");
      if (sgi40) HAL_LOG(pMac, 4, "virtual valid bitmap sgi");
      if (self || ra.chanWidth == 2) {
        halRa_SetBit(v, 284);
        if (sgi40) halRa_SetBit(v, 285);
      }
      if (self || ra.chanWidth == 1) {
        halRa_SetBit(v, 282);
        if (sgi40) halRa_SetBit(v, 283);
      }
      if (self || ra.chanWidth == 0) {
        halRa_SetBit(v, 280);
        if (sgi20) halRa_SetBit(v, 281);
      }
    }
  }
  for (uint32_t w = 0; w < HAL_RA_RATE_WORDS; ++w) HAL_LOG(pMac, 4, "**STA valid rate[%d] %8x \n**", w, v[w]);
  // The self station's rates bound the peer's once the self station has a rate set of
  // its own (a self station added without one would leave the peer no rate).
  const uint8_t selfIdx = hal_table::g_bss[bss].selfStaIdx;
  if (!self && hal_table::sta_valid(pMac, selfIdx) && selfIdx != sta) {
    const tHalRaInfo& s = info(selfIdx);
    if (s.opRateMode >= 3 && s.opRateMode <= 7)
      for (uint32_t w = 0; w < HAL_RA_RATE_WORDS; ++w) v[w] &= s.validRates[w] & s.supportedRates[w];
  }
  HAL_LOG(pMac, 4, "RA[STA %d] CB%d, MIMO%d, SGI20:%d, SGI40:%d shrtPreamble: %d rateMode %d", sta, cb,
          (f & HAL_RA_MIMO) != 0, sgi20, sgi40, sp, mode);
  log_bitmap(pMac, "ValidRates", sta, v);
}

void send_reinit(tHalMacContext* pMac, uint8_t sta) {
  if (info(sta).raFlags & HAL_RA_ACTIVE) halMacRaSendParamUpdate(pMac, HAL_RA_PARAM_REINIT_STA, sta);
}

// The configured fixed rate as a HAL rate (287: automatic).
uint32_t fixed_rate_cfg(tHalMacContext* pMac, uint8_t sta) {
  const uint32_t cfg = halCfg_Value(pMac, kCfgFixedRate);
  if (cfg == 0) return kNone;
  const uint32_t tpe = halRate_GetTpeRateIdx(pMac, cfg);
  uint32_t hal = halRate_ValidateRateIdx(tpe);
  if (hal > kNone) hal = kNone;
  const uint8_t bss = info(sta).bssIdx;
  HAL_LOG(pMac, 4, "Band:%d nwType:%d, CfgFixedRates:%d = TPE Rate %d = HAL rate %d\n", on_5ghz(pMac, bss) ? 2 : 1,
          info(sta).opRateMode, cfg, tpe, hal);
  return hal;
}

// An 11b long-preamble rate becomes its short-preamble twin for a short-preamble station.
uint32_t preamble_twin(const tHalRaInfo& ra, uint32_t rate) {
  return rate < 4 && (ra.raFlags & HAL_RA_SHORT_PREAMBLE) ? rate + 4 : rate;
}

void start_auto(tHalMacContext* pMac, uint8_t sta) {
  tHalRaInfo& ra = info(sta);
  if (!bss_ok(pMac, ra.bssIdx)) {
    HAL_LOG(pMac, 2, "_raStartStaAutoRate: Invalid Bss Index\n");
    return;
  }
  const uint32_t lowest = lowest_for(pMac, sta);
  ra.currentRate = static_cast<uint16_t>(lowest);
  ra.startRate = static_cast<uint8_t>(lowest);
  ra.rateAdaptMode = 1;
  send_reinit(pMac, sta);
}

void set_fixed(tHalMacContext* pMac, uint8_t sta, uint32_t rate) {
  tHalRaInfo& ra = info(sta);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "** Peer supports fixed rate: S%d, so changing to FIXED**", halRate_HalRate2TpeRate(rate));
  ra.rateAdaptMode = 0;
  ra.currentRate = static_cast<uint16_t>(rate);
  ra.fixedRate = static_cast<uint8_t>(rate);
  send_reinit(pMac, sta);
}

void dump_record(tHalMacContext* pMac, uint8_t sta, bool atAdd) {
  if (!gHalRaLogSetting) return;
  const tHalRaInfo& ra = info(sta);
  halLog(pMac, 1, "sizeof(tHalRaInfo(%d)= %d (0x%08x)\n", sta, static_cast<int>(sizeof ra), 0);
  halLog(pMac, 1, "currentRate(%d)=%d\n", sta, ra.currentRate);
  halLog(pMac, 1, "rateAdaptMode(%d)=%d\n", sta, ra.rateAdaptMode);
  halLog(pMac, 1, "fixedRate(%d)=%d\n", sta, ra.fixedRate);
  halLog(pMac, 1, "supportedRates(%d)=0x%08x, 0x%08x\n", sta, ra.supportedRates[0], ra.supportedRates[1]);
  halLog(pMac, 1, "validRates(%d)=0x%08x 0x%08x\n", sta, ra.validRates[0], ra.validRates[1]);
  halLog(pMac, 1, "opRateMode(%d)=%d\n", sta, ra.opRateMode);
  halLog(pMac, 1, "maxDataRate(%d)=%d\n", sta, ra.maxDataRate);
  halLog(pMac, 1, "maxAmpduDensity=%d\n", ra.maxAmpduDensity);
  if (!atAdd || ra.bssIdx >= HAL_NUM_BSSID) return;
  const uint32_t f = hal_table::g_bss[ra.bssIdx].operFlags;
  const char* const names[] = {"fShortPreamble", "llgCoexist", "llbCoexist", "ht20Coexist",
                               "nonGfPresent",   "rifsMode",   "fShortSlot"};
  for (uint32_t i = 0; i < 7; ++i) halLog(pMac, 1, "%s(%d)=%d\n", names[i], sta, (f >> i) & 1);
  const tHalRaGlobalInfo& g = pMac->hal.raGlobal;
  for (uint32_t i = 0; i < gHalRaSettingCount; ++i) {
    const tHalRaSetting& s = gHalRaSettings[i];
    if (s.offset == offsetof(tHalRaGlobalInfo, min11gRateIdx)) break;  // the minimum rates follow alone
    halLog(pMac, 1, "%s(%d)=%d\n", s.name, sta, halRa_SettingValue(g, s));
  }
  halLog(pMac, 1, "min11nRateIdx=%d\n", g.min11nRateIdx);
  halLog(pMac, 1, "min11gRateIdx=%d\n", g.min11gRateIdx);
  halLog(pMac, 1, "min11bRateIdx=%d\n", g.min11bRateIdx);
  halLog(pMac, 1, "goodPerThreshBySensitivity(%d)=", HAL_RA_ITEM_GOOD_PER);
}

}  // namespace

tHalRaInfo* halMacRaGetInfo(uint8_t staIdx) { return staIdx < HAL_NUM_STA ? &info(staIdx) : nullptr; }

bool halMacRaIsRateUnsupported(const tHalRaInfo& ra, uint32_t rate) {
  if (rate >= kNone) return true;
  if (!halRa_BitSet(ra.supportedRates, rate) || !halRa_BitSet(ra.validRates, rate)) return true;
  if (gHalRateTable[rate].property & HAL_RATE_DISABLED) return true;
  return ra.maxDataRate != 0 && gHalRateTable[rate].phyRate > 10u * ra.maxDataRate;
}

uint32_t halMacRaIsRateCode(tHalMacContext*, uint32_t code, uint32_t* halRate) {
  const uint32_t c = code & 0x7f;
  if (c == 0) return 1;
  for (uint32_t r = 0; r < HAL_RA_RATES; ++r) {
    if (gHalRateTable[r].ieMcsIdx == c) {
      *halRate = r;
      return 0;
    }
  }
  return 1;
}

uint32_t halMacRaStaInit(tHalMacContext* pMac, uint8_t staIdx, const void* rateSet, uint8_t caps, uint8_t caps2) {
  if (!hal_table::sta_in_table(pMac, staIdx)) {
    HAL_LOG(pMac, 2, "invalid sta[%d]!", staIdx);
    return 0;
  }
  if (!pMac->hal.bssTable) return 1;
  tHalRaInfo& ra = info(staIdx);
  const RateSet rs = read_rate_set(rateSet);
  ra.opRateMode = rateSet ? static_cast<uint8_t>(rs.mode) : kInvalidMode;
  ra.bssIdx = hal_table::g_sta[staIdx].bssIdx;
  ra.raFlags = static_cast<uint8_t>((ra.raFlags & HAL_RA_ACTIVE) | (caps & 0x1f) << 1);
  ra.maxDataRate = rs.maxDataRate;
  ra.maxAmpduDensity = hal_table::g_sta[staIdx].addByte;
  ra.raStaFlags &= static_cast<uint8_t>(~HAL_RA_STA_FLAG2);
  ra.minHtRate = ra.minOfdmRate = ra.min11bRate = kNone;
  ra.minRate = kNone;
  ra.rssiFloorSet = 0;
  ra.minRateReqMask = 0;
  ra.chanWidth = !(caps & 1) ? 0 : caps2 ? 2 : 1;
  const uint8_t self = ra.bssIdx < HAL_NUM_BSSID ? hal_table::g_bss[ra.bssIdx].selfStaIdx : 255;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "NC OP CHAN BW %d", ra.chanWidth);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "BSS VALID sta ID %d vs selfSTA id %d", staIdx, self);
  ra.currentRate = static_cast<uint16_t>(lowest_for(pMac, staIdx));
  HAL_LOG(pMac, 4, "RA[STA%d]  opRateMode %d", staIdx, ra.opRateMode);
  update_supported(pMac, staIdx, rateSet ? &rs : nullptr);
  halMacRaInitStaRate(pMac, staIdx);
  return 0;
}

uint32_t halMacRaInitStaRate(tHalMacContext* pMac, uint8_t staIdx) {
  tHalRaInfo& ra = info(staIdx);
  uint32_t rate = preamble_twin(ra, fixed_rate_cfg(pMac, staIdx));
  update_valid(pMac, staIdx);
  if (rate != kNone && halMacRaIsRateUnsupported(ra, rate)) {
    HAL_LOG(pMac, 2, "Peer does not support the fixed rate: S%d, so changing the mode to AUTO\n",
            halRate_HalRate2TpeRate(rate));
    rate = kNone;
  }
  if (rate != kNone)
    set_fixed(pMac, staIdx, rate);
  else
    start_auto(pMac, staIdx);
  return 0;
}

uint32_t halMacRaStaAdd(tHalMacContext* pMac, uint8_t staIdx, uint32_t kind) {
  if (!pMac->hal.staTable || !hal_table::sta_in_table(pMac, staIdx)) {
    HAL_LOG(pMac, 2, "halMacRaStaAdd: invalid sta[%d]!", staIdx);
    return 1;
  }
  tHalRaInfo& ra = info(staIdx);
  ra.raFlags |= HAL_RA_ACTIVE;
  ra.raStaKind = static_cast<uint8_t>(kind);
  dump_record(pMac, staIdx, true);
  return 0;
}

uint32_t halMacRaStaDel(tHalMacContext* pMac, uint8_t staIdx) {
  if (!pMac->hal.staTable || !hal_table::sta_in_table(pMac, staIdx)) {
    HAL_LOG(pMac, 2, "halMacRaStaDel: invalid sta[%d]!", staIdx);
    return 1;
  }
  tHalRaInfo& ra = info(staIdx);
  ra.rateAdaptMode = ra.fixedRate = ra.opRateMode = ra.startRate = 0;
  return 0;
}

void halMacRaStaReset(tHalMacContext* pMac, uint8_t staIdx) {
  if (!hal_table::sta_valid(pMac, staIdx)) return;
  halMacRaInitStaRate(pMac, staIdx);
  dump_record(pMac, staIdx, false);
}

uint32_t halMacRaStaCapModeUpdate(tHalMacContext* pMac, uint8_t staIdx, uint8_t caps, uint8_t caps2) {
  if (!hal_table::sta_valid(pMac, staIdx)) return 1;
  tHalRaInfo& ra = info(staIdx);
  ra.raFlags = static_cast<uint8_t>((ra.raFlags & HAL_RA_ACTIVE) | (caps & 0x1f) << 1);
  ra.chanWidth = !(caps & 1) ? 0 : caps2 ? 2 : 1;
  HAL_LOG(pMac, 5, "HAL-RA[%d]:  cb %d,  mimo %d sgi20 %d sgi40 %d spream %d", staIdx, caps & 1, caps >> 1 & 1,
          caps >> 2 & 1, caps >> 3 & 1, caps >> 4 & 1);
  return halMacRaInitStaRate(pMac, staIdx);
}

uint32_t halMacRaGetStaCaps(tHalMacContext* pMac, uint8_t staIdx, uint8_t* flags, uint8_t* mode) {
  if (!hal_table::sta_valid(pMac, staIdx)) return 1;
  const tHalRaInfo& ra = info(staIdx);
  if (flags) *flags = static_cast<uint8_t>(ra.raFlags >> 1 & 0x1f);
  if (mode) *mode = ra.rateAdaptMode;
  return 0;
}

uint32_t halMacRaInitStaByIdx(tHalMacContext* pMac, uint8_t staIdx) {
  if (!pMac->hal.staTable || !pMac->hal.bssTable || !hal_table::sta_valid(pMac, staIdx)) return 5;
  return halMacRaInitStaRate(pMac, staIdx);
}

uint32_t halMacRaReinitSta(tHalMacContext* pMac, uint8_t staIdx) {
  if (!hal_table::sta_valid(pMac, staIdx)) return 1;
  send_reinit(pMac, staIdx);
  return 0;
}

void halSetFixedRateForAllStaByCfg(tHalMacContext* pMac) {
  for (uint32_t i = 0; i < pMac->hal.staTableSize && i < HAL_NUM_STA; ++i) {
    const auto sta = static_cast<uint8_t>(i);
    uint32_t rate = fixed_rate_cfg(pMac, sta);
    HAL_LOG(pMac, 4, "setFixedRate: %d\n", rate);
    if (!hal_table::sta_valid(pMac, sta)) continue;
    tHalRaInfo& ra = info(sta);
    rate = preamble_twin(ra, rate);
    if (rate != kNone && halMacRaIsRateUnsupported(ra, rate)) {
      HAL_LOG(pMac, 2, "STA %d does not support the fixed rate: %d\n", sta, rate);
      rate = kNone;
    }
    if (rate != kNone) {
      HAL_LOG(pMac, 2, "RA[STA%d]: Selected rate %d", sta, rate);
      set_fixed(pMac, sta, rate);
    } else {
      HAL_LOG(pMac, 2, "RA[STA%d]: Selected HAL rate is invalid %d, so changing the mode to AUTO", sta, rate);
      start_auto(pMac, sta);
    }
  }
}

void halMacRaCfgChange(tHalMacContext* pMac, uint32_t cfgId) {
  HAL_LOG(pMac, 4, "cfg change (%d)", cfgId);
  tHalRaGlobalInfo& g = pMac->hal.raGlobal;
  switch (cfgId) {
    case kCfgFixedRate:
      halSetFixedRateForAllStaByCfg(pMac);
      break;
    case 19:
    case 20:
      g.rMode = 4;
      g.sRate = g.tRate = 0;
      for (uint32_t i = 0; i < HAL_NUM_STA; ++i)
        if (hal_table::sta_valid(pMac, i)) send_reinit(pMac, static_cast<uint8_t>(i));
      break;
    case 22:
      for (uint32_t i = 0; i < HAL_NUM_STA; ++i)
        if (hal_table::sta_valid(pMac, i)) halMacRaInitStaRate(pMac, static_cast<uint8_t>(i));
      break;
    default:
      HAL_LOG(pMac, 2, "Unsupported CFG %d", cfgId);
  }
}

uint32_t halMacRaGetStaRate(tHalMacContext* pMac, uint8_t staIdx) {
  return hal_table::sta_valid(pMac, staIdx) ? info(staIdx).currentRate : kNone;
}

void halMacRaSendBssParam(tHalMacContext* pMac, uint8_t bssIdx) {
  if (bssIdx >= HAL_NUM_BSSID) return;
  bool adapted = false;
  for (uint32_t i = 0; i < HAL_NUM_STA && !adapted; ++i)
    adapted = hal_table::sta_valid(pMac, i) && hal_table::g_sta[i].bssIdx == bssIdx && (info(i).raFlags & HAL_RA_ACTIVE);
  if (adapted) halMacRaSendParamUpdate(pMac, HAL_RA_PARAM_BSS, hal_table::g_bss[bssIdx].operFlags);
}

void halMacRaTimerStart(tHalMacContext* pMac) {
  tHalRaGlobalInfo& g = pMac->hal.raGlobal;
  g.rMode = 4;
  g.sRate = g.tRate = 0;
  for (uint32_t i = 0; i < HAL_NUM_STA; ++i)
    if (hal_table::sta_valid(pMac, i)) send_reinit(pMac, static_cast<uint8_t>(i));
  const uint16_t cmd[2] = {HAL_RA_TIMER_START, 0};
  halMacRaSendCtrl(pMac, HAL_RA_CTRL_TIMER, sizeof cmd, cmd);
}

void halMacRaTimerStop(tHalMacContext* pMac) {
  const uint16_t cmd[2] = {HAL_RA_TIMER_STOP, 0};
  halMacRaSendCtrl(pMac, HAL_RA_CTRL_TIMER, sizeof cmd, cmd);
}

void halMacRaGetRateBitmaps(tHalMacContext*, uint8_t staIdx, uint32_t* valid, uint32_t* supported) {
  if (staIdx >= HAL_NUM_STA) return;
  if (valid) std::memcpy(valid, info(staIdx).validRates, sizeof info(staIdx).validRates);
  if (supported) std::memcpy(supported, info(staIdx).supportedRates, sizeof info(staIdx).supportedRates);
}

void halMacRaSetValidRateBitmap(tHalMacContext*, uint8_t staIdx, const uint32_t* valid) {
  if (staIdx < HAL_NUM_STA && valid) std::memcpy(info(staIdx).validRates, valid, sizeof info(staIdx).validRates);
}

// --- Debug dumps ----------------------------------------------------------------------------

void halMacRaDumpRateTable(tHalMacContext* pMac) {
  halLog(pMac, 1, "A- 11a/g rate   B-11b rate  D-duplicate mode   G- HT SGI");
  halLog(pMac, 1, "H- HT rate      M-MIMO rate S-ShortPreamble    t- MirvekRate ");
  halLog(pMac, 1, "2- 20Mhz        4-40Mhz     X-DISABLED RATE\n");
  halLog(pMac, 1, "HalRate  TpeRate  Thput  Flags          CurTxPpdu# ");
  static const char* const kMod[] = {"BPSK ", "QPSK ", "16QAM", "64QAM"};
  static const char* const kCod[] = {"1/2", "2/3", "3/4", "5/6", "7/8"};
  for (uint32_t r = 0; r < HAL_RA_RATES; ++r) {
    const tHalRateEntry& e = gHalRateTable[r];
    const uint32_t p = e.property;
    char flags[8] = {};
    int n = 0;
    if (p & HAL_RATE_DISABLED) flags[n++] = 'X';
    flags[n++] = (p & HAL_RATE_HT) ? 'H' : (p & HAL_RATE_11B) ? 'B' : 'A';
    flags[n++] = (r >= 40 && r <= 63) || (r >= 87 && r <= 113) ? '4' : '2';
    if (p & HAL_RATE_MIMO) flags[n++] = 'M';
    if ((p & HAL_RATE_HT) && (p & HAL_RATE_SGI)) flags[n++] = 'G';
    if ((p & HAL_RATE_11B) && (p & HAL_RATE_SHORT_PREAMBLE)) flags[n++] = 'S';
    if (p & HAL_RATE_DUP) flags[n++] = 'D';
    const uint32_t mod = halRate_Modulation(p), cod = halRate_CodingRate(p);
    halLog(pMac, 1, "%3d. S%3d(0x%2x) %4dM (Tx %8d) %s %s %s", r, e.tpeRate, e.tpeRate, e.phyRate,
           gRaTpeRateTxPktCount[r], flags, mod < 4 ? kMod[mod] : "?", cod < 5 ? kCod[cod] : "?");
  }
}

void halMacRaDumpStaRates(tHalMacContext* pMac, uint32_t first, uint32_t last) {
  const uint32_t count = pMac->hal.staTableSize;
  if (first > last) return;
  for (uint32_t i = first; i <= last; ++i) {
    if (i >= count || i >= HAL_NUM_STA) {
      halLog(pMac, 1, "STA %u: invalid sta", i);
      return;
    }
    const tHalRaInfo& ra = info(static_cast<uint8_t>(i));
    const uint32_t rate = ra.currentRate < HAL_RATE_ROWS ? ra.currentRate : kNone;
    const uint32_t phy = gHalRateTable[rate].phyRate;
    halLog(pMac, 1, "STA %3d  CurRate  %3d.%dMbps (HAL%d Tpe%d) %s mode", i, phy / 10, phy % 10, rate,
           halRate_HalRate2TpeRate(rate), ra.rateAdaptMode ? "AUTO" : "FIXED");
    const uint8_t f = ra.raFlags;
    halLog(pMac, 1, "        Cap: %s %s %s %s %s\n", ra.chanWidth == 2 ? "CB80" : (f & HAL_RA_CB) ? "CB40" : "CB20",
           (f & HAL_RA_MIMO) ? "MIMO" : "SIMO", (f & HAL_RA_SGI20) ? "SGI20" : "NoSGI20",
           (f & HAL_RA_SGI40) ? "SGI40" : "NoSGI40", (f & HAL_RA_SHORT_PREAMBLE) ? "ShrtPreamble" : "NoShrtPreamble ");
    halLog(pMac, 1, "        Supp  Rate: %08x %08x \n", ra.supportedRates[0], ra.supportedRates[1]);
    halLog(pMac, 1, "  AND   Valid Rate: %08x %08x \n", ra.validRates[0], ra.validRates[1]);
    halLog(pMac, 1, "  =     Candidate : %08x %08x \n", ra.supportedRates[0] & ra.validRates[0],
           ra.supportedRates[1] & ra.validRates[1]);
  }
}

void halMacRaDumpStaRateInfo(tHalMacContext* pMac, uint32_t staIdx) {
  if (!hal_table::sta_valid(pMac, staIdx)) {
    halLog(pMac, 1, "staIdx %d invalid\n", staIdx);
    return;
  }
  const auto sta = static_cast<uint8_t>(staIdx);
  const tHalRaInfo& ra = info(sta);
  halLog(pMac, 1, "supportedrates:%x  validrates:%x maxrate:%x, minrate:%x shortPreamble:%d:%d", ra.supportedRates[0],
         ra.validRates[0], ra.maxDataRate, ra.minRate, (ra.raFlags & HAL_RA_SHORT_PREAMBLE) != 0,
         ra.bssIdx < HAL_NUM_BSSID ? (hal_table::g_bss[ra.bssIdx].operFlags & 1) : 0);
  for (uint32_t r = 0; r < HAL_RA_RATES; ++r) {
    if (!ra_IsRateUsable(sta, r)) continue;
    const uint32_t a = ra.retry1ByRate[r], b = ra.retry2ByRate[r];
    halLog(pMac, 1, "%2d:%2d  P %4dM(S%3d) => S %4dM(S%3d) => T %4dM(S%3d)\n", r / 32, r % 32,
           gHalRateTable[r].phyRate / 10, halRate_HalRate2TpeRate(r), gHalRateTable[a < HAL_RATE_ROWS ? a : kNone].phyRate / 10,
           halRate_HalRate2TpeRate(a), gHalRateTable[b < HAL_RATE_ROWS ? b : kNone].phyRate / 10, halRate_HalRate2TpeRate(b));
  }
}

void halMacRaDumpSamplingTable(tHalMacContext* pMac, uint32_t bssIdx, uint32_t firstRate) {
  if (!pMac->hal.bssTable || bssIdx == 2 || bssIdx >= pMac->hal.bssTableSize || bssIdx >= HAL_NUM_BSSID) {
    halLog(pMac, 1, "bssIdx %d invalid\n", bssIdx);
    return;
  }
  halLog(pMac, 1, "Dumping BSS %d HAL sampling rate table %d ~ %d\n", bssIdx, firstRate, HAL_RA_RATES - 1);
  for (uint32_t r = firstRate; r < HAL_RA_RATES; ++r) {
    const uint16_t* row = gRaSamplingTable[bssIdx][r];
    const tHalRateEntry& e = gHalRateTable[r];
    if (row[0] != r) {
      halLog(pMac, 1, "%d %3dM(Tpe%3d) Non sampled candidate rate.  \n", r, e.phyRate / 10, e.tpeRate);
      continue;
    }
    halLog(pMac, 1, "%d %3dM(Tpe%3d) Sensitivity: %d MaxTput %dK\n", r, e.phyRate / 10, e.tpeRate, e.sens,
           e.actTput * 100);
    uint32_t p[RA_SAMPLING_SLOTS], t[RA_SAMPLING_SLOTS];
    for (uint32_t s = 0; s < RA_SAMPLING_SLOTS; ++s) {
      const uint32_t q = row[s] < HAL_RATE_ROWS ? row[s] : kNone;
      p[s] = gHalRateTable[q].phyRate;
      t[s] = halRate_HalRate2TpeRate(q);
    }
    halLog(pMac, 1,
           "  %2d-%2d: %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d "
           "...(x100Kbps) \n",
           0, 19, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15],
           p[16], p[17], p[18], p[19]);
    halLog(pMac, 1,
           "         %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d "
           "...(tpeRateIdx) \n",
           t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15], t[16],
           t[17], t[18], t[19]);
  }
}

void halMacRaDumpStats(tHalMacContext* pMac, uint32_t staIdx) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= RA_NUM_STA_CTX) {
    halLog(pMac, 1, "STA %u: invalid sta", staIdx);
    return;
  }
  static const char* const kLabel[RA_RETRY_POS] = {"Primary", "Secondary", "Tertiary"};
  const tRaStaCtx& c = gRaStaCtx[staIdx];
  for (uint32_t bw = 0; bw < RA_BW_CLASSES; ++bw) {
    halLog(pMac, 1, "RA Statistic for %dMHz", 20 << bw);
    for (uint32_t pos = 0; pos < RA_RETRY_POS; ++pos) {
      const tRaTpeStats& s = c.stats[bw][pos];
      halLog(pMac, 1, "%s Rate stats", kLabel[pos]);
      halLog(pMac, 1,
             "totalTxPpdus = %d, totalTxMpdus = %d,totalAckTimeoutPpdus = %d, totalHybridTx = %d,totalRespMpdus = %d, "
             "rateIndex = %d",
             s.totalTxPpdus, s.totalTxMpdus, s.totalAckTimeoutPpdus, s.totalHybridTx, s.totalRespMpdus, s.rateIndex);
    }
  }
}
