// The BR/EDR channel and slot set-ups of the link controller: the piconet the
// controller masters, a piconet in which it is slave, an activity's channel, the
// ACL transmit and receive slots, the current piconet's reception, a slot with
// no reception, the POLL, and the AFH measurement window.
#include <cstring>

#include "bt_config.h"
#include "bt_services.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "pfal_rm_hw.h"
#include "bt_llm.h"
#include "slc_acl.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "sys_db.h"
#include "sys_hop.h"

namespace {
constexpr uint32_t kRxCtrlSlave = 0x03;  // bits 0-1
constexpr uint32_t kReg184 = 0x184;

void program_offset(const SYS_DB_PiconetRecord* p) {
  pfal_bb_out(BB_CLK_OPERAND, p->offset.clock);
  pfal_bb_out(BB_CLK_OPERAND + 4, p->offset.fraction);
  pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
}
// Bit 6 of the receive control, unless bit 2 of register 0x184 reads 1.
void rx_ctrl_bit6(void) {
  if (pfal_bb_in(kReg184) & 0x04) pfal_bb_clear_bit(BB_RX_CTRL, 6);
  else pfal_bb_set_bit(BB_RX_CTRL, 6);
}
void program_sync_word(const SYS_DB_PiconetRecord* p) {
  const uint8_t* w = p->access_code.sync_word;
  uint32_t lo, hi;
  std::memcpy(&lo, w, 4);
  std::memcpy(&hi, w + 4, 4);
  pfal_bb_out(BB_SYNC_WORD_LO, lo);
  pfal_bb_out(BB_SYNC_WORD_HI, hi);
  PFAL_RM_HW_LoadAccessCode(&p->access_code);
}
const SYS_DB_PiconetRecord* piconet_of(const SLC_ActivityCtx* a) {
  if (!a) return nullptr;
  return a->piconet ? a->piconet : (a->link ? a->link->piconet : nullptr);
}
const uint8_t* own_address() {
  static const uint8_t kNone[6] = {};
  const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return own ? own : kNone;
}
// The piconet's receive context to exchange memory 0x450, named in 0x0DC; zeros
// without a piconet.
void program_rx_block(const SYS_DB_PiconetRecord* p) {
  for (uint32_t i = 0; i < 16; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_BLOCK + i, p ? p->rx_block[i] : 0);
  pfal_bb_out(BB_BLOCK_PTR, PFAL_BB_EXCHANGE + BB_XM_BLOCK);
}
}  // namespace

void PFAL_LC_SetupActivityChannel(const SLC_ActivityCtx* a) {
  const SYS_DB_PiconetRecord* p = piconet_of(a);
  if (!p) return;
  program_offset(p);
  if (a->link) PFAL_LC_SetAddress(a->link->peer_addr);
  program_sync_word(p);
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, 0);
}

void PFAL_LC_SetupActivityChannelOwn(const SLC_ActivityCtx* a) {
  const SYS_DB_PiconetRecord* p = piconet_of(a);
  if (!p) return;
  program_offset(p);
  PFAL_LC_SetAddress(own_address());
  program_sync_word(p);
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, kRxCtrlSlave);
}

void PFAL_LC_SetupActivityChannelRx(const SLC_ActivityCtx* a) {
  const SYS_DB_PiconetRecord* p = piconet_of(a);
  if (!p) return;
  program_offset(p);
  if (a->link) PFAL_LC_SetAddress(a->link->peer_addr);
  program_sync_word(p);
  program_rx_block(p);
  pfal_bb_out_masked(BB_RX_CTRL, 0x5B, 0x1B);
}

void PFAL_LC_SetupSlaveChannelEx(const SLC_ActivityCtx* a, const uint8_t* address) {
  const SYS_DB_PiconetRecord* p = piconet_of(a);
  if (!p || !address) return;
  program_offset(p);
  pfal_bb_out(BB_MODE, 0x23);
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, kRxCtrlSlave);
  PFAL_LC_SetAddress(address);
  program_sync_word(p);
}

void PFAL_LC_SetupMasterChannel(const SYS_DB_PiconetRecord* p) {
  static const uint8_t kNone[6] = {};
  const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  PFAL_LC_SetAddress(own ? own : kNone);
  program_offset(p);
  pfal_bb_out(BB_MODE, 0x23);
  pfal_bb_out_masked(BB_RX_CTRL, kRxCtrlSlave, 0);
  rx_ctrl_bit6();
  program_sync_word(p);
}

void PFAL_LC_SetupSlaveChannel(const SYS_DB_PiconetRecord* p, const uint8_t* master_addr) {
  program_offset(p);
  PFAL_LC_SetAddress(master_addr);
  pfal_bb_out(BB_MODE, 0x23);
  pfal_bb_out_masked(BB_RX_CTRL, kRxCtrlSlave, kRxCtrlSlave);
  rx_ctrl_bit6();
  program_sync_word(p);
}

void PFAL_LC_SetupAfhMeasure(void) {
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  pfal_bb_out(BB_OP_A, BB_OP_MEASURE);
  const uint8_t* afh = BT_CFG_Item(BT_CFG_ITEM_AFH);
  if (afh && afh[34] == 2) pfal_bb_out(BB_OP_B, BB_OP_MEASURE);  // two channels in one window
  pfal_bb_out(BB_REG_0BC, 10);
}

void PFAL_LC_SetupAfhChannel(void) {
  pfal_bb_out_masked(BB_INT_ENABLE, 0x02, 0x00);
  pfal_bb_out(BB_INT_STATUS, 0x02);
  if (PFAL_LC_Ctx.fixed_channel_owner == 1) pfal_bb_clear_bit(BB_MODE, 6);
  else pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_FIXED_CHANNEL, PFAL_LC_Ctx.fixed_channel);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
}

namespace {
constexpr uint32_t kCipherWords = 0x07C;  // three words: 0x07C, 0x080, 0x084
constexpr uint32_t kModeEncrypt = 7;      // BB_MODE bit
}  // namespace

uint8_t PFAL_LC_LinkHopChannel(const LLM_LinkRecord* link, uint32_t clock) {
  static const uint8_t kNone[6] = {};
  const SYS_DB_PiconetRecord* p = link ? link->piconet : nullptr;
  if (!p) return 0;
  const uint8_t* master = p->role ? link->peer_addr : BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  const uint8_t* map = link->lm ? link->lm->afh.current : nullptr;
  return SYS_HopConnectionChannel(SYS_HopAddress(master ? master : kNone), clock & BT_CLOCK_MASK, map);
}

void PFAL_LC_SetChannel(uint8_t channel) {
  PFAL_RM_HW_SetChannel(channel);
  pfal_bb_out(BB_CURRENT_CHANNEL, channel + 2u);
}

namespace {
// The link's encryption context: its three words and BB_MODE bit 7.
void program_encryption(const LLM_LinkRecord* link) {
  const SLC_AclLink* s = SLC_AclLinkOf(link);
  if (link && (link->enc_flags & 0x02) && s && s->cipher_words) {
    for (uint32_t i = 0; i < 3; ++i) pfal_bb_out(kCipherWords + 4 * i, s->cipher_words[i]);
    pfal_bb_set_bit(BB_MODE, kModeEncrypt);
  } else {
    pfal_bb_clear_bit(BB_MODE, kModeEncrypt);
  }
}
constexpr uint32_t kReg0B8 = 0x0B8;
constexpr uint32_t kOpRxVoice = 0x46;
}  // namespace

namespace {
// The ACL packets of the last frames: the slot of the one this side programmed
// and of the reception it armed. A slot set up next comes after them.
uint32_t g_tx_slot, g_rx_slot;
const SYS_DB_PiconetRecord* g_tx_piconet;
const SYS_DB_PiconetRecord* g_rx_piconet;

// The first slot of phase `phase` (0 the master's, 2 the slave's) after `now`.
uint32_t next_slot(uint32_t now, uint32_t phase) { return (((now + 4 - phase) & ~3u) + phase) & BT_CLOCK_MASK; }

// `slot`, or the first slot of its phase after a packet of `slots` slots that
// starts at `start` and still covers it.
uint32_t after_packet(uint32_t slot, uint32_t phase, uint32_t start, uint32_t slots) {
  const uint32_t end = (start + 2u * (slots ? slots : 1u)) & BT_CLOCK_MASK;
  const uint32_t ahead = (end - slot) & BT_CLOCK_MASK;
  return ahead && ahead < 0x100 ? next_slot((end - 1) & BT_CLOCK_MASK, phase) : slot;
}
}  // namespace

void PFAL_LC_SetupAclRx(const SLC_ActivityCtx* a) {
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_RX);
  pfal_bb_out(kReg0B8, 0);
  program_rx_block(piconet_of(a));
  pfal_bb_out_masked(BB_RX_CTRL, 0x18, 0x18);
  program_encryption(a ? a->link : nullptr);
  const LLM_LinkRecord* link = a ? a->link : nullptr;
  if (!link || !link->piconet) return;
  // The receiving side's next slot (a master hears in the slave's slot, a slave
  // in the master's), after the packet this side is still sending.
  const SYS_DB_PiconetRecord* p = link->piconet;
  const uint32_t phase = p->role ? 0u : 2u;
  const uint32_t now = SYS_DB_GetPiconetClock(p);
  uint32_t slot = next_slot(now, phase);
  if (g_tx_piconet == p) {
    const uint32_t header = pfal_xm_in(BB_XM_TX_HEADER);
    slot = after_packet(slot, phase, g_tx_slot, SLC_PacketTypeTable[header >> 12 & 1][header >> 8 & 0xF].slots);
  }
  g_rx_slot = slot;
  g_rx_piconet = p;
  PFAL_LC_SetChannel(PFAL_LC_LinkHopChannel(link, slot));
}

void PFAL_LC_SetupVoiceRx(const SLC_ActivityCtx* a) {
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, kOpRxVoice);
  PFAL_RM_HW_SeqWrite(0);
  program_rx_block(piconet_of(a));
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  program_encryption(a ? a->link : nullptr);
}

void PFAL_LC_SetupCurrentPiconetRx(const SLC_ActivityCtx* done) {
  if (const SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet) program_sync_word(p);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_RX_PICONET);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  program_encryption(done ? done->link : nullptr);
}

void PFAL_LC_SetupNoRx(void) {
  pfal_bb_out(BB_INT_STATUS, 0x01);
  pfal_bb_out_masked(BB_INT_ENABLE, 0x01, 0x01);
  pfal_bb_out(BB_COEX_WORD, PFAL_LC_IdleWord());
  pfal_bb_out(BB_RX_STATUS, 0);
}

void PFAL_LC_SendPoll(uint32_t arqn, uint32_t seqn, const LLM_LinkRecord* link) {
  if (!link || !link->piconet) return;
  const uint8_t* code = link->piconet->access_code.sync_word;
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, code[i]);
  pfal_xm_out(BB_XM_TX_GATHER, pfal_bb_gather_entry(8, BB_XM_ACCESS_CODE));
  pfal_xm_out(BB_XM_TX_GATHER + 4, 0);
  PFAL_LC_ProgramTxPacket(1, SLC_txFlowValue, link->lt_addr, seqn & 0xFF, arqn);
}

void PFAL_LC_SetupAclTx(const SLC_ActivityCtx* a) {
  LLM_LinkRecord* link = a ? a->link : nullptr;
  program_encryption(link);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  if (!link || !link->piconet) return;
  // The slot the packet goes in: the next one of the transmitting side (a master
  // sends where CLK1 is 0, a slave where it is 1).
  const uint32_t now = SYS_DB_GetPiconetClock(link->piconet);
  const uint32_t phase = link->piconet->role ? 2u : 0u;
  uint32_t slot = next_slot(now, phase);
  // The answer to a packet heard in this frame comes after it, however long.
  if (g_rx_piconet == link->piconet && (SLC_frame.flags & SLC_FF_HEADER_OK) && SLC_frame.received)
    slot = after_packet(slot, phase, g_rx_slot, SLC_frame.received->slots);
  g_tx_slot = slot;
  g_tx_piconet = link->piconet;
  PFAL_LC_SetChannel(PFAL_LC_LinkHopChannel(link, slot));
}
