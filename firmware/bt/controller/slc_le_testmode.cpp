// The LE transmitter and receiver tests: the receiver test's start and stop on
// the baseband, the test job (kind 49), the test descriptors (51 transmitter,
// 52 receiver) and the slot state machine's LE test chain (mode 9).
#include "bt_config.h"
#include "bt_core.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "pfal_rm_hw.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_link_book.h"
#include "slc_test_pkt.h"
#include "sys_db.h"
#include "sys_util.h"

SLC_LeTestCounters SLC_leTestCounters;

namespace {
constexpr uint32_t kTick = 0x01, kEvent1 = 0x02, kEvent4 = 0x10, kEnables05 = 0x3F;
constexpr uint32_t kReg37C = 0x37C, kReg348 = 0x348, kReg048 = 0x048;
constexpr uint32_t kItemCoexPriorities = 63;
constexpr uint32_t kLlmEventLeTestEnd = 34;
constexpr uint8_t kTx = 6, kRx = 7, kStop = 8;

bool g_1e4Changed;  // the entry put the test value in 0x1E4

SLC_ActivityCtx& next() { return SLC_activity; }
SLC_ActivityCtx& snap() { return SLC_frame.snapshot; }
uint32_t call(SLC_DoneFn fn, SLC_ActivityCtx* a) { return fn ? fn(a) : 0; }
void clear_enables() {
  PFAL_LC_Disable(kEnables05);
  PFAL_LC_Ack(kEnables05);
}
bool odd_tick() { return PFAL_LC_GetActivityClock() & 1; }
uint8_t kind() { return SLC_leTest.kind; }

void rx_state();
void continue_state();

// The test ends: with restore (or whenever the entry changed it, so that a
// receiver test stopped before its first window leaves no test value behind)
// register 0x1E4 gets its saved value back.
void end_test(uint32_t restore) { PFAL_LC_EndLeTest(restore); }

void rx_setup_next() {
  pfal_bb_set_bit(BB_REG_1A0, 6);
  if (next().descriptor && next().descriptor->rx_setup) (void)next().descriptor->rx_setup(&next());
}

void wait_state() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_Ack(kTick);
  if (!odd_tick()) return;
  if (kind() == kStop) {
    end_test(kind() == kRx);
    return;
  }
  if (kind() == kTx) {
    if (next().descriptor && next().descriptor->tx_setup) (void)next().descriptor->tx_setup(&next());
    return;
  }
  rx_setup_next();
  SLC_FrameReset();
  clear_enables();
  PFAL_LC_Ack(kEvent4);
  PFAL_LC_Enable(kEvent4);
  pfal_bb_out(kReg348, 0x280);
  PFAL_LC_Ack(kEvent1);
  PFAL_LC_Enable(kEvent1);
  PFAL_LC_Install(rx_state, 0x65);
}

void rx_state() {
  const uint32_t p = PFAL_LC_Pending();
  if ((p & kEvent1) && !(p & kEvent4)) {
    PFAL_LC_Disable(kEvent1);
    PFAL_LC_Ack(kEvent1);
    const uint32_t rx = pfal_bb_in(BB_RX_STATUS), ab = pfal_bb_in(BB_ABORT);
    if ((ab & 0x02) || !(rx & 0x80) || (rx & 0x100) || (ab & 0x10) || kind() == kStop) {
      snap() = next();
      end_test(1);
    }
    return;
  }
  if (!(p & kEvent4)) return;
  PFAL_LC_Disable(kEvent1);
  PFAL_LC_Ack(kEvent1 | kEvent4);
  if (kind() == kStop) {
    end_test(1);
    return;
  }
  PFAL_LC_remainingSlots = static_cast<int16_t>(call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap()));
  if (PFAL_LC_remainingSlots) SLC_frame.rx_armed = 1;
  call(snap().descriptor ? snap().descriptor->post_rx : nullptr, &snap());
  rx_setup_next();
  call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
  PFAL_LC_Install(continue_state, 0x66);
}

void continue_state() {
  const uint32_t p = PFAL_LC_Pending();
  if (p & kEvent4) {
    PFAL_LC_Ack(kEvent4);
    if (kind() == kStop) {
      end_test(1);
      return;
    }
    PFAL_LC_Enable(kTick);
    PFAL_LC_remainingSlots =
        static_cast<int16_t>(call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap()));
    if (PFAL_LC_remainingSlots) SLC_frame.rx_armed = 1;
    call(snap().descriptor ? snap().descriptor->post_rx : nullptr, &snap());
    call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
  }
  if (p & kTick) {
    PFAL_LC_Ack(kTick);
    if (kind() == kStop) {
      end_test(1);
      return;
    }
    if (odd_tick()) {
      rx_setup_next();
      SLC_FrameReset();
      PFAL_LC_Disable(kTick);
    }
  }
}

}  // namespace

// --- The transmitter test's payload ---------------------------------------------------------
namespace {
constexpr uint32_t kTestPayloadMax = 37;
// By pattern code: the host's payload type (the PDU header's type) and the
// pattern byte (PRBS9 for code 4).
constexpr uint8_t kPayloadType[7] = {5, 4, 7, 6, 0, 2, 1};
constexpr uint8_t kPatternByte[7] = {0x00, 0xFF, 0xAA, 0xF0, 0x00, 0x55, 0x0F};
constexpr uint8_t kPrbs9 = 4;
// The test-mode packet context's scenario whose payload is the pseudo-random
// sequence (any other fills the pattern byte).
constexpr uint8_t kScenarioPrbs9 = 4, kScenarioPattern = 0;

uint16_t payload_length(const SLC_LeTestRecord& t) {
  return static_cast<uint16_t>(t.length < kTestPayloadMax ? t.length : kTestPayloadMax);
}
void clear_segments(SLC_LeTestRecord* t) {
  for (int i = 0; i < 4; ++i) t->segment[i] = nullptr, t->segment_len[i] = 0;
}
}  // namespace

void SLC_LeTestRefreshPayload(SLC_LeTestRecord* t) {
  if (!t || t->pattern >= sizeof kPatternByte) return;
  clear_segments(t);
  // The context's buffers are cleared, allocated for the length and filled with
  // its pattern (PRBS9 from its first byte in every packet).
  SLC_TestPktCtx* c = SLC_testPkt;
  if (!c) return;
  SLC_TestPkt_ClearBuffers(c);
  if (!SLC_TestPkt_AllocPayload(payload_length(*t), c)) return;
  SLC_TestPkt_FillPayload(c);
  for (uint32_t i = 0; i < c->count && i < 4; ++i) {
    t->segment[i] = c->buffers[i];
    t->segment_len[i] = c->lengths[i];
  }
}

void SLC_LeTestFillPattern(SLC_LeTestRecord* t) {
  if (!t || t->packet_code >= sizeof kPayloadType) return;
  t->pattern = t->packet_code;
  t->packet_code = kPayloadType[t->pattern];
  // The context's pattern fields: the pattern byte, or the pseudo-random sequence.
  if (SLC_TestPktCtx* c = SLC_testPkt) {
    c->scenario = t->pattern == kPrbs9 ? kScenarioPrbs9 : kScenarioPattern;
    c->pattern = kPatternByte[t->pattern];
    c->length = payload_length(*t);
  }
  SLC_LeTestRefreshPayload(t);
}

// Descriptors 51 (transmitter) and 52 (receiver).
void SLC_LeTestChannelSetup(void) { PFAL_LC_SetupLeTestChannel(); }
uint32_t SLC_LeTestTx(SLC_ActivityCtx*) {
  SLC_LeTestRefreshPayload(&SLC_leTest);
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  PFAL_LC_SetupLeTestTx();
  (void)PFAL_LC_BuildLeTestPdu();
  ++SLC_leTestCounters.sent;
  return 1;
}
uint32_t SLC_LeTestRx(SLC_ActivityCtx*) {
  PFAL_LC_SetupLeScanRx(0);
  return 1;
}
uint32_t SLC_LeTestRxDone(SLC_ActivityCtx*) {
  const uint32_t st = pfal_bb_in(BB_RX_STATUS);
  if (st & 0x80) SLC_frame.flags |= SLC_FF_RX_RAN;
  if ((st & 0x90) == 0x90 && !(st & 0x44)) SLC_frame.flags |= SLC_FF_PAYLOAD_OK;
  return 1;
}


uint32_t SLC_LeRxTestEnd(SLC_ActivityCtx*) {
  if (SLC_frame.rx_armed) {
    ++SLC_leTestCounters.windows;
    if (!(SLC_frame.flags & SLC_FF_RX_RAN)) ++SLC_leTestCounters.missed;
    else if (!(SLC_frame.flags & SLC_FF_PAYLOAD_OK)) ++SLC_leTestCounters.errors;
  }
  SLC_RawRxStats();
  return 0;
}

uint32_t SLC_LeTestStart(SLC_DispatchJob* job) {
  // The job the context names is spent here.
  if (SLC_testPkt && SLC_testPkt->job == job) SLC_testPkt->job = nullptr;
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  SLC_ActivityCtx& a = SLC_activity;
  a.link = nullptr;
  a.piconet = SYS_DB_piconets[3];
  a.addressed_link = nullptr;
  a.params = nullptr;
  a.mode_flags = 0;
  a.descriptor = &SLC_ActivityDescTable[SLC_leTest.kind == kTx ? 51 : 52];
  const uint8_t* item = BT_CFG_Item(kItemCoexPriorities);
  a.ap.coex_priority = item ? item[5] : 0;
  a.ap.mode = 9;
  SLC_activityPiconet = a.piconet;
  return 1;
}

void PFAL_LC_LeTestEntry(void) {
  PFAL_LC_StateCtx& s = PFAL_LC_state;
  clear_enables();
  pfal_bb_out(kReg048, 0);
  (void)PFAL_RM_HW_Identity(0);
  pfal_bb_out(kReg37C, 0x63);
  if (kind() == kRx) {
    pfal_bb_clear_bit(kReg37C, 0);
    s.saved_1e4 = pfal_bb_in(BB_LE_REG_1E4);
    pfal_bb_out(BB_LE_REG_1E4, 0x380);
    g_1e4Changed = true;
  }
  s.saved_0c0 = pfal_bb_in(BB_REG_0C0);
  pfal_bb_out(BB_REG_0C0, 0);
  PFAL_LC_Ack(kTick);
  PFAL_LC_Enable(kTick);
  PFAL_LC_Install(wait_state, 0x64);
}

void PFAL_LC_EndLeTest(uint32_t restore) {
  PFAL_LC_StateCtx& s = PFAL_LC_state;
  if (restore || g_1e4Changed) {
    if (g_1e4Changed) pfal_bb_out(BB_LE_REG_1E4, s.saved_1e4);
    g_1e4Changed = false;
  }
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x00);
  pfal_bb_out(kReg348, 0);
  PFAL_LC_Ack(kEvent1);
  PFAL_LC_Enable(kEvent1);
  pfal_bb_set_bit(kReg37C, 7);
  SLC_leTest.kind = 0;
  SLC_leTest.after_kind = 0;
  pfal_bb_clear_bit(BB_REG_1A0, 6);
  // The end state runs at the next event: the tick brings it.
  PFAL_LC_Ack(kTick);
  PFAL_LC_Enable(kTick);
  PFAL_LC_Install(PFAL_LC_LeEventEnd, 0x62);
  bt_llm_TriggerEvent(kLlmEventLeTestEnd);
}

void PFAL_LC_StartLeTest(uint8_t channel) {
  clear_enables();
  pfal_bb_clear_bit(BB_RX_CTRL, 6);
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x18);
  static const uint8_t kCrc[3] = {0x55, 0x55, 0x55};
  PFAL_LC_SetCrcInit(kCrc);
  pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_LE_RADIO_CHANNEL, PFAL_LC_LeTestRadioChannel(channel));
  pfal_bb_out(kReg37C, 0x63);
  pfal_bb_out(BB_SYNC_WORD_LO, SLC_leTest.access_address);
  pfal_bb_out(BB_SYNC_WORD_HI, 0);
  pfal_bb_out_masked(BB_LE_REG_188, 0x30, 0x10);
  pfal_bb_set_bit(BB_LE_REG_184, 1);
  pfal_bb_out(BB_LE_TEST_CTRL, 0xFFFF);
  pfal_bb_out_masked(BB_RX_CTRL, 0x03, 0x03);
  pfal_bb_out(BB_RX_STATUS, 0);
  pfal_bb_out(BB_REG_0C0, 0);
  pfal_bb_clear_bit(BB_LE_RX_CTRL, 0);
  pfal_bb_out(BB_RX_WINDOW, 0);
  PFAL_RM_HW_SeqWrite(0);
  pfal_bb_out(BB_OP_A, BB_OP_LE_RX_WINDOW);
}

uint16_t PFAL_LC_StopLeTest(void) {
  const uint32_t count = pfal_bb_in(BB_LE_TEST_RX_COUNT);
  pfal_bb_out(BB_ABORT, 1);
  pfal_bb_out(BB_OP_A, 0);
  pfal_bb_out(BB_OP_B, 0);
  pfal_bb_out_masked(BB_LE_REG_188, 0x30, 0x00);
  pfal_bb_clear_bit(BB_LE_REG_184, 1);
  pfal_bb_out(BB_LE_TEST_CTRL, 0);
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x00);
  return static_cast<uint16_t>(count);
}
