// The enhanced production test's frames (descriptors 22 to 25): the control
// exchange that tells the tester the test parameters, the test packets on the
// test channels, and the link manager's counting of what arrives.
#include "slc_dut.h"

#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "llm_hci_event.h"
#include "llm_lmp.h"
#include "llm_txp.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "slc_acl.h"
#include "slc_acl_rx.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_test_pkt.h"
#include "sys_db.h"

// Callbacks that descriptor rows 22 to 25 run frame by frame: transmit, receive set-up, receive
// done, payload judgement, frame end. They share the one test context in SLC_testPkt, and without
// it they fault or do next to nothing. SLC_EptmRxDone serves all four rows and leaves its verdict
// in SLC_frame.flags, which the later stages of the same frame read. A good control payload
// rewrites the context's opcode, TYPE, rate and length and turns the job into a step, so later
// test frames run with the tester's values.
SLC_EptmStats SLC_eptmStats;

namespace {
constexpr const char* kFrameInt = "SLC_FrameInt";
// With pattern selector 254 no control payload is built, each test transmit steps the pattern
// instead, and a received control payload leaves the mode alone.
constexpr uint8_t kControlFirst = 0xEF, kControlLength = 15, kStepPattern = 254;
constexpr uint8_t kDm1 = 3, kLlidLmp = 3;
constexpr uint32_t kControlArea = BB_XM_FHS, kControlAreaBytes = 28;
constexpr uint8_t kKindStep = 32, kStepPriority = 40;
constexpr uint8_t kDescEptmTest = 23, kDescEptmSlave = 24;
constexpr uint8_t kFixedChannel = 2;

SLC_TestPktCtx* ctx() { return SLC_testPkt; }

// 0xE7 is the complement of 0x18, so under the mask whitening on clears both bits and whitening
// off sets them.
void whitening(const SLC_TestPktCtx& c) { pfal_bb_out_masked(BB_REG_1A0, 0x18, c.whitening ? 0xE7 : 0x18); }

// The control payload into the area at 0x414, byte by byte within its 28 bytes.
uint32_t g_at;
// The caller sets g_at to 0 before the first byte; a byte past the area is reported and dropped.
void put(uint8_t v) {
  if (g_at >= kControlAreaBytes) {
    PFAL_DBG_Fault(kFrameInt, __LINE__);
    return;
  }
  out_byte(PFAL_BB_EXCHANGE + kControlArea + g_at++, v);
}
}  // namespace

uint32_t SLC_EptmControlTx(SLC_ActivityCtx* next) {
  SLC_TestPktCtx* c = ctx();
  LLM_LinkRecord* link = next ? next->link : nullptr;
  if (!c || !link || !link->piconet) {
    PFAL_DBG_Fault(kFrameInt, __LINE__);
    return 1;
  }
  PFAL_LC_SetupAclTx(next);
  if (c->pattern_selector != kStepPattern) {
    // Clearing comes first because entries are appended and the list holds few; they go in on-air
    // order: access code, payload header, payload.
    SLC_TxScatterClear();
    const uint8_t* code = link->piconet->access_code.sync_word;
    for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, code[i]);
    (void)SLC_TxScatterAdd(8, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_ACCESS_CODE));
    const SLC_AclLink* s = SLC_AclLinkOf(link);
    PFAL_LC_ProgramTxPacket(kDm1, 1, link->lt_addr, s ? s->tx_seqn : 0, link->arqn_to_send);
    PFAL_LC_ProgramTxPayloadHeader(kControlLength, 1, kLlidLmp);
    (void)SLC_TxScatterAdd(4, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_TX_PAYLOAD_HEADER));
    g_at = 0;
    put(kControlFirst);
    put(c->test_opcode);
    // Rate 2 with TYPE 0x0B goes out as 0x2B.
    put(static_cast<uint8_t>(c->rate << 4 | (c->packet_type & 0xF)));
    put(c->link_slot);
    put(static_cast<uint8_t>(c->length));
    put(static_cast<uint8_t>(c->length >> 8));
    // The next multiple of four after the current clock: 0x1006 gives 0x1008. The mask handles the
    // wrap, and the bytes go low first.
    const uint32_t clock = ((PFAL_LC_GetNativeClock() & ~3u) + 4) & BT_CLOCK_MASK;
    for (uint32_t i = 0; i < 4; ++i) put(static_cast<uint8_t>(clock >> (8 * i)));
    for (uint8_t b : c->record) put(b);
    (void)SLC_TxScatterAdd(static_cast<uint16_t>(g_at), reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + kControlArea));
    ++SLC_eptmStats.control_sent;
    LLM_eptmCountTx(c);
  }
  // Reached with selector 254 too, so the job is re-posted even when no control payload was built.
  if (next->descriptor == &SLC_ActivityDescTable[kDescEptmSlave] && c->job) {
    // The control frame of a slave re-posts the test job as a step.
    SLC_DispatchJob* job = c->job;
    // A job still waiting leaves its queue before its priority and instant change and it is posted
    // again.
    if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
    job->kind = kKindStep;
    job->priority = kStepPriority;
    job->duration = 4;
    job->instant = SYS_DB_GetPiconetClock(link->piconet) & ~3u & BT_CLOCK_MASK;
    SLC_DispatcherPost(job, &link->piconet->jobs);
  }
  return 1;
}

uint32_t SLC_EptmTestTx(SLC_ActivityCtx* next) {
  SLC_TestPktCtx* c = ctx();
  LLM_LinkRecord* link = next ? next->link : nullptr;
  if (!c || !link || !link->piconet) {
    PFAL_DBG_Fault(kFrameInt, __LINE__);
    return 1;
  }
  if (c->pattern_selector == kStepPattern) LLM_eptmStepPattern(c);
  whitening(*c);
  PFAL_LC_SetupAclTx(next);
  uint32_t slots;
  if (link->lm && link->lm->queues[LLM_Q_LMP_TX].head) {
    slots = SLC_AclTxSetup(next);
  } else {
    // The high nibble picks the table row: 0x14 is row 1, TYPE 4. A row above 2 falls back to row
    // 0.
    const uint8_t row = c->packet_type >> 4 < 3 ? c->packet_type >> 4 : 0;
    slots = SLC_DutBuildTx(next, row, c->packet_type & 0xF);
  }
  // The test channel: the five channels in turn, or channel 2 alone.
  uint8_t channel = kFixedChannel;
  if (c->channel_mode == 0) {
    channel = c->channels[c->channel_index < 5 ? c->channel_index : 0];
    c->channel_index = static_cast<uint8_t>(c->channel_index >= 4 ? 0 : c->channel_index + 1);
  }
  pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_FIXED_CHANNEL, channel);
  ++SLC_eptmStats.test_sent;
  return slots;
}

// SLC_RxSetupAcl also zeroes BB_RX_STATUS, so the stages after it judge this frame's reception and
// not an earlier one.
uint32_t SLC_EptmRxSetup(SLC_ActivityCtx* next) {
  if (SLC_TestPktCtx* c = ctx()) whitening(*c);
  return SLC_RxSetupAcl(next);
}

uint32_t SLC_EptmRxDone(SLC_ActivityCtx* done) {
  SLC_TestPktCtx* c = ctx();
  // The caller may pass the snapshot itself, which needs no copy.
  if (done && done != &SLC_frame.snapshot) SLC_frame.snapshot = *done;
  if (!c) return 1;
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  if (c->mode == 1) {
    LLM_eptmOnRxDone(c);
  } else if (c->mode == 2 && (status & 0x90) == 0x90 && !(status & 0x02)) {
    SLC_frame.flags |= SLC_FF_RX_RAN | SLC_FF_HEADER_OK;
    PFAL_LC_ReadRxHeader();
    // The received TYPE alone does not fix the packet: TYPE 4 carries 27 bytes in row 0 and 54 in
    // row 1, so the row comes from the test's own setting.
    const uint8_t row = c->packet_type >> 4 < 5 ? c->packet_type >> 4 : 0;
    SLC_frame.received = &SLC_PacketTypeTable[row][SLC_frame.rx_type & 0xF];
    LLM_eptmCountRxResult(c);
  }
  LLM_eptmCountRx(c);
  if (done && done->descriptor == &SLC_ActivityDescTable[kDescEptmTest]) {
    SLC_frame.ack_next_tx = 0;
    SLC_frame.response_required = 1;
  }
  return SLC_TestPkt_Type(c).slots ? SLC_TestPkt_Type(c).slots : 1;
}

// Nothing in the context is written until every check has passed, so a rejected payload cannot
// leave it half updated.
uint32_t SLC_EptmControlRx(SLC_ActivityCtx* done) {
  SLC_TestPktCtx* c = ctx();
  if (!c) return 0;
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  if (!(SLC_frame.flags & SLC_FF_HEADER_OK) || (status & 0x04)) return 0;
  const uint32_t word = pfal_bb_in(BB_RX_PAYLOAD_HEADER);
  const uint32_t length = word >> 16 & 0x3FF;
  if ((word & 3) != kLlidLmp || length != kControlLength) return 0;
  uint8_t b[kControlLength];
  for (uint32_t i = 0; i < kControlLength; ++i) b[i] = in_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i);
  if (b[0] != kControlFirst) return 0;
  for (uint32_t i = 0; i < 5; ++i)
    if (b[10 + i] != c->record[i]) return 0;
  c->test_opcode = b[1];
  // The table row in the high nibble stays local: 0x14 with a received 0x2B becomes 0x1B, at rate
  // 2.
  c->packet_type = static_cast<uint8_t>((c->packet_type & 0xF0) | (b[2] & 0xF));
  c->rate = static_cast<uint8_t>(b[2] >> 4 & 3);
  c->length = static_cast<uint16_t>(b[4] | b[5] << 8);
  LLM_LinkRecord* link = c->link;
  SYS_DB_PiconetRecord* p = link ? link->piconet : nullptr;
  if (p && p->role == 0) {
    SLC_activity.descriptor = &SLC_ActivityDescTable[kDescEptmTest];
  } else if (p) {
    // A slave takes over the clock sent in bytes 6 to 9; the operand is written before the
    // commands.
    pfal_bb_out(BB_CLK_OPERAND, b[6] | b[7] << 8 | b[8] << 16 | static_cast<uint32_t>(b[9]) << 24);
    pfal_bb_out(BB_CLK_OPERAND + 4, 0);
    pfal_bb_out(BB_CLK_CMD, 0x10018);
    pfal_bb_out(BB_CLK_CMD, BB_CLK_LATCH_OFFSET);
  }
  // 64 clock ticks of 312.5 us put the first step 20 ms ahead.
  if (c->job && p) c->job->instant = (SYS_DB_GetPiconetClock(p) + 64) & BT_CLOCK_MASK;
  if (c->job) c->job->kind = kKindStep;
  if (c->pattern_selector != kStepPattern) c->mode = 2;
  ++SLC_eptmStats.control_received;
  (void)done;
  return 0;
}

uint32_t SLC_EptmTestRx(SLC_ActivityCtx*) {
  SLC_TestPktCtx* c = ctx();
  if (!c) return 0;
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  // The payload is checked only with a good header, bit 0x08 set and error bit 0x04 clear;
  // otherwise the header alone is checked.
  if ((SLC_frame.flags & SLC_FF_HEADER_OK) && (status & 0x08) && !(status & 0x04)) {
    LLM_eptmCountTx(c);
    (void)LLM_eptmCheckRxPayload(c);
  } else {
    (void)LLM_eptmCheckRxHeader(c);
  }
  return 0;
}

uint32_t SLC_EptmTestEnd(SLC_ActivityCtx*) {
  SLC_TestPktCtx* c = ctx();
  if (!c) return 0;
  ++SLC_eptmStats.frames[c->channel_index < 5 ? c->channel_index : 0];
  if (SLC_frame.flags & SLC_FF_HEADER_OK) {
    // The first good frame seeds the average with the raw reading, so it does not climb from zero.
    c->level_average = c->level_seeded ? PF_TXP_AverageStep(PF_TXP_ReadMeasurement(), c->level_average, 3)
                                       : PF_TXP_ReadMeasurement();
    c->level_seeded = 1;
  }
  // A limit of 0 means no end, and nothing is counted. Otherwise every frame end counts, received
  // or not.
  if (c->test_count_limit && ++c->test_count >= c->test_count_limit) LLM_eptmSendComplete(c);
  PFAL_LC_rxPending = 0;
  return 0;
}

uint32_t SLC_EptmConnectDone(SLC_ActivityCtx*) {
  SLC_TestPktCtx* c = ctx();
  // SLC_EptmControlRx sets the step kind earlier in the same frame, so an accepted control payload
  // is reported to the host at that frame's end.
  if (c && c->job && c->job->kind == kKindStep && c->link) LLM_HCI_sendConnectionComplete(0, c->link, 0, 1);
  return 0;
}
