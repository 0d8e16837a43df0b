// Temporary versions of the link manager's later callees (see slm_pending_stubs.h).
#include "hal_ra_tables.h"
#include "hal_internal.h"
#include "chip_io.h"
#include "hal_ps.h"
#include "pwrsave_ctx.h"
#include "pwrsave_dma.h"
#include "pwrsave_links.h"
#include "pwrsave_lock.h"
#include "slm_pending_stubs.h"
#include "wlan_log.h"

#include "hal_clock.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

#include <cstring>

SlmPendingRecord slm_pending_calls;
SlmPendingSteer slm_pending_steer;

namespace {
void record(const char* name, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
  SlmPendingCall& c = slm_pending_calls.calls[slm_pending_calls.count++ % SLM_PENDING_KEPT];
  c = {name, {a0, a1, a2, a3}};
}
}  // namespace

// Calls of built entries that the start-up and life-cycle tests count beside the
// stand-ins (the SoftAP's init, de-init, protection mask and pre-beacon timer).
void slm_pending_trace(const char* name, uint32_t a0, uint32_t a1) { record(name, a0, a1); }

// The ring keeps the last SLM_PENDING_KEPT calls.
uint32_t slm_pending_count(const char* name, uint32_t from) {
  const uint32_t count = slm_pending_calls.count;
  const uint32_t oldest = count > SLM_PENDING_KEPT ? count - SLM_PENDING_KEPT : 0;
  uint32_t n = 0;
  for (uint32_t i = from > oldest ? from : oldest; i < count; ++i)
    n += std::strcmp(slm_pending_calls.calls[i % SLM_PENDING_KEPT].name, name) == 0;
  return n;
}
const SlmPendingCall* slm_pending_last(const char* name) {
  const uint32_t count = slm_pending_calls.count;
  const uint32_t oldest = count > SLM_PENDING_KEPT ? count - SLM_PENDING_KEPT : 0;
  for (uint32_t i = count; i-- > oldest;) {
    const SlmPendingCall& c = slm_pending_calls.calls[i % SLM_PENDING_KEPT];
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

#define SLM_PENDING_BSS(fn)    \
  uint32_t fn(uint8_t bssIdx) { \
    record(#fn, bssIdx);        \
    return 0;                   \
  }
SLM_PENDING_BSS(PwrSave_ReinitBcnTracking)
SLM_PENDING_BSS(PwrSave_TxPtrnBssInit)
SLM_PENDING_BSS(ApBeacon_UpdateSoftApBeacon)
SLM_PENDING_BSS(slmCoexClearNoaEntry)
SLM_PENDING_BSS(ApVstaMgmt_UpdateTdlsVsta)
SLM_PENDING_BSS(ApVstaMgmt_AddTdlsVsta)
SLM_PENDING_BSS(ApVstaMgmt_DelTdlsVsta)
#undef SLM_PENDING_BSS

#define SLM_PENDING_BSS2(fn)                    \
  uint32_t fn(uint8_t bssIdx, uint32_t value) { \
    record(#fn, bssIdx, value);                  \
    return 0;                                    \
  }
SLM_PENDING_BSS2(ApSoftAp_StopTimer)
SLM_PENDING_BSS2(ApSoftAp_SetBeaconSource)
#undef SLM_PENDING_BSS2

uint32_t PwrSave_GetStaPsSetting(void) { return slm_pending_steer.psSetting; }
uint32_t ApSoftAp_StartTimer(uint8_t bssIdx, uint32_t which, uint32_t periodMs) {
  return record("ApSoftAp_StartTimer", bssIdx, which, periodMs), 0;
}
uint32_t slmCoexTbttUpdate(uint32_t time, uint32_t interval, uint32_t low) {
  return record("slmCoexTbttUpdate", time, interval, low), 0;
}
uint32_t ApBeacon_RecvPmFrameFromAp(uint8_t* mac) {
  std::memcpy(mac, slm_pending_steer.apPmMac, 6);
  for (uint8_t b : slm_pending_steer.apPmMac)
    if (b) return 1;
  return 0;
}


SlmCoexSteer slm_coex_steer;
slmCoexBssRecord* slmCoexGetBssRecord(uint8_t bssIdx) { return bssIdx < 2 ? &slm_coex_steer.rec[bssIdx] : nullptr; }


// --- Callees of the frame, BTQM, link-monitor, receive-routing and beacon code ----

uint32_t slmCoexGetApStateByte(void) { return slm_pending_steer.coexApState; }
uint32_t halCfg_GetTpeCoexDefault(void) { return slm_pending_steer.tpeCoexDefault; }
uint32_t PwrSave_SetRoutingOffload(uint32_t on) { return record("PwrSave_SetRoutingOffload", on), 0; }
uint32_t ApSoftAp_RxHook(uint32_t bdIdx) { return record("ApSoftAp_RxHook", bdIdx), 0; }
uint32_t ApBeacon_RecordPmFrameFromAp(const uint8_t* mac) {
  return record("ApBeacon_RecordPmFrameFromAp", mac[5]), 0;
}

// --- Callees of P2P -----------------------------------------------------------------------------
SlmP2pSteer slm_p2p_steer;
uint32_t slmAp_IsTrafficPending(uint8_t) { return slm_p2p_steer.trafficPending; }

// --- Callees of the firmware receive work queues 16 and 17 ----------------------------------
SlmRxWqSteer slm_rx_wq_steer;
uint32_t halRmc_FindPeer(tHalMacContext*, const uint8_t* mac) {
  record("halRmc_FindPeer", mac[5]);
  return std::memcmp(mac, slm_rx_wq_steer.rmcPeerMac, 6) == 0 ? slm_rx_wq_steer.rmcPeer : 16;
}
uint32_t halRmc_WritePeerRate(tHalMacContext*, uint32_t peer, uint32_t rateIdx) {
  return record("halRmc_WritePeerRate", peer, rateIdx), slm_rx_wq_steer.rmcDesc;
}
void halMsg_HandleProbeRsp(tHalMacContext*, uint32_t bdIdx) { record("halMsg_HandleProbeRsp", bdIdx); }

// --- Callees of the PM-frame sender --------------------------------------------------------
#include "hal_table_entries.h"
uint32_t mcc_GetMode(void) { return 0; }
uint8_t slmPmBssCoexFlag(uint8_t) { return 0; }

// --- Callees of MCC ---------------------------------------------------------------------------
uint32_t ApBeacon_RebuildTemplate(uint8_t bssIdx, uint32_t mode) {
  record("ApBeacon_RebuildTemplate", bssIdx, mode);
  if (bssIdx < 2 && slm_p2p_steer.beaconTemplate[bssIdx]) P2P_WriteNoAAttribute(bssIdx, slm_p2p_steer.beaconTemplate[bssIdx]);
  return 0;
}
SlmScanSteer slm_scan_steer;
uint32_t PwrSave_GetDynWmmPsCfg(void) { return slm_scan_steer.dynWmm; }
SlmTdlsSteer slm_tdls_steer;
uint32_t halCfg_GetTdlsBufferStaWord(void) { return slm_tdls_steer.bufferStaWord; }
uint32_t halCfg_GetTdlsPuapsdMaskWord(void) { return slm_tdls_steer.puapsdMaskWord; }
uint32_t halCfg_GetTdlsOffChannelCapable(void) { return slm_tdls_steer.offChannelCapable; }
uint8_t halTable_GetTdlsPeerBufferSta(uint8_t s) { return s < 41 ? slm_tdls_steer.peerBufferSta[s] : 0; }
void halTable_GetTdlsPeerQidMasks(uint8_t s, uint16_t* del, uint16_t* trig) {
  *del = s < 41 ? slm_tdls_steer.peerDelMask[s] : 0;
  *trig = s < 41 ? slm_tdls_steer.peerTrigMask[s] : 0;
}
uint8_t halTable_GetTdlsPeerInitiator(uint8_t s) { return s < 41 ? slm_tdls_steer.peerInitiator[s] : 0; }
uint8_t halTable_GetTdlsPeerMaxSpLen(uint8_t s) { return s < 41 ? slm_tdls_steer.peerMaxSpLen[s] : 0; }
uint8_t halTable_GetTdlsPseudoBssIdx(uint8_t s) { return s < 41 ? slm_tdls_steer.peerPseudoBss[s] : 2; }
