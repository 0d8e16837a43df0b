// Entries of modules that the link manager calls and later work builds, with
// their final names and signatures. Each temporary version records its call
// (name and arguments) in slm_pending_calls and returns the success value.
#pragma once

#include <cstdint>

#include "pwrsave_bss.h"   // the BSS power state (PwrSave_IsBssPwrActive)
#include "pwrsave_lock.h"  // the power-save timestamps
#include "slm_coex.h"  // the coexistence entries the modules below call
#include "slm_ap.h"    // the SoftAP entries the modules below call
#include "slm_main.h"

struct SlmPendingCall {
  const char* name;
  uint32_t args[4];
};
constexpr uint32_t SLM_PENDING_KEPT = 256;
struct SlmPendingRecord {
  uint32_t count;
  SlmPendingCall calls[SLM_PENDING_KEPT];
};
extern SlmPendingRecord slm_pending_calls;
// The names recorded from call `from` on, in order.
uint32_t slm_pending_count(const char* name, uint32_t from = 0);
const SlmPendingCall* slm_pending_last(const char* name);
void slm_pending_trace(const char* name, uint32_t a0 = 0, uint32_t a1 = 0);


struct tHalMacContext;
struct tHalBssEntry;

// Coexistence, power save and the receive path.
// Coexistence's record of a BSS: its state byte (1: keep polling), the BMPS byte,
// the flags (bit 1 the CTS goes to the first peer, bit 3 to the second), the peers,
// and the PS-Poll-sent byte with the TSF low word of the first PS-Poll after it was
// cleared. Test-set through slm_coex_steer.
struct slmCoexBssRecord {
  uint8_t state;
  uint8_t bmps;
  uint8_t flags;
  uint8_t peer[2][6];
  uint8_t psPollSent;
  uint32_t psPollTsf;
};
slmCoexBssRecord* slmCoexGetBssRecord(uint8_t bssIdx);
struct SlmCoexSteer {
  slmCoexBssRecord rec[2];
};
extern SlmCoexSteer slm_coex_steer;

struct tHalMacContext;
struct tHalBssEntry;

// The BSS and station add and delete (their later owners in brackets).
uint32_t PwrSave_ReinitBcnTracking(uint8_t bssIdx);              // power save
uint32_t PwrSave_GetStaPsSetting(void);                          // the HAL context's power-save setting word
uint32_t PwrSave_TxPtrnBssInit(uint8_t bssIdx);
uint32_t ApSoftAp_StartTimer(uint8_t bssIdx, uint32_t which, uint32_t periodMs);  // SoftAP
uint32_t ApSoftAp_StopTimer(uint8_t bssIdx, uint32_t which);
uint32_t ApSoftAp_SetBeaconSource(uint8_t bssIdx, uint32_t value);
uint32_t ApBeacon_UpdateSoftApBeacon(uint8_t bssIdx);
uint32_t slmCoexTbttUpdate(uint32_t time, uint32_t interval, uint32_t low);
uint32_t slmCoexClearNoaEntry(uint8_t bssIdx);
uint32_t ApVstaMgmt_UpdateTdlsVsta(uint8_t staIdx);              // virtual stations
uint32_t ApVstaMgmt_AddTdlsVsta(uint8_t staIdx);
uint32_t ApVstaMgmt_DelTdlsVsta(uint8_t staIdx);
uint32_t ApBeacon_RecvPmFrameFromAp(uint8_t* mac);               // exception receive path's AP address; 0: none


// Steering of the temporary versions by tests.
struct SlmPendingSteer {
  void (*onJob)(void);          // run on the MTP by slm_test::post_pending_job's job (tests)
  uint32_t psSetting;           // PwrSave_GetStaPsSetting
  uint8_t apPmMac[6];           // ApBeacon_RecvPmFrameFromAp (all 0: none)
  // The frame, BTQM, link-monitor and receive-path callees below.
  uint32_t tpeCoexDefault;      // halCfg_GetTpeCoexDefault
  uint32_t coexApState;         // slmCoexGetApStateByte
};
extern SlmPendingSteer slm_pending_steer;

// --- Callees of the frame, BTQM, link-monitor, receive-routing and beacon code ----
// Coexistence's state byte as the SoftAP link monitor reads it (2: leave clients alone).
uint32_t slmCoexGetApStateByte(void);
// The HAL's "BSS set up" test (its BSS descriptor field written): a valid entry here.
// The HAL configuration's TPE coexistence default and rate adaptation's station rate.
uint32_t halCfg_GetTpeCoexDefault(void);
// Power save.
uint32_t PwrSave_SetRoutingOffload(uint32_t on);
// Sets the element's presence bit; nonzero when its content changed.
// Receive-path handlers: SoftAP.
uint32_t ApSoftAp_RxHook(uint32_t bdIdx);
uint32_t ApBeacon_RecordPmFrameFromAp(const uint8_t* mac);
// --- Callees of P2P (slm_p2p_*.cpp) -------------------------------------------------------------
// SoftAP: 1 while traffic is still pending for a group owner BSS.
uint32_t slmAp_IsTrafficPending(uint8_t bssIdx);
struct SlmP2pSteer {
  uint32_t trafficPending;            // slmAp_IsTrafficPending
  // ApBeacon_RebuildTemplate writes the NoA attribute into this template of the
  // BSS (0: none), as the SoftAP rebuild will.
  uint32_t beaconTemplate[2];
};
extern SlmP2pSteer slm_p2p_steer;

// --- Callees of the firmware receive work queues 16 and 17 ----------------------------------
// The HAL's reliable-multicast peers (index 0-15, 16: not a peer), the peer's
// descriptor rate write (-> the descriptor address, 0: none) and its probe-response
// handling.
uint32_t halRmc_FindPeer(tHalMacContext* pMac, const uint8_t* mac);
uint32_t halRmc_WritePeerRate(tHalMacContext* pMac, uint32_t peer, uint32_t rateIdx);
void halMsg_HandleProbeRsp(tHalMacContext* pMac, uint32_t bdIdx);
struct SlmRxWqSteer {
  uint8_t rmcPeerMac[6];    // halRmc_FindPeer answers rmcPeer for this address
  uint32_t rmcPeer;
  uint32_t rmcDesc;         // halRmc_WritePeerRate
};
extern SlmRxWqSteer slm_rx_wq_steer;

// --- Callees of the PM-frame sender --------------------------------------------------------
// MCC's mode; the BSS-coexistence flag byte of a BSS's HAL entry.
uint32_t mcc_GetMode(void);
uint8_t slmPmBssCoexFlag(uint8_t bssIdx);

// --- Callees of the scan notification (slm_scan_notify*.cpp) ----------------------------
// Whether dynamic WMM power save is configured.
uint32_t PwrSave_GetDynWmmPsCfg(void);
struct SlmScanSteer {
  uint32_t dynWmm;      // PwrSave_GetDynWmmPsCfg
};
extern SlmScanSteer slm_scan_steer;

// --- Callees of the TDLS command (slm_tdls_if.cpp) -------------------------------------------
// The HAL's TDLS configuration words (buffer STA, peer U-APSD mask, off-channel
// capable); the peer's off-channel
// record from the link-established body (the set-up is the HAL dump stand-in), its removal and the host's off-channel switch request.
uint32_t halCfg_GetTdlsBufferStaWord(void);
uint32_t halCfg_GetTdlsPuapsdMaskWord(void);
uint32_t halCfg_GetTdlsOffChannelCapable(void);
// The buffer-STA support byte of a TDLS peer's HAL station entry and its U-APSD
// delivery- and trigger-enabled queue masks.
uint8_t halTable_GetTdlsPeerBufferSta(uint8_t staIdx);
void halTable_GetTdlsPeerQidMasks(uint8_t staIdx, uint16_t* delEnbQidMask, uint16_t* trigEnbQidMask);
// The peer set the link up (the TDLS initiator flag), its maximum service period and
// the BSS entry its off channel uses as pseudo BSS.
uint8_t halTable_GetTdlsPeerInitiator(uint8_t staIdx);
uint8_t halTable_GetTdlsPeerMaxSpLen(uint8_t staIdx);
uint8_t halTable_GetTdlsPseudoBssIdx(uint8_t staIdx);
struct SlmTdlsSteer {
  uint32_t bufferStaWord, puapsdMaskWord, offChannelCapable;
  uint8_t peerBufferSta[41];
  uint16_t peerDelMask[41], peerTrigMask[41];
  uint8_t peerInitiator[41], peerMaxSpLen[41], peerPseudoBss[41];
};
extern SlmTdlsSteer slm_tdls_steer;

// --- Callees of MCC (slm_mcc_*.cpp) -----------------------------------------------------------
// SoftAP: the pre-beacon timer of a self-beaconing BSS, the beacon template
// rebuilt with the notice of absence, and a CTS-to-self reserving the medium.
uint32_t ApBeacon_RebuildTemplate(uint8_t bssIdx, uint32_t mode);

// The off-channel arbiter's P2P group-owner lookups and single-absence wait are the
// HAL's (hal_ps_offload.h).
#include "hal_ps_offload.h"

