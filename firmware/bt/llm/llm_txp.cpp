/*
 * Programs the transmit hardware for a connection's next packet and keeps two running averages of
 * the received level. An update reads and scales the level register once, seeds both averages on
 * the first sample, then smooths them according to the link's kind. The averages live in the
 * connection's txp state and the packet counters in one shared record, both changed by plain
 * read-modify-write, so overlapping calls could lose an update.
 */
#include "llm_txp.h"

#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_smdl.h"
#include "chip_io.h"
#include "llm_pending.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_link_book.h"
#include "sys_db.h"

const PFAL_SMDL_If* pf_txp_interface;

namespace {
constexpr uint32_t kLevelRegister = PFAL_BB_BASE + BB_LEVEL0;
constexpr uint32_t kAccessCodeLength = 0x430, kAccessCodeAddress = 0x432;
// Byte 24 of item 95: the LE links' smoothing shift.
constexpr uint32_t kLeShiftByte = 24;

bool is_le(const LLM_LmRecord* conn) {
  const LLM_LinkRecord* link = conn->link;
  // The table entry must still hold this very record, so a link whose slot was cleared or reused
  // counts as not LE.
  return link && link->link_index < LLM_LINK_COUNT && LLM_linkTable[link->link_index].record == link &&
         LLM_linkTable[link->link_index].kind == LLM_LINK_LE;
}
}  // namespace

void PF_TXP_SubmitPacket(LLM_LmRecord* conn, uint32_t slot_index) {
  const LLM_LinkRecord* link = conn ? conn->link : nullptr;
  if (!link || !link->piconet) return;
  const uint8_t* code = link->piconet->access_code.sync_word;
  // Bytes are packed low first. The top byte is widened before its shift because a value of 0x80
  // or more shifted by 24 does not fit a signed int.
  for (uint32_t i = 0; i < 8; i += 4)
    pfal_xm_out(BB_XM_ACCESS_CODE + i, static_cast<uint32_t>(code[i] | code[i + 1] << 8 | code[i + 2] << 16) |
                                           static_cast<uint32_t>(code[i + 3]) << 24);
  pfal_xm_out16(kAccessCodeLength, 8);
  pfal_xm_out16(kAccessCodeAddress, static_cast<uint16_t>(BB_XM_ACCESS_CODE));
  PFAL_LC_ProgramTxPacket(SLC_TxPacketType(conn), conn->txp.mode[2], link->lt_addr, conn->txp.mode[1], 0);
  if (slot_index >= PF_TXP_SLOT_INDICES) return;
  SLC_BasebandStats& stats = SLC_basebandStats;
  ++stats.by_type[slot_index];
  const uint8_t packet_class = conn->proc.pt_mode < 4 ? conn->proc.pt_mode : 0;
  ++stats.by_rate_type[packet_class][slot_index];
}

uint32_t PF_TXP_ReadMeasurement(void) {
  const uint32_t word = in_dword(kLevelRegister);
  const uint32_t value = word & 0xFFFF;
  switch (word >> 16 & 3) {
    case 3: return value * LLM_powerControlParams[LLM_PC_SCALE_RANGE3];
    case 1: return value * LLM_powerControlParams[LLM_PC_SCALE_RANGE1];
    default: return value;
  }
}

uint32_t PF_TXP_AverageStep(uint32_t x, uint32_t avg, uint32_t s) {
  if (s > 31) s = 31;
  // Shifting each term on its own keeps the sum within 32 bits: avg 800, x 1600, s 3 gives 800 -
  // 100 + 200 = 900. An average below 2^s no longer decays, since its own share shifts to 0.
  return avg - (avg >> s) + (x >> s);
}

uint32_t LLM_smoothMeasureLe(uint32_t sample, uint32_t average) {
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_LE);
  // A missing or short item gives shift 0, which makes the average simply the newest sample.
  const uint32_t shift = item && BT_CFG_ItemLength(BT_CFG_ITEM_LE) > kLeShiftByte ? item[kLeShiftByte] : 0;
  return PF_TXP_AverageStep(sample, average, shift);
}

void PF_TXP_UpdateLinkAverages(LLM_LmRecord* conn) {
  if (!conn) return;
  LLM_TxpState& t = conn->txp;
  const uint32_t raw = PF_TXP_ReadMeasurement();
  t.last_raw = raw;
  // The seeded value passes through the smoothing below unchanged, because the share taken off
  // equals the share added.
  if (!(t.measure_flags & LLM_TXP_FIRST_SAMPLE)) {
    t.measure_flags |= LLM_TXP_FIRST_SAMPLE;
    t.measure = t.fast = raw;
  }
  if (is_le(conn)) {
    t.measure = LLM_smoothMeasureLe(raw, t.measure);
    t.fast = raw;
  } else {
    t.measure = PF_TXP_AverageStep(raw, t.measure, 3);
    t.fast = PF_TXP_AverageStep(raw, t.fast, 2);
  }
}

void PFAL_LC_SetLinkTxPowerIndex(LLM_LmRecord* conn, uint8_t value) {
  if (conn) conn->txp.tx_state = value;
}

// The shared-memory channel record is kept for the host transport; its first word
// (the open entry) runs when set.
void PF_TXP_Init(void) {
  pf_txp_interface = PFAL_SMDL_GetInterface();
  if (!pf_txp_interface) {
    PFAL_DBG_Fault("PF_TXP", 117);
    return;
  }
  if (pf_txp_interface->open) pf_txp_interface->open();
}
