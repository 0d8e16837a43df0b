// Frames received in the data path while a BSS dozes, the wake indication, the
// traffic regulation and the keep-alive works: see pwrsave_rxframes.h.
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_pktflt.h"
#include "pwrsave_rxframes.h"

#include <cstring>

#include "cli_log.h"
#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_ps.h"
#include "hal_stats.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_offload.h"
#include "pwrsave_timer.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_main.h"
#include "slm_mgmt_frame.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kRegNextFreeBd = 0xFB81082C, kRegBmuCmd = 0xFB800000;
constexpr uint32_t kRegBmuTime = 0xFB080888, kRegRxRouting = 0xFB0818F8;
constexpr uint32_t kRegTsf1Lo = 0xFB081418;
constexpr uint32_t kFreePoolWq = 255;
constexpr uint32_t kRegRxpFilter = 0xFB080920, kCtrlLeftAdj = 1u << 19;
constexpr uint32_t kCloseIntr = 0x1000818;
constexpr uint32_t kWakeFilterBits = 0xE018;
constexpr uint32_t kFeatDeauthWake = 1u << 17, kFeatDisassocWake = 1u << 18;
constexpr uint32_t kKaCfgItem = 17;
constexpr uint32_t kNoBss = 2;
constexpr uint32_t kRetryAfterKaMs = 5;
constexpr uint8_t kRoleSta = 3;
constexpr uint8_t kEvKeepAlive = 6, kEvRegulateHold = 8, kEvRegulateResume = 9;
constexpr uint8_t kPmKeep = 2;


void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

PwrSaveBssPsInfo* ps_of(const tHalBssEntry* bss) { return bss ? PwrSave_GetBssPsInfo(bss->bssIdx) : nullptr; }
bool bss_ok(const tHalBssEntry* bss) {
  return bss && bss->bssIdx < SLM_NUM_BSS && hal_table::bss_valid(halGetMacContext(), bss->bssIdx);
}
bool in_bmps(const tHalBssEntry* bss) {
  const PwrSaveBssPsInfo* p = ps_of(bss);
  return p && (p->uBssPsFlags & BSS_PS_BMPS);
}

uint32_t pop7() { return halBmu_CmdReadWqPop(SLM_FW_RX_WQ, __func__, __LINE__) & 0x7ff; }
// The free pool: the bounded command-FIFO wait of the receive queues, then the release.
void free_pool(uint32_t bd) { slmRxWqReleaseBd(bd, "PwrSave", __LINE__); }
// Passes a BD on to the engine's forward queue (255: the free pool).
void pass_on(uint32_t bd) {
  const uint32_t q = gPwrSaveGlobalCtx.uFwdWq;
  if (q == kFreePoolWq || q >= 32) return free_pool(bd);
  halBmu_TraceCommand("PwrSave", __LINE__, 0, bd, q);
  WLAN_Util_RegWrite(kRegBmuCmd + q * 256, bd);
}
// Pops the head of queue 7 and passes it on, or frees it when `release`.
void pop_and(bool release) {
  const uint32_t bd = pop7();
  if (!bd) return;
  if (release) free_pool(bd);
  else pass_on(bd);
}

// An 802.11 header field byte `i` of a frame stored in word-wise big-endian order
// from `hdr` (header offsets are word-aligned in received BDs).
uint8_t air(const uint8_t* base, uint32_t at) { return base[(at & ~3u) + 3 - (at & 3)]; }

void request_pwr_down() { PwrSaveUtility_RequestPwrDown(); }

}  // namespace

bool PwrSave_BufGuardsIntact(void) {
  const PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  return g.pBcnBuf && g.pDataBuf && g.uBcnBufGuard == PWRSAVE_BCN_BUF_GUARD &&
         g.uDataBufGuard == PWRSAVE_DATA_BUF_GUARD;
}

// --- The receive handlers ----------------------------------------------------------------
namespace {
// The BD of `bdIdx`, its frame and the BSS of the frame's station; null (and the
// handler's log line) when the frame names no BSS.
tHalBssEntry* frame_bss(uint32_t bdIdx, uint8_t* bd, slmRxWqFrame* f, const char* name) {
  tHalBssEntry* bss = nullptr;
  if (slmCommonReadBd(bdIdx, bd) && slmRxWqParseFrame(bd, f)) bss = slmCommonGetStaBssCtx(f->sta);
  if (!bss) cliLogPrintf(kLog, 1, "%s :Unknown Bss Ctxt", name);
  return bss;
}
}  // namespace

namespace {
// The own beacon while the firmware holds the data path: its air time, the beacon
// processing into the engine's beacon buffer, the early-wake history upkeep, the TBTT
// timer re-armed for the next wake TBTT; the beacon goes on to the host when the
// processing asks for it, else back to the free pool; then a power-down request.
void own_beacon(uint32_t bdIdx, const uint8_t* bd, uint32_t hdr, tHalBssEntry* bss) {
  PwrSaveBssPsInfo& p = *ps_of(bss);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  cliLogPrintf(kLog, 2, "bcn flt idle rx_frm_hdlr");
  p.uBssPsFlags &= ~BSS_PS_BCN_WAIT;
  const uint32_t n = hdr + (hal_bytes::ld32(bd + 16) >> 16);
  const uint32_t airUs = bss->nwType == 0 || bss->nwType == 1 ? 8 * n : 8 * n / 6;
  if (airUs > p.uMaxBcnAirUs) p.uMaxBcnAirUs = airUs;
  CorexTimer_Cancel(&p.bcnRxTimer);
  uint8_t* buf = g.pBcnBuf;
  if (!buf || PwrSaveUtility_CopyBDPDU2Mem(buf, bdIdx, PWRSAVE_FRAME_BUF_LEN) == 25) {
    pop_and(true);
    return;
  }
  // The beacon processing's margin and history-reset outputs are not handed back by the
  // link manager's parser: the margin stays 300 us and the history is kept.
  uint8_t tim = 0;
  const uint32_t code = CommonUtility_ParseBeacon(buf, 1, &tim, bss);
  const uint64_t tsf = PwrSave_GetBssTsf(bss);
  p.ullLastBcnTsf = tsf;
  WLAN_Util_RegWrite(kRegRxpFilter, WLAN_Util_RegRead(kRegRxpFilter) | 1u << 21);
  p.uBssPsFlags &= ~(0xFFu << 11);
  cliLogPrintf(kLog, 4, "RxFrameHandler :LAR = %d, NBFC = %d, EarlyWakeup %d\n", (p.uBssPsCtrl >> 19) & 1,
               p.uBcnSinceReset, 300);
  const bool filter = (bss->psParams.uPsFeatures & PS_FEAT_BCN_FILTER) != 0;
  if (!(p.uBssPsCtrl & kCtrlLeftAdj) && p.uBcnSinceReset >= 5) {
    if (filter) p.ucBcnFltPeriod = bss->psParams.bcnFilterPeriod;
  } else {
    std::memset(p.earlyWakeHist, 0, sizeof p.earlyWakeHist);
    if (++p.uBcnSinceReset > 10) p.uBssPsCtrl &= ~kCtrlLeftAdj;
    if (filter) p.ucBcnFltPeriod = 1;
  }
  uint32_t li = PwrSave_CurrentLi(bss);
  if (p.ucBcnFltPeriod == 1) li = PwrSaveBmps_UpdateTelescopicLi(tsf, 1, 0, bss);
  g.psTrace[g.psTraceIndex % PWRSAVE_TRACE_RECORDS].bytes[9] = static_cast<uint8_t>(li);
  uint32_t rem = 0;
  p.ullNextWakeTbtt = PwrSave_GetNextTbtt(p.ullRefTbtt, tsf, li * bss->beaconInterval, &rem);
  const uint32_t e =
      p.ucBcnFltPeriod > 2 * li ? 0 : p.uLeftAdjust + p.uConsBcnMiss * (bss->psParams.earlyWakeWord & 0xFFFF) + 300;
  if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx)) {
    PwrSave_PmTimerUnregister(&t->ntbtt);
    CorexPmTsfBasedPeriodicTimer_Start(&t->ntbtt, p.ullNextWakeTbtt - g.uWakeLeadUs - e,
                                       li * bss->beaconInterval * 1024, PwrSaveUtility_NtbttTimerHandler, bss);
  }
  if (code == 16 || code == 22 || code == 23 || code == 40) {
    pop_and(false);
    PwrSave_UpdateDpuRouting(bss);
  } else {
    pop_and(true);
  }
  request_pwr_down();
}
}  // namespace

uint32_t PwrSaveBmps_RxFrameHandler(uint32_t bdIdx, uint8_t) {
  uint8_t bd[SLM_BD_LEN];
  slmRxWqFrame f{};
  tHalBssEntry* bss = frame_bss(bdIdx, bd, &f, "RxFrameHandler");
  if (!bss) return 0;
  const uint32_t hdr = f.hdrOff;
  if (f.type == 0 && f.subtype == 8) {
    uint8_t bssid[6];
    for (uint32_t i = 0; i < 6; ++i) bssid[i] = hdr + 24 <= SLM_BD_LEN ? air(bd, hdr + 16 + i) : 0;
    if (std::memcmp(bssid, bss->bssid, 6) == 0) {
      own_beacon(bdIdx, bd, hdr, bss);
      return 0;
    }
  }
  PwrSaveBssPsInfo* p = ps_of(bss);
  if (f.type != 0) {
    cliLogPrintf(kLog, 2, "type %x stype %x\r\n", f.type, f.subtype);
    pop_and((gHalFwConfig.flags & 1) != 0);
    request_pwr_down();
    return 0;
  }
  const uint32_t features = bss->psParams.uPsFeatures;
  bool wake = (bss->psParams.wakeConfig >> f.subtype & 1) != 0;
  if (wake) {
    for (uint32_t i = 0; i < 6; ++i)
      if (hdr + 24 > SLM_BD_LEN || air(bd, hdr + 16 + i) != bss->bssid[i]) wake = false;
  }
  const bool deauth = f.subtype == 12 && (features & kFeatDeauthWake);
  const bool disassoc = f.subtype == 10 && (features & kFeatDisassocWake);
  if (wake && (deauth || disassoc)) {
    PwrSave_WOWLIndication(PWRSAVE_WAKE_REASON_LINK, deauth ? PWRSAVE_WAKE_ARG_DEAUTH : PWRSAVE_WAKE_ARG_DISASSOC,
                           nullptr, 0, bss);
    pop_and(false);
    // The engine's beacon buffer follows as a second frame of the received frame's
    // size (descriptor and frame), for the host's wake handling.
    const uint32_t q = gPwrSaveGlobalCtx.uFwdWq;
    const uint32_t n = hdr + (hal_bytes::ld32(bd + 16) >> 16);
    if (gPwrSaveGlobalCtx.pBcnBuf && q != kFreePoolWq && q < 32 && n <= PWRSAVE_FRAME_BUF_LEN)
      (void)PwrSaveUtility_ConvertMem2BDPDU(gPwrSaveGlobalCtx.pBcnBuf, n, q);
    PwrSave_UpdateDpuRouting(bss);
  } else if (features & PS_FEAT_WOWL) {
    if (p) ++p->uDroppedMgmt;
    pop_and(true);
  } else {
    pop_and(false);
  }
  request_pwr_down();
  return 0;
}

uint32_t PwrSaveBmps_RxDataFrameHandler(uint32_t bdIdx, uint8_t) {
  uint8_t bd[SLM_BD_LEN];
  slmRxWqFrame f{};
  tHalBssEntry* bss = frame_bss(bdIdx, bd, &f, "RxDataFrameHandler");
  if (!bss) return 0;
  const PwrSaveBssPsInfo* p = ps_of(bss);
  const uint32_t features = bss->psParams.uPsFeatures;
  if (!(features & kWakeFilterBits)) {
    const bool gtk = p && p->ucGtkOffload;
    if (!gtk || !PwrSave_IsEapolFrame(bdIdx, SLM_FW_RX_WQ)) {
      pop_and(false);
      return 0;
    }
  }
  // The DXE copies the frame out of its queue into the data buffer, where it is
  // inspected; a frame it goes on with is copied into a new chain on the forward
  // queue, with the descriptor fields set here.
  // (The void* picks the DXE copy of a work queue: the link manager's interim
  // beacon copy of a BD index has the same name and takes a uint8_t*.)
  uint8_t* buf = gPwrSaveGlobalCtx.pDataBuf;
  if (!buf || PwrSaveUtility_ConvertBDPDU2Mem(static_cast<void*>(buf), SLM_FW_RX_WQ) != 0) {
    // Not copied (no buffer, larger than the buffer, the DXE failed): a frame still
    // queued goes on unexamined.
    if ((halBmu_CmdReadWqHead(SLM_FW_RX_WQ, __func__, __LINE__) & 0x7ff) == bdIdx) pop_and(false);
    request_pwr_down();
    return 0;
  }
  PwrSaveRxCopy c;
  PwrSave_PrepareRxCopy(buf, &c);
  uint8_t* header = buf + c.hdrOff;
  const uint32_t mpduLen = c.mpduLen;
  uint32_t result = 0;
  if (gHalFwConfig.appsAwake) {
    result = 23;
  } else {
    if (features & kWakeFilterBits) result = NetWakeup_MatchPtrn(header, mpduLen, bss, 2);
    if (result == 0) {
      result = PwrSave_HandledAsWakeEapol(header, mpduLen, buf + c.dataOff, c.llcLen, bss);
    }
  }
  // Any other result drops the frame: it already left its queue.
  if (result == 22 || result == 23) {
    const uint32_t q = gPwrSaveGlobalCtx.uFwdWq;
    if (q != kFreePoolWq && q < 32) (void)PwrSaveUtility_ConvertMem2BDPDU(buf, c.hdrOff + mpduLen, q);
    PwrSave_UpdateDpuRouting(bss);
  }
  request_pwr_down();
  return 0;
}

uint32_t dropBCMC(uint32_t bdIdx) {
  uint8_t bd[SLM_BD_LEN];
  slmRxWqFrame f{};
  if (!slmCommonReadBd(bdIdx, bd) || !slmRxWqParseFrame(bd, &f) || !f.flagged || !f.a1Group) return 0;
  const tHalBssEntry* bss = slmCommonGetStaBssCtx(f.sta);
  const PwrSaveBssPsInfo* p = ps_of(bss);
  if (!p) return 0;
  if (!(f.a1Broadcast ? p->ucSwBcFilter : p->ucSwMcFilter)) return 0;
  uint8_t a1[6];
  for (uint32_t i = 0; i < 6; ++i) a1[i] = air(bd, f.hdrOff + 4 + i);
  cliLogPrintf(kLog, 2, "Dropping the BC/MC frame - %02x:%02x:%02x:%02x:%02x:%02x", a1[0], a1[1], a1[2], a1[3], a1[4],
               a1[5]);
  const uint32_t popped = pop7();
  if (popped == bdIdx) {
    free_pool(popped);
  } else {
    // Not the frame that was examined: it goes on unexamined rather than being lost.
    cliLogPrintf(kLog, 2, "dropBCMC :bdIndex and uBdIdx are not equal");
    if (popped) pass_on(popped);
  }
  return 1;
}

// --- The wake indication ----------------------------------------------------------------
int32_t PwrSave_WOWLIndication(uint8_t reason, uint32_t arg, const uint8_t* data, uint32_t len,
                               const tHalBssEntry* bss) {
  if (!bss_ok(bss)) return 25;
  PwrSaveBssPsInfo* p = ps_of(bss);
  cliLogPrintf(kLog, 2, "PwrSave_WOWLIndication: WakeReason=0x%x", reason);
  if (p->uWakeState & 1) return 0;
  PwrSave_sendWakeFrm(0);
  p->uWakeState |= 1;
  const uint32_t n = len < PWRSAVE_WAKE_DATA_MAX ? len : PWRSAVE_WAKE_DATA_MAX;
  uint8_t* m = p->wakeMsg;
  std::memset(m, 0, 32);
  st16(m, PWRSAVE_WAKE_IND_MSG);
  st16(m + 2, static_cast<uint16_t>(n + 31));
  m[8] = reason;
  st32(m + 12, arg);
  st32(m + 16, n);
  st32(m + 20, len);
  m[24] = bss->bssIdx;
  if (n && data) std::memcpy(m + PWRSAVE_WAKE_HDR_LEN, data, n);
  const int32_t rc = static_cast<int32_t>(slmSendMsgToHal(m, n + 31, 0, 1));
  if (rc != 0) {
    cliLogPrintf(kLog, 2, "WOWL: send wake to host failed:%d\n", rc);
    p->uWakeState &= ~1u;
  }
  cliLogPrintf(kLog, 3, "WOWL: Sent wake indication type:%d, arg:%d, data:%d\n", reason, arg, n);
  return rc;
}

uint32_t PwrSave_sendWakeFrm(uint16_t reason) {
  const uint32_t bd = WLAN_Util_RegRead(kRegNextFreeBd) & 0x7ff;
  halBmu_TraceCommand("PwrSave_sendWakeFrm", 44, 0xDEAD, bd, 0xDEAD);
  if (!bd) return 0;
  uint8_t b[SLM_BD_LEN] = {};
  st32(b, 1u << 3);
  st32(b + 12, 0x24281400);
  st32(b + 16, 0x00240001);
  st32(b + 36, WLAN_Util_RegRead(kRegTsf1Lo));
  st16(b + 50, reason);
  cliLogPrintf(kLog, 0, "SPECIAL FRM: SENDING BD TO WAKEUP");
  slmCommonWriteBd(bd, b);
  slmCommonPushBd(bd, PWRSAVE_WAKE_BD_WQ, "PwrSave_sendWakeFrm", __LINE__);
  return 1;
}

void PwrSave_ClearWakeIndication(uint8_t bssIdx) {
  PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(bssIdx);
  if (!p) return;
  p->uWakeState &= ~1u;
  p->wakeStateWords[0] = p->wakeStateWords[1] = 0;
  PwrSave_GtkOffloadConfigure(nullptr, bssIdx);
}

// --- Traffic regulation -----------------------------------------------------------------
namespace {
void regulate_null(tHalBssEntry* bss, uint8_t pm) {
  slmPmSendFrm(PM_SRC_BMPS, pm, 1, 0, nullptr, nullptr, 0, bss->selfStaIdx, bss->peerStaIdx);
}
void regulate_timer(void*) { PwrSave_RegulateTrafficFlowHandler(); }
}  // namespace

void PwrSave_RegulateTrafficFlowHandler(void*) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint32_t idx = PwrSave_GetStaBssIdx();
  if (idx >= kNoBss) return;
  tHalBssEntry* bss = halBssTableGetBssInfo(static_cast<uint8_t>(idx));
  if (!bss) return;
  const uint32_t t = WLAN_Util_RegRead(kRegBmuTime);
  if (!(bss->psParams.uPsFeatures & PS_FEAT_TRAFFIC_REG)) return;
  const slmCoexBssRecord* coex = slmCoexGetBssRecord(slmCoex_getActiveSessionBssIdx());
  if (!coex || !(coex->regulate & 1)) return;
  if (PwrSaveUtility_IsAnyStaBssInPs()) return;
  const uint32_t freeWord = WLAN_Util_RegRead(PWRSAVE_REG_BMU_FREE);
  const uint32_t reserveWord = WLAN_Util_RegRead(PWRSAVE_REG_BMU_RESERVE);
  const uint32_t a = (freeWord & 0xffff) + (freeWord >> 16);
  const uint32_t r = (reserveWord & 0x7ff) + (reserveWord >> 16);
  const uint32_t h = gHalFwConfig.regulateHeadroom;
  if (g.ucRegulateState == 0) {
    g.uRegulateTime = t;
    if (r + h >= a) {
      g.ucRegulateState = 1;
      slmCommonLogPsEvent(kEvRegulateHold, 0, 0);
      regulate_null(bss, 1);
      if (g.bRegulateUseIntr) {
        g.uPsFlags &= ~PS_FLAG_REGULATE_INTR;
        CorexTimer_Start(&g.regulateTimer, gHalFwConfig.regulatePeriodMs, 1, 0, 0, regulate_timer, nullptr);
      }
    }
    if (g.bRegulateUseIntr) halIntrClear(PWRSAVE_REGULATE_SOURCE);
  } else if (g.ucRegulateState == 1) {
    if (r + h > a) return;
    if (g.bRegulateUseIntr) {
      halIntrClear(PWRSAVE_REGULATE_SOURCE);
      g.uPsFlags |= PS_FLAG_REGULATE_INTR;
      halIntrEnable(PWRSAVE_REGULATE_SOURCE, 0, 0);
      CorexTimer_Stop(&g.regulateTimer);
    }
    g.uRegulateTime = t;
    g.ucRegulateState = 0;
    slmCommonLogPsEvent(kEvRegulateResume, 0, 0);
    regulate_null(bss, 0);
  }
}

void PwrSave_RegulateTrafficIntrHandler(void*, uint32_t) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  if (!(g.uPsFlags & PS_FLAG_REGULATE_INTR)) return;
  if (PwrSaveUtility_IsAnyStaBssInPs() && (g.uPsFlags & PS_FLAG_LINK_LOSS)) return;
  const bool known = g.ucRegulateState <= 1;
  if (known) PwrSave_RegulateTrafficFlowHandler();
  PwrSaveUtility_ClearMacRegBits(kCloseIntr);
  if (!known) request_pwr_down();
}

// --- Keep-alive -------------------------------------------------------------------------
namespace {
void retry_after_keep_alive(const tHalBssEntry* bss) {
  if (bss->systemRole == kRoleSta && in_bmps(bss))
    CorexTimer_Start(&gPwrSaveGlobalCtx.retryTimer, kRetryAfterKaMs, 0, 0, 1, PwrSave_RetryTimerHandler, nullptr);
}
// The peer's transmitted-frame count of the HAL's per-station statistics.
uint32_t peer_frames(uint8_t peer) {
  if (!gHalStats.perSta || peer >= SLM_RX_WQ_STAS) return 0;
  return gHalStats.perSta[peer].current[0][0];
}
}  // namespace

void PwrSave_KeepAliveTimerHandler(tHalBssEntry* bss) {
  if (!bss_ok(bss)) return;
  PwrSaveBssPsInfo* p = ps_of(bss);
  cliLogPrintf(kLog, 1, "KA PM %x", PwrSave_GetScanPmState(bss));
  const uint32_t c = peer_frames(bss->peerStaIdx);
  const uint32_t r = p->uKaTxRef;
  const uint32_t moved = c > r ? c - r : r - c;
  if (r != 0 && r != c && moved > 3 * halCfg_Value(halGetMacContext(), kKaCfgItem)) {
    p->uKaTxRef = c;
  } else {
    slmCommonLogPsEvent(kEvKeepAlive, 0, 0);
    slmPmSendFrm(PM_SRC_BMPS, kPmKeep, 1, 1, nullptr, nullptr, 0, bss->selfStaIdx, bss->peerStaIdx);
    p->uKaTxRef = c + 1;
  }
  retry_after_keep_alive(bss);
}

void PwrSave_ArpTimerHandler(tHalBssEntry* bss) {
  if (!bss) {
    cliLogPrintf(kLog, 1, "ARPTimer: NULL BSS context");
    return;
  }
  if (!bss_ok(bss)) {
    cliLogPrintf(kLog, 1, "ARPTimer: Invalid BSS context");
    return;
  }
  if (ps_of(bss)->ucArpKeepAlive) PwrSave_PrepareArpReplyPacket(bss, 1);
  retry_after_keep_alive(bss);
}

// --- The graceful routing switch ---------------------------------------------------------
void PwrSaveBmps_GracefulWqRoutingTransition(uint8_t wqFrom, uint8_t wqTo, const tHalBssEntry* bss) {
  if (!bss_ok(bss)) return;
  const uint32_t h = halBmu_CmdReadWqHead(wqFrom, __func__, __LINE__) & 0x7ff;
  const uint32_t token = PwrSaveUtility_EnterLock();
  const uint32_t reg = WLAN_Util_RegRead(kRegRxRouting);
  const uint32_t cur = reg & 0xff;
  const uint32_t features = bss->psParams.uPsFeatures;
  const bool filtersActive = (features & 0x10) && (features & 0xA) && ps_of(bss)->ucSwMcFilter &&
                             slmPktFltArmed(bss->bssIdx) && !slmPktFltIsDisabled(bss->bssIdx);
  bool waiting = false, anyBmps = false;
  for (uint8_t i = 0; i < SLM_NUM_BSS; ++i) {
    const tHalBssEntry* b = halBssTableGetBssInfo(i);
    if (!bss_ok(b) || !PwrSave_IsStaRole(b->systemRole) || !in_bmps(b)) continue;
    anyBmps = true;
    if (ps_of(b)->uBssPsFlags & BSS_PS_BCN_WAIT) waiting = true;
  }
  const bool queued = cur == wqFrom || h != 0;
  auto to = [&](uint32_t q) {
    Common_ControlDpuRoutingGracefully(1);
    WLAN_Util_RegWrite(kRegRxRouting, (WLAN_Util_RegRead(kRegRxRouting) & ~0xffu) | q);
  };
  if (!filtersActive && !(features & 0x18) && !waiting && queued) to(wqTo);
  else if (!anyBmps && queued) to(wqTo);
  else if (features & PS_FEAT_WOWL) WLAN_Util_RegWrite(kRegRxRouting, (reg & ~0xffu) | wqFrom);
  PwrSaveUtility_ExitLock(token);
}
