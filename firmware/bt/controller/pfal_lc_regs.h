// The baseband block's layout: register offsets, the masked-write alias, the
// exchange memory's areas and gather-table entries, and the packet header words,
// each built by an explicit encoder.
#pragma once

#include <cstdint>

#include "chip_io.h"

constexpr uint32_t PFAL_BB_BASE = 0xFB3FF000;
constexpr uint32_t PFAL_BB_ALIAS_BASE = 0xFB300000;  // + (mask << 12) + offset
constexpr uint32_t PFAL_BB_EXCHANGE = 0xFB290000;
constexpr uint32_t PFAL_BB_MEM_WINDOW0 = 0xFB440130;
constexpr uint32_t PFAL_BB_MEM_WINDOW1 = 0xFB440134;
constexpr uint32_t PFAL_BB_IRQ = 111;

// Register offsets.
enum : uint32_t {
  BB_CTRL = 0x000,
  BB_INT_ENABLE = 0x004,
  BB_INT_STATUS = 0x008,
  BB_SLOT_COUNT = 0x00C,
  BB_REG_010 = 0x010,
  BB_VOICE_CTRL = 0x014,
  BB_CLK_CTRL = 0x028,
  BB_CLK_CMD = 0x02C,
  BB_CLK_OPERAND = 0x030,  // clock word; fraction at + 4
  BB_CLK_RESULT = 0x038,   // clock word; fraction at + 4
  BB_SYNC_CAPTURE = 0x040, // clock word; fraction at + 4
  BB_VOICE_SLOT_CTRL = 0x048,
  BB_ENC_KEY = 0x04C,  // four words
  BB_ADDR_LO = 0x060,
  BB_ADDR_HI = 0x064,
  BB_MODE = 0x068,
  BB_TRAIN_COUNTER = 0x06C,
  BB_FIXED_CHANNEL = 0x070,
  BB_CHANNEL_LOW = 0x074,
  BB_CHANNEL_HIGH = 0x078,
  BB_OP_A = 0x0A0,
  BB_OP_B = 0x0A4,
  BB_ABORT = 0x0A8,
  BB_RX_CTRL = 0x0B0,
  BB_REG_0B4 = 0x0B4,
  BB_REG_0BC = 0x0BC,
  BB_AFH_CHANNEL0 = 0x088,  // the channels the energy measurement takes (0-78)
  BB_AFH_CHANNEL1 = 0x08C,
  BB_CURRENT_CHANNEL = 0x090,  // the radio's current channel + 2
  BB_RX_WINDOW = 0x0B8,
  BB_REG_0C0 = 0x0C0,
  BB_REG_0C4 = 0x0C4,
  BB_REG_0C8 = 0x0C8,
  BB_SYNC_WORD_LO = 0x0D0,
  BB_SYNC_WORD_HI = 0x0D4,
  BB_REG_0D8 = 0x0D8,
  BB_BLOCK_PTR = 0x0DC,
  BB_RX_GATHER_PTR0 = 0x0E0,  // five pointers, 0x0E0-0x0F0
  BB_REG_0F4 = 0x0F4,
  BB_RX_STATUS = 0x100,
  BB_RX_TIME = 0x12C,  // us from a receive window's opening to the packet heard
  BB_RX_LE_HEADER = 0x134,
  BB_RX_HEADER = 0x138,
  BB_RX_PAYLOAD_HEADER = 0x13C,
  BB_REG_14C = 0x14C,
  BB_TX_GATHER_PTR = 0x150,
  BB_COEX_WORD = 0x164,
  BB_LC_STATE = 0x168,  // reads the link controller's state; written as the coexistence RF enable
  BB_REG_1A0 = 0x1A0,
  BB_REG_1A4 = 0x1A4,
  BB_TUNING_A = 0x1C4,  // nine registers
  BB_REG_1E8 = 0x1E8,
  BB_REG_1EC = 0x1EC,
  BB_TUNING_B7 = 0x1F4,
  BB_LEVEL0 = 0x200,
  BB_LEVEL1 = 0x204,
  BB_TUNING_B = 0x354,  // entries 0-6
  BB_TUNING_B8 = 0x378,
  BB_REG_37C = 0x37C,
  BB_VOICE_3A0 = 0x3A0,
};

// Slot operation codes (BB_OP_A, BB_OP_B).
enum : uint32_t { BB_OP_MEASURE = 0x09, BB_OP_TX = 0x41, BB_OP_RX = 0x42, BB_OP_RX_PICONET = 0x44 };
// Clock-unit command words.
enum : uint32_t {
  BB_CLK_LATCH_NATIVE = 0x2004F,
  BB_CLK_LATCH_ACTIVITY = 0x3004F,
  BB_CLK_LATCH_OFFSET = 0x3214F,
  BB_CLK_LATCH_FRAME_NATIVE = 0x2314F,
  BB_CLK_LATCH_NATIVE_PLUS = 0x2104F,
  BB_CLK_SET_OFFSET = 0x2101F,
  BB_CLK_CLEAR_OFFSET = 0x2001F,
  BB_CLK_ADD_ACTIVITY = 0x3101F,
};

// Exchange-memory offsets.
enum : uint32_t {
  BB_XM_TX_USED = 0x000,
  BB_XM_ACCESS_CODE = 0x004,
  BB_XM_TX_HEADER = 0x00C,
  BB_XM_TX_PAYLOAD_HEADER = 0x010,
  BB_XM_TX_DATA = 0x014,
  BB_XM_FHS = 0x414,
  BB_XM_TX_GATHER = 0x430,  // up to 8 entries, ended by a zero length
  BB_XM_BLOCK = 0x450,      // 16 bytes
  BB_XM_RX_FHS = 0x460,     // 18 bytes
  BB_XM_RX_PAYLOAD = 0x874, // 1021 bytes
  BB_XM_RX_PACKET = 0xC74,  // 29 bytes
  BB_XM_RX_GATHER_VOICE = 0xEB0,
  BB_XM_RX_GATHER_PAYLOAD = 0xEBC,
  BB_XM_RX_GATHER_FHS = 0xEC4,
  BB_XM_RX_GATHER_PACKET = 0xECC,
  BB_XM_CRYPTO = 0xED4,     // to 0xF63
  BB_XM_F64 = 0xF64,        // two half-words
  BB_XM_SIZE = 0x2800,
};

inline uint32_t pfal_bb_in(uint32_t offset) { return in_dword(PFAL_BB_BASE + offset); }
inline void pfal_bb_out(uint32_t offset, uint32_t value) { out_dword(PFAL_BB_BASE + offset, value); }
// Masked write through the alias: only the register bits whose mask bit is 1 change.
inline void pfal_bb_out_masked(uint32_t offset, uint8_t mask, uint8_t value) {
  out_dword(PFAL_BB_ALIAS_BASE + (uint32_t{mask} << 12) + offset, value);
}
inline void pfal_bb_set_bit(uint32_t offset, uint32_t bit) {
  pfal_bb_out_masked(offset, static_cast<uint8_t>(1u << bit), static_cast<uint8_t>(1u << bit));
}
inline void pfal_bb_clear_bit(uint32_t offset, uint32_t bit) {
  pfal_bb_out_masked(offset, static_cast<uint8_t>(1u << bit), static_cast<uint8_t>(~(1u << bit)));
}
// Exchange memory, little-endian words and half-words at byte offsets.
inline uint32_t pfal_xm_in(uint32_t offset) { return in_dword(PFAL_BB_EXCHANGE + offset); }
inline void pfal_xm_out(uint32_t offset, uint32_t value) { out_dword(PFAL_BB_EXCHANGE + offset, value); }
inline void pfal_xm_out16(uint32_t offset, uint16_t value) { out_word(PFAL_BB_EXCHANGE + offset, value); }

// A gather-table entry {u16 length, u16 offset into the exchange memory}.
constexpr uint32_t pfal_bb_gather_entry(uint16_t length, uint16_t offset) {
  return uint32_t{length} | uint32_t{offset} << 16;
}

// BR/EDR packet header word: LT_ADDR 0-7, type 8-11 with the EDR flag in 12,
// FLOW 16, ARQN 17, SEQN 18.
constexpr uint32_t pfal_bb_tx_header(uint32_t type, uint32_t flow, uint32_t lt_addr, uint32_t seqn,
                                     uint32_t arqn) {
  return type << 8 | flow << 16 | arqn << 17 | seqn << 18 | lt_addr;
}
// Payload header word: LLID 0-1, FLOW 2, length from bit 16.
constexpr uint32_t pfal_bb_tx_payload_header(uint32_t length, uint32_t flow, uint32_t llid) {
  return length << 16 | flow << 2 | llid;
}
// LE header word: PDU type 0-3, TxAdd 6, RxAdd 7, length from bit 16.
constexpr uint32_t pfal_bb_le_tx_header(uint32_t type, uint32_t tx_add, uint32_t rx_add, uint32_t length) {
  return length << 16 | (rx_add & 1) << 7 | (tx_add & 1) << 6 | type;
}

// Received headers (registers 0x138 and 0x13C).
struct PFAL_BB_RxHeader {
  uint8_t lt_addr, type, flow, arqn, seqn;
};
constexpr PFAL_BB_RxHeader pfal_bb_decode_rx_header(uint32_t w) {
  return {static_cast<uint8_t>(w & 7), static_cast<uint8_t>(w >> 8 & 0xF), static_cast<uint8_t>(w >> 16 & 1),
          static_cast<uint8_t>(w >> 17 & 1), static_cast<uint8_t>(w >> 18 & 1)};
}
struct PFAL_BB_RxPayloadHeader {
  uint8_t llid, flow;
  uint16_t length;
};
constexpr PFAL_BB_RxPayloadHeader pfal_bb_decode_rx_payload_header(uint32_t w) {
  return {static_cast<uint8_t>(w & 3), static_cast<uint8_t>(w >> 2 & 1), static_cast<uint16_t>(w >> 16 & 0x3FF)};
}
