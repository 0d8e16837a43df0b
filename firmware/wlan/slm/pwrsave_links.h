// Power save's entries that the link manager reaches. Power save
// (firmware/wlan/pwrsave) sits above the link manager, so the references are weak:
// every image links power save (firmware/image names them); a program without it
// would have them null.
#pragma once

#include <cstdint>

// A chip power-down request: posts the power-down job when the engine allows it.
__attribute__((weak)) void PwrSaveUtility_RequestPwrDown(void);
// The DXE copies between a work queue's head frame and memory (the SoftAP's probe
// requests and responses).
__attribute__((weak)) uint32_t PwrSaveUtility_ConvertMem2BDPDU(const void* src, uint32_t len, uint32_t wq);
__attribute__((weak)) uint32_t PwrSaveUtility_ConvertBDPDU2Mem(void* dst, uint32_t wq);
// Powers the WLAN chip up (the P2P client's wake timer calls it).
__attribute__((weak)) void PwrSaveUtility_WlanChipPwrUp(void);
// The engine's keep-alive callback (the BSS entry): stamps the time and posts the
// timer job whose work sends the station's keep-alive NULL frame.
__attribute__((weak)) void PwrSave_KeepAliveTimerCb(void* bss);
// A BSS's power-save timers (null for an index naming none), the one-shot arm of a
// BSS's P2P wake timer (its callback runs once with `arg`, the BSS entry, while the BSS
// is in power save) and the stop
// of any of its DAL timers; the next TBTT of a peer from its last beacon timestamp
// (firmware/wlan/pwrsave/pwrsave_timer.h).
struct PwrSaveBssTimers;
struct PwrSaveDalTimer;
__attribute__((weak)) PwrSaveBssTimers* PwrSave_GetBssTimers(uint32_t bssIdx);
__attribute__((weak)) void PwrSave_StartWakeTimer(PwrSaveDalTimer* t, uint32_t durationUs, void (*callback)(void*),
                                                  void* arg);
__attribute__((weak)) uint32_t PwrSave_NtbttTimerUnregister(PwrSaveDalTimer* t);
__attribute__((weak)) uint64_t PwrSave_CalcNextTbtt(uint64_t lastBeaconTimestamp, uint64_t tsf,
                                                    uint32_t beaconIntervalTu);
// The BMPS work a P2P client's absence holds and its return resumes: a U-APSD trigger
// frame of an access category, the first trigger-enabled category of a mask, and
// the expiries of the service-period and broadcast-window timers.
struct tHalBssEntry;
__attribute__((weak)) void PwrSaveBmps_SendTrgFrm(const tHalBssEntry* bss, uint32_t ac);
__attribute__((weak)) uint32_t PwrSaveUapsd_FirstFullAc(uint32_t mask);
__attribute__((weak)) void PwrSaveUapsd_UapsdTimerHandler(void* bss);
__attribute__((weak)) void PwrSaveBmps_BcastDataReceptionTimeoutHandler(void* bss);
// Completion of a NULL frame of PM-frame source BMPS (1 acknowledged, 0 failed).
__attribute__((weak)) void PwrSave_TxCompletionHandler(uint32_t txOk, tHalBssEntry* bss);
// The keep-alive offload's ARP and NULL timers of a BSS stopped (its station BSS deleted).
__attribute__((weak)) uint32_t slmPsStopArpKeepAliveTimer(tHalBssEntry* bss);
__attribute__((weak)) uint32_t slmPsStopNullKeepAliveTimer(tHalBssEntry* bss);
// The periodic transmit patterns' timer of a BSS stopped (its station BSS deleted).
__attribute__((weak)) void PwrSave_StopPeriodicTxPtrnTimer(tHalBssEntry* bss);
// Job 15, the BMPS power-down sequence.
__attribute__((weak)) uint32_t slmPsBmpsPwrDownSeq(void* params);
// The reference TBTT from a beacon's timestamp and DTIM count (1: re-based).
__attribute__((weak)) uint8_t PwrSave_ProcessBcnTim(uint8_t bssIdx, uint32_t tsfLo, uint32_t tsfHi, uint8_t dtimCount);
// The beacon element change filter over one element (16: a watched byte changed); it
// marks presence-only elements in `presence`.
__attribute__((weak)) uint32_t PwrSave_BcnIeFilterCheck(const uint8_t* element, tHalBssEntry* bss, uint8_t* presence);
// Job 23, the nTBTT power-down until the next wake TBTT (BSS index in byte 4).
__attribute__((weak)) uint32_t nTBTTWlanChipPwrDown(const uint32_t* jobParam);
// The handlers of the HAL's power-save messages and the jobs that end a BMPS period
// (firmware/wlan/pwrsave/pwrsave_slm_msgs.h).
__attribute__((weak)) uint32_t slmPsEnterBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsExitBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsSuspendBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsResumeBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsEnterUapsdMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsExitUapsdMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsRegAccessMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsPwrUpMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsStartSpecPsPollMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsStopSpecPsPollMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsBmpsExit(void* job);
// IMPS: the HAL's four requests and jobs 13, 14 and 64; job 69, the debug information
// (firmware/wlan/pwrsave/pwrsave_imps.h).
__attribute__((weak)) uint32_t slmPsEnterImpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsExitImpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsExitImpsSyncMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsEnterImpsSyncMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsImpsEnterJob(void* job);
__attribute__((weak)) uint32_t slmPsImpsExitJob(void* job);
__attribute__((weak)) uint32_t slmPsImpsPwrDownSeq(void* job);
__attribute__((weak)) uint32_t slmHandleSendDebugInfoJobHandler(void* job);
// The DXE state check around a scan's start and stop (logs an unexpected state), and
// dynamic WMM power save's notice of the start (0) and end (1)
// (firmware/wlan/pwrsave/pwrsave_uapsd.h).
__attribute__((weak)) void slmPsCheckDxeCsrForScan(void);
__attribute__((weak)) void PwrSaveUapsd_ScanStartStop(uint32_t scanEnded);
// Job 44, a beacon seen for the arbitration, and the arbitration's external events (0
// start, 1 end; `pending` says whether the caller waits for the callback)
// (firmware/wlan/pwrsave/pwrsave_arb.h).
__attribute__((weak)) uint32_t slmHandle_BcnRcvdJob(void* job);
struct tHalMacContext;
__attribute__((weak)) uint32_t wlanPower_ExtEvent(tHalMacContext* pMac, uint32_t event, uint32_t id,
                                                  void (*callback)(tHalMacContext*, uint32_t, void*), void* arg,
                                                  uint32_t* pending);
__attribute__((weak)) uint32_t slmPsBmpsSuspend(void* job);
// Job 67, the transmit path of work queue 5 (firmware/wlan/pwrsave/pwrsave_txpath.h).
__attribute__((weak)) uint32_t slmTxDataFrameHandler(void* job);
__attribute__((weak)) uint32_t slmPsWakeupJob(void* job);
__attribute__((weak)) uint32_t slmPsPwrUpJob(void* job);
// The doze cycle's interrupt work (firmware/wlan/pwrsave/pwrsave_bmps.cpp,
// pwrsave_rxp.cpp): the interrupt-context posts of jobs 26 and 49, the TIM,
// TIM-cleared, DTIM and EOSP handlers, the DTIM check and the RXP TIM restore.
__attribute__((weak)) uint32_t PwrSaveUtility_PostRxpIntrIndJob(void* context, uint32_t source);
__attribute__((weak)) uint32_t PwrSaveUtility_PostRxpSysOutOfMemoryJob(void* context, uint32_t source);
__attribute__((weak)) void PwrSaveBmps_TimIntrHandler(const tHalBssEntry* bss, uint32_t ignored);
__attribute__((weak)) void PwrSaveBmps_TimClearIntrHandler(const tHalBssEntry* bss, uint32_t ignored);
__attribute__((weak)) void PwrSaveBmps_DtimIntrHandler(const tHalBssEntry* bss);
__attribute__((weak)) void PwrSaveBmps_EospIntrHandler(const tHalBssEntry* bss);
__attribute__((weak)) uint32_t PwrSaveBmps_IsDtimCheckAllowed(const tHalBssEntry* bss);
__attribute__((weak)) void PwrSaveUtility_RestoreRxpTimRegs(void);
// The early-wake history entry of a TIM that comes while the chip only wakes for its
// TBTTs (firmware/wlan/pwrsave/pwrsave_ntbtt.h).
__attribute__((weak)) void PwrSaveBmps_RecordEarlyWake(tHalBssEntry* bss, uint32_t forceMiss, uint8_t kind);
// The traffic regulation's out-of-memory work, the beacon-filter override and its
// reset.
__attribute__((weak)) void PwrSave_RegulateTrafficIntrHandler(void* context, uint32_t source);
__attribute__((weak)) void slmConfigureFwToFilterAllBcns(tHalBssEntry* bss);
__attribute__((weak)) void slmResetBeaconFilterConfiguration(tHalBssEntry* bss);
// The receive handlers of a BSS in BMPS (firmware/wlan/pwrsave/pwrsave_rxframes.h);
// each takes the frame's BD off work queue 7.
__attribute__((weak)) uint32_t PwrSaveBmps_RxFrameHandler(uint32_t bdIdx, uint8_t bssIdx);
__attribute__((weak)) uint32_t PwrSaveBmps_RxDataFrameHandler(uint32_t bdIdx, uint8_t bssIdx);
// A group-addressed frame the BSS's software broadcast or multicast filter drops: 1
// (the BD is back in the free pool), else 0.
__attribute__((weak)) uint32_t dropBCMC(uint32_t bdIdx);
// The engine's start-up and shut-down with the SLM (firmware/wlan/pwrsave/pwrsave_init.h),
// with the device addresses of the start-up record's counter blocks.
__attribute__((weak)) int32_t PwrSave_Init(uint32_t hwCounters, uint32_t psStats);
__attribute__((weak)) void PwrSave_DeInit(void);
// TideLink's start-up (firmware/wlan/pwrsave/pwrsave_tidelink.h).
__attribute__((weak)) void PwrSave_TideLinkInit(void);
// The receive path's hooks (firmware/wlan/pwrsave/pwrsave_rx.h).
__attribute__((weak)) void PwrSaveUtility_RecordRxTsf(tHalBssEntry* bss);
__attribute__((weak)) uint32_t PwrSaveUtility_IsBcnConsumed(tHalBssEntry* bss);
__attribute__((weak)) void PwrSaveUtility_SetTrafficSeen(tHalBssEntry* bss);
__attribute__((weak)) uint32_t PwrSaveUtility_IsRxCheckNeeded(tHalBssEntry* bss);
__attribute__((weak)) void PwrSaveUtility_InspectRxDataFrame(const uint8_t* bd, tHalBssEntry* bss);
__attribute__((weak)) uint32_t PwrSaveUapsd_ProcessRxAcFlags(tHalBssEntry* bss);
// The host-sleep offloads of the receive dispatcher (firmware/wlan/pwrsave/pwrsave_offload.h):
// the BSS's offload bits (0 NS, 1 ARP, 2 heartbeat, 3 NAT keep-alive), the frame's
// EtherType, and the NS, ARP and NAT keep-alive handlers (1: consumed); the group-key
// offload's set-up of a station BSS.
__attribute__((weak)) uint32_t PwrSave_GetOffloadFlags(uint8_t bssIdx);
__attribute__((weak)) uint32_t PwrSave_GetSnapProtocol(uint32_t bdIdx);
__attribute__((weak)) uint32_t PwrSave_HandledAsNsRequest(uint32_t bdIdx, uint32_t wq);
__attribute__((weak)) uint32_t PwrSave_HandledAsArpRequest(uint32_t bdIdx, uint32_t wq);
__attribute__((weak)) uint32_t PwrSave_HandledAsNATKeepAlive(uint32_t bdIdx, uint32_t wq);
// The low-power heartbeat (firmware/wlan/pwrsave/pwrsave_lphb.h): the server's answer
// (1: consumed), its configuration message 0x13E and the data-path indication.
__attribute__((weak)) uint32_t PwrSave_HandledAsLowPowerHeartBeat(const uint8_t* rxBd, uint32_t bdIdx, uint32_t wq);
__attribute__((weak)) uint32_t PwrSave_LowPowerHeartBeatMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg);
__attribute__((weak)) uint32_t PwrSave_LphbDataPathInd(uint32_t inDataPath);
__attribute__((weak)) uint32_t PwrSave_GtkOffloadInitBss(tHalBssEntry* bss);
// The BSS add's TX-pattern set-up and the dynamic offload's routing-offload switch
// (firmware/wlan/pwrsave/pwrsave_named_only.cpp).
__attribute__((weak)) uint32_t PwrSave_TxPtrnBssInit(uint8_t bssIdx);
__attribute__((weak)) uint32_t PwrSave_SetRoutingOffload(uint32_t on);
// The per-BSS power-save reset of the station set-up (firmware/wlan/pwrsave/pwrsave_beacon.h):
// the BSS's BMPS state from the start and its PS-Poll template composed.
__attribute__((weak)) void PwrSaveBmps_InitBssPsState(tHalBssEntry* bss);
// The BMPS RSSI monitor (firmware/wlan/pwrsave/pwrsave_rssi_mon.h): the beacon-miss
// timer of a station BSS (null: every one), one monitor run per beacon, and the one
// client slot antenna control registers in.
__attribute__((weak)) void RssiMonTmrStart(tHalBssEntry* bss);
__attribute__((weak)) void RssiMonTmrStop(tHalBssEntry* bss);
__attribute__((weak)) void RssiMonTmrRestart(tHalBssEntry* bss);
__attribute__((weak)) void PwrSaveBmps_MonBssPeerRssi(tHalBssEntry* bss);
struct PwrSaveRssiClient;
__attribute__((weak)) uint32_t PwrSaveBmps_RssiMonRegisterClient(const PwrSaveRssiClient* client);
__attribute__((weak)) uint32_t PwrSaveBmps_RssiMonSetThreshold(uint32_t clientId, int32_t threshold);
__attribute__((weak)) uint32_t PwrSaveBmps_RssiMonClearClient(uint32_t clientId);
// The IP route offload (firmware/wlan/pwrsave/pwrsave_route.h): 1 when the frame was
// forwarded to another client of the BSS.
__attribute__((weak)) uint32_t RouteOffloadRx_HandleRxFrame(uint16_t bdIdx);
// Packet filters, the multicast list and coalescing (firmware/wlan/pwrsave/pwrsave_pktflt.h):
// the SLM messages 0x125-0x128, the frame handlers (they take the head of `wq`), the
// BSS set-up, the predicates of the dispatcher (slmPktFltArmed: coalescing enabled;
// slmPktFltGroupAddrCheck: no multicast list; slmPktFltUnicastCheck: no unicast
// filter), CFG 83, and the receive queue's clean-up of held frames.
__attribute__((weak)) uint32_t slmSetPacketFilterMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmClearPacketFilterMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPacketFilterMatchCountMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmSetMcAddrListMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t ProcessRxPacket_ForFilterMatch(uint32_t bdIdx, uint32_t wq);
__attribute__((weak)) uint32_t ProcessRxPacket_MCFilterMatch(uint32_t bdIdx, uint32_t wq, uint32_t etherType);
__attribute__((weak)) void slmPktFltInitBss(uint8_t bssIdx);
__attribute__((weak)) uint32_t slmPktFltIsDisabled(uint8_t bssIdx);
__attribute__((weak)) uint32_t slmPktFltGetMode(uint8_t bssIdx);
__attribute__((weak)) uint32_t slmPktFltArmed(uint8_t bssIdx);
__attribute__((weak)) uint32_t slmPktFltGroupAddrCheck(uint32_t bdIdx, uint8_t bssIdx);
__attribute__((weak)) uint32_t slmPktFltUnicastCheck(uint32_t bdIdx, uint8_t bssIdx);
__attribute__((weak)) uint32_t PwrSave_GetMcFilterWord(void);
__attribute__((weak)) void slmDeinitCoalesceBuffer(void);
// The periodic TX patterns' messages 0x141 and 0x142 (firmware/wlan/pwrsave/pwrsave_txptrn.h).
__attribute__((weak)) uint32_t slmPsAddPeriodicTxPtrnMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsRemPeriodicTxPtrnMsgHandler(void* msg, uint32_t len, uint8_t* handled);
// Power save's offload message handlers (0x118, 0x119, 0x11A, 0x12E, 0x12F, 0x130).
__attribute__((weak)) uint32_t slmPsAddMatchPtrnMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsRemMatchPtrnMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsHostOffloadMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsExitWowlMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsGtkOffloadMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsGtkOffloadGetInfoMsgHandler(void* msg, uint32_t len, uint8_t* handled);
// Beacon filters (0x116, 0x117), keep-alive (0x124), RSSI (0x11D, 0x132).
__attribute__((weak)) uint32_t slmPsAddBcnFilterMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsRemBcnFilterMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsSetKeepAliveMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsGetRssiMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsGetRoamRssiMsgHandler(void* msg, uint32_t len, uint8_t* handled);
