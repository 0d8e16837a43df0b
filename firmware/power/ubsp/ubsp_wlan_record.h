// The shared WLAN record (CMEM record 6, 1072 bytes): one header of 0x90 bytes and
// one BSS slot of 0x3A0 bytes at 0x90. Both images read this one layout: the
// low-power image's names (UW_*, UB_*) and the main image's power-save names
// (CMEM_LPR_*) for the same bytes. Where the two sides give a byte a different
// meaning, the note at the name says so; the low-power image's reading is the one the
// main image writes, since that image acts on it.
#pragma once

#include <cstdint>

// --- WLAN record (CMEM record 6), offsets from its start ---------------------------
constexpr uint32_t UBSP_WLAN_RECORD_BYTES = 1072;
constexpr uint32_t UW_STATE = 0x000;       // bit 0 off, 1 filter set, 2 ready, 6 routed
constexpr uint32_t UW_ADVANCE = 0x004;     // wake-up advance (us)
constexpr uint32_t UW_SLEEP_TIME = 0x010;  // u64 system time of the last subsystem sleep
constexpr uint32_t UW_MODE = 0x018;
constexpr uint32_t UW_LEVEL = 0x01C;
constexpr uint32_t UW_BET_SHADOW = 0x024;  // two main-memory word addresses
constexpr uint32_t UW_FILTER_NORMAL = 0x038;  // two filter register values
constexpr uint32_t UW_BET_OFF = 0x040;     // u16 bit per BSS
constexpr uint32_t UW_HANDLING = 0x042;    // u16 bit per BSS
constexpr uint32_t UW_AWAITED = 0x044;     // u16 bit per BSS
constexpr uint32_t UW_PENDING = 0x050;     // u8
constexpr uint32_t UW_REASON = 0x051;      // u8
constexpr uint32_t UW_PARAM1 = 0x054;
constexpr uint32_t UW_PARAM2 = 0x058;
constexpr uint32_t UW_DECISION_TIME = 0x060;  // u64
constexpr uint32_t UW_INT_MASK = 0x06C;
constexpr uint32_t UW_ROUTING_SAVE = 0x070;   // five words
constexpr uint32_t UW_MISS_CHECK = 0x084;     // u8
constexpr uint32_t UW_MISS_CHECK_LIMIT = 0x088;
constexpr uint32_t UW_BSS = 0x090;            // BSS 0's record
constexpr uint32_t UW_BSS_BYTES = 0x3A0;

// State bits.
constexpr uint32_t UW_STATE_OFF = 1u << 0;
constexpr uint32_t UW_STATE_FILTER = 1u << 1;
constexpr uint32_t UW_STATE_READY = 1u << 2;
constexpr uint32_t UW_STATE_ROUTED = 1u << 6;

// --- BSS record, offsets from its start ---------------------------------------------
constexpr uint32_t UB_FLAGS = 0x000;       // u16: bit 0 active, bits 1..3 index, bit 4 countdown used
constexpr uint32_t UB_BI = 0x002;          // u16 beacon interval (TU)
constexpr uint32_t UB_LISTEN = 0x008;      // listen state
constexpr uint32_t UB_EARLY_OFFSET = 0x00C;
constexpr uint32_t UB_AIR_TIME = 0x010;
constexpr uint32_t UB_HISTORY = 0x014;     // 50 words
constexpr uint32_t UB_HISTORY_INDEX = 0x104;
constexpr uint32_t UB_TSF_ADDR = 0x108;
constexpr uint32_t UB_REF_TBTT = 0x110;
constexpr uint32_t UB_SLEEP_TSF = 0x118;
constexpr uint32_t UB_TARGET = 0x120;
constexpr uint32_t UB_LAST_BEACON = 0x128;
constexpr uint32_t UB_LAST_WAKE = 0x130;
constexpr uint32_t UB_SLOT_WORD = 0x138;   // bit 24 miss-limit hand-back, bits 25..28 timer slot
constexpr uint32_t UB_SINCE_MISS = 0x13C;  // u8
constexpr uint32_t UB_WOKEN = 0x13D;       // u8
constexpr uint32_t UB_MISSES = 0x13E;      // u8
constexpr uint32_t UB_ELAPSED = 0x140;
constexpr uint32_t UB_PENALTY = 0x144;
constexpr uint32_t UB_PARSED = 0x148;      // u8
constexpr uint32_t UB_WINDOW = 0x149;      // u8 TU
constexpr uint32_t UB_COUNTDOWN = 0x14A;   // u8
constexpr uint32_t UB_RESTARTS = 0x14B;    // u8
constexpr uint32_t UB_LI_TABLE = 0x14C;    // 3 x {u16 li, u16, u32 dwell, u64 start}
constexpr uint32_t UB_RING_INDEX = 0x17C;
constexpr uint32_t UB_RING = 0x17D;        // 20 x {u8 1, u8 value}
constexpr uint32_t UB_RSSI_COUNT = 0x1A8;
constexpr uint32_t UB_RSSI_INDEX = 0x1A9;
constexpr uint32_t UB_RSSI_SUM = 0x1AC;    // s32
constexpr uint32_t UB_RSSI_SAMPLES = 0x1B0;  // s8[20]
constexpr uint32_t UB_DTIM = 0x1C8;
constexpr uint32_t UB_REF_SHIFT = 0x1CA;   // u16
constexpr uint32_t UB_CD_ENABLE = 0x1CC;
constexpr uint32_t UB_CD = 0x1D0;          // u32[6]
constexpr uint32_t UB_HANDLED = 0x1E8;
constexpr uint32_t UB_ON_MS = 0x1EC;
constexpr uint32_t UB_UP_TIME = 0x1F0;
constexpr uint32_t UB_DOWN_TIME = 0x1F8;
constexpr uint32_t UB_WINDOW_BASE = 0x200;  // its low byte is the window's reset value
constexpr uint32_t UB_WINDOW_MIN = 0x201;
constexpr uint32_t UB_MISS_LIMIT = 0x202;
constexpr uint32_t UB_BET_WAKES = 0x203;
constexpr uint32_t UB_COUNT_LIMIT = 0x204;
constexpr uint32_t UB_LEAD = 0x206;        // u16 us
constexpr uint32_t UB_TS_OFFSET = 0x208;   // u16
constexpr uint32_t UB_CD_RELOAD = 0x20A;   // u16
constexpr uint32_t UB_TS_TOLERANCE = 0x20C;
constexpr uint32_t UB_CAPABILITY = 0x214;
constexpr uint32_t UB_CAP_IGNORE = 0x216;
constexpr uint32_t UB_BI_SEEN = 0x218;
constexpr uint32_t UB_MON_COUNT = 0x21A;
constexpr uint32_t UB_MON_BITMAP = 0x21C;
constexpr uint32_t UB_EXPECT_BITMAP = 0x23C;
constexpr uint32_t UB_MON_ENTRIES = 0x25C;  // 20-byte entries
constexpr uint32_t UB_MON_ENTRY_BYTES = 20;
constexpr uint32_t UB_MON_SLOTS = 15;       // entries that fit before the rate class byte
constexpr uint32_t UB_RATE_CLASS = 0x388;
constexpr uint32_t UB_RSSI_CFG = 0x390;     // u16: N in bits 8..15, check period in 0..7
constexpr uint32_t UB_THRESHOLDS = 0x394;   // s8 T1, T2, T3
constexpr uint32_t UB_NOTIFY = 0x397;
constexpr uint32_t UB_NOA_INDEX = 0x398;

// Listen-state bits.
constexpr uint32_t UL_EARLY = 1u << 8;
constexpr uint32_t UL_IN_MISS = 1u << 25;
constexpr uint32_t UL_MISS_LIMIT = 1u << 26;
constexpr uint32_t UL_FULL_RX = 1u << 27;
constexpr uint32_t UL_REALIGNED = 1u << 28;
constexpr uint32_t UL_QUIET_OK = 1u << 29;

// Hand-back reasons.
enum ubsp_wlan_reason : uint8_t {
  UW_REASON_NOT_BEACON = 0,
  UW_REASON_INTERRUPT = 1,
  UW_REASON_BEACON_HOST = 2,
  UW_REASON_MISS_LIMIT = 3,
  UW_REASON_RSSI = 4,
  UW_REASON_SW_BEACON = 6,
  UW_REASON_POWERDOWN = 9,
  UW_REASON_COUNTDOWN = 10,
};

// --- The main image's names ------------------------------------------------------------
// Header.
constexpr uint32_t CMEM_LPR_RECORD_BYTES = UBSP_WLAN_RECORD_BYTES;
constexpr uint32_t CMEM_LPR_MAX_BSS = 1;
constexpr uint32_t CMEM_LPR_FLAGS = UW_STATE;           // u32, bits below
constexpr uint32_t CMEM_LPR_WAKE_LEAD = UW_ADVANCE;     // uWakeLeadUs - 2000
constexpr uint32_t CMEM_LPR_FW_CONFIG0 = 0x008;         // word 0 of tHalFwConfig
constexpr uint32_t CMEM_LPR_PS_WORD = 0x00C;            // the power-save word set to 2000 at start-up
constexpr uint32_t CMEM_LPR_PWRDOWN_TICK = UW_SLEEP_TIME;  // u64, back
constexpr uint32_t CMEM_LPR_MODE = UW_MODE;             // bit 0 HAL flag word, bit 1 configuration word
constexpr uint32_t CMEM_LPR_LEVEL = UW_LEVEL;
// The host interrupt mask of the power-down. The low-power image does not read it:
// the MAC interrupt enable it restores is the HAL word at CMEM_LPR_HAL_WORD1.
constexpr uint32_t CMEM_LPR_HOST_INTR_MASK = 0x020;
// The four value-word addresses of the re-init table (chip addresses); the image
// reads the first two as its BET shadow words.
constexpr uint32_t CMEM_LPR_ADU_SLOTS = UW_BET_SHADOW;
constexpr uint32_t CMEM_LPR_ADU_THR0_IN_BATCH = 0x034;  // u8
constexpr uint32_t CMEM_LPR_RXP_TIM = UW_FILTER_NORMAL;  // the two saved RXP TIM words
constexpr uint32_t CMEM_LPR_BET_OFF = UW_BET_OFF;       // u16, bit per slot, back
constexpr uint32_t CMEM_LPR_HANDLING = UW_HANDLING;     // u16, written 0
constexpr uint32_t CMEM_LPR_PHY_WORDS = 0x048;          // two PHY state words
constexpr uint32_t CMEM_LPR_REASON = UW_REASON;         // u8, the jump-to-DDR reason
// u32: low byte the slot, second byte the average RSSI negated (reason 4).
constexpr uint32_t CMEM_LPR_SESSION = UW_PARAM1;
constexpr uint32_t CMEM_LPR_RSSI_T = UW_PARAM2;         // i8 T1, T2, T3 (reason 4)
constexpr uint32_t CMEM_LPR_RSSI_FLAGS = UW_PARAM2 + 3;  // bits 0-5 (reason 4)
constexpr uint32_t CMEM_LPR_JUMP_TIME = UW_DECISION_TIME;  // u64
constexpr uint32_t CMEM_LPR_HAL_WORD0 = 0x068;
// The image writes this word into the MAC interrupt enable (its UW_INT_MASK).
constexpr uint32_t CMEM_LPR_HAL_WORD1 = UW_INT_MASK;
// A HAL word and the PHY's four chain-control words; the image keeps its interrupt
// routing save in the same five words while it runs the core.
constexpr uint32_t CMEM_LPR_HAL_WORD2 = UW_ROUTING_SAVE;
constexpr uint32_t CMEM_LPR_CHAIN_CTRL = UW_ROUTING_SAVE + 4;  // 4 x u32, back
constexpr uint32_t CMEM_LPR_PS_BYTE = UW_MISS_CHECK;    // u8
constexpr uint32_t CMEM_LPR_PS_WORD2 = UW_MISS_CHECK_LIMIT;
constexpr uint32_t CMEM_LPR_SLOT0 = UW_BSS;
constexpr uint32_t CMEM_LPR_SLOT_BYTES = UW_BSS_BYTES;
// Header flag bits.
constexpr uint32_t CMEM_LPR_F_DOWN = UW_STATE_OFF;        // uPwrDownInDown bit 0, back
constexpr uint32_t CMEM_LPR_F_RXP_TIM = UW_STATE_FILTER;  // the RXP TIM registers hold their power-down values
constexpr uint32_t CMEM_LPR_F_WAKE0 = UW_STATE_READY;     // set: the wake-up sequence runs with afterPowerUp 0
constexpr uint32_t CMEM_LPR_F_HAL = 1u << 3;
constexpr uint32_t CMEM_LPR_F_CHAIN_SHIFT = 4;            // bits 4-5 the chain mode
constexpr uint32_t CMEM_LPR_F_NO_PHY_RESTORE = UW_STATE_ROUTED;  // set: the PHY restore is skipped
constexpr uint32_t CMEM_LPR_F_PHY_CAP0 = 1u << 7, CMEM_LPR_F_PHY_CAP1 = 1u << 8;

// BSS slot.
constexpr uint32_t CMEM_LPR_S_WORD0 = UB_FLAGS;  // u16: bit 0 valid, 1-3 slot, 4 beacon filter on (the image's countdown)
constexpr uint32_t CMEM_LPR_S_BI = UB_BI;
constexpr uint32_t CMEM_LPR_S_DTIM_PERIOD = 0x004;  // u16
constexpr uint32_t CMEM_LPR_S_LI = 0x006;           // u8
constexpr uint32_t CMEM_LPR_S_SESSION = 0x007;      // u8
constexpr uint32_t CMEM_LPR_S_STATE = UB_LISTEN;    // u32, bits below, back
constexpr uint32_t CMEM_LPR_S_LEFT_ADJUST = UB_EARLY_OFFSET;
constexpr uint32_t CMEM_LPR_S_MAX_BCN_AIR = UB_AIR_TIME;
// The early-wake history: the image keeps 50 words here, the area runs to 0x104 (240
// bytes); the main image's 50 words fill the first 200.
constexpr uint32_t CMEM_LPR_S_HISTORY = UB_HISTORY, CMEM_LPR_S_HISTORY_BYTES = 240;
constexpr uint32_t CMEM_LPR_S_HISTORY_IDX = UB_HISTORY_INDEX;
// The image reads the BSS's TSF register address here; this is the word the main
// image's table calls the per-BSS word after the beacon-miss penalty.
constexpr uint32_t CMEM_LPR_S_TSF_REG = UB_TSF_ADDR;
constexpr uint32_t CMEM_LPR_S_REF_TBTT = UB_REF_TBTT;
constexpr uint32_t CMEM_LPR_S_SAVED_TSF = UB_SLEEP_TSF;
constexpr uint32_t CMEM_LPR_S_NEXT_WAKE = UB_TARGET;
constexpr uint32_t CMEM_LPR_S_LAST_BCN = UB_LAST_BEACON;
constexpr uint32_t CMEM_LPR_S_AFTER_LAST_BCN = UB_LAST_WAKE;
constexpr uint32_t CMEM_LPR_S_TABLE = UB_SLOT_WORD;  // 3 x u8: 52, 54, 55
// Bit 0 link loss (the image's miss-limit hand-back, word bit 24), bits 1-4 the TBTT
// timer's slot (word bits 25-28).
constexpr uint32_t CMEM_LPR_S_SLOT_BYTE = UB_SLOT_WORD + 3;
constexpr uint32_t CMEM_LPR_S_MISSED_AT_CHECK = UB_SINCE_MISS;  // u8, back; the word after it 0
constexpr uint32_t CMEM_LPR_S_SLEPT_LI = UB_WOKEN;
constexpr uint32_t CMEM_LPR_S_CONS_MISS = UB_MISSES;
constexpr uint32_t CMEM_LPR_S_CONS_MISS32 = UB_ELAPSED;  // the RSSI block's consBcnMiss; the image's elapsed count
constexpr uint32_t CMEM_LPR_S_BCN_SINCE_RESET = UB_PARSED;
constexpr uint32_t CMEM_LPR_S_WINDOW = UB_WINDOW;       // the byte after the beacon-miss penalty
constexpr uint32_t CMEM_LPR_S_FLT_PERIOD = UB_COUNTDOWN;
// 3 x {u16 listen interval, u16 0, u32 dwell (us), u64 entered TSF}.
constexpr uint32_t CMEM_LPR_S_LI_LEVELS = UB_LI_TABLE, CMEM_LPR_S_LI_LEVEL_BYTES = 16;
constexpr uint32_t CMEM_LPR_S_RSSI_IDX = UB_RING_INDEX;
constexpr uint32_t CMEM_LPR_S_RSSI_RING = UB_RING;
constexpr uint32_t CMEM_LPR_S_RSSI_COUNT = UB_RSSI_COUNT;
constexpr uint32_t CMEM_LPR_S_RSSI_PTR = UB_RSSI_INDEX;
constexpr uint32_t CMEM_LPR_S_RSSI_SUM = UB_RSSI_SUM;
constexpr uint32_t CMEM_LPR_S_RSSI_AVG = UB_RSSI_SAMPLES;
constexpr uint32_t CMEM_LPR_S_RSSI_FILTER_COUNT = 0x1C4;
constexpr uint32_t CMEM_LPR_S_DTIM = UB_DTIM;
constexpr uint32_t CMEM_LPR_S_LAST_LEFT_ADJ = UB_REF_SHIFT;
constexpr uint32_t CMEM_LPR_S_DYN_WMM = UB_CD_ENABLE;
constexpr uint32_t CMEM_LPR_S_CD = UB_CD;           // 6 x u32, back
constexpr uint32_t CMEM_LPR_S_BCN_RX = UB_HANDLED;  // beacons the image received, zeroed at exit
constexpr uint32_t CMEM_LPR_S_ON_MS = UB_ON_MS;     // chip-on ms in the image, zeroed at exit
constexpr uint32_t CMEM_LPR_S_UP_TICK = UB_UP_TIME;
constexpr uint32_t CMEM_LPR_S_RX_WINDOW = UB_WINDOW_BASE;
constexpr uint32_t CMEM_LPR_S_WINDOW_MIN = UB_WINDOW_MIN;
constexpr uint32_t CMEM_LPR_S_MISS_WAIT = UB_MISS_LIMIT;
constexpr uint32_t CMEM_LPR_S_CFG71 = UB_BET_WAKES;
constexpr uint32_t CMEM_LPR_S_FLT_MISS_LIMIT = UB_COUNT_LIMIT;
constexpr uint32_t CMEM_LPR_S_EARLY_STEP = UB_LEAD;
constexpr uint32_t CMEM_LPR_S_FLT_RELOAD = UB_CD_RELOAD;
constexpr uint32_t CMEM_LPR_S_BSS_WORD_LO = UB_TS_TOLERANCE;
// The beacon element filter area (0x210-0x388): the image reads it in its own form
// (capability, beacon interval seen, monitored bitmaps and 15 entries of {id, count,
// 4 offsets, 4 values, 4 ignore masks, 4 learned flags}); the main image writes its
// filter table in that form.
constexpr uint32_t CMEM_LPR_S_IE_FILTER = 0x210, CMEM_LPR_S_IE_FILTER_BYTES = 376;
// The BSSID; its first byte is the image's rate class byte.
constexpr uint32_t CMEM_LPR_S_BSSID = 0x389;
constexpr uint32_t CMEM_LPR_S_RSSI_CFG = UB_RSSI_CFG;  // u8 rssiFilterPeriod, u8 numBcnPerRssiAvg
constexpr uint32_t CMEM_LPR_S_THRESHOLDS = UB_THRESHOLDS;
constexpr uint32_t CMEM_LPR_S_NOTIFY = UB_NOTIFY;  // bits 0-5 threshold flags (back), bit 6 RSSI filter on
constexpr uint32_t CMEM_LPR_S_NOA = UB_NOA_INDEX;
// Slot state bits.
constexpr uint32_t CMEM_LPR_SS_LEFT_ADJ_REQ = UL_EARLY;
constexpr uint32_t CMEM_LPR_SS_MISSED = UL_IN_MISS;       // beacon missed since the last beacon
constexpr uint32_t CMEM_LPR_SS_MISS_DECLARED = UL_MISS_LIMIT;
constexpr uint32_t CMEM_LPR_SS_BCN_WAIT = UL_FULL_RX;     // written 0; set at exit: the BSS waits for a beacon
constexpr uint32_t CMEM_LPR_SS_FLT_SAVED = UL_QUIET_OK;

static_assert(CMEM_LPR_SLOT0 == 0x90 && CMEM_LPR_SLOT_BYTES == 0x3A0, "one BSS slot after the header");
static_assert(CMEM_LPR_SLOT0 + CMEM_LPR_MAX_BSS * CMEM_LPR_SLOT_BYTES == CMEM_LPR_RECORD_BYTES, "the record is 0x430 bytes");
static_assert(CMEM_LPR_HAL_WORD1 == 0x06C && CMEM_LPR_CHAIN_CTRL == 0x074 && CMEM_LPR_PS_WORD2 == 0x088, "header");
static_assert(CMEM_LPR_S_STATE == 0x008 && CMEM_LPR_S_HISTORY_IDX == 0x104 && CMEM_LPR_S_TSF_REG == 0x108, "slot");
static_assert(CMEM_LPR_S_REF_TBTT == 0x110 && CMEM_LPR_S_AFTER_LAST_BCN == 0x130 && CMEM_LPR_S_SLOT_BYTE == 0x13B, "slot");
static_assert(CMEM_LPR_S_CONS_MISS32 == 0x140 && CMEM_LPR_S_FLT_PERIOD == 0x14A && CMEM_LPR_S_LI_LEVELS == 0x14C, "slot");
static_assert(CMEM_LPR_S_RSSI_RING == 0x17D && CMEM_LPR_S_RSSI_SUM == 0x1AC && CMEM_LPR_S_RSSI_AVG == 0x1B0, "slot");
static_assert(CMEM_LPR_S_DTIM == 0x1C8 && CMEM_LPR_S_CD == 0x1D0 && CMEM_LPR_S_UP_TICK == 0x1F0, "slot");
static_assert(CMEM_LPR_S_RX_WINDOW == 0x200 && CMEM_LPR_S_EARLY_STEP == 0x206 && CMEM_LPR_S_FLT_RELOAD == 0x20A, "slot");
static_assert(CMEM_LPR_S_IE_FILTER + CMEM_LPR_S_IE_FILTER_BYTES == UB_RATE_CLASS, "the filter area ends at 0x388");
static_assert(UB_MON_ENTRIES + UB_MON_SLOTS * UB_MON_ENTRY_BYTES <= UB_RATE_CLASS, "the image's entries fit the area");
static_assert(CMEM_LPR_S_RSSI_CFG == 0x390 && CMEM_LPR_S_THRESHOLDS == 0x394 && CMEM_LPR_S_NOA == 0x398, "slot");
static_assert(CMEM_LPR_S_HISTORY + CMEM_LPR_S_HISTORY_BYTES == CMEM_LPR_S_HISTORY_IDX, "the history area");
