// The HAL's power-save records: the power-save parameter block of every BSS entry
// (`tHalBssPsParams`, read by the firmware's power-save engine), the HAL
// power-save context (`tHalPsContext`) and the power-save words of the record the
// HAL shares with the firmware (`tHalFwConfig`).
#pragma once

#include <cstdint>

struct tHalMacContext;

// Per-AC U-APSD parameters (host message 93).
struct tHalUapsdAcParams {
  uint16_t serviceInterval;
  uint8_t userPriority;
  uint32_t suspendInterval;
  uint32_t delayInterval;
};

struct tHalBssPsParams {
  uint8_t ucMaxPsPollBeforePm0;  // CFG 51; 0: PM0 at once
  uint16_t fwListenInterval;     // beacon intervals, in BMPS
  uint8_t bcnFilterPeriod;       // CFG 50, rounded at BMPS entry
  uint8_t rssiFilterPeriod;      // CFG 53 or the enter-BMPS request
  uint8_t numBcnPerRssiAvg;      // CFG 31 or the enter-BMPS request
  uint8_t ucUdataTimeoutMs;      // CFG 107
  uint32_t uPsFeatures;          // PS_FEAT_* bits
  uint32_t psPollWord;           // bits 8-16 rate index, 17-21 TX power index
  uint32_t earlyWakeWord;        // bits 0-15 usEarlyWakeStepUs, 18-25 ucBdataTimeoutMs
  uint8_t ucActiveWindowMs;      // CFG 28
  uint8_t ucBcnMissWaitBi;       // CFG 49; 0 means 40
  uint8_t ucBcnRxWindowMs;
  uint8_t rssiThresholds[3];
  uint8_t rssiThresholdFlags;  // bits 0-5
  uint8_t ucUapsdSpTimeoutMs;
  uint32_t keepAliveWord;  // bits 0-7 ucBcnFilterMissLimit, 8-23 keep-alive period (s)
  uint32_t wakeConfig;     // 0x1400 while wake-on-WLAN is on
  tHalUapsdAcParams uapsdAc[4];
  uint8_t cfg71Value;
  uint16_t telTransLI, telMaxLI;
  uint16_t telTransIdleBcns, telMaxIdleBcns;
  uint16_t defaultWord;  // 1000
  uint8_t defaultByte;   // 4
  uint8_t numDtimSkip;     // modulated DTIM: DTIMs to skip
  uint8_t maxSkipBeacons;  // and its beacon limit
};

constexpr uint32_t PS_FEAT_WOWL = 0x1;
constexpr uint32_t PS_FEAT_BCN_FILTER = 0x4;      // CFG 29
constexpr uint32_t PS_FEAT_PATTERN_WAKE = 0x8;    // CFG 54
constexpr uint32_t PS_FEAT_RSSI_FILTER = 0x20;    // CFG 30
constexpr uint32_t PS_FEAT_TRAFFIC_REG = 0x40;    // set by the peer's parameters
constexpr uint32_t PS_FEAT_TELESCOPIC = 0x100;
constexpr uint32_t PS_FEAT_BET = 0x1000;          // CFG 56
constexpr uint32_t PS_FEAT_KEEP_ALIVE = 0x1000000;

// The HAL power-save context. `psState`: 0x1 IMPS requested, 0x2 in IMPS, 0x4 in
// BMPS, 0x8 BMPS suspended, 0x10 in U-APSD, 0x20 BMPS requested, 0x8000 the
// power-save register access.
struct tHalPsContext {
  uint16_t psState;
  uint8_t busyHold0, busyHold1;
  void* rspTimer;
  uint32_t rspTimeoutMs;
  void (*completionCb)(tHalMacContext* pMac, uint32_t status, void* arg);  // status 0 or 5
  void* completionArg;
  uint16_t expectedRspType;
  uint8_t ignoreDtim;        // CFG 55
  uint16_t listenInterval;   // CFG 48, or the self station's at its add
  uint32_t regListBase;        // device address of the register restore list
  uint32_t regListFixedWords;  // words of its fixed part, where the indirect part starts
  uint32_t impsRestoreList, bmpsRestoreList, uapsdRestoreList;
  uint8_t bssPsState[2];
  uint32_t lastFwStatus;
  // HAL-wide values that feed the BSS blocks.
  uint8_t telescopicEnable;  // CFG 59
  uint16_t telTransLI, telMaxLI, telTransIdleBcns, telMaxIdleBcns;  // CFG 60-63
  uint16_t keepAlivePeriod;  // CFG 74, seconds
  uint8_t mcBcFilter;        // CFG 70
  uint8_t cfg57;
  uint8_t emptyTimLimit;     // TIM wake-ups without traffic before TIMs use PS-Poll (0: off)
  uint16_t vdevPsParam;      // the host's 16-bit power-save setting of its virtual device
  // Three further registers of the debug register dump (0: none).
  uint32_t debugInfoRegs[3];
};

// The power-save words of the record the HAL shares with the firmware.
struct tHalFwConfig {
  uint32_t regRestoreTable;  // word 0: the register restore table's address
  uint32_t flags;            // bit 0 wake-on-WLAN on, bit 1 reference-TBTT adjustment
  uint8_t impsCtrl, bmpsCtrl, impsEnabled;
  uint32_t appsAwake;
  uint8_t cfg58;
  uint8_t cfg108Flag;   // bit 0
  uint8_t cfg109Field;  // 4 bits
  uint8_t cfg110, cfg111;
  uint32_t regWriteCount;
  uint16_t pm1AckedDelayMs;
  uint16_t retryPeriodMs;  // the power-down retry after a register access or a failed power-down
  // Debug holds of the dump command: no BMPS, no IMPS chip power-down.
  uint8_t noBmpsPwrDown, noImpsPwrDown;
  uint8_t psPollRetryLimit;  // UData timeouts a PS-Poll exchange retries (1 after start-up)
  // The traffic regulation: the free buffers above the buffer manager's reserve it
  // keeps, and the period (ms) of its re-evaluation while the access point is held.
  uint16_t regulateHeadroom;
  uint8_t regulatePeriodMs;
  // The sleep cycle: the idle-wait byte (ms of quiet the BMPS power-down waits for
  // after transmit traffic; 5 after start-up), the low-power-image option (1 lets a
  // BMPS power-down hand the BSS to the low-power image; no CFG id, tests set it),
  // 0xFB08008C saved by the IMPS power-down, and the version of the register restore
  // list (the power-down refreshes the re-init table when it changed).
  uint8_t idleWaitMs = 5;
  uint8_t lowPowerImage = 1;
  uint32_t uSavedMtuMask;
  uint32_t regListVersion;
  // The multicast/broadcast receive filter's hardware setting (0 while software filters run).
  uint8_t mcBcFilterSetting;
};

extern tHalFwConfig gHalFwConfig;

tHalPsContext* halPS_GetContext(tHalMacContext* pMac);
// Stores the virtual device's power-save setting (the low 16 bits): 0, or 5 without a
// power-save context.
uint32_t halPS_SetVdevPsParam(tHalMacContext* pMac, uint32_t value);
// The parameter block of BSS `bssIdx` (null above the table).
tHalBssPsParams* halPS_GetBssPsParams(uint8_t bssIdx);

uint32_t halPS_InitBssPsParams(tHalMacContext* pMac, uint8_t bssIdx, uint8_t isNew);
uint16_t halPS_FitListenInterval(uint16_t dtimPeriod, uint16_t listenInterval);
uint32_t halPS_UpdateFwSysConfig(tHalMacContext* pMac, const void* enterBmpsRequest, uint32_t length);
void halPS_HandleCfgChange(tHalMacContext* pMac, uint32_t cfgId, uint32_t value);
void halPS_InitFwConfig(tHalMacContext* pMac);
uint32_t halPS_HandleSetUapsdAcParamsReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleSetRssiThreshReq(tHalMacContext* pMac, void* msg, uint32_t len);
// The threshold store both take: a 12-byte record in the request's body layout
// (bytes 8-10 T1-T3, byte 11 the notify flags) for every station BSS of session 0.
void halPS_SetRssiThresholds(tHalMacContext* pMac, const uint8_t* record);
uint32_t halPS_PreparePsPoll(tHalMacContext* pMac, uint8_t staIdx, uint16_t rateIdx, uint8_t powerIdx);
uint32_t halPS_SetListenIntervalParam(tHalPsContext* psCtx, uint16_t listenInterval);
uint32_t halPS_SetPeerParams(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* addr);

// psState bits and the per-BSS states.
constexpr uint16_t HAL_PS_IMPS_REQUESTED = 0x1, HAL_PS_IN_IMPS = 0x2, HAL_PS_IN_BMPS = 0x4,
                   HAL_PS_BMPS_SUSPENDED = 0x8, HAL_PS_IN_UAPSD = 0x10, HAL_PS_BMPS_REQUESTED = 0x20,
                   HAL_PS_REG_ACCESS = 0x8000;
constexpr uint8_t HAL_PS_BSS_BMPS = 0x04, HAL_PS_BSS_UAPSD = 0x10, HAL_PS_BSS_BMPS_REQUESTED = 0x20;
constexpr uint32_t HAL_PS_RSP_TIMEOUT_MS = 10000;
constexpr uint32_t HAL_PS_CCU_MUTEX7 = 0xfb2060cc;
// The register restore list (ADU re-init table): words, its end command, and the
// register block its ADU-local addresses stand for.
constexpr uint32_t HAL_PS_REG_LIST_WORDS = 1024;
constexpr uint32_t HAL_ADU_TABLE_END = 0xFF000000u;
constexpr uint32_t HAL_ADU_MAC_BASE = 0xFB000000u;

typedef void (*tHalPsCallback)(tHalMacContext* pMac, uint32_t status, void* arg);

// Module row 20's start: the context, the register list, the response timer, mutex 7.
uint32_t halPS_Init(tHalMacContext* pMac, void* parameter);
// Module row 20's stop: no power-save timer outlives it (the response timer, the
// arbitration's IMPS re-entry and BMPS retries), so nothing reaches a stopped host.
uint32_t halPS_Stop(tHalMacContext* pMac, void* parameter);
uint8_t halPS_GetPsState(tHalMacContext* pMac);
void halPS_FwRspTimeout(tHalMacContext* pMac);
void halPS_SetPsRegAccess(tHalMacContext* pMac);
void halPS_RestoreRegAccess(tHalMacContext* pMac);
uint32_t halPS_SetHostBusy(tHalMacContext* pMac, uint32_t holdType);
uint32_t halPS_ReleaseHostBusy(tHalMacContext* pMac, uint32_t holdType);
void halPS_DumpNoPwrDown(tHalMacContext* pMac, uint32_t enable, uint32_t pwrSaveType);
uint64_t halPS_GetRefTbtt(tHalMacContext* pMac, uint8_t bssIdx, uint64_t tbtt);

// The register restore list (hal_ps_reglist.cpp).
uint32_t halPS_LoadRegisterList(tHalMacContext* pMac);
uint32_t halPS_RegBckupIndirectRegisters(tHalMacContext* pMac);
uint32_t halAdu_GetRegAddr(tHalMacContext* pMac, uint32_t header);

// Requests: the `sync` forms return the request's status when sync is 1, else 0.
uint32_t halPS_HandleEnterImpsReq(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t sync);
uint32_t halPS_HandleExitImpsReq(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t sync);
uint32_t halPS_HandleEnterBmpsReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleExitBmpsReq(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t sync);
uint32_t halPS_HandleEnterUapsdReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleExitUapsdReq(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t sync);
uint32_t halPS_HandleStartSpecPsPollReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleStopSpecPsPollInd(tHalMacContext* pMac, void* msg, uint32_t len);
// The host table's rows 79 and 81 (asynchronous).
uint32_t halPS_HostExitBmpsReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HostExitUapsdReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleEnterImpsReqInternal(tHalMacContext* pMac, uint32_t sync);
uint32_t halPS_HandleExitImpsReqInternal(tHalMacContext* pMac, uint32_t sync);
uint32_t halPS_HandleEnterBmpsReqInternal(tHalMacContext* pMac, const uint8_t* req, uint32_t len, uint8_t bssIdx);
uint32_t halPS_HandleExitBmpsReqInternal(tHalMacContext* pMac, uint8_t bssIdx, uint32_t sendNull, uint32_t sync);
uint32_t halPS_HandleExitUapsdReqInternal(tHalMacContext* pMac, uint8_t bssIdx, uint32_t sync);
uint32_t halPS_SuspendBmps(tHalMacContext* pMac, tHalPsCallback callback, const uint32_t* reasonRecord);
uint32_t halPS_ResumeBmps(tHalMacContext* pMac, tHalPsCallback callback, void* arg, uint32_t withTimer);
uint32_t halPS_HandleBmpsLinkStateIdle(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halPS_HandleFwBmpsStatusMsg(tHalMacContext* pMac, void* msg, uint32_t len);

// The firmware's answers (519-541).
uint32_t halPS_HandleFwEnterImpsRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwExitImpsRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwEnterBmpsRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwExitBmpsRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwSuspendBmpsRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwResumeBmpsRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwEnterUapsdRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwExitUapsdRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwStartSpecPsPollRsp(tHalMacContext* pMac, void* msg, uint32_t len);

// Host responses 95-100 and 196 (or the power arbitration's hooks when it made the request).
uint32_t halMsg_SendEnterImpsRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_SendExitImpsRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_SendEnterBmpsRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
uint32_t halMsg_SendExitBmpsRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
uint32_t halMsg_SendEnterUapsdRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
uint32_t halMsg_SendExitUapsdRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
uint32_t halMsg_SendStartSpecPsPollRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
