// Entries of modules that the link manager calls and later work builds, with
// their final names and signatures. Each temporary version records its call
// (name and arguments) in slm_pending_calls and returns the success value.
#pragma once

#include <cstdint>

#include "pwrsave_lock.h"  // the power-save timestamps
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
// Jobs whose work later issues build (and the delete-BA indication of job 41):
// the type and the parameters from byte 4, in order.
constexpr uint32_t SLM_PENDING_JOBS_KEPT = 32;
struct SlmPendingJobs {
  uint32_t count;
  uint8_t job[SLM_PENDING_JOBS_KEPT][SLM_JOB_LEN];
};
extern SlmPendingJobs slm_pending_jobs;
// The names recorded from call `from` on, in order.
uint32_t slm_pending_count(const char* name, uint32_t from = 0);
const SlmPendingCall* slm_pending_last(const char* name);

// Jobs and messages whose handlers later work builds: every non-empty slot of
// the two tables gets a recording handler here.
void slmPendingJobTable(SlmJobHandler* table);
void slmPendingMsgTable(SlmMsgHandler* table);

// Start-up and shut-down of the SLM modules, in the order the init and de-init
// handlers call them.
uint32_t slmUtilIntr92_Init(void);
uint32_t slmUtilIntr92_Deinit(void);
uint32_t slmUtilTxState_Reset(void);
uint32_t slmRxpInitInterrupts(void);
uint32_t slmRxpDeinitInterrupts(void);
uint32_t slmCoexInit(void);
uint32_t slmCoexDeinit(void);
uint32_t PwrSave_Init(uint32_t word16, uint32_t word12);
uint32_t PwrSave_Deinit(void);
uint32_t ra_InitSharedTable(void* initMsg);
uint32_t ApBeacon_Init(void* initMsg);
uint32_t ApBeacon_Deinit(void);
uint32_t wlanAntennaCtrl_Init(void);
uint32_t slmInitCtsTemplate(uint8_t bssIdx);

// Coexistence, power save and the receive path.
uint32_t slmCoexMsgWlanEvent(uint32_t event, uint8_t bssIdx);
uint32_t slmCoexConnSetupStart(uint8_t bssIdx);
uint32_t slmCoexConnSetupEnd(uint8_t bssIdx);
uint32_t slmCoexConnTerminated(uint8_t bssIdx);
uint32_t slmCoexSapClientConnSetupEnd(uint8_t bssIdx);
uint32_t slmCoexP2PGOClientConnSetupEnd(uint8_t bssIdx);
void slmCoexChannelChangeInfo(uint8_t channel);
uint32_t slmPwrSaveSubsystemDown(void);
// The AGC registers of the health monitor (cd20, d0b, cs20 and the fourth), by
// the AGC map of the chip version; 0 = not mapped.
uint32_t slmDiagAgcAddr(uint32_t which);

struct tHalMacContext;
struct tHalBssEntry;

// The BSS and station add and delete (their later owners in brackets).
uint32_t slmComposeCtsTemplate(uint8_t bssIdx);                 // SoftAP templates
uint32_t PwrSave_ReinitRxpIntrOnTsfChange(uint8_t bssIdx);       // power save
uint32_t PwrSave_ReinitBcnTracking(uint8_t bssIdx);
uint32_t PwrSave_StaBssSetup(uint8_t bssIdx);
uint32_t PwrSave_StaBssStop(uint8_t bssIdx);
uint32_t PwrSave_GetStaPsSetting(void);                          // the HAL context's power-save setting word
uint8_t PwrSaveUtility_GetOtherActiveBss(uint8_t bssIdx);        // 2: none
uint32_t PwrSave_StopKeepAliveOffloadTimer(uint8_t bssIdx);
uint32_t PwrSave_TxPtrnBssInit(uint8_t bssIdx);
uint32_t PwrSave_StopPeriodicTxPtrn(uint8_t bssIdx);
uint64_t PwrSave_GetBssTsf(uint8_t bssIdx);
uint32_t RssiMonTmrStart(uint8_t bssIdx);
uint32_t RssiMonTmrStop(uint8_t bssIdx);
uint32_t slmStopStaLinkTimers(uint8_t staIdx);                  // link monitor
uint32_t wlanAntennaCtrl_IsAdaptiveControlSupported(uint8_t bssIdx);  // antenna control
uint32_t wlanAntennaCtrl_EnableAdaptiveControl(uint8_t bssIdx, uint8_t staIdx);
uint32_t wlanAntennaCtrl_DisableAdaptiveControl(uint8_t bssIdx, uint8_t staIdx);
uint32_t ath_AddBss(tHalMacContext* pMac, uint8_t bssIdx);      // adaptive receive threshold
uint32_t ath_DelBss(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t ApSoftAp_StartTimer(uint8_t bssIdx, uint32_t which, uint32_t periodMs);  // SoftAP
uint32_t ApSoftAp_StopTimer(uint8_t bssIdx, uint32_t which);
uint32_t ApSoftAp_SetBeaconSource(uint8_t bssIdx, uint32_t value);
uint32_t ApBeacon_UpdateSoftApBeacon(uint8_t bssIdx);
uint32_t ApBeacon_StopPreBeaconTmr(uint8_t bssIdx);
uint32_t ApBeacon_SetProtectionMask(uint32_t value, uint32_t end);
uint32_t slmCoexMsgWlanEventExtended(uint32_t event, uint8_t bssIdx);  // coexistence
uint32_t slmCoexTbttUpdate(uint32_t time, uint32_t interval, uint32_t low);
uint32_t slmCoexIbssBeaconInterval(uint8_t bssIdx, uint32_t intervalUs);
uint32_t slmCoexUpdateNoaStatus(uint8_t bssIdx, uint32_t status);
uint32_t slmCoexGoBeaconUpdate(uint8_t bssIdx);
uint32_t slmCoexClearNoaEntry(uint8_t bssIdx);
uint32_t slmRxpIntrRegister(uint8_t bssIdx);                     // RXP interrupts
uint32_t slmRxpIntrRelease(uint8_t bssIdx);
uint32_t slmPktFilterBssInit(uint8_t bssIdx);                    // packet filters and offloads
uint32_t slmOffloadBssInit(uint8_t bssIdx);
uint32_t slmRaBssDel(uint8_t bssIdx);                            // rate adaptation
uint32_t slmRaStaAdd(uint8_t staIdx, uint8_t selfStaIdx);
uint32_t slmRaStaDel(uint8_t staIdx);
uint32_t slmPmDeferQueue_StopFlush(uint8_t bssIdx, uint32_t queueClass);  // PM defer queue
uint32_t slmPmDeferQueue_StaCleanup(uint8_t staIdx);
uint32_t ApVstaMgmt_UpdateTdlsVsta(uint8_t staIdx);              // virtual stations
uint32_t ApVstaMgmt_AddTdlsVsta(uint8_t staIdx);
uint32_t ApVstaMgmt_DelTdlsVsta(uint8_t staIdx);
uint32_t slmReleaseStaIface(uint8_t staIdx);
uint32_t slmIbssHeartbeatStart(uint8_t staIdx);                  // IBSS heartbeat
uint32_t ApBeacon_RecvPmFrameFromAp(uint8_t* mac);               // exception receive path's AP address; 0: none


// Steering of the temporary versions by tests.
struct SlmPendingSteer {
  uint32_t subsystemDown;       // slmPwrSaveSubsystemDown
  void (*onJob)(void);          // run on the MTP by each interim job handler, when set
  uint32_t antennaSupported;    // wlanAntennaCtrl_IsAdaptiveControlSupported
  uint32_t psSetting;           // PwrSave_GetStaPsSetting
  uint8_t otherActiveBss;       // PwrSaveUtility_GetOtherActiveBss (2: none)
  uint64_t bssTsf;              // PwrSave_GetBssTsf
  uint8_t apPmMac[6];           // ApBeacon_RecvPmFrameFromAp (all 0: none)
  // The frame, BTQM, link-monitor and receive-path callees below.
  uint32_t coexOpMode;          // slmCoexGetOpMode
  uint32_t coexSessionState[2]; // slmCoexGetSessionState
  uint32_t coexSharedChannel;   // slmCoexSessionsShareChannel
  uint32_t tpeCoexDefault;      // halCfg_GetTpeCoexDefault
  uint32_t bssInPowerSave;      // PwrSave_IsBssPwrActive answers 0 while set
  uint32_t bdCopyFails;         // PwrSaveUtility_ConvertBDPDU2Mem answers 25
  uint32_t ieChanged;           // PwrSave_BcnIeFilterCheck
  uint32_t raRate;              // slmRaGetStaRate
};
extern SlmPendingSteer slm_pending_steer;

// --- Callees of the frame, BTQM, link-monitor, receive-routing and beacon code ----
// Virtual stations (SoftAP module).
uint32_t slmVstaQueueFrm(uint8_t vstaIdx, uint32_t queue, uint32_t bdIdx);
uint32_t slmVstaEnDisBss(uint8_t bssIdx, uint32_t enable, uint32_t reasonMask);
// Coexistence: the mode, a session's state word, whether both sessions share a
// channel, the host-ready entry of the manager's table, active probing, and the
// manager's receive notification (slot of its table, argument).
uint32_t slmCoexGetOpMode(void);
uint32_t slmCoexGetSessionState(uint8_t bssIdx);
uint32_t slmCoexSessionsShareChannel(void);
uint32_t slm2Cxm_HostReady(uint32_t ready);
uint32_t slmCoexDynActiveProbeOn(uint8_t bssIdx);
uint32_t slmCoexNotify(uint32_t slot, uint32_t argument);
// The HAL configuration's TPE coexistence default and rate adaptation's station rate.
uint32_t halCfg_GetTpeCoexDefault(void);
uint32_t slmRaGetStaRate(uint8_t staIdx);
// Power save.
uint32_t PwrSave_IsBssPwrActive(uint8_t bssIdx);
void slmPsKeepAliveTimerCb(void* bss);
uint32_t PwrSave_GetOffloadFlags(uint8_t bssIdx);  // bit 0 NS, 1 ARP, 2 heartbeat, 3 NAT keep-alive
uint32_t PwrSave_GetSnapProtocol(uint32_t bdIdx);
uint32_t PwrSave_NsReqHandler(uint32_t bdIdx, uint8_t bssIdx);
uint32_t PwrSave_ArpReqHandler(uint32_t bdIdx, uint8_t bssIdx);
uint32_t PwrSave_HandledAsLowPowerHeartBeat(uint32_t bdIdx, uint8_t bssIdx);
uint32_t PwrSave_HandledAsNATKeepAlive(uint32_t bdIdx, uint8_t bssIdx);
uint32_t PwrSave_BcMcFilterDrop(uint32_t bdIdx, uint8_t bssIdx);
uint32_t PwrSave_GetMcFilterWord(void);
uint32_t PwrSaveBmps_RxDataFrameHandler(uint32_t bdIdx, uint8_t bssIdx);
uint32_t PwrSaveBmps_RxFrameHandler(uint32_t bdIdx, uint8_t bssIdx);
uint32_t PwrSave_SetRoutingOffload(uint32_t on);
void PwrSaveUtility_ClearMacRegBits(uint32_t reg, uint32_t bits);
// Copies the BD chain of `bdIdx` into the 2048-byte buffer; 25 on failure.
uint32_t PwrSaveUtility_ConvertBDPDU2Mem(uint8_t* buffer, uint32_t bdIdx);
// Sets the element's presence bit; nonzero when its content changed.
uint32_t PwrSave_BcnIeFilterCheck(const uint8_t* element, tHalBssEntry* bss, uint8_t* presence);
uint8_t PwrSave_ProcessBcnTim(uint8_t bssIdx, uint32_t tsfLo, uint32_t tsfHi, uint8_t dtimCount);
// Receive-path handlers: routing offload, packet filters, TDLS, SoftAP.
uint32_t slmRouteRx_HandleFrame(uint16_t bdIdx);
uint32_t slmPktFltGroupAddrCheck(uint32_t bdIdx, uint8_t bssIdx);
uint32_t slmPktFltIsDisabled(uint8_t bssIdx);
uint32_t slmPktFltGetMode(uint8_t bssIdx);
uint32_t slmPktFltArmed(uint8_t bssIdx);
uint32_t slmPktFltUnicastCheck(uint32_t bdIdx, uint8_t bssIdx);
uint32_t slmPktFltFlush(void);
uint32_t ProcessRxPacket_MCFilterMatch(uint32_t bdIdx, uint32_t protocol);
uint32_t ProcessRxPacket_ForFilterMatch(uint32_t bdIdx, uint8_t bssIdx);
uint32_t slmTdlsFrameHandler(uint16_t bdIdx);
uint32_t ApSoftAp_RxHook(uint32_t bdIdx);
uint32_t ApProbeRsp_RxHandler(uint32_t bdIdx, uint32_t wq);
uint32_t ApVstaRx_FrmHandler(uint16_t bdIdx);
uint32_t ApBeacon_RecordPmFrameFromAp(const uint8_t* mac);
// The category of a received action frame (its first body byte).
uint32_t slmGetActionCategory(const uint8_t* bd);
// Beacon statistics, the IBSS heartbeat and peer check.
uint32_t halMsg_CountBssBeacon(uint8_t bssIdx);
uint32_t slmIbssHeartbeatRefresh(uint8_t staIdx);
uint32_t slmIbssPeerCheck(uint32_t bdIdx);
// The receive processor's management-subtype routing.
uint32_t halRxp_RouteMgmtSubtype(uint32_t subtype, uint32_t toFirmware);
// --- Callees of P2P (slm_p2p_*.cpp) -------------------------------------------------------------
// Power save: a peer's next TBTT from its last beacon timestamp, the frame held
// during an absence, the chip's power-up, the P2P wake timer of a BSS (its
// callback runs with the argument when the time is up) and its stop.
uint64_t PwrSave_CalcNextTbtt(uint64_t lastBeaconTimestamp, uint64_t tsf, uint32_t beaconIntervalTu);
uint32_t PwrSave_SendHeldFrame(uint8_t bssIdx);
void PwrSave_StartWakeTimer(void* timer, uint32_t durationUs, void (*callback)(void*), void* arg);
void PwrSave_NtbttTimerUnregister(void* timer);
// SoftAP: 1 while traffic is still pending for a group owner BSS.
uint32_t slmAp_IsTrafficPending(uint8_t bssIdx);
struct SlmP2pSteer {
  uint32_t trafficPending;            // slmAp_IsTrafficPending
  // ApBeacon_RebuildTemplate writes the NoA attribute into this template of the
  // BSS (0: none), as the SoftAP rebuild will.
  uint32_t beaconTemplate[2];
  void* wakeTimer;                    // the wake timer armed last (null: stopped)
  uint32_t wakeUs;
  void (*wakeCallback)(void*);
  void* wakeArg;
};
extern SlmP2pSteer slm_p2p_steer;

// --- Callees of the firmware receive work queues 16 and 17 ----------------------------------
struct slmCoexRxCounters;
// Virtual stations: the station byte of a frame from a virtual station.
void ApVstaRx_FixStaIdx(uint32_t bdIdx);
// Power save: the BSS's receive time stamp, its receive inspection, whether its
// beacons are consumed, the traffic-seen flag and the U-APSD check (nonzero: stay
// awake).
void PwrSaveUtility_RecordRxTsf(uint32_t bdIdx, uint8_t bssIdx);
void PwrSaveUtility_InspectRxDataFrame(uint32_t bdIdx, uint8_t bssIdx);
uint32_t PwrSaveUtility_IsBcnConsumed(uint8_t bssIdx);
void PwrSaveUtility_SetTrafficSeen(uint8_t bssIdx);
uint32_t PwrSaveUtility_IsUapsdSession(uint8_t bssIdx);
uint32_t PwrSaveUtility_UapsdRxCheck(uint8_t bssIdx);
// TDLS peer U-APSD trigger frames; coexistence's receive accounting, its summary
// after a run and the busy mark of its active session.
void slmTdlsRxTriggerFrame(uint32_t bdIdx, uint8_t staIdx);
void slmCoexRxAccounting(uint32_t bdIdx, slmCoexRxCounters* counters);
void slmCoexRxSummary(uint32_t tsfWord, const slmCoexRxCounters* counters);
uint32_t slmCoexActiveSessionBusy(void);
// The HAL's reliable-multicast peers (index 0-15, 16: not a peer), the peer's
// descriptor rate write (-> the descriptor address, 0: none), its probe-response
// handling and the default-push queue it picks for a frame.
uint32_t halRmc_FindPeer(tHalMacContext* pMac, const uint8_t* mac);
uint32_t halRmc_WritePeerRate(tHalMacContext* pMac, uint32_t peer, uint32_t rateIdx);
void halMsg_HandleProbeRsp(tHalMacContext* pMac, uint32_t bdIdx);
uint32_t halRxp_GetDefaultPushDestWq(tHalMacContext* pMac, uint32_t bdIdx);
struct SlmRxWqSteer {
  uint32_t bcnConsumed;     // PwrSaveUtility_IsBcnConsumed
  uint32_t uapsdSession;    // PwrSaveUtility_IsUapsdSession
  uint32_t uapsdStayAwake;  // PwrSaveUtility_UapsdRxCheck
  uint32_t coexBusy;        // slmCoexActiveSessionBusy
  uint8_t rmcPeerMac[6];    // halRmc_FindPeer answers rmcPeer for this address
  uint32_t rmcPeer;
  uint32_t rmcDesc;         // halRmc_WritePeerRate
  uint32_t defPushWq;       // halRxp_GetDefaultPushDestWq
};
extern SlmRxWqSteer slm_rx_wq_steer;

// --- Callees of the PM-frame sender --------------------------------------------------------
// The requesters' completion reports.
void slmScanPmFrmComplete(uint32_t source, uint32_t pm, uint32_t sent, uint8_t cookie, uint8_t* peerRecord);
void slmCoexCombinedIntrHandler(tHalBssEntry* bss, uint32_t failed);
void slmInNavTxComplete(uint32_t sent);
void slmTdlsPuapsdTxComplete(uint32_t status, uint8_t peerStaIdx);
void slmTdlsOffChanTxComplete(uint32_t source, uint32_t status, uint8_t peerStaIdx);
void slmIbssTxComplete(uint32_t sent, tHalBssEntry* bss, uint8_t peerStaIdx);
void slmSigQualityMon_TxComplete(uint32_t status);
void slmTxDataTxComplete(uint32_t status);
// MCC's indication timeouts (ms), its NULL-backoff permission and mode; the MTU's
// software backoff; the BSS-coexistence flag byte of a BSS's HAL entry; a
// station's power-save bit in its SLM record.
uint32_t mcc_GetBssPm0Timeout(uint8_t bssIdx);
uint32_t mcc_GetBssPm1Timeout(uint8_t bssIdx);
uint32_t mcc_IsNullBackoffWaAllowed(void);
uint32_t mcc_GetMode(void);
void halMTU_SetBkoffParams(uint32_t index, uint32_t contentionWindow, uint32_t value);
uint8_t slmPmBssCoexFlag(uint8_t bssIdx);
uint32_t slmCommonStaInPs(uint8_t staIdx);
struct SlmPmSteer {
  uint32_t mccPm0Timeout, mccPm1Timeout;  // defaults 100 and 20
  uint32_t nullBackoffAllowed;
  uint32_t staInPs;
};
extern SlmPmSteer slm_pm_steer;

// --- Callees of MCC (slm_mcc_*.cpp) -----------------------------------------------------------
// The kernel runtime's linear-congruential step: seed = seed * 43721 + 0x5601F281.
void rt_RandStep(uint32_t* seed);
// The HAL context's default of the adaptive policy maker (0 off).
uint32_t halGetMccAdaptiveSchedSetting(void);
// SoftAP: the pre-beacon timer of a self-beaconing BSS, the beacon template
// rebuilt with the notice of absence, and a CTS-to-self reserving the medium.
uint32_t ApBeacon_InitPreBeaconTmr(uint8_t bssIdx, uint32_t beaconIntervalTu);
uint32_t ApBeacon_RebuildTemplate(uint8_t bssIdx, uint32_t mode);
uint32_t slmSendCts2Self(uint32_t durationUs, uint8_t bssIdx);
// Coexistence: the PM bit a session keeps during MCC, and the switch indications
// (0 planned with the delay, 1 begins, 2 done).
uint8_t slmCoexGetMccCoexPmState(uint8_t session, uint8_t defaultPm);
uint32_t slmCoexMccIndicationHandler(uint32_t type, uint8_t bssIdx, uint8_t otherBssIdx, uint32_t delayMs);
// TDLS off-channel operation.
uint32_t slmTdlsIsOffChannelActive(void);
uint32_t slmTdlsGetChannelSwitchTime(void);  // us
uint32_t slmTdlsSendChannelSwitchResponse(uint8_t bssIdx);
uint32_t slmTdlsSendChannelSwitchRequest(uint8_t peerStaIdx, uint8_t channel);
uint32_t slmTdlsSendQoSNullFrm(uint8_t peerStaIdx, uint8_t pm);
uint32_t slmTdlsSetPeerChannelState(uint8_t peerStaIdx, uint32_t state);
struct SlmMccSteer {
  uint32_t adaptiveSched;     // halGetMccAdaptiveSchedSetting
  uint32_t tdlsOffChannel;    // slmTdlsIsOffChannelActive
  uint8_t coexPm[2];          // slmCoexGetMccCoexPmState: 255 gives the default PM
};
extern SlmMccSteer slm_mcc_steer;
