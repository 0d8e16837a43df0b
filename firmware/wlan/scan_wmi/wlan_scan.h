// The scan engine: the scan module (wlan_scan.cpp), the request scheduler
// (wlan_scan_sched.cpp), the scan state machine (wlan_scan_sm.cpp), the
// off-channel support with its operating-system primitives (wlan_scan_offch.cpp)
// and the probe requests with the platform hooks (wlan_scan_probe.cpp).
//
// A scan travels client -> WLANSCAN_Start -> scheduler -> state machine, which
// suspends traffic, switches channels and resumes through the off-channel
// support, sends probe requests on active channels and reports scan events to the
// handlers registered with the module. Everything runs on the "MTP" workloop.
#pragma once

#include <cstdint>

#include "corex_timer.h"
#include "dalsys.h"
#include "wlan_sm.h"

struct tHalMacContext;
struct palTimer;
struct DalDeviceHandle;

// --- Requestors, events, reasons ------------------------------------------------------
constexpr uint32_t SCAN_REQUESTOR_ROAM = 5;
constexpr uint32_t SCAN_REQUESTOR_MODULE = 9;  // the module's own cancels after a channel-list change
constexpr uint32_t SCAN_REQUESTOR_WMI_HOST = 16;
constexpr uint32_t SCAN_REQUESTOR_SPECIAL = 31;
constexpr uint32_t SCAN_OBSERVER_REQUESTOR = 11;  // the module's frame observer at the router

constexpr uint32_t WMI_SCAN_PRIORITY_COUNT = 5;

enum : uint32_t {
  WMI_SCAN_EVENT_STARTED = 0x0001,
  WMI_SCAN_EVENT_COMPLETED = 0x0002,
  WMI_SCAN_EVENT_BSS_CHANNEL = 0x0004,
  WMI_SCAN_EVENT_FOREIGN_CHANNEL = 0x0008,
  WMI_SCAN_EVENT_DEQUEUED = 0x0010,
  WMI_SCAN_EVENT_PREEMPTED = 0x0020,
  WMI_SCAN_EVENT_START_FAILED = 0x0040,
  WMI_SCAN_EVENT_RESTARTED = 0x0080,
  WMI_SCAN_EVENT_SCHEDULER_DISABLED = 0x4000,
  WMI_SCAN_EVENT_SCHEDULER_ENABLED = 0x8000,
};
enum : uint8_t {
  WMI_SCAN_REASON_COMPLETED = 0,
  WMI_SCAN_REASON_CANCELLED = 1,
  WMI_SCAN_REASON_PREEMPTED = 2,
  WMI_SCAN_REASON_TIMEDOUT = 3,
  WMI_SCAN_REASON_INTERNAL_FAILURE = 4,
  WMI_SCAN_REASON_TERM_FUNCTION = 5,
  WMI_SCAN_REASON_NONE = 0xFF,
};
constexpr uint32_t SCAN_EVENT_TLV_HEADER = 0x240018;

// Control flags of a request.
constexpr uint32_t SCAN_FLAG_PASSIVE = 1u << 0;
constexpr uint32_t SCAN_FLAG_ADD_BCAST_PROBE = 1u << 1;
constexpr uint32_t SCAN_FLAG_ADD_11B_RATES = 1u << 2;
constexpr uint32_t SCAN_FLAG_ADD_OFDM_RATES = 1u << 3;
constexpr uint32_t SCAN_FLAG_FILTER_MODE = 1u << 5;  // RXP filter mode 1 on arrival instead of link state 14
constexpr uint32_t SCAN_FLAG_IGNORE_DFS = 1u << 6;
constexpr uint32_t SCAN_FLAG_SPECIAL_SUSPEND = 1u << 7;

// --- Records --------------------------------------------------------------------------
constexpr uint32_t SCAN_MAX_CHANNELS = 48;
constexpr uint32_t SCAN_MAX_SSIDS = 17;
constexpr uint32_t SCAN_MAX_BSSIDS = 5;
constexpr uint32_t SCAN_MAX_IE_LEN = 256;
constexpr uint32_t SCAN_MAX_HANDLERS = 16;
constexpr uint32_t SCAN_DEFAULT_CHANNELS = 35;

struct ScanSsid {
  uint8_t length;  // 0: the wildcard SSID
  uint8_t ssid[32];
};

// The parameter block every client fills (channels as centre frequencies in MHz).
struct ScanRequestParams {
  uint32_t vdev_id;
  uint8_t vdev_subtype;
  uint8_t bss_type;
  uint8_t self_sta_idx;
  uint8_t self_mac[6];
  uint16_t min_active_dwell, max_active_dwell;
  uint16_t min_passive_dwell, max_passive_dwell;
  uint16_t min_rest_time, max_rest_time;
  uint16_t repeat_probe_time, probe_spacing_time;
  uint16_t idle_time, max_scan_time;
  uint16_t probe_delay, probe_max_count;
  uint16_t num_chan;
  uint32_t chan_list[SCAN_MAX_CHANNELS];
  uint8_t num_ssids;
  ScanSsid ssid_list[SCAN_MAX_SSIDS];
  uint8_t num_bssid;
  uint8_t bssid_list[SCAN_MAX_BSSIDS][6];
  uint16_t ie_len;
  const uint8_t* ie_data;
  uint32_t flags;
  uint32_t burst_duration;
};

// The 28-byte scan event every handler (and, for WMI scans, the host) receives.
struct ScanEventRecord {
  uint32_t tlv_header;  // SCAN_EVENT_TLV_HEADER
  uint32_t event;
  uint32_t reason;
  uint32_t channel;  // MHz
  uint32_t sub_requestor;
  uint32_t scan_id;  // low 16 bits
  uint32_t vdev_id;
};
static_assert(sizeof(ScanEventRecord) == 28, "the scan event is seven words");

// Where a preempted scan resumes (10 bytes, packed).
struct ScanPreemptData {
  uint8_t valid;
  uint8_t req_chans[2];
  uint8_t next[2];
  uint8_t all_chans[2];
  uint8_t resume[2];
  uint8_t pad;
};
constexpr uint32_t SCAN_PREEMPT_DATA_LEN = 9;  // valid + four u16 (the tenth byte is padding)

// One supported channel: words 0..6 as the host's channel record, 7 the channel
// number, 8 the beacon-found time, 9 the found mark.
struct ScanChannelInfo {
  uint32_t word0;
  uint32_t mhz;
  uint32_t band_center_freq1, band_center_freq2;
  uint32_t flags;  // bits 0-5 PHY mode, bit 7 passive (DFS), bits 11/12 HT/VHT probe IEs allowed
  uint32_t reg_info_1, reg_info_2;
  uint32_t channel;  // low 16 bits
  uint32_t found_time;
  uint32_t found;
};
static_assert(sizeof(ScanChannelInfo) == 40, "ten words");
constexpr uint32_t SCAN_CHAN_FLAG_PASSIVE = 1u << 7;

typedef void (*ScanEventCallback)(tHalMacContext* pMac, const ScanEventRecord* event, void* arg);
struct ScanEventHandler {
  ScanEventCallback callback;
  uint32_t requestor;
  uint32_t mask;  // bit 31: every requestor
  void* arg;
};

// --- Scheduler ------------------------------------------------------------------------
enum : uint8_t { SCAN_REQ_QUEUED = 0, SCAN_REQ_STARTED = 1, SCAN_REQ_PREEMPTED = 2, SCAN_REQ_FREE = 3 };

struct ScanSchedRequest {
  CorexListNode link;
  uint32_t vdev;
  uint32_t requestor;
  uint32_t sub_requestor;
  uint8_t req_priority;
  uint32_t abs_priority;
  uint32_t scan_id;
  uint8_t status;
  ScanRequestParams params;
  uint8_t ie_buf[SCAN_MAX_IE_LEN];
  ScanPreemptData preempt;
  uint32_t enqueue_time;  // us
  uint32_t lifetime;      // ms
  uint32_t caller_word;
};

struct ScanPriorityTable {
  uint8_t rows;
  uint32_t (*table)[WMI_SCAN_PRIORITY_COUNT];
};
constexpr uint32_t SCAN_BSS_TYPES = 7;

struct ScanModule;
struct ScanSchedCtx {
  tHalMacContext* pMac;
  ScanModule* module;
  CorexList queue;
  CorexList free_list;
  ScanSchedRequest* pCurrentScan;
  uint32_t seq;
  uint8_t enabled, initialized, terminating, monitor_running;
  uint32_t monitor_period;
  uint32_t disable_duration;
  uint32_t suspend_timestamp;
  uint32_t lifetime;
  palTimer* apMonitorTimer;
  DALSYSEventHandle suspend_timer;
  ScanPriorityTable prio[SCAN_BSS_TYPES];
};

constexpr uint16_t SCAN_SCHEDULER_EVENT_START_NEXT = 1;
constexpr uint8_t SCAN_SCHED_JOB_TYPE = 52;

// Match types of a stop request (top byte of the match value).
constexpr uint32_t SCAN_MATCH_ID = 0, SCAN_MATCH_VDEV_OR_REQUESTOR = 1, SCAN_MATCH_ALL = 4;

// --- State machine --------------------------------------------------------------------
enum : uint8_t {
  SCAN_SM_IDLE = 0,
  SCAN_SM_SUSPEND_TX,
  SCAN_SM_SWITCH_FOREIGN_CHANNEL,
  SCAN_SM_FOREIGN_CHANNEL,
  SCAN_SM_RESUMING_TRAFFIC,
  SCAN_SM_BSS_CHANNEL,
  SCAN_SM_TERMINATING,
  SCAN_SM_STATES
};

enum : uint16_t {
  SCAN_EV_NONE = 0,
  SCAN_EV_PROBEDELAY_EXPIRE,
  SCAN_EV_MINDWELL_EXPIRE,
  SCAN_EV_MAXDWELL_EXPIRE,
  SCAN_EV_RESTTIME_EXPIRE,
  SCAN_EV_EXIT_CRITERIA_EXPIRE,
  SCAN_EV_RECEIVED_BEACON,
  SCAN_EV_SCAN_REQUEST,
  SCAN_EV_CANCEL_REQUEST,
  SCAN_EV_RESTART_REQUEST,
  SCAN_EV_MAXSCANTIME_EXPIRE,
  SCAN_EV_PROBE_REQUEST_TIMER,
  SCAN_EV_RESUME_TX_COMPLETE,
  SCAN_EV_RESUME_TX_FAILED,
  SCAN_EV_RESUME_TX_EXPIRE,
  SCAN_EV_RESUME_TX_RETRY,
  SCAN_EV_SUSPEND_TX_COMPLETE,
  SCAN_EV_SUSPEND_TX_FAILED,
  SCAN_EV_SUSPEND_TX_EXPIRE,
  SCAN_EV_SUSPEND_TX_RETRY,
  SCAN_EV_CHAN_SWITCH_COMPLETE,
  SCAN_EV_CHAN_SWITCH_FAILED,
  SCAN_EV_CHAN_SWITCH_EXPIRE,
  SCAN_EV_CHAN_SWITCH_RETRY,
  SCAN_EV_EXTERNAL_EVENT,
  SCAN_EV_PREEMPT_REQUEST,
  SCAN_EV_FATAL_ERROR,
  SCAN_EV_INTERNAL_ABORT,
  SCAN_EV_COUNT
};

// State-machine flags.
constexpr uint32_t SCAN_SM_STOP = 1u << 0;
constexpr uint32_t SCAN_SM_XMIT = 1u << 1;
constexpr uint32_t SCAN_SM_HOME = 1u << 2;
constexpr uint32_t SCAN_SM_SUSPENDING = 1u << 3;
constexpr uint32_t SCAN_SM_RESUMING = 1u << 4;
constexpr uint32_t SCAN_SM_BIT5 = 1u << 5;
constexpr uint32_t SCAN_SM_STARTED_SENT = 1u << 6;
constexpr uint32_t SCAN_SM_RUNNING = 1u << 7;
constexpr uint32_t SCAN_SM_PREEMPTED = 1u << 8;
constexpr uint32_t SCAN_SM_CANCELLED = 1u << 9;
constexpr uint32_t SCAN_SM_TIMEDOUT = 1u << 10;
constexpr uint32_t SCAN_SM_BTCOEX = 1u << 11;
constexpr uint32_t SCAN_SM_SWITCHING = 1u << 12;
constexpr uint32_t SCAN_SM_TRAFFIC_SUSPENDED = 1u << 13;

// Module flags.
constexpr uint32_t SCAN_MOD_IN_PROG = 1u << 16;
constexpr uint32_t SCAN_MOD_AGING_TIMER = 1u << 18;
constexpr uint32_t SCAN_MOD_REFUSED = 1u << 19;

struct ScanHistoryEntry {
  uint64_t ticks;
  uint32_t code, state, requestor, scan_id, priority, extra;
};
static_assert(sizeof(ScanHistoryEntry) == 32, "32-byte history records");
constexpr uint32_t SCAN_HISTORY_ENTRIES = 256;

struct ScanTimedEvent {
  uint16_t event;
  uint32_t start;     // us
  uint32_t duration;  // ms
};

// The probe-request IE table (one static table for the firmware).
struct ScanProbeIe {
  uint8_t id;
  uint8_t enabled;
  uint16_t capacity;
  uint16_t length;
  uint8_t* buffer;
  uint32_t (*allowed)(const ScanChannelInfo* channel);
};
constexpr uint32_t SCAN_PROBE_IES = 6;
constexpr uint32_t SCAN_PROBE_TEMPLATE_MAX = 450;
constexpr uint32_t SCAN_PROBE_BD_HEADER = 44;

struct ScanModule {
  tHalMacContext* pMac;
  ScanSchedCtx* sched;
  void* wca;
  uint32_t flags;  // module flags
  ScanEventHandler* handlers;
  uint16_t handler_capacity;
  uint16_t num_handlers;
  uint8_t num_channels;
  ScanChannelInfo channels[SCAN_MAX_CHANNELS];
  uint32_t last_complete_scan;
  palTimer* apBcnFoundAgeTimer;
  ScanProbeIe* pProbeReqOrderedIeInfo;
  void* pFrmHandle;

  // The running request (state machine).
  uint32_t requestor, sub_requestor, scan_id;
  uint8_t priority;
  ScanRequestParams* params;
  ScanPreemptData restore;
  uint32_t caller_word;
  uint8_t chan_map[SCAN_MAX_CHANNELS];
  uint8_t chan_count;
  uint8_t next_chan;
  uint8_t cur_chan;  // position being scanned (0xff outside a channel visit)
  WlanSmDef* sm;
  WlanSmInfo sm_state;
  uint32_t sm_flags;
  volatile uint32_t beacon_wait;
  volatile uint32_t split;
  uint32_t scan_start;
  // Timing constants (ms).
  uint32_t chsw_timeout, chsw_max_retries, chsw_retry_delay;
  uint32_t suspend_timeout, suspend_max_retries, suspend_retry_delay;
  uint32_t resume_timeout, resume_max_retries, resume_retry_delay;
  uint32_t term_max_retries, term_retry_delay;
  uint32_t home_recheck, home_beacon_time;
  uint32_t chsw_retries, suspend_retries, resume_retries, term_retries;
  uint32_t dwell_start, burst_start;
  uint32_t min_dwell, max_dwell, repeat_probe;
  uint8_t probes_sent, probe_max;
  uint16_t beacon_threshold, beacon_count;
  uint32_t burst_duration;
  uint32_t off_channel_time;
  uint32_t (*exit_check)(void* arg);
  void* exit_arg;
  uint8_t reason;
  ScanPreemptData preempt;
  uint8_t wca_req_id;
  ScanTimedEvent timed;
  DALSYSSyncHandle timer_lock;
  DalDeviceHandle* timer_dev;
  DALSYSEventHandle timer;
  // The probe-request template.
  uint8_t probe_header[24];
  uint32_t probe_header_len;
};

// --- Scan module (wlan_scan.cpp) --------------------------------------------------------
// The HAL's firmware start and stop create and destroy the module in its slot.
uint32_t WLANSCAN_Init(tHalMacContext* pMac);
void WLANSCAN_DeInit(tHalMacContext* pMac);
uint32_t WLANSCAN_Init(ScanModule** slot, tHalMacContext* pMac);
uint32_t WLANSCAN_DeInit(ScanModule** slot);
ScanModule* WLANSCAN_GetScanHandle(tHalMacContext* pMac);
void* WLANSCAN_GetFrmHandle(ScanModule* scan);
uint32_t WLANSCAN_Start(ScanModule* scan, const ScanRequestParams* params, uint32_t caller_word, uint32_t requestor,
                        uint32_t sub_requestor, uint8_t priority, uint32_t* scan_id);
uint32_t WLANSCAN_Stop(ScanModule* scan, uint32_t requestor, uint32_t scan_id, uint32_t match_type, uint32_t vdev);
uint32_t WLANSCAN_UpdateRequest(ScanModule* scan, uint32_t requestor, uint32_t sub_requestor, uint32_t scan_id,
                                uint32_t update_flags, uint8_t priority, uint16_t min_rest, uint16_t max_rest);
uint32_t WLANSCAN_RegisterEventHandler(ScanModule* scan, uint32_t requestor, ScanEventCallback callback, uint32_t mask,
                                       void* arg);
uint32_t WLANSCAN_UnregisterEventHandler(ScanModule* scan, ScanEventCallback callback, void* arg);
uint32_t WLANSCAN_InternalEventHandler(ScanModule* scan, uint32_t requestor, const ScanEventRecord* record);
void WLANSCAN_SendStartFailedEvent(ScanModule* scan, uint32_t requestor, uint32_t sub_requestor, uint32_t scan_id,
                                   uint32_t vdev);
uint32_t WLANSCAN_EnableScanScheduler(ScanModule* scan, uint32_t requestor);
uint32_t WLANSCAN_DisableScanScheduler(ScanModule* scan, uint32_t requestor, uint32_t duration_ms);
uint32_t WLANSCAN_SetSchedPriorityTable(ScanModule* scan, uint32_t bss_type, uint8_t rows,
                                        uint32_t (*table)[WMI_SCAN_PRIORITY_COUNT]);
uint32_t WLANSCAN_GetSchedPriorityTable(ScanModule* scan, uint32_t bss_type, ScanPriorityTable* out);
uint8_t WLANSCAN_GetCurrentScanPriority(tHalMacContext* pMac);
uint32_t WLANSCAN_IsScanEnabled(tHalMacContext* pMac);
void WLANSCAN_SetRunningPriority(ScanModule* scan, uint8_t priority);
uint32_t WLANSCAN_SetChanList(ScanModule* scan, const ScanChannelInfo* records, uint32_t count);
const ScanChannelInfo* WLANSCAN_FindChannel(const ScanModule* scan, uint32_t mhz);
void WLANSCAN_GetChannelNumbers(const ScanModule* scan, uint16_t* out);
void WLANWMI_InitScanRspHandler(tHalMacContext* pMac, uint32_t status);
void WLANWMI_FinishScanRspHandler(tHalMacContext* pMac, uint32_t status);
void WLANWMI_Scan_BtCoexIndication(tHalMacContext* pMac, uint32_t on);
void WLANSCAN_BeaconMissIndication(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t WLANSCAN_IsSpecialScan(tHalMacContext* pMac);
void WLANSCAN_GenerateRandomMac(tHalMacContext* pMac, uint8_t* mac);
void WLANSCAN_RewriteRandomMacHeader(tHalMacContext* pMac, uint8_t* header, const uint8_t* mac);
uint32_t WLANSCAN_SetHtProbeIe(ScanModule* scan, const uint8_t* ie, uint32_t length);
uint32_t WLANSCAN_SetVhtProbeIe(ScanModule* scan, const uint8_t* ie, uint32_t length);
void WLANSCAN_BeaconReceived(ScanModule* scan, uint32_t mhz);
void WLANSCAN_AgeOutBeaconFound(void* context, palTimer* timer);
extern const ScanChannelInfo kScanDefaultChannels[SCAN_DEFAULT_CHANNELS];
// The collisions after which a random address is given up for the device's own.
constexpr uint32_t SCAN_RANDOM_MAC_TRIES = 16;

// --- Scheduler (wlan_scan_sched.cpp) ---------------------------------------------------
uint32_t WLANSCANSCHED_Init(ScanSchedCtx** slot, ScanModule* scan, tHalMacContext* pMac);
uint32_t WLANSCANSCHED_DeInit(ScanSchedCtx** slot);
uint32_t WLANSCANSCHED_AddRequest(ScanSchedCtx* s, const ScanRequestParams* params, uint32_t caller_word,
                                  uint32_t requestor, uint32_t sub_requestor, uint8_t priority, uint32_t* scan_id);
uint32_t WLANSCANSCHED_UpdateRequest(ScanSchedCtx* s, uint32_t requestor, uint32_t sub_requestor, uint32_t seq,
                                     uint32_t update_flags, uint8_t priority, uint16_t min_rest, uint16_t max_rest);
uint32_t WLANSCANSCHED_CancelRequestById(ScanSchedCtx* s, uint32_t vdev, uint32_t requestor, uint32_t match,
                                         uint32_t stop_flags);
uint32_t WLANSCANSCHED_CancelStartedRequests(ScanSchedCtx* s, uint32_t stop_flags);
uint32_t WLANSCANSCHED_EnableScanScheduler(ScanSchedCtx* s, uint32_t requestor);
uint32_t WLANSCANSCHED_DisableScanScheduler(ScanSchedCtx* s, uint32_t requestor, uint32_t duration_ms);
// The WMI layer's forms: the scheduler of the firmware's scan module (1 without one).
uint32_t WLANSCANSCHED_EnableScanScheduler(tHalMacContext* pMac, uint32_t requestor);
uint32_t WLANSCANSCHED_DisableScanScheduler(tHalMacContext* pMac, uint32_t requestor, uint32_t duration_ms);
uint8_t WLANSCANSCHED_GetCurrentPriority(const ScanSchedCtx* s);
uint32_t WLANSCANSCHED_HasWork(const ScanSchedCtx* s);
uint32_t WLANSCANSCHED_SetPriorityTable(ScanSchedCtx* s, uint32_t bss_type, uint8_t rows,
                                        uint32_t (*table)[WMI_SCAN_PRIORITY_COUNT]);
uint32_t WLANSCANSCHED_GetPriorityTable(const ScanSchedCtx* s, uint32_t bss_type, ScanPriorityTable* out);
uint32_t WLANSCANSCHED_AbsPriority(const ScanSchedCtx* s, uint8_t bss_type, uint8_t subtype, uint8_t priority);
void WLANSCANSCHED_PreProcessEvent(ScanSchedCtx* s, const ScanEventRecord* record);
void WLANSCANSCHED_PostProcessEvent(ScanSchedCtx* s, const ScanEventRecord* record);
uint32_t WLANSCANSCHED_MessageHandler(ScanSchedCtx* s, uint16_t code);
uint32_t WLANSCANSCHED_DispatchEvent(ScanSchedCtx* s, uint16_t code, uint16_t length, const void* data);
// The handler of link-manager job 52 (the job's parameter area).
void WLANSCANSCHED_ProcessJob(void* params);
void WLANSCANSCHED_MonitorTimerHandler(void* context, palTimer* timer);
void WLANSCANSCHED_SuspendTimerHandler(void* context);

// --- State machine (wlan_scan_sm.cpp) ----------------------------------------------------
struct ScanRunParams {
  uint32_t requestor, sub_requestor, scan_id;
  uint8_t priority;
  ScanRequestParams* params;
  ScanPreemptData restore;
  uint32_t caller_word;
};
uint32_t WLANSCAN_SM_Init(ScanModule* scan);
uint32_t WLANSCAN_SM_Deinit(ScanModule* scan);
uint32_t WLANSCAN_SM_Run(ScanModule* scan, const ScanRunParams* run);
uint32_t WLANSCAN_SM_ExternalEvent(ScanModule* scan, uint16_t event, uint8_t reason, uint32_t requestor,
                                   uint32_t sub_requestor, uint32_t scan_id, uint32_t vdev);
uint32_t WLANSCAN_SM_Stop(ScanModule* scan, uint32_t requestor, uint32_t scan_id, uint32_t mode, uint32_t stop_flags);
uint32_t WLANSCAN_SM_ScanTimeout(ScanModule* scan);
uint32_t WLANSCAN_SM_GetPreemptionData(ScanModule* scan, uint32_t requestor, uint32_t scan_id, ScanPreemptData* out);
void WLANSCAN_SM_SuspendTrafficComplete(ScanModule* scan, uint32_t status);
void WLANSCAN_SM_ResumeTrafficComplete(ScanModule* scan, uint32_t status);
void WLANSCAN_SM_ChannelChangeComplete(ScanModule* scan, uint32_t status);
void WLANSCAN_SM_OffChannelEnded(ScanModule* scan, uint32_t status);
void WLANSCAN_SM_BeaconReceived(ScanModule* scan, uint32_t beacon);
void WLANSCAN_SM_BeaconMissIndication(ScanModule* scan, uint8_t bssIdx);
void WLANSCAN_SM_SetBtCoexActive(ScanModule* scan, uint32_t on);
void WLANSCAN_SM_GenericTimerTimeout(void* context);
void WLANSCAN_SM_DeliverEvent(ScanModule* scan, uint32_t event, uint8_t reason, uint32_t channel, uint32_t requestor,
                              uint32_t sub_requestor, uint32_t scan_id, uint32_t vdev);
// Dwell and off-channel time arithmetic (also used by the tests' timing table).
uint32_t WLANSCAN_SM_AdjustDwellTime(ScanModule* scan, uint32_t position, uint32_t dwell, uint32_t is_max);
uint8_t WLANSCAN_SM_AdjustProbeMaxCount(ScanModule* scan, uint8_t count);
uint32_t WLANSCAN_SM_CalculateOffChannelTime(ScanModule* scan);
const char* WLANSCAN_SM_EventName(uint32_t event);
const char* WLANSCAN_SM_ScanEventName(uint32_t event);
const char* WLANSCAN_SM_ReasonName(uint32_t reason);
extern ScanHistoryEntry gScanHistory[SCAN_HISTORY_ENTRIES];
extern uint16_t gScanHistoryIndex;

// --- Off-channel support (wlan_scan_offch.cpp) -----------------------------------------
enum : uint32_t { SCAN_OFFCH_DONE = 0, SCAN_OFFCH_FAILED = 1, SCAN_OFFCH_PENDING = 2 };
uint32_t WLANSCAN_IsWcaActive(void);
uint32_t WLANSCAN_SuspendTraffic(ScanModule* scan, uint32_t vdev, const uint8_t* self_mac, uint32_t special,
                                 uint32_t duration_ms);
uint32_t WLANSCAN_ResumeTraffic(ScanModule* scan, uint32_t vdev, const uint8_t* self_mac, uint32_t special,
                                uint32_t notify);
uint32_t WLANSCAN_SetChannel(ScanModule* scan, uint8_t channel, uint32_t duration_ms);
uint32_t WLANSCAN_CancelRequests(ScanModule* scan);
uint32_t WLANSCAN_ScanCanProceed(ScanModule* scan);
// The PHY's completion of a direct-form channel switch, and the entry the switch
// hands the PHY (HalSetChannelComplete; a test holds the completion back through it).
void HalSetChannelComplete(tHalMacContext* pMac, uint32_t context, uint32_t status, uint16_t argument);
extern void (*gScanChannelCompletion)(tHalMacContext* pMac, uint32_t context, uint32_t status, uint16_t argument);
uint32_t WLANSCAN_TimerSyncAlloc(DALSYSSyncHandle* lock);
uint32_t WLANSCAN_TimerSyncFree(DALSYSSyncHandle lock);
uint32_t WLANSCAN_TimerSyncEnter(DALSYSSyncHandle lock);
uint32_t WLANSCAN_TimerSyncLeave(DALSYSSyncHandle lock);
uint32_t WLANSCAN_TimerControlAlloc(DalDeviceHandle** device);
uint32_t WLANSCAN_TimerControlFree(DalDeviceHandle* device);
uint32_t WLANSCAN_TimerAlloc(DALSYSEventHandle* event, DALSYSCallbackFunc callback, void* context);
uint32_t WLANSCAN_TimerFree(DALSYSEventHandle event);
uint32_t WLANSCAN_TimerStart(DalDeviceHandle* device, DALSYSEventHandle event, uint32_t ms);
uint32_t WLANSCAN_TimerStop(DalDeviceHandle* device, DALSYSEventHandle event);

// --- Probe requests and platform hooks (wlan_scan_probe.cpp) ---------------------------
uint32_t WLANSCAN_ProbeIeInit(ScanModule* scan);
// The firmware's one probe-request IE table.
ScanProbeIe* WLANSCAN_ProbeIeTable(void);
void WLANSCAN_SetProbeReqIe(ScanProbeIe* table, uint8_t id, const uint8_t* data, uint32_t length, uint32_t has_header,
                            uint8_t enable);
void WLANSCAN_PrepareProbeTemplate(ScanModule* scan, const uint8_t* bssid, const uint8_t* self_mac,
                                   const uint8_t* ie, uint32_t ie_len, uint32_t add11b, uint32_t addOfdm);
uint32_t WLANSCAN_AssembleProbeTemplate(ScanModule* scan, uint8_t* dst, uint32_t* length, uint32_t size);
void WLANSCAN_SM_SendAllProbeRequest(ScanModule* scan);
void WLANSCAN_SM_SendSsidProbeRequest(ScanModule* scan, const uint8_t* self_mac, const ScanSsid* ssid);
int32_t WLANSCAN_SendProbeRequest(uint8_t self_sta, const uint8_t* tmpl, uint32_t tmpl_len, const ScanSsid* ssid,
                                  uint32_t band, uint32_t p2p);
// The channel being scanned (null outside a channel visit).
const ScanChannelInfo* WLANSCAN_CurrentChannel(const ScanModule* scan);
uint32_t WLANSCAN_SwTxQueueEmpty(void);
uint32_t WLANSCAN_LastDataActivity(void);
uint32_t WLANSCAN_IsPassiveChannel(const ScanChannelInfo* channel, uint32_t control_flags);
uint32_t WLANSCAN_IsPhyModeAdjusted(const ScanChannelInfo* channel);
void* WLANSCAN_Alloc(uint32_t size);
void WLANSCAN_Free(void* pointer);
uint32_t WLANSCAN_Now(void);
void WLANSCAN_Assert(uint32_t condition);
// ms from `then` (us) to now, with the wrap rule of the engine's time base.
uint32_t WLANSCAN_ElapsedMs(uint32_t then);
