// The test-mode packet context (see slc_test_pkt.h).
#include "slc_test_pkt.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_prbs9.h"
#include "llm_conndb.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_acl.h"
#include "slc_frame.h"
#include "sys_db.h"
#include "bt_services.h"

SLC_TestPktCtx* SLC_testPkt;
uint8_t SLC_testState;
uint8_t SLC_testFlags;

namespace {
constexpr const char* kFile = "SLC_dispatcher_ANT";
constexpr uint32_t kMaxLength = 1021;
constexpr uint8_t kFreqIndexMax = 78;
constexpr uint8_t kInvalidLmpParameters = 0x1E;
constexpr uint8_t kLoopbackPrbsState = 0xB0;
// The payload buffers come from the largest general pool.
constexpr uint32_t kPayloadPool = LLM_GENERAL_POOL_COUNT - 1;
constexpr uint8_t kKindScenario[7] = {1, 2, 3, 9, 4, 10, 11};

constexpr SLC_TestPktType T(uint16_t max, uint16_t voice, uint8_t slots, uint8_t cls, uint8_t hdr, uint8_t rate) {
  return {max, voice, slots, cls, hdr, rate};
}
constexpr SLC_TestPktType kNone = {0, 0, 1, 0, 0, 0};
}  // namespace

// The maxima are the BR/EDR packet types'. The voice bytes are what a synchronous
// test receive set-up takes as its voice length; the slots give the packet's length
// on the air; the header bytes the ACL payload header; the rate the modulation the
// group's packets are sent with (EDR payloads at 2 or 3 Mb/s).
const SLC_TestPktType SLC_TestPktTypeTable[3][16] = {
    // Basic rate: NULL, POLL, FHS, DM1, DH1, HV1, HV2, HV3, DV, AUX1, DM3, DH3, -, -, DM5, DH5.
    {T(0, 0, 1, SLC_PKT_NULL, 0, 0), T(0, 0, 1, SLC_PKT_POLL, 0, 0), T(18, 0, 1, SLC_PKT_FHS, 0, 0),
     T(17, 0, 1, SLC_PKT_ACL, 1, 0), T(27, 0, 1, SLC_PKT_ACL, 1, 0), T(10, 10, 1, SLC_PKT_HV, 0, 0),
     T(20, 20, 1, SLC_PKT_HV, 0, 0), T(30, 30, 1, SLC_PKT_HV, 0, 0), T(19, 10, 1, SLC_PKT_DV, 1, 0),
     T(29, 0, 1, SLC_PKT_AUX1, 1, 0), T(121, 0, 3, SLC_PKT_ACL, 2, 0), T(183, 0, 3, SLC_PKT_ACL, 2, 0), kNone, kNone,
     T(224, 0, 5, SLC_PKT_ACL, 2, 0), T(339, 0, 5, SLC_PKT_ACL, 2, 0)},
    // EDR ACL: 2-DH1 (4), 3-DH1 (8), 2-DH3 (10), 3-DH3 (11), 2-DH5 (14), 3-DH5 (15).
    {T(0, 0, 1, SLC_PKT_NULL, 0, 0), T(0, 0, 1, SLC_PKT_POLL, 0, 0), kNone, T(17, 0, 1, SLC_PKT_ACL, 1, 0),
     T(54, 0, 1, SLC_PKT_ACL, 2, 1), kNone, kNone, kNone, T(83, 0, 1, SLC_PKT_ACL, 2, 2), kNone,
     T(367, 0, 3, SLC_PKT_ACL, 2, 1), T(552, 0, 3, SLC_PKT_ACL, 2, 2), kNone, kNone, T(679, 0, 5, SLC_PKT_ACL, 2, 1),
     T(1021, 0, 5, SLC_PKT_ACL, 2, 2)},
    // EDR eSCO: 2-EV3 (6), 3-EV3 (7), 2-EV5 (12), 3-EV5 (13).
    {T(0, 0, 1, SLC_PKT_NULL, 0, 0), T(0, 0, 1, SLC_PKT_POLL, 0, 0), kNone, kNone, kNone, kNone,
     T(60, 60, 1, SLC_PKT_EV, 0, 1), T(90, 90, 1, SLC_PKT_EV, 0, 2), kNone, kNone, kNone, kNone,
     T(360, 360, 3, SLC_PKT_EV, 0, 1), T(540, 540, 3, SLC_PKT_EV, 0, 2), kNone, kNone},
};

const SLC_TestPktType& SLC_TestPkt_Type(const SLC_TestPktCtx* c) {
  const uint8_t group = c ? c->packet_type >> 4 : 0;
  return SLC_TestPktTypeTable[group < 3 ? group : 0][c ? c->packet_type & 0xF : 0];
}

SLC_TestPktCtx* SLC_TestPkt_AllocContext(void) {
  if (!SLC_testPkt) SLC_testPkt = reinterpret_cast<SLC_TestPktCtx*>(LLM_connDbAllocZeroed(sizeof(SLC_TestPktCtx)));
  if (SLC_testPkt) {
    // The payload buffers of the test before go back to their pool first.
    SLC_TestPkt_ClearBuffers(SLC_testPkt);
    *SLC_testPkt = {};
    SLC_testPkt->interval = SLC_TEST_DEFAULT_INTERVAL;
    SLC_testPkt->whitening = 1;
  }
  SLC_testState = SLC_TEST_OFF;
  SLC_testFlags = 0;
  return SLC_testPkt;
}

void SLC_TestPkt_ClearBuffers(SLC_TestPktCtx* c) {
  if (!c) return;
  for (uint32_t i = 0; i < SLC_TEST_BUFFERS; ++i) {
    if (c->buffers[i]) BT_BufFree(c->buffers[i]);
    c->buffers[i] = nullptr;
    c->lengths[i] = 0;
  }
  c->count = 0;
}

void SLC_TestPkt_FreeContext(void) {
  if (SLC_testPkt) {
    SLC_TestPkt_ClearBuffers(SLC_testPkt);
    BT_BufFree(reinterpret_cast<uint8_t*>(SLC_testPkt));
    SLC_testPkt = nullptr;
  }
  SLC_testState = SLC_TEST_OFF;
  SLC_testFlags = 0;
}

SLC_TestPktCtx* SLC_ANT_AllocContext(void) {
  BT_BufLock();
  SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
  BT_BufUnlock();
  return c;
}

void SLC_ANT_FreeContext(void) {
  BT_BufLock();
  SLC_TestPkt_FreeContext();
  BT_BufUnlock();
}

// The frame scheduler's reset frees the context.
void SLC_TestModeFree(void) { SLC_TestPkt_FreeContext(); }

void SLC_TestPkt_Reset(void) {
  SLC_testState = SLC_TEST_OFF;
  SLC_testFlags = static_cast<uint8_t>(SLC_testFlags & ~0x04);
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0xE7);  // whitening on
  pfal_bb_out_masked(BB_MODE, 0x40, 0xBF);     // hopping
  pfal_bb_out(BB_FIXED_CHANNEL, 2);
  pfal_bb_out_masked(BB_REG_1A4, 0x20, 0xDF);
}

namespace {
void set_pattern(SLC_TestPktCtx* c) {
  switch (c->scenario) {
    case 1: case 4: c->pattern = 0x00; break;
    case 2: c->pattern = 0xFF; break;
    case 3: c->pattern = 0xAA; break;
    case 9: c->pattern = 0xF0; break;
    case 5: case 6: case 7: case 8: c->pattern = SLC_testState; break;
    default: c->pattern = 0xAA; break;
  }
  switch (c->scenario) {
    case 1: case 2: case 3: case 4: case 7: case 8: case 9: c->whitening = 0; break;
    default: c->whitening = 1; break;
  }
}
}  // namespace

uint8_t SLC_TestPkt_Configure(LLM_LinkRecord* link, const uint8_t* p) {
  SLC_TestPktCtx* c = SLC_testPkt;
  if (!c || !p) return kInvalidLmpParameters;
  // Pause and exit need nothing but the scenario.
  if (p[3] == 0 || p[3] == 0xFF) {
    c->link = link;
    c->scenario = p[3];
    return 0;
  }
  // A frequency index past the band would reach the fixed-channel register: such a
  // request is refused with nothing stored, and the test stays paused.
  if (p[5] > kFreqIndexMax || p[6] > kFreqIndexMax) {
    SLC_testState = SLC_TEST_PAUSED;
    return kInvalidLmpParameters;
  }
  c->link = link;
  c->scenario = p[3];
  c->hopping = p[4];
  c->tx_freq = static_cast<uint8_t>(p[5] + 2);
  c->rx_freq = static_cast<uint8_t>(p[6] + 2);
  c->power_control = p[7];
  c->poll_period = p[8] ? p[8] : 1;
  c->packet_type = p[9];
  c->length = static_cast<uint16_t>(p[10] | p[11] << 8);
  if ((c->scenario == 6 || c->scenario == 8) && (c->packet_type >> 4) == 0)
    c->length = SLC_TestPkt_Type(c).max_length;
  set_pattern(c);
  return 0;
}

// The default test configuration: the device-under-test defaults a tester's test
// control would set, in its order ({scenario, hopping, transmit and receive
// frequency index, power control, poll period, packet type, length (2)}), then the
// type group, whitening and a spare byte. Paused, hopping, DH1 of 27 bytes: the
// packet fields of a sequence whose command names none, and the configuration an
// enhanced test link after an LE test starts from.
const uint8_t SLC_TestDefaultConfig[SLC_TEST_CONFIG_BYTES] = {0, 1, 0, 0, 0, 1, 4, 27, 0, 0, 1, 0};

// The enhanced test commands' layout (an HCI command buffer, parameters from byte
// 3; byte 3 the sub-command). Test link set-ups (0, 1, 4, 6): 4 the payload kind
// (0-6), 5-9 the five frequency indexes (the first is also the receive frequency),
// 10 the packet type, 11 its group, 12-13 the length, 14-19 the tester's BD_ADDR,
// then, when the command is long enough, 20 the link-record slot, 21 the test
// opcode, 22 the channel mode and 23 the hopping mode. Sequences (32, 33): 4 the
// channel (33) or step-table index (32), 5 the link-record slot, 6-11 the BD_ADDR;
// their packet fields come from the step or the default configuration.
namespace {
// A command byte, 0 past the command's end.
uint8_t at(const uint8_t* cmd, uint32_t i) { return i < 3u + cmd[2] ? cmd[i] : 0; }
uint8_t freq_index(uint8_t v) { return v <= kFreqIndexMax ? v : 0; }

bool configure_common(SLC_TestPktCtx* c, LLM_LinkRecord* link, uint8_t sub, uint8_t slot, uint8_t kind) {
  if (slot > 7) return false;
  if (kind > 6) kind = 0;
  c->link = link;
  c->link_slot = slot;
  c->payload_kind = kind;
  c->scenario = kKindScenario[kind];
  c->test_kind = 2;
  if (sub == 6) {
    c->saved_kind = kind;
    c->payload_kind = 0xFE;
    c->retx_packet_type = c->packet_type;
    c->retx_length = c->length;
  }
  c->pattern_selector = c->payload_kind;
  set_pattern(c);
  return true;
}
}  // namespace

uint32_t SLC_TestPkt_ConfigureFromTestCmd(LLM_LinkRecord* link, const uint8_t* cmd) {
  SLC_TestPktCtx* c = SLC_testPkt;
  if (!c || !cmd) return 0;
  const uint8_t slot = at(cmd, 20);
  if (slot > 7) return 0;
  for (uint32_t i = 0; i < 5; ++i) c->channels[i] = static_cast<uint8_t>(freq_index(at(cmd, 5 + i)) + 2);
  c->tx_freq = c->channels[0];
  c->rx_freq = c->channels[0];
  if (cmd[2] > 23 - 3) c->hopping = cmd[23];
  c->packet_type = static_cast<uint8_t>((at(cmd, 10) & 0xF) | (at(cmd, 11) < 3 ? at(cmd, 11) : 0) << 4);
  c->length = static_cast<uint16_t>(at(cmd, 12) | at(cmd, 13) << 8);
  if (c->length > kMaxLength) c->length = kMaxLength;
  c->test_opcode = at(cmd, 21);
  c->channel_mode = at(cmd, 22) ? 1 : 0;
  return configure_common(c, link, at(cmd, 3), slot, at(cmd, 4)) ? 1 : 0;
}

uint32_t SLC_TestPkt_ConfigureFromEptmCmd(LLM_LinkRecord* link, const uint8_t* cmd) {
  SLC_TestPktCtx* c = SLC_testPkt;
  if (!c || !cmd) return 0;
  const uint8_t sub = at(cmd, 3), slot = at(cmd, 5);
  if (slot > 7) return 0;
  const uint8_t* d = SLC_TestDefaultConfig;
  // A receive sequence listens on its channel; a transmit sequence names none and
  // sends on the default configuration's.
  const uint8_t channel = static_cast<uint8_t>(freq_index(sub == 33 ? at(cmd, 4) : d[2]) + 2);
  for (uint8_t& ch : c->channels) ch = channel;
  c->tx_freq = c->rx_freq = channel;
  c->hopping = 0;
  c->packet_type = static_cast<uint8_t>((d[6] & 0xF) | (d[9] < 3 ? d[9] : 0) << 4);
  c->length = static_cast<uint16_t>(d[7] | d[8] << 8);
  c->test_opcode = sub;
  c->channel_mode = 1;
  return configure_common(c, link, sub, slot, 0) ? 1 : 0;
}

void SLC_TestPkt_RefreshDispatch(void) {
  SLC_TestPktCtx* c = SLC_testPkt;
  if (!c) return;
  const uint8_t kind = c->payload_kind == 0xFE ? c->saved_kind : c->payload_kind;
  c->scenario = kKindScenario[kind <= 6 ? kind : 0];
  set_pattern(c);
  SLC_TestPkt_ClearBuffers(c);
  if (SLC_TestPkt_AllocPayload(c->length, c)) SLC_TestPkt_FillPayload(c);
  if (c->link) c->link_slot = c->link->link_index < 8 ? c->link->link_index : c->link_slot;
}

void SLC_TestPkt_Apply(void) {
  SLC_TestPktCtx* c = SLC_testPkt;
  if (!c) return;
  switch (c->scenario) {
    case 0xFF: SLC_TestPkt_Reset(); return;
    case 0: SLC_testState = SLC_TEST_PAUSED; break;
    case 1: case 2: case 3: case 4: case 9: SLC_testState = SLC_TEST_TRANSMIT; break;
    case 5: case 6: case 7: case 8: SLC_testState = SLC_TEST_LOOPBACK; break;
    default: SLC_testState = SLC_TEST_OFF; break;
  }
  c->s_hopping = c->hopping;
  c->s_tx_freq = c->tx_freq;
  c->s_rx_freq = c->rx_freq;
  c->s_whitening = c->whitening;
  pfal_bb_out_masked(BB_REG_1A0, 0x18, c->whitening ? 0xE7 : 0x18);
  if (!c->hopping) {
    pfal_bb_out_masked(BB_MODE, 0x40, 0x40);
    pfal_bb_out(BB_FIXED_CHANNEL, c->tx_freq);
    SLC_testFlags |= 0x04;
  } else {
    pfal_bb_out_masked(BB_MODE, 0x40, 0xBF);
    pfal_bb_out(BB_FIXED_CHANNEL, 2);
    SLC_testFlags = static_cast<uint8_t>(SLC_testFlags & ~0x04);
  }
}

void SLC_TestPkt_Frame(void) {
  SLC_TestPktCtx* c = SLC_testPkt;
  if (!c) return;
  SLC_TestPkt_Apply();
  // The exit leaves the test register as the reset wrote it.
  if (!SLC_testPkt || c->scenario == 0xFF) return;
  if (SLC_testState == SLC_TEST_TRANSMIT) {
    const uint32_t clock = c->link && c->link->piconet ? SYS_DB_GetPiconetClock(c->link->piconet)
                                                       : PFAL_LC_GetNativeClock();
    c->next_instant = ((clock & ~3u) + SLC_TEST_PERIOD_TICKS) & BT_CLOCK_MASK;
  }
  pfal_bb_out_masked(BB_REG_1A4, 0x20, 0x20);
  pfal_bb_out(BB_REG_14C, 0);
  pfal_bb_out(BB_REG_0D8, 0);
  const uint8_t cls = SLC_TestPkt_Type(c).type_class;
  if (cls == SLC_PKT_HV || cls == SLC_PKT_EV) {
    pfal_bb_out(BB_REG_14C, c->length);
    pfal_bb_out(BB_REG_0D8, c->length);
  }
  if (SLC_testState == SLC_TEST_TRANSMIT) {
    SLC_TestPkt_ClearBuffers(c);
    if (SLC_TestPkt_AllocPayload(c->max_length_option ? kMaxLength : c->length, c)) SLC_TestPkt_FillPayload(c);
  }
}

uint32_t SLC_TestPkt_AllocPayload(uint32_t length, SLC_TestPktCtx* c) {
  if (!c) return 0;
  BT_BufPool* pool = LLM_generalPools[kPayloadPool];
  const uint32_t size = pool ? pool->payload_size : 0;
  SLC_TestPkt_ClearBuffers(c);
  if (!size) return 0;
  uint32_t left = length;
  while (left) {
    uint8_t* b = c->count < SLC_TEST_BUFFERS ? BT_BufGet(pool) : nullptr;
    if (!b) {
      SLC_TestPkt_ClearBuffers(c);
      return 0;
    }
    const uint32_t n = left < size ? left : size;
    c->buffers[c->count] = b;
    c->lengths[c->count] = static_cast<uint16_t>(n);
    ++c->count;
    left -= n;
  }
  return 1;
}

void SLC_TestPkt_FillPayload(SLC_TestPktCtx* c) {
  if (!c) return;
  const bool loopback = c->scenario >= 5 && c->scenario <= 8;
  const bool prbs = c->scenario == 4 || (loopback && SLC_testState == kLoopbackPrbsState);
  uint32_t at = 0;
  for (uint32_t i = 0; i < c->count; ++i) {
    uint8_t* b = c->buffers[i];
    if (!b) continue;
    for (uint32_t k = 0; k < c->lengths[i]; ++k) b[k] = prbs ? BT_Prbs9Byte(at + k) : c->pattern;
    at += c->lengths[i];
  }
}

void SLC_TestPkt_BuildTxDescriptor(LLM_LinkRecord* link, const uint8_t* payload, uint16_t length) {
  if (!link || !link->piconet) return PFAL_DBG_Fault(kFile, __LINE__);
  SLC_TxScatterClear();
  const uint8_t* code = link->piconet->access_code.sync_word;
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, code[i]);
  (void)SLC_TxScatterAdd(8, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_ACCESS_CODE));
  const SLC_AclLink* s = SLC_AclLinkOf(link);
  PFAL_LC_ProgramTxPacket(3, 1, link->lt_addr, s ? s->tx_seqn : 0, link->arqn_to_send);
  (void)SLC_TxScatterAdd(4, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_TX_PAYLOAD_HEADER));
  PFAL_LC_ProgramTxPayloadHeader(length, 1, 3);
  const uint32_t room = BB_XM_FHS - BB_XM_TX_DATA;
  const uint32_t n = length < room ? length : room;
  for (uint32_t i = 0; i < n && payload; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_TX_DATA + i, payload[i]);
  if (n) (void)SLC_TxScatterAdd(static_cast<uint16_t>(n), reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_TX_DATA));
}

void SLC_TestPkt_Xor55(uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; buffer && i < count; ++i) buffer[i] ^= 0x55;
}

uint32_t SLC_TestPkt_Match2(const uint8_t* bytes, uint8_t a, uint8_t b) {
  return bytes && bytes[0] == a && bytes[1] == b ? 1 : 0;
}
