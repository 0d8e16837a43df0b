// The PM-frame sender and its defer queue: see slm_pm_frm.h.
#include "slm_pm_frm.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_mem_map.h"
#include "hal_mtu.h"
#include "hal_slm_if.h"
#include "slm_link.h"
#include "pwrsave_lock.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "hal_antenna_sel.h"
#include "slm_ibss.h"
#include "slm_innav.h"
#include "pwrsave_links.h"
#include "slm_mcc.h"
#include "slm_named_only.h"
#include "slm_callees.h"
#include "slm_scan_notify.h"
#include "slm_tdls.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

slmPmDeferQueueRec gSlmPmDeferQueue;
slmPmMccInStateRec gSlmPmMccInState;
uint8_t slmPmFrmRetryLimit = 3;
slmPmStatsRec slmPmStats;

namespace {

constexpr char kLogSource[] = "slm_pm_frm.cpp";
constexpr uint32_t kNumSta = 41;

slmPmDeferQueueRec& Q = gSlmPmDeferQueue;

void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void hist(uint8_t event, uint32_t a, uint32_t b) { slmCommonLogPmQueue(event, a, b); }

bool sta_valid(uint32_t sta) { return sta < kNumSta && (hal_table::g_sta[sta].flags & 1); }
tHalStaEntry* sta(uint32_t s) { return s < kNumSta ? &hal_table::g_sta[s] : nullptr; }
tHalBssEntry* sta_bss(uint32_t s) {
  tHalBssEntry* b = s < kNumSta ? slmCommonGetStaBssCtx(s) : nullptr;
  return b && b->bssIdx < SLM_NUM_BSS ? b : nullptr;
}
uint64_t ticks() {
  uint32_t t = 0;
  PwrSave_GetTimestamp(&t);
  return t;
}

// The BMU commands of the sender: each waits (bounded) for room in the command
// FIFO and is recorded in the BMU trace.
uint32_t alloc_bd() {
  const uint32_t bd = WLAN_Util_RegRead(SLM_REG_BMU_ALLOC) & 0x7ff;
  halBmu_TraceCommand("slmPmComposeFrm", __LINE__, 0, bd, 0);
  return bd;
}
void free_bd(uint32_t bd) { slmRxWqReleaseBd(bd, "slmPm", __LINE__); }
void free_buffer(void* buffer, uint32_t frmLen) {
  if (frmLen && buffer) palFreeCommandBuff(buffer);
}

bool ring_empty() { return Q.readIdx == Q.writeIdx && Q.slots[Q.readIdx].pm == SLM_PM_SLOT_EMPTY; }
bool ring_full() { return Q.readIdx == Q.writeIdx && Q.slots[Q.readIdx].pm != SLM_PM_SLOT_EMPTY; }
void clear_slot(slmPmDeferSlot& s) {
  s = slmPmDeferSlot{};
  s.pm = SLM_PM_SLOT_EMPTY;
}

// The TPE station descriptor of a station: the virtual stations' memory copy for
// 16-40 (the carrying hardware station's descriptor when one is mapped).
uint32_t desc_addr(uint8_t s) {
  if (s >= kNumSta) return 0;
  const slmCommonStaPrivInfo* p = slmCommonGetStaPrivInfo(s);
  if (s >= 16 && p->vstaMap && p->vstaMap[0] < 16) s = p->vstaMap[0];
  const uint32_t stride = halTpeGeometry.block;
  const uint32_t slots = stride ? halMemMap_Get(halGetMacContext(), MEMMAP_TPE_STA_SIZE) / stride : 0;
  if (s >= slots) return 0;
  return WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + s * stride;
}
bool desc_pm_bit(uint8_t s) {
  const uint32_t a = desc_addr(s);
  uint8_t v = 0;
  if (a) halReadDeviceMemory(a + SLM_PM_DESC_PM_BYTE, &v, 1);
  return v & 2;
}
void set_desc_pm_bit(uint8_t s, bool on) {
  const uint32_t a = desc_addr(s);
  if (!a) return;
  uint8_t v = 0;
  halReadDeviceMemory(a + SLM_PM_DESC_PM_BYTE, &v, 1);
  v = static_cast<uint8_t>(on ? v | 2 : v & ~2);
  halWriteDeviceMemory(a + SLM_PM_DESC_PM_BYTE, &v, 1);
}

// --- Completion reports ------------------------------------------------------------------
enum class Outcome { Sent, Failed, Timeout, NotSent };

constexpr uint32_t kOrderSent[] = {0x1, 0x2, 0x8000, 0x8, 0x4, 0x1000, 0x10, 0x20, 0x40, 0x100, 0x80, 0x600, 0x800, 0x4000};
constexpr uint32_t kOrderFailed[] = {0x1, 0x2, 0x8000, 0x8, 0x4, 0x1000, 0x10, 0x20, 0x40, 0x80, 0x600, 0x100, 0x800, 0x4000};
constexpr uint32_t kOrderTimeout[] = {0x1, 0x2, 0x8000, 0x8, 0x4, 0x20, 0x40, 0x80, 0x600, 0x100, 0x800, 0x4000};

uint32_t first_source(uint32_t sources, Outcome o) {
  const uint32_t* order = o == Outcome::Sent ? kOrderSent : o == Outcome::Timeout ? kOrderTimeout : kOrderFailed;
  const size_t n = o == Outcome::Timeout ? sizeof kOrderTimeout / 4 : sizeof kOrderSent / 4;
  for (size_t i = 0; i < n; ++i)
    if (sources & order[i]) return sources & order[i];
  return 0;
}

// One requester's report (the lock is not held).
bool report(uint32_t source, Outcome o, uint8_t cookie, uint8_t peer) {
  tHalBssEntry* bss = sta_bss(peer);
  const uint32_t tdls = o == Outcome::Sent ? 0 : o == Outcome::Timeout ? 1 : o == Outcome::Failed ? 2 : 3;
  const uint32_t sent = o == Outcome::Sent;
  switch (source) {
    case PM_SRC_SCAN_START:
    case PM_SRC_SCAN_END:
    {
      const uint8_t* r = Q.scan.peers[Q.scan.currentIdx & 1];
      const uint8_t phase = source == PM_SRC_SCAN_START;
      // A scan-start frame that could not be composed or queued is reported at once.
      if (o == Outcome::NotSent && phase)
        slmScanPmFrameComplete(source, phase, 0, cookie, r[0], r[1], 3);
      else
        slmScanPostPmComplete(source, phase, static_cast<uint8_t>(sent), cookie, r, static_cast<uint8_t>(tdls));
      return true;
    }
    case PM_SRC_TDLS_SCAN:
      Q.scan.tdls[2] = static_cast<uint8_t>(tdls);
      slmScanPostPmComplete(source, 0, static_cast<uint8_t>(sent), cookie, Q.scan.tdls, static_cast<uint8_t>(tdls));
      return true;
    case PM_SRC_COEX:
      slmCoexCombinedIntrHandler(bss, sent ? 0 : 1);
      return true;
    case PM_SRC_BMPS:
      if (PwrSave_TxCompletionHandler) PwrSave_TxCompletionHandler(sent, bss);
      return true;
    case PM_SRC_INNAV:
      if (o != Outcome::Timeout) slmInNavTxComplete(sent);
      return true;
    case PM_SRC_MCC_PM0:
    case PM_SRC_MCC_PM1:
      mcc_HandleTxCompleteInterrupt(o == Outcome::Sent ? 0 : o == Outcome::Timeout ? 6 : o == Outcome::Failed ? 7 : 9,
                                    source == PM_SRC_MCC_PM1);
      return true;
    case PM_SRC_TDLS_PUAPSD:
      slmTdlsPuapsdTxComplete(tdls, peer);
      return true;
    case PM_SRC_TDLS_OFFCHAN:
    case PM_SRC_TDLS_CHSW_RSP:
    case PM_SRC_TDLS_OFFCHAN | PM_SRC_TDLS_CHSW_RSP:
      slmTdlsOffChannelHandleTxCompleteInterrupt(source, tdls, peer);
      return true;
    case PM_SRC_IBSS:
      slmIbssTxComplete(sent, bss, peer);
      return true;
    case PM_SRC_SIG_QUALITY:
      if (o != Outcome::Timeout) slmSigQualityMon_TxComplete(1);
      return true;
    case PM_SRC_TX_DATA:
      // Only deauthentication and disassociation frames of the transmit path come here:
      // the HAL hears their acknowledgement status through job 61.
      Common_PostDeauthDisassocAckJob(static_cast<uint8_t>(tdls));
      return true;
    case PM_SRC_TIM_WAKE:
      return true;
    default:
      return false;
  }
}

void report_first(uint32_t sources, Outcome o) {
  const uint32_t s = first_source(sources, o);
  if (!s || !report(s, o, Q.cookie, Q.peerStaIdx)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Failed PM was sent from unknown source\n", __func__);
    ++slmPmStats.unknownSource;
  }
}

void report_send_failure(uint32_t source, void* buffer, uint32_t frmLen, uint8_t peer, uint8_t cookie) {
  hist(17, source, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
  bool retrans = false;
  if (source == PM_SRC_RETRANSMIT) {
    retrans = true;
    PwrSaveUtility_EnterLock();
    source = Q.pmSendSource;
    hist(18, source, 0);
    Q.pmSendSource = 0;
    PwrSaveUtility_ExitLock();
    source = first_source(source, Outcome::Failed);
  }
  if (source) report(source, Outcome::NotSent, cookie, peer);
  free_buffer(buffer, frmLen);
  if (retrans) slmPmSendFrm(0, 0, 0, 0, nullptr, nullptr, 0, 0, 0);
}

void handle_error_sink_bd(uint32_t source, uint8_t pm, uint8_t retryOnFail, void* buffer, uint32_t frmLen,
                          uint32_t bdIdx, uint8_t peer) {
  if (source == PM_SRC_RETRANSMIT) {
    free_buffer(Q.buffer, Q.frmLen);
    Q.pmSendSource = 0;
    Q.bdIdx = 0;
    Q.frame = nullptr;
    Q.buffer = nullptr;
    Q.frmLen = 0;
    Q.retransDone = 0;
  } else {
    free_buffer(buffer, frmLen);
  }
  if (bdIdx) free_bd(bdIdx);
  ++slmPmStats.sinkBds;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "sink BDid:%d, source:%x pm:%x,retryOnFail:%d,frmLen:%d, peerStaIdx:%d", bdIdx,
           source, pm, retryOnFail, frmLen, peer);
}

uint32_t choose_timeout(uint32_t source, uint8_t peer) {
  tHalBssEntry* bss = sta_bss(peer);
  const uint8_t b = bss ? bss->bssIdx : 0;
  switch (source) {
    case PM_SRC_MCC_PM1: {
      auto& w = slmPmStats.nullBkoff[b];
      if (w.downCount) {
        halMTU_SetBkoffParams(2, mcc_GetMode() == 1 ? 10 : 16, 0);
        ++w.sentCount;
        if (--w.downCount == 0) {
          WLAN_LOG(WLAN_MODULE_SLM, 1,
                   "disabling NULL frame Sw backoff workaround for bssIdx = %d, bssId = %x:%x:%x:%x:%x:%x, "
                   "ucNullFrameSwBkoffSentCnt = %d\n",
                   b, bss ? bss->bssid[0] : 0, bss ? bss->bssid[1] : 0, bss ? bss->bssid[2] : 0,
                   bss ? bss->bssid[3] : 0, bss ? bss->bssid[4] : 0, bss ? bss->bssid[5] : 0, w.sentCount);
          w.sentCount = 0;
        }
      }
      return mcc_GetBssPm1Timeout(b);
    }
    case PM_SRC_MCC_PM0:
      return mcc_GetBssPm0Timeout(b) + 5;
    case PM_SRC_TX_DATA: {
      const uint32_t twice = bss ? 2u * bss->beaconInterval : 0;
      return twice > 1000 ? twice + 50 : 1000;
    }
    case PM_SRC_TDLS_CHSW_RSP:
      return 5;
    default:
      return Q.indTimeoutMs;
  }
}

void arm_timer(uint32_t ms) {
  if (Q.indTimer.active && Q.indTimer.period != ms) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "%s: Mismatch issue will happen from here on", __func__);
    hist(32, Q.indTimer.period, ms);
  }
  CorexTimer_Start(&Q.indTimer, ms, 0, 0, 0, slmPmIndTimeoutHandler, nullptr);
}

void mcc_in_state_cb(void*) {
  report(gSlmPmMccInState.source, Outcome::Sent, 0, gSlmPmMccInState.peerStaIdx);
}

}  // namespace

// --- Requests -------------------------------------------------------------------------------
void slmPmSendFrm(uint32_t source, uint8_t pm, uint8_t retryOnFail, uint8_t cookie, uint8_t* frame, void* buffer,
                  uint32_t frmLen, uint8_t selfStaIdx, uint8_t peerStaIdx) {
  if (source == 0) {
    PwrSaveUtility_EnterLock();
    while (Q.pmSendSource == 0 && !ring_empty()) {
      slmPmDeferSlot& s = Q.slots[Q.readIdx];
      if (s.pm == SLM_PM_SLOT_EMPTY) {
        hist(25, Q.readIdx, __LINE__);
        Q.readIdx = static_cast<uint8_t>((Q.readIdx + 1) % SLM_PM_SLOTS);
        continue;
      }
      const slmPmDeferSlot c = s;
      clear_slot(s);
      Q.readIdx = static_cast<uint8_t>((Q.readIdx + 1) % SLM_PM_SLOTS);
      hist(24, c.source, c.bdIdx);
      if (sta_valid(c.peerStaIdx)) {
        slmPmSendBdIdx(c.source, c.pm, c.retryOnFail, c.cookie, c.frame, c.buffer, c.frmLen, c.bdIdx, c.selfStaIdx,
                       c.peerStaIdx);
        break;
      }
      handle_error_sink_bd(c.source, c.pm, c.retryOnFail, c.buffer, c.frmLen, c.bdIdx, c.peerStaIdx);
    }
    PwrSaveUtility_ExitLock();
    return;
  }
  if (Q.pmSendSource == 0 && (source == PM_SRC_MCC_PM0 || source == PM_SRC_MCC_PM1) &&
      desc_pm_bit(selfStaIdx) == (pm == 1)) {
    gSlmPmMccInState.peerStaIdx = peerStaIdx;
    gSlmPmMccInState.selfStaIdx = selfStaIdx;
    gSlmPmMccInState.source = source;
    CorexTimer_Start(&gSlmPmMccInState.timer, gSlmPmMccInState.delayMs, 0, 0, 0, mcc_in_state_cb, nullptr);
    return;
  }
  if (source == PM_SRC_COEX) {
    tHalBssEntry* bss = sta_valid(peerStaIdx) ? sta_bss(peerStaIdx) : nullptr;
    if (!bss) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "station in invalid donot enqueue bd");
      return;
    }
    if (slmPmUpdatePendingEntry(bss->bssIdx, pm, PM_SRC_COEX) == 1) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "COEX frame is already present in defer queue");
      return;
    }
  }
  const uint32_t bd = slmPmComposeFrm(source, pm, frame, buffer, frmLen, selfStaIdx, peerStaIdx);
  if (!bd) return report_send_failure(source, buffer, frmLen, peerStaIdx, cookie);
  slmPmEnqueueBdIdx(source, pm, retryOnFail, cookie, frame, buffer, frmLen, bd, selfStaIdx, peerStaIdx);
}

uint32_t slmPmComposeFrm(uint32_t source, uint8_t pm, uint8_t* frame, void*, uint32_t frmLen, uint8_t self,
                         uint8_t peer) {
  if (self == peer && frmLen == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             "Can't send data null frame self sta %d and peer sta %d are same return failure", self, peer);
    return 0;
  }
  const uint32_t bd = alloc_bd();
  if (!bd) return 0;
  uint8_t b[SLM_BD_LEN] = {};
  if (source == PM_SRC_TDLS_CHSW_RSP) {
    if (!frame || frmLen > SLM_BD_LEN) {
      free_bd(bd);
      return 0;
    }
    std::memcpy(b, frame, frmLen);
    slmCommonWriteBd(bd, b);
    WLAN_LOG(WLAN_MODULE_SLM, 1, "%s: sending channel switch response frame through deffer queue ", __func__);
    return bd;
  }
  // A retransmission is built like the frame in flight.
  const uint32_t kind = source == PM_SRC_RETRANSMIT ? first_source(Q.pmSendSource, Outcome::Failed) : source;
  const bool qos = kind == PM_SRC_TDLS_PUAPSD || kind == PM_SRC_TDLS_SCAN;
  const bool bssidA3 = qos || kind == PM_SRC_IBSS;
  // A caller frame replaces the header; it must fit behind the header offset.
  if (frmLen && (!frame || frmLen > SLM_BD_LEN - SLM_PM_HDR_OFFSET)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Can't send null frame inavalid frame pointer");
    free_bd(bd);
    return 0;
  }
  tHalStaEntry* s = sta_valid(self) ? sta(self) : nullptr;
  tHalStaEntry* p = sta_valid(peer) ? sta(peer) : nullptr;
  tHalBssEntry* bss = p ? sta_bss(peer) : nullptr;
  const tHalStaEntry* bssPeer = bss && sta_valid(bss->peerStaIdx) ? sta(bss->peerStaIdx) : nullptr;
  if (!s || !p || (bssidA3 && (!bss || !bssPeer))) {
    if (!s) WLAN_LOG(WLAN_MODULE_SLM, 2, "Can't send null frame self sta %d is inavlid return failure", self);
    if (!p) WLAN_LOG(WLAN_MODULE_SLM, 2, "Can't send null frame peer sta %d is inavlid return failure", peer);
    if (s && p && !bss) WLAN_LOG(WLAN_MODULE_SLM, 2, " pBssEntry is NULL !!!! %d", peer);
    free_bd(bd);
    return 0;
  }
  const uint32_t hdrLen = frmLen ? frmLen : qos ? 26 : 24;
  const bool bcastPeer = p->staType == 3;
  st32(b + 0, 1u << 4 | (bcastPeer ? 1u << 7 : 0));
  st32(b + 12, (hdrLen + SLM_PM_HDR_OFFSET) << 7 | SLM_PM_HDR_OFFSET << 16 | hdrLen << 24);
  st32(b + 16, hdrLen << 16);
  const uint32_t queueId = kind == PM_SRC_TDLS_PUAPSD ? 0 : bcastPeer ? 10 : 9;
  const bool ackPolicy1 =
      source == PM_SRC_RETRANSMIT || (source == PM_SRC_COEX && slmPmBssCoexFlag(s->bssIdx) == 0);
  st32(b + 20, uint32_t{peer} << 16 | queueId << 7 | (ackPolicy1 ? 1u : 3u) << 12);
  // Sequence number: the shared 12-bit counter (coexistence frames carry fixed ones).
  Q.retransCount = source == PM_SRC_RETRANSMIT ? static_cast<uint8_t>(Q.retransCount + 1) : 0;
  const uint16_t seq = Q.seqCtrl & 0xfff;
  Q.seqCtrl = static_cast<uint16_t>((Q.seqCtrl & 0xf000) | ((seq + 1) & 0xfff));
  const uint16_t sent = kind == PM_SRC_COEX ? (pm == 1 ? 555 : 999) : seq;
  uint8_t h[SLM_BD_LEN - SLM_PM_HDR_OFFSET] = {};
  if (frmLen) {
    std::memcpy(h, frame, frmLen);
  } else {
    h[0] = qos ? 0xc8 : 0x48;
    h[1] = qos || kind == PM_SRC_IBSS ? 0x00 : 0x01;
    std::memcpy(h + 4, p->mac, 6);
    std::memcpy(h + 10, s->mac, 6);
    std::memcpy(h + 16, bssidA3 ? bssPeer->mac : p->mac, 6);
    // The sender's own NULLs leave the number to the transmit engine, which numbers the
    // station's other frames from one counter; the coexistence NULLs carry their fixed ones.
    if (qos || kind == PM_SRC_COEX) {
      h[22] = static_cast<uint8_t>(sent << 4);
      h[23] = static_cast<uint8_t>(sent >> 4);
    }
  }
  slmCommonSwapWords(h, hdrLen);
  std::memcpy(b + SLM_PM_HDR_OFFSET, h, (hdrLen + 3) & ~3u);
  if (qos) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, " %s PM Trans seq NO: %d ", pm == 1 ? "POWERSAVE" : "ACTIVE", sent);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "The Seq number we are sending is %d and Source Flag is %d", sent, source);
  }
  slmCommonWriteBd(bd, b);
  return bd;
}

void slmPmEnqueueBdIdx(uint32_t source, uint8_t pm, uint8_t retryOnFail, uint8_t cookie, uint8_t* frame,
                       void* buffer, uint32_t frmLen, uint32_t bdIdx, uint8_t self, uint8_t peer) {
  PwrSaveUtility_EnterLock();
  if ((Q.pmSendSource == 0 && ring_empty()) || source == PM_SRC_RETRANSMIT) {
    slmPmSendBdIdx(source, pm, retryOnFail, cookie, frame, buffer, frmLen, bdIdx, self, peer);
    PwrSaveUtility_ExitLock();
    return;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: %d %d 0x%x gSlmPmDeferQueue.pmSendSource:0x%x source:%x", __func__, Q.readIdx,
           Q.writeIdx, bdIdx, Q.pmSendSource, source);
  hist(20, source, Q.writeIdx);
  if (ring_full()) {
    hist(19, source, bdIdx);
    if (bdIdx) free_bd(bdIdx);
    PwrSaveUtility_ExitLock();
    report_send_failure(source, buffer, frmLen, peer, cookie);
    return;
  }
  slmPmDeferSlot& s = Q.slots[Q.writeIdx];
  s = {ticks(), bdIdx, source, pm, retryOnFail, cookie, self, peer, frame, buffer, frmLen};
  hist(22, source, bdIdx);
  Q.writeIdx = static_cast<uint8_t>((Q.writeIdx + 1) % SLM_PM_SLOTS);
  PwrSaveUtility_ExitLock();
}

void slmPmSendBdIdx(uint32_t source, uint8_t pm, uint8_t retryOnFail, uint8_t cookie, uint8_t* frame, void* buffer,
                    uint32_t frmLen, uint32_t bdIdx, uint8_t self, uint8_t peer) {
  if (peer < kNumSta && !sta_valid(peer)) {
    handle_error_sink_bd(source, pm, retryOnFail, buffer, frmLen, bdIdx, peer);
    return slmPmSendFrm(0, 0, 0, 0, nullptr, nullptr, 0, 0, 0);
  }
  if (!bdIdx) {
    slmPmUpdateStaPmState(pm, self, peer);
    return slmPmSendFrm(0, 0, 0, 0, nullptr, nullptr, 0, 0, 0);
  }
  if (source != PM_SRC_RETRANSMIT) {
    Q.pmSendSource |= source;
    Q.retryOnFail = retryOnFail;
    Q.cookie = cookie;
    Q.frame = frame;
    Q.buffer = buffer;
    Q.frmLen = frmLen;
    Q.peerStaIdx = peer;
    Q.selfStaIdx = self;
    Q.retransDone = 0;
    slmPmUpdateStaPmState(pm, self, peer);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: source:%x sourceinFrame %x pm:%d peerStaIdx:%dpStaPriv->inPS:%d len:%d", __func__,
           source, Q.pmSendSource, pm, peer, 0, frmLen);
  const bool peerInPs = peer < kNumSta && slmCommonStaInPs(peer);
  if ((source == PM_SRC_TDLS_PUAPSD && peerInPs) || source == PM_SRC_TDLS_CHSW_RSP) {
    hist(23, source, bdIdx);
    slmCommonPushBd(bdIdx, source == PM_SRC_TDLS_CHSW_RSP ? 6 : 5, __func__, __LINE__);
  } else {
    Q.bdIdx = bdIdx;
    hist(21, source, bdIdx);
    if (peer < kNumSta && slmCommonGetStaPrivInfo(peer)->btqmServed) {
      CommonUtility_BtqmEnqueueFrm(static_cast<uint16_t>(bdIdx));
    } else {
      slmCommonPushBd(bdIdx, SLM_TX_WQ, __func__, __LINE__);
    }
  }
  const uint32_t src = source == PM_SRC_RETRANSMIT ? Q.pmSendSource : source;
  arm_timer(choose_timeout(src, peer));
}

void slmPmUpdateStaPmState(uint8_t pm, uint8_t self, uint8_t peer) {
  if (pm > 1) return;
  PwrSaveUtility_EnterLock();
  set_desc_pm_bit(peer, pm == 1);
  set_desc_pm_bit(self, pm == 1 && !Q.scan.isStartScanSource);
  WLAN_Util_RegWrite(SLM_REG_TPE_SW_PM, pm == 1 ? 0xff : 0);
  PwrSaveUtility_ExitLock();
}

uint32_t slmPmUpdatePendingEntry(uint8_t bssIdx, uint8_t pm, uint32_t source) {
  PwrSaveUtility_EnterLock();
  uint32_t result = 2;
  if (ring_empty()) {
    result = 0;
  } else {
    const uint32_t count = Q.writeIdx > Q.readIdx ? Q.writeIdx - Q.readIdx : Q.writeIdx + SLM_PM_SLOTS - Q.readIdx;
    for (uint32_t i = 0; i < count; ++i) {
      slmPmDeferSlot& s = Q.slots[(Q.readIdx + i) % SLM_PM_SLOTS];
      const tHalBssEntry* b = s.pm == SLM_PM_SLOT_EMPTY ? nullptr : sta_bss(s.peerStaIdx);
      if (s.source != source || !b || b->bssIdx != bssIdx) continue;
      hist(s.pm != pm ? 33 : 34, source, pm);
      s.pm = pm;
      result = 1;
      break;
    }
  }
  PwrSaveUtility_ExitLock();
  return result;
}

void slmPmFlushPsEntryFromDeferQueue(uint8_t bssIdx) {
  PwrSaveUtility_EnterLock();
  for (slmPmDeferSlot& s : Q.slots) {
    const tHalBssEntry* b = s.pm == SLM_PM_SLOT_EMPTY ? nullptr : sta_bss(s.peerStaIdx);
    if (s.source != PM_SRC_BMPS || !b || b->bssIdx != bssIdx) continue;
    if (s.bdIdx) free_bd(s.bdIdx);
    free_buffer(s.buffer, s.frmLen);
    clear_slot(s);
  }
  hist(26, bssIdx, 0);
  PwrSaveUtility_ExitLock();
}

void slmPmDeferQueue_StaCleanup(uint8_t staIdx) {
  PwrSaveUtility_EnterLock();
  for (slmPmDeferSlot& s : Q.slots) {
    if (s.pm == SLM_PM_SLOT_EMPTY || s.peerStaIdx != staIdx) continue;
    if (s.bdIdx) free_bd(s.bdIdx);
    free_buffer(s.buffer, s.frmLen);
    clear_slot(s);
  }
  hist(26, staIdx, 2);
  PwrSaveUtility_ExitLock();
}

void slmPmResetDeferQueueForSource(uint32_t source) {
  PwrSaveUtility_EnterLock();
  for (uint32_t i = 0; i < SLM_PM_SLOTS; ++i) {
    slmPmDeferSlot& s = Q.slots[i];
    if (s.pm == SLM_PM_SLOT_EMPTY || s.source != source) continue;
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Frames in the def queue on reset : Index %d PM %d Source %d Called", i, s.pm, source);
    if (s.bdIdx) free_bd(s.bdIdx);
    free_buffer(s.buffer, s.frmLen);
    clear_slot(s);
  }
  hist(26, source, 1);
  PwrSaveUtility_ExitLock();
}

// --- Completion ----------------------------------------------------------------------------
uint32_t slmIsrCombinedTxBdComplete(void*, uint32_t source) {
  PwrSaveUtility_EnterLock();
  const uint32_t reg = WLAN_Util_RegRead(SLM_REG_TX_STATUS);
  const uint32_t status = reg & 0xf;
  const uint32_t sources = Q.pmSendSource;
  WLAN_LOG(WLAN_MODULE_SLM, 4, ">>>>>>>> %s:ENTER TxBdComplete sourceFlag %x regVal %x\n", __func__, sources, reg);
  const bool sent = (status & 1) == 0, failed = status == 3 || status == 5;
  bool retransmit = false;
  if (sources && (sent || failed)) {
    CorexTimer_Stop(&Q.indTimer);
    if (sources & (sources - 1)) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "pmSource has two bit set sourceFlag %d Which is bug...", sources);
      hist(29, sources, 0);
    }
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Cleared gSlmPmDeferQueue.pmSendSource flag %x \n", __func__, sources);
    Q.pmSendSource = 0;
    if (failed && Q.retryOnFail == 1 && Q.retransDone <= slmPmFrmRetryLimit) {
      Q.pmSendSource = sources;
      retransmit = true;
    }
  }
  hist(30, sources, Q.bdIdx);
  PwrSaveUtility_ExitLock();
  bool hwRetrying = false;
  if (sent) {
    if (sources) report_first(sources, Outcome::Sent);
  } else if (failed) {
    if (retransmit) {
      WLAN_LOG(WLAN_MODULE_SLM, 1, "%s: updating gSlmPmDeferQueue.pmSendSource :%x sourceFlag;%x", __func__,
               Q.pmSendSource, sources);
      ++Q.retransDone;
      ++slmPmStats.retransmissions;
      slmPmSendFrm(PM_SRC_RETRANSMIT, 2, Q.retryOnFail, Q.cookie, Q.frame, Q.buffer, Q.frmLen, Q.selfStaIdx,
                   Q.peerStaIdx);
    } else if (sources) {
      report_first(sources, Outcome::Failed);
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "TxBdComplete max retried without source. Ignore\n");
      ++slmPmStats.maxRetriedNoSource;
    }
  } else {
    if (sources & PM_SRC_INNAV) {
      Q.pmSendSource &= ~PM_SRC_INNAV;
      report(PM_SRC_INNAV, Outcome::Failed, Q.cookie, Q.peerStaIdx);
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "TxBdComplete HW retry in progress %x. Ignore\n", status);
      hwRetrying = true;
    }
    if (sources & PM_SRC_SIG_QUALITY) {
      Q.pmSendSource &= ~PM_SRC_SIG_QUALITY;
      slmSigQualityMon_TxComplete(0);
    }
  }
  if (!retransmit && !hwRetrying) {
    free_buffer(Q.buffer, Q.frmLen);
    Q.buffer = nullptr;
    Q.frmLen = 0;
    slmPmSendFrm(0, 0, 0, 0, nullptr, nullptr, 0, 0, 0);
  }
  halIntrClear(source);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "<<<<<<<< %s:Exit gSlmPmDeferQueue.pmSendSource:%x %d %d", __func__, Q.pmSendSource,
           Q.readIdx, Q.writeIdx);
  return 0;
}

void slmPmIndTimeoutHandler(void*) {
  const uint32_t sources = Q.pmSendSource;
  uint32_t btqmStatus = 0;
  if (Q.peerStaIdx < kNumSta) halBmu_getBtqmQueueStatus(halGetMacContext(), Q.peerStaIdx, &btqmStatus);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: source: %d StaIdx: %d BMU config status2: %d", __func__, sources, Q.peerStaIdx,
           btqmStatus);
  tHalBssEntry* bss = sta_bss(Q.peerStaIdx);
  hist(27, sources, bss ? bss->bssIdx : 2);
  hist(28, Q.seqCtrl & 0xfff, WLAN_Util_RegRead(SLM_REG_TPE_SW_PM));
  if (sources & (sources - 1)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "pmSource has two bit set sourceFlag %d Which is bug...", sources);
    hist(29, sources, 0);
  }
  // The NULL-frame software-backoff workaround after an MCC PM1 timeout.
  if ((sources & PM_SRC_MCC_PM1) && bss && mcc_IsNullBackoffWaAllowed()) {
    auto& w = slmPmStats.nullBkoff[bss->bssIdx];
    if (w.downCount == 0 && slmPmBssCoexFlag(bss->bssIdx) == 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 1,
               "enabling NULL frame Sw backoff workaround for bssId = %x:%x:%x:%x:%x:%x, timeout seqNo. = %d\n",
               bss->bssid[0], bss->bssid[1], bss->bssid[2], bss->bssid[3], bss->bssid[4], bss->bssid[5],
               Q.seqCtrl & 0xfff);
      w.downCount = 100;
    }
  }
  const uint32_t first = first_source(sources, Outcome::Timeout);
  if (first) report(first, Outcome::Timeout, Q.cookie, Q.peerStaIdx);
  PwrSaveUtility_EnterLock();
  Q.pmSendSource = 0;
  free_buffer(Q.buffer, Q.frmLen);
  Q.buffer = nullptr;
  Q.frmLen = 0;
  PwrSaveUtility_ExitLock();
  slmPmSendFrm(0, 0, 0, 0, nullptr, nullptr, 0, 0, 0);
}

// --- Start-up and shut-down ----------------------------------------------------------------
uint32_t slmPmInit(void) {
  PwrSaveUtility_EnterLock();
  for (slmPmDeferSlot& s : Q.slots) {
    if (s.pm != SLM_PM_SLOT_EMPTY && s.frmLen && s.buffer) {
      WLAN_LOG(WLAN_MODULE_SLM, 1, "Buffers would have been freed while turn off");
      free_buffer(s.buffer, s.frmLen);
    }
    clear_slot(s);
  }
  if (Q.frmLen && Q.buffer) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Buffer wouldn't have been freed while turn off");
    free_buffer(Q.buffer, Q.frmLen);
  }
  Q.buffer = nullptr;
  Q.frmLen = 0;
  Q.readIdx = Q.writeIdx = 0;
  Q.pmSendSource = 0;
  Q.spare = 0;
  Q.seqCtrl &= 0xf000;
  Q.indTimeoutMs = 500;
  Q.scan.isStartScanSource = 0;
  gSlmPmMccInState.delayMs = 2;
  PwrSaveUtility_ExitLock();
  halIntrClear(SLM_PM_TX_SOURCE);
  return halRegisterIntrCback(nullptr, SLM_PM_TX_SOURCE, 1, 1, slmIsrCombinedTxBdComplete);
}

uint32_t slmPmDeinit(void) {
  if (Q.frmLen && Q.buffer) free_buffer(Q.buffer, Q.frmLen);
  Q.buffer = nullptr;
  Q.frmLen = 0;
  return halDeRegisterIntrCback(nullptr, SLM_PM_TX_SOURCE, 1);
}
