// The firmware receive and exception work queues, the DPU receive routing and
// the dynamic offload: see slm_rx_route.h.
#include "slm_rx_route.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_channel.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_llstats.h"
#include "hal_rxp.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "oru.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_bss.h"
#include "pwrsave_dma.h"
#include "pwrsave_links.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_mgmt_frame.h"
#include "slm_main.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_tdls.h"
#include "slm_rx.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "slm_rx_route.cpp";
constexpr uint32_t kFeatLinkMon = 8, kFeatIbss = 26;
constexpr uint32_t kRegFwHold = 0xfb080a50;
constexpr uint32_t kRegApAlive[2] = {0xfb202440, 0xfb2024c0};
constexpr uint32_t kDataInspectionBit = 1u << 3;

uint8_t g_beacon[SLM_RX_MAX_LEN];

uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint32_t cfg_read(uint32_t offset, uint32_t length) {
  uint32_t v = 0;
  if (slmGlobalCtx.fwStatusBlock) halReadDeviceMemory(slmGlobalCtx.fwStatusBlock + offset, &v, length);
  return v;
}
bool fw_flag0() { return cfg_read(FW_CFG_SLM_FLAGS, 4) & 1; }
bool word348_zero() { return cfg_read(FW_CFG_SLM_WORD_348, 4) == 0; }

uint32_t head(uint32_t wq) { return halBmu_CmdReadWqHead(wq, __func__, __LINE__) & 0x7ff; }
uint32_t pop(uint32_t wq) { return halBmu_CmdReadWqPop(wq, __func__, __LINE__) & 0x7ff; }

// The frame a BD describes: header offset, MPDU length and the frame-control
// field in its stored word order (type, subtype and the flags byte).
struct RxFrame {
  uint32_t hdrOff, mpdu, length;
  uint32_t type, subtype;
  uint8_t fcFlags;
  uint8_t rxSta, txSta;
  uint8_t rssi;  // dBm + 100
  bool group;
  bool headerInBd;
};
RxFrame parse(const uint8_t* b) {
  RxFrame f{};
  f.hdrOff = ld32(b + 12) >> 16 & 0xff;
  f.mpdu = ld32(b + 16) >> 16;
  f.length = f.hdrOff + f.mpdu;
  f.rxSta = b[20];
  f.txSta = b[21];
  f.rssi = static_cast<uint8_t>(ld32(b + 28) >> 24);
  f.group = b[0] & 0x80;
  f.headerInBd = f.hdrOff + 4 <= SLM_BD_LEN;
  if (f.headerInBd) {
    const uint16_t fc = static_cast<uint16_t>(b[f.hdrOff + 2] | b[f.hdrOff + 3] << 8);
    f.type = fc >> 10 & 3;
    f.subtype = fc >> 12 & 0xf;
    f.fcFlags = static_cast<uint8_t>(fc);
  }
  return f;
}

void log_ap_event(uint8_t event, uint32_t a1 = 0, uint32_t a2 = 0) { slmCommonLogApEvent(event, a1, a2); }

void release(uint32_t bd) { slmCommonReleaseBd(bd, "slmIsrCommon_fwRcvWqIntrHandler", __LINE__); }
void push(uint32_t bd, uint32_t q) { slmCommonPushBd(bd, q, "slmIsrCommon_fwRcvWqIntrHandler", __LINE__); }
void pop_release(uint32_t bd) {
  pop(SLM_FW_RX_WQ);
  release(bd);
}
void pop_push(uint32_t bd, uint32_t q) {
  pop(SLM_FW_RX_WQ);
  push(bd, q);
}
// After a handler that takes the head buffer of queue 7: one that it left there
// would make the loop run forever, so it goes back to the pool.
void taken(uint32_t bd) {
  if (head(SLM_FW_RX_WQ) == bd) pop_release(bd);
}

bool bss_valid(uint8_t b) { return b < SLM_NUM_BSS && hal_table::bss_valid(halGetMacContext(), b); }
bool in_power_save(const slmCommonBssPrivInfo* rec) { return rec && (rec->pwr.uBssPsFlags & BSS_PS_BMPS); }

// The data frame of a valid BSS (rule h).
void route_data(uint32_t bd, const uint8_t* b, const RxFrame& f, tHalBssEntry* bss, slmCommonBssPrivInfo* rec,
                uint32_t* count) {
  const uint8_t bssIdx = bss->bssIdx;
  const bool feature = halMsg_GetHostWlanFeatCaps(kFeatLinkMon) || in_power_save(rec);
  // Bit 0 NS, 1 ARP, 2 heartbeat, 3 NAT keep-alive.
  const uint32_t offloads = PwrSave_GetOffloadFlags ? PwrSave_GetOffloadFlags(bssIdx) : 0;
  uint32_t proto = 0;
  if (feature && (offloads & 0xf)) {
    proto = PwrSave_GetSnapProtocol(bd);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "SNAP PROTOCOL =%x", proto);
  }
  if (feature && proto == 0x86dd && (offloads & 1) && PwrSave_HandledAsNsRequest(bd, SLM_FW_RX_WQ)) {
    log_ap_event(5, bd);
    WLAN_LOG(WLAN_MODULE_SLM, 3, "NS Request Frame Handled");
    return taken(bd);
  }
  if (RouteOffloadRx_HandleRxFrame(static_cast<uint16_t>(bd))) {
    log_ap_event(16, bd);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Frame Handled by Routing Offload");
    return taken(bd);
  }
  if (feature && proto == 0x800 && !f.group && (offloads & 4) &&
      PwrSave_HandledAsLowPowerHeartBeat(b, bd, SLM_FW_RX_WQ)) {
    log_ap_event(15, bd);
    WLAN_LOG(WLAN_MODULE_SLM, 3, "LowPowerHeartBeat Frame Handled");
    return taken(bd);
  }
  if (feature && proto == 0x806 && (offloads & 2) && PwrSave_HandledAsArpRequest(bd, SLM_FW_RX_WQ)) {
    log_ap_event(4, bd);
    WLAN_LOG(WLAN_MODULE_SLM, 3, "ARP Request Frame Handled");
    return taken(bd);
  }
  if (feature && word348_zero() && proto == 0x800 && !f.group && (offloads & 8) &&
      PwrSave_HandledAsNATKeepAlive(bd, SLM_FW_RX_WQ)) {
    log_ap_event(14, bd);
    WLAN_LOG(WLAN_MODULE_SLM, 3, "NAT Keep Alive Handled");
    return taken(bd);
  }
  if (dropBCMC(bd)) {
    --*count;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "BC/MC Frame Dropped");
    return taken(bd);
  }
  if (f.group && !slmPktFltGroupAddrCheck(bd, bssIdx) && PwrSave_GetMcFilterWord()) {
    log_ap_event(6, bd);
    // The router-advertisement check needs the EtherType even with the offloads off.
    if (!proto) proto = PwrSave_GetSnapProtocol(bd);
    ProcessRxPacket_MCFilterMatch(bd, SLM_FW_RX_WQ, proto);
    return taken(bd);
  }
  if (!slmPktFltIsDisabled(bssIdx)) {
    const uint32_t mode = slmPktFltGetMode(bssIdx);
    if ((f.group && mode == 1) || (mode == 2 && slmPktFltArmed(bssIdx)) ||
        (!f.group && slmPktFltUnicastCheck(bd, bssIdx) == 0)) {
      log_ap_event(7, bd);
      ProcessRxPacket_ForFilterMatch(bd, SLM_FW_RX_WQ);
      return taken(bd);
    }
  }
  if (slmTdlsFrameHandler(static_cast<uint16_t>(bd), SLM_FW_RX_WQ) == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "TDLS frame handled \n");
    return taken(bd);
  }
  if (in_power_save(rec) && !(rec->pwr.uBssPsFlags & BSS_PS_EXIT_NULL)) {
    log_ap_event(8, bd);
    PwrSaveBmps_RxDataFrameHandler(bd, bssIdx);
    return taken(bd);
  }
  (void)b;
  log_ap_event(9, bd);
  pop_push(bd, SLM_HOST_WQ);
}

// A beacon of a valid BSS that is not an IBSS (rule i).
void route_own_beacon(uint32_t bd, const uint8_t* b, const RxFrame& f, tHalBssEntry* bss, slmCommonBssPrivInfo* rec) {
  const uint8_t bssIdx = bss->bssIdx;
  slmCoexNotify(4, 3);
  const uint16_t seq = f.hdrOff + 24 <= SLM_BD_LEN ? static_cast<uint16_t>(b[f.hdrOff + 21] | b[f.hdrOff + 20] << 8) : 0;
  log_ap_event(10, bssIdx, seq >> 4);
  rec->lastBeaconTsf = PwrSave_GetBssTsf(bss);
  WlanRxMgmtRt2Hal_InvokeRxHook(bssIdx);
  if (rec->bmpsRx) {
    PwrSaveBmps_RxFrameHandler(bd, bssIdx);
    return taken(bd);
  }
  // An awake station hears every beacon of its access point: each one is a monitor
  // run (in BMPS the wake-ups for the beacons run it) and moves the miss timer on.
  if (PwrSaveBmps_MonBssPeerRssi) PwrSaveBmps_MonBssPeerRssi(bss);
  if (RssiMonTmrRestart) RssiMonTmrRestart(bss);
  if (f.txSta >= 253) return pop_push(bd, SLM_HOST_WQ);
  std::memset(g_beacon, 0, sizeof g_beacon);
  // The beacon stays queued: the processor copy reads its chain in place.
  if (PwrSaveUtility_CopyBDPDU2Mem(g_beacon, bd, sizeof g_beacon) == 25) return pop_release(bd);
  uint8_t tim = 0;
  const uint32_t result = CommonUtility_ParseBeacon(g_beacon, 0, &tim, bss);
  if (result == 17 || result == 25) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "ignore corrupt bcn for bss: %d", bssIdx);
    return pop_release(bd);
  }
  mcc_BeaconReceived(bd);
  const bool feature = halMsg_GetHostWlanFeatCaps(kFeatLinkMon) != 0;
  // Every parsed beacon of the peer shows the link alive, filtered or forwarded.
  if (feature) PeerLinkMonReset(bss);
  if (feature && rec->beaconFilter && result == 0) return pop_release(bd);
  log_ap_event(11, bssIdx);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "ForwardBcn to Host, Bssidx: %d", bssIdx);
  pop_push(bd, SLM_HOST_WQ);
}

// Other beacons and probe responses (rule j).
void route_other_beacon(uint32_t bd, const RxFrame& f, tHalBssEntry* bss, slmCommonBssPrivInfo* rec) {
  if (f.subtype == 8) {
    // The BSS's beacons received, as the host's link-layer interface statistics give them.
    if (bss && f.txSta < 253 && !in_power_save(rec) && bss->bssIdx < 2) ++gHalLlIface[bss->bssIdx].beaconsRx;
    if (halMsg_GetHostWlanFeatCaps(kFeatIbss) && (!bss || bss->systemRole == 2)) {
      if (f.txSta < 253 && f.txSta < SLM_NUM_STA) {
        ++slmCommonGetStaPrivInfo(f.txSta)->ibssBeacons;
        slmIbssHeartbeatRefresh(f.txSta);
        IBSS_RssiAddSample(f.txSta, f.rssi);
        return pop_release(bd);
      }
      const uint8_t other = PwrSaveUtility_GetOtherActiveBss(bss ? bss->bssIdx : 2);
      tHalBssEntry* o = bss_valid(other) ? halBssTableGetBssInfo(other) : nullptr;
      if (o && o->systemRole == 2) IBSS_ParseBeacon(bd, o);
    }
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Forwarding bcn to host");
  if (fw_flag0()) return pop_release(bd);
  pop_push(bd, SLM_HOST_WQ);
}

void restore_enables(const uint32_t saved[2]) {
  const uint32_t wasLocked = oru_ints_are_locked();
  oru_int_lock();
  uint32_t now[2];
  for (int i = 0; i < 2; ++i) {
    WLAN_Util_RegWrite(SLM_REG_WQ_INT_ENABLE[i],
                       (saved[i] | slmRxIntrState.setMask[i]) & ~slmRxIntrState.clearMask[i]);
    slmRxIntrState.setMask[i] = slmRxIntrState.clearMask[i] = 0;
  }
  slmRxIntrState.inHandler = 0;
  for (int i = 0; i < 2; ++i) now[i] = WLAN_Util_RegRead(SLM_REG_WQ_INT_ENABLE[i]);
  if (now[0] == saved[0] && now[1] == saved[1]) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "EXITLOCK %x %x", saved[0], saved[1]);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "EXITLOCK %x %x %x %x", saved[0], saved[1], now[0], now[1]);
  }
  if (!wasLocked) oru_int_free();
}

void hold_and_move_wq7() {
  WLAN_Util_RegSetBits(SLM_REG_DEQUEUE_HOLD, kDataInspectionBit);
  slmFlushSrcWq2DestWq(SLM_FW_RX_WQ, SLM_HOST_WQ);
  PwrSaveUtility_ClearMacRegBits(kDataInspectionBit);
}

void ap_alive_timer_cb(void*) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    if (bss_valid(b)) {
      WLAN_Util_RegWrite(kRegApAlive[0], 0x807ead2f);
      WLAN_Util_RegWrite(kRegApAlive[1], 0x80fed12f);
      return;
    }
  }
}
uint32_t empty_handler(void*, uint32_t) { return 0; }
// The AP-role count (bits 3-4 of the configuration block's flag word) and the
// BSSes' firmware personas start from none.
void clear_ap_role_state() {
  if (slmGlobalCtx.fwStatusBlock) {
    const uint32_t flags = cfg_read(FW_CFG_SLM_FLAGS, 4) & ~(3u << 3);
    halWriteDeviceMemory(slmGlobalCtx.fwStatusBlock + FW_CFG_SLM_FLAGS, &flags, 4);
  }
  gWlanFwCfgSystemFwRole = 0;
}
}  // namespace

slmFwRxRoutingRec slmFwRxRouting;
slmDynOffloadRec slmDynOffload;
slmRxIntrStateRec slmRxIntrState;
slmRxWqStatsRec slmRxWqStats;
uint8_t slmRxApPmFrameMac[6];

// --- Work queue 7 ---------------------------------------------------------------------------
uint32_t slmIsrCommon_fwRcvWqIntrHandler(void*, uint32_t source) {
  uint32_t saved[2];
  {
    const uint32_t wasLocked = oru_ints_are_locked();
    oru_int_lock();
    slmRxIntrState.inHandler = 1;
    for (int i = 0; i < 2; ++i) {
      saved[i] = WLAN_Util_RegRead(SLM_REG_WQ_INT_ENABLE[i]);
      WLAN_Util_RegWrite(SLM_REG_WQ_INT_ENABLE[i], 0);
    }
    WLAN_LOG(WLAN_MODULE_SLM, 4, "ENTERLOCK %x %x", saved[0], saved[1]);
    if (!wasLocked) oru_int_free();
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "FW RCV WQ");
  log_ap_event(0);
  uint32_t start = 0;
  PwrSave_GetTimestamp(&start);
  uint32_t count = 0;
  tHalMacContext* pMac = halGetMacContext();
  for (;;) {
    const uint32_t bd = head(SLM_FW_RX_WQ);
    if (!bd) {
      WLAN_Util_RegWrite(SLM_REG_WQ_INT_STATUS, 1u << SLM_FW_RX_WQ);
      break;
    }
    log_ap_event(1, bd);
    uint8_t b[SLM_BD_LEN];
    ++count;
    ++slmRxWqStats.fwRxBuffers;
    if (!slmCommonReadBd(bd, b)) {
      pop_release(bd);
      continue;
    }
    if (slmDynOffload.setOffloadDisable || fw_flag0()) {
      const uint32_t elapsed = PwrSave_GetElapsed(start);
      if (elapsed > slmFwRxRouting.budgetTime || count > slmFwRxRouting.budgetCount) {
        WLAN_Util_RegSetBits(SLM_REG_DEQUEUE_HOLD, kDataInspectionBit);
        slmDynOffloadSet(0);
        slmFlushSrcWq2DestWq(SLM_FW_RX_WQ, SLM_HOST_WQ);
        PwrSaveUtility_ClearMacRegBits(kDataInspectionBit);
        log_ap_event(13, 255);
        break;
      }
    }
    // a. The SoftAP hook (a virtual station's index into a BD that names no station),
    // then the frame and its transmitter's BSS.
    if (b[21] == 254) {
      ApVstaRx_FixStaIdx(bd);
      slmCommonReadBd(bd, b);
    }
    const RxFrame f = parse(b);
    if (!f.headerInBd) {
      pop_release(bd);
      continue;
    }
    tHalBssEntry* bss = slmCommonGetStaBssCtx(f.txSta);
    slmCommonBssPrivInfo* rec = bss ? slmCommonGetBssPrivInfo(bss->bssIdx) : nullptr;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "T %x S %x BssValid %d BD %u", f.type, f.subtype, bss != nullptr, bd);
    log_ap_event(2, f.type, f.subtype);
    // b. Size and routing.
    if (f.length > SLM_RX_MAX_LEN ||
        (bss && rec->dpuRxRouting == 0 && slmDynOffload.setOffloadDisable == 0 && f.type == 2)) {
      pop(SLM_FW_RX_WQ);
      if (f.type == 0 && f.length > SLM_RX_MGMT_MAX_LEN) {
        release(bd);
      } else {
        push(bd, SLM_HOST_WQ);
      }
      log_ap_event(3, f.length);
      continue;
    }
    // c. The band of a beacon or probe response.
    if (f.type == 0 && (f.subtype == 8 || f.subtype == 5)) {
      const uint32_t band = halUtil_ClassifyChannel(slmCurrentChannel.channel) & 3;
      st32(b + 68, (ld32(b + 68) & ~(3u << 24)) | band << 24);
      slmCommonWriteBd(bd, b);
    }
    // d. VHT group-ID frames of a MU-MIMO access point.
    if (f.type == 0 && f.subtype == 13 && bss && f.txSta < SLM_NUM_STA) {
      const tHalStaEntry* t = halGetStaTableGetStaInfo(f.txSta);
      if (t && t->staType == 1 && t->muMimo) CommonUtility_ParseActionFrame(0, b);
    }
    // e. Frames the scan client diverts.
    if (WlanRxMgmtRt2Hal_IsDiverted(f.type, f.subtype)) {
      pop(SLM_FW_RX_WQ);
      WLAN_LOG(WLAN_MODULE_SLM, 5, "2) %s: Push BD(%u) into SCAN_RESULT WQ", "slmIsrCommon_fwRcvWqIntrHandler", bd);
      push(bd, SLM_SCAN_RESULT_WQ);
      continue;
    }
    // f. PS-Poll, NULL and QoS NULL.
    if ((f.type == 1 && f.subtype == 10) || (f.type == 2 && (f.subtype == 4 || f.subtype == 12))) {
      pop_release(bd);
      continue;
    }
    // g. Probe requests.
    if (f.type == 0 && f.subtype == 4) {
      if (slmCommonApRoleCount()) {
        ApProbe_ProbeReqHandler(bd, 0, SLM_FW_RX_WQ);
        taken(bd);
      } else {
        pop_release(bd);
      }
      continue;
    }
    // h. Data of a valid BSS.
    if (f.type == 2 && bss) {
      route_data(bd, b, f, bss, rec, &count);
      continue;
    }
    // i, j. Beacons and probe responses.
    if (f.type == 0 && f.subtype == 8 && bss && bss->systemRole != 2) {
      route_own_beacon(bd, b, f, bss, rec);
      continue;
    }
    if (f.type == 0 && (f.subtype == 8 || f.subtype == 5)) {
      route_other_beacon(bd, f, bss, rec);
      continue;
    }
    // k. Other management frames.
    if (f.type == 0 && (f.subtype == 12 || f.subtype == 13 || f.subtype == 10) && in_power_save(rec) &&
        (rec->psFlagWord & 1) && word348_zero()) {
      PwrSaveBmps_RxFrameHandler(bd, bss->bssIdx);
      taken(bd);
      continue;
    }
    pop(SLM_FW_RX_WQ);
    if (fw_flag0()) {
      release(bd);
    } else {
      push(bd, SLM_HOST_WQ);
    }
    ++slmRxWqStats.forwarded;
  }
  halIntrClear(source);
  restore_enables(saved);
  log_ap_event(13, 0);
  (void)pMac;
  return 0;
}

// --- Work queue 14 --------------------------------------------------------------------------
uint32_t slmIsrCommonFwRcvExcWqIntrHandler(void*, uint32_t source) {
  PwrSaveUtility_EnterLock();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "EXC WQ");
  auto done = [&]() {
    halIntrClear(source);
    PwrSaveUtility_ExitLock();
    return 0u;
  };
  const uint32_t first = halBmu_CmdReadWqHead(SLM_EXC_WQ, __func__, __LINE__) & 0x7ff;
  if (!first || ApVstaRx_FrmHandler(static_cast<uint16_t>(first))) return done();
  uint8_t b[SLM_BD_LEN];
  if (!slmCommonReadBd(first, b)) return done();
  // A chain descriptor names the real buffer last in its list of u16 indices,
  // which ends with 0 or at the end of the descriptor.
  uint32_t chain = 0, bd = first, slot = 0;
  if ((b[0] & 3) == 1) {
    chain = first;
    for (uint32_t off = 8; off + 2 <= SLM_BD_LEN; off += 2) {
      const uint16_t idx = static_cast<uint16_t>(b[off] | b[off + 1] << 8);
      if (!idx) break;
      bd = idx & 0x7ff;
      slot = off;
    }
    if (bd == chain || !slot) {
      halBmu_CmdReadWqPop(SLM_EXC_WQ, __func__, __LINE__);
      slmCommonReleaseBd(chain, __func__, __LINE__);
      return done();
    }
    b[slot] = b[slot + 1] = 0;
    slmCommonWriteBd(chain, b);
    if (!slmCommonReadBd(bd, b)) bd = 0;
  }
  auto finish = [&](uint32_t dest) {
    if (bd) {
      if (dest == 255) {
        slmCommonReleaseBd(bd, "slmIsrCommonFwRcvExcWqIntrHandler", __LINE__);
        ++slmRxWqStats.excReleased;
      } else {
        slmCommonWriteBd(bd, b);
        slmCommonPushBd(bd, dest, "slmIsrCommonFwRcvExcWqIntrHandler", __LINE__);
        if (dest == 3) ++slmRxWqStats.excToHost3;
      }
    }
    if (chain) slmCommonReleaseBd(chain, "slmIsrCommonFwRcvExcWqIntrHandler", __LINE__);
    return done();
  };
  const RxFrame f = parse(b);
  if (!bd || f.length > SLM_RX_MGMT_MAX_LEN || !f.headerInBd) {
    halBmu_CmdReadWqPop(SLM_EXC_WQ, __func__, __LINE__);
    return finish(255);
  }
  ++slmRxWqStats.excBuffers;
  const uint32_t category = f.type == 0 && f.subtype == 13 ? slmGetActionCategory(b) : 0;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "T %u S %u", f.type, f.subtype);
  tHalMacContext* pMac = halGetMacContext();
  st32(b + 68, (ld32(b + 68) & ~(3u << 24)) | (pMac->hal.band & 3u) << 24);
  const uint8_t softAp = static_cast<uint8_t>(cfg_read(FW_CFG_SLM_BYTE_345, 1));
  const tHalBssEntry* ap = bss_valid(softAp) ? halBssTableGetBssInfo(softAp) : nullptr;
  const bool apPersona = ap && (ap->halBssPersona == 1 || ap->halBssPersona == 3);
  const slmCommonBssPrivInfo* apRec = ap ? slmCommonGetBssPrivInfo(softAp) : nullptr;
  auto below_reserve = [&]() {
    const uint32_t n = (halBmu_CmdReadWqNr(0, __func__, __LINE__) & 0xffff) + (halBmu_CmdReadWqNr(1, __func__, __LINE__) & 0xffff);
    return n < apRec->apReserve[1] + 50u;
  };
  if (f.type == 0 && f.subtype == 4) {
    ++slmRxWqStats.excProbeReqs;
    if ((slmCommonApRoleCount() == 0 && !(cfg_read(FW_CFG_SLM_FLAGS, 4) & 1u << 8)) || (apPersona && below_reserve())) {
      halBmu_CmdReadWqPop(SLM_EXC_WQ, __func__, __LINE__);
      return finish(255);
    }
    if (f.length > SLM_RX_MAX_LEN || chain) {
      halBmu_CmdReadWqPop(SLM_EXC_WQ, __func__, __LINE__);
      return finish(SLM_HOST_WQ);
    }
    slmCommonWriteBd(bd, b);
    ApProbe_ProbeReqHandler(bd, 0, SLM_EXC_WQ);
    if ((halBmu_CmdReadWqHead(SLM_EXC_WQ, __func__, __LINE__) & 0x7ff) == bd) {
      halBmu_CmdReadWqPop(SLM_EXC_WQ, __func__, __LINE__);
      slmCommonReleaseBd(bd, __func__, __LINE__);
    }
    return done();
  }
  halBmu_CmdReadWqPop(SLM_EXC_WQ, __func__, __LINE__);
  uint32_t dest = 3;
  const bool action = f.type == 0 && f.subtype == 13;
  if (f.txSta == 254) {
    const bool listed = f.type == 0 && (f.subtype == 0 || f.subtype == 8 || f.subtype == 11 || f.subtype == 12 ||
                                        f.subtype == 5 || f.subtype == 10 || (action && category == 4));
    if (action && fw_flag0()) {
      dest = 255;
    } else if (!listed) {
      if (f.type == 2 || action) {
        const uint32_t flags = cfg_read(FW_CFG_SLM_FLAGS, 4);
        const tHalBssEntry* rb = slmCommonGetStaBssCtx(f.rxSta);
        dest = 255;
        if (!f.group && rb && (rb->flagWord & 1u << 22) && (flags >> 5 & 7) && f.hdrOff + 32 <= SLM_BD_LEN) {
          uint8_t hdr[32];
          std::memcpy(hdr, b + f.hdrOff, 32);
          slmCommonSwapWords(hdr, 32);
          uint8_t found = 0xff;
          if (halTable_FindStaidByAddr(pMac, hdr + 10, &found) == 0 && found < SLM_NUM_STA) {
            const uint32_t n = (flags >> 5 & 7) - 1;
            const uint32_t nf = (flags & ~(7u << 5)) | n << 5;
            halWriteDeviceMemory(slmGlobalCtx.fwStatusBlock + FW_CFG_SLM_FLAGS, &nf, 4);
            dest = 15;
          } else {
            WLAN_LOG(WLAN_MODULE_SLM, 2,
                     "Unknown Addr2 for a valid Sta: Addr1 %x:%x:%x:%x:%x:%x, Addr2 %x:%x:%x:%x:%x:%x for a staIdx: %d",
                     hdr[4], hdr[5], hdr[6], hdr[7], hdr[8], hdr[9], hdr[10], hdr[11], hdr[12], hdr[13], hdr[14],
                     hdr[15], found);
            b[21] = found;
            dest = 3;
          }
        }
      } else {
        dest = 3;
      }
    } else if (f.subtype == 11 && (f.fcFlags & 0x40)) {
      b[0] |= 1u << 3;
      dest = SLM_HOST_WQ;
    } else if (f.subtype == 8 && apPersona && word348_zero()) {
      dest = (ap->softApFlags & 0xff) && !below_reserve() ? 3 : 255;
    } else if (f.subtype == 12 || f.subtype == 10) {
      dest = 255;
    } else if (f.subtype == 8 || f.subtype == 5) {
      if (f.subtype == 5 && (f.fcFlags & 0x10)) {
        WLAN_LOG(WLAN_MODULE_SLM, 2, "Received PM1 frame from AP");
        if (f.hdrOff + 24 <= SLM_BD_LEN) {
          uint8_t hdr[24];
          std::memcpy(hdr, b + f.hdrOff, 24);
          slmCommonSwapWords(hdr, 24);
          std::memcpy(slmRxApPmFrameMac, hdr + 10, 6);
        }
      }
      b[3] = 7;
      dest = 3;
    } else if (action && category == 4) {
      // The header words in the BD are byte-swapped: the sequence control's low byte is
      // at header offset 21, its high byte at 20.
      const uint16_t seq = f.hdrOff + 24 <= SLM_BD_LEN ? static_cast<uint16_t>(b[f.hdrOff + 21] | b[f.hdrOff + 20] << 8) : 0;
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Rxd Acn Frm:Sn:%d \n", seq >> 4);
      dest = 3;
    }
  } else if (f.rxSta == 254) {
    dest = (f.type == 0 && f.subtype == 8) || f.type == 2 ? 3 : 255;
  } else {
    dest = 255;
  }
  return finish(dest);
}

uint32_t slmFlushSrcWq2DestWq(uint32_t src, uint32_t dest) {
  for (uint32_t bd; (bd = head(src)) != 0;) {
    pop(src);
    if (dest == 255) {
      slmCommonReleaseBd(bd, __func__, __LINE__);
    } else {
      slmCommonPushBd(bd, dest, __func__, __LINE__);
    }
  }
  return 0;
}

uint32_t CommonUtility_CleanupFwRecvWq(void) {
  WLAN_Util_RegSetBits(SLM_REG_DEQUEUE_HOLD, kDataInspectionBit);
  slmDeinitCoalesceBuffer();
  slmFlushSrcWq2DestWq(SLM_FW_RX_WQ, SLM_HOST_WQ);
  PwrSaveUtility_ClearMacRegBits(kDataInspectionBit);
  return 0;
}

// --- Routing bitmaps ------------------------------------------------------------------------
void Common_UpdateDpuRxRoutingBitmap(uint8_t bssIdx, uint32_t mask, uint32_t set) {
  if (bssIdx >= SLM_NUM_BSS) return;
  PwrSaveUtility_EnterLock();
  slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(bssIdx);
  rec.dpuRxRouting = set == 1 ? rec.dpuRxRouting | mask : rec.dpuRxRouting & ~mask;
  uint32_t all = 0;
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) all |= slmCommonGetBssPrivInfo(b)->dpuRxRouting;
  slmFwRxRouting.dataBitmap = all;
  WLAN_LOG(WLAN_MODULE_SLM, 3, "Aggregated DPURX Routing Bitmap %08x, dyn offload setOffloadDisable=%d", all,
           slmDynOffload.disabledNow);
  tHalMacContext* pMac = halGetMacContext();
  if (all && !slmDynOffload.disabledNow) {
    halRxp_SetDataInspection(pMac, 1);
  } else {
    halRxp_SetDataInspection(pMac, 0);
    hold_and_move_wq7();
  }
  PwrSaveUtility_ExitLock();
}

uint32_t Common_UpdateDpuRxMgmtRoutingBitmap(uint8_t bssIdx, uint32_t bitmap, uint32_t mask, uint32_t set) {
  if (bssIdx >= SLM_NUM_BSS || bitmap > 2) return 6;
  PwrSaveUtility_EnterLock();
  uint16_t& m = slmCommonGetBssPrivInfo(bssIdx)->dpuRxMgmtRouting[bitmap];
  m = static_cast<uint16_t>(set ? m | mask : m & ~mask);
  uint16_t all = 0;
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b)
    for (uint16_t x : slmCommonGetBssPrivInfo(b)->dpuRxMgmtRouting) all = static_cast<uint16_t>(all | x);
  slmFwRxRouting.mgmtBitmap = all;
  WLAN_LOG(WLAN_MODULE_SLM, 3, "Aggregated DPURX Mgmt Subtypes Routing Bitmap %08x", all);
  // A management subtype's frame filter (index = subtype, type 0) sends its frames to
  // the firmware's inspection path while its bit 19 is set.
  tHalMacContext* pMac = halGetMacContext();
  for (uint32_t s = 0; s < 16; ++s) {
    if (!(mask & 1u << s)) continue;
    if (set) {
      halRxp_SetFilterInspectionBit(pMac, s, 1);
    } else if (!(all & 1u << s)) {
      halRxp_SetFilterInspectionBit(pMac, s, 0);
    }
  }
  PwrSaveUtility_ExitLock();
  return 0;
}

// --- Dynamic offload ------------------------------------------------------------------------
void Common_SetDynOffloadDisable(uint32_t value) {
  slmDynOffload.setOffloadDisable = value != 0;
  if (value == 0) slmDynOffloadSet(1);
}

void Common_SetDynOffloadParams(uint32_t bdMin, uint32_t processTime, uint32_t pktCount) {
  slmFwRxRouting.budgetCount = bdMin;
  slmFwRxRouting.budgetTime = processTime;
  slmDynOffload.threshold = pktCount;
}

void slmDynOffloadSet(uint32_t enable) {
  slmDynOffloadRec& d = slmDynOffload;
  tHalMacContext* pMac = halGetMacContext();
  if (!enable) {
    if (PwrSave_SetRoutingOffload) PwrSave_SetRoutingOffload(0);
    halRxp_SetDataInspection(pMac, 0);
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Offload Disabled");
    CorexTimer_Stop(&d.timer);
    std::memset(d.samples, 0, sizeof d.samples);
    d.writeIndex = d.oldestIndex = d.count = 0;
    CorexTimer_Start(&d.timer, 100, 1, 0, 0, slmHandleDynamicOffloadTimerHandler, nullptr);
    d.disabledNow = 1;
  } else {
    CorexTimer_Stop(&d.timer);
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Offload Enabled");
    d.disabledNow = 0;
    if (slmFwRxRouting.dataBitmap) {
      if (PwrSave_SetRoutingOffload) PwrSave_SetRoutingOffload(1);
      halRxp_SetDataInspection(pMac, 1);
    }
  }
}

void slmHandleDynamicOffloadTimerHandler(void*) {
  slmDynOffloadRec& d = slmDynOffload;
  const uint32_t newest = d.writeIndex;
  d.samples[d.writeIndex] = WLAN_Util_RegRead(SLM_REG_RX_COUNTER);
  d.writeIndex = (d.writeIndex + 1) % 10;
  if (++d.count < 10) return;
  const uint32_t rate = (d.samples[newest] - d.samples[d.oldestIndex]) / 10;
  if (d.threshold > rate) {
    halIntrDisable(SLM_FW_RX_SOURCE, 0, 0);
    slmDynOffloadSet(1);
    d.count = d.writeIndex = d.oldestIndex = 0;
    halIntrEnable(SLM_FW_RX_SOURCE, 0, 0);
  } else {
    // The window slides: the write index moved with the sample already.
    d.oldestIndex = (d.oldestIndex + 1) % 10;
  }
}

// --- Routing switches -----------------------------------------------------------------------
namespace {
bool switch_idle(uint32_t bits) {
  return hw_wait_polls([](void* p) { return !(WLAN_Util_RegRead(SLM_REG_ROUTING_SWITCH) & *static_cast<uint32_t*>(p)); },
                       &bits, 10, 99);
}
void set_mode_bit(uint32_t mode) {
  if (mode == 0) WLAN_Util_RegSetBits(SLM_REG_ROUTING_SWITCH, 1u << 5);
  if (mode == 1) WLAN_Util_RegClearBits(SLM_REG_ROUTING_SWITCH, 1u << 5);
}
}  // namespace

uint32_t Common_ControlDpuRoutingGracefully(uint32_t mode) {
  WLAN_Util_RegSetBits(SLM_REG_DEQUEUE_HOLD, kDataInspectionBit);
  if (!switch_idle(3u << 24)) {
    PwrSaveUtility_ClearMacRegBits(kDataInspectionBit);
    return 0;
  }
  slmFlushSrcWq2DestWq(SLM_FW_RX_WQ, SLM_HOST_WQ);
  set_mode_bit(mode);
  PwrSaveUtility_ClearMacRegBits(kDataInspectionBit);
  return 1;
}

uint32_t Common_DpuRoutingSwitch(uint32_t mode) {
  WLAN_Util_RegSetBits(SLM_REG_DEQUEUE_HOLD, kDataInspectionBit);
  const bool idle = switch_idle(1u << 25);
  if (idle) set_mode_bit(mode);
  PwrSaveUtility_ClearMacRegBits(kDataInspectionBit);
  return idle ? 1 : 0;
}

void Common_SetFwRoutingHold(uint32_t hold) {
  if (hold == 0) {
    WLAN_Util_RegSetBits(kRegFwHold, 1u << 12);
    Common_DpuRoutingSwitch(1);
  } else if (Common_DpuRoutingSwitch(0)) {
    WLAN_Util_RegClearBits(kRegFwHold, 1u << 12);
  }
}

// --- Interrupt set-up -----------------------------------------------------------------------
uint32_t slmCommonRegisterIntrCallbacks(void) {
  clear_ap_role_state();
  slmDynOffload.disabledNow = 0;
  slmDynOffload.setOffloadDisable = 1;
  Common_SetDynOffloadParams(30, 150000, 250);
  Common_InitBtqmCtrl2State();
  halRegisterIntrCback(nullptr, SLM_EXC_SOURCE, 1, 1, slmIsrCommonFwRcvExcWqIntrHandler);
  halRegisterIntrCback(nullptr, SLM_FW_RX_SOURCE, 1, 1, slmIsrCommon_fwRcvWqIntrHandler);
  if (halRegisterIntrCback(nullptr, 46, 1, 1, empty_handler) == 5) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "WLANBAL_RegisterIntrCback: Registration failed ");
    return 5;
  }
  Common_SetFwRoutingHold(0);
  CorexTimer_Start(&slmFwRxRouting.timer, 50, 1, 0, 0, ap_alive_timer_cb, nullptr);
  return 0;
}

uint32_t slmCommonDeregisterIntrCallbacks(void) {
  halDeRegisterIntrCback(nullptr, SLM_EXC_SOURCE, 1);
  if (halDeRegisterIntrCback(nullptr, SLM_FW_RX_SOURCE, 1) == 5) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "WLANBAL_RegisterIntrCback: Registration failed ");
    return 5;
  }
  return 0;
}
