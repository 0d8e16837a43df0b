// The link controller's test-mode operations (see pfal_lc_testmode.h).
#include "pfal_lc_testmode.h"

#include "bt_core.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_prbs9.h"
#include "dalsys.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "pfal_rm_hw.h"
#include "slc_frame.h"
#include "slc_test_pkt.h"
#include "sys_util.h"

PFAL_LC_TestRecord* PFAL_LC_testRecord;
uint32_t (*PFAL_LC_testStats)[PFAL_LC_TEST_STAT_WORDS];
uint32_t PFAL_LC_testRadioChannel;

namespace {
constexpr uint32_t kReg050 = 0x050, kReg1FC = 0x1FC;
constexpr uint32_t kXmTestHeader = BB_XM_FHS;  // 0x414: the test header and pattern word
constexpr uint32_t kEvent4 = 0x10;
constexpr uint32_t kOpTestTx = 0x2A, kOpMeasurePower = 4;
constexpr uint32_t kClkMeasure = 0x1017;
constexpr uint32_t kRxPayloadMax = 1021;
constexpr uint32_t kXmVoiceRx = 0x0C94;
constexpr uint32_t kLlmEventBitErrors = 13;
constexpr uint8_t kScenarioPrbs9 = 4;
constexpr uint16_t kDvVoiceBytes = 10;
constexpr uint8_t kNibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

uint32_t popcount32(uint32_t v) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 8; ++i, v >>= 4) n += kNibbleBits[v & 0xF];
  return n;
}

uint32_t* stats_of(uint8_t link_index) {
  if (!PFAL_LC_testStats || link_index >= PFAL_LC_TEST_STAT_LINKS) return nullptr;
  return PFAL_LC_testStats[link_index];
}

// The test record's packet-type entry (its row, its TYPE).
const SLC_PacketTypeEntry* test_entry(const PFAL_LC_TestRecord* r) {
  const uint8_t row = r->row < 5 ? r->row : 0;
  return &SLC_PacketTypeTable[row][r->packet_code & 0xF];
}

}  // namespace

uint32_t PFAL_LC_PopCount8(uint8_t v) { return kNibbleBits[v & 0xF] + kNibbleBits[v >> 4]; }

void PFAL_LC_SetupTestTxHeader(uint32_t code, uint32_t pattern_word, uint32_t length) {
  pfal_xm_out(kXmTestHeader, length << 16 | (code | 0x70) << 8);
  pfal_xm_out(kXmTestHeader + 4, pattern_word);
  pfal_xm_out(BB_XM_TX_GATHER, pfal_bb_gather_entry(8, kXmTestHeader));
  pfal_xm_out(BB_XM_TX_GATHER + 4, 0);
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
}

void PFAL_LC_StartTestMode(uint32_t code, uint32_t channel_index, uint32_t radio_channel, uint32_t pattern_word,
                           uint32_t length) {
  pfal_bb_out(kReg050, 0x7FFF);
  PFAL_LC_Context& c = PFAL_LC_Ctx;
  c.fixed_channel_owner = 0;
  c.fixed_channel = static_cast<uint8_t>((channel_index + 2) & 0xFF);
  pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_FIXED_CHANNEL, c.fixed_channel);
  pfal_bb_set_bit(BB_REG_1A0, 6);
  pfal_bb_out(kReg1FC, 2);
  PFAL_LC_SetupTestTxHeader(code, pattern_word, length);
  PFAL_LC_testRadioChannel = radio_channel;
  if (code >= 5 && code <= 7) PFAL_RM_HW_SetRate(0);
  else if (code >= 8 && code <= 10) PFAL_RM_HW_SetRate(1);
  else if (code >= 11 && code <= 13) PFAL_RM_HW_SetRate(2);
  pfal_bb_out(BB_INT_STATUS, kEvent4);
  pfal_bb_out(BB_OP_A, kOpTestTx);
  PFAL_LC_SetChannel(static_cast<uint8_t>(radio_channel));
}

uint32_t PFAL_LC_txLoopbackBytes;

namespace {
// A received part goes back out from where the receiver left it, without a copy:
// at most what the receive table there holds.
void add_loopback(uint32_t length, uint32_t table_at, uint32_t area) {
  const uint32_t table = pfal_xm_in(table_at) & 0xFFFF;
  const uint32_t n = length < table ? length : table;
  if (!n) return;
  if (SLC_TxScatterAdd(static_cast<uint16_t>(n), reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + area)))
    PFAL_LC_txLoopbackBytes += n;
}
}  // namespace

void PFAL_LC_AddLoopbackPayload(uint32_t length) { add_loopback(length, BB_XM_RX_GATHER_PAYLOAD, BB_XM_RX_PAYLOAD); }

void PFAL_LC_AddLoopbackVoice(uint32_t length) { add_loopback(length, BB_XM_RX_GATHER_VOICE, kXmVoiceRx); }

void PFAL_LC_SetupTestSyncRx(void) {
  const PFAL_LC_TestRecord* r = PFAL_LC_testRecord;
  if (!r) return;
  const uint8_t kind = test_entry(r)->kind;
  const bool sync = kind == SLC_PKT_DV || kind == SLC_PKT_HV || kind == SLC_PKT_EV;
  // A loopback echoes a DV's voice field as well, whatever type the test named.
  if (!sync && SLC_testState != SLC_TEST_LOOPBACK) return;
  // The voice part of the packet: a DV packet's 10 bytes, all of an HV or EV one.
  const SLC_PacketTypeEntry* e = test_entry(r);
  const uint16_t voice = sync && kind != SLC_PKT_DV ? e->max_payload : kDvVoiceBytes;
  pfal_xm_out(BB_XM_RX_GATHER_VOICE, pfal_bb_gather_entry(voice, kXmVoiceRx));
  pfal_xm_out(BB_XM_RX_GATHER_VOICE + 4, 0);
  if (sync) pfal_bb_out(BB_REG_0D8, r->packet_length);
}

void PFAL_LC_QueueSyncTestRx(void) {
  PFAL_LC_TestRecord* r = PFAL_LC_testRecord;
  if (!r || test_entry(r)->kind != SLC_PKT_ACL || r->loopback_mode == 2) return;
  uint32_t* w = stats_of(r->link_index);
  uint32_t received = SLC_frame.payload_length;
  if (received > kRxPayloadMax) received = kRxPayloadMax;
  const uint32_t expected = r->expected_length;
  if (received < expected && w) w[4] += (expected - received) * 8;  // missing bits are errors
  if (received > expected) received = expected;
  const bool prbs = r->scenario == kScenarioPrbs9;
  const uint8_t first_expected = prbs ? BT_Prbs9Byte(0) : r->pattern;
  const uint8_t last_expected = prbs && received ? BT_Prbs9Byte(received - 1) : r->pattern;
  uint8_t marker = PFAL_LC_CHUNK_FIRST;
  uint32_t at = 0;
  while (at < received) {
    uint8_t* b = PFAL_LC_TakeRxBuffer();
    if (!b) {
      PFAL_LC_ResetRxFrame();
      b = PFAL_LC_TakeRxBuffer();
    }
    if (!b) break;
    const uint32_t size = BT_BufHeader(b)->owner ? BT_BufHeader(b)->owner->payload_size : 0;
    const uint32_t room = size > PFAL_LC_CHUNK_HEADER ? size - PFAL_LC_CHUNK_HEADER : 0;
    const uint32_t left = received - at;
    const uint32_t n = left < room ? left : room;
    if (!n) {
      BT_BufFree(b);
      break;
    }
    b[0] = marker;
    b[1] = r->link_index;
    b[2] = static_cast<uint8_t>(n);
    b[3] = static_cast<uint8_t>(n >> 8);
    for (uint32_t i = 0; i < n; ++i) b[PFAL_LC_CHUNK_HEADER + i] = in_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + at + i);
    if (marker == PFAL_LC_CHUNK_FIRST) {
      if (w) w[5] += PFAL_LC_PopCount8(static_cast<uint8_t>(b[PFAL_LC_CHUNK_HEADER] ^ first_expected));
      marker = PFAL_LC_CHUNK_NEXT;
    }
    at += n;
    if (at == received && w)
      w[6] += PFAL_LC_PopCount8(static_cast<uint8_t>(b[PFAL_LC_CHUNK_HEADER + n - 1] ^ last_expected));
    BT_BufQueuePut(b, &r->rx_queue);
  }
  bt_llm_TriggerEvent(kLlmEventBitErrors);
}

void PFAL_LC_TestRxBitErrors(void) {
  PFAL_LC_TestRecord* r = PFAL_LC_testRecord;
  if (!r || !PFAL_LC_testStats) return;
  const bool prbs = r->scenario == kScenarioPrbs9;
  const uint32_t pattern_word = r->pattern * 0x01010101u;
  uint32_t prbs_at = 0;
  while (uint8_t* b = BT_BufQueueGet(&r->rx_queue)) {
    const uint8_t marker = b[0], link_index = b[1];
    uint32_t n = static_cast<uint32_t>(b[2] | b[3] << 8);
    const uint32_t size = BT_BufHeader(b)->owner ? BT_BufHeader(b)->owner->payload_size : 0;
    // A chunk whose length claims more than its buffer holds is counted only as far as the buffer goes.
    if (n + PFAL_LC_CHUNK_HEADER > size) n = size > PFAL_LC_CHUNK_HEADER ? size - PFAL_LC_CHUNK_HEADER : 0;
    if (marker == PFAL_LC_CHUNK_FIRST) prbs_at = 0;
    const uint8_t* p = b + PFAL_LC_CHUNK_HEADER;
    uint32_t errors = 0, i = 0;
    auto expected_word = [&](uint32_t bytes) {
      if (!prbs) return pattern_word;
      uint32_t v = 0;
      for (uint32_t k = 0; k < bytes; ++k) v |= uint32_t{BT_Prbs9Byte(prbs_at + k)} << (8 * k);
      prbs_at += bytes;
      return v;
    };
    for (; i + 4 <= n; i += 4) {
      const uint32_t got = p[i] | p[i + 1] << 8 | p[i + 2] << 16 | static_cast<uint32_t>(p[i + 3]) << 24;
      const uint32_t diff = got ^ expected_word(4);
      if (diff) errors += popcount32(diff);
    }
    if (i < n) {
      const uint32_t tail = n - i;
      const uint32_t want = expected_word(tail);
      for (uint32_t k = 0; k < tail; ++k) errors += PFAL_LC_PopCount8(static_cast<uint8_t>(p[i + k] ^ (want >> (8 * k))));
    }
    if (uint32_t* w = stats_of(link_index)) w[4] += errors;
    BT_BufFree(b);
  }
}

namespace {
// A single-frequency test (flag bit 2 of the test flags, a context that does not
// hop) keeps its packets on one channel; packet classes 2 and 3 set 0x1A0 bit 2.
void fixed_channel(bool transmit) {
  const SLC_TestPktCtx* c = SLC_testPkt;
  if (!c || !(SLC_testFlags & 0x04) || c->s_hopping) return;
  const uint8_t channel = transmit ? c->s_tx_freq : c->s_rx_freq;
  PFAL_LC_Ctx.fixed_channel_owner = 0;
  PFAL_LC_Ctx.fixed_channel = channel;
  pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_FIXED_CHANNEL, channel);
  const uint8_t cls = SLC_TestPkt_Type(c).type_class;
  if (cls == 2 || cls == 3) pfal_bb_set_bit(BB_REG_1A0, 2);
  else pfal_bb_clear_bit(BB_REG_1A0, 2);
}
}  // namespace

void PFAL_LC_SetupFixedChannelTx(void) { fixed_channel(true); }
void PFAL_LC_SetupFixedChannelRx(void) { fixed_channel(false); }

int32_t PFAL_LC_MeasureChannelPower(uint8_t channel, uint8_t count) {
  const uint32_t n = count > 1 ? count / 2u : 1u;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    pfal_bb_out(BB_RX_STATUS, 0);
    pfal_bb_set_bit(BB_MODE, 6);
    pfal_bb_out(BB_FIXED_CHANNEL, channel);
    pfal_bb_out(BB_REG_0B4, 2);
    pfal_bb_out(BB_CLK_OPERAND, 2);
    pfal_bb_out(BB_CLK_OPERAND + 4, 4999);
    pfal_bb_out(BB_CLK_CMD, kClkMeasure);
    pfal_bb_out(BB_OP_A, kOpMeasurePower);
    pfal_bb_out(BB_OP_B, kOpMeasurePower);
    DALSYS_BusyWait(700);  // the radio samples the channel twice in this time
    sum += PFAL_LC_LevelOf(pfal_bb_in(BB_LEVEL0)) + PFAL_LC_LevelOf(pfal_bb_in(BB_LEVEL1));
  }
  return SYS_LevelToDb(sum / (2 * n));
}
