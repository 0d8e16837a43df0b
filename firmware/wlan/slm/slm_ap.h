// The SoftAP side of the link manager: the beacon template kept up to date at every
// pre-beacon interrupt (TIM, DTIM count, sequence number), overlapping-BSS
// protection and the global protection mask, the flow-control report, proximity
// probing (job 51), probe requests answered from the host's template, the clients'
// power save (interrupt 92, the broadcast queue, the link monitor) and the
// software transmit queues with their duplicate detection and reassembly.
#pragma once

#include <cstdint>

#include "corex_timer.h"

constexpr uint32_t AP_NUM_STA = 41;
constexpr uint32_t AP_HW_STA = 16;
constexpr uint32_t AP_QUEUES = 11;
constexpr uint8_t AP_NO_STA = 42;

constexpr uint32_t AP_PRE_BEACON_SOURCE = 18;
constexpr uint32_t AP_PS_CHANGE_SOURCE = 92;
constexpr uint8_t AP_JOB_PROXIMITY = 51;

// Registers of the beacon timing, the template handshake and the BTQM's power-save engine.
constexpr uint32_t AP_REG_TBTT = 0xfb081598;
constexpr uint32_t AP_REG_TBTT_HI = 0xfb08159c;
constexpr uint32_t AP_REG_BEACON_CTRL = 0xfb0815a8;  // bits 0-15 interval (TU), bit 28 no protection
constexpr uint32_t AP_REG_PRE_BEACON = 0xfb0814a0;   // comparator, low 24 bits of the TSF
constexpr uint32_t AP_REG_DTIM = 0xfb081590;         // bits 16-23 the DTIM count
constexpr uint32_t AP_REG_BEACONS_SENT = 0xfb082088;  // bits 16-23
constexpr uint32_t AP_REG_TEMPLATE_CTRL = 0xfb082054;
constexpr uint32_t AP_REG_OBSS_A = 0xfb08248c, AP_REG_OBSS_B = 0xfb081800;
constexpr uint32_t AP_REG_BEACON_EN = 0xfb080ee0;
constexpr uint32_t AP_REG_IBSS_CTRL = 0xfb0815f4;
constexpr uint32_t AP_REG_STA_QUERY = 0xfb080174;  // station; bit 31 busy
constexpr uint32_t AP_REG_STA_PM = 0xfb080178;     // bits 12-14: in power save, PS-Poll, service period
constexpr uint32_t AP_REG_STA_DATA = 0xfb080180;   // bits 0-10: queues holding frames
constexpr uint32_t AP_REG_PS_BITMAP = 0xfb0801cc;  // bits 16-31 per station, low byte the count
constexpr uint32_t AP_REG_PS_CHANGE = 0xfb0801d8;
constexpr uint32_t AP_TSF_SLOT1 = 0xfb081418, AP_TSF_SLOT3 = 0xfb0815ec;
// Waits on the BTQM: 20,000 polls of 10 us.
constexpr uint32_t AP_BTQM_POLLS = 20000;
constexpr uint32_t AP_TEMPLATE_READS = 1001;

// The TIM record of a BSS.
struct ApTimRecord {
  uint32_t entries[AP_NUM_STA];  // bit 0 data pending, bits 1-8 the AID
  uint8_t minAid, maxAid, dtimCount, spare0;
  uint8_t bcastPending, entryCount, clientsCounted, spare1;
  uint32_t flags;  // bits 0-11 sequence number, bit 12 TIM changed, bit 29 log the TIM
};
constexpr uint32_t AP_TIM_CHANGED = 1u << 12;
constexpr uint32_t AP_TIM_LOG = 1u << 29;

// Per BSS: what the beacon, probe and power-save code reads beside the HAL's entry
// (the HAL's beacon and probe-response set-up fills it; tests set it directly).
struct ApBssState {
  ApTimRecord tim;
  uint8_t preBeaconLead;      // TU
  uint8_t obssProtEnable;
  uint8_t protectionNeeded;
  uint64_t obssSnapshot;
  uint8_t bcastQueueStatus;   // 0 disabled, 1 enabled
  uint8_t ibssBeaconSnapshot;
  uint32_t beaconWord;        // cleared when the pre-beacon timer stops
  uint8_t beaconByte;
  uint32_t linkMonTimeoutMs;
  uint8_t dataLog;            // the data-status log of ApPwrSave_SetDataLog
  // The host's probe-response template: a u32 frame length (processor order), then
  // the transmit BD and the MPDU as big-endian words; null = none.
  uint8_t* probeRspTemplate;
  // Proximity probing: 2 running, 1 stopped; its timer and the BSS index it posts.
  uint8_t proxState;
  uint8_t proxBssIdx;
  CorexTimer proxTimer;
};

// Software queue block of a virtual station.
struct ApSwQueue {
  uint16_t head, tail, count, spare;
  uint32_t rxSeq;   // bit 0 valid, bits 1-12 last sequence, bit 13 reassembly, bits 16-31 list BD
  uint32_t frag;    // bits 0-3 last fragment number
};

// Per station: the client's power save and the link monitor.
struct ApStaState {
  uint16_t deliveryMask, triggerMask;  // U-APSD queues (from the station's configuration)
  uint8_t maxSp;
  uint8_t linkMonitored;
  uint8_t inPs;                 // the hardware reported power save
  uint32_t savedDescField;      // bits 6-24 of the TPE descriptor word, saved at power save
  uint32_t psReasons;           // bit 1 client power save
  uint32_t lastActivity, probeCount;
  uint16_t deadCount, deadReload;
  uint16_t bufferedTotal, fcCount;
  uint8_t psByte;               // virtual stations: bit 0 PS, 1 U-APSD, 2 PS-Poll, 3 trigger
  uint8_t inSlot;               // virtual stations: swapped into a GP slot
  uint16_t frameBudget;         // virtual stations: frames of the current time slice
  uint16_t lastUapsdQ, lastPsPollQ;  // the queues the last service period and PS-Poll served
  uint32_t swqFlags;            // bit 29: the debug flag of ApSwQ_SetStaFlag
  ApSwQueue q[AP_QUEUES];
};

// A general-purpose slot: hardware station 12 + k carrying a virtual station. Its
// first four bytes are the mapping record the transmit hand-over reads (byte 0 the
// carrying station, the u16 at byte 2 the frames handed to it since the swap-in).
struct ApGpSlot {
  uint8_t gpSta;
  uint8_t vsta;          // 42: none
  uint16_t framesMoved;
  uint8_t active, paused;
  uint32_t swapInTsf;    // TSF low word at the swap-in
  uint32_t timeLeft;     // timer ticks left when the slot was paused
  CorexTimer timer;
};
constexpr uint32_t AP_GP_SLOTS = 4;
constexpr uint8_t AP_GP_FIRST = 12;
constexpr uint8_t AP_VSTA_FIRST = 16, AP_VSTA_LAST = 40, AP_VSTA_MAX = 25;

// The scheduler's state, the MAC table of the virtual stations (sorted by key), the
// per-BSS pause masks and the time-slice settings.
struct ApVstaState {
  uint8_t count;         // virtual stations
  uint8_t lastSelected;  // 42: none
  uint8_t mode;          // 0 none, 1 virtual stations present
  uint8_t psCount;       // virtual stations in power save
  struct {
    uint64_t key;        // the MAC address in the low six bytes
    uint8_t idx;
  } mac[AP_VSTA_MAX];
  int8_t first, last;
  uint8_t valid;
  uint32_t pauseMask[2];
  uint8_t timerPeriod;   // corex ticks of a time slice
  uint16_t awakeBudget;  // frames of an awake station's slice
  uint16_t slotBudgetUs; // TSF microseconds of a slice
  uint32_t polls, probeReqs, countFailures;
};

struct ApCtx {
  ApBssState bss[2];
  ApStaState sta[AP_NUM_STA];
  uint8_t protectionMask;
  uint8_t obssCalls;
  ApGpSlot slot[AP_GP_SLOTS];
  ApVstaState vsta;
  uint32_t startWord;
  uint8_t psCount;    // the last sampled count of clients in power save
  uint32_t fcReports;
  // Probe-response offload: on, and the configuration's flag word (bit 2: requests
  // with a WPS element go to the host).
  uint8_t probeOffload;
  uint8_t* probeBuffer;  // 2048 bytes of chip memory (the DXE copies into it)
  uint32_t probeFlags;
};
extern ApCtx gApCtx;

// Beacon, TIM and protection.
uint32_t ApBeacon_Init(void* startConfig);
uint32_t ApBeacon_Deinit(void);
uint32_t ApBeacon_InitPreBeaconTmr(uint8_t bssIdx, uint32_t beaconIntervalTu);
void ApBeacon_StartPreBeaconTmr(void);
uint32_t ApBeacon_StopPreBeaconTmr(uint8_t bssIdx);
uint32_t ApBeacon_PreBeaconIsr(void* context, uint32_t source);
void ApBeacon_ArmPreBeaconTmr(void);
// The beaconing BSS's next beacon re-programmed one beacon interval from now (after
// the host changed the interval); nothing for an interval of 0.
void ApBeacon_ReprogramBeaconTimer(void);
void ApBeacon_UpdateBeacon(uint8_t bssIdx);
void ApBeacon_UpdateTim(uint8_t bssIdx);
void ApBeacon_BuildTim(uint8_t bssIdx);
uint32_t ApBeacon_SetProtectionMask(uint32_t clear, uint32_t bits);
void ApBeacon_UpdateObssProt(uint8_t bssIdx);
// A group owner's beacon template rebuilt with its notice of absence (mode 0).
uint32_t ApBeacon_RebuildTemplate(uint8_t bssIdx, uint32_t mode);
void ApBeacon_PsCleanup(void);
void ApFC_sendFcReportFrm(uint16_t arg);
void ApIf_PostWifiProxJob(void* bssIdxByte);
uint32_t ApIf_WifiProxJob(void* job);
uint32_t slmWifiProxMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
// The template handshake (register 0xfb082054) around a template write.
void ApBeacon_TakeTemplate(uint8_t bssIdx);
void ApBeacon_ReleaseTemplate(void);
// The beacon memory of a BSS and the TIM element's offset in it (0: none).
uint32_t ApBeacon_TemplateAddr(uint8_t bssIdx);
uint32_t ApBeacon_TimOffset(uint8_t bssIdx);
// The 64-bit TSF of slot 1.
uint64_t ApBeacon_ReadTsf1(void);

// Probe requests.
uint32_t ApProbe_ProbeReqHandler(uint32_t, uint32_t, uint32_t wq);
uint32_t ApProbe_ParseProbeReq(const uint8_t* body, uint16_t len, uint8_t* ssid, uint8_t* ssidLen, uint8_t* wpsFound);
void ApProbe_SendProbeRsp(uint8_t bssIdx, const uint8_t* ta);
uint32_t ApProbe_IsWpsIe(const uint8_t* ie);
constexpr uint32_t AP_PROBE_BUF = 2048;
constexpr uint32_t AP_PROBE_RSP_WQ = 6;
constexpr uint32_t AP_PROBE_HOST_WQ = 24;

// Clients' power save.
void ApPwrSave_GetStaDataStatus(uint8_t staIdx, uint32_t* dataAvailable, uint32_t* psState);
uint32_t ApPwrSave_GetStaBufferedCount(uint8_t staIdx);
uint32_t ApPwrSave_IsQueueHeadQosNull(uint8_t staIdx, uint8_t queue);
void ApPwrSave_LinkMonitor(uint8_t staIdx, uint32_t dataAvailable, uint32_t psState);
uint32_t ApPwrSave_AllClientsAsleep(uint8_t bssIdx);
// 1 while a station of the BSS (its own aside) has frames buffered in the BTQM or
// its software queues.
uint32_t slmAp_IsTrafficPending(uint8_t bssIdx);
void ApConfigBcastQueue(uint8_t bssIdx, uint8_t status, uint8_t force);
void ApPwrSave_UpdateBcastQueue(void);
uint32_t ApPwrSave_StaPsChangeIsr(void* context, uint32_t source);
uint32_t ApPwrSave_RegisterPsChangeIntr(void);
uint32_t ApPwrSave_DeregisterPsChangeIntr(void);
// Interrupt 92 at SLM start and stop.
uint32_t slmUtilIntr92_Init(void);
uint32_t slmUtilIntr92_Deinit(void);
void ApPwrSave_SetDataLog(uint8_t bssIdx, uint8_t on);
void ApPwrSave_DumpHwQueues(void);
// The link-monitor threshold in beacons.
uint32_t ApPwrSave_LinkMonThreshold(uint32_t timeoutMs, uint16_t beaconInterval);

// Software queues of virtual stations.
void ApSwQ_Init(uint8_t staIdx);
void ApSwQ_Enqueue(uint8_t staIdx, uint8_t queue, uint16_t bd);
uint32_t ApSwQ_Dequeue(uint8_t staIdx, uint8_t queue, uint16_t* bd);
void ApSwQ_PrependChain(uint8_t staIdx, uint8_t queue, uint16_t head, uint16_t tail, uint16_t count);
void ApSwQ_GetQueueStatus(uint8_t staIdx, uint32_t* nonEmpty, uint64_t* counts);
uint32_t ApSwQ_QueueCount(uint8_t staIdx, uint8_t queue);
void ApSwQ_CleanQueues(uint8_t staIdx);
void ApSwQ_ResetAllQueues(void);
uint32_t ApSwQ_TotalFrames(uint8_t staIdx);
uint32_t ApSwQ_DeliveryEnabledFrames(uint8_t staIdx);
uint32_t ApSwQ_NonDeliveryEnabledFrames(uint8_t staIdx);
uint32_t ApSwQ_DuplicateDetectionAndReassembly(uint8_t staIdx, uint16_t bd, uint16_t* listBd);
void ApSwQ_FlushFragRsrcs(ApSwQueue* entry);
void ApSwQ_DumpQueues(void);
// The dump command's entries: every station's software queues, the BD counts of the
// hardware stations 0-15, and bit 29 of the station's flag word = bit 0 of value.
void ApSwQ_PrintAllStaQueues(void);
void ApSwQ_PrintHwStaBdCounts(void);
void ApSwQ_SetStaFlag(uint8_t staIdx, uint32_t value);
// The BMU's per-BD next index.
uint16_t ApSwQ_NextBd(uint16_t bd);
void ApSwQ_SetNextBd(uint16_t bd, uint16_t next);

// Virtual stations: management, the scheduler and the receive side.
uint32_t ApVstaMgmt_AddDelVsta(uint8_t staIdx, uint8_t isAdd);
void ApVstaSched_Run(uint8_t staIdx, uint8_t event);
uint8_t ApVstaSched_Select(uint8_t slot, uint8_t event);
void ApVstaSched_SlotTimerHandler(void* slot);
void ApVstaSched_ResumeSlot(uint8_t slot);
void ApVstaMgmt_SetBssPause(uint8_t bssIdx, uint32_t clear, uint32_t bits);
void ApVstaMgmt_SwapIn(uint8_t slot, uint8_t vsta);
void ApVstaMgmt_SwapOut(uint8_t slot);
void ApVstaMgmt_DrainGpQueues(uint8_t slot);
uint32_t ApVstaMgmt_CountGpStaFrames(uint8_t slot);
uint32_t ApVstaMgmt_BtqmEnqueueFrms(uint8_t slot, uint8_t vsta);
uint32_t ApVstaMgmt_UapsdTriggerEnqueueFrms(uint8_t slot, uint8_t vsta);
uint32_t ApVstaMgmt_BtqmPsPollEnqueueFrms(uint8_t slot, uint8_t vsta);
uint32_t ApVstaMgmt_GetVstaIdx(uint8_t staIdx, uint8_t* out);
uint8_t ApVstaMgmt_IsVstaActive(uint8_t staIdx);
// The virtual station of a MAC address (42: none).
uint8_t ApVstaMgmt_LookupMac(const uint8_t* mac);
uint32_t ApVstaRx_FrmHandler(uint16_t bdIdx);
void ApVstaRx_FixStaIdx(uint32_t bdIdx);
// The BMU consistency check over the software queues of the stations not in a slot
// (5: a chain is corrupt), and the same after a BMU reset (`afterReset`): the queues
// are emptied.
uint32_t ApSwQ_BckupQCheck(uint32_t afterReset);
// Scheduler events.
constexpr uint8_t AP_VSCHED_ACTIVE = 2, AP_VSCHED_PS = 3, AP_VSCHED_SERVICE = 4, AP_VSCHED_DELETE = 5,
                  AP_VSCHED_SLICE_END = 6, AP_VSCHED_PAUSE = 8;
