// The baseband's register operations: packet and payload headers, addresses,
// the encryption key, the signal level, the link controller's flags, the block's
// reset and the chip-dependent configuration.
#include "bt_config.h"
#include "bt_services.h"
#include "pfal_crypto.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "sys_util.h"
#include "tmc.h"

// Turns link-level values into baseband register and exchange-memory writes, and holds the link
// controller's shared context. Start-up runs through PFAL_LC_Ctx: PFAL_LC_InitChipConfig settles
// the channel range and the chip-class masks there, and PFAL_LC_ResetClockState copies the range
// into the registers. A range placed in PFAL_LC_scanConfig therefore reaches the hardware at a
// reset that follows the init. The header, address and key functions can be called per packet or
// per link and do not depend on each other, except that the address and the CRC start value share
// registers.
PFAL_LC_Context PFAL_LC_Ctx = {0, 78, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}, nullptr, nullptr, nullptr};
PFAL_LC_Stats PFAL_LC_stats;
// Bytes 4 and 5: the lowest and highest usable channel (all 79 by default).
uint8_t PFAL_LC_scanConfig[8] = {0, 0, 0, 0, 0, 78, 0, 0};
// Bit 4 is set by default; PFAL_LC_InitChipConfig clears it for chip classes 1 and 2 and does not
// set it again for others.
uint16_t PFAL_LC_features = 0x0010;
uint32_t PFAL_LC_configPresence;

namespace {

constexpr uint8_t kDefaultLowestChannel = 0;
constexpr uint8_t kDefaultHighestChannel = 78;
constexpr uint8_t kRadioConfigLevelRef = 18;  // byte of item 42: the dB reference
constexpr uint8_t kRadioConfigScale3 = 16;    // multiplier of level scale 3
constexpr uint8_t kRadioConfigScale1 = 17;    // multiplier of level scale 1

// Fallback tables, zero at start. The context points here when it holds no table of its own, and
// that pointer then stays for later resets.
uint16_t g_tuning_a[9];
uint16_t g_tuning_b[9];

// A missing item reads as 0, so a level of scale 1 or 3 then comes out as 0 rather than unscaled.
uint8_t radio_config_byte(uint8_t at) {
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_RADIO);
  return item ? item[at] : 0;
}

// Bit 4 of the type marks the enhanced-rate packet set and the low four bits are the packet code.
// Code 3 (DM1) stays at the basic rate in both sets. For example 0x1A gives 1, 0x1B gives 2, 0x18
// gives 2 and 0x0B gives 0.
uint32_t rate_for(uint32_t type) {
  uint32_t code = type & 0xF;
  if (!(type & 0x10) || code == 3) return 0;  // GFSK
  return code == 8 || (code & 1) ? 2 : 1;      // 8DPSK, else pi/4-DQPSK
}

// Packs up to four bytes, lowest first: 11 22 33 44 (hex) becomes 0x44332211. A larger n would
// shift past the word's width.
uint32_t le_word(const uint8_t* p, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

}  // namespace

// The rate is derived from the same type as the header, so the two agree for the packet about to
// be sent.
void PFAL_LC_ProgramTxPacket(uint32_t type, uint32_t flow, uint32_t lt_addr, uint32_t seqn, uint32_t arqn) {
  pfal_xm_out(BB_XM_TX_HEADER, pfal_bb_tx_header(type, flow, lt_addr, seqn, arqn));
  PFAL_RM_HW_SetRate(rate_for(type));
}

void PFAL_LC_ProgramTxPayloadHeader(uint32_t length, uint32_t flow, uint32_t llid) {
  pfal_xm_out(BB_XM_TX_PAYLOAD_HEADER, pfal_bb_tx_payload_header(length, flow, llid));
}

// The counter goes up when a header is programmed, whether or not the packet is later sent.
void PFAL_LC_ProgramLeTxHeader(uint32_t type, uint32_t tx_add, uint32_t rx_add, uint32_t length) {
  pfal_xm_out(BB_XM_TX_HEADER, pfal_bb_le_tx_header(type, tx_add, rx_add, length));
  ++PFAL_LC_stats.le_tx;
}

// Reads six bytes, lowest first, four into the low register and two into the high one. The pointer
// is not checked, so callers pass a zero address when they have none.
void PFAL_LC_SetAddress(const uint8_t* bd_addr) {
  pfal_bb_out(BB_ADDR_LO, le_word(bd_addr, 4));
  pfal_bb_out(BB_ADDR_HI, le_word(bd_addr + 4, 2));
}

// Uses the same two registers as PFAL_LC_SetAddress, so whichever ran last is in force; a channel
// set-up must program its own value again.
void PFAL_LC_SetCrcInit(const uint8_t* crc_init) {
  pfal_bb_out(BB_ADDR_LO, le_word(crc_init, 3));
  pfal_bb_out(BB_ADDR_HI, 0);
}

void PFAL_LC_SetEncryptionKey(const uint8_t* key) {
  for (uint32_t i = 0; i < 4; ++i) pfal_bb_out(BB_ENC_KEY + 4 * i, le_word(key + 4 * i, 4));
}

// Bits 0-15 are the raw level and bits 16-17 its scale; scales 0 and 2 leave it as it is. With a
// scale 3 multiplier of 4, 0x00030010 gives 16 * 4 = 64. The largest product, 65535 * 255, still
// fits in 32 bits.
uint32_t PFAL_LC_LevelOf(uint32_t w) {
  uint32_t level = w & 0xFFFF;
  switch (w >> 16 & 3) {
    case 3:
      level *= radio_config_byte(kRadioConfigScale3);
      break;
    case 1:
      level *= radio_config_byte(kRadioConfigScale1);
      break;
    default:
      break;
  }
  return level;
}

int32_t PFAL_LC_ReadSignalLevel(void) { return SYS_LevelToDb(PFAL_LC_LevelOf(pfal_bb_in(BB_LEVEL0))); }

void PFAL_LC_SetLinkFlags(uint8_t v) { PFAL_LC_Ctx.link_flags = v; }
uint8_t PFAL_LC_GetLinkFlags(void) { return PFAL_LC_Ctx.link_flags; }
void PFAL_LC_SetAuxFlags(uint8_t v) { PFAL_LC_Ctx.aux_flags = v; }
uint8_t PFAL_LC_GetAuxFlags(void) { return PFAL_LC_Ctx.aux_flags; }

void PFAL_LC_ResetClockState(void) {
  PFAL_LC_Context& c = PFAL_LC_Ctx;
  // Both windows select the exchange memory's 64 KB region before the first exchange-memory write
  // further down.
  out_dword(PFAL_BB_MEM_WINDOW0, PFAL_BB_EXCHANGE >> 16);
  out_dword(PFAL_BB_MEM_WINDOW1, PFAL_BB_EXCHANGE >> 16);

  pfal_bb_out(BB_CTRL, 0);
  pfal_bb_out(BB_INT_ENABLE, 0);
  pfal_bb_out_masked(BB_INT_ENABLE, 0x3F, 0xC0);
  pfal_bb_out(BB_INT_STATUS, 0x3F);

  static const uint32_t kCleared[] = {BB_SLOT_COUNT,  BB_REG_010,    BB_CLK_CTRL,       BB_CLK_CMD,
                                     BB_CLK_OPERAND, BB_CLK_OPERAND + 4, BB_CLK_RESULT, BB_CLK_RESULT + 4,
                                     BB_VOICE_SLOT_CTRL};
  for (uint32_t off : kCleared) pfal_bb_out(off, 0);

  PFAL_CRYPTO_EngineReset();

  pfal_bb_out(BB_MODE, 0);
  pfal_bb_out(BB_TRAIN_COUNTER, 0);
  pfal_bb_out(BB_FIXED_CHANNEL, 2);
  // The limits come from the context: those of PFAL_LC_InitChipConfig if it has run, the initial
  // values otherwise.
  pfal_bb_out(BB_CHANNEL_LOW, c.lowest_channel);
  pfal_bb_out(BB_CHANNEL_HIGH, c.highest_channel);

  pfal_bb_out(BB_RX_CTRL, 0x0C);
  pfal_bb_out(BB_REG_0B4, 0x18);
  pfal_bb_out(BB_RX_WINDOW, 0);
  pfal_bb_out(BB_REG_0C0, 8);
  pfal_bb_out(BB_REG_0C4, radio_config_byte(kRadioConfigLevelRef));
  pfal_bb_out(BB_REG_0C8, 0xFF);
  pfal_bb_out(BB_REG_0D8, 0);

  for (uint32_t i = 0; i < 16; i += 4) pfal_xm_out(BB_XM_BLOCK + i, 0);
  pfal_bb_out(BB_BLOCK_PTR, PFAL_BB_EXCHANGE + BB_XM_BLOCK);
  pfal_bb_out(BB_RX_GATHER_PTR0, PFAL_BB_EXCHANGE + BB_XM_RX_GATHER_VOICE);
  pfal_bb_out(BB_RX_GATHER_PTR0 + 4, PFAL_BB_EXCHANGE + BB_XM_RX_GATHER_PAYLOAD);
  pfal_bb_out(BB_RX_GATHER_PTR0 + 8, PFAL_BB_EXCHANGE + BB_XM_RX_GATHER_FHS);
  pfal_bb_out(BB_RX_GATHER_PTR0 + 12, PFAL_BB_EXCHANGE + BB_XM_RX_GATHER_PACKET);
  pfal_bb_out(BB_RX_GATHER_PTR0 + 16, PFAL_BB_EXCHANGE + BB_XM_RX_GATHER_PAYLOAD);
  pfal_bb_out(BB_REG_14C, 0);
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  pfal_bb_out(BB_REG_0F4, 0);
  pfal_bb_out(BB_REG_1A0, 0);
  pfal_bb_out(BB_REG_1A4, 0x40);

  // Tuning tables: kept as they are unless configuration supplies them.
  if (!c.tuning_a) c.tuning_a = g_tuning_a;
  if (!c.tuning_b) c.tuning_b = g_tuning_b;
  for (uint32_t i = 0; i < 9; ++i) pfal_bb_out(BB_TUNING_A + 4 * i, c.tuning_a[i]);
  // Table b is split: entries 0-6 go to consecutive words, 7 and 8 to registers of their own. A
  // supplied table needs nine entries, like table a.
  for (uint32_t i = 0; i < 7; ++i) pfal_bb_out(BB_TUNING_B + 4 * i, c.tuning_b[i]);
  pfal_bb_out(BB_TUNING_B7, c.tuning_b[7]);
  pfal_bb_out(BB_TUNING_B8, c.tuning_b[8]);

  pfal_bb_out(BB_REG_37C, 0);
  pfal_bb_out(BB_REG_1E8, 12);
  pfal_bb_out(BB_REG_1EC, 2);
  pfal_bb_out(BB_REG_1A0, pfal_bb_in(BB_REG_1A0) & ~0x18u);
  pfal_bb_out(BB_REG_1A4, pfal_bb_in(BB_REG_1A4) & ~0x09u);

  // Keeps the context in step with the registers: PFAL_LC_SetupAfhChannel takes owner 1 to mean
  // BB_MODE bit 6 clear, and writes fixed_channel out again.
  c.fixed_channel_owner = 1;
  c.fixed_channel = 2;
  pfal_bb_clear_bit(BB_MODE, 6);
  pfal_bb_out(BB_FIXED_CHANNEL, 2);

  pfal_xm_out16(BB_XM_TX_GATHER, 8);
  // The second gather entry fetches four bytes from the word that the transmit header functions
  // fill in later.
  pfal_xm_out(BB_XM_TX_GATHER + 4, pfal_bb_gather_entry(4, BB_XM_TX_HEADER));
  pfal_xm_out(BB_XM_F64, 0);
  pfal_xm_out(BB_XM_RX_GATHER_PACKET, pfal_bb_gather_entry(29, BB_XM_RX_PACKET));
  pfal_xm_out(BB_XM_RX_GATHER_PACKET + 4, 0);

  pfal_bb_set_bit(BB_VOICE_3A0, 0);
}

void PFAL_LC_InitChipConfig(void) {
  PFAL_LC_Context& c = PFAL_LC_Ctx;
  // A reversed range falls back to the whole band and is corrected in the configuration too: 40 to
  // 10 becomes 0 to 78. Equal limits are accepted and give a single channel.
  if (PFAL_LC_scanConfig[4] > PFAL_LC_scanConfig[5]) {
    PFAL_LC_scanConfig[4] = kDefaultLowestChannel;
    PFAL_LC_scanConfig[5] = kDefaultHighestChannel;
  }
  c.lowest_channel = PFAL_LC_scanConfig[4];
  c.highest_channel = PFAL_LC_scanConfig[5];
  uint32_t chip_class = tmc_chip_GetClass();
  if (chip_class == 1 || chip_class == 2) {
    PFAL_LC_features = static_cast<uint16_t>(PFAL_LC_features & ~0x10u);
    // In both branches the clear mask is the 16-bit complement of the set mask, so the two must be
    // changed together.
    c.radio_set_mask = 0x00F0;
    c.radio_clear_mask = 0xFF0F;
  } else {
    c.radio_set_mask = 0x80E0;
    c.radio_clear_mask = 0x7F1F;
  }
}
