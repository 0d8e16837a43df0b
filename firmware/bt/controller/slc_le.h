// The LE activities of the frame engine: the advertising jobs (kinds 44, 48,
// 53) and their planning, the advertising descriptors' callbacks (44, 45, 46,
// 53), the connection-event arithmetic (instants, the unmapped channel, the
// transmit window offset, anchors), the scan-request backoff, and the LE chain
// of the slot state machine (mode 8: advertising and connection events).
#pragma once

#include <cstdint>

#include "bt_buf.h"
#include "bt_config.h"
#include "pfal_lc_le.h"
#include "slc_dispatcher.h"

// A byte of a configuration item (0 when the item or byte is absent), and a
// 28-bit clock a lying after b (by 1 to 2^27 - 1 ticks).
inline uint8_t SLC_LeConfigByte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p && at < BT_CFG_ItemLength(static_cast<uint16_t>(item)) ? p[at] : 0;
}
inline bool SLC_LeClockAfter(uint32_t a, uint32_t b) {
  const uint32_t d = (a - b) & BT_CLOCK_MASK;
  return d != 0 && d <= 0x7FFFFFF;
}

// --- Advertising jobs ----------------------------------------------------------------
// The job's kind byte is the index of its advertising set.
void SLC_LePlanAdvEvent(SLC_DispatchJob* job, uint32_t clock);
uint32_t SLC_LeAdvEvent(SLC_DispatchJob* job);          // kind 44
uint32_t SLC_LeAdvDirectedEvent(SLC_DispatchJob* job);  // kind 53
uint32_t SLC_LeAdvStop(SLC_DispatchJob* job);           // kind 48
// The clock of the running LE event (rounded down to its frame).
extern uint32_t SLC_leEventClock;

// --- Connection-event arithmetic -----------------------------------------------------
// 1: the instant is now, 2: still ahead, 0: passed (16-bit event counters).
uint32_t SLC_InstantCompare(uint16_t instant, uint16_t event_counter);
// The next unmapped data channel: + hop, minus 37 above 36.
uint8_t SLC_LeNextUnmapped(uint8_t unmapped, uint8_t hop);
// The transmit window offset (1.25 ms units) and size of a first anchor `anchor`
// seen from the clock `x` of the CONNECT_REQ.
void SLC_LeWindowOffset(uint32_t x, uint32_t anchor, uint16_t* offset, uint8_t* size);
// The master's first anchor: from the anchor base (slots) by whole intervals
// (slots) to the first one after the clock; clock bit 27 is kept out of the
// arithmetic and put back.
uint32_t SLC_LeFirstAnchor(uint32_t clock, uint32_t base_slots, uint32_t interval_slots);
// An anchor moved past clock + span: back by whole intervals to the last one not
// after clock, then forward by single intervals until after clock + span.
uint32_t SLC_LeAdvanceAnchor(uint32_t anchor, uint32_t interval_slots, uint32_t clock, uint32_t span);
// The cap of a scan window's length (slots) from configuration item 73 byte 0.
uint32_t SLC_LeCapWindow(uint32_t length);

// --- Address filters --------------------------------------------------------------------
// The resolving-list entry of the frame's last accepted address (an RPA whose
// identity was used), 255 none; cleared at each reception judged. A report of
// the frame carries that entry's identity address and type.
extern uint8_t SLC_leListIndex;
constexpr uint8_t SLC_LE_NO_LIST_INDEX = 255;
// An address as the filters see it: a resolvable private address (random, top
// bits 01) found in the resolving list by its last resolved address stands for
// its identity, and the entry is noted in SLC_leListIndex. False when it is not
// found (the address is then taken as received).
bool SLC_LeResolve(const uint8_t* address, uint8_t type, const uint8_t** identity, uint8_t* identity_type);
// 1 when filtering is off or the address (resolved) is in the white list.
uint32_t SLC_WhiteListAccepts(uint32_t enabled, const uint8_t* address, uint8_t type);
// 1 when the address (resolved) and its type are the peer's.
uint32_t SLC_PeerAddressMatches(const uint8_t* peer, uint8_t peer_type, const uint8_t* address, uint8_t type);

// --- Scan-request backoff --------------------------------------------------------------
struct SLC_LeBackoff {
  int8_t count;      // consecutive successes (+) or failures (-)
  uint16_t limit;    // upper limit, 1..256
  uint16_t backoff;  // requests to skip
};
// The upper limit's range, the scan-request backoff's own (no configuration
// item holds it): a scan starts at 1 (every scannable advertisement asked), two
// failures in a row double the limit up to 256, two successes halve it.
constexpr uint16_t SLC_LE_BACKOFF_LIMIT_MIN = 1, SLC_LE_BACKOFF_LIMIT_MAX = 256;
void SLC_LeScanBackoffStep(SLC_LeBackoff* b, uint32_t success);
void SLC_LeScanBackoffDraw(SLC_LeBackoff* b);
void SLC_LeScanBackoffUpdate(SLC_LeBackoff* b, uint32_t success);

// --- Advertising descriptors -----------------------------------------------------------
// The callbacks of descriptors 44 (no listening window), 45 and 53 (a listening
// window after the advertisement) and 46 (the SCAN_RSP).
void SLC_LeAdvChannelSetup(void);
uint32_t SLC_LeAdvTx(SLC_ActivityCtx* next);
uint32_t SLC_LeAdvTxListening(SLC_ActivityCtx* next);
uint32_t SLC_LeNoRx(SLC_ActivityCtx* next);
uint32_t SLC_LeAdvListen(SLC_ActivityCtx* next);
uint32_t SLC_LeScanRspTx(SLC_ActivityCtx* next);
uint32_t SLC_LeAdvFrameEnd(SLC_ActivityCtx* done);
uint32_t SLC_LeAdvertiserRx(SLC_ActivityCtx* done);
// Whether a CONNECT_REQ's link-layer data (22 bytes) can be followed: an interval
// and a transmit window above 0, a hop increment of 5 to 16, at least two used
// data channels. Any other request is ignored and advertising goes on.
bool SLC_LeConnectReqValid(const uint8_t lldata[22]);
// Statistics of the advertising frames: good receptions, SCAN_RSPs sent.
struct SLC_LeAdvStats {
  // receptions judged good, SCAN_RSPs programmed, CONNECT_REQs ignored and among them the invalid ones
  uint32_t good_rx, scan_rsp, ignored, invalid_connect;
};
extern SLC_LeAdvStats SLC_leAdvStats;

// --- Scanning ---------------------------------------------------------------------------
// A scan window record (0 scanning, 1 initiating).
struct SLC_LeScanRecord {
  uint16_t maximum, used, window, interval, length;  // slots
  uint8_t stop_early;
  SLC_DispatchJob* window_job;
  SLC_DispatchJob* init_job;
  uint32_t next_anchor, window_start, end_instant;  // ticks
  uint8_t running, current_channel, channel_setting, mode, next_channel;  // mode 0 passive, 1 active, 2 initiating
  uint8_t channels[3];  // 255: not enabled
  uint8_t pending;      // new parameters from the host, taken at the next window
  uint16_t pending_window, pending_interval;
  uint8_t pending_channel_setting, pending_mode;
  uint8_t filter_policy;  // bit 0: only white-listed advertisers
  uint8_t duplicates;     // answered advertisers are not asked again
  uint8_t test_override;  // every scannable advertisement is asked
  SLC_LeBackoff backoff;
  uint8_t requested[6], requested_type;  // the advertiser a SCAN_REQ went to
  uint8_t answered[8][7];
  uint8_t answered_count;
};
extern SLC_LeScanRecord SLC_leScan[2];
extern SLC_LeScanRecord* SLC_leActiveScan;  // the record of the running scan window
extern uint32_t SLC_leReportsDropped;
void SLC_LePlanScanWindow(SLC_DispatchJob* job, uint32_t clock, SLC_LeScanRecord* record);
void SLC_LeScanWindowEnd(SLC_LeScanRecord* record, uint32_t clock);
uint32_t SLC_LeScanWindow(SLC_DispatchJob* job);  // kinds 54, 56
uint32_t SLC_LeScanStop(SLC_DispatchJob* job);    // kind 47
uint32_t SLC_LeScanShouldRequest(SLC_LeScanRecord* r, uint8_t adv_type, uint8_t addr_type, const uint8_t* addr);
// An advertising report of the PDU just received into the LE report queue
// ({kind, 1, event type, address type, address, data length, data, RSSI, native
// clock}) with LLM event 19; 0 when dropped (data above 31 bytes, no buffer).
uint32_t SLC_LeBuildReport(uint8_t kind);
constexpr uint32_t SLC_LE_REPORT_POOL = BT_POOL_HCI_EVT_MEDIUM;  // 50-byte buffers
constexpr uint32_t SLC_LE_REPORT_EVENT = 19;
// Scanning descriptors 39 (passive), 40 (active), 41 (SCAN_REQ sent).
void SLC_LeScanChannelSetup(void);
uint32_t SLC_LeScanRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_LeScanRx(SLC_ActivityCtx* done);
uint32_t SLC_LeActiveScanRx(SLC_ActivityCtx* done);
uint32_t SLC_LeScanReqTx(SLC_ActivityCtx* next);
uint32_t SLC_LeScanRspRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_LeScanRspRx(SLC_ActivityCtx* done);
uint32_t SLC_LeScanFrameEnd(SLC_ActivityCtx* done);
uint32_t SLC_LeActiveScanFrameEnd(SLC_ActivityCtx* done);
uint32_t SLC_LeScanRspEnd(SLC_ActivityCtx* done);
void PFAL_LC_LeScanEntry(void);  // 0x50, the chain of mode 7

// --- LE tests -----------------------------------------------------------------------------
// The receiver test on the baseband: started on a radio channel (0-39, 2402 + 2k
// MHz), stopped with the count of packets received (register 0x374).
void PFAL_LC_StartLeTest(uint8_t channel);
uint16_t PFAL_LC_StopLeTest(void);
uint32_t SLC_LeTestStart(SLC_DispatchJob* job);  // kind 49
// Descriptors 51 (transmitter) and 52 (receiver).
void SLC_LeTestChannelSetup(void);
uint32_t SLC_LeTestTx(SLC_ActivityCtx* next);
uint32_t SLC_LeTestRx(SLC_ActivityCtx* next);
uint32_t SLC_LeTestRxDone(SLC_ActivityCtx* done);
uint32_t SLC_LeRxTestEnd(SLC_ActivityCtx* done);
struct SLC_LeTestCounters {
  uint32_t sent, windows, missed, errors;
};
extern SLC_LeTestCounters SLC_leTestCounters;
// The chain of mode 9 (entry 0x63) and its end.
void PFAL_LC_LeTestEntry(void);
void PFAL_LC_EndLeTest(uint32_t restore);

// --- The LE chain (mode 8) -------------------------------------------------------------
// The pre-event hook the LE descriptors install, run before each event.
typedef void (*PFAL_LC_LeHook)(void);
extern PFAL_LC_LeHook PFAL_LC_lePreEventHook;
void PFAL_LC_LeEventEntry(void);  // 0x61
void PFAL_LC_EndLeEvent(void);
void PFAL_LC_LeEventEnd(void);    // 0x62
// The coexistence manager's LE decisions as the chain asks them (a test may put
// its own in their place).
struct PFAL_LC_LeCoex {
  uint32_t (*check_priority)(uint32_t handle, uint32_t priority, uint32_t code);
  uint32_t (*check_priority_ex)(uint32_t handle, uint32_t priority, uint32_t code);
  void (*data_done)(uint32_t handle);
};
extern PFAL_LC_LeCoex PFAL_LC_leCoex;
// The frame interrupt's LE extension count (128 us steps added to the event timer).
extern uint16_t PFAL_LC_leExtension;
