// The WLAN side of coexistence with Bluetooth and LTE: the coexistence context of
// the link manager (two sessions, the BSS slots 0 and 1), its operating modes 0-8
// and WLAN events (slm_coex_state.cpp), the interval schemes and the coexistence
// timer (slm_coex_sched.cpp), the interrupt hooks, RX monitoring and control-frame
// rates (slm_coex_isr.cpp), and the two call tables between the link manager and
// the coexistence manager (slm_coex_cxm_if.cpp).
#pragma once

#include <cstdint>

#include "corex_timer.h"
#include "dalsys.h"
#include "slm_main.h"

struct tHalBssEntry;
struct CxM_WlanCallbacks;

constexpr uint8_t SLM_COEX_SESSIONS = 2;
constexpr uint8_t SLM_COEX_NO_MODE = 255;
constexpr uint8_t SLM_COEX_TDLS_PEERS = 32;

// wlanState bits.
constexpr uint8_t COEX_WLAN_CONNECTED = 0x01, COEX_WLAN_SCANNING = 0x02, COEX_WLAN_CONNECTING = 0x04,
                  COEX_WLAN_ASSOC_DONE = 0x08, COEX_WLAN_P2P_LISTEN = 0x10, COEX_WLAN_P2P_ACTION = 0x20;
// opContext bits.
constexpr uint32_t COEX_CTX_STA = 1u << 0, COEX_CTX_SOFTAP = 1u << 1, COEX_CTX_GO = 1u << 3,
                   COEX_CTX_CLIENT = 1u << 4, COEX_CTX_SCC_2G = 1u << 5, COEX_CTX_SCC_5G = 1u << 6,
                   COEX_CTX_TDLS = 1u << 7, COEX_CTX_IBSS = 1u << 8;
constexpr uint32_t COEX_CTX_ROLES = COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_SCC_2G | COEX_CTX_TDLS | COEX_CTX_IBSS;

// Coexistence registers.
constexpr uint32_t COEX_REG_USEC = 0xfb0815d4;        // free-running microsecond counter
constexpr uint32_t COEX_REG_CTRL = 0xfb082034;        // control bits 3, 4 and 15
constexpr uint32_t COEX_REG_ENABLE = 0xfb080d04;      // bit 6
constexpr uint32_t COEX_REG_ARBITER = 0xfb082018;     // bits 1-3 the arbiter state
constexpr uint32_t COEX_REG_RX_PATH = 0xfb0808f4;     // the RX-path coexistence bits
constexpr uint32_t COEX_REG_TSF_LO = 0xfb081418, COEX_REG_TSF_HI = 0xfb08141c;
constexpr uint32_t COEX_REG_RX_CNT_A = 0xfb081800, COEX_REG_RX_CNT_B = 0xfb08248c;

// Timer function codes of the schemes.
enum : uint8_t {
  COEX_TMR_LONG_NEW = 1, COEX_TMR_LONG_SECOND = 2, COEX_TMR_LONG_BT_ONLY = 3, COEX_TMR_LONG_PM_ACK = 4,
  COEX_TMR_LONG_PM_FAIL = 5, COEX_TMR_LONG_PM_TIMEOUT = 6, COEX_TMR_SHORT = 7, COEX_TMR_END_1 = 8,
  COEX_TMR_END_2 = 9, COEX_TMR_STATIC_BCN = 10, COEX_TMR_STATIC_NON_WLAN = 11, COEX_TMR_ONEPLUS_WLAN = 12,
  COEX_TMR_ONEPLUS_GUARD = 13, COEX_TMR_ONEPLUS_NON_WLAN = 14, COEX_TMR_CTS_REFRESH = 15,
  COEX_TMR_BT_WINDOW = 16, COEX_TMR_PROBE_START = 17, COEX_TMR_LONG_RESTART = 18
};

struct slmCoexRxHistory {
  uint32_t time, rate, mpduLen;
  uint8_t valid, retry;
};

struct slmCoexLteRxStats {
  uint8_t cck5m, cckOther, g12m, mcs01;
  uint16_t gOther, mcs2, mcs34, nHi, other;
  uint16_t total;
  uint16_t state;  // 1 low rates seen, 0 normal
  uint32_t rssiSum;
  uint32_t windowStart;
};

struct slmCoexSessionInfo {
  uint8_t wlanState, softApState, p2pState, ibssState, btAmpState;
  uint32_t opContext;
  uint8_t channel;
  uint8_t postConnProtection;
  uint8_t pmFrameRequest, bmpsBypass, pmFrameHold;
  uint8_t psPollRate, altPsPollRate, fallbackRate, cts2sRate;
  uint32_t rateWords[4];
  uint8_t dynActiveProbeOn, dynProbeRunState, nullFrameTryCount;
  uint32_t resumeTime, lastDataTime, beaconIntervalUs, dtimPeriod, dhcpProtectStart;
  uint8_t psPollOutstanding, lastPmIndication, longIntervalKind;
  uint8_t wlanControlMethod;  // 0 none, 1 PM indication, 2 CTS-to-self
  uint32_t savedBcnMiss;      // the BSS's beacon-miss word while a group owner in mode 0 (0: none)
  // Interval scheme state.
  uint8_t intervalState;      // 1 PS-Poll mode
  uint8_t onePmOrPsPollsUsed;  // 0 NULL frames, 1 PS-Polls, 2 no PM frame
  uint8_t oneRateThresholdGuidance, noPmFlag, mode0Flag, waitFlag, noaFlag;
  int32_t pmCompletionDelay;  // -1 while pending
  uint32_t oneplusGuard;      // G1, 1000 after init
  uint32_t extension;         // PS-Poll extension value
  uint32_t extensionCopy;
  uint8_t psPollRequest, psPollsOwed;
  uint32_t psPollIntervals;   // consecutive intervals with a PS-Poll request
  uint32_t bcnWindowStart, lastTrafficLook, trafficCount, psPollOutstandingCount, psPollSendTime;
  uint32_t lastSwitchTime, lastNullRxTime;
  uint8_t shortPreferPsPoll;
  // Receive side.
  slmCoexRxHistory history[10];
  uint8_t historyNext;
  uint32_t psPollSamples[10];
  uint8_t sampleNext;
  uint8_t noMoreDataCount, noMoreDataFlag;
  uint16_t btIntervalLen;
  struct {
    uint32_t maximum, working;
    double filtered;
    uint32_t count;
  } btFilter;
  uint8_t rxActivityState;  // 1 low, 2 normal
  uint32_t rxCounterA, rxCounterB;
  uint32_t rxTime, lastBeaconTsf, eventTsf, eventTime;
  uint32_t rxActivity[7];   // LTE RX-monitoring record cleared by LTE command 1
  slmCoexLteRxStats lte;
  // Notice of absence of a P2P group owner.
  struct {
    uint8_t active, cts, syncPending, requested, status, resync, wait, goBcnUpdateStatus, type;
    uint16_t intervalCount;
    uint32_t duration, interval;
    uint64_t startTsf;
    uint32_t goBeaconInterval;
  } noa;
  uint8_t tdlsPeer[SLM_COEX_TDLS_PEERS];
};

struct slmCoexContextRec {
  uint8_t opMode;
  uint8_t currentChannel;
  uint8_t modeChangePending;
  uint8_t timerFunction;
  uint8_t currentInterval;
  uint8_t suspended;
  uint8_t intervalFlag;
  uint8_t extensionCount;
  uint8_t oneIntLengthGuidance;
  uint8_t wlanPowered;
  uint8_t fullReconfigOnResume;
  uint8_t activeSession;
  uint8_t oneDlDrainIntervalMaxCount;
  uint8_t intervalStarted;
  uint8_t lastLongPmCode;
  uint8_t beaconWindowMultiplier;
  uint8_t arbitration;  // stored for its readers, not interpreted here
  uint8_t aggregationIndication;
  uint8_t aggregationDiscouragedIn2p4;
  uint8_t uapsdIndication;
  uint32_t schemeParams[8];  // 0, 50, 5000, 100, 10, 7500, 28, 21; the second is stored only
  uint32_t wlanIntervalLen, intervalStartTime, intervalStartTsf, intervalOffset;
  uint32_t longW, longB, longH1, longH2, longP;
  uint64_t nextIntervalEndTsf;
  uint16_t guardTime;
  uint8_t hints[2];
  uint8_t isCts2sOnSta;
  uint8_t pm1FrameState;  // 0 none, 1 sent with PM 1, 2 acknowledged, 3 failed
  slmCoexSessionInfo session[SLM_COEX_SESSIONS];
  struct {
    uint8_t valid, pmIndication;
  } mccPm[SLM_COEX_SESSIONS];
  uint8_t mccBlock;
  uint8_t mccContext;  // 255: no MCC indication yet
  uint8_t mccBlock2;
  uint32_t mccValue;
  // Scheme words beside the context.
  uint32_t endOfWlanTime;
  uint32_t nonWlanTime[2];
  uint8_t rxPathOn, rxPathSaved;
  uint8_t fastEval;
  uint8_t ctsCount;
  uint32_t changeCounter, changeCounterCopy;
  uint8_t grantFlag;
  uint8_t lastShortPrefer;
  // BT activity tracker of dynamic active probing.
  struct {
    uint32_t window;
    uint8_t session;
    uint8_t forcedEnd;
    uint32_t startTime;
  } btTracker;
  // The delayed MCC indication.
  struct {
    uint8_t a, b;
    CorexTimer timer;
  } mccInd;
  uint8_t lastMccRestriction[3];
  // The last mode-change job posted: type and control method.
  uint8_t lastJobType, lastControlMethod;
  uint8_t oldMode;
  uint32_t lastTimeout;
  uint8_t lastTimerCode;
};
extern slmCoexContextRec slmCoexContext;
// Coexistence's record of a BSS (slot 0 and 1), which the power-save engine, the
// SoftAP link monitor and the control-frame templates read. Power save keeps the
// BMPS byte (1 while the BSS announces sleep) and the PS-Poll-sent byte with the TSF
// low word of the first PS-Poll after it was cleared; the power-down sequence clears
// the resume byte. The other fields are the coexistence schemes' to set; until a
// scheme sets one it keeps its neutral value 0: the state byte (1 keep polling and,
// with BMPS 0, keep the chip up; 2 leave the SoftAP's clients alone), the flags
// (bit 1 the CTS goes to the first peer, bit 3 to the second), the peers, the
// session bits (bit 0 or 4: active probing instead of a link-loss report), the
// regulation-enable byte (bit 0 lets the traffic regulation run), the power-down
// request and resume bytes, and the state flag (a missed beacon was the other
// radio's: no RSSI penalty for it).
struct slmCoexBssRecord {
  uint8_t state;
  uint8_t bmps;
  uint8_t flags;
  uint8_t peer[2][6];
  uint8_t psPollSent;
  uint32_t psPollTsf;
  uint8_t sessionBits;
  uint8_t regulate;
  uint8_t pwrDownReq, resume;
  uint8_t stateFlag;
};
extern slmCoexBssRecord slmCoexBssRecords[SLM_COEX_SESSIONS];
// The record of BSS 0 or 1; null for any other index.
slmCoexBssRecord* slmCoexGetBssRecord(uint8_t bssIdx);
// The two sync objects: the coexistence timer and the RX-path register toggle.
extern DALSYSSyncHandle slmCoexTimerSync, slmCoexRxPathSync;

// The HAL's coexistence configuration the link manager hands to the manager and
// its SAR back-off (dBm); null until the HAL configuration carries one.
struct slmCoexHalConfig {
  uint32_t words[16];          // from execMode on
  uint32_t btIntervals[4];     // inquiry, page, connection, LE
  uint32_t wlanIntervals[4];
  uint32_t btMax, wlanMax, scoPercent, dhcpA2dp, dhcpSco;
  uint32_t isNavBasedOnStaDuringSco;
  uint32_t victimWANFreq[10], victimWLANFreq[10], victimConfig[10], victimConfig2[10];
  uint32_t victimExtra[6];
  uint32_t victimWords[2];
  int8_t sarBackoffDbm;
};
extern const slmCoexHalConfig* slmCoexHalCfg;
// Points slmCoexHalCfg at the configuration taken from the HAL's configuration items;
// the start runs it before slmCoexInit registers with the coexistence manager.
struct tHalMacContext;
void slmCoexLoadHalCfg(tHalMacContext* pMac);

// --- State, modes and events --------------------------------------------------------
uint32_t slmCoexInit(void);
uint32_t slmCoexDeinit(void);
uint32_t slmCoexSuspendForPowerDown(void);
void slmCoexNotifyPowerDown(void);
void slmCoexResumeFromPowerDown(uint32_t fromImps);
uint8_t slmCoex_getActiveSessionBssIdx(void);
uint32_t slmCoexIsSessionActive(uint8_t session);
uint32_t slmCoexIsMcc(void);
uint32_t slmCoexIsScc(void);
uint32_t slmCoexIsActiveForSession(uint8_t session);
uint32_t slmCoexIsActiveForCurrentSession(void);
// What the link manager's other modules and power save read of the coexistence
// state: the mode (`opMode`), a session's `wlanState` (0 beyond the two sessions),
// 1 when both sessions are active on one channel, 1 when the active session must
// stay awake for coexistence (its PM-frame request), and the PM value coexistence
// wants announced to a BSS's access point (1 while coexistence protects it).
uint32_t slmCoexGetOpMode(void);
uint32_t slmCoexGetSessionState(uint8_t bssIdx);
uint32_t slmCoexSessionsShareChannel(void);
uint32_t slmCoexActiveSessionBusy(void);
uint32_t slmCoexGetPmSetting(uint8_t bssIdx);
uint32_t slmCoexIsDataTimeout(uint8_t session);
uint32_t slmCoexResumeTimeElapsed(uint8_t session);
uint32_t slmCoexEnableRTS(void);
uint8_t slmCoexGetMccCoexPmState(uint8_t session, uint8_t defaultPm);
uint32_t slmCoexDynActiveProbeOn(uint8_t session);
uint32_t slmCoexDynActiveProbeOff(uint8_t session);
uint32_t slmCoexMsgWlanEvent(uint8_t bssIdx, uint32_t event);
// Tests' view of every WLAN event (extended events with their station; 255 for
// plain events) as it arrives; null in the image.
extern void (*slmCoexWlanEventTap)(uint8_t bssIdx, uint32_t event, uint8_t staIdx);
uint32_t slmCoexMsgWlanEventExtended(uint8_t bssIdx, uint32_t event, uint8_t staIdx);
uint32_t slmCoexChangeMode(uint32_t fromCxm, uint32_t mode, uint32_t parameter);
uint32_t slmCoexEvalControlMethod(void);
void slmCoexSetCtsFlag(uint8_t session, uint8_t value);
uint32_t slmCoexIsCtsFlagSet(void);
uint8_t slmCoexGetArbitrationByte(void);
uint32_t slmCoexGoBeaconUpdate(uint8_t session);
void slmCoexAggregationDiscouragedIn2p4(uint8_t on);
void slmCoexuAPSDIndication(uint8_t on);
void slmCoexMsgUpdateNoaStatus(uint8_t session, uint32_t status);
void slmCoexMccUpdateContextInfo(uint32_t type, uint8_t a, uint8_t b, uint32_t value);
void slmCoexSetCtrlBits(uint32_t a, uint32_t b, uint32_t c);
void slmCoexSetRxPath(uint32_t on);
void slmCoexBtqmVote(uint32_t on);
void slmCoexSetLinkMonitor(uint32_t on);
uint32_t slmCoexConnSetupStopMsgHandler(uint8_t bssIdx);
// The connection-state messages of the link manager's table (byte 8: the BSS).
uint32_t slmCoexConnSetupStart(uint8_t bssIdx);
uint32_t slmCoexConnSetupEnd(uint8_t bssIdx);
uint32_t slmCoexConnTerminated(uint8_t bssIdx);
uint32_t slmCoexSapClientConnSetupEnd(uint8_t bssIdx);
uint32_t slmCoexP2PGOClientConnSetupEnd(uint8_t bssIdx);
uint32_t slmCoexUpdateNoaStatus(uint8_t bssIdx, uint32_t status);
// Message handlers (0x10B-0x10D, 0x12B, 0x135, 0x144, 0x145).
uint32_t slmCoexBtampConnSetupStartMsgHandler(void* msg, uint32_t length, uint8_t* done);
uint32_t slmCoexBtampConnSetupStopMsgHandler(void* msg, uint32_t length, uint8_t* done);
uint32_t slmCoexBtampConnTerminatedMsgHandler(void* msg, uint32_t length, uint8_t* done);
uint32_t slmCoexConnSetupPostAssocMsgHandler(void* msg, uint32_t length, uint8_t* done);
uint32_t slm2CxmThreeWireCfgHandler(void* msg, uint32_t length, uint8_t* done);
uint32_t slmCoexP2PListenMsgHandler(void* msg, uint32_t length, uint8_t* done);
uint32_t slmCoexP2PSendActionMsgHandler(void* msg, uint32_t length, uint8_t* done);
// Adds the coexistence rows to the message and job tables.
void slmCoexAddMsgRows(SlmMsgHandler* table, uint16_t* minLength);
void slmCoexAddJobRows(SlmJobHandler* table);
// Mode entry and PM-frame completion of a mode (opMode), run by the jobs.
uint32_t slmCoexModeEntry(uint8_t mode, const uint8_t* params);
uint32_t slmCoexModeComplete(uint8_t mode, uint32_t status);
// The manager's mode number of an opMode and back (8 for none).
uint32_t slmCoexCxmModeOf(uint8_t opMode);
uint8_t slmCoexOpModeOf(uint32_t cxmMode);
uint8_t slmCoexEntryJobOf(uint32_t cxmMode);

// --- Interval schemes and the coexistence timer ---------------------------------------
void slmCoexTimerSet(uint32_t timeout, uint8_t code);
void slmCoexTimerStop(void);
uint32_t slmIsrCoexTimer(void);
uint32_t cxm2SlmStartInterval(uint32_t length, uint32_t b, uint32_t offset, uint32_t noaFlag, uint32_t hint1,
                              uint32_t hint2);
uint32_t cxm2SlmDynamicGrant(uint32_t ignored, uint32_t duration, uint32_t grantType);
void slmCoexLongStartInterval(uint8_t kind, uint8_t pmIndication);
void slmCoexLongPmSent(uint8_t code);
void slmCoexShortWlanInterval(void);
void slmCoexStaticBtNonWlanInterval(void);
void slmCoexOnePlusWlanInterval(void);
uint32_t slmCoexIsNavBasedOnSco(uint8_t session, uint32_t checkNoa);
uint32_t slmCoexTxPending(void);
void slmCoexResetBtActivity(void);
void slmCoexDynProbeRestart(uint8_t session);

// --- Interrupt hooks, RX monitoring, control-frame rates ----------------------------
uint32_t slmCoexCombinedIntrHandler(tHalBssEntry* bss, uint32_t status);
void slmCoexRxpIntrHandler(tHalBssEntry* bss, uint32_t type);
void slmCoexRxMonitor(uint32_t time, const uint32_t* frameFlags, const uint32_t* dataCounts,
                      const uint32_t* frameCounts, uint32_t moreData);
void slmCoexRxFrameHook(uint8_t session, const uint8_t* descriptor, uint32_t* counters);
// The firmware receive queue's coexistence entries: each frame of a BSS during a
// run (the BD read, the frame hook, the run's counters of that BSS), and after the
// run the RX monitor over both BSSes' counters.
struct slmCoexRxCounters;
void slmCoexRxAccounting(uint8_t bssIdx, uint32_t bdIdx, slmCoexRxCounters* counters);
void slmCoexRxSummary(uint32_t tsfWord, const slmCoexRxCounters* counters);
uint32_t slmCoexPsPollSample(uint8_t session, uint32_t sample, uint32_t retry);
uint16_t slmCoexBtIntervalFilter(uint8_t session, uint32_t sample);
void slmCoexLteRxStatsFrame(uint8_t session, uint32_t rateIdx, uint8_t rssi);
uint32_t slmCoexRxActivityEval(uint32_t period);
void slmCoex_evalCoexCtrlFrmPhyRates(uint8_t session);
void slmCoexChannelChangeInfo(uint8_t channel);
uint32_t slmCoexMccIndicationHandler(uint32_t type, uint8_t a, uint8_t b, uint32_t timeMs);
uint32_t slmCoexLteRxPathJob(void* params);
uint32_t slmCoexRssiMonitorJob(void* params);
uint32_t slmGetActionCategory(const uint8_t* bd);

// --- Interface with the coexistence manager -----------------------------------------
void slmCoexInitCxmIf(void);
// The manager's registration entry the link manager calls; null (the image): the
// manager's own `CxM_CP_wlanRegister`. Tests put a refusing manager here.
extern int (*slmCoexRegisterEntry)(const CxM_WlanCallbacks* record);
// The 22 callbacks handed to the manager, in slot order.
const CxM_WlanCallbacks* slmCoexCxmCallbacks(void);
uint32_t cxm2SlmOperatingMode(uint32_t mode, uint32_t parameter);
uint32_t slm2CxmReadTsf(uint8_t bssIdx, uint32_t* low, uint32_t* high);
uint32_t cxm2SlmSetNoaOn(uint32_t absentTime, uint32_t intervalTime, uint32_t intervalCount);
uint32_t cxm2SlmSetNoaOff(void);
uint32_t slmCxmCP2WlanSetNoaParams(uint8_t type, uint32_t duration, uint32_t interval, uint32_t count,
                                   uint32_t ignored, uint8_t syncPending, uint8_t requested);
uint32_t sendNoASetMsg(void);
int32_t cxm2SlmSetResetWlanSARBackoff(uint32_t apply);
uint32_t cxm2SlmGetCurrentWlanTxPower(int8_t* dBm);
int32_t cxm2SlmSetResetWlanTxPowerGlobalConstraint(int8_t power, uint32_t set);
int32_t slmCoexLteCommand(uint32_t command, const void* value);
uint32_t cxm2SlmNotifyBTConnState(uint32_t state);
void slmCoexSendHostAvoidFreqInd(const uint32_t* ranges);

// slm2Cxm: the link manager's calls into the manager (slot order), each a wrapper
// that logs and forwards; a slot whose manager entry is not linked does nothing.
uint32_t slm2CxmWlanEventStub(uint32_t event, uint32_t bssIdx);
uint32_t slm2CxmWlanChannelStub(uint32_t channel);
uint32_t slm2CxmBeaconNotice(uint32_t tsf, uint32_t intervalUs, uint32_t lastTsf, uint32_t dtim, uint32_t session,
                             uint32_t dhcp);
uint32_t slm2CxmEarlyGrantRelease(void);
void slm2CxmPowerEventStub(uint32_t event);
uint32_t slm2CxmEnterModeCompleteStub(int32_t status, uint32_t mode);
uint32_t slm2CxmSetNoaStatusStub(uint32_t status);
uint32_t slm2CxmHostReadyStub(uint32_t status);
uint32_t slm2CxmMccIndication(uint32_t type, uint32_t session, uint32_t timeUs);
uint32_t slm2CxmWlanActivityStateStub(uint32_t state, uint32_t session);
uint32_t slm2CxmWlanEventExtendedStub(uint32_t event, uint32_t bssIdx, uint32_t staIdx);
uint32_t slm2CxmWlanRxMonitorStub(uint32_t rssi, uint32_t state, uint32_t total, uint32_t b, uint32_t session);
uint32_t slm2CxmTimerStop(void);
uint32_t slm2CxmTimerStart(uint32_t timeoutUs);
uint32_t slm2CxmWlanTbttStub(uint32_t session);
uint32_t slm2CxmShortPreferPspollStub(uint32_t usage, uint32_t bssIdx);
uint32_t slm2CxmShortSchemePreference(uint32_t on);
// The link manager's one-word calls into the manager by slot of the table above
// (1 channel, 4 power event, 6 NoA status, 7 host ready, 16 TBTT, 19 short-scheme
// preference); other slots are logged and ignored. The receive path tells the end
// of a beacon reception as power event 3.
uint32_t slmCoexNotify(uint32_t slot, uint32_t argument);
// The host-ready notice (slot 7).
uint32_t slm2Cxm_HostReady(uint32_t ready);
// An IBSS's beacon interval (microseconds) for the manager's IBSS record of the
// session; a BSS index of 2 or more is logged and not passed on.
uint32_t slmCoexIbssBeaconInterval(uint8_t bssIdx, uint32_t intervalUs);
