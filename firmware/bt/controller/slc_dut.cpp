// The device under test (see slc_dut.h).
#include "slc_dut.h"

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "llm_hci_event.h"
#include "llm_lmp.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "pfal_lc_testmode.h"
#include "slc_acl.h"
#include "slc_acl_rx.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "slc_test_pkt.h"
#include "sys_db.h"

SLC_DutStats SLC_dutStats;

namespace {
constexpr const char* kUtils = "SLC_dututils";
constexpr uint32_t kItemCoexPriorities = 63, kTestPriorityByte = 5;
constexpr uint8_t kDescDutLmp = 20, kDescDutTest = 21, kDescEptmMaster = 22, kDescEptmTest = 23,
                  kDescEptmSlave = 24, kDescEptmSlaveTest = 25;
constexpr uint8_t kKindPeriodic = 30;
constexpr uint32_t kEndApplies = 1u << 30;
constexpr uint8_t kNotifyLinkDone = 131;
constexpr uint8_t kLmpTestControl = 57, kLmpAccepted = 3;
constexpr uint8_t kNull = 0, kLlidStart = 2, kLlidLmp = 3;
constexpr uint32_t kDataAt = BB_XM_TX_DATA, kDataEnd = BB_XM_FHS;
constexpr uint8_t kLcTestLtAddr = 1;
constexpr uint8_t kLcTestEventCode = 20;
constexpr uint8_t kScenarioExit = 0xFF;
constexpr uint32_t kDvVoice = 10;  // a DV's voice field
constexpr uint32_t kLlmEventTestComplete = 14;

// The last reception's payload as the receiver left it (also after a CRC error).
struct RxSeen {
  uint16_t length;
  uint8_t llid;
  bool payload_ok;
} g_rx;

uint8_t test_priority() {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(kItemCoexPriorities));
  return p ? p[kTestPriorityByte] : 0;
}

uint32_t free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return 0;
}
void post(SLC_DispatchJob* job, SYS_DB_PiconetRecord* p) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  if (p) SLC_DispatcherPost(job, &p->jobs);
}
// The test context exists and the job is its test job.
bool test_job(SLC_DispatchJob* job) { return SLC_testPkt && SLC_testPkt->job == job && SLC_testPkt->link; }

void test_activity(uint8_t descriptor, SYS_DB_PiconetRecord* p) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = SLC_testPkt->link;
  a.addressed_link = SLC_testPkt->link;
  a.piconet = p;
  a.params = SLC_testPkt;  // a test frame transmits whether or not the tester polled
  a.radio_a = a.radio_b = 0;
  a.descriptor = &SLC_ActivityDescTable[descriptor];
  a.ap.mode = p && p->role ? 1 : 0;
  a.ap.coex_priority = test_priority();
}

bool slave_or_none(const SYS_DB_PiconetRecord* p) { return !p || p->role != 0; }

// Copies a block into the transmit data area behind what is there; the scatter
// entry names the copy.
uint32_t g_at;
bool copy_block(const uint8_t* data, uint32_t n) {
  if (!n) return true;
  if (!data || g_at + n > kDataEnd) {
    PFAL_DBG_Fault(kUtils, __LINE__);
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) out_byte(PFAL_BB_EXCHANGE + g_at + i, data[i]);
  const bool ok = SLC_TxScatterAdd(static_cast<uint16_t>(n), reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + g_at));
  if (!ok) PFAL_DBG_Fault(kUtils, __LINE__);
  g_at += n;
  return ok;
}

void header(LLM_LinkRecord* link, uint8_t row, uint8_t type, uint8_t arqn) {
  SLC_TxScatterClear();
  const uint8_t* code = link->piconet->access_code.sync_word;
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, code[i]);
  (void)SLC_TxScatterAdd(8, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_ACCESS_CODE));
  const SLC_AclLink* s = SLC_AclLinkOf(link);
  PFAL_LC_ProgramTxPacket(type | uint32_t{row ? 1u : 0u} << 4, SLC_TxHeaderFlow(link), link->lt_addr,
                          s ? s->tx_seqn : 0, arqn);
  g_at = kDataAt;
}
void payload_header(uint32_t length, uint32_t llid) {
  PFAL_LC_ProgramTxPayloadHeader(length, 1, llid);
  (void)SLC_TxScatterAdd(4, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_TX_PAYLOAD_HEADER));
}
uint32_t null_packet(LLM_LinkRecord* link, uint8_t arqn) {
  const SLC_AclLink* s = SLC_AclLinkOf(link);
  PF_TXP_SubmitPacket(link, kNull, s ? s->tx_seqn : 0, arqn);
  ++SLC_dutStats.nulls;
  return 1;
}
void count(uint8_t type) {
  ++SLC_dutStats.by_type[type & 0xF];
}
}  // namespace

// --- Jobs ---------------------------------------------------------------------------------------

uint32_t SLC_TestPeriodic(SLC_DispatchJob* job) {
  if (!test_job(job)) return free_job(job);
  SYS_DB_PiconetRecord* p = SLC_testPkt->link->piconet;
  test_activity(kDescDutTest, p);
  // The next test frame one test interval on.
  const uint32_t step = 4u * (SLC_testPkt->interval ? SLC_testPkt->interval : 1);
  job->kind = kKindPeriodic;
  job->instant = (job->instant + step) & BT_CLOCK_MASK & ~3u;
  post(job, p);
  return 1;
}

uint32_t SLC_TestPeriodicLate(SLC_DispatchJob* job) {
  if (!test_job(job)) return free_job(job);
  SYS_DB_PiconetRecord* p = SLC_testPkt->link->piconet;
  SLC_JobRetimePeriodic(job, SLC_currentClock + 1, kKindPeriodic, SLC_testPkt->interval ? SLC_testPkt->interval : 1);
  post(job, p);
  return 0;
}

uint32_t SLC_TestStart(SLC_DispatchJob* job) {
  if (!test_job(job)) return free_job(job);
  SLC_TestPktCtx& c = *SLC_testPkt;
  c.end_instant |= kEndApplies;
  SYS_DB_PiconetRecord* p = c.link->piconet;
  if (slave_or_none(p)) {
    // The slave waits for the tester's first packet in a widened window (mode 5,
    // test): the window's parameters go with the frame of mode 3.
    if (p) {
      SLC_dispatcher.current_piconet = p;
      c.widened = {5, 31250, 62500, 200, 0, ((SYS_DB_GetPiconetClock(p) & ~3u) + 8) & BT_CLOCK_MASK};
    }
    test_activity(kDescEptmSlave, p);
    SLC_activity.ap.mode = 3;
  } else {
    test_activity(kDescEptmMaster, p);
  }
  job->instant = (SLC_currentClock + 4) & BT_CLOCK_MASK;
  post(job, SLC_activityPiconet ? SLC_activityPiconet : p);
  return 1;
}

uint32_t SLC_TestStep(SLC_DispatchJob* job) {
  if (!test_job(job)) return free_job(job);
  SLC_TestPktCtx& c = *SLC_testPkt;
  c.channel_index = c.start_index;
  LLM_LinkRecord* link = c.link;
  SYS_DB_PiconetRecord* p = link->piconet;
  if (!(c.end_instant & kEndApplies) && BT_ClockAtOrAfter(SLC_currentClock, c.end_instant & BT_CLOCK_MASK)) {
    link->state = 0;
    if (p) SYS_DB_CollectDeviceLinks(p);
    SYS_DB_CollectAclLinks();
    SLC_NotifyLinkManager(kNotifyLinkDone, reinterpret_cast<uintptr_t>(link), 8);
    c.job = nullptr;
    return free_job(job);
  }
  test_activity(slave_or_none(p) ? kDescEptmSlaveTest : kDescEptmTest, p);
  job->instant = (SLC_currentClock + 4) & BT_CLOCK_MASK;
  if (c.test_kind == 2 && c.end_flag == 1) {
    LLM_eptmReportStats();
    c.job = nullptr;
    if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
    BT_BufFree(SLC_JobBuf(job));
    if (p) BT_BufQueueFlush(&p->jobs);
    SLC_activity.ap.mode = 4;
    link->state = 0;
    return 1;
  }
  post(job, p);
  return 1;
}

// --- Device under test: transmit ----------------------------------------------------------------

uint32_t SLC_DutBuildTx(SLC_ActivityCtx* a, uint8_t row, uint8_t type) {
  LLM_LinkRecord* link = a ? a->link : nullptr;
  SLC_TestPktCtx* c = SLC_testPkt;
  if (!link || !link->piconet || !c) return 1;
  if (type <= 1) {
    const SLC_AclLink* s = SLC_AclLinkOf(link);
    PF_TXP_SubmitPacket(link, type, s ? s->tx_seqn : 0, link->arqn_to_send);
    count(type);
    return 1;
  }
  const SLC_TestPktType& t = SLC_TestPktTypeTable[row < 3 ? row : 0][type & 0xF];
  header(link, row, type, link->arqn_to_send);
  uint32_t length = 0;
  for (uint32_t i = 0; i < c->count; ++i) length += c->lengths[i];
  switch (t.type_class) {
    case SLC_PKT_DV: {
      // The data part's header entry, then 10 voice bytes of the pattern and the
      // data part (the baseband sends the voice field first).
      const uint32_t voice = c->count && c->lengths[0] >= kDvVoice ? kDvVoice : 0;
      payload_header(length > voice ? length - voice : 0, kLlidStart);
      (void)copy_block(c->buffers[0], voice);
      if (c->count) (void)copy_block(c->buffers[0] + voice, c->lengths[0] - voice);
      for (uint32_t i = 1; i < c->count; ++i) (void)copy_block(c->buffers[i], c->lengths[i]);
      break;
    }
    case SLC_PKT_HV:
    case SLC_PKT_EV:
      // The empty payload-header entry the voice types carry (the baseband takes
      // the second entry as the header), then the voice bytes.
      payload_header(0, 0);
      pfal_bb_out(BB_REG_14C, length);
      for (uint32_t i = 0; i < c->count; ++i) (void)copy_block(c->buffers[i], c->lengths[i]);
      break;
    default:  // ACL and AUX1
      payload_header(length, kLlidStart);
      for (uint32_t i = 0; i < c->count; ++i) (void)copy_block(c->buffers[i], c->lengths[i]);
      break;
  }
  // Each test packet is a new packet (the tester does not have it repeated): the
  // next one, and an LMP PDU after it, go with the other SEQN.
  if (SLC_AclLink* s = SLC_AclLinkOf(link))
    if (t.type_class == SLC_PKT_ACL || t.type_class == SLC_PKT_DV) s->tx_seqn ^= 1;
  count(type);
  ++SLC_dutStats.test_packets;
  return t.slots ? t.slots : 1;
}

uint32_t SLC_DutBuildLoopback(SLC_ActivityCtx* a, const SLC_PacketTypeEntry* entry, uint8_t row, uint8_t type,
                              uint16_t length, uint8_t llid, uint8_t arqn) {
  LLM_LinkRecord* link = a ? a->link : nullptr;
  if (!link || !link->piconet) return 1;
  if (type <= 1 || !entry) return null_packet(link, arqn);
  header(link, row, type, arqn);
  if (entry->kind == SLC_PKT_HV || entry->kind == SLC_PKT_EV) {
    // The empty payload-header entry, then the received voice bytes from the
    // voice area, where HV and EV payloads land.
    payload_header(0, 0);
    pfal_bb_out(BB_REG_14C, length);
    PFAL_LC_AddLoopbackVoice(length);
  } else if (entry->kind == SLC_PKT_DV) {
    // The received voice field, then the data part behind its header.
    const uint32_t data = length > kDvVoice ? length - kDvVoice : 0;
    payload_header(data, llid);
    PFAL_LC_AddLoopbackVoice(length < kDvVoice ? length : kDvVoice);
    PFAL_LC_AddLoopbackPayload(data);
  } else {
    payload_header(length, llid);
    PFAL_LC_AddLoopbackPayload(length);
  }
  // Each echo is a new packet to the tester, as each test packet is: an LMP PDU
  // after it goes with the other SEQN.
  if (SLC_AclLink* s = SLC_AclLinkOf(link))
    if (entry->kind == SLC_PKT_ACL || entry->kind == SLC_PKT_DV) s->tx_seqn ^= 1;
  count(type);
  ++SLC_dutStats.loopbacks;
  return entry->slots ? entry->slots : 1;
}

uint32_t SLC_DutTx(SLC_ActivityCtx* next) {
  SLC_TestPktCtx* c = SLC_testPkt;
  LLM_LinkRecord* link = next ? next->link : nullptr;
  if (!link || !link->piconet) {
    PFAL_DBG_Fault("SLC_FrameInt", __LINE__);
    return 1;
  }
  PFAL_LC_SetupAclTx(next);
  pfal_bb_out(BB_VOICE_SLOT_CTRL, 0);
  PFAL_LC_SetupFixedChannelTx();
  if (!c) return null_packet(link, 0);
  SLC_AclLink* s = SLC_AclLinkOf(link);
  // An LMP PDU the tester has not acknowledged yet (it may have left in one of the
  // link's ordinary frames, on another channel) is sent again; test data in
  // flight is not.
  const bool lmp_in_flight = s && (s->state & SLC_ACL_LMP);
  if (s && !lmp_in_flight) s->state = static_cast<uint8_t>(s->state & ~SLC_ACL_IN_FLIGHT);
  // The tester's link manager first: an LMP PDU goes out as on any ACL link.
  const uint8_t* pdu = link->lm ? link->lm->queues[LLM_Q_LMP_TX].head : nullptr;
  if ((SLC_frame.flags & SLC_FF_LT_KNOWN) && (pdu || lmp_in_flight)) {
    if (pdu && (pdu[2] >> 1) == kLmpAccepted && pdu[3] == kLmpTestControl)
      SLC_testFlags = static_cast<uint8_t>((SLC_testFlags & 0x0F) | 0x20);
    const uint32_t slots = SLC_AclTxSetup(next);
    PFAL_LC_SetupFixedChannelTx();
    return slots;
  }
  const uint8_t row = c->packet_type >> 4 < 3 ? c->packet_type >> 4 : 0;
  if (SLC_testState == SLC_TEST_LOOPBACK) {
    if (!(SLC_frame.flags & SLC_FF_HEADER_OK) || !(SLC_frame.flags & SLC_FF_LT_KNOWN)) return null_packet(link, 0);
    const SLC_PacketTypeEntry* e = SLC_frame.received;
    const uint8_t kind = e ? e->kind : uint8_t{SLC_PKT_INVALID};
    uint32_t length = g_rx.length + (kind == SLC_PKT_DV ? kDvVoice : 0u);
    uint8_t arqn = 1;
    if (!g_rx.payload_ok && (kind == SLC_PKT_ACL || kind == SLC_PKT_DV || kind == SLC_PKT_EV)) {
      arqn = 0;
      if (e && length > e->max_payload) length = e->max_payload;
    }
    if (g_rx.llid == kLlidLmp || kind == SLC_PKT_NULL || kind == SLC_PKT_POLL) return null_packet(link, arqn);
    return SLC_DutBuildLoopback(next, e, row, SLC_frame.rx_type & 0xF, static_cast<uint16_t>(length), g_rx.llid,
                                arqn);
  }
  if (SLC_testState == SLC_TEST_TRANSMIT && BT_ClockAtOrAfter(SYS_DB_GetPiconetClock(link->piconet), c->next_instant))
    SLC_testState = SLC_TEST_REAPPLY;
  if (SLC_testState != SLC_TEST_REAPPLY) return null_packet(link, link->arqn_to_send);
  // The scenario is applied again: the next packet's instant, the payload filled.
  SLC_TestPkt_Frame();
  PFAL_LC_SetupFixedChannelTx();
  return SLC_DutBuildTx(next, row, c->packet_type & 0xF);
}

// --- Device under test: receive -----------------------------------------------------------------

uint32_t SLC_DutRxSetup(SLC_ActivityCtx* next) {
  // The tester's packets are received in every test frame (its LMP, and the
  // packets a loopback echoes).
  (void)SLC_RxSetupAcl(next);
  PFAL_LC_SetupFixedChannelRx();
  PFAL_LC_SetupTestSyncRx();
  g_rx = {};
  return 1;
}

namespace {
// The answer to the test control has left and the tester has acknowledged it: no
// LMP PDU waits on the test link and none is in flight.
bool answer_delivered() {
  const LLM_LinkRecord* link = SLC_testPkt ? SLC_testPkt->link : nullptr;
  if (!link) return false;
  if (link->lm && link->lm->queues[LLM_Q_LMP_TX].head) return false;
  const SLC_AclLink* s = SLC_AclLinkOf(link);
  return !s || !(s->state & SLC_ACL_LMP);
}
}  // namespace

uint32_t SLC_DutRxDone(SLC_ActivityCtx* done) {
  const uint32_t slots = SLC_AclRxDone(done);
  const uint16_t good = SLC_FF_HEADER_OK | SLC_FF_LT_KNOWN;
  if ((SLC_frame.flags & good) == good && (SLC_testFlags >> 4) == 2 && answer_delivered()) {
    // The tester heard the acknowledgement of its test control: the new scenario applies.
    SLC_testFlags = static_cast<uint8_t>((SLC_testFlags & 0x0F) | 0x30);
    const LLM_LinkRecord* link = SLC_testPkt ? SLC_testPkt->link : nullptr;
    if (link && link->piconet) {
      pfal_bb_out(BB_CLK_OPERAND, link->piconet->offset.clock);
      pfal_bb_out(BB_CLK_OPERAND + 4, link->piconet->offset.fraction);
      pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
    }
    SLC_TestPkt_Frame();
    // The exit has been applied: the link manager ends the test (LLM event 14).
    if (SLC_testPkt && SLC_testPkt->scenario == kScenarioExit) bt_llm_TriggerEvent(kLlmEventTestComplete);
  }
  return slots;
}

uint32_t SLC_DutRxPayload(SLC_ActivityCtx* done) {
  const uint32_t word = pfal_bb_in(BB_RX_PAYLOAD_HEADER);
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  const uint32_t r = SLC_AclRxPayload(done);
  if (SLC_frame.flags & SLC_FF_HEADER_OK) {
    g_rx.length = static_cast<uint16_t>(word >> 16 & 0x3FF);
    g_rx.llid = static_cast<uint8_t>(word & 3);
    g_rx.payload_ok = (SLC_frame.flags & SLC_FF_PAYLOAD_OK) && !(status & 0x04);
    // Test data (not the tester's LMP) is counted against the expected pattern.
    if (g_rx.llid != kLlidLmp && (status & 0x08) && !(SLC_frame.flags & SLC_FF_RETRANSMIT) && PFAL_LC_testRecord &&
        SLC_testState != SLC_TEST_LOOPBACK) {
      SLC_frame.payload_length = g_rx.length;
      PFAL_LC_QueueSyncTestRx();
    }
  }
  return r;
}

uint32_t SLC_DutFrameEnd(SLC_ActivityCtx* done) {
  // Without a test the frame is a slave ACL frame.
  if (!SLC_testPkt) return SLC_FrameEndSlave(done);
  const SLC_FrameCtx& f = SLC_frame;
  LLM_LinkRecord* link = done ? done->link : nullptr;
  if (link && (f.flags & SLC_FF_PAYLOAD_OK) && f.rx_llid == kLlidLmp && PFAL_LC_rxPending) {
    const uint8_t opcode = static_cast<uint8_t>(in_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD) >> 1);
    ++SLC_dutStats.lmp_received;
    // The link statistics queue the PDU to the link manager (LLM event 6).
    SLC_LinkFrameStatistics(done);
    if (opcode == kLmpTestControl) {
      // A new test control ends the running test.
      ++SLC_dutStats.test_controls;
      SLC_testState = SLC_TEST_STOPPED;
      if (SLC_testPkt && SLC_testPkt->job) {
        SLC_CancelJob(SLC_testPkt->job);
        SLC_testPkt->job = nullptr;
      }
    }
  } else {
    PFAL_LC_rxPending = 0;  // test data is not the host's
  }
  SLC_SchedulerLinkFrameEnd(done);
  return 0;
}

// --- The link controller's test transmission ----------------------------------------------------

uint32_t SLC_LcTestTx(SLC_ActivityCtx* next) {
  SLC_ActivityCtx* a = next ? next : &SLC_activity;
  a->ap.coex_priority = 9;
  if (PFAL_LC_GetLinkFlags() != 1) pfal_bb_out(BB_COEX_WORD, 9u << 10);
  const SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet;
  if (!p) return 1;
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, p->access_code.sync_word[i]);
  pfal_xm_out(BB_XM_TX_GATHER, pfal_bb_gather_entry(8, BB_XM_ACCESS_CODE));
  pfal_xm_out(BB_XM_TX_GATHER + 4, 0);
  PFAL_LC_ProgramTxPacket(kNull, 1, kLcTestLtAddr, 0, 1);
  return 1;
}

uint32_t SLC_LcTestRxSetup(SLC_ActivityCtx* next) {
  if (next) next->ap.coex_priority = 14;
  return 1;
}

uint32_t SLC_LcTestRxDone(SLC_ActivityCtx*) {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  if ((status & 0x90) != 0x90 || (status & 0x02)) return 0;
  SLC_frame.flags |= SLC_FF_RX_RAN | SLC_FF_HEADER_OK;
  PFAL_LC_ReadRxHeader();
  SLC_frame.received = &SLC_PacketTypeTable[0][SLC_frame.rx_type & 0xF];
  if (SLC_frame.rx_lt_addr == kLcTestLtAddr) SLC_frame.flags |= SLC_FF_LT_KNOWN;
  return SLC_frame.received->slots;
}

uint32_t SLC_LcTestRx(SLC_ActivityCtx*) {
  (void)SLC_TakeRxPayload();
  return 0;
}

uint32_t SLC_LcTestReport(SLC_ActivityCtx*) {
  const uint16_t good = SLC_FF_PAYLOAD_OK | SLC_FF_POST_RX;
  if ((SLC_frame.flags & good) == good && PFAL_LC_rxPending) {
    // The event's parameters are the length byte and the received bytes, as far as
    // one event buffer and its length byte hold them (the tail is dropped).
    uint32_t n = SLC_frame.payload_length + 1u;
    const uint32_t room = BT_StaticPools[BT_POOL_HCI_EVT_LARGE].payload_size > 2
                              ? BT_StaticPools[BT_POOL_HCI_EVT_LARGE].payload_size - 2u
                              : 0;
    if (n > 255) n = 255;
    if (n > room) n = room;
    if (uint8_t* ev = n ? LLM_HCI_AllocEvent(n) : nullptr) {
      LLM_HCI_SetEventHeader(ev, kLcTestEventCode, static_cast<uint8_t>(n));
      ev[2] = static_cast<uint8_t>(SLC_frame.payload_length);
      for (uint32_t i = 1; i < n; ++i) ev[2 + i] = in_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i - 1);
      LLM_HCI_SendEvent(ev);  // queue 1 and HIF event 8
    }
  }
  PFAL_LC_rxPending = 0;
  return 0;
}
