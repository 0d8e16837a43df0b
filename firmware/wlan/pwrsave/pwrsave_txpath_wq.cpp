// The transmit path of work queue 5: frames the host sends while the firmware sits in
// the path go on to the transmit queues after the power-save bookkeeping of their
// BSS; disassociation and deauthentication frames go through the PM-frame sender,
// which tracks their completion; frames for a sleeping TDLS peer go to the TDLS
// transmit controller. In encrypt-data mode the queue instead brings back the frame
// the encryption unit encrypted, which is copied out and returned to the host.
#include <cstring>

#include "cli_log.h"
#include "corex_timer.h"
#include "dalsys.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_disa.h"
#include "hal_intr_regs.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_chip.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_rx.h"
#include "pwrsave_txpath.h"
#include "pwrsave_uapsd.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_tdls.h"
#include "slm_tx.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

PwrSaveTxPathStats gPwrSaveTxPathStats;

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kBdLen = 128;
constexpr uint16_t kEapolType = 0x888E;
constexpr uint32_t kCoexEventEapol = 28;
constexpr uint32_t kStatusInvalidBss = 16;
constexpr uint8_t kStaTypeTdls = 4;
constexpr uint32_t kPsCtrlTxSeen = 1u << 18;
constexpr uint8_t kSubtypeDisassoc = 10, kSubtypeDeauth = 12;

uint8_t* g_flat;

uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The BD fields the path reads.
struct Bd {
  uint8_t b[kBdLen];
  uint32_t hdrOff() const { return ld32(b + 12) >> 16 & 0xff; }
  uint32_t dataOff() const { return ld32(b + 12) >> 7 & 0x1ff; }
  uint32_t mpduLen() const { return ld32(b + 16) >> 16; }
  uint32_t tid() const { return ld32(b + 16) >> 8 & 0xf; }
  uint8_t sta() const { return b[22]; }
  // Byte n of the frame, when it lies inside the BD (the frame is stored in the BD's
  // big-endian word order); -1 beyond it.
  int frame(uint32_t n) const {
    const uint32_t at = hdrOff() + n;
    if (at >= kBdLen) return -1;
    return b[(at & ~3u) + 3 - (at & 3)];
  }
};

void free_bd(uint32_t bd) {
  ++gPwrSaveTxPathStats.uDroppedBds;
  halBmu_ReleaseBd(bd);
}

// Marks of one round: per BSS the ACs whose trigger timer restarts, and the BSSes
// that open a service period after the queue is drained.
struct Marks {
  uint8_t acs[2];
  uint8_t sp[2];
};

bool dyn_wmm_allows(const PwrSaveBssPsInfo& p) { return !p.bDynWmmPs || p.uUapsdCurrentPmMode == 1; }

// EtherType of a data frame: after the 8-byte LLC/SNAP header at the data offset.
bool is_eapol(const Bd& d, bool qos) {
  const uint32_t at = d.dataOff() + (qos ? 2 : 0) + 6;
  if (at < d.hdrOff()) return false;
  const int hi = d.frame(at - d.hdrOff()), lo = d.frame(at + 1 - d.hdrOff());
  return hi >= 0 && lo >= 0 && static_cast<uint16_t>(hi << 8 | lo) == kEapolType;
}

void data_frame(uint32_t bdIdx, Bd& d, tHalStaEntry* sta, bool qos, Marks& m) {
  const uint8_t staIdx = d.sta();
  cliLogPrintf(kLog, 4, "is Self Buff STA:%d STA Type:%d ps:%d", gSlmTdlsSysCfg.bufferStaCapable ? 1 : 0,
               sta->staType, slmCommonGetStaPrivInfo(staIdx)->inPS & 1);
  if (sta->staType == kStaTypeTdls) {
    ++gSlmTdlsStaPriv[staIdx].currentTxRxFrameCount;
    if (gSlmTdlsSysCfg.bufferStaCapable && (slmCommonGetStaPrivInfo(staIdx)->inPS & 1)) {
      slmTdlsTxController(static_cast<uint16_t>(bdIdx), d.b);
      return;
    }
  }
  if (tHalBssEntry* bss = slmCommonGetStaBssCtx(staIdx)) {
    if (is_eapol(d, qos)) {
      cliLogPrintf(kLog, 2, "Give indication to BTC module %d", bss->bssIdx);
      slmCoexMsgWlanEvent(bss->bssIdx >= 2 ? 0 : bss->bssIdx, kCoexEventEapol);
    }
    if (PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(bss->bssIdx)) {
      if (qos) {
        const uint32_t ac = kPwrSaveTidToAc[d.tid() & 7];
        if ((p->uBssPsFlags & BSS_PS_UAPSD) && dyn_wmm_allows(*p) && (p->uAcSiFlags[ac] & 1)) {
          m.acs[bss->bssIdx] |= static_cast<uint8_t>(1u << ac);
          m.sp[bss->bssIdx] = 1;
        } else if (p->specPsPoll.specPsPollEn == 1) {
          PwrSaveUtility_StartSpecPsPollTimer(bss, ac);
        }
        p->ullAcLastRxTsf[ac] = PwrSave_GetBssTsf(bss);
      }
      p->uBssPsCtrl |= kPsCtrlTxSeen;
    }
  }
  CommonUtility_BtqmEnqueueFrm(static_cast<uint16_t>(bdIdx));
}

// A disassociation or deauthentication: through the PM-frame sender. False when the
// round ends (no command buffer).
bool deauth_disassoc(tHalMacContext* pMac, uint32_t bdIdx, Bd& d, tHalStaEntry* sta) {
  bool broadcast = true;
  for (uint32_t i = 4; i < 10; ++i) broadcast = broadcast && d.frame(i) == 0xFF;
  if (broadcast) {
    uint8_t out = 0xFF;
    if (halTable_GetBssBcastStaIdx(pMac, sta->bssIdx, &out) == kStatusInvalidBss) {
      cliLogPrintf(kLog, 2, "Invalid BssIdx");
      free_bd(bdIdx);
      return true;
    }
    d.b[22] = out;
    const tHalBssEntry* b = halBssTableGetBssInfo(sta->bssIdx);
    cliLogPrintf(kLog, 2, "[SLM] DeauthDisassocFrm: Broadcast sta Id is %d and self sta is %d", out,
                 b ? b->selfStaIdx : 0);
  } else if (!(sta->flags & 1)) {
    cliLogPrintf(kLog, 2, "Sta already got deletd");
    free_bd(bdIdx);
    return true;
  }
  const uint32_t len = d.mpduLen();
  const uint32_t pad = len % 4 ? 4 - len % 4 : 0;
  const uint32_t padded = len + pad;
  // The whole chain, BD image first: the frame lies at its header offset.
  uint8_t* flat = PwrSave_TxFlatBuf();
  if (!flat || d.hdrOff() + padded > PWRSAVE_TXFLAT_LEN || len == 0 ||
      PwrSaveUtility_CopyBDPDU2Mem(flat, bdIdx, PWRSAVE_TXFLAT_LEN) != 0) {
    cliLogPrintf(kLog, 2, "[SLM] SendDeauthDisassocFrm: frame of %d bytes not copied", len);
    free_bd(bdIdx);
    return true;
  }
  void* mem = nullptr;
  if (WCONN_Util_CommandBufferMalloc(padded, &mem) != 1 || !mem) {
    cliLogPrintf(kLog, 2, "[SLM] SendDeauthDisassocFrm: WCONN_Util_CommandBufferMalloc Failed ");
    free_bd(bdIdx);
    return false;
  }
  auto* buf = static_cast<uint8_t*>(mem);
  // Frame byte order: each stored word reversed.
  for (uint32_t i = 0; i < padded; ++i) {
    const uint32_t at = d.hdrOff() + i;
    buf[i] = flat[(at & ~3u) + 3 - (at & 3)];
  }
  const tHalBssEntry* b = halBssTableGetBssInfo(sta->bssIdx);
  pMac->hal.deauthWaiting = 1;
  slmPmSendFrm(PM_SRC_TX_DATA, 0, 0, 0, buf, buf, len, b ? b->selfStaIdx : 0, d.b[22]);
  halBmu_ReleaseBd(bdIdx);
  return true;
}

// Encrypt-data mode: the head frame copied out and answered. False when the queue is
// empty.
bool encrypted_frame(tHalMacContext* pMac) {
  const uint32_t bdIdx = halBmu_CmdReadWqHead(PWRSAVE_TX_DATA_WQ, __func__, __LINE__) & 0x7ff;
  Bd d;
  if (!bdIdx || !slmCommonReadBd(bdIdx, d.b)) return false;
  halLog(pMac, 1, "%s: %d: uBdIdx %d pTxBd->mpduLength %d pTxBd->mpduHeaderOffset %d\n", __func__, __LINE__, bdIdx,
         d.mpduLen(), d.hdrOff());
  const uint32_t swapped = (d.mpduLen() + 3) & ~3u;
  uint8_t* flat = PwrSave_TxFlatBuf();
  if (flat && d.hdrOff() + swapped <= PWRSAVE_TXFLAT_LEN &&
      PwrSaveUtility_ConvertBDPDU2Mem(static_cast<void*>(flat), PWRSAVE_TX_DATA_WQ) == 0) {
    // The copy took the frame off the queue and returned its BD and PDUs.
    uint8_t* frame = flat + d.hdrOff();
    PwrSaveUtility_SwapWords(frame, swapped);
    halMsg_EncryptDataRsp(pMac, frame, d.mpduLen());
    return true;
  }
  // Larger than the flat buffer (or not copied): taken off the queue, returned to the
  // free pool and answered empty, so the host is not left waiting and the next frame
  // can follow.
  ++gPwrSaveTxPathStats.uDisaOversized;
  cliLogPrintf(kLog, 2, "Encrypted frame of %d bytes at offset %d not copied", d.mpduLen(), d.hdrOff());
  if ((halBmu_CmdReadWqHead(PWRSAVE_TX_DATA_WQ, __func__, __LINE__) & 0x7ff) == bdIdx) {
    halBmu_CmdReadWqPop(PWRSAVE_TX_DATA_WQ, __func__, __LINE__);
    free_bd(bdIdx);
  }
  halMsg_EncryptDataRsp(pMac, nullptr, 0);
  return true;
}

// Normal mode: one frame popped and handed on. False when the round ends.
bool host_frame(tHalMacContext* pMac, Marks& m) {
  const uint32_t bdIdx = halBmu_CmdReadWqPop(PWRSAVE_TX_DATA_WQ, __func__, __LINE__) & 0x7ff;
  Bd d;
  if (!bdIdx) return false;
  if (!slmCommonReadBd(bdIdx, d.b)) {
    free_bd(bdIdx);
    return true;
  }
  // The entry by index: a deleted station's frames are told apart below.
  tHalStaEntry* sta = d.sta() < SLM_NUM_STA ? halGetStaTableGetStaInfo(d.sta()) : nullptr;
  if (!sta) {
    free_bd(bdIdx);
    return true;
  }
  const int fc0 = d.frame(0);
  const uint32_t type = fc0 >= 0 ? (static_cast<uint32_t>(fc0) >> 2 & 3) : 3;
  const uint32_t subtype = fc0 >= 0 ? static_cast<uint32_t>(fc0) >> 4 : 0;
  if (type == 0) {
    const int s0 = d.frame(22), s1 = d.frame(23);
    const uint32_t seq = s0 >= 0 && s1 >= 0 ? static_cast<uint32_t>(s0 | s1 << 8) >> 4 : 0;
    cliLogPrintf(kLog, 2, "Tx: StaId:%d T:%d ST:%d L:%d Sn:%d", d.sta(), type, subtype, d.mpduLen(), seq);
    if (subtype == kSubtypeDisassoc || subtype == kSubtypeDeauth) return deauth_disassoc(pMac, bdIdx, d, sta);
  }
  data_frame(bdIdx, d, sta, type == 2 && (subtype & 8), m);
  PwrSaveTxPathStats& s = gPwrSaveTxPathStats;
  s.ullPrevTsf = s.ullCurTsf;
  s.ullCurTsf = PwrSave_ReadTsf1();
  ++s.uFwdFrames;
  return true;
}

// After the round: each U-APSD BSS that sent on a scheduled AC restarts those ACs'
// trigger timers and opens a service period, inside the MAC interrupt hold.
void open_service_periods(const Marks& m) {
  for (uint8_t b = 0; b < 2; ++b) {
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(b);
    if (!bss || !(bss->flags & 1) || !p) continue;
    PwrSaveUtility_MacIntrHoldEnter();
    if (m.sp[b] && dyn_wmm_allows(*p)) {
      for (uint32_t ac = 0; ac < 4; ++ac)
        if (m.acs[b] >> ac & 1) PwrSaveUtility_RestartAcTrigTimer(bss, ac, 0);
      p->uapsdAcState = 2;
      CorexTimer_Stop(&p->uapsdTimer);
      CorexTimer_Start(&p->uapsdTimer, bss->psParams.ucUapsdSpTimeoutMs, 0, 1, 0, PwrSaveUapsd_UapsdTimerHandler, bss);
    }
    PwrSaveUtility_MacIntrHoldExit();
  }
}

}  // namespace

void PwrSave_TxPathInit(void) {
  if (!g_flat && DALSYS_Malloc(PWRSAVE_TXFLAT_LEN, reinterpret_cast<void**>(&g_flat)) != DAL_SUCCESS) g_flat = nullptr;
}
uint8_t* PwrSave_TxFlatBuf(void) { return g_flat; }

uint32_t slmTxDataFrameHandler(void*) {
  tHalMacContext* pMac = halGetMacContext();
  Marks m = {};
  while (WLAN_Util_RegRead(PWRSAVE_REG_WQ_INTR_STATUS) & PWRSAVE_WQ5_PENDING) {
    const bool more = pMac->hal.dpu.encryptRspPending ? encrypted_frame(pMac) : host_frame(pMac, m);
    if (!more) break;
  }
  open_service_periods(m);
  halIntrEnable(PWRSAVE_INTR_TX_DATA, 0, 0);
  return 0;
}

uint32_t PwrSaveUtility_TxDataPathIntrHandler(void*, uint32_t source) {
  halIntrDisable(source, 0, 0);
  halIntrClear(source);
  return slmTxDataFrameHandler(nullptr);
}
