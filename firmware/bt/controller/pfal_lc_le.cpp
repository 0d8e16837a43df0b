// The LE slot set-ups and PDU assembly of the link controller. LE PDUs leave from
// the exchange memory through the transmit gather table: entry 0 the access
// address at 0x004, entry 1 the header word at 0x00C, then the PDU's fields,
// copied into the data area from 0x014 or pointing into the receive area at
// 0x874 when a field of the PDU just received is echoed.
#include "pfal_lc_le.h"

#include <cstring>

#include "bt_dbg.h"
#include "bt_services.h"
#include "pfal_lc_regs.h"
#include "pfal_rm_hw.h"
#include "slc_frame.h"
#include "sys_util.h"

SYS_DB_AdvSet* SYS_DB_advSets;
// Identity selectors: advertising type t picks the table's entry t.
SLC_LeAdvState SLC_leAdvState = {{0, 0, 0, 0, 0}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}};
// ADV_IND, ADV_DIRECT_IND, ADV_SCAN_IND, ADV_NONCONN_IND, ADV_DIRECT_IND (low
// duty cycle), then the second selectors' ADV_IND, ADV_DIRECT_IND, SCAN_REQ.
const uint8_t SLC_leAdvPduTypes[8] = {0, 1, 6, 2, 1, 0, 1, 3};
SLC_LeOwnAddresses SLC_leOwn;
uint8_t SLC_leConnReqData[22];
SLC_LeTestRecord SLC_leTest = {0, 0, 0, 0, 0, 0, SYS_LE_TEST_ACCESS_ADDRESS, {}, {}, SLC_LE_TEST_OWN_PAYLOAD};
// No configuration item carries the LE configuration record; its two bytes read
// have these defaults.
// Byte 1, the power slot of the scanner's SCAN_REQ and the initiator's
// CONNECT_REQ: the radio's top slot, 9. A request answers an advertiser heard at
// that advertiser's own power, which may be far; requests are short and rare, so
// the top level costs little, and a lost CONNECT_REQ costs a whole advertising
// interval.
// Byte 21, the coexistence priority of a SCAN_RSP and of a CONNECT_REQ, 7: the
// level of the BR/EDR responses (item 63 bytes 8-10 and 15), since both answer a
// peer that does not wait, and a lost CONNECT_REQ loses the connection being made.
uint8_t SLC_leConfig[32] = {0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
uint8_t SLC_leTestPowerSlot;
uint8_t PFAL_LC_leEngineReset;
uint32_t PFAL_LC_leAnchorBase;

namespace {
constexpr const char* kFile = "PFAL_LC";
constexpr uint32_t kEvent4 = 1u << 4;
constexpr uint32_t kGatherEntries = 8;
constexpr uint8_t kAdvRadioChannels[3] = {2, 26, 80};
constexpr uint8_t kAdvCrcInit[3] = {0x55, 0x55, 0x55};
constexpr uint32_t kScanRspMax = 31;

uint16_t g_dataUsed;         // bytes of the data area the PDU being built uses
uint32_t g_lastRadioSetting;  // the power slot of the last LE transmission
uint32_t g_connRadioChannel;  // the radio channel of the running connection event

void program_channel(uint8_t index, uint32_t radio) {
  pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_LE_RADIO_CHANNEL, radio);
  pfal_bb_out(BB_LE_CHANNEL_INDEX, index);
}
void program_sync_word(uint32_t access_address) {
  pfal_bb_out(BB_SYNC_WORD_LO, access_address);
  pfal_bb_out(BB_SYNC_WORD_HI, 0);
}
void ack_event4(void) { pfal_bb_out(BB_INT_STATUS, kEvent4); }
void set_gather(uint32_t index, uint16_t length, uint16_t offset) {
  pfal_xm_out(BB_XM_TX_GATHER + 4 * index, pfal_bb_gather_entry(length, offset));
}

// Every PDU starts alike: two entries (access address, header), no data yet.
void pdu_start(uint32_t access_address) {
  PFAL_LC_Ctx.tx_gather_entries = 2;
  g_dataUsed = 0;
  pfal_xm_out(BB_XM_ACCESS_CODE, access_address);
  set_gather(0, 4, BB_XM_ACCESS_CODE);
  set_gather(1, 2, BB_XM_TX_HEADER);
}
// A field copied into the data area.
uint32_t add_copied(const uint8_t* bytes, uint16_t n) {
  if (n == 0 || !bytes) return 0;
  const uint16_t at = static_cast<uint16_t>(BB_XM_TX_DATA + g_dataUsed);
  if (at + n > BB_XM_FHS) {  // the data area ends where the FHS area starts
    PFAL_DBG_Fault(kFile, __LINE__);
    return 1;
  }
  if (PFAL_LC_LeGatherAdd(n, at)) return 1;
  for (uint16_t i = 0; i < n; ++i) out_byte(PFAL_BB_EXCHANGE + at + i, bytes[i]);
  g_dataUsed = static_cast<uint16_t>(g_dataUsed + n);
  return 0;
}
// A field of the PDU just received, sent from the receive area.
uint32_t add_from_rx(uint16_t offset, uint16_t n) {
  return PFAL_LC_LeGatherAdd(n, static_cast<uint16_t>(BB_XM_RX_PAYLOAD + offset));
}
uint32_t pdu_end(uint32_t failed) {
  // The terminating entry; a full table has already been reported.
  if (PFAL_LC_Ctx.tx_gather_entries < kGatherEntries)
    set_gather(PFAL_LC_Ctx.tx_gather_entries, 0, static_cast<uint16_t>(BB_XM_TX_DATA + g_dataUsed));
  return failed;
}
// TxAdd of the advertisement just received (register 0x134 bit 6).
uint32_t received_tx_add(void) { return pfal_bb_in(BB_RX_LE_HEADER) >> 6 & 1; }
uint8_t pdu_type_for(uint8_t adv_type) {
  const SLC_LeAdvState& s = SLC_leAdvState;
  const uint8_t t = adv_type < 5 ? adv_type : 0;
  const bool second = static_cast<int8_t>(s.bytes[1]) > 0 && s.bytes[4] == 0;
  return SLC_leAdvPduTypes[s.selectors[t][second ? 1 : 0] & 7];
}
}  // namespace

uint32_t PFAL_LC_LeGatherAdd(uint16_t length, uint16_t offset) {
  uint8_t& n = PFAL_LC_Ctx.tx_gather_entries;
  if (n >= kGatherEntries) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return 1;
  }
  set_gather(n++, length, offset);
  return 0;
}

uint32_t PFAL_LC_LeRadioChannel(uint8_t index) {
  if (index >= 37 && index <= 39) return kAdvRadioChannels[index - 37];
  uint32_t v = 2u * index + 2;
  for (uint8_t c : kAdvRadioChannels)
    if (c <= v) v += 2;
  return v;
}

uint32_t PFAL_LC_LeTestRadioChannel(uint8_t channel) { return 2u * (channel < 40 ? channel : 0) + 2; }

void PFAL_LC_SetLeAdvChannel(uint8_t channel) {
  const uint8_t c = channel >= 37 && channel <= 39 ? channel : 37;
  program_channel(c, kAdvRadioChannels[c - 37]);
}
void PFAL_LC_SetLeDataChannel(uint8_t channel) { program_channel(channel, PFAL_LC_LeRadioChannel(channel)); }

void PFAL_LC_SetupLeAdvCrc(void) { PFAL_LC_SetCrcInit(kAdvCrcInit); }
void PFAL_LC_SetupLeAdvCrcRx(void) {
  PFAL_LC_SetCrcInit(kAdvCrcInit);
  pfal_bb_clear_bit(BB_RX_CTRL, 6);
}

void PFAL_LC_SetupLeConnChannel(const SLC_LeConnChannel* conn) {
  if (!conn) return;
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, 0);
  PFAL_LC_SetCrcInit(conn->crc_init);
  PFAL_LC_SetLeDataChannel(conn->data_channel);
  g_connRadioChannel = PFAL_LC_LeRadioChannel(conn->data_channel);
}

void PFAL_LC_SetupLeTestChannel(void) {
  pfal_bb_clear_bit(BB_RX_CTRL, 6);
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x18);
  PFAL_LC_SetCrcInit(kAdvCrcInit);
  const SLC_LeTestRecord& t = SLC_leTest;
  const uint8_t ch = t.kind == 6 ? t.tx_channel : t.rx_channel;
  pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_LE_RADIO_CHANNEL, PFAL_LC_LeTestRadioChannel(ch));
}

namespace {
void le_tx_common(uint32_t power_slot) {
  ack_event4();
  pfal_bb_out(BB_OP_A, BB_OP_LE_TX);
  PFAL_RM_HW_SeqSetPowerDirect(power_slot);
  g_lastRadioSetting = power_slot;
  PFAL_RM_HW_SetRate(0);
}
}  // namespace

SYS_DB_AdvSet* PFAL_LC_ActivityAdvSet(void) {
  const uint8_t i = SLC_activity.le_bytes[4];
  return SYS_DB_advSets && i < SYS_DB_ADV_SETS ? &SYS_DB_advSets[i] : nullptr;
}

void PFAL_LC_SetupLeAdvTx(void) {
  const SYS_DB_AdvSet* set = PFAL_LC_ActivityAdvSet();
  le_tx_common(set ? set->tx_power_slot : 0);
  PFAL_LC_SetLeAdvChannel(set ? set->current_channel : 37);
}

void PFAL_LC_SetupLeTestTx(void) {
  pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_LE_RADIO_CHANNEL, PFAL_LC_LeTestRadioChannel(SLC_leTest.tx_channel));
  le_tx_common(SLC_leTestPowerSlot);
}

void PFAL_LC_SetupLeTx(void) { le_tx_common(SLC_leConfig[1]); }

void PFAL_LC_SetupLeConnTx(const SLC_ActivityCtx*) {
  ack_event4();
  pfal_bb_out(BB_OP_A, BB_OP_LE_TX);
  pfal_bb_out(BB_OP_B, BB_OP_LE_TX);
  PFAL_RM_HW_SetChannel(g_connRadioChannel);
}

void PFAL_LC_SetupLeAdvRx(const SLC_ActivityCtx* a) {
  PFAL_RM_HW_SeqWrite(0);
  program_sync_word(SYS_LE_ADV_ACCESS_ADDRESS);
  pfal_bb_out_masked(BB_RX_CTRL, 0x03, 0);
  // An advertising activity listens on its set's channel; a scan window on the
  // channel its start handler chose (LE byte 3).
  const SYS_DB_AdvSet* set = PFAL_LC_ActivityAdvSet();
  const bool advertising = a && a == &SLC_activity && set && set->active;
  PFAL_LC_SetLeAdvChannel(advertising ? set->current_channel : (a ? a->le_bytes[3] : 37));
  pfal_bb_clear_bit(BB_LE_RX_CTRL, 0);
  pfal_bb_out(BB_OP_A, BB_OP_LE_RX_WINDOW);
}

void PFAL_LC_SetupLeScanRx(uint32_t window) {
  PFAL_RM_HW_SeqWrite(0);
  program_sync_word(SLC_leTest.access_address);
  pfal_bb_set_bit(BB_LE_RX_CTRL, 0);
  pfal_bb_out(BB_OP_A, BB_OP_LE_RX_WINDOW);
  pfal_bb_out(BB_RX_WINDOW, window);
}

void PFAL_LC_SetupLeScanRxLong(void) {
  PFAL_RM_HW_SeqWrite(0);
  program_sync_word(SYS_LE_ADV_ACCESS_ADDRESS);
  pfal_bb_clear_bit(BB_LE_RX_CTRL, 0);
  pfal_bb_out(BB_OP_A, BB_OP_LE_RX_WINDOW);
  pfal_bb_out(BB_RX_WINDOW, 625);
}

void PFAL_LC_SetupLeScanRxShort(void) {
  pfal_bb_clear_bit(BB_LE_RX_CTRL, 0);
  PFAL_RM_HW_SeqWrite(0);
  pfal_bb_out(BB_OP_A, BB_OP_LE_RX_WINDOW);
  pfal_bb_out(BB_RX_WINDOW, 100);
  program_sync_word(SYS_LE_ADV_ACCESS_ADDRESS);
}

void PFAL_LC_SetupLeConnRxFirst(const SLC_LeConnChannel* conn) {
  pfal_bb_set_bit(BB_LE_RX_CTRL, 0);
  PFAL_RM_HW_SeqWrite(0);
  pfal_bb_out(BB_OP_A, BB_OP_LE_RX_WINDOW);
  if (conn) program_sync_word(conn->access_address);
}

void PFAL_LC_SetupLeConnRx(const SLC_LeConnChannel* conn) {
  pfal_bb_out(BB_OP_A, BB_OP_LE_RX_IFS);
  if (conn) program_sync_word(conn->access_address);
}

void PFAL_LC_SetupLeConnRxBoth(const SLC_LeConnChannel* conn) {
  pfal_bb_out(BB_OP_A, BB_OP_LE_RX_IFS);
  pfal_bb_out(BB_OP_B, BB_OP_LE_RX_IFS);
  if (conn) program_sync_word(conn->access_address);
}

void PFAL_LC_ProgramLeDataHeader(uint32_t llid, uint32_t nesn, uint32_t sn, uint32_t md, uint32_t length) {
  pfal_xm_out(BB_XM_TX_HEADER, (llid & 3) | (nesn & 1) << 2 | (sn & 1) << 3 | (md & 1) << 4 | length << 16);
  ++PFAL_LC_stats.le_tx;
}

void PFAL_LC_ProgramRawHeader(uint32_t code, uint32_t length) {
  pfal_xm_out(BB_XM_TX_HEADER, length << 16 | code);
  ++PFAL_LC_stats.le_tx;
}

void PFAL_LC_ReadLeAdvRxHeader(void) {
  const uint32_t w = pfal_bb_in(BB_RX_LE_HEADER);
  SLC_frame.le_ant_rx = static_cast<uint8_t>(w);
  SLC_frame.le_rx_length = static_cast<uint16_t>(w >> 16);
}

void PFAL_LC_ReadLeDataRxHeader(void) {
  const uint32_t w = pfal_bb_in(BB_RX_LE_HEADER);
  const uint8_t h = static_cast<uint8_t>(w);
  SLC_frame.le_ant_rx = h;
  SLC_frame.rx_llid = h & 3;
  SLC_frame.rx_arqn = h >> 2 & 1;  // NESN
  SLC_frame.rx_seqn = h >> 3 & 1;  // SN
  SLC_frame.payload_length = static_cast<uint16_t>(w >> 16 & 0xFF);
  SLC_frame.rx_lt_addr = 0xFF;
}

// The area holds at most one PDU's payload (255 bytes).
uint8_t* PFAL_LC_LeRxArea(void) {
  return static_cast<uint8_t*>(chip_to_host(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD, 255));
}
uint8_t* PFAL_LC_SetLeRxArea(void) {
  uint8_t* area = PFAL_LC_LeRxArea();
  SLC_frame.le_words[0] = PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD;
  return area;
}
void PFAL_LC_LeRxFields(uint8_t** area, uint8_t** area6, uint8_t** area12) {
  uint8_t* a = PFAL_LC_LeRxArea();
  if (area) *area = a;
  if (area6) *area6 = a + 6;
  if (area12) *area12 = a + 12;
}
void PFAL_LC_CopyLeRx(uint8_t* first, uint32_t first_count, uint8_t* second, uint32_t second_count) {
  // The area holds at most one PDU's payload (255 bytes).
  if (first_count + second_count > 255) return;
  const uint32_t base = PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD;
  for (uint32_t i = 0; first && i < first_count; ++i) first[i] = in_byte(base + i);
  for (uint32_t i = 0; second && i < second_count; ++i) second[i] = in_byte(base + first_count + i);
}

void PFAL_LC_LeAnchorFromRx(BT_Clock* out) {
  pfal_bb_out(BB_CLK_RESULT, PFAL_LC_leAnchorBase);
  pfal_bb_out(BB_CLK_RESULT + 4, 896);
  pfal_bb_out(BB_CLK_OPERAND, pfal_bb_in(BB_RX_TIMESTAMP));
  pfal_bb_out(BB_CLK_OPERAND + 4, pfal_bb_in(BB_RX_TIMESTAMP + 4));
  pfal_bb_out(BB_CLK_CMD, 0x41140);
  if (!out) return;
  out->clock = pfal_bb_in(BB_CLK_RESULT);
  out->fraction = static_cast<uint16_t>(pfal_bb_in(BB_CLK_RESULT + 4));
}

uint32_t PFAL_LC_BuildAdvPdu(uint8_t adv_type) {
  const SYS_DB_AdvSet* set = PFAL_LC_ActivityAdvSet();
  pdu_start(SYS_LE_ADV_ACCESS_ADDRESS);
  if (!set) return pdu_end(1);
  const uint8_t type = pdu_type_for(adv_type);
  uint32_t failed = 0;
  if (adv_type == 1 || adv_type == 4) {
    PFAL_LC_ProgramLeTxHeader(type, set->own_addr_type, set->peer_addr_type, 12);
    failed |= add_copied(set->adv_addr, 6);
    failed |= add_copied(set->peer_addr, 6);
  } else {
    const uint8_t n = set->adv_data ? set->adv_len : 0;
    PFAL_LC_ProgramLeTxHeader(type, set->own_addr_type, 0, static_cast<uint8_t>(n + 6));
    failed |= add_copied(set->adv_addr, 6);
    failed |= add_copied(set->adv_data, n);
  }
  return pdu_end(failed);
}

uint32_t PFAL_LC_BuildScanReq(void) {
  pdu_start(SYS_LE_ADV_ACCESS_ADDRESS);
  PFAL_LC_ProgramLeTxHeader(3, SLC_leOwn.scanner_type, received_tx_add(), 12);
  uint32_t failed = add_copied(SLC_leOwn.scanner, 6);
  failed |= add_from_rx(0, 6);
  return pdu_end(failed);
}

uint32_t PFAL_LC_BuildScanRsp(void) {
  const SYS_DB_AdvSet* set = PFAL_LC_ActivityAdvSet();
  pdu_start(SYS_LE_ADV_ACCESS_ADDRESS);
  if (!set) return pdu_end(1);
  const uint8_t stored = set->scan_rsp ? set->scan_rsp_len : 0;
  const uint8_t length = stored > kScanRspMax ? 37 : static_cast<uint8_t>(stored + 6);
  PFAL_LC_ProgramLeTxHeader(4, set->own_addr_type, 0, length);
  uint32_t failed = add_copied(set->adv_addr, 6);
  failed |= add_copied(set->scan_rsp, static_cast<uint16_t>(length - 6));
  return pdu_end(failed);
}

uint32_t PFAL_LC_BuildConnectReq(void) {
  pdu_start(SYS_LE_ADV_ACCESS_ADDRESS);
  PFAL_LC_ProgramLeTxHeader(5, SLC_leOwn.initiator_type, received_tx_add(), 34);
  uint32_t failed = add_copied(SLC_leOwn.initiator, 6);
  failed |= add_from_rx(0, 6);
  failed |= add_copied(SLC_leConnReqData, 22);
  return pdu_end(failed);
}

uint32_t PFAL_LC_BuildLeTestPdu(void) {
  const SLC_LeTestRecord& t = SLC_leTest;
  pdu_start(t.access_address);
  PFAL_LC_ProgramRawHeader(t.packet_code, t.length & 0xFF);
  uint32_t failed = 0;
  for (uint32_t i = 0; i < 4; ++i) failed |= add_copied(t.segment[i], t.segment_len[i]);
  return failed;
}

uint32_t PFAL_LC_BuildLeDataPdu(uint32_t access_address, const uint8_t* const* blocks, const uint16_t* lengths,
                                uint32_t count) {
  pdu_start(access_address);
  uint32_t failed = 0;
  for (uint32_t i = 0; i < count && i < 4; ++i) failed |= add_copied(blocks[i], lengths[i]);
  return pdu_end(failed);
}
