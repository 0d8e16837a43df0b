/*
 * Turns received frames into per-BSS power-save state and judges from it whether the station must
 * stay awake. Header bits are folded into groups of uRxAcFlags, one per access category plus a
 * legacy group. A later pass over those groups settles legacy more-data handling and follows the
 * U-APSD service period with its timers, so frames have to be inspected before the flags are
 * processed. The remaining functions record receive times, answer queries on the same per-BSS
 * block, or read an EtherType from the BD.
 */
#include "pwrsave_rx.h"

#include "cli_log.h"
#include "hal_cfg.h"
#include "hal_core.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_engine.h"
#include "slm_coex.h"
#include "pwrsave_uapsd.h"
#include "slm_fw_rx_wq.h"
#include "slm_callees.h"
#include "slm_rx.h"
#include "wlan_util_io.h"

const uint8_t kPwrSaveTidToAc[8] = {1, 0, 0, 1, 2, 2, 3, 3};

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kBdLen = 128;
constexpr uint32_t kRegTsf1Lo = 0xFB081418;
constexpr uint32_t kSessionMcc = 2;
constexpr uint32_t kGroupMask = 0x3f;
constexpr uint32_t kMoreFragAll = PWRSAVE_RX_MORE_FRAG * (1u | 1u << 6 | 1u << 12 | 1u << 18 | 1u << 24);

bool valid(const tHalBssEntry* bss) { return bss && bss->bssIdx < 2 && (bss->flags & 1); }
bool in_bmps(const PwrSaveBssPsInfo& p) { return (p.uBssPsFlags & BSS_PS_BMPS) != 0; }

// Frame byte n of the frame that starts at `hdr` in the BD's big-endian words.
uint8_t frame_byte(const uint8_t* bd, uint32_t hdr, uint32_t n) {
  const uint32_t at = hdr + n;
  return bd[(at & ~3u) + 3 - (at & 3)];
}

uint32_t group_of(uint32_t flags, uint32_t g) { return flags >> (g * PWRSAVE_RX_GROUP_BITS) & kGroupMask; }

// Replaces the group's low four bits with those of the latest frame, while bits 4 and 5 survive
// from earlier frames and orBits only adds.
void set_group(uint32_t& flags, uint32_t g, uint32_t assigned, uint32_t orBits) {
  const uint32_t shift = g * PWRSAVE_RX_GROUP_BITS;
  const uint32_t keep = group_of(flags, g) & ~0xfu;
  flags = (flags & ~(kGroupMask << shift)) | ((keep | assigned | orBits) << shift);
}

}  // namespace

void PwrSaveUtility_RecordRxTsf(tHalBssEntry* bss) {
  if (!valid(bss)) return;
  PwrSave_GetBssPsInfo(bss->bssIdx)->ullLastBcnTsf = PwrSave_GetBssTsf(bss);
  PwrSaveStats& s = gPwrSaveStats;
  // The statistics are shared by both BSSes, so the delta spans two successive calls whichever BSS
  // they were for.
  s.rxTsfLoPrev = s.rxTsfLo;
  s.rxTsfLo = WLAN_Util_RegRead(kRegTsf1Lo);
  s.rxTsfDelta = s.rxTsfLo - s.rxTsfLoPrev;
}

uint32_t PwrSaveUtility_IsBcnConsumed(tHalBssEntry* bss) {
  if (!valid(bss)) return 0;
  const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  if (!in_bmps(p)) return 0;
  return !(p.uBssPsFlags & BSS_PS_BCN_WAIT) && !WlanRxMgmtRt2Hal_IsDiverted(0, 8);
}

void PwrSaveUtility_SetTrafficSeen(tHalBssEntry* bss) {
  if (valid(bss)) PwrSave_GetBssPsInfo(bss->bssIdx)->uBssPsCtrl |= 1u << 18;
}

uint32_t PwrSaveUtility_IsRxCheckNeeded(tHalBssEntry* bss) {
  if (!valid(bss) || !(slmFwDataPathMask & 1u << SLM_FWDP_PS)) return 0;
  const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  if (!in_bmps(p)) return 0;
  const bool uapsd = p.uBssPsFlags & BSS_PS_UAPSD;
  // Under dynamic WMM power save, U-APSD alone counts only while the current PM mode is 1.
  return (!p.bDynWmmPs && uapsd) || (p.bDynWmmPs && uapsd && p.uUapsdCurrentPmMode == 1) ||
         p.bmpsState == BMPS_STATE_PS_POLL || p.bmpsState == BMPS_STATE_BCAST || p.bBcastPending == 1;
}

void PwrSaveUtility_InspectRxDataFrame(const uint8_t* bd, tHalBssEntry* bss) {
  if (!bd || !valid(bss)) return;
  const uint32_t hdr = bd[14];
  if (hdr + 2 > kBdLen) return;
  const uint8_t fc0 = frame_byte(bd, hdr, 0), fc1 = frame_byte(bd, hdr, 1);
  const uint32_t type = fc0 >> 2 & 3, subtype = fc0 >> 4;
  // Control frames and beacons carry nothing for these groups; other management frames go on to
  // the legacy group.
  if (type == 1 || (type == 0 && subtype == 8)) return;
  const uint32_t md = fc1 & 0x20 ? PWRSAVE_RX_MD_SET : PWRSAVE_RX_MD_CLEAR;
  const uint32_t mf = fc1 & 0x04 ? PWRSAVE_RX_MORE_FRAG : 0;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  if (type == 2 && (subtype & 8)) {
    if (hdr + 26 > kBdLen) return;  // the QoS control field lies outside the BD
    const uint8_t qos = frame_byte(bd, hdr, 24);
    const uint32_t tid = qos & 0xf;
    if (tid >= 8) return;
    const uint32_t ac = kPwrSaveTidToAc[tid];
    const uint32_t eosp = qos & 0x10 ? PWRSAVE_RX_EOSP : 0;
    // A QoS Null (subtype 12) can end a service period but carries no data, so it updates the
    // more-data and EOSP bits without marking data or stamping the AC's receive time.
    if (subtype == 12) {
      set_group(p.uRxAcFlags, ac, md | mf | eosp, 0);
      return;
    }
    set_group(p.uRxAcFlags, ac, md | mf | eosp, PWRSAVE_RX_DATA);
    p.ullAcLastRxTsf[ac] = PwrSave_GetBssTsf(bss);
    if (p.specPsPoll.specPsPollEn == 1) PwrSaveUtility_StartSpecPsPollTimer(bss, ac);
    return;
  }
  set_group(p.uRxAcFlags, PWRSAVE_RX_LEGACY_GROUP, md | mf, 0);
}

// Leaves out untouched on every refusal, so the caller must preset it. On a match the EtherType is
// stored low byte first: IPv4, 0x0800, gives out[0] = 0x00 and out[1] = 0x08.
void PwrSaveUtility_GetLlcSnapEtherType(const uint8_t* bd, uint32_t, uint32_t, uint8_t out[2]) {
  if (!bd || !out) return;
  const uint32_t hdr = bd[14];
  uint32_t h = bd[15];
  const uint32_t len = static_cast<uint32_t>(bd[18] | bd[19] << 8);
  if (hdr + 2 > kBdLen) return;
  const uint8_t fc0 = frame_byte(bd, hdr, 0);
  // A QoS data header reported as 24 bytes is taken as 26, to step over the QoS control field.
  if ((fc0 >> 2 & 3) == 2 && (fc0 >> 4 & 8) && h == 24) h += 2;
  if ((h != 24 && h != 26) || h + 8 > len) return;
  // The LLC/SNAP header is read from the BD alone: one that runs past it is left alone.
  if (hdr + h + 8 > kBdLen) return;
  static const uint8_t kSnap[6] = {0xaa, 0xaa, 0x03, 0, 0, 0};
  for (uint32_t i = 0; i < 6; ++i)
    if (frame_byte(bd, hdr, h + i) != kSnap[i]) return;
  out[0] = frame_byte(bd, hdr, h + 7);
  out[1] = frame_byte(bd, hdr, h + 6);
}

namespace {
// Dynamic WMM power save counts consecutive service periods under its algorithm bit 0.
constexpr uint32_t kCfgConsecSpThresh = 201;
bool counts_sps(const PwrSaveBssPsInfo& p) { return p.bDynWmmPs && (p.uSwitchToPm0Alg & 1); }
}  // namespace

// Returns 0 when the station has to stay awake, for legacy traffic or an open service period, and
// 1 otherwise, also for an invalid BSS.
uint32_t PwrSaveUapsd_ProcessRxAcFlags(tHalBssEntry* bss) {
  if (!valid(bss)) return 1;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  p.uRxAcFlags &= ~kMoreFragAll;
  uint32_t legacy = group_of(p.uRxAcFlags, PWRSAVE_RX_LEGACY_GROUP), deliv = 0;
  for (uint32_t ac = 0; ac < 4; ++ac) {
    const uint32_t g = group_of(p.uRxAcFlags, ac);
    // An AC that is not delivery-enabled follows the legacy rules, so its bits join the legacy
    // group.
    if (group_of(p.uDelivAcMask, ac))
      deliv |= g;
    else
      legacy |= g;
  }
  uint8_t stayAwake = 0;
  // The merged bits may come from several groups; if both more-data values are present, the clear
  // one decides.
  if (legacy & PWRSAVE_RX_MD_CLEAR)
    PwrSaveBmps_ProcessLegMoreDataBit(0, &stayAwake, bss);
  else if (legacy & PWRSAVE_RX_MD_SET)
    PwrSaveBmps_ProcessLegMoreDataBit(1, &stayAwake, bss);
  uint32_t result = stayAwake ? 0 : 1;
  // Leaving here also skips the trigger timer restarts at the end.
  if (!(p.uBssPsFlags & BSS_PS_UAPSD) || !deliv || (p.bDynWmmPs && p.uUapsdCurrentPmMode != 1)) return result;
  CorexTimer_Stop(&p.uapsdTimer);
  const bool mcc = bss->ucSessionId == kSessionMcc;
  // The period ended with frames still buffered, so a trigger is worked at once for an AC from the
  // trigger mask. With an empty mask, the EOSP test in the next branch closes the period instead.
  if ((deliv & PWRSAVE_RX_MD_SET) && (deliv & PWRSAVE_RX_EOSP) && p.uTrigAcMask) {
    p.uapsdAcState = 0;
    cliLogPrintf(kLog, 2, "WMMPS: Uapsd Reset B=%d MD=1 ESOP=1", bss->bssIdx);
    if (mcc) p.bMccTrg = 0;
    PwrSaveUtility_AcTrigTimerWork(PwrSaveUapsd_FirstFullAc(p.uTrigAcMask), bss);
    // Service periods that keep ending with more to come: traffic is heavy enough for PM0.
    if (counts_sps(p)) {
      ++p.uConsecSpCnt;
      cliLogPrintf(kLog, 2, "WMMPS: Current C-SP %d", p.uConsecSpCnt);
      const uint32_t thresh = halCfg_Value(halGetMacContext(), kCfgConsecSpThresh);
      if (p.uConsecSpCnt >= thresh) {
        cliLogPrintf(kLog, 2, "WMMPS: C-SP %d passed Thresh %d", p.uConsecSpCnt, thresh);
        PwrSaveUapsd_StopActivityTimers(bss);
        PwrSaveUapsd_PrepareSwitchToPm0Mode(bss->bssIdx, 1);
      }
    }
  } else if ((deliv & PWRSAVE_RX_MD_CLEAR) || (deliv & PWRSAVE_RX_EOSP)) {
    p.uapsdAcState = 0;
    if (mcc) p.bMccTrg = 0;
    if (counts_sps(p)) {
      p.uConsecSpCnt = 0;
      cliLogPrintf(kLog, 2, "WMMPS: C-SP reset 0");
    }
  } else {
    result = 0;
    p.uapsdAcState = 2;
    if (mcc) p.bMccTrg = 1;
    // The service period is still open: this timer bounds the wait for its end, and the next pass
    // that gets beyond the early return stops it first.
    CorexTimer_Start(&p.uapsdTimer, bss->psParams.ucUapsdSpTimeoutMs, 0, 1, 0, PwrSaveUapsd_UapsdTimerHandler, bss);
  }
  // Only delivery-enabled ACs that received data get their trigger timer restarted.
  for (uint32_t ac = 0; ac < 4; ++ac)
    if (group_of(p.uRxAcFlags, ac) & PWRSAVE_RX_DATA && group_of(p.uDelivAcMask, ac)) PwrSaveUtility_RestartAcTrigTimer(bss, ac, 1);
  return result;
}
