// The page jobs (kinds 26 and 27): the paged device's access code and hop, the
// trains and their switches by its page-scan repetition mode, the page timeout,
// the ACL link served between trains; the ID trains (descriptor 12) and the
// slave's answer to them.
#include "slc_page.h"


#include "bt_buf.h"
#include "bt_config.h"
#include "bt_llm.h"
#include "llm_link_jobs.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "pfal_lc_fhs.h"
#include "slc_acl_rx.h"
#include "slc_inquiry.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_hop.h"
#include "sys_util.h"

SLC_PageCtx SLC_page;
const uint16_t SLC_PageTrainSwitch[3][4] = {
    {32, 64, 96, 32}, {4096, 8192, 12288, 4096}, {8192, 16384, 24576, 8192}};

namespace {
constexpr uint32_t kItemCoexPriorities = 63;
constexpr uint8_t kNotifyPageDone = 129;
constexpr uint8_t kConnPaging = 11;
constexpr uint16_t kPagePriority = 8;
constexpr uint8_t kResponseFrames = 4;
constexpr uint32_t kHalfSlotUs = 312;
constexpr uint32_t kOpTxRepeat = 0x4E;  // the train's repeated ID

uint8_t item_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p ? p[at] : 0;
}
SYS_DB_PiconetRecord* own_piconet() { return SYS_DB_piconets[SYS_DB_PICONETS - 1]; }
LLM_LinkRecord* paged_link() { return SLC_page.conn ? SLC_page.conn->link : nullptr; }

uint16_t switch_time() {
  uint8_t mode = SLC_page.conn ? SLC_page.conn->proc.page_scan_repetition : 1;
  if (mode > 2) mode = 1;
  return SLC_PageTrainSwitch[mode][SLC_voiceLinkCount & 3];
}

void forget(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  if (LLM_pageRec.job == job) LLM_pageRec.job = nullptr;
  if (SLC_page.job == job) SLC_page.job = nullptr;
  BT_BufFree(SLC_JobBuf(job));
}

// The page ends without a connection: the connection leaves its paging state and
// the link manager hears page finished {record, 0}.
uint32_t end_page(SLC_DispatchJob* job) {
  LLM_LinkRecord* link = paged_link();
  if (job == LLM_pageRec.job && SLC_page.state != 4 && link) {
    link->state = 0;
    if (link->piconet) SYS_DB_CollectDeviceLinks(link->piconet);
  }
  if (!link && LLM_pageRec.conn) link = LLM_pageRec.conn->link;
  forget(job);
  SLC_NotifyLinkManager(kNotifyPageDone, reinterpret_cast<uintptr_t>(link), 0);
  return 0;
}

void page_activity(uint8_t descriptor, uint8_t code) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = paged_link();
  a.piconet = own_piconet();
  a.descriptor = &SLC_ActivityDescTable[descriptor];
  a.ap.mode = 0;
  a.ap.coex_priority = SLC_coexAlign.mode ? 3 : item_byte(kItemCoexPriorities, 14);
  a.ap.coex_activity = code;
}

void post(SLC_DispatchJob* job, uint32_t instant) {
  SYS_DB_PiconetRecord* p = own_piconet();
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  job->kind = 27;
  job->instant = instant & BT_CLOCK_MASK & ~3u;
  if (p) SLC_DispatcherPost(job, &p->jobs);
}

// The master response's priority: protected at `level` when the paged link
// forces it (a peer whose features lack bit 4 of byte 4, which a device never
// paged before always does), else the configured level of item 79 bytes 4-5 less
// one.
uint16_t response_priority(uint16_t level) {
  const LLM_LmRecord* conn = SLC_page.conn;
  const bool forced = !conn || !(conn->proc.remote_features[4] & 0x10);
  if (forced) return static_cast<uint16_t>(SLC_PRIO_PROTECTED | level);
  const uint8_t* item = BT_CFG_Item(79);
  const uint16_t configured = item ? static_cast<uint16_t>(item[4] | item[5] << 8) : 0;
  return configured ? static_cast<uint16_t>(configured - 1) : static_cast<uint16_t>(SLC_PRIO_PROTECTED | level);
}

// The clock of the paged device's train: the own piconet's clock plus the estimate.
uint32_t train_clock(uint32_t slot) { return (slot + SLC_page.estimate_offset) & BT_CLOCK_MASK; }
}  // namespace

uint32_t SLC_PageStart(SLC_DispatchJob* job) {
  if (job != LLM_pageRec.job || !LLM_pageRec.conn || !LLM_pageRec.conn->link) return end_page(job);
  const uint32_t clock = SLC_currentClock;
  SLC_PageCtx& g = SLC_page;
  g = SLC_PageCtx{};
  g.job = job;
  g.conn = LLM_pageRec.conn;
  LLM_LinkRecord* link = g.conn->link;
  g.train_switch = (clock + switch_time()) & BT_CLOCK_MASK;
  SYS_BuildAccessCode(link->peer_addr, &g.access_code);
  g.hop_address = SYS_HopAddress(link->peer_addr);
  // The host's clock offset (bit 15 valid, bits 14-0 = CLK16-2 of the device minus
  // the own) places the train on the device's estimated clock.
  const uint16_t offset = LLM_pageRec.requested_offset;
  g.estimate_offset = offset & 0x8000 ? (offset & 0x7FFFu) << 2 : 0;
  // The timeout word: slots from the host; kept as units of 4 ticks with bit 15.
  g.timeout_word = static_cast<uint16_t>(job->context);
  if (g.timeout_word & 0x8000) {
    g.timeout_ticks = 4u * (g.timeout_word & 0x7FFF);
  } else {
    g.timeout_ticks = 2u * g.timeout_word;
    if (g.timeout_ticks) g.timeout_word = static_cast<uint16_t>(0x8000 | ((g.timeout_ticks / 4) & 0x7FFF));
  }
  g.timeout_copy = g.timeout_ticks;
  g.length = static_cast<uint16_t>(g.timeout_ticks > 0xFFFF ? 0xFFFF : g.timeout_ticks);
  g.slots_left = g.timeout_ticks / 2;
  g.interleave_countdown = static_cast<int32_t>(2 * g.slots_left);
  g.state = 1;
  SLC_ResetInterleave();
  job->priority = kPagePriority;
  post(job, clock + 4);
  link->state = kConnPaging;
  page_activity(12, 20);
  return 1;
}

uint32_t SLC_PageTrain(SLC_DispatchJob* job) {
  SLC_PageCtx& g = SLC_page;
  if (job != LLM_pageRec.job || job != g.job || g.state == 5) return end_page(job);
  const uint32_t clock = SLC_currentClock;
  if (g.state == 1 && g.slots_left == 0) {
    g.state = 5;
    post(job, clock + 4);
    return 0;
  }
  if (g.state == 2 || g.state == 3) {
    if (g.response_countdown) --g.response_countdown;
    if (!g.response_countdown) g.state = 1;
  }
  if (g.state == 2) {
    page_activity(13, 19);
  } else if (g.state == 3) {
    page_activity(14, 19);
  } else if (g.state == 1) {
    g.slots_left = g.slots_left > 2 ? g.slots_left - 2 : 0;
    while (BT_ClockAtOrAfter(clock, g.train_switch)) {
      g.previous_train = g.train;
      g.train ^= 1;
      g.train_switch = (clock + switch_time()) & BT_CLOCK_MASK;
    }
    job->priority = kPagePriority;
    page_activity(12, 20);
    (void)SLC_InquiryInterleaveAcl();
  }
  post(job, clock + 4);
  return 1;
}

// --- Set-ups ----------------------------------------------------------------------------------

void PFAL_LC_SetupPageTrain(void) {
  LLM_LinkRecord* link = paged_link();
  PFAL_LC_SetupTrain(link ? link->peer_addr : nullptr, SLC_page.train);
}

// Two IDs in the master's slot, the second at the half slot on the train's next
// frequency (the baseband steps it); the firmware keeps that frequency for an answer
// to the second ID.
void PFAL_LC_SetupPageId(void) {
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  pfal_bb_out(BB_OP_B, BB_OP_TX);
  const uint32_t slot = train_clock(SLC_NextTrainSlot());
  PFAL_LC_SetChannel(SLC_TrainChannel(SLC_page.hop_address, slot, SLC_page.train));
  SLC_page.second_channel = SLC_TrainChannel(SLC_page.hop_address, (slot + 1) & BT_CLOCK_MASK, SLC_page.train);
}

void PFAL_LC_SetupPageIdRepeat(void) {
  PFAL_LC_Ctx.train_counter = static_cast<uint8_t>(PFAL_LC_Ctx.train_counter + 1);
  pfal_bb_out(BB_TRAIN_COUNTER, PFAL_LC_Ctx.train_counter);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, kOpTxRepeat);
  PFAL_LC_SetChannel(SLC_TrainChannel(SLC_page.hop_address, train_clock(SLC_NextTrainSlot()), SLC_page.train));
}

void PFAL_LC_SetupPageIdFirst(void) {
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  PFAL_LC_SetChannel(SLC_TrainChannel(SLC_page.hop_address, train_clock(SLC_NextTrainSlot()), SLC_page.train));
}

void PFAL_LC_SetupPageResponseRx(void) {
  PFAL_LC_ProgramRxSyncWord(SLC_page.access_code.sync_word);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_RX_PICONET);
  pfal_bb_out(BB_OP_B, BB_OP_RX_PICONET);  // the answer to either ID of the slot
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  // A window over both halves: the half slot's tick does not close it.
  PFAL_LC_Ctx.txrx_slot_armed = 1;
}

void PFAL_LC_SetupPageResponseRxBuf(void) {
  PFAL_LC_ProgramRxSyncWord(SLC_page.access_code.sync_word);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_RX_PICONET);
  pfal_bb_out(BB_RX_WINDOW, 0);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  for (uint32_t i = 0; i < 16; i += 4) pfal_xm_out(BB_XM_BLOCK + i, 0);
  pfal_bb_out(BB_BLOCK_PTR, PFAL_BB_EXCHANGE + BB_XM_BLOCK);
}

void PFAL_LC_SetupLinkIdTx(const SLC_ActivityCtx* a) {
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  const LLM_LinkRecord* link = a ? a->link : nullptr;
  if (!link || !link->piconet) return;
  const uint32_t now = SYS_DB_GetPiconetClock(link->piconet);
  const uint32_t phase = link->piconet->role ? 2u : 0u;
  PFAL_LC_SetChannel(PFAL_LC_LinkHopChannel(link, (((now + 4 - phase) & ~3u) + phase) & BT_CLOCK_MASK));
}

// --- Descriptor 12: the ID trains and the slave's answer ---------------------------------------

void SLC_PageChannelSetup(void) { PFAL_LC_SetupPageTrain(); }

uint32_t SLC_PageIdTx(SLC_ActivityCtx*) {
  PFAL_LC_ProgramIdPacket(SLC_page.access_code.sync_word);
  PFAL_LC_SetupPageId();
  ++SLC_page.id_frames;
  return 1;
}

uint32_t SLC_PageRxSetup(SLC_ActivityCtx*) {
  PFAL_LC_SetupPageResponseRx();
  SLC_ArmWindowEnd();
  return 1;
}

uint32_t SLC_PageRxDone(SLC_ActivityCtx*) {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  if ((status & 0x90) != 0x90 || !paged_link()) {
    return 0;
  }
  // The slave's ID: the master response follows; the page job is protected until
  // it ends or falls back to the trains.
  SLC_frame.flags |= SLC_FF_RX_RAN;
  ++SLC_page.responses;
  SLC_page.state = 2;
  SLC_page.response_countdown = kResponseFrames;
  // The answer in the second half of the slot answered the second ID.
  SLC_page.response_channel = pfal_bb_in(BB_RX_TIME) >= kHalfSlotUs
                                  ? SLC_page.second_channel
                                  : static_cast<uint8_t>(pfal_bb_in(BB_CURRENT_CHANNEL) - 2);
  if (SLC_page.job) SLC_page.job->priority = response_priority(60);
  if (SLC_page.job && SLC_page.job == LLM_pageRec.job) page_activity(13, 19);
  return 1;
}

// --- Descriptor 13: the FHS to the answering device, and its ID ---------------------------------

uint32_t SLC_PageFhsTx(SLC_ActivityCtx*) {
  LLM_LinkRecord* link = paged_link();
  if (!link) return 0;
  PFAL_LC_SendFhsPage(0, link);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  // The master response stays on the channel of the ID the device answered.
  PFAL_LC_SetChannel(SLC_page.response_channel);
  if (SLC_page.response_countdown) --SLC_page.response_countdown;
  return 1;
}

uint32_t SLC_PageFhsAckRx(SLC_ActivityCtx*) {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  if ((status & 0x90) != 0x90) return 0;
  ++SLC_page.fhs_acknowledged;
  SLC_page.state = 3;
  SLC_page.response_countdown = kResponseFrames;
  SLC_page.new_connection_frames = 16;
  SLC_frame.flags |= SLC_FF_RX_RAN;
  SLC_frame.rx_type = 0;
  if (SLC_activity.link == paged_link()) page_activity(14, 19);
  return 1;
}

// --- Descriptor 14: the first POLL to the new slave ---------------------------------------------

uint32_t SLC_PagePollTx(SLC_ActivityCtx* next) {
  LLM_LinkRecord* link = paged_link();
  if (!link) return 0;
  PFAL_LC_SendPoll(0, 0, link);
  PFAL_LC_SetupAclTx(next);
  ++PFAL_LC_fhsStats.sent;  // the first POLL counts with the FHS transmissions
  if (SLC_page.response_countdown) --SLC_page.response_countdown;
  return 1;
}

uint32_t SLC_PageConnectRx(SLC_ActivityCtx* done) {
  const uint32_t slots = SLC_AclRxDone(done);
  LLM_LinkRecord* link = paged_link();
  if (!(SLC_frame.flags & SLC_FF_HEADER_OK) || !link) return slots;
  // The new slave answered on its LT_ADDR: the connection is formed.
  link->state = 0x81;
  if (link->piconet) SYS_DB_CollectDeviceLinks(link->piconet);
  SYS_DB_CollectAclLinks();
  if (link->lm) SYS_DB_SetLinkState(link->lm, 0x81);
  SLC_NotifyLinkManager(kNotifyPageDone, reinterpret_cast<uintptr_t>(link), 1);
  if (SLC_DispatchJob* job = SLC_page.job) {
    if (job->kind && SLC_JobCancelTable[job->kind]) SLC_JobCancelTable[job->kind](job);
    forget(job);
  }
  if (SLC_activity.link == link) {
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER];
    SLC_activity.piconet = link->piconet;
  }
  SLC_page.state = 4;
  return slots;
}

uint32_t SLC_PagePostRx(SLC_ActivityCtx* done) { return SLC_page.state == 4 ? SLC_PostRxCommon(done) : 0; }

uint32_t SLC_PageFrameEnd(SLC_ActivityCtx* done) { return SLC_page.state == 4 ? SLC_FrameEndMaster(done) : 0; }
