// The inquiry scan: the scan job (kind 13) with its windows on the scan anchor,
// the continuation of a window a protected job shortened, the random backoff after
// a response, the coexistence manager's activity report; the window and its FHS
// response (descriptor 19) and the extended inquiry response that follows it
// (descriptor 38).
#include "slc_scan.h"

#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_trace.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_scan_jobs.h"
#include "pfal_lc.h"
#include "pfal_lc_fhs.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "pfal_rm_hw.h"
#include "slc_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_inquiry.h"
#include "slc_notify.h"
#include "sys_db.h"
#include "sys_hop.h"
#include "sys_util.h"

// Runs the inquiry scan as one job that keeps re-posting itself. SLC_InquiryScanWindow takes the
// job when it is due and fills the activity, then the descriptor 19 handlers tune, listen and
// judge what was heard. Without an ID, SLC_InquiryScanRxDone ends the window through
// SLC_InquiryScanEnd, which plans the next one; with an ID, SLC_InquiryScanTx answers and
// SLC_InquiryScanBackoff posts the same job at a random later instant. SLC_inquiryScanAct carries
// the anchor and used slots between windows, and the low two bits of PFAL_LC_state.scan_flags pass
// the extended response decision from handler to handler.
SLC_ScanActivity SLC_inquiryScanAct;
SLC_ScanCoex SLC_inquiryScanCoex;
SLC_ScanStats SLC_inquiryScanStats;
SLC_ScanActivity* SLC_activeScan;
uint8_t SLC_scanResponseFlag;

namespace {
constexpr uint32_t kItemCoexPriorities = 63, kItemCoexLevels = 53;
constexpr uint32_t kInquiryScanActivity = 0x20000;
constexpr uint8_t kKindInquiryScan = 13;
constexpr uint8_t kNotifyInquiryResponse = 159;
constexpr uint32_t kGiacLap = 0x9E8B33;
// The bytes of kGiacLap, least significant first, with the upper address part zero.
constexpr uint8_t kGiac[6] = {0x33, 0x8B, 0x9E, 0, 0, 0};
constexpr uint8_t kLlidStart = 2;
constexpr uint32_t kPriorityByteScan = 11, kPriorityByteEir = 13;

uint8_t item_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p ? p[at] : 0;
}
SYS_DB_PiconetRecord* own_piconet() { return SYS_DB_piconets[SYS_DB_PICONETS - 1]; }
// Falls back to the native clock when the last piconet slot is empty.
uint32_t own_clock() {
  const SYS_DB_PiconetRecord* p = own_piconet();
  return p ? SYS_DB_GetPiconetClock(p) : PFAL_LC_GetNativeClock();
}
// Rounds down to a frame of 4 ticks (two slots) inside the clock's range: 0x1239 gives 0x1238.
uint32_t frame_floor(uint32_t clock) { return clock & BT_CLOCK_MASK & ~3u; }

// The job leaves its queue and the activity before its buffer is freed, so neither keeps a pointer
// to freed memory.
void forget(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  if (SLC_inquiryScanAct.job == job) SLC_inquiryScanAct.job = nullptr;
  BT_BufFree(SLC_JobBuf(job));
}

void report(bool on) {
  SLC_ScanCoex& c = SLC_inquiryScanCoex;
  c.reported = on ? 1 : 0;
  CxM_DP_btActivityUpdate(kInquiryScanActivity, on ? 1 : 0);
}

// The scan job that is still the link manager's: the one the windows serve.
bool is_scan_job(const SLC_DispatchJob* job) {
  // A job the link manager has withdrawn or replaced fails the pointer comparison, even if its
  // kind is still 13.
  return job && job == LLM_inquiryScanRec.job && job->kind == kKindInquiryScan;
}

// The job has one queued_in, so it must leave its present queue before it is posted to another.
void post_generic(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  SLC_dispatcher.rr_wraps = 0;
  SLC_DispatcherPost(job, &SLC_dispatcher.generic);
}

// The 0x164 word of a scan response: the priority in bits 10 and up (level byte 6
// when it is 0), 0x4043 and the level byte 3.
void response_word(uint8_t priority) {
  pfal_bb_out(BB_COEX_WORD, PFAL_LC_CoexBase(priority, false) | 0x4043 | PFAL_LC_CoexLevel(3));
}
}  // namespace

// Overrides the connection inputs so that the channel depends on the address and the 5-bit phase x
// alone; x = 33 counts as 1.
uint8_t SLC_ScanChannel(uint32_t address, uint32_t x) {
  SYS_HopInputs in = SYS_HopConnectionInputs(address, 0, 79);
  in.x = static_cast<uint8_t>(x & 0x1F);
  in.y1 = 0;
  in.y2 = 0;
  in.f = 0;
  return SYS_HopBank(SYS_HopIndex(in, 79));
}

// --- Jobs ---------------------------------------------------------------------------------------

void SLC_ScanTakeJob(SLC_ScanActivity* s, SLC_ScanCoex* c, SLC_DispatchJob* job) {
  // The same job coming back keeps its anchor and used slots; without this test a shortened window
  // could not go on.
  if (s->job == job) return;
  // A new scan: its first window is on the job's instant.
  *s = SLC_ScanActivity{};
  s->job = job;
  s->anchor = job->instant;
  c->reported = 0;
  c->gating_state = 1;
}

// Moves the anchor to the first grid point strictly after the clock; one still ahead stays. With
// anchor 0x1000, period 0x1000 and clock 0x3FFF, past is 0x2FFF, so three periods are added and
// the result is 0x4000. The masks carry this across the clock's wrap.
void SLC_ScanAdvanceAnchor(SLC_ScanActivity* s, SLC_ScanCoex* c, uint32_t period, uint32_t clock) {
  if (period && BT_ClockAtOrAfter(clock, s->anchor)) {
    const uint32_t past = (clock - s->anchor) & BT_CLOCK_MASK;
    s->anchor = (s->anchor + (past / period + 1) * period) & BT_CLOCK_MASK;
  } else if (!period) {
    // Without a period there is no grid and no division: clock 0x1235 gives the next frame,
    // 0x1238.
    s->anchor = frame_floor(clock + 4);
  }
  c->gating_state = 1;
}

// Fills in the job but does not post it; the caller does.
void SLC_PlanInquiryScan(SLC_DispatchJob* job, uint32_t clock) {
  if (!job) return;
  SLC_ScanActivity& s = SLC_inquiryScanAct;
  SLC_ScanCoex& c = SLC_inquiryScanCoex;
  job->kind = kKindInquiryScan;
  job->priority = 3;
  job->duration = 4;
  // A complete window (18 of 18 slots) starts over on the anchor grid, while 6 of 18 counts as
  // shortened.
  if (s.w.used >= s.w.maximum) s.w.used = 0;
  if (s.w.used) {
    // A window a protected job shortened goes on at once.
    job->instant = frame_floor(clock + 4);
    return;
  }
  // The next anchor past the clock, by whole periods of the interval's sub-window.
  const uint32_t divisor = c.divisor ? c.divisor : 1;
  // The interval is in slots and the clock in half slots, hence the factor 2. Interval 0x800 with
  // divisor 2 gives a period of 0x800 ticks.
  SLC_ScanAdvanceAnchor(&s, &c, 2u * s.interval / divisor, clock);
  job->instant = s.anchor;
}

uint32_t SLC_InquiryScanWindow(SLC_DispatchJob* job) {
  SLC_ScanActivity& s = SLC_inquiryScanAct;
  SLC_ScanCoex& c = SLC_inquiryScanCoex;
  if (!is_scan_job(job)) {
    forget(job);
    return 0;
  }
  // Must come before the interval and window are stored, because taking a new job clears the whole
  // activity. Both are read again for each window, so a changed setting applies from the next one.
  SLC_ScanTakeJob(&s, &c, job);
  s.interval = SYS_DB_inquiryScan.interval;
  s.w.base = SYS_DB_inquiryScan.window;
  s.w.mode = 0;
  // State 2, left by a backoff, keeps the window after a response out of this count.
  if (c.gating_state == 1) ++SLC_inquiryScanStats.windows;
  SLC_activeScan = &s;
  SLC_SizeScanWindow(&s.w);
  SLC_ActivityCtx& a = SLC_activity;
  a.link = nullptr;
  a.piconet = own_piconet();
  a.descriptor = &SLC_ActivityDescTable[SLC_DESC_INQUIRY_SCAN];
  a.params = nullptr;
  a.ap.mode = 2;
  a.ap.coex_priority = SLC_coexAlign.mode ? 3 : item_byte(kItemCoexPriorities, kPriorityByteScan);
  a.ap.coex_activity = 11;
  SLC_scheduler.commit_pending = 1;
  // Taking a new job cleared the flag, so its first window reports the activity again.
  if (!c.reported) report(true);
  SYS_DB_MarkMasterLinks();
  return 1;
}

void SLC_InquiryScanEnd(uint32_t clock) {
  SLC_ScanActivity& s = SLC_inquiryScanAct;
  SLC_ScanCoex& c = SLC_inquiryScanCoex;
  // Tested before planning, which sets a full window's used count back to 0. A shortened window
  // keeps the report on until its remainder has run.
  if (s.w.used >= s.w.maximum && c.reported) report(false);
  SLC_DispatchJob* job = s.job;
  // Cleared only if it still points here, so another scan's entry is left alone.
  if (SLC_activeScan == &s) SLC_activeScan = nullptr;
  if (!is_scan_job(job)) {
    // A withdrawn scan: its emptied job is freed where it waits.
    s.job = nullptr;
    return;
  }
  SLC_PlanInquiryScan(job, clock);
  if ((PFAL_LC_traceFlags & 1) && item_byte(kItemCoexPriorities, 3) == 1)
    PF_DBG_Printf(2, "Inquiry scan at 0x%x", job->instant);
  post_generic(job);
  const uint32_t divisor = c.divisor ? c.divisor : 1;
  // Cycles through 0 to divisor - 1; a divisor of 0 counts as 1 and keeps it at 0.
  c.sub_window = static_cast<uint8_t>((c.sub_window + 1) % divisor);
}

// Drops what is left of the window and re-posts the job. The anchor stays as it was, so later
// windows return to the same grid, and the coexistence report stays on meanwhile.
void SLC_InquiryScanBackoff(uint32_t clock) {
  SLC_ScanActivity& s = SLC_inquiryScanAct;
  s.w.next_job = nullptr;
  s.w.used = 0;
  SLC_DispatchJob* job = s.job;
  if (!job) {
    PFAL_DBG_Fault("SLC_Schedule", __LINE__);
    return;
  }
  if (!is_scan_job(job)) {
    s.job = nullptr;
    return;
  }
  // A random 0 to 1023 slots before the scan answers again.
  const uint32_t slots = SYS_Lfsr16Next(&SLC_scheduler.lfsr) & 0x3FF;
  SLC_inquiryScanStats.last_backoff_slots = slots;
  ++SLC_inquiryScanStats.backoffs;
  // Two ticks per slot, rounded down to a frame: clock 0x1003 and 5 slots give 0x100D, so the job
  // is due at 0x100C.
  job->instant = frame_floor(clock + 2 * slots);
  job->duration = 4;
  SLC_inquiryScanCoex.gating_state = 2;
  post_generic(job);
  SLC_postedFlag = 1;
}

// Only withdraws the report and the pointer; the job's buffer is neither dequeued nor freed here.
// Null or any other job is ignored.
void SLC_InquiryScanCancel(SLC_DispatchJob* job) {
  SLC_ScanActivity& s = SLC_inquiryScanAct;
  if (!job || job != s.job) return;
  if (SLC_inquiryScanCoex.reported) report(false);
  s.job = nullptr;
}

// --- Set-ups ------------------------------------------------------------------------------------

void PFAL_LC_SetupInquiryScanWindow(void) {
  PFAL_LC_SetAddress(kGiac);
  pfal_bb_out(BB_MODE, 0x20);
  pfal_bb_out_masked(BB_RX_CTRL, 0x41, 0x01);
  // The scan phase is bits 12 to 16 of the native clock, so it changes every 4096 ticks (1.28 s).
  uint32_t x = PFAL_LC_GetNativeClock() >> 12 & 0x1F;
  // The interlaced window listens half the 32 phases away: 20 becomes 4.
  if (SLC_inquiryScanAct.interlaced) x = (x + 16) & 0x1F;
  PFAL_LC_SetChannel(SLC_ScanChannel(SYS_HopAddress(kGiac), x));
}

void PFAL_LC_SetupInquiryScanListen(void) {
  PFAL_LC_ProgramRxSyncWord(SYS_DB_inquiryAccessCode.sync_word);
  PFAL_RM_HW_SeqWrite(0);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, 0x48);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
}

// --- Descriptor 19: the window and its FHS response ----------------------------------------------

void SLC_InquiryScanChannelSetup(void) { PFAL_LC_SetupInquiryScanWindow(); }

uint32_t SLC_InquiryScanRxSetup(SLC_ActivityCtx*) {
  const SLC_ScanActivity& s = SLC_inquiryScanAct;
  // An extended inquiry response follows the FHS when the own one is on.
  const uint8_t* features = LLM_getLocalFeatures();
  // Needs the local feature bit, a non-zero length and at least one stored block.
  const bool eir = features && (features[6] & 0x01) && LLM_hciSettings.eir_length && LLM_eir.count;
  // Both bits are cleared first so that nothing remains from an earlier response.
  PFAL_LC_state.scan_flags = static_cast<uint8_t>((PFAL_LC_state.scan_flags & ~3u) | (eir && s.w.length ? 1 : 0));
  // 625 microseconds per slot: 18 slots give 11250, and a length of 0 still opens one slot.
  pfal_bb_out(BB_RX_WINDOW, 625u * (s.w.length ? s.w.length : 1));
  PFAL_LC_SetupInquiryScanListen();
  SLC_ArmWindowEnd();
  return 1;
}

uint32_t SLC_InquiryScanRxDone(SLC_ActivityCtx*) {
  SLC_ScanActivity& s = SLC_inquiryScanAct;
  // Counted before either exit, since SLC_InquiryScanEnd compares it with the maximum.
  s.w.used = static_cast<uint16_t>(s.w.used + s.w.length);
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  // Both status bits must be set; one alone counts as no ID heard.
  if ((status & 0x90) != 0x90) {
    PFAL_LC_SetupScanEnd();
    // The master frame is scheduled in the piconet's clock but the scan job in the native clock,
    // so each instant is taken from its own clock.
    const uint32_t at = frame_floor(own_clock() + 4);
    SLC_InquiryScanEnd(frame_floor(PFAL_LC_GetNativeClock() + 4));
    SLC_ScheduleMasterFrame(at);
    return 0;
  }
  SLC_frame.flags |= SLC_FF_RX_RAN;
  ++SLC_inquiryScanStats.ids_received;
  // Room for the extended inquiry response before the piconet's next job.
  const SYS_DB_PiconetRecord* p = own_piconet();
  const SLC_DispatchJob* next = p && p->jobs.head ? SLC_Job(p->jobs.head) : nullptr;
  if (next && (PFAL_LC_state.scan_flags & 3)) {
    const uint32_t eir_slots = SLC_PacketTypeTable[0][LLM_hciSettings.eir_packet_type & 0xF].slots;
    // In ticks: a one-slot packet needs 2 + 6 = 8.
    const uint32_t need = 2 * eir_slots + 6;
    const uint32_t clock = own_clock();
    // An instant already reached counts as 0; the masked subtraction alone would turn it into a
    // huge distance.
    const uint32_t ahead = BT_ClockAtOrAfter(clock, next->instant) ? 0 : (next->instant - clock) & BT_CLOCK_MASK;
    BT_Clock now;
    PFAL_LC_GetNativeClockTime(&now);
    // For a need of 8, a job 7 ticks ahead drops the extended response, and at exactly 8 the
    // fraction of the current tick decides. From 9 to 14 the response stays but bit 1 is cleared,
    // so SLC_EirTx schedules the next master frame itself. From 15 on the flags are left as they
    // are.
    if (ahead < need || (ahead == need && now.fraction > 1088))
      PFAL_LC_state.scan_flags = static_cast<uint8_t>(PFAL_LC_state.scan_flags & ~3u);
    else if (ahead <= need + 6)
      PFAL_LC_state.scan_flags = static_cast<uint8_t>(PFAL_LC_state.scan_flags & ~2u);
  }
  return 1;
}

uint32_t SLC_InquiryScanTx(SLC_ActivityCtx* next) {
  // Read before the FHS is programmed; the register holds the channel plus 2.
  const uint8_t channel = static_cast<uint8_t>(pfal_bb_in(BB_CURRENT_CHANNEL) - 2);
  PFAL_LC_SendFhsInquiry();
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  // The response goes out on the channel of the ID it answers.
  PFAL_LC_SetChannel(channel);
  const uint8_t priority = SLC_coexAlign.mode ? 7 : (next ? next->ap.coex_priority : 0);
  response_word(priority);
  ++SLC_inquiryScanStats.responses;
  SLC_InquiryScanBackoff(PFAL_LC_GetNativeClock());
  pfal_bb_out(BB_SLOT_COUNT, 0);
  // With bit 0 set, the extended response comes first and the master frame is left to SLC_EirTx.
  // Adding 3 before the floor rounds up to a frame: 0x1001 gives 0x1004, while 0x1000 stays.
  if (!(PFAL_LC_state.scan_flags & 1)) SLC_ScheduleMasterFrame(frame_floor(own_clock() + 3));
  SLC_NotifyLinkManager(kNotifyInquiryResponse, kGiacLap, 0);
  return 1;
}

// --- Descriptor 38: the extended inquiry response after the FHS ------------------------------------

uint32_t SLC_EirTx(SLC_ActivityCtx* next) {
  const uint8_t priority = SLC_coexAlign.mode ? 7 : (next ? next->ap.coex_priority : 0);
  response_word(priority);
  // Empties the list first, as the entries below are appended in order.
  SLC_TxScatterClear();
  for (uint32_t i = 0; i < 8; ++i)
    out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, SYS_DB_inquiryAccessCode.sync_word[i]);
  (void)SLC_TxScatterAdd(8, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_ACCESS_CODE));
  const uint8_t type = LLM_hciSettings.eir_packet_type & 0xF;
  PFAL_LC_ProgramTxPacket(type, 0, 0, 0, 0);
  // The EIR blocks into the transmit area, one scatter entry each, never past
  // the 240 bytes of the EIR nor the packet's room.
  const uint32_t room = SLC_PacketTypeTable[0][type].max_payload;
  const uint32_t limit = room < PFAL_LC_EIR_BYTES ? room : PFAL_LC_EIR_BYTES;
  // The shares are worked out before any copying because the payload header needs their total.
  uint32_t take[LLM_EIR_CHUNKS] = {};
  uint32_t total = 0;
  for (uint32_t i = 0; i < LLM_eir.count && i < LLM_EIR_CHUNKS; ++i) {
    const uint32_t n = LLM_eir.chunk[i] ? LLM_eir.length[i] : 0;
    // Clips to the room left: with a limit of 17, two blocks of 10 give 10 and 7. The total cannot
    // pass the limit, so the subtraction does not wrap.
    take[i] = n < limit - total ? n : limit - total;
    total += take[i];
  }
  PFAL_LC_ProgramTxPayloadHeader(total, 0, kLlidStart);
  (void)SLC_TxScatterAdd(4, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_TX_PAYLOAD_HEADER));
  uint32_t at = BB_XM_TX_DATA;
  for (uint32_t i = 0; i < LLM_EIR_CHUNKS; ++i) {
    // An empty share gets no scatter entry and leaves the write position alone, so the data stays
    // contiguous.
    if (!take[i]) continue;
    for (uint32_t k = 0; k < take[i]; ++k) out_byte(PFAL_BB_EXCHANGE + at + k, LLM_eir.chunk[i][k]);
    if (!SLC_TxScatterAdd(static_cast<uint16_t>(take[i]),
                          reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + at)))
      break;
    at += take[i];
  }
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  ++SLC_inquiryScanStats.eir_sent;
  if (!(PFAL_LC_state.scan_flags & 2)) SLC_ScheduleMasterFrame(frame_floor(own_clock() + 3));
  return SLC_PacketTypeTable[0][type].slots;
}

uint32_t SLC_EirTxRxSetup(SLC_ActivityCtx*) { return 1; }
