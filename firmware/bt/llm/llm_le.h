// The link manager's LE command layer and its LE activities: the global LE state
// the LE commands write (event mask, advertising sets, scan parameters, white
// list, host channel classification, direct test mode), the parameter checkers,
// the LE Meta events, the scanner, initiator and advertising jobs with their
// start and stop hand-shakes, and the processing of received advertising
// packets into LE Advertising Reports.
#pragma once

#include <cstdint>

#include "bt_llm.h"
#include "pfal_lc_le.h"
#include "sys_db.h"

struct SLC_DispatchJob;
struct SLC_TestPktCtx;
struct SYS_DB_PiconetRecord;

// --- Advertising sets -----------------------------------------------------------------
// Advertising or scan response data: a 31-byte buffer taken the first time
// non-empty data is stored, zero-filled past the length.
struct LLM_LeAdvData {
  uint8_t* buffer;
  uint8_t length, capacity;
};
// Activity flags of a set (its role flags).
enum : uint8_t {
  LLM_LE_ADV_NONCONN = 0x01, LLM_LE_ADV_CONN = 0x02, LLM_LE_SCANNING = 0x04, LLM_LE_INITIATING = 0x08,
  LLM_LE_MASTER = 0x10, LLM_LE_SLAVE = 0x20
};
struct LLM_LeAdvSet {
  SLC_DispatchJob* job;
  LLM_LinkRecord* link;  // reserved for a connection the set may accept
  SYS_DB_PiconetRecord* piconet;
  uint32_t next_event;  // ticks
  LLM_LeAdvData adv, rsp;
  uint16_t interval;  // slots
  uint8_t run_state;  // 0x81 starting/running, 0x82 stopping (bit 7: the baseband still owns it)
  uint8_t adv_type;   // 0 ADV_IND, 1 ADV_DIRECT_IND high duty, 2 ADV_SCAN_IND, 3 ADV_NONCONN_IND, 4 low duty
  uint8_t own_addr_type;
  uint8_t first_channel, current_channel, channel_map;
  uint8_t channel_list[3];
  uint8_t filter_policy;
  uint8_t adv_addr[6];
  uint8_t peer_addr_type;
  uint8_t peer_addr[6];
  uint8_t random_addr[6];
  uint8_t role_flags;
  uint8_t tx_power;
};
constexpr uint32_t LLM_LE_ADV_SETS = SYS_DB_ADV_SETS;
extern LLM_LeAdvSet LLM_leAdvSets[LLM_LE_ADV_SETS];
extern uint8_t LLM_leCurrentSet;
// The frame engine's view of each set, filled from the link manager's set when
// advertising starts (SYS_DB_advSets points here).
extern SYS_DB_AdvSet LLM_leFrameSets[LLM_LE_ADV_SETS];
inline LLM_LeAdvSet& LLM_leSet(void) { return LLM_leAdvSets[LLM_leCurrentSet % LLM_LE_ADV_SETS]; }

// --- Scan parameters and the scan records ------------------------------------------------
struct LLM_LeScanParams {
  uint16_t window, interval;  // slots
  uint8_t own_addr_type, scan_type, filter_policy, filter_duplicates, scan_option;
};
extern LLM_LeScanParams LLM_leHostScan, LLM_leBackgroundScan;
// Who scans: 0 nobody, 1 the background scan, 2 the host scan (background suspended).
extern uint8_t LLM_leScanOwner;

// The scanner's (0) and the initiator's (1) job records.
struct LLM_LeScanRecord {
  uint32_t job_state;
  uint16_t window_limit, window_count;
  uint16_t window, interval;  // slots
  uint16_t current_window;
  SLC_DispatchJob* job;
  uint32_t next_window, previous_window;  // ticks
  uintptr_t param;  // initiator: the link reserved for the new connection
  uint16_t spare;
  uint8_t run_state;  // 0x81 running, 0x82 stopping (bit 7: the baseband still owns a window)
  uint8_t setup;
  uint8_t mode;        // 2 initiating, else scanning
  uint8_t background;  // non-zero: not counted in the set's activity flags
  // The parameters applied to the scan.
  uint8_t own_addr_type, scan_type, filter_policy, filter_duplicates, scan_option;
  uint8_t content_filter_enable;
  uint8_t scan_addr[6];
};
extern LLM_LeScanRecord LLM_leScanRecs[2];
inline LLM_LeScanRecord& LLM_leScanner(void) { return LLM_leScanRecs[0]; }
inline LLM_LeScanRecord& LLM_leInitiator(void) { return LLM_leScanRecs[1]; }

// The initiator's settings from LE Create Connection.
struct LLM_LeInitiatorSettings {
  uint8_t state;  // 2 while initiating
  uint8_t own_addr_type;
  uint16_t window, interval;
  uint8_t white_list;
  LLM_LinkRecord* link;
  uint8_t peer_addr_type, peer_addr[6];
  uint16_t conn_interval, latency, timeout, min_ce, max_ce;
  uint32_t access_address;
  uint8_t hop, crc_init[3];
  uint8_t channel_map[5];
};
extern LLM_LeInitiatorSettings LLM_leInit;

// The reserved-connection count of the shared slave piconet the connectable
// sets' links live in, and that piconet (cleared when the count reaches 0).
struct LLM_AdvLinkShareRecord {
  uint8_t count;
  SYS_DB_PiconetRecord* piconet;
};
extern LLM_AdvLinkShareRecord LLM_AdvLinkShare;

// The controller activity byte shared with the synchronous links: bit 3 an
// advertising stop in progress, bit 4 a scan stop in progress.
extern uint8_t LLM_leActivityFlags;

// LE host channel classification (37 data channels).
extern uint8_t LLM_leHostChannels[5];

// Direct test mode: state 0 idle, 6 transmitter, 7 receiver, 8 stop requested.
struct LLM_LeTestState {
  uint8_t state;
  uint8_t direct_path;  // receiver tests on the platform's direct LE test
  SLC_TestPktCtx* context;  // the test-mode packet context (SLC_ANT_AllocContext)
  uint8_t* result;      // 140 bytes, first u16 the received-packet count
  uint8_t companion;
};
extern LLM_LeTestState LLM_leTestState;

// The LE Connection Complete held back by Create Connection Cancel.
struct LLM_LeDeferredEvent {
  uint8_t flag;
  uint8_t* event;
};
extern LLM_LeDeferredEvent LLM_leDeferred;

// The current set has an activity flag among bits 0-3, or the initiator runs;
// the first set's address (its AdvA).
bool LLM_advertisingOrInitiating(void);
const uint8_t* LLM_LE_advSetAddress(void);

// --- Commands ----------------------------------------------------------------------------
// A reset ends local loopback: its link goes with the link table.
void LLM_loopbackForget(void);
void LLM_HCI_handleLeCommand(uint8_t* cmd, uint16_t opcode);
uint8_t LLM_HCI_checkLeAdvParams(const uint8_t* p, uint8_t extended);
uint8_t LLM_HCI_checkLeAdvData(const uint8_t* cmd);
uint8_t LLM_HCI_checkLeScanRspData(const uint8_t* cmd);
uint8_t LLM_HCI_setLeRandomAddress(const uint8_t* cmd);
uint8_t LLM_HCI_leSetAdvertiseEnable(const uint8_t* cmd);
uint8_t LLM_LE_applyAdvEnable(uint8_t enable);
bool LLM_LE_checkConnParams(uint16_t opcode, const uint8_t* cmd);
uint8_t LLM_LE_startTest(uint8_t direction, uint8_t channel, uint8_t length, uint8_t payload, uint8_t enhanced);
uint8_t LLM_LE_findLeLink(uint16_t handle_field, LLM_LinkRecord** link);
uint8_t LLM_LE_setHostChannelClassification(const uint8_t* cmd);
// The LE classification from the BR/EDR one (79 bits): LE data channel k takes
// BR/EDR channel 2k + 2 up to k = 10, 2k + 4 above; kept only when a channel is usable.
void LLM_LE_channelMapFromAfh(const uint8_t map[10]);
uint16_t LLM_LE_chooseConnInterval(uint16_t min, uint16_t max, uint32_t, uint32_t, uint16_t base);
uint8_t LLM_LE_createConnection(const uint8_t* cmd);
void LLM_LE_setScanParams(const LLM_LeScanParams* params);
// The batch scan: the background scan with the batch parameters (listening
// `listen` slots every `period` slots), or its stop; a host scan running keeps
// the air and the batch scan resumes after it.
void LLM_LE_batchScanStart(uint8_t modes, uint32_t listen, uint32_t period, uint8_t own_type);
void LLM_LE_batchScanStop(void);
// The controller's continuous-scan value (slots): with window = interval both
// become it when it is non-zero and not above the window; 0 (none) by default.
extern uint16_t LLM_leContinuousScanValue;
// The LE state's reset (part of the LLM reset): sets, scan records, white list
// use, classification, test mode, the duplicate list.
void LLM_LE_reset(void);
// The power in dBm of power level `level` of `levels` (the top one `max_dbm`).
int8_t LLM_powerIndexFromLevel(uint8_t level, uint8_t levels, uint8_t, int8_t max_dbm);

// --- LE Meta events --------------------------------------------------------------------------
bool LLM_LE_eventEnabled(uint32_t bit);
void LLM_HCI_setLeMetaHeader(uint8_t* event, uint8_t subevent, uint8_t length);
// Builds LE Connection Complete with zero parameters (cancel and failures).
uint8_t* LLM_HCI_buildLeConnectionFailed(uint16_t handle, uint8_t peer_type, const uint8_t* peer,
                                         uint8_t role, uint8_t status);
void LLM_HCI_leConnectionFailed(uint16_t handle, uint8_t peer_type, const uint8_t* peer, uint8_t set_index,
                                uint8_t role, uint8_t status);
void LLM_HCI_sendLeAdvReport(uint8_t* packet);
void LLM_HCI_leConnUpdateComplete(uint16_t handle, uint8_t status, uint16_t interval, uint16_t latency,
                                  uint16_t timeout);
void LLM_HCI_leReadRemoteFeaturesComplete(uint16_t handle, uint8_t status, const uint8_t* features);
void LLM_HCI_leLtkRequest(uint16_t handle, const uint8_t* random, uint16_t ediv);
void LLM_HCI_sendMultiAdvStateChange(uint8_t set_index, uint8_t status, uint16_t handle);
// The host has used the vendor multi-advertising command.
bool LLM_LE_multiAdvMode(void);
void LLM_HCI_flushDeferredEvent(void);

// --- Scan, initiator and advertising jobs ------------------------------------------------
void LLM_leScanEnableRequest(LLM_LeScanRecord* record, uint8_t enable);
void LLM_leScanStart(LLM_LeScanRecord* record);
void LLM_leScanStop(LLM_LeScanRecord* record);
void LLM_leAdvStart(uint8_t set);
void LLM_leAdvStop(uint8_t set);
// The start of a scan stop job at `now` (aligned): the own queue's head's
// start when that head is already late (logged as a recovery), else now.
uint32_t LLM_leStopStart(uint32_t now, const SLC_DispatchJob* head);
// Releases a link reserved for a connection (its LE side and record) and its
// share of the reserved-connection count.
void LLM_leReleaseReservedLink(LLM_LinkRecord* link, bool counted);
// The job kinds.
constexpr uint8_t LLM_JOB_LE_ADV = 44, LLM_JOB_LE_ADV_STOP = 48, LLM_JOB_LE_ADV_DIRECTED = 53,
                  LLM_JOB_LE_SCAN_STOP = 47, LLM_JOB_LE_TEST = 49;

// --- Advertising reports --------------------------------------------------------------------
// Byte positions of a received advertising packet (laid out as the LE
// Advertising Report it becomes).
enum : uint32_t {
  LLM_ADV_WL = 0, LLM_ADV_NUM = 3, LLM_ADV_TYPE = 4, LLM_ADV_ADDR_TYPE = 5, LLM_ADV_ADDR = 6, LLM_ADV_LEN = 12,
  LLM_ADV_DATA = 13
};
// A packet of the link controller's report queue put into the link manager's
// layout (the controller's record leaves out the event header); false when the
// record is not a well-formed advertising record.
bool LLM_LE_takeAdvRecord(uint8_t* buffer, uint32_t capacity);
uint8_t LLM_LE_resolveAdvAddress(uint8_t* packet);
uint8_t LLM_LE_applyContentFilter(const uint8_t* adv, const uint8_t* rsp);
uint8_t LLM_LE_serviceUuidCheck(const uint8_t* packet, uint8_t flag);
void LLM_LE_sendAdvReport(uint8_t* packet);
uint8_t LLM_LE_matchUuidList(const uint8_t* ad, uint8_t filter_index, uint8_t* required);
uint8_t LLM_LE_matchPattern(const uint8_t* ad, uint8_t filter_index, uint8_t* required);
void LLM_LE_trackFoundAdvertiser(uint32_t position, const uint8_t* adv);
void LLM_LE_storeBackgroundRecords(const uint8_t* adv, const uint8_t* rsp);
// LLM event 19: one packet, or a scannable advertisement with its scan response.
void LLM_LE_advReportEvent(void);
// The scan disable's drain: every queued packet resolved and handed to the report step.
void LLM_LE_drainAdvQueue(void);
// The duplicate list's storage goes back (scanner stop, reset).
void LLM_LE_releaseDuplicateList(void);
extern SYS_FilterList LLM_leDuplicates;
