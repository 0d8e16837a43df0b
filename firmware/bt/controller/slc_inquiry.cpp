// The inquiry jobs (kinds 20 and 21), the ACL link served between inquiry trains,
// and the inquiry frames: ID trains on the inquiry hop channels, the FHS of a
// responding device, its extended inquiry response, and the inquiry results for
// the link manager.
#include "slc_inquiry.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "llm_hci_cmd.h"
#include "llm_link_jobs.h"
#include "pfal_lc.h"
#include "pfal_lc_fhs.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "slc_coex.h"
#include "slc_csb.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_hop.h"

// Runs a device inquiry as one dispatcher job that reposts itself, and turns the answers into
// result items for the link manager. SLC_InquiryStart sets the end and train-switch times, then
// SLC_InquiryTrain fills SLC_activity for the next frame, or lends that frame to an ACL link,
// until the end time passes. Within a frame, the receive callbacks hand their outcome on through
// SLC_frame.flags, so the window check must run before the packet is read and the result step
// last. SLC_inquiry.eir_expected carries the state from an FHS frame to the extended response
// frame after it.
SLC_InquiryCtx SLC_inquiry;
SLC_InterleaveState SLC_interleave;
// Clock ticks of 312.5 µs before the train changes, indexed by the number of voice links: 8192 is
// 2.56 s, 16384 is 5.12 s and 24576 is 7.68 s. Index 3 has the value of index 0 again.
const uint16_t SLC_InquiryTrainSwitch[4] = {8192, 16384, 24576, 8192};

namespace {
constexpr uint32_t kItemCoexPriorities = 63;
constexpr uint8_t kNotifyInquiryDone = 135;
constexpr uint32_t kInterleaveTicks = 400;  // 125 ms
// The general inquiry LAP 0x9E8B33, least significant byte first, with the upper address bytes
// zero.
constexpr uint8_t kGiac[6] = {0x33, 0x8B, 0x9E, 0, 0, 0};
constexpr uint32_t kRadioTxPowerSelect = 0xFB308040 + 0x28;
constexpr uint32_t kOpRxFhs = 0x43;
constexpr uint32_t kOpRxHalf = 0x03;       // a receive window in the second half slot
constexpr uint32_t kOpTxRepeat = 0x4E;     // the train's repeated ID
constexpr uint32_t kOpTxTrainData = 0x6E;  // a train's data packet
constexpr uint32_t kResultFormEvent = 11;  // the hand-over queue's item code of an inquiry result

// A configuration item that is absent reads as 0, so callers need no null check.
uint8_t item_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p ? p[at] : 0;
}
uint8_t coex_priority(uint32_t byte) { return SLC_coexAlign.mode ? 3 : item_byte(kItemCoexPriorities, byte); }
uint8_t coex_priority_frame() { return SLC_coexAlign.mode ? 7 : item_byte(kItemCoexPriorities, 17); }

// The inquiry runs on the last entry of the piconet table. It can be null, and the callers that
// use its fields test for that.
SYS_DB_PiconetRecord* own_piconet() { return SYS_DB_piconets[SYS_DB_PICONETS - 1]; }
uint16_t switch_time() { return SLC_InquiryTrainSwitch[SLC_voiceLinkCount & 3]; }

// Drops the job for good. It leaves its queue and both global pointers before the buffer is freed,
// so nothing still refers to freed memory. A stale job leaves a newer one in LLM_inquiryRec
// untouched, because the pointers are compared first. The 0 it returns tells the caller's caller
// that no activity was set up.
uint32_t end_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  // The link manager's slot forgets a job that ends.
  if (LLM_inquiryRec.job == job) LLM_inquiryRec.job = nullptr;
  if (SLC_inquiry.job == job) SLC_inquiry.job = nullptr;
  BT_BufFree(SLC_JobBuf(job));
  SLC_NotifyLinkManager(kNotifyInquiryDone, 0, 0);
  return 0;
}

void inquiry_activity(uint8_t code) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = nullptr;
  a.piconet = own_piconet();
  a.descriptor = &SLC_ActivityDescTable[10];
  a.ap.mode = 0;
  a.ap.coex_priority = coex_priority(17);
  a.ap.coex_activity = code;
}

// Puts the same buffer back as a kind 21 job at the next multiple of four ticks, which is the
// start of a master slot. Clock 1000 and clock 1001 both give 1004, so the instant lies one to
// four ticks ahead.
void repost(SLC_DispatchJob* job, uint32_t clock) {
  SYS_DB_PiconetRecord* p = own_piconet();
  // One buffer cannot sit in two queues, so it must leave the old one before it is posted.
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  job->kind = 21;
  job->instant = (clock + 4) & BT_CLOCK_MASK & ~3u;
  if (p) SLC_DispatcherPost(job, &p->jobs);
}
}  // namespace

void SLC_ResetInterleave(void) {
  SLC_interleave.instant = (SLC_currentClock + kInterleaveTicks) & BT_CLOCK_MASK;
  SLC_interleave.counters[0] = SLC_interleave.counters[1] = 0;
}

uint32_t SLC_InquiryStart(SLC_DispatchJob* job) {
  // A job that the link manager no longer holds is stale; it is ended here instead of starting an
  // inquiry.
  if (job != LLM_inquiryRec.job) return end_job(job);
  const uint32_t clock = SLC_currentClock;
  SLC_InquiryCtx& q = SLC_inquiry;
  q.job = job;
  q.train = 0;
  q.train_switch = (clock + switch_time()) & BT_CLOCK_MASK;
  // A length of 0 counts as 1, otherwise the end time would equal the start and the first train
  // call would end the inquiry.
  const uint32_t length = LLM_inquiryRec.length ? LLM_inquiryRec.length : 1;
  q.end = (clock + SLC_INQUIRY_LENGTH_TICKS * length) & BT_CLOCK_MASK;
  q.eir_expected = 0;
  SLC_ResetInterleave();
  repost(job, clock);
  inquiry_activity(14);
  return 1;
}

uint32_t SLC_InquiryTrain(SLC_DispatchJob* job) {
  SLC_InquiryCtx& q = SLC_inquiry;
  if (job != LLM_inquiryRec.job || job != q.job) return end_job(job);
  const uint32_t clock = SLC_currentClock;
  if (BT_ClockAtOrAfter(clock, q.end)) return end_job(job);
  // The new switch time counts from the current clock, not from the missed one, so a late call
  // flips the train once however much time has passed.
  while (BT_ClockAtOrAfter(clock, q.train_switch)) {
    q.train ^= 1;
    q.train_switch = (clock + switch_time()) & BT_CLOCK_MASK;
  }
  // The inquiry activity is filled in first as the default. If an ACL link is due, the next call
  // overwrites it, and the job is still reposted, so the train resumes afterwards.
  inquiry_activity(13);
  (void)SLC_InquiryInterleaveAcl();
  repost(job, clock);
  return 1;
}

// Gives the next frame to a connected ACL link once the interleave instant is reached. It returns
// 1 when it has replaced the activity and 0 when SLC_activity is left alone.
uint32_t SLC_InquiryInterleaveAcl(void) {
  const uint32_t clock = SLC_currentClock;
  if (!BT_ClockAtOrAfter(clock, SLC_interleave.instant)) return 0;
  SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet ? SLC_dispatcher.current_piconet : own_piconet();
  if (!p) return 0;
  const uint32_t n = sizeof p->links / sizeof p->links[0];
  for (uint32_t k = 0; k < n; ++k) {
    // Round robin from rr_index with wrap-around: with 8 entries and rr_index 6 the order is 6, 7,
    // 0, 1 and so on.
    const uint32_t i = (p->rr_index + k) % n;
    LLM_LmRecord* lm = p->links[i];
    if (!lm || lm == p->broadcast || !lm->link) continue;
    LLM_LinkRecord* link = lm->link;
    if (link->state != 0x81 || link->lc_substate == 2) continue;
    SLC_ActivityCtx& a = SLC_activity;
    a.link = link;
    a.piconet = p;
    a.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER];
    a.ap.mode = 0;
    a.ap.coex_priority = item_byte(kItemCoexPriorities, 19);
    // The instant moves on only when a link was found. Without one the interleave stays due and
    // the next train call searches again.
    SLC_interleave.instant = (clock + kInterleaveTicks) & BT_CLOCK_MASK;
    p->rr_index = static_cast<uint8_t>((i + 1) % n);
    p->served = 1;
    return 1;
  }
  return 0;
}

// --- The inquiry hop and the train's set-ups ------------------------------------------------

uint8_t SLC_InquiryChannel(uint32_t native_clock, uint8_t train) {
  return SLC_TrainChannel(SYS_HopAddress(kGiac), native_clock, train);
}

// Computes the train hop for a given clock. Each train covers 16 of the 32 values of x, and the
// offsets 24 and 8 lie 16 apart, so the two trains never share a value at the same clock bits 12
// to 16.
uint8_t SLC_TrainChannel(uint32_t address, uint32_t native_clock, uint8_t train) {
  SYS_HopInputs in = SYS_HopConnectionInputs(address, 0, 79);
  const uint32_t k_offset = train ? 8 : 24;
  const uint32_t c16_12 = native_clock >> 12 & 0x1F;
  const uint32_t c4_2_0 = (native_clock >> 2 & 7) << 1 | (native_clock & 1);
  // The difference is taken modulo 16, so the unsigned wrap is harmless. Clock 0x3000 gives c16_12
  // = 3 and c4_2_0 = 0, hence 13; train 0 yields 3 + 24 + 13 = 40, masked to 8, and train 1 yields
  // 24.
  in.x = static_cast<uint8_t>((c16_12 + k_offset + ((c4_2_0 - c16_12) & 0xF)) & 0x1F);
  in.y1 = static_cast<uint8_t>(native_clock >> 1 & 1);
  in.y2 = static_cast<uint8_t>(32 * in.y1);
  in.f = 0;
  return SYS_HopBank(SYS_HopIndex(in, 79));
}

// A null address keeps the one already programmed. The counter register and its copy in
// PFAL_LC_Ctx are cleared together, because PFAL_LC_SetupResponseSlot counts on from the copy.
void PFAL_LC_SetupTrain(const uint8_t* address, uint8_t train) {
  if (address) PFAL_LC_SetAddress(address);
  pfal_bb_out(BB_TRAIN_COUNTER, 0);
  PFAL_LC_Ctx.train_counter = 0;
  // The train goes into bit 3 of the mode: 0x21 for train 0, 0x29 for train 1.
  pfal_bb_out(BB_MODE, (uint32_t{train} << 3) | 0x21);
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, 0x00);
  if (const SYS_DB_PiconetRecord* p = own_piconet()) {
    // Both offset words must be in place before the command that applies them.
    pfal_bb_out(BB_CLK_OPERAND, p->offset.clock);
    pfal_bb_out(BB_CLK_OPERAND + 4, p->offset.fraction);
    pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
  }
}

void PFAL_LC_SetupTrainListen(uint8_t train) {
  pfal_bb_out(BB_MODE, (uint32_t{train} << 3) | 0x36);
  pfal_bb_out(BB_TRAIN_COUNTER, 0);
  PFAL_LC_Ctx.train_counter = 0;
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_B, 0x40);
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, 0x00);
}

void PFAL_LC_ProgramRxSyncWord(const uint8_t sync_word[8]) {
  uint32_t lo, hi;
  std::memcpy(&lo, sync_word, 4);
  std::memcpy(&hi, sync_word + 4, 4);
  pfal_bb_out(BB_SYNC_WORD_LO, lo);
  pfal_bb_out(BB_SYNC_WORD_HI, hi);
}

// Lays out an ID packet: the 8 sync word bytes go into exchange memory, and one gather entry
// points at them. The zero word after it ends the list, so entries of an earlier packet are not
// sent as well.
void PFAL_LC_ProgramIdPacket(const uint8_t sync_word[8]) {
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, sync_word[i]);
  pfal_xm_out(BB_XM_TX_GATHER, pfal_bb_gather_entry(8, BB_XM_ACCESS_CODE));
  pfal_xm_out(BB_XM_TX_GATHER + 4, 0);
  pfal_xm_out(BB_XM_TX_HEADER, 0x44);
}

// Clock of the next master slot start, strictly after now: 1000 and 1003 both give 1004. Without
// an own piconet the native clock stands in.
uint32_t SLC_NextTrainSlot(void) {
  const SYS_DB_PiconetRecord* p = own_piconet();
  const uint32_t now = p ? SYS_DB_GetPiconetClock(p) : PFAL_LC_GetNativeClock();
  return (now + 4) & ~3u & BT_CLOCK_MASK;
}

void SLC_ArmWindowEnd(void) {
  pfal_bb_out(BB_RX_STATUS, 0);
  // The status bit is written before the same bit is enabled, so that an earlier window end is not
  // taken for the end of this one.
  pfal_bb_out(BB_INT_STATUS, 4);
  pfal_bb_out_masked(BB_INT_ENABLE, 0x04, 0x04);
}

void PFAL_LC_SetupInquiryTrain(void) { PFAL_LC_SetupTrain(kGiac, SLC_inquiry.train); }

void PFAL_LC_SetupInquiryId(void) {
  pfal_bb_out(BB_INT_STATUS, 0x10);
  // Two IDs per master slot: the baseband sends the second at the half slot on the
  // train's next frequency.
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  pfal_bb_out(BB_OP_B, BB_OP_TX);
  // The channel is computed for the slot in which the ID goes out, not for the current clock,
  // which still belongs to the frame before.
  PFAL_LC_SetChannel(SLC_InquiryChannel(SLC_NextTrainSlot(), SLC_inquiry.train));
}

void PFAL_LC_SetupInquiryRx(void) {
  PFAL_LC_ProgramRxSyncWord(SYS_DB_inquiryAccessCode.sync_word);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, kOpRxFhs);
  pfal_bb_out(BB_OP_B, kOpRxFhs);  // the FHS answering either ID of the slot
  pfal_bb_out(BB_RX_WINDOW, 0);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  // A window over both halves: the half slot's tick does not close it.
  PFAL_LC_Ctx.txrx_slot_armed = 1;
  // The four words of the block are zeroed before the baseband gets the pointer to it.
  for (uint32_t i = 0; i < 16; i += 4) pfal_xm_out(BB_XM_BLOCK + i, 0);
  pfal_bb_out(BB_BLOCK_PTR, PFAL_BB_EXCHANGE + BB_XM_BLOCK);
}

void PFAL_LC_SetupInquiryRxHalf(void) {
  PFAL_LC_ProgramRxSyncWord(SYS_DB_inquiryAccessCode.sync_word);
  // The flag picks the operation: if a receive slot is already armed the window goes into op A,
  // otherwise it takes op B and sets the flag.
  if (PFAL_LC_Ctx.rx_slot_armed) {
    pfal_bb_out(BB_OP_A, kOpRxHalf);
  } else {
    pfal_bb_out(BB_OP_B, kOpRxHalf);
    PFAL_LC_Ctx.rx_slot_armed = 1;
  }
  pfal_bb_out(BB_RX_WINDOW, 0);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  for (uint32_t i = 0; i < 16; i += 4) pfal_xm_out(BB_XM_BLOCK + i, 0);
  pfal_bb_out(BB_BLOCK_PTR, PFAL_BB_EXCHANGE + BB_XM_BLOCK);
}

// The slot after a scan's heard ID: the FHS in op A, op B listening in the second half.
void PFAL_LC_SetupResponseSlot(void) {
  // The count is kept in the context as 8 bits, so it wraps from 255 to 0, and the register
  // receives the same value.
  PFAL_LC_Ctx.train_counter = static_cast<uint8_t>(PFAL_LC_Ctx.train_counter + 1);
  pfal_bb_out(BB_TRAIN_COUNTER, PFAL_LC_Ctx.train_counter);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, kOpRxFhs);
  pfal_bb_out(BB_OP_B, kOpRxHalf);
  pfal_bb_out(BB_RX_WINDOW, 0);
  pfal_bb_out(BB_INT_STATUS, 0x04);
  pfal_bb_out_masked(BB_INT_ENABLE, 0x04, 0x04);
  PFAL_LC_Ctx.txrx_slot_armed = 1;
  pfal_bb_set_bit(BB_RX_CTRL, 3);
}

void PFAL_LC_SetupTrainDataTx(uint8_t kind) {
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, kind ? kOpTxTrainData : kOpTxRepeat);
  PFAL_LC_SetChannel(SLC_SyncTrainChannel());
}

// --- Descriptor 10: ID trains and the FHS of a responding device ------------------------------

void SLC_InquiryChannelSetup(void) { PFAL_LC_SetupInquiryTrain(); }

// The packet carries the sync word of SYS_DB_inquiryAccessCode, while its hop channel comes from
// kGiac. Another access code therefore changes what is sent, but not the frequencies.
uint32_t SLC_InquiryIdTx(SLC_ActivityCtx*) {
  PFAL_LC_ProgramIdPacket(SYS_DB_inquiryAccessCode.sync_word);
  PFAL_LC_SetupInquiryId();
  ++SLC_inquiry.id_frames;
  return 1;
}

uint32_t SLC_InquiryFhsRxSetup(SLC_ActivityCtx*) {
  PFAL_LC_SetupInquiryRx();
  SLC_ArmWindowEnd();
  return 1;
}

// Decides whether the window caught an answer, and adapts the next frame to the half slot it came
// in. SLC_activity already describes the next frame here, while done is the frame that ends.
uint32_t SLC_InquiryRxDone(SLC_ActivityCtx* done) {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  const uint32_t next = SLC_activity.descriptor ? static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable)
                                                 : 0;
  // Both bits, 0x80 and 0x10, must be set; a status of 0x80 alone counts as an empty window.
  if ((status & 0x90) != 0x90) {
    ++SLC_inquiry.empty_windows;
    if ((next == 10 || next == 37) && (status & 0x08))
      out_dword(kRadioTxPowerSelect, SLC_inquiry.tx_power_select ? 8 : 0xF7);
    return 0;
  }
  SLC_frame.flags |= SLC_FF_RX_RAN;
  SLC_frame.rx_type = 2;
  // Bit 0 of the native clock is the half slot. An odd clock means an answer to the second ID, and
  // an FHS lasts 366 µs, so it runs past the end of the slot into the next frame.
  if (PFAL_LC_GetNativeClock() & 1) {
    if (done && done->params) {
      SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_IDLE];
      SLC_frame.snapshot.mode_flags |= 0x04;
    }
    if (next == 10 || next == 37) {
      PFAL_LC_SetAuxFlags(0);
      SLC_activity.ap.mode = 6;
    }
  } else {
    PFAL_LC_SetAuxFlags(1);
  }
  return 1;
}

uint32_t SLC_InquiryFhsRx(SLC_ActivityCtx*) {
  if (!(SLC_frame.flags & SLC_FF_RX_RAN)) return 0;
  PFAL_LC_ReadRxHeader();
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  // Any one of these three bits rejects the packet, and without the two good flags
  // SLC_InquiryResult reports nothing.
  if (status & (0x04 | 0x40 | 0x02)) return 0;
  SLC_frame.flags |= SLC_FF_HEADER_OK | SLC_FF_PAYLOAD_OK;
  SLC_frame.rx_type = 2;
  ++SLC_inquiry.fhs_received;
  const bool extended = LLM_hciSettings.inquiry_mode == 2;
  if (!extended || !PFAL_LC_FhsEirBit()) {
    SLC_inquiry.eir_expected = 0;
  } else {
    // The EIR packet follows in the next slave slot: the next frame receives it.
    SLC_activity.descriptor = &SLC_ActivityDescTable[37];
    // This holds back the result in SLC_InquiryResult; SLC_InquiryResultEir sends it one frame
    // later.
    SLC_inquiry.eir_expected = 1;
  }
  SLC_activity.ap.coex_priority = coex_priority_frame();
  return 0;
}

// Builds one result item. The kind is 0 when no extended response was announced, 1 when it arrived
// and 2 when it was announced but did not arrive.
void SLC_InquirySendResult(uint8_t kind) {
  const uint8_t mode = LLM_hciSettings.inquiry_mode;
  // The form the host's mode asks for: an extended result only in mode 2 with an
  // EIR announced (its data, or zeros when it did not come).
  const uint8_t form = mode == 0 ? 0 : mode == 2 && kind != 0 ? 2 : 1;
  const uint32_t params = form == 2 ? 255 : 15;
  uint8_t* item = LLM_HCI_AllocEvent(params);
  if (!item) return;  // an empty result pool drops the result
  ++SLC_inquiry.results;
  // The two extra bytes are the event header. Clearing the whole item keeps old buffer contents
  // out of whatever is not filled in below.
  std::memset(item, 0, params + 2);
  item[0] = kResultFormEvent;
  item[1] = form;
  item[2] = 1;
  // The parser returns the bytes it wrote, and the response data goes directly behind them.
  const uint32_t n = PFAL_LC_ParseInquiryResult(item + 3, form, PFAL_LC_GetNativeClock());
  if (form == 2) PFAL_LC_CopyEir(kind == 1 ? 1 : 0, item + 3 + n);
  // The item is queued before the event is triggered, so the link manager finds it when it wakes.
  BT_BufQueuePut(item, &BT_Queues[BT_Q_LLM_SCHED]);
  bt_llm_TriggerEvent(BT_LLM_EV_SCHED_QUEUE);
}

uint32_t SLC_InquiryResult(SLC_ActivityCtx*) {
  if (SLC_inquiry.eir_expected == 1) return 0;
  const uint16_t good = SLC_FF_HEADER_OK | SLC_FF_PAYLOAD_OK;
  if ((SLC_frame.flags & good) == good && SLC_frame.rx_type == 2) SLC_InquirySendResult(SLC_inquiry.eir_expected);
  return 0;
}

// --- Descriptor 37: the extended inquiry response after an FHS --------------------------------

uint32_t SLC_EirRxSetup(SLC_ActivityCtx*) {
  PFAL_LC_ProgramRxSyncWord(SYS_DB_inquiryAccessCode.sync_word);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_RX);
  pfal_bb_out(BB_RX_WINDOW, 0);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  SLC_ArmWindowEnd();
  return 1;
}

// Judges the header while the payload may still be arriving, so that a packet which is too long
// can be given up in time. It returns the slots the reception occupies, or 0 when there is no
// usable header.
uint32_t SLC_EirRxDone(SLC_ActivityCtx*) {
  ++SLC_inquiry.eir_frames;
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  if ((status & 0x90) != 0x90) return 0;
  SLC_frame.flags |= SLC_FF_RX_RAN;
  if (status & 0x02) return 0;
  SLC_frame.flags |= SLC_FF_HEADER_OK;
  PFAL_LC_ReadRxHeader();
  SLC_frame.received = &SLC_PacketTypeTable[0][SLC_frame.rx_type & 0xF];
  if (!(status & 0x20)) SLC_frame.flags |= SLC_FF_LT_KNOWN;
  if (!SLC_EirFits(SLC_frame.received->slots)) {
    // No room before the next activity: the payload is given up, the frame
    // counts as a DM1.
    pfal_bb_out(BB_ABORT, 1);
    SLC_frame.rx_type = 3;
    SLC_frame.received = &SLC_PacketTypeTable[0][3];
    SLC_frame.flags |= SLC_FF_ABORTED;
  } else if (!PFAL_LC_GetAuxFlags()) {
    SLC_activity.ap.mode = 6;
  }
  // After an abort this is the DM1 entry's count, not that of the packet on the air.
  return SLC_frame.received->slots;
}

bool SLC_EirFits(uint32_t slots) {
  const uint32_t next = SLC_activity.descriptor
                            ? static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable)
                            : 0;
  const bool aux = PFAL_LC_GetAuxFlags() != 0;
  // If the next frame belongs to another activity, just a one-slot packet after an FHS in the
  // first half slot fits.
  if (next != 10 && next != 37) return aux && slots <= 1;
  if (!SLC_dispatcher.protected_near) return true;
  // Slots must be at least 1, or the subtraction wraps. A 3-slot packet needs at least 4 slots
  // before the protected activity, or 3 when the aux flag is set.
  return SLC_dispatcher.slots_to_protected > slots - (aux ? 1 : 0);
}

uint32_t SLC_EirRx(SLC_ActivityCtx*) {
  if (!SLC_TakeRxPayload()) return 0;
  ++SLC_inquiry.eir_received;
  return 0;
}

uint32_t SLC_InquiryResultEir(SLC_ActivityCtx*) {
  const uint16_t good = SLC_FF_PAYLOAD_OK | SLC_FF_POST_RX;
  // LLID 3 is an LMP message, so such a payload does not count as response data.
  const bool got = (SLC_frame.flags & good) == good && SLC_frame.rx_llid != 3;
  // Cleared whatever the outcome, otherwise SLC_InquiryResult would go on holding back later
  // results.
  SLC_inquiry.eir_expected = 0;
  // The device is reported even when its response was lost, since its FHS was good.
  SLC_InquirySendResult(got ? 1 : 2);
  return 0;
}
