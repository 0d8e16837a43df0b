// The SLM's per-BSS and per-station records beside the HAL's tables, the record
// of the BSSes' firmware personas, the station TX stop reasons, the EDCA and
// coexistence register updates the HAL requests (message 0x10A) and the nested
// WLAN interrupt lock.
#pragma once

#include <cstdint>

#include "corex_timer.h"
#include "hal_slm_if.h"
#include "pwrsave_bss.h"
#include "slm_ibss.h"
#include "slm_main.h"
#include "slm_p2p.h"

struct tHalBssEntry;

struct slmCommonBssPrivInfo {
  uint8_t halRecord[SLM_BSS_REC_LEN];  // the HAL's per-BSS record of the last add (hal_slm_if.h)
  PwrSaveBssPsInfo pwr;                   // the power-save engine's fields (pwrsave_bss.h)
  uint8_t psCounters[376];
  CorexTimer keepAliveTimer;
  CorexTimer linkMonTimer;
  uint32_t linkMonWord;
  uint32_t p2pFlags;          // P2P_FLAG_* (slm_p2p.h)
  SlmP2pState p2p;            // group owner NoA and client schedule
  uint64_t legacyClientMask;  // of a P2P group owner: bit n for legacy client n
  uint8_t noaActive;
  uint8_t softApActive;
  uint16_t apReserve[2];      // low 11 bits of 0xfb080030 and 0xfb080028 at the AP-role add
  struct {
    uint32_t beaconIntervalUs, tbttOffset, tsf[2], beaconSource, nextTbtt;
  } coexSession;
  uint32_t words[2];          // cleared at BSS deletion
  uint8_t flags[2];           // cleared at BSS addition
  uint8_t stats[1360];
  uint32_t staCount;
  // Peer link monitor settings of the BSS (the HAL's configuration words): maximum
  // missed beacons (0: no monitor) and the monitor-running flag (bit 16). The
  // keep-alive period is the BSS's power-save keep-alive word
  // (`slmCommonKeepAliveSec`).
  uint8_t maxMissedBeacons;
  uint32_t linkMonFlags;
  uint32_t psFlagWord;        // bit 0 cleared by a link loss
  // Receive routing: one bit per reason the BSS needs the firmware in the data
  // path, the three management-subtype bitmaps, the beacon-filter and BMPS
  // receive flags, the last beacon's TSF.
  uint32_t dpuRxRouting;
  uint16_t dpuRxMgmtRouting[3];
  uint8_t beaconFilter;
  uint8_t bmpsRx;
  uint64_t lastBeaconTsf;
  // Beacon state, kept with power save's block of the BSS.
  struct {
    uint32_t beaconWord;       // bit 0 forwarded since association, bits 1-31 count
    uint16_t capability, capIgnoreMask, beaconInterval;
    uint8_t ieFilter[32];      // one bit per element id
    uint8_t iePresence[32];
    uint8_t malformedCount;
    uint8_t snrIndex;
    uint8_t snr[20][2];        // {valid, SNR}
    uint8_t noaPresent;
  } ps;
  // Quiet element: start and end TSF of the pending quiet period, the two timers
  // and the flags (bit 0 duration running, bit 1 interval pending).
  struct {
    uint64_t start, end;
    CorexTimer interval, duration;
    uint16_t flags;
  } quiet;
  // IBSS: the peers, the heartbeat and RSSI timers, the BSS's addition to the RSSI
  // period (ms).
  tIbssBssState ibss;
  uint8_t ibssRssiPeriodAdd;
  // Proximity parameters of the host's record.
  struct {
    uint16_t ch;
    uint32_t duration, interval, mode;
    uint8_t addr[6];
    uint8_t ssidLen;
    uint8_t ssid[32];
    uint8_t bssIdx;
  } proximity;
};
struct slmCommonStaPrivInfo {
  uint16_t clientInactivityLimit;  // beacon intervals
  uint32_t txQueueMask;            // bits 1-19 the TPE queue mask, bit 20 TX suspended by the SLM
  uint32_t descAddr;
  uint32_t btqmDisableReasons;
  uint32_t txStopReasons;          // bit 2 suspend, bit 3 message 0x131, bit 4 queue update
  // IBSS heartbeat state.
  uint8_t ibssMissed;
  uint32_t ibssWord;
  uint64_t ibssLastSeen;
  uint32_t ibssBeacons;
  tIbssRssiRing ibssRssi;  // the peer's RSSI samples (slm_ibss.h)
  uint8_t btqmServed;     // the station's frames go through the BTQM
  uint8_t inPS;           // bit 0: the (TDLS) peer sleeps, from the PM bit of its frames
  uint16_t txFailSeq;     // weak-link indication sequence
  // Virtual stations (16-40): bit 16 of the state word mapped for transmission,
  // bit 1 of the flag word mapping not usable, the mapping record (byte 0 the
  // carrying station, u16 at byte 2 a frame counter).
  uint32_t vstaState;
  uint32_t vstaFlags;
  uint8_t* vstaMap;
};

// Link-monitoring settings of the HAL configuration that the station add reads;
// 0 = not configured.
struct slmLinkMonSettings {
  uint32_t apKeepAliveSec, apLinkMonSec;  // SoftAP
  uint32_t goKeepAliveSec, goLinkMonSec;  // P2P group owner
  uint32_t staLinkMonMs;                  // station and P2P client links
};
extern slmLinkMonSettings slmLinkMonCfg;
constexpr uint32_t SLM_TX_SUSPENDED = 1u << 20;
constexpr uint32_t SLM_STOP_SUSPEND = 1u << 2;
constexpr uint32_t SLM_STOP_DESC_FIELD = 1u << 3;
constexpr uint32_t SLM_STOP_QUEUE_UPDATE = 1u << 4;
constexpr uint32_t SLM_MAX_TX_QUEUE = 18;  // bit q + 1 of the 19-bit mask
constexpr uint32_t SLM_QUEUE_START_POLLS = 20000;  // of 10 us

// Registers of the queue start and the EDCA and coexistence updates.
constexpr uint32_t SLM_REG_TPE_STA_DESC_BASE = 0xfb082028;
constexpr uint32_t SLM_REG_QUEUE_CMD = 0xfb0800fc;
constexpr uint32_t SLM_REG_QUEUE_CMD_CTRL = 0xfb080100;
constexpr uint32_t SLM_REG_QUEUE_STATUS = 0xfb080104;
constexpr uint32_t SLM_REG_COEX = 0xfb08203c;

extern uint32_t gWlanFwCfgSystemFwRole;

slmCommonBssPrivInfo* slmCommonGetBssPrivInfo(uint32_t bssIdx);
// The beacon-miss counter of a BSS's record: the missed beacons its power save counts
// since the last one received (0 for a BSS index of 2 or more).
uint32_t slmCommonGetBssBcnMissCount(uint8_t bssIdx);
// The station keep-alive period of a BSS in seconds: bits 8-23 of its power-save
// keep-alive word, which the HAL fills from the host's keep-alive configuration (CFG
// 74); 0 for none.
uint16_t slmCommonKeepAliveSec(const tHalBssEntry* bss);
slmCommonStaPrivInfo* slmCommonGetStaPrivInfo(uint32_t staIdx);
// 1 while the station is in power save (bit 0 of its record's power-save byte).
uint32_t slmCommonStaInPs(uint8_t staIdx);

void slmCommonIntrLock(void);
void slmCommonIntrUnlock(void);
extern uint32_t slmCommonIntrLockCount;

void Common_set_systemFwRole(uint32_t bssIdx, uint32_t fwPersona);
void Common_clear_systemFwRole(uint32_t bssIdx, uint32_t fwPersona);
uint32_t Common_get_fwBssPersona(uint32_t bssIdx, uint32_t* persona);
tHalBssEntry* Common_GetBssByPersona(uint8_t persona);

void Common_SetStaTxSuspend(uint32_t staIdx, uint32_t suspend);
uint32_t slmStaTxDescFieldMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
void Common_TxQueueUpdate(const uint8_t* body);
uint32_t Common_StartStaQueue(uint32_t staIdx, uint32_t queue);
void Common_UpdateEdcaParams(const uint8_t* body);
void Common_ProgramEdcaRegs(const uint32_t* cw, const uint32_t* aifs, const uint32_t* txop, uint32_t extra1,
                            uint32_t extra2, uint32_t kind);
void Common_UpdateCoexParams(const uint8_t* body);
void Common_SetCoexRegBit(uint32_t on);
void Common_SetStaModeBit(const uint32_t* value);
// The HAL's per-BSS record before an add; 5 when it is short or names no BSS.
uint32_t slmCommonAddBssReq(const uint8_t* record, uint32_t length);
void CommonAddBss(uint8_t bssIdx, uint8_t updateBss);
void Common_DelBss(uint8_t bssIdx);
void Common_AddSta(uint8_t staIdx, uint8_t reserved);
void Common_DelSta(uint8_t staIdx);
void Common_TdlsConnComplete(uint8_t staIdx);
void Common_UpdateBeacon(uint8_t bssIdx);
uint32_t Common_IsApRoleBssActive(uint8_t* bssIdx);
uint8_t Common_GetStaQueueByte(uint32_t staIdx);
tHalBssEntry* slmCommonGetStaBssCtx(uint32_t staIdx);
// The power-save context's 448-byte receive statistics.
extern uint8_t slmCommonPsRxStats[448];
void Common_ClearPsRxStats(void);
void Common_IbssStaInitTsf(slmCommonStaPrivInfo* sta, const tHalBssEntry* bss);
// The AP-role BSS count (bits 3-4 of the configuration block's flag word) and
// the AP-role marks byte (byte 354), read from the block in chip memory.
uint32_t slmCommonApRoleCount(void);
uint8_t slmCommonApRoleMarks(void);

// Diagnostic history rings, written only (read in memory dumps).
struct slmCommonHistEntry {
  uint64_t ticks;
  uint8_t event;
  uint32_t arg1, arg2;
  uint32_t unused;
};
template <uint32_t N, typename Index>
struct slmCommonHistRing {
  Index index;
  slmCommonHistEntry entries[N];
};
extern slmCommonHistRing<256, uint32_t> slmCommonLogApEventHistory;
extern slmCommonHistRing<256, uint32_t> slmCommonLogPmQueueHistory;
extern slmCommonHistRing<256, uint32_t> slmCommonLogPsEventHistory;
extern slmCommonHistRing<128, uint16_t> slmCommonLogPsMsgHistory;
extern slmCommonHistRing<64, uint16_t> slmCommonLogUtilHistory;
void slmCommonLogApEvent(uint8_t event, uint32_t arg1, uint32_t arg2);
void slmCommonLogPmQueue(uint8_t event, uint32_t arg1, uint32_t arg2);
void slmCommonLogPsEvent(uint8_t event, uint32_t arg1, uint32_t arg2);
void slmCommonLogPsMsg(uint8_t event, uint32_t arg1, uint32_t arg2);
void slmCommonLogUtil(uint8_t event, uint32_t arg1, uint32_t arg2);

// The TPE descriptor's queue-mask field (bits 6-24 of its word at byte 20).
uint32_t slmCommonReadTxDescField(uint32_t staIdx, uint32_t* word);
// The chip address of that word (0 when the station has no descriptor slot).
uint32_t slmCommonTxDescFieldAddr(uint32_t staIdx);
