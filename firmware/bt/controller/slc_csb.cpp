// The connectionless slave broadcast and synchronization train (see slc_csb.h).
#include "slc_csb.h"

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "llm_csb.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_inquiry.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_util.h"

// Schedules and builds the controller's own broadcast and synchronization train frames. A job
// function runs at its instant, claims SLC_activity when a frame is to go out, sets the job's next
// instant and posts it again; returning 1 means a frame follows, 0 means none. The frame functions
// then program the baseband, copy the packet into exchange memory and list its pieces for
// transmission. Both halves share LLM_csb and LLM_syncTrain, so a frame function sees instants and
// a marker its job has already advanced.
uint32_t SLC_csbCipherWords[3];
uint8_t SLC_csbFlags;
SLC_CsbStats SLC_csbStats;

namespace {
constexpr const char* kFile = "SLC_dispatcher";
constexpr uint8_t kDescBroadcast = 60, kDescTrain = 61;
constexpr uint8_t kPrioBroadcast = 43, kPrioTrain = 42, kCoexCode = 3;
constexpr uint8_t kNotifyTrainEnd = 157, kNotifyBroadcastTiming = 158;
constexpr uint32_t kEvent4 = 0x10;
constexpr uint32_t kOpTrainTx = 0x61, kOpTrainRx = 0x62;
constexpr uint8_t kTypeDm3 = 10, kLlidStart = 2;
constexpr uint32_t kRegCipher0 = 0x07C;
// Broadcast data may fill exchange memory only up to the FHS area, because the train payload is
// built there.
constexpr uint32_t kDataAt = BB_XM_TX_DATA, kDataEnd = BB_XM_FHS;

// The last piconet slot, which can be null; most users test the result before reading through it.
SYS_DB_PiconetRecord* own_piconet() { return SYS_DB_piconets[SYS_DB_PICONETS - 1]; }

// The buffer leaves its queue before it is freed, otherwise the queue would still link to released
// memory. The constant 0 lets a job function free its job and report "no frame" in one return.
uint32_t free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return 0;
}

// Callers store the new job->instant first. The job is unlinked from any queue it is still in, so
// that it is never linked twice.
void post_own(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  if (SYS_DB_PiconetRecord* p = own_piconet()) SLC_DispatcherPost(job, &p->jobs);
}

// SLC_activity is reused from one activity to the next, so the link fields are cleared: these
// frames belong to the piconet and to no link.
void activity(uint8_t descriptor, uint8_t priority) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = nullptr;
  a.addressed_link = nullptr;
  a.params = nullptr;
  a.piconet = own_piconet();
  a.descriptor = &SLC_ActivityDescTable[descriptor];
  a.ap.mode = 0;
  a.ap.coex_priority = priority;
  a.ap.coex_activity = kCoexCode;
}

// The next instant advanced by whole intervals until it lies after the clock.
uint32_t past(uint32_t instant, uint16_t interval_slots, uint32_t clock) {
  // Instants count clock ticks, two per slot. With instant 100, interval 10 and clock 145, the
  // step is 20 and the result 160; a clock equal to the instant also moves it on. A zero interval
  // would never advance, so it yields clock + 4 instead.
  const uint32_t step = 2u * interval_slots;
  if (!step) return (clock + 4) & BT_CLOCK_MASK;
  while (BT_ClockAtOrAfter(clock, instant)) instant = (instant + step) & BT_CLOCK_MASK;
  return instant;
}

// Slots of a basic-rate packet TYPE.
uint32_t type_slots(uint8_t type) { return SLC_PacketTypeTable[0][type & 0xF].slots; }

// Must come first in each frame, since it empties the scatter list before adding the 8 sync word
// bytes. Without a piconet the list stays empty of an access code.
void access_code_entry() {
  SLC_TxScatterClear();
  const SYS_DB_PiconetRecord* p = SLC_activity.piconet ? SLC_activity.piconet : own_piconet();
  if (!p) return;
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, p->access_code.sync_word[i]);
  (void)SLC_TxScatterAdd(8, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_ACCESS_CODE));
}
void payload_header_entry(uint32_t length, uint32_t llid) {
  PFAL_LC_ProgramTxPayloadHeader(length, 0, llid);
  (void)SLC_TxScatterAdd(4, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_TX_PAYLOAD_HEADER));
}
// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void put32(uint32_t at, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) out_byte(PFAL_BB_EXCHANGE + at + i, static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

// --- Jobs ---------------------------------------------------------------------------------------

uint32_t SLC_CsbTransmit(SLC_DispatchJob* job) {
  LLM_CsbRecord& c = LLM_csb;
  if (job != c.job) {
    // With no current job, a leftover one is an expected end and is freed quietly; a fault is
    // raised only when another job is current.
    if (c.job) PFAL_DBG_Fault(kFile, __LINE__);
    return free_job(job);
  }
  const uint32_t clock = SLC_currentClock;
  // Only an exact match transmits. A job that runs late skips that broadcast, and the instant
  // still catches up in whole intervals, keeping its phase.
  const bool now = (c.next_instant & BT_CLOCK_MASK) == clock;
  if (now) activity(kDescBroadcast, kPrioBroadcast);
  c.next_instant = past(c.next_instant, c.interval, clock);
  job->instant = c.next_instant;
  post_own(job);
  return now ? 1 : 0;
}

uint32_t SLC_SyncTrainEvent(SLC_DispatchJob* job) {
  LLM_SyncTrainParams& t = LLM_syncTrain;
  if (job != t.job) PFAL_DBG_Fault(kFile, __LINE__);
  const uint32_t clock = SLC_currentClock;
  // Checked before anything else, so no train packet starts at or after the end instant. The link
  // manager is told and the job is not posted again.
  if (BT_ClockAtOrAfter(clock, t.end_instant)) {
    SLC_NotifyLinkManager(kNotifyTrainEnd, 0, 0);
    return free_job(job);
  }
  uint16_t next_duration = 0;
  // Too little time before the next job: the same step is tried again 4 ticks later, with the
  // marker untouched so that no channel is skipped.
  if (SLC_TimeToNextJob(0, &next_duration) < job->duration) {
    job->instant = (clock + 4) & BT_CLOCK_MASK;
    post_own(job);
    return 0;
  }
  // The marker cycles 0, 1, 2 and picks the channel of the frame about to be sent. Packets 0 and 1
  // are followed after one job duration; after packet 2 the next group of three is scheduled.
  t.marker = static_cast<uint8_t>(t.marker >= 2 ? 0 : t.marker + 1);
  if (t.marker == 2) {
    uint32_t next = past(t.first_instant, t.interval, clock);
    if (t.delay) {
      // Adds a random 0 to delay slots, then rounds down to a multiple of 4 ticks: 1000 with a
      // draw of 5 slots gives 1010, then 1008. The shifted start is stored, so the next interval
      // counts from it.
      next = (next + 2u * (SYS_Lfsr16Next(&SYS_leLfsrState) % (t.delay + 1u))) & BT_CLOCK_MASK & ~3u;
    }
    t.first_instant = next;
    // The train ends at its end instant: a next start past it is placed there.
    job->instant = BT_ClockAtOrAfter(t.end_instant, next) && next != t.end_instant ? next : t.end_instant;
  } else {
    job->instant = (clock + job->duration) & BT_CLOCK_MASK;
  }
  activity(kDescTrain, kPrioTrain);
  post_own(job);
  return 1;
}

// --- Frames -------------------------------------------------------------------------------------

uint8_t SLC_SyncTrainChannel(void) {
  const LLM_SyncTrainParams& t = LLM_syncTrain;
  const uint8_t c = t.channels[t.marker <= 2 ? t.marker : 0];
  return c <= 78 ? c : 0;
}

// Lays out 28 bytes: clock, broadcast instant, channel map, device address, interval, LT_ADDR and
// service data. The clock is rounded up to a multiple of 4, so 1001 becomes 1004 while 1004 stays.
void PFAL_LC_BuildSyncTrain(void) {
  const SYS_DB_PiconetRecord* p = own_piconet();
  const uint32_t clock = p ? SYS_DB_GetPiconetClock(p) : PFAL_LC_GetNativeClock();
  uint32_t at = BB_XM_FHS;
  put32(at, ((clock + 3) & ~3u) & BT_CLOCK_MASK);
  // The future broadcast instant, in slots.
  put32(at + 4, LLM_csb.next_instant >> 1);
  at += 8;
  for (uint32_t i = 0; i < 10; ++i) out_byte(PFAL_BB_EXCHANGE + at + i, LLM_csb.channel_map[i]);
  at += 10;
  const uint8_t* addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  for (uint32_t i = 0; i < 6; ++i) out_byte(PFAL_BB_EXCHANGE + at + i, addr ? addr[i] : 0);
  at += 6;
  out_byte(PFAL_BB_EXCHANGE + at, static_cast<uint8_t>(LLM_csb.interval));
  out_byte(PFAL_BB_EXCHANGE + at + 1, static_cast<uint8_t>(LLM_csb.interval >> 8));
  out_byte(PFAL_BB_EXCHANGE + at + 2, LLM_csb.lt_addr);
  out_byte(PFAL_BB_EXCHANGE + at + 3, 0);  // service data
}

void PFAL_LC_SetupSyncTrainTx(void) {
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x18);
  pfal_bb_out(BB_MODE, 0x40);
  const uint8_t channel = SLC_SyncTrainChannel();
  pfal_bb_out(BB_FIXED_CHANNEL, channel + 2u);
  pfal_bb_out(BB_INT_STATUS, kEvent4);
  pfal_bb_out(BB_OP_A, kOpTrainTx);
  PFAL_LC_SetChannel(channel);
  PFAL_LC_BuildSyncTrain();
}

void PFAL_LC_SetupBroadcastTx(void) {
  pfal_bb_out(BB_MODE, 0x23);
  for (uint32_t i = 0; i < 3; ++i) pfal_bb_out(kRegCipher0 + 4 * i, SLC_csbCipherWords[i]);
  // Bit 7 is clear in the 0x23 written above and is set only once all three cipher words are in
  // place.
  pfal_bb_set_bit(BB_MODE, 7);
  pfal_bb_out(BB_INT_STATUS, kEvent4);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  PFAL_LC_SetChannel(SLC_SyncTrainChannel());
}

void PFAL_LC_SetupSyncScanRx(void) {
  const uint8_t* addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  if (addr) PFAL_LC_SetAddress(addr);
  if (const SYS_DB_PiconetRecord* p = own_piconet()) PFAL_LC_ProgramRxSyncWord(p->access_code.sync_word);
  // Clears bits 0, 1 and 6 of the receive control; the train reception below differs by setting
  // bit 6.
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, 0);
  pfal_bb_out(BB_OP_B, kOpTrainRx);
  pfal_bb_out(BB_RX_WINDOW, 0);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
}

void PFAL_LC_SetupSyncTrainRx(void) {
  if (const SYS_DB_PiconetRecord* p = own_piconet()) PFAL_LC_ProgramRxSyncWord(p->access_code.sync_word);
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, 0x40);
  pfal_bb_out(BB_INT_STATUS, kEvent4);
  pfal_bb_out(BB_OP_B, kOpTrainTx);
  PFAL_LC_SetChannel(SLC_SyncTrainChannel());
}

// The setup call builds the payload in exchange memory, which the last scatter entry points to.
// Entries are added in sending order: access code, payload header, payload.
uint32_t SLC_SyncTrainTx(SLC_ActivityCtx*) {
  PFAL_LC_SetupSyncTrainTx();
  access_code_entry();
  PFAL_LC_ProgramTxPacket(kTypeDm3, 0, 0, 0, 0);
  payload_header_entry(SLC_SYNC_TRAIN_PAYLOAD, kLlidStart);
  (void)SLC_TxScatterAdd(SLC_SYNC_TRAIN_PAYLOAD,
                         reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_FHS));
  ++SLC_csbStats.train_packets;
  return type_slots(kTypeDm3);
}

uint32_t SLC_CsbTx(SLC_ActivityCtx*) {
  const LLM_CsbRecord& c = LLM_csb;
  PFAL_LC_SetupBroadcastTx();
  access_code_entry();
  const uint8_t type = c.packet_code & 0xF;
  PFAL_LC_ProgramTxPacket(type, 0, c.lt_addr, c.toggle & 1, 0);
  // Type 0 carries no payload, so its list ends after the access code.
  if (type) {
    payload_header_entry(c.total, kLlidStart);
    uint32_t at = kDataAt;
    for (uint32_t i = 0; i < 4; ++i) {
      // Empty fragments are skipped; the others are packed back to back, each with its own scatter
      // entry. The header announced c.total, so the fills have to add up to it.
      if (!c.buffers[i] || !c.fill[i]) continue;
      const uint32_t n = c.fill[i];
      if (at + n > kDataEnd) {
        PFAL_DBG_Fault("SLC_FrameInt", __LINE__);
        break;
      }
      for (uint32_t k = 0; k < n; ++k) out_byte(PFAL_BB_EXCHANGE + at + k, c.buffers[i][k]);
      if (!SLC_TxScatterAdd(static_cast<uint16_t>(n), reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + at)))
        break;
      at += n;
    }
  }
  ++SLC_csbStats.broadcast_by_type[type];
  return type_slots(type);
}

// SLC_CsbTransmit has already moved next_instant on by one interval, so one is taken off to report
// the frame just sent: 120 with interval 10 reports 100. The mask handles a wrap below zero.
uint32_t SLC_CsbRxSetup(SLC_ActivityCtx*) {
  if (SLC_csbFlags & SLC_CSB_TIMING_REPORTS)
    SLC_NotifyLinkManager(kNotifyBroadcastTiming, (LLM_csb.next_instant - 2u * LLM_csb.interval) & BT_CLOCK_MASK, 0);
  return 0;
}
