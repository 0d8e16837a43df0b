// The link manager's entries that the HAL and the hardware units reach. The link
// manager (firmware/wlan/slm) sits above the HAL, so the references are weak:
// every image links it (firmware/image names them); a program without it would
// have them null.
#pragma once

#include <cstdint>

struct tHalMacContext;

__attribute__((weak)) void slmInit(void* context);
__attribute__((weak)) void slmJobDispatcher(void* job, uint32_t length);
__attribute__((weak)) void slmMsgDispatcher(void* msg, uint32_t len);
__attribute__((weak)) uint32_t slmJobPost(const void* job, uint32_t copy);
__attribute__((weak)) void slmCommonIntrLock(void);
__attribute__((weak)) void slmCommonIntrUnlock(void);
// Power save's TideLink setting (CFG 114, firmware/wlan/pwrsave/pwrsave_tidelink.h).
__attribute__((weak)) void PwrSave_TideLinkCfg(uint32_t value);
// Power save's average beacon RSSI of a BSS in dBm; 25 without samples
// (firmware/wlan/pwrsave/pwrsave_rssi.h).
struct tHalBssEntry;
__attribute__((weak)) uint32_t PwrSave_GetAvgRssi(tHalBssEntry* bss, int8_t* avgDbm);
// The BSS and station records: the HAL hands a BSS's record (SLM_BSS_REC_* of
// hal_slm_if.h) before the add, and tells the link manager of each add and delete.
__attribute__((weak)) uint32_t slmCommonAddBssReq(const uint8_t* record, uint32_t length);
__attribute__((weak)) void CommonAddBss(uint8_t bssIdx, uint8_t updateBss);
__attribute__((weak)) void Common_DelBss(uint8_t bssIdx);
__attribute__((weak)) void Common_AddSta(uint8_t staIdx, uint8_t reserved);
__attribute__((weak)) void Common_DelSta(uint8_t staIdx);
// The acknowledgement template of a reliable-multicast leader slot: to the transmitter
// station at the rate index given (0, or 25 when the slot has no template).
__attribute__((weak)) uint32_t slmComposeAckTemplate(uint8_t staIdx, uint32_t rate, uint8_t slot);
// The link manager's side of a new beacon template of a BSS (its NoA attribute and
// the TIM written into it).
__attribute__((weak)) void Common_UpdateBeacon(uint8_t bssIdx);
// The SLM event history (256 entries of {ticks, event, two words}, written with
// interrupts masked).
__attribute__((weak)) void slmCommonLogEventHistory(uint8_t event, uint32_t arg1, uint32_t arg2);
// The link manager's count of an IBSS's peers (its BSS record; 0 for an index of 2 or more).
__attribute__((weak)) uint32_t slmCommonGetIbssPeerCount(uint8_t bssIdx);
// The BTQM station command and the control-2 vote (source, enable) -> 1 when the
// register was switched.
__attribute__((weak)) void Common_BtqmStaCmd(uint8_t staIdx, uint8_t command);
__attribute__((weak)) uint32_t Common_UpdateBtqmCtrl2Reg(uint32_t source, uint32_t enable);
// The SoftAP's virtual stations: a general-purpose slot (12-15) in use, the slot a
// virtual station is swapped into (1 and the GP station, else 0), and the BMU
// consistency check over their software queues (after a BMU reset: emptied).
__attribute__((weak)) uint8_t ApVstaMgmt_IsVstaActive(uint8_t staIdx);
__attribute__((weak)) uint32_t ApVstaMgmt_GetVstaIdx(uint8_t staIdx, uint8_t* out);
__attribute__((weak)) uint32_t ApSwQ_BckupQCheck(uint32_t afterReset);
// The AP beacon scheduler: the start (0) and end (1) of a beacon-template change, and
// the pre-beacon timer of a BSS.
__attribute__((weak)) uint32_t ApBeacon_SetProtectionMask(uint32_t value, uint32_t end);
__attribute__((weak)) uint32_t ApBeacon_StopPreBeaconTmr(uint8_t bssIdx);
__attribute__((weak)) void ApBeacon_StartPreBeaconTmr(void);
// The SoftAP's broadcast queue of a BSS: enabled (1) or disabled (0), forced when set.
__attribute__((weak)) void ApConfigBcastQueue(uint8_t bssIdx, uint8_t status, uint8_t force);
// The firmware receive work queue: the receive path switched to it (queue 16) or
// back to the host (queue 3) for a reason (11: reliable multicast).
__attribute__((weak)) void slmRxWqPlaceFwInDataPath(uint32_t reason);
__attribute__((weak)) void slmRxWqRemoveFwFromDataPath(uint32_t reason);
// The statistics, filter, suspend and P2P neighbours: the station's average SNR, the
// BSS's receive-routing reasons (2 packet filter, 0x20 host suspend).
__attribute__((weak)) uint8_t CommonUtility_getSNR(uint8_t staIdx);
// Rate adaptation's link capacity of a station (it runs in the link manager's library).
__attribute__((weak)) uint32_t ra_GetStaStats(uint8_t staIdx, uint32_t print);
__attribute__((weak)) void Common_UpdateDpuRxRoutingBitmap(uint8_t bssIdx, uint32_t mask, uint32_t set);
// MCC: the RXP mode word kept for a BSS's slot, and a changed own beacon interval (us).
__attribute__((weak)) void mcc_StoreBssRxpMode(uint8_t bssIdx);
__attribute__((weak)) void mcc_ChangeSelfBeaconInterval(uint32_t bcnIntervalUs);
// The chip address of a BSS's PS-Poll (kind 0) or CTS (kind 1) software template, 0 when
// it has none (the TX power constraint manager reads their rate and power).
__attribute__((weak)) uint32_t slmPsPollCtsTemplates(uint8_t bssIdx, uint32_t kind);
// The host's P2P message (0x11E body, 48 bytes), called at once by the HAL's P2P path.
__attribute__((weak)) uint32_t slmP2pMsgHandler(const uint8_t* msg, uint32_t length, uint8_t* freeFlag);
// The peer link monitor's adjustment to a new maximum of missed beacons (CFG 49).
__attribute__((weak)) void PeerLinkMonAdjust(uint8_t maxMissedBeacons);
// The off-channel arbiter's answers to its init-scan and finish-scan requests (source
// 2), given the arbiter context the WMI layer stored in the HAL context.
__attribute__((weak)) void WCA_InitScanResponse(void* ctx, uint32_t status);
__attribute__((weak)) void WCA_FinishScanResponse(void* ctx, uint32_t status);
// The dump commands' entries of the link manager: TDLS channel-switch and QoS-null
// frames, the MCC debug and policy-maker entries, the dynamic-offload switch.
__attribute__((weak)) uint32_t slmTdlsSendChannelSwitchRequest(uint8_t peerStaIdx, uint8_t channel);
__attribute__((weak)) uint32_t slmTdlsSendChannelSwitchResponse(uint8_t staIdx, uint16_t status, uint8_t viaPmSender);
__attribute__((weak)) uint32_t slmTdlsSendQoSNullFrm(uint8_t peerStaIdx, uint8_t tid);
// The TDLS off channel of a peer: start, stop, set-up, and the switch time and time-out (ms).
__attribute__((weak)) uint32_t slmTdlsStartOffChannel(uint8_t staIdx);
__attribute__((weak)) uint32_t slmTdlsStopOffChannel(uint8_t staIdx);
__attribute__((weak)) uint32_t slmTdlsOffChannelInit(uint8_t staIdx);
__attribute__((weak)) uint32_t slmTdlsSetSwitchTime(uint16_t ms);
__attribute__((weak)) uint32_t slmTdlsSetSwitchTimeout(uint16_t ms);
// A PTI to a peer with the buffer status given.
__attribute__((weak)) uint32_t slmTdlsSendPtiFrame(uint8_t staIdx, uint8_t bufferStatus);
// Coexistence's SAR back-off: applied (1) or removed (0) -> 0 when done.
__attribute__((weak)) int32_t cxm2SlmSetResetWlanSARBackoff(uint32_t apply);
__attribute__((weak)) void mcc_FeatureEnable(uint32_t feature, uint32_t enable);
__attribute__((weak)) void mcc_DumpStatus(void);
__attribute__((weak)) void mcc_DumpBeaconStatus(void);
__attribute__((weak)) void mcc_ResetTsfTickDiff(uint8_t bssIdx);
__attribute__((weak)) void mcc_ResetNumMissBcn(uint8_t bssIdx);
__attribute__((weak)) void mcc_DumpTriggerSynchBeacon(uint8_t bssIdx);
__attribute__((weak)) void mcc_EnableEventScheduler(uint32_t en);
__attribute__((weak)) void mcc_EnableDwellTimeScheduler(uint32_t en);
__attribute__((weak)) void mcc_SetMaxChannelDwellTime(uint8_t slotIdx, uint32_t us);
__attribute__((weak)) uint8_t mcc_GetValidSlotIdxFromStaIdx(uint8_t staIdx);
__attribute__((weak)) void mcc_SetCredentialPair(uint8_t slotIdx, uint8_t credential);
__attribute__((weak)) void mcc_SetConfigParams(uint8_t slotIdx, uint32_t paramId, uint32_t value);
__attribute__((weak)) void mcc_PolicyMakerDumpConfig(void);
__attribute__((weak)) void mcc_PolicyMakerDumpStats(void);
__attribute__((weak)) void mcc_PolicyMakerDumpClassBStats(void);
__attribute__((weak)) void mcc_PolicyMakerInjectChannelSwitch(uint8_t slotIdx, uint32_t a2);
__attribute__((weak)) void mcc_PolicyMakerSetConfig(uint32_t index, uint32_t value);
__attribute__((weak)) void mcc_DebugMemTrace(void);
__attribute__((weak)) void mcc_DebugUnitTest(void);
__attribute__((weak)) void Common_SetDynOffloadDisable(uint32_t value);
__attribute__((weak)) void Common_SetDynOffloadParams(uint32_t bdMin, uint32_t processTime, uint32_t pktCount);
// The SoftAP's software queues: every station's queues and the hardware stations' BD
// counts logged, and a station's debug flag (bit 0 of value).
__attribute__((weak)) void ApSwQ_PrintAllStaQueues(void);
__attribute__((weak)) void ApSwQ_PrintHwStaBdCounts(void);
__attribute__((weak)) void ApSwQ_SetStaFlag(uint8_t staIdx, uint32_t value);
// TDLS peer U-APSD: the channel-switch response time-out (ms), a NULL with the PM bit,
// the U-APSD state and configuration logs, the firmware out of the peer's data path.
__attribute__((weak)) uint32_t slmTdlsSetOffChannelTiming(uint16_t value);
__attribute__((weak)) uint32_t slmTdlsSendNullFrmWithPm(uint8_t peerStaIdx, uint8_t pm);
__attribute__((weak)) void slmTdlsPrintPuapsdState(uint8_t peerStaIdx);
__attribute__((weak)) void slmTdlsPrintPuapsdConfig(uint8_t peerStaIdx);
__attribute__((weak)) uint32_t slmTdlsRemoveFwFromDataPath(uint8_t peerStaIdx);
// The station life cycle's news: the self station exists, a TDLS peer's key is installed.
__attribute__((weak)) void slmSelfStaAdded(void);
// The coexistence manager hears that the host is ready (an LTE range it buffered goes on).
__attribute__((weak)) void Common_CxmHostReady(void);
__attribute__((weak)) void slmTdlsKeySet(uint8_t staIdx);
// The power-save receive statistics (448 bytes) cleared at the host's resume.
__attribute__((weak)) void Common_ClearPsRxStats(void);
// The beacon-miss counter of a BSS's link-manager record.
__attribute__((weak)) uint32_t slmCommonGetBssBcnMissCount(uint8_t bssIdx);
// The AP beacon timer re-programmed for a changed beacon interval.
__attribute__((weak)) void ApBeacon_ReprogramBeaconTimer(void);
// A channel change the link manager is not told of by message (an MCC switch): its
// channel record follows.
__attribute__((weak)) uint32_t WlanRxMgmtRt2Hal_SetChannel(tHalMacContext* pMac, uint8_t channel, uint32_t cbState,
                                                          uint8_t requesterCode, uint32_t requesterWord);
// Power save's debug settings: the firmware sleep time, the TideLink bounds and switch,
// and the beacon-miss count that stops the firmware.
__attribute__((weak)) void PwrSave_SetFwSleepTime(uint32_t value);
__attribute__((weak)) void PwrSave_TideLinkConfig(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
__attribute__((weak)) void PwrSave_SetBcnMissErrFatalCount(uint32_t count);
// The OBSS scan's test entries: a test scan (station, BSS) and a message to the client.
__attribute__((weak)) void ObssScan_TestStart(uint8_t selfStaIdx, uint8_t bssIdx);
__attribute__((weak)) void ObssScan_TestPostStart(uint8_t a2, uint8_t a3);
// The adaptive receive threshold (hal_ath.h, built into the link manager's library):
// the HAL module's start and stop and dump command 213.
struct tHalMacContext;
__attribute__((weak)) uint32_t ath_ModuleStart(tHalMacContext* pMac, void* parameter);
__attribute__((weak)) uint32_t ath_ModuleStop(tHalMacContext* pMac, void* parameter);
__attribute__((weak)) uint32_t ath_HandleDebugCmd(tHalMacContext* pMac, uint8_t subCmd, uint32_t a1, uint32_t a2,
                                                  uint32_t a3);
// The IBSS heartbeat (firmware/wlan/slm/slm_ibss.h): restarted with a changed
// missed-beacon count, and the dump of a peer's RSSI ring.
struct tHalBssEntry;
__attribute__((weak)) void IBSS_StartHeartBeatTimer(tHalBssEntry* bss);
__attribute__((weak)) void IBSS_DumpRssiTable(uint8_t staIdx);
// A station's average RSSI from the link manager's ring of its frames (the dBm value
// as a byte; -100 without samples), and the same in dBm for the HAL's handlers (-100
// also without the link manager).
__attribute__((weak)) void slmCommonGetStaAvgRssi(uint8_t staIdx, uint8_t* out);
inline int32_t halSlm_GetStaAvgRssi(uint8_t staIdx) {
  uint8_t v = static_cast<uint8_t>(-100);
  if (slmCommonGetStaAvgRssi) slmCommonGetStaAvgRssi(staIdx, &v);
  return static_cast<int8_t>(v);
}
// The adaptive antenna selection's dump commands (hal_antenna_sel.h).
__attribute__((weak)) void WlanAntennaCtrl_HandleDumpCommands(tHalMacContext* pMac, uint32_t command, uint32_t a1,
                                                              uint32_t a2, uint32_t a3);
__attribute__((weak)) void wlanAsd_SapHandleDumpCommands(tHalMacContext* pMac, uint32_t sub, uint32_t a1, uint32_t a2,
                                                         uint32_t a3);
// The link manager's 64-bit system-timer stamp that the transmit-timeout dump measures from.
extern __attribute__((weak)) uint64_t Common_TimeStamp;
// The power-management bits of a self and a peer station's TPE descriptors (0 clears
// them; firmware/wlan/slm/slm_pm_frm.h).
__attribute__((weak)) void slmPmUpdateStaPmState(uint8_t pm, uint8_t selfStaIdx, uint8_t peerStaIdx);
