// The BSS power-save parameter blocks: their defaults at BSS creation, the
// listen-interval fit done before every BMPS entry, the per-AC U-APSD parameters,
// the RSSI thresholds, the station-add values and the CFG hook that applies a
// changed item to the HAL power-save state and to every BSS.
#include <cstring>

#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_pwrsave_links.h"
#include "hal_uapsd_cfg.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_txpwr_msgs.h"
#include "hal_callees.h"
#include "slm_links.h"
#include "wlan_log.h"
#include "wlan_pal.h"

// halPS_InitFwConfig resets part of this block and the CFG hook writes its cfg58 and cfg108 to
// cfg111 fields; no field here is per BSS.
tHalFwConfig gHalFwConfig;

uint32_t gHalUapsdDefaultDiPeriodMs = 100;

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_table::g_bss;

// The one power-save state, shared by every BSS. Its listen interval, DTIM, telescopic and
// keep-alive values reach a BSS only when halPS_UpdateFwSysConfig merges them into that BSS's
// block.
tHalPsContext g_ps;

constexpr uint16_t kUapsdAcParamsRsp = 101, kRssiThreshRsp = 106;
// Both lengths count the 8-byte header and end at the last byte read: the delay interval fills
// bytes 19 to 22, the threshold flags are byte 11.
constexpr uint32_t kUapsdAcParamsLen = 23, kRssiThreshLen = 12;
// The short form ends after the RSSI filter period (bytes 19 to 22); the long one adds the
// averaging count at 23 and a flag byte at 27.
constexpr uint32_t kEnterBmpsLen = 23, kEnterBmpsRssiLen = 28;

// CFG items named by their ids.
enum : uint32_t {
  kCfgActiveWindow = 28,
  kCfgBcnFilter = 29,
  kCfgRssiFilter = 30,
  kCfgBcnPerRssiAvg = 31,
  kCfgListenInterval = 48,
  kCfgBcnMissWait = 49,
  kCfgBcnFilterPeriod = 50,
  kCfgMaxPsPoll = 51,
  kCfgRssiFilterPeriod = 53,
  kCfgPatternWake = 54,
  kCfgIgnoreDtim = 55,
  kCfgBet = 56,
  kCfg57 = 57,
  kCfg58 = 58,
  kCfgTelescopic = 59,
  kCfgTelTransLI = 60,
  kCfgTelTransIdle = 61,
  kCfgTelMaxLI = 62,
  kCfgTelMaxIdle = 63,
  kCfgMcBcFilter = 70,
  kCfg71 = 71,
  kCfgKeepAlive = 74,
  kCfgTxInactivity = 79,
  kCfgHostVersion = 80,
  kCfgUdataTimeout = 107,
  kCfg108 = 108,
  kCfg109 = 109,
  kCfg110 = 110,
  kCfg111 = 111,
  kCfgTideLink = 114,
};

uint32_t cfg(tHalMacContext* pMac, uint32_t id) { return halCfg_Value(pMac, id); }

// The bit argument is a mask, not a bit number, and the other bits of the word are kept.
void set_bit(uint32_t& word, uint32_t bit, bool on) { word = on ? word | bit : word & ~bit; }

// Each entry of the BSS table up to the BSS count.
template <typename F>
void each_bss(tHalMacContext* pMac, F f) {
  // The count comes from the context, so the array size bounds it too. Entries not in use are
  // visited as well; a callback that needs a live BSS tests bit 0 of its flags.
  for (uint32_t i = 0; i < pMac->hal.bssTableSize && i < HAL_NUM_BSSID; ++i) f(g_bss[i]);
}

// A period rounded down to a multiple of the listen interval, at least one interval.
uint8_t round_to_li(uint32_t period, uint16_t li) {
  // The interval must not be 0, as it divides here. With an interval of 3, a period of 10 gives 9,
  // while a period of 2 gives 0 and is raised to 3.
  const uint32_t r = li * (period / li);
  return static_cast<uint8_t>(r == 0 ? li : r);
}

uint32_t answer(tHalMacContext* pMac, uint16_t type, uint32_t status) {
  uint8_t body[4];
  hal_bytes::st32(body, status);
  return halMsg_SendBodyMsg(pMac, type, HAL_MSG_HEADER_LEN + sizeof body, body);
}

void load_telescopic(tHalMacContext* pMac) {
  g_ps.telescopicEnable = static_cast<uint8_t>(cfg(pMac, kCfgTelescopic));
  if (g_ps.telescopicEnable == 0) {
    // Zero intervals are enough to switch the steps off: halPS_UpdateFwSysConfig then finds no
    // step to copy, so the idle counts may keep their old values.
    g_ps.telTransLI = g_ps.telMaxLI = 0;
    return;
  }
  g_ps.telTransLI = static_cast<uint16_t>(cfg(pMac, kCfgTelTransLI));
  g_ps.telMaxLI = static_cast<uint16_t>(cfg(pMac, kCfgTelMaxLI));
  g_ps.telTransIdleBcns = static_cast<uint16_t>(cfg(pMac, kCfgTelTransIdle));
  g_ps.telMaxIdleBcns = static_cast<uint16_t>(cfg(pMac, kCfgTelMaxIdle));
}

}  // namespace

// The context argument is ignored and the result is never null; all callers share the same state.
tHalPsContext* halPS_GetContext(tHalMacContext*) { return &g_ps; }

uint32_t halPS_SetVdevPsParam(tHalMacContext* pMac, uint32_t value) {
  tHalPsContext* ps = halPS_GetContext(pMac);
  if (!ps) return 5;
  ps->vdevPsParam = static_cast<uint16_t>(value);
  return 0;
}

// The index is checked against the array size, not the BSS count or the entry's valid flag, so a
// block may be returned for a BSS that is not in use. Callers take null as a bad index.
tHalBssPsParams* halPS_GetBssPsParams(uint8_t bssIdx) {
  return bssIdx < HAL_NUM_BSSID ? &g_bss[bssIdx].psParams : nullptr;
}

// Returns 5 for a bad index, otherwise the result of wlanPower_BssConfig. The periods stored here
// are the raw CFG values; they are fitted to the listen interval at BMPS entry.
uint32_t halPS_InitBssPsParams(tHalMacContext* pMac, uint8_t bssIdx, uint8_t isNew) {
  tHalBssPsParams* p = halPS_GetBssPsParams(bssIdx);
  if (!p) return 5;
  p->bcnFilterPeriod = static_cast<uint8_t>(cfg(pMac, kCfgBcnFilterPeriod));
  p->rssiFilterPeriod = static_cast<uint8_t>(cfg(pMac, kCfgRssiFilterPeriod));
  p->ucMaxPsPollBeforePm0 = static_cast<uint8_t>(cfg(pMac, kCfgMaxPsPoll));
  p->ucBcnMissWaitBi = static_cast<uint8_t>(cfg(pMac, kCfgBcnMissWait));
  p->numBcnPerRssiAvg = static_cast<uint8_t>(cfg(pMac, kCfgBcnPerRssiAvg));
  p->ucActiveWindowMs = static_cast<uint8_t>(cfg(pMac, kCfgActiveWindow));
  p->ucUdataTimeoutMs = static_cast<uint8_t>(cfg(pMac, kCfgUdataTimeout));
  p->cfg71Value = static_cast<uint8_t>(cfg(pMac, kCfg71));
  // These four bits are both set and cleared, so a reused entry does not keep them from its
  // earlier BSS. Other feature bits stay as they were.
  set_bit(p->uPsFeatures, PS_FEAT_PATTERN_WAKE, cfg(pMac, kCfgPatternWake) != 0);
  set_bit(p->uPsFeatures, PS_FEAT_BCN_FILTER, cfg(pMac, kCfgBcnFilter) != 0);
  set_bit(p->uPsFeatures, PS_FEAT_RSSI_FILTER, cfg(pMac, kCfgRssiFilter) != 0);
  set_bit(p->uPsFeatures, PS_FEAT_BET, cfg(pMac, kCfgBet) != 0);
  // The window starts at bit 18, well clear of the step, which needs 11 bits; together they make
  // 0xC807D0.
  p->earlyWakeWord = 2000u | 50u << 18;  // early-wake step 2000 us, broadcast window 50 ms
  p->ucUapsdSpTimeoutMs = 3;
  p->ucBcnRxWindowMs = 25;
  p->defaultByte = 4;
  p->defaultWord = 1000;
  // Only the low byte is replaced; bits 8 to 23 hold the keep-alive period that
  // halPS_UpdateFwSysConfig writes.
  p->keepAliveWord = (p->keepAliveWord & ~0xFFu) | 5u;  // beacon-filter miss limit
  // The function's address is tested first; where it is absent, setting the defaults alone counts
  // as success.
  return wlanPower_BssConfig ? wlanPower_BssConfig(pMac, bssIdx, isNew) : 0;
}

// Gives the largest divisor of the DTIM period that is not above the listen interval, so that a
// station waking at this step meets every DTIM beacon. A listen interval of 10 with DTIM 3 gives
// 3; a DTIM period of 0 gives 1.
uint16_t halPS_FitListenInterval(uint16_t dtimPeriod, uint16_t listenInterval) {
  uint32_t r;
  if (listenInterval >= dtimPeriod) {
    r = dtimPeriod;
  } else if (listenInterval == 0) {
    r = 0;  // no divisor fits under 0
  } else if (dtimPeriod % listenInterval == 0) {
    r = listenInterval;
  } else {
    uint32_t a = dtimPeriod, b = listenInterval;
    while (b != 0) {
      const uint32_t t = a % b;
      a = b;
      b = t;
    }
    r = a;  // the greatest common divisor divides the DTIM period
    // A larger divisor than the common one may still fit. For DTIM 12 and listen interval 8 the
    // common divisor is 4, but the search reaches 6, and the last hit is the largest.
    for (uint32_t c = a + 1; c <= listenInterval; ++c)
      if (dtimPeriod % c == 0) r = c;
  }
  // The result is never 0 because the filter periods are later divided by it.
  return static_cast<uint16_t>(r == 0 ? 1 : r);
}

// Merges g_ps, the BSS's own block and the BMPS request. The listen interval has to be settled
// first, since the telescopic steps and both filter periods are judged against it. Returns 5 for a
// short request and 13 for a bad BSS index; the message is not freed here.
uint32_t halPS_UpdateFwSysConfig(tHalMacContext* pMac, const void* enterBmpsRequest, uint32_t length) {
  const auto* m = static_cast<const uint8_t*>(enterBmpsRequest);
  if (length < kEnterBmpsLen) return 5;
  const uint8_t bssIdx = m[8];
  tHalBssPsParams* p = halPS_GetBssPsParams(bssIdx);
  if (!p) return 13;
  const uint16_t d = m[18];
  uint16_t li = g_ps.ignoreDtim ? g_ps.listenInterval : halPS_FitListenInterval(d, g_ps.listenInterval);
  // DTIM skipping overrides the interval chosen above, even with the DTIM ignored. For DTIM 3, at
  // most 10 skipped beacons and a skip of 5, n is 3 and the interval becomes 9. The test for a
  // DTIM of 0 guards the division.
  if (p->numDtimSkip != 0 && d != 0) {
    uint32_t n = p->maxSkipBeacons / d;
    if (n < 1) n = 1;
    li = static_cast<uint16_t>(d * (p->numDtimSkip < n ? p->numDtimSkip : n));
  }
  if (li == 0) li = 1;  // listen interval 0 with the DTIM ignored
  p->fwListenInterval = li;
  HAL_LOG(pMac, 3, "Updating LI in FW to %d", li);
  halTable_SetBssDtimPeriod(pMac, bssIdx, static_cast<uint8_t>(d));
  HAL_LOG(pMac, 3, "%s: %d: halPS_UpdateFwSysConfig: ucDtimPeriod = %d", __func__, __LINE__, d);

  set_bit(p->uPsFeatures, PS_FEAT_TELESCOPIC, g_ps.telescopicEnable != 0);
  // Cleared first, so that a step that fails the tests below leaves no interval from an earlier
  // BMPS entry.
  p->telTransLI = p->telMaxLI = 0;
  uint16_t t = g_ps.telTransLI, mx = g_ps.telMaxLI;
  uint16_t tIdle = g_ps.telTransIdleBcns, mIdle = g_ps.telMaxIdleBcns;
  // The longest step counts only if it exceeds both the transition step and the listen interval.
  if (!(mx > t && mx > li)) mx = 0;
  // A transition step not above the listen interval is dropped and the longest step takes its
  // place with its own idle count. With listen interval 5 and steps 3 and 10, the BSS gets the
  // single step 10; with listen interval 2 it gets both.
  if (t <= li) {
    t = mx;
    tIdle = mIdle;
    mx = 0;
  }
  if (g_ps.telescopicEnable && t != 0) {
    p->telTransLI = t;
    p->telTransIdleBcns = tIdle;
    if (mx != 0) {
      p->telMaxLI = mx;
      p->telMaxIdleBcns = mIdle;
    }
  }
  if (p->bcnFilterPeriod != 0) p->bcnFilterPeriod = round_to_li(p->bcnFilterPeriod, li);
  HAL_LOG(pMac, 3, "%s: %d: BcnFilterPeriod %d", __func__, __LINE__, p->bcnFilterPeriod);
  // The request's period replaces the one loaded from CFG. Here as for the beacon filter, 0 is
  // kept rather than raised to one interval.
  p->rssiFilterPeriod = static_cast<uint8_t>(ld32(m + 19));
  if (p->rssiFilterPeriod != 0) p->rssiFilterPeriod = round_to_li(p->rssiFilterPeriod, li);
  HAL_LOG(pMac, 3, "%s: %d: ucRssiFilterPeriod %d", __func__, __LINE__, p->rssiFilterPeriod);
  // Both periods are multiples of the listen interval by now, so being above it means at least two
  // intervals. A period of 0 also fails and turns telescopic off; only the feature bit is cleared,
  // the steps stay in the block.
  if (!(p->bcnFilterPeriod > li && p->rssiFilterPeriod > li)) {
    p->uPsFeatures &= ~PS_FEAT_TELESCOPIC;
    HAL_LOG(pMac, 3, "%s: %d: Disabling TDTIM", __func__, __LINE__);
  }
  HAL_LOG(pMac, 3, "%s: %d: Updating Telescopic params %d %d %d %d %d", __func__, __LINE__,
          (p->uPsFeatures & PS_FEAT_TELESCOPIC) != 0, p->telTransLI, p->telTransIdleBcns, p->telMaxLI,
          p->telMaxIdleBcns);
  if (g_ps.keepAlivePeriod != 0) {
    p->uPsFeatures |= PS_FEAT_KEEP_ALIVE;
    // The period fills bits 8 to 23 and leaves the miss limit in the low byte alone: a period of
    // 30 beside the limit 5 gives 0x1E05 in the low 24 bits.
    p->keepAliveWord = (p->keepAliveWord & ~0xFFFF00u) | static_cast<uint32_t>(g_ps.keepAlivePeriod) << 8;
  } else {
    p->uPsFeatures &= ~PS_FEAT_KEEP_ALIVE;
    p->keepAliveWord &= ~0xFFFF00u;
  }
  HAL_LOG(pMac, 3, "%s: %d: Updating Keep alive params %d %d ", __func__, __LINE__,
          (p->uPsFeatures & PS_FEAT_KEEP_ALIVE) != 0, g_ps.keepAlivePeriod);
  // Both the configured host version and the length must allow the extra fields. Otherwise the
  // averaging count and the RSSI filter bit keep the values that CFG gave them.
  if (cfg(pMac, kCfgHostVersion) >= 513 && length >= kEnterBmpsRssiLen) {
    p->numBcnPerRssiAvg = static_cast<uint8_t>(ld32(m + 23));
    set_bit(p->uPsFeatures, PS_FEAT_RSSI_FILTER, (m[27] & 1) != 0);
    HAL_LOG(pMac, 3, "%s: %d: Rssi Period=%d Av=%d", __func__, __LINE__, p->rssiFilterPeriod, p->numBcnPerRssiAvg);
  }
  return 0;
}

// Fills only the shared state from CFG; each BSS block gets its own values in
// halPS_InitBssPsParams.
void halPS_InitFwConfig(tHalMacContext* pMac) {
  gHalFwConfig.impsCtrl = gHalFwConfig.bmpsCtrl = gHalFwConfig.impsEnabled = 0;
  gHalFwConfig.appsAwake = 1;
  gHalFwConfig.retryPeriodMs = 3;
  g_ps.listenInterval = static_cast<uint16_t>(cfg(pMac, kCfgListenInterval));
  g_ps.ignoreDtim = static_cast<uint8_t>(cfg(pMac, kCfgIgnoreDtim));
  g_ps.keepAlivePeriod = static_cast<uint16_t>(cfg(pMac, kCfgKeepAlive));
  g_ps.mcBcFilter = static_cast<uint8_t>(cfg(pMac, kCfgMcBcFilter));
  g_ps.cfg57 = static_cast<uint8_t>(cfg(pMac, kCfg57));
  load_telescopic(pMac);
  HAL_LOG(pMac, 3, "UTO=%d BNF=%d n=%d RSSI=%d n=%d BET=%d Ignore DTIM= %d TxInactivityTO = %d",
          cfg(pMac, kCfgActiveWindow), cfg(pMac, kCfgBcnFilter), cfg(pMac, kCfgBcnFilterPeriod),
          cfg(pMac, kCfgRssiFilter), cfg(pMac, kCfgRssiFilterPeriod), cfg(pMac, kCfgBet), cfg(pMac, kCfgIgnoreDtim),
          cfg(pMac, kCfgTxInactivity));
}

// Per-BSS items are written to all table entries at once, while items kept in g_ps wait for the
// next BMPS entry. Byte-sized fields take the low 8 bits of the value.
void halPS_HandleCfgChange(tHalMacContext* pMac, uint32_t cfgId, uint32_t value) {
  const auto b8 = static_cast<uint8_t>(value);
  switch (cfgId) {
    case kCfgActiveWindow: each_bss(pMac, [&](tHalBssEntry& b) { b.psParams.ucActiveWindowMs = b8; }); break;
    case kCfgBcnFilter:
      each_bss(pMac, [&](tHalBssEntry& b) { set_bit(b.psParams.uPsFeatures, PS_FEAT_BCN_FILTER, value != 0); });
      break;
    case kCfgRssiFilter:
      each_bss(pMac, [&](tHalBssEntry& b) { set_bit(b.psParams.uPsFeatures, PS_FEAT_RSSI_FILTER, value != 0); });
      break;
    case kCfgBcnPerRssiAvg: each_bss(pMac, [&](tHalBssEntry& b) { b.psParams.numBcnPerRssiAvg = b8; }); break;
    case kCfgListenInterval: g_ps.listenInterval = static_cast<uint16_t>(value); break;
    case kCfgBcnMissWait:
      if (PeerLinkMonAdjust) PeerLinkMonAdjust(b8);
      each_bss(pMac, [&](tHalBssEntry& b) {
        // The new wait is stored before the heartbeat timer is started, so the entry handed over
        // already holds it. Only valid entries with role 2 have the timer started.
        b.psParams.ucBcnMissWaitBi = b8;
        if ((b.flags & 1) && b.systemRole == 2 && IBSS_StartHeartBeatTimer) IBSS_StartHeartBeatTimer(&b);
      });
      break;
    // Stored unrounded; the next BMPS entry fits it to the listen interval.
    case kCfgBcnFilterPeriod: each_bss(pMac, [&](tHalBssEntry& b) { b.psParams.bcnFilterPeriod = b8; }); break;
    case kCfgMaxPsPoll: each_bss(pMac, [&](tHalBssEntry& b) { b.psParams.ucMaxPsPollBeforePm0 = b8; }); break;
    case kCfgRssiFilterPeriod: each_bss(pMac, [&](tHalBssEntry& b) { b.psParams.rssiFilterPeriod = b8; }); break;
    case kCfgPatternWake:
      each_bss(pMac, [&](tHalBssEntry& b) { set_bit(b.psParams.uPsFeatures, PS_FEAT_PATTERN_WAKE, value != 0); });
      break;
    case kCfgIgnoreDtim: g_ps.ignoreDtim = b8; break;
    case kCfgBet:
      each_bss(pMac, [&](tHalBssEntry& b) { set_bit(b.psParams.uPsFeatures, PS_FEAT_BET, value != 0); });
      break;
    case kCfg57: g_ps.cfg57 = b8; break;
    case kCfg58: gHalFwConfig.cfg58 = b8; break;
    // Reads the enable and all four step items back through halCfg_Value instead of using the
    // value argument, so this item is also what brings in changed steps.
    case kCfgTelescopic: load_telescopic(pMac); break;
    case kCfgMcBcFilter: g_ps.mcBcFilter = b8; break;
    case kCfg71: each_bss(pMac, [&](tHalBssEntry& b) { b.psParams.cfg71Value = b8; }); break;
    case kCfgKeepAlive: g_ps.keepAlivePeriod = static_cast<uint16_t>(value); break;
    case kCfg108: gHalFwConfig.cfg108Flag = value & 1; break;
    case kCfg109: gHalFwConfig.cfg109Field = value & 0xF; break;
    case kCfg110: gHalFwConfig.cfg110 = b8; break;
    case kCfg111: gHalFwConfig.cfg111 = b8; break;
    case kCfgTideLink:
      if (PwrSave_TideLinkCfg) PwrSave_TideLinkCfg(value);
      break;
    default: break;  // 52, 60-63 on their own, 112, 113 and the others
  }
}

// Takes over the message and frees it on every path, then returns the same status it would send: 5
// for a short request or a bad AC, otherwise 0.
uint32_t halPS_HandleSetUapsdAcParamsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  if (len < kUapsdAcParamsLen) {
    HAL_LOG(pMac, 2, "%s: %d: short request %d", __func__, __LINE__, len);
  } else if (m[9] > 3) {
    // Only four ACs exist: an AC beyond them names no record.
    HAL_LOG(pMac, 2, "%s: %d: Invalid AC %d", __func__, __LINE__, m[9]);
  } else {
    status = 0;
    uint8_t bssIdx = HAL_NUM_BSSID;
    // A station without a valid BSS stores nothing, yet the status stays 0.
    if (halTable_GetBssIndexForSta(pMac, &bssIdx, m[8]) == 0 && halTable_IsBssValid(pMac, bssIdx) == 0) {
      tHalUapsdAcParams& ac = g_bss[bssIdx].psParams.uapsdAc[m[9]];
      ac.userPriority = m[10];
      ac.serviceInterval = static_cast<uint16_t>(ld32(m + 11));
      ac.suspendInterval = ld32(m + 15);
      ac.delayInterval = ld32(m + 19);
    }
  }
  palFreeCommandBuff(msg);
  // With bmpsCtrl nonzero the function returns here, before the call that sends the answer.
  if (gHalFwConfig.bmpsCtrl) {
    HAL_LOG(pMac, 3, "%s: %d: Sending WLAN_HAL_SET_UAPSD_AC_PARAMS_RSP : status %d ", __func__, __LINE__, status);
    return status;
  }
  answer(pMac, kUapsdAcParamsRsp, status);
  return status;
}

// The record is the whole message with its header, and 12 bytes must be readable; the length is
// left to the caller to check. Only valid entries with role 3 and session 0 take the thresholds.
void halPS_SetRssiThresholds(tHalMacContext* pMac, const uint8_t* record) {
  each_bss(pMac, [&](tHalBssEntry& b) {
    if (!(b.flags & 1) || b.systemRole != 3 || b.ucSessionId != 0) return;
    std::memcpy(b.psParams.rssiThresholds, record + 8, 3);
    b.psParams.rssiThresholdFlags = record[11] & 0x3F;
  });
}

uint32_t halPS_HandleSetRssiThreshReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  uint32_t status = 5;
  if (len >= kRssiThreshLen) {
    status = 0;
    halPS_SetRssiThresholds(pMac, static_cast<const uint8_t*>(msg));
  }
  // The thresholds have been copied by now, so nothing reads the message after this.
  palFreeCommandBuff(msg);
  answer(pMac, kRssiThreshRsp, status);
  return status;
}

uint32_t halPS_PreparePsPoll(tHalMacContext* pMac, uint8_t staIdx, uint16_t rateIdx, uint8_t powerIdx) {
  uint8_t bssIdx = HAL_NUM_BSSID;
  if (halTable_GetBssIndexForSta(pMac, &bssIdx, staIdx) != 0 || halTable_IsBssValid(pMac, bssIdx) != 0) return 5;
  uint32_t& w = g_bss[bssIdx].psParams.psPollWord;
  // The mask clears bits 8 to 21, which hold nine bits of rate and then five of power. Rate 5 with
  // power 3 gives 0x60500; larger inputs are cut so that they cannot spill into neighbouring bits.
  w = (w & ~0x3FFF00u) | (rateIdx & 0x1FFu) << 8 | (powerIdx & 0x1Fu) << 17;
  return 0;
}

uint32_t halPS_SetListenIntervalParam(tHalPsContext* psCtx, uint16_t listenInterval) {
  // Changes the shared state only; the interval a BSS uses is recomputed at its next BMPS entry.
  psCtx->listenInterval = listenInterval;
  return 0;
}

// The address goes to the entry named by the station's staIdx2, which may differ from the station
// passed in. Six address bytes are read, four into the low word and two into the high one.
uint32_t halPS_SetPeerParams(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* addr) {
  tHalStaEntry* sta = nullptr;
  if (staIdx == 255 || halTable_GetStaEntryPtr(pMac, staIdx, &sta) != 0 || !sta) return 5;
  // The entry the station names is checked against the table before it is written.
  const uint8_t target = sta->staIdx2;
  if (target >= HAL_NUM_STA) {
    HAL_LOG(pMac, 2, "%s: %d: station %d names entry %d", __func__, __LINE__, staIdx, target);
    return 5;
  }
  tHalStaEntry& t = hal_table::g_sta[target];
  t.psAddrLo = ld32(addr);
  t.psAddrHi = ld16(addr + 4);
  // The address is already stored, so an entry without a BSS index in range still succeeds and
  // only misses the feature bit.
  if (t.bssIdx < HAL_NUM_BSSID) g_bss[t.bssIdx].psParams.uPsFeatures |= PS_FEAT_TRAFFIC_REG;
  return 0;
}
