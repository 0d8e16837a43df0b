// LE scanning in the frame engine: the scan window jobs (kinds 54 and 56, the
// stop 47) and their planning, the scanning descriptors (39 passive, 40 active
// listening, 41 SCAN_REQ sent and SCAN_RSP awaited), the judgement of what a
// scan window hears, and the advertising reports handed to the link manager.
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_le_conn.h"
#include "sys_db.h"
#include "sys_le_store.h"
#include "sys_util.h"

// Runs scan windows as jobs that post themselves again, and turns the packets heard into
// advertising reports. Entry 0 is the scanner's record and entry 1 the initiator's.
// SLC_LeScanWindow fills SLC_activity and picks the descriptor; the receive callbacks judge the
// packet and leave their verdict in SLC_frame.ack_next_tx; the frame end reads it, builds the
// report and calls SLC_LeScanWindowEnd, which plans the rest of the window or the next one. In an
// active scan, descriptor 41 puts the SCAN_REQ and SCAN_RSP between the two, and the window is
// planned again only after them.
SLC_LeScanRecord SLC_leScan[2];
// The record whose window ran last. record_of falls back on it when an activity names no record,
// and it may be null after a stop.
SLC_LeScanRecord* SLC_leActiveScan;
// Counts PDUs refused for their length; a report lost because the pool is empty is not counted.
uint32_t SLC_leReportsDropped;

namespace {
constexpr const char* kFile = "SLC_dispatcher";
constexpr uint32_t kItemCoexPriorities = 63, kItemScanDuty = 98;
constexpr uint8_t kCoexScan = 24;
constexpr uint8_t kAdvInd = 0, kAdvDirectInd = 1, kAdvNonconnInd = 2, kScanRsp = 4, kAdvScanInd = 6;

uint8_t item_byte(uint32_t item, uint32_t at) { return SLC_LeConfigByte(item, at); }
uint32_t wrap(uint32_t v) { return v & BT_CLOCK_MASK; }
bool after(uint32_t a, uint32_t b) { return SLC_LeClockAfter(a, b); }
SLC_ActivityCtx& next() { return SLC_activity; }
SLC_LeScanRecord* record_of(const SLC_ActivityCtx* a) {
  return a && a->ant_word < 2 ? &SLC_leScan[a->ant_word] : SLC_leActiveScan;
}
// Scan windows live in the queue of piconet record 3 (as the initiator's do):
// the wake planning reads the piconet queues, so a window after an idle gap
// wakes the baseband. They are timed on that piconet's clock.
BT_BufQueue* window_queue() { return SYS_DB_piconets[3] ? &SYS_DB_piconets[3]->jobs : &SLC_dispatcher.generic; }
// The next multiple of 4 ticks strictly after now: both 1000 and 1001 give 1004.
uint32_t frame_clock() { return (SYS_DB_GetPiconetClock(SYS_DB_piconets[3]) + 4) & BT_CLOCK_MASK & ~3u; }
bool good_packet() {
  const uint32_t st = pfal_bb_in(BB_RX_STATUS);
  // Both bits of 0x90 must be set and both bits of 0x44 clear.
  return (st & 0x90) == 0x90 && !(st & 0x44);
}
// The own address a directed advertisement must name (by its RxAdd).
bool addressed_to_us(const uint8_t* target, bool random) {
  // A random target can match only while the scanner itself uses a random address; a public one is
  // compared with the configured device address.
  if (random) return SLC_leOwn.scanner_type == 1 && std::memcmp(target, SLC_leOwn.scanner, 6) == 0;
  const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return own && std::memcmp(target, own, 6) == 0;
}
// An advertising PDU the scanner may report: its type, the filter policy, and
// for ADV_DIRECT_IND the target.
bool reportable(const SLC_LeScanRecord& r, const uint8_t* area) {
  const uint8_t h = SLC_frame.le_ant_rx;
  const uint8_t type = h & 0xF;
  if (type != kAdvInd && type != kAdvDirectInd && type != kAdvNonconnInd && type != kAdvScanInd) return false;
  if (SLC_frame.le_rx_length < 6) return false;
  // Bit 6 of the header is the sender's address type, bit 7 the target's. This call also resolves
  // a private address when the filter is on.
  if (!SLC_WhiteListAccepts(r.filter_policy & 1, area, h >> 6 & 1)) return false;
  // Exactly two addresses of 6 bytes: the advertiser's, then the target's.
  if (type == kAdvDirectInd) return SLC_frame.le_rx_length == 12 && addressed_to_us(area + 6, h >> 7 & 1);
  return true;
}
// Reads the header and points the frame at the receive area; the area.
uint8_t* take_header() {
  // Call this only after the status has passed, and before reading the header or length from
  // SLC_frame.
  SLC_frame.flags |= SLC_FF_PAYLOAD_OK;
  PFAL_LC_ReadLeAdvRxHeader();
  return PFAL_LC_SetLeRxArea();
}
// The window's share of the interval in percent (100 without an interval).
uint32_t duty_cycle(const SLC_LeScanRecord& r) { return r.interval ? r.window * 100u / r.interval : 100; }
bool answered(const SLC_LeScanRecord& r, const uint8_t* addr, uint8_t type) {
  for (uint32_t i = 0; i < r.answered_count && i < 8; ++i)
    if (r.answered[i][6] == type && std::memcmp(r.answered[i], addr, 6) == 0) return true;
  return false;
}
}  // namespace

// --- Reports -------------------------------------------------------------------------------
uint32_t SLC_LeBuildReport(uint8_t kind) {
  const uint8_t h = SLC_frame.le_ant_rx;
  const uint8_t type = h & 0xF;
  const uint32_t length = SLC_frame.le_rx_length;
  // What follows the address in a directed PDU is the target's address, not data, so it is
  // reported with none.
  const uint32_t data = type == kAdvDirectInd ? 0 : (length >= 6 ? length - 6 : 0);
  // Keeps the copy below within 31 bytes: length 37 carries 31 and passes, 38 is dropped.
  if (data > 31 || length < 6) {
    ++SLC_leReportsDropped;
    return 0;
  }
  uint8_t* buf = BT_BufGet(&BT_StaticPools[SLC_LE_REPORT_POOL]);
  if (!buf) return 0;
  uint8_t event_type = 5;
  // PDU types and report event types are numbered differently: PDU type 2 is reported as 3, and 6
  // as 2.
  switch (type) {
    case kAdvInd: event_type = 0; break;
    case kAdvDirectInd: event_type = 1; break;
    case kAdvNonconnInd: event_type = 3; break;
    case kScanRsp: event_type = 4; break;
    case kAdvScanInd: event_type = 2; break;
    default: break;
  }
  const uint8_t* area = PFAL_LC_LeRxArea();
  // A resolved address is reported as its identity.
  const uint8_t* addr = area;
  uint8_t addr_type = h >> 6 & 1;
  // An index at or above the count means that the filter resolved nothing, and the address goes
  // out as received.
  if (SLC_leListIndex < SYS_resolvList.count && SYS_resolvList.entries) {
    addr = SYS_resolvList.entries[SLC_leListIndex].identity;
    addr_type = SYS_resolvList.entries[SLC_leListIndex].identity_type;
  }
  uint32_t n = 0;
  // Layout: kind, 1, event type, address type, 6 address bytes, data length at offset 10, the
  // data, signal level, then the native clock, low byte first. The largest report takes 47 bytes.
  buf[n++] = kind;
  buf[n++] = 1;
  buf[n++] = event_type;
  buf[n++] = addr_type;
  for (uint32_t i = 0; i < 6; ++i) buf[n++] = addr[i];
  buf[n++] = static_cast<uint8_t>(data);
  for (uint32_t i = 0; i < data; ++i) buf[n++] = area[6 + i];
  buf[n++] = static_cast<uint8_t>(static_cast<int8_t>(PFAL_LC_ReadSignalLevel()));
  const uint32_t now = SYS_DB_GetNativeClock();
  for (uint32_t i = 0; i < 4; ++i) buf[n++] = static_cast<uint8_t>(now >> (8 * i));
  // The queue owns the buffer from here; it is queued before the event is raised, so the receiver
  // finds it.
  BT_BufQueuePut(buf, &BT_Queues[BT_Q_LE_REPORTS]);
  bt_llm_TriggerEvent(SLC_LE_REPORT_EVENT);
  return 1;
}

// --- Scan windows ---------------------------------------------------------------------------
void SLC_LePlanScanWindow(SLC_DispatchJob* job, uint32_t clock, SLC_LeScanRecord* r) {
  if (!job || !r) return;
  // Ticks since the window began, halved to slots, are charged against the window's maximum.
  r->used = static_cast<uint16_t>(r->used + wrap(clock - r->window_start) / 2);
  const uint32_t step = 2u * (r->interval ? r->interval : 1);
  while (!after(r->next_anchor, clock)) r->next_anchor = wrap(r->next_anchor + step);
  const uint32_t start = (clock + 4) & BT_CLOCK_MASK & ~3u;
  // The window goes on only if more than 4 slots are left and the next anchor is more than 16
  // ticks after the restart. Window 48 begun at 1000 and ended at 1020 has used 10 slots; with the
  // anchor at 1200 it restarts at 1024.
  if (r->used + 4u < r->maximum && after(wrap(r->next_anchor - 16), start)) {
    // The restart costs 4 slots of the window. In that example 14 are now used, 34 remain, and the
    // job lasts 68 ticks.
    r->used = static_cast<uint16_t>(r->used + 4);
    uint32_t length = r->maximum - r->used;
    // The cut ends the continued window 20 ticks before the next anchor, leaving room for the next
    // window's job.
    const uint32_t cut = wrap(r->next_anchor - 20 - start) / 2;
    if (cut < length) length = cut;
    r->length = static_cast<uint16_t>(length);
    job->instant = start;
    const bool init = r == &SLC_leScan[1];
    job->kind = init ? 57 : 56;
    job->duration = static_cast<uint16_t>(init ? 4 : 2 * length);
  } else {
    r->used = 0;
    job->instant = r->next_anchor;
    // New settings take effect at a window boundary, so a window under way keeps the ones it began
    // with.
    if (r->pending) {
      r->window = r->pending_window;
      r->interval = r->pending_interval;
      r->channel_setting = r->pending_channel_setting;
      r->mode = r->pending_mode;
      // The window must stay shorter than the interval: 100 of 100 becomes 99.
      if (r->window >= r->interval && r->interval) r->window = static_cast<uint16_t>(r->interval - 1);
      r->pending = 0;
    }
    r->length = r->maximum = r->window;
    if (r == &SLC_leScan[1]) {
      job->kind = 55;
      job->duration = 4;
    } else {
      job->kind = 54;
      // Rounded so that the job covers an odd number of slots: window 30 takes 62 ticks, 31 and 32
      // both take 66.
      job->duration = static_cast<uint16_t>(2 * (r->window + 1) + (r->window & 1 ? 2 : 0));
    }
  }
  job->priority = 4;
}

// Does nothing once the record has stopped, so a frame end that comes after SLC_LeScanStop cannot
// start the scan again. The job is taken off its queue before its instant changes.
void SLC_LeScanWindowEnd(SLC_LeScanRecord* r, uint32_t clock) {
  if (!r || !r->running || !r->window_job) return;
  SLC_DispatchJob* job = r->window_job;
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  SLC_LePlanScanWindow(job, clock, r);
  SLC_DispatcherPost(job, window_queue());
}

uint32_t SLC_LeScanWindow(SLC_DispatchJob* job) {
  const bool initiator = job->kind == 55 || job->kind == 57;
  SLC_LeScanRecord& r = SLC_leScan[initiator ? 1 : 0];
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  if (initiator) r.init_job = job;
  // A job the record no longer names, or one for a stopped record, is freed here and sets up no
  // activity.
  if (job != r.window_job || !r.running) {
    if (initiator) r.init_job = nullptr;
    BT_BufFree(SLC_JobBuf(job));
    return 0;
  }
  // A low-duty scan forgets the advertisers it answered at each new window, so
  // that they are asked again (the threshold is item 98's byte 0).
  if (job->kind == 54 && r.running == 1 && duty_cycle(r) <= item_byte(kItemScanDuty, 0)) r.answered_count = 0;
  const bool continuing = job->kind == 56 || job->kind == 57;
  // A continued window keeps the length SLC_LePlanScanWindow gave it; a new one starts with the
  // full window.
  if (!continuing) r.length = r.maximum = r.window;
  // Zero comes from a zero window or from a continuation cut down to nothing; planning again moves
  // on without an empty reception.
  if (r.length == 0) {
    SLC_LeScanWindowEnd(&r, wrap(SLC_currentClock + 4));
    return 0;
  }
  r.length = static_cast<uint16_t>(SLC_LeCapWindow(r.length));
  r.window_start = SLC_currentClock;
  r.end_instant = wrap(SYS_DB_GetPiconetClock(SYS_DB_piconets[3]) + 4 + 2u * r.length);
  // Only a new window changes channel; a continuation stays where it was listening.
  if (!continuing) (void)SYS_LeNextAdvChannel(r.current_channel, &r.current_channel, r.channels);
  SLC_ActivityCtx& a = SLC_activity;
  a.link = initiator ? SLC_leInit.link : nullptr;
  a.descriptor = &SLC_ActivityDescTable[initiator ? 42 : r.mode == 1 ? 40 : 39];
  a.piconet = SYS_DB_piconets[3];
  a.addressed_link = nullptr;
  a.params = nullptr;
  a.mode_flags = 0;
  // record_of reads this back to find the record in the callbacks.
  a.ant_word = initiator ? 1 : 0;
  for (uint8_t& b : a.le_bytes) b = 0;
  a.le_bytes[3] = r.current_channel;
  a.le_bytes[4] = 0xFF;
  a.ap.mode = 7;
  a.ap.coex_priority = item_byte(kItemCoexPriorities, 44);
  a.ap.coex_activity = kCoexScan;
  a.ap.per_frame = 0;
  SLC_activityPiconet = a.piconet;
  SLC_leActiveScan = &r;
  return 1;
}

uint32_t SLC_LeScanStop(SLC_DispatchJob* job) {
  if (!job) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return 0;
  }
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  SLC_LeScanRecord& r = SLC_leScan[job->kind_byte == 1 ? 1 : 0];  // the kind byte names the record
  // Cleared first, and window_job below, so that SLC_LeScanWindowEnd and a window job still to run
  // both find the scan over.
  r.running = 0;
  if (r.window_job) SLC_CancelJob(r.window_job);
  r.window_job = nullptr;
  if (SLC_leActiveScan == &r) SLC_leActiveScan = nullptr;
  (void)SLC_DispatcherPurge(&SLC_dispatcher.generic);
  BT_BufFree(SLC_JobBuf(job));
  return 0;
}

// Whether a scannable advertisement gets a SCAN_REQ: never for directed types;
// the backoff skips requests; an advertiser already answered counts as a success.
uint32_t SLC_LeScanShouldRequest(SLC_LeScanRecord* r, uint8_t adv_type, uint8_t addr_type, const uint8_t* addr) {
  if (adv_type == kAdvDirectInd || adv_type == kAdvNonconnInd) return 0;
  // The override skips both the backoff and the list of answered advertisers.
  if (r->test_override) return 1;
  // Counts scannable advertisements: a backoff of 3 passes over two and lets the third through. At
  // 0 it stays there until the next draw.
  if (r->backoff.backoff) --r->backoff.backoff;
  if (r->backoff.backoff) {
    // A low-duty scan may ignore what is left of the backoff, if bit 0 of the item's byte 1 allows
    // it.
    if (!(duty_cycle(*r) <= item_byte(kItemScanDuty, 0) && (item_byte(kItemScanDuty, 1) & 1))) return 0;
  }
  if (answered(*r, addr, addr_type)) {
    // Only the step: no new backoff is drawn, as no request was sent.
    SLC_LeScanBackoffStep(&r->backoff, 1);
    return 0;
  }
  return 1;
}

// --- Scanning descriptors ----------------------------------------------------------------
void SLC_LeScanChannelSetup(void) {
  const SYS_DB_PiconetRecord* p = next().piconet;
  if (p) {
    // Both operand words must be in place before the command that applies them.
    pfal_bb_out(BB_CLK_OPERAND, p->offset.clock);
    pfal_bb_out(BB_CLK_OPERAND + 4, p->offset.fraction);
    pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
  }
  PFAL_LC_SetupLeAdvCrc();
  PFAL_LC_lePreEventHook = PFAL_LC_SetupLeTx;
}

uint32_t SLC_LeScanRxSetup(SLC_ActivityCtx* a) {
  const SLC_LeScanRecord* r = record_of(a);
  PFAL_LC_SetupLeAdvRx(a);
  pfal_bb_out_masked(BB_RX_CTRL, 0x03, 0x03);
  // The callbacks get this copy as their finished activity, so SLC_activity is free to take the
  // next descriptor.
  SLC_frame.snapshot = SLC_activity;
  // Clears the last status, so that a window that hears nothing is not judged by an old packet.
  pfal_bb_out(BB_RX_STATUS, 0);
  const uint32_t slots = r && r->window ? r->window : 0;
  // Microseconds, 625 to a slot: window 48 gives 30000. Without a record or window it is the
  // shortest, 1.
  pfal_bb_out(BB_RX_WINDOW, slots ? 625 * slots : 1);
  return 1;
}

uint32_t SLC_LeScanRx(SLC_ActivityCtx* done) {
  SLC_LeScanRecord* r = record_of(done);
  // Verdict and list index are reset before the packet is judged, so a silent or bad reception
  // yields no report and no identity from an earlier one.
  SLC_frame.ack_next_tx = 0;
  SLC_leListIndex = SLC_LE_NO_LIST_INDEX;
  if (r && good_packet()) {
    const uint8_t* area = take_header();
    if (reportable(*r, area)) SLC_frame.ack_next_tx = 1;
  }
  return 0;
}

uint32_t SLC_LeActiveScanRx(SLC_ActivityCtx* done) {
  SLC_LeScanRecord* r = record_of(done);
  (void)SLC_LeScanRx(done);
  if (!r || !SLC_frame.ack_next_tx) return 0;
  const uint8_t* area = PFAL_LC_LeRxArea();
  const uint8_t h = SLC_frame.le_ant_rx;
  if (SLC_LeScanShouldRequest(r, h & 0xF, h >> 6 & 1, area)) {
    // Kept to check that the SCAN_RSP comes from the advertiser that was asked.
    std::memcpy(r->requested, area, 6);
    r->requested_type = h >> 6 & 1;
    next().descriptor = &SLC_ActivityDescTable[41];
    return 1;
  }
  // No request follows, but ack_next_tx stays set, so the frame end still reports the
  // advertisement.
  pfal_bb_out(BB_ABORT, 1);
  return 0;
}

uint32_t SLC_LeScanReqTx(SLC_ActivityCtx*) {
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  (void)PFAL_LC_BuildScanReq();
  pfal_bb_out_masked(0x37C, 0x04, 0x04);
  PFAL_LC_lePreEventHook = PFAL_LC_SetupLeTx;
  return 1;
}

uint32_t SLC_LeScanRspRxSetup(SLC_ActivityCtx*) {
  PFAL_LC_SetupLeScanRxLong();
  pfal_bb_out_masked(BB_RX_CTRL, 0x03, 252);
  pfal_bb_out(BB_RX_STATUS, 0);
  // The copy now carries descriptor 41, set by SLC_LeActiveScanRx.
  SLC_frame.snapshot = SLC_activity;
  return 1;
}

uint32_t SLC_LeScanRspRx(SLC_ActivityCtx* done) {
  SLC_LeScanRecord* r = record_of(done);
  const uint32_t st = pfal_bb_in(BB_RX_STATUS);
  bool ok = false;
  SLC_leListIndex = SLC_LE_NO_LIST_INDEX;
  if ((st & 0x90) == 0x90) {
    SLC_frame.flags = static_cast<uint16_t>((SLC_frame.flags | SLC_FF_RX_RAN) & ~SLC_FF_PAYLOAD_OK);
    if (!(st & 0x44)) {
      const uint8_t* area = take_header();
      const uint8_t h = SLC_frame.le_ant_rx;
      // A SCAN_RSP from another advertiser, or one with the other address type, counts as none.
      ok = r && (h & 0xF) == kScanRsp && SLC_frame.le_rx_length >= 6 && std::memcmp(area, r->requested, 6) == 0 &&
           (h >> 6 & 1) == r->requested_type;
    }
  }
  SLC_frame.ack_next_tx = ok ? 1 : 0;
  // Silence or a wrong answer counts as a failure; either way a new backoff is drawn.
  if (r) SLC_LeScanBackoffUpdate(&r->backoff, ok ? 1 : 0);
  if (!ok) return 0;
  SLC_frame.rx_armed = 1;
  PFAL_LC_SetEventEndRequest(1);
  return 1;
}

// Frame ends: the report of what was heard, then the window goes on.
uint32_t SLC_LeScanFrameEnd(SLC_ActivityCtx* done) {
  // SLC_LeScanRx leaves the verdict at 0 when nothing reportable was heard; the window goes on in
  // both cases.
  if (SLC_frame.ack_next_tx) (void)SLC_LeBuildReport(1);
  SLC_LeScanWindowEnd(record_of(done), frame_clock());
  return 0;
}

uint32_t SLC_LeActiveScanFrameEnd(SLC_ActivityCtx* done) {
  // A SCAN_REQ follows (the next descriptor is 41): the advertisement is
  // reported with the SCAN_RSP's frame end; otherwise it is reported now and the
  // window goes on.
  if (next().descriptor == &SLC_ActivityDescTable[41]) {
    // The advertisement is reported here, ahead of the SCAN_RSP's own report. The window is not
    // planned again on this path; SLC_LeScanRspEnd does that.
    if (SLC_frame.ack_next_tx) (void)SLC_LeBuildReport(1);
    return 0;
  }
  return SLC_LeScanFrameEnd(done);
}

uint32_t SLC_LeScanRspEnd(SLC_ActivityCtx* done) {
  SLC_LeScanRecord* r = record_of(done);
  if (SLC_frame.rx_armed && SLC_frame.ack_next_tx) {
    // SLC_LeScanRspRx reset the list index and ran no filter, so the address is resolved here for
    // its effect on SLC_leListIndex, which SLC_LeBuildReport reads; the identity outputs are not
    // used.
    if (SYS_resolvList.resolution_enabled) {
      const uint8_t* identity = nullptr;
      uint8_t identity_type = 0;
      (void)SLC_LeResolve(PFAL_LC_LeRxArea(), SLC_frame.le_ant_rx >> 6 & 1, &identity, &identity_type);
    }
    // An advertiser is remembered only once its response was really queued, so a lost report
    // leaves it to be asked again. The list holds 8; later ones are not remembered.
    if (SLC_LeBuildReport(1) && r && r->duplicates && !answered(*r, r->requested, r->requested_type) &&
        r->answered_count < 8) {
      std::memcpy(r->answered[r->answered_count], r->requested, 6);
      r->answered[r->answered_count++][6] = r->requested_type;
    }
  }
  // Runs with or without a response, since otherwise the window job would not be posted again and
  // the scan would stop.
  SLC_LeScanWindowEnd(r, frame_clock());
  return 0;
}
