// The image's WLAN beacon path: the shared WLAN record (CMEM record 6) that the main
// image's power-save code fills before a stay and reads after it, the wake-up
// schedule on the TBTT grid, the beacon checks and the hand-back reasons.
#pragma once

#include <cstdint>

#include "ubsp_layout.h"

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

// --- The image's WLAN context (read by the main image's statistics) -------------------
constexpr uint32_t UW_CONTEXT = 0xfb28d340;
constexpr uint32_t UWC_TO_HOST = 0x40;
constexpr uint32_t UWC_HANDLED = 0x44;
constexpr uint32_t UWC_MISSES = 0x48;
constexpr uint32_t UWC_EARLY = 0x4E;  // u16
constexpr uint32_t UWC_WAKES = 0x50;  // 50 x 64 bytes
constexpr uint32_t UWC_WAKE_BYTES = 64;
constexpr uint32_t UWC_WAKE_COUNT = 50;
constexpr uint32_t UWC_POWER_RING = 0xCD0;  // 50 x {u32 down, u32 up}
constexpr uint32_t UWC_SLOW_STATS = 0xEC0;
// Wake-record fields.
constexpr uint32_t UWW_TSF_RESTORED = 0x00, UWW_TSF_AFTER = 0x08, UWW_TARGET = 0x10, UWW_DELAY = 0x18,
                   UWW_END = 0x1C, UWW_BEACON_TSF = 0x20, UWW_END_TIME = 0x28, UWW_TIMEOUT = 0x30,
                   UWW_LI = 0x34, UWW_COUNTDOWN = 0x38;
constexpr uint32_t UW_END_HANDLED = 0xAA, UW_END_SOFTWARE = 0xBB, UW_END_MISSED = 0xDD;
// After the error record: the record's copy taken at entry, the wake counters, the
// crash callback's register save and the receive history.
constexpr uint32_t UW_RECORD_COPY = 0xfb28e910;
constexpr uint32_t UW_COUNTERS = UW_RECORD_COPY + UBSP_WLAN_RECORD_BYTES;  // wakes, late, interrupts, flags
constexpr uint32_t UWN_WAKES = 0, UWN_LATE = 4, UWN_INTERRUPTS = 8, UWN_FLAGS = 12, UWN_WAKE_INDEX = 16,
                   UWN_RX_INDEX = 20, UWN_NOT_MINE = 24, UWN_BEACONS = 28, UWN_FRAMES = 32;
constexpr uint32_t UW_CRASH_SAVE = UW_COUNTERS + 0x40;
constexpr uint32_t UW_RX_HISTORY = UW_CRASH_SAVE + 0x80;  // 50 x 16 bytes
static_assert(UW_CONTEXT + UWC_SLOW_STATS + 0x28 <= 0xfb28e7c8, "the WLAN context stays below the error record");
static_assert(UW_RX_HISTORY + 50 * 16 <= UBSP_ZI_BASE + UBSP_ZI_SIZE, "the WLAN data stays in the image's data");

// --- MAC registers of the path ---------------------------------------------------------
constexpr uint32_t UW_REG_PROGRESS = 0xfb21c088;
constexpr uint32_t UW_REG_TSF_CTRL = 0xfb21c03c;  // bit 9 TSF save/restore, bit 10 done, bits 16..23 RSSI
constexpr uint32_t UW_REG_READY = 0xfb080e9c;
constexpr uint32_t UW_REG_INT_STATUS = 0xfb080e50;
constexpr uint32_t UW_REG_INT_ACK = 0xfb080e54;
constexpr uint32_t UW_REG_INT_ENABLE = 0xfb080e48;
constexpr uint32_t UW_REG_BEACON_PAIRS[2][2] = {{0xfb080bb4, 0xfb080bb8}, {0xfb080b20, 0xfb080b24}};
constexpr uint32_t UW_BEACON_PAIR_BASE[2] = {0x8D, 0x2F};
constexpr uint32_t UW_REG_WQ_PAIR[2] = {0xfb080e78, 0xfb080e7c};
constexpr uint32_t UW_WQ_PAIR_BASE = 0x67;
constexpr uint32_t UW_REG_WQ_STATUS = 0xfb080e80;  // bit 7: the receive work queue holds frames
constexpr uint32_t UW_REG_DPU_QUEUE = 0xfb80070c;  // head buffer number of queue 7, 0 when empty
constexpr uint32_t UW_REG_DPU_POP = 0xfb800704;    // a read takes the head off queue 7
constexpr uint32_t UW_REG_RPE_QUEUE = 0xfb80100c;  // queue 16
constexpr uint32_t UW_REG_Q17 = 0xfb80110c;
constexpr uint32_t UW_REG_RELEASE = 0xfb80ff00;
constexpr uint32_t UW_REG_RELEASE_LEVEL = 0xfb0800bc;
constexpr uint32_t UW_REG_BET = 0xfb080a5c;        // bit 30 early termination
constexpr uint32_t UW_REG_BET_MODE = 0xfb080b48;
constexpr uint32_t UW_REG_RX_OFFSET = 0xfb0815d4;  // the last beacon's reception offset (us)
constexpr uint32_t UW_REG_FILTER = 0xfb080920;
constexpr uint32_t UW_REG_DEQUEUE = 0xfb08008c;
constexpr uint32_t UW_REG_PKT_MODE = 0xfb08025c;
constexpr uint32_t UW_REG_WQ_CFG = 0xfb080014;     // eleven words
constexpr uint32_t UW_REG_WMAC_STATUS = 0xfb080eb4;
constexpr uint32_t UW_REG_POWER = 0xfb080090;
constexpr uint32_t UW_REG_CCU_RESET = 0xfb204010;
constexpr uint32_t UW_REG_DECODE_CFG = 0xfb20503c;
constexpr uint32_t UW_REG_DECODE_START = 0xfb205038;
constexpr uint32_t UW_REG_ROUTE = 0xfb000000;
constexpr uint32_t UW_REG_ASIC_ENABLE = 0xfb2050d0;  // bit 11 lets the core's interrupts out
constexpr uint32_t UW_REG_FILTER_A = 0xfb080904, UW_REG_FILTER_B = 0xfb080908;
constexpr uint32_t UW_IRQ_LINE = 123;

// Receive buffers in the MAC's local packet memory: buffer b (1..127) at
// UW_RXBUF_BASE + 128 b = {u32 next buffer, u16 frame length (first buffer), u16 0,
// 120 data bytes}.
constexpr uint32_t UW_RXBUF_BASE = 0xfb29a000;
constexpr uint32_t UW_RXBUF_BYTES = 128;
constexpr uint32_t UW_RXBUF_DATA = 8;
constexpr uint32_t UW_RXBUF_COUNT = 128;
constexpr uint32_t UW_FRAME_MAX = 0x600;  // frames from this size on are not checked

// --- Entries of the path ----------------------------------------------------------------
void ubsp_wlan_enter(void);
void ubsp_wlan_exit(void);
void ubsp_wlan_CrashHandler(void);

// The record and BSS 0's record.
uint32_t ubsp_wlan_record(void);
uint32_t ubsp_wlan_bss(void);
uint64_t ubsp_wlan_tsf(uint32_t bss);

void ubsp_wlan_arm_tbtt(uint32_t recompute, uint32_t bss);
// Arms the TBTT timer for a timer target (TSF): a target not ahead moves to the next
// point of its grid, one more than two periods ahead to the reference grid's next point.
void ubsp_wlan_arm_target(uint32_t bss, uint64_t timer_target, uint32_t li);
void ubsp_wlan_ring_add(uint32_t bss, uint32_t value);
// The valid history entries that count for the window (no late bit, miss count 0 or
// above 3), and the smallest reception offset among them.
uint32_t ubsp_wlan_history_good(uint32_t bss, uint32_t* smallest);
uint32_t ubsp_wlan_penalty_limit(uint32_t li);
void ubsp_wlan_next_tbtt(uint32_t bss);
uint32_t ubsp_wlan_tele_li(uint32_t bss, uint64_t t, bool restart, bool level0_only);
bool ubsp_wlan_beacons_missed(uint32_t bss);
void ubsp_wlan_rssi_add(uint32_t bss, bool missed);
// The RSSI average (-100 offset removed); false while there is none.
bool ubsp_wlan_rssi_average(uint32_t bss, int32_t* average);
void ubsp_wlan_rssi_check(uint32_t bss);
void ubsp_wlan_full_rx(uint32_t bss);
void ubsp_wlan_jump(uint32_t reason, uint32_t p1, uint32_t p2);
void ubsp_wlan_history_add(uint32_t bss, bool missed);
uint32_t ubsp_wlan_miss_window(uint32_t bss);
// The power-down step after a BSS is done.
void ubsp_wlan_powerdown_step(uint32_t bss);
// Ends the current wake record with its code and the beacon's TSF.
void ubsp_wlan_wake_end(uint32_t bss, uint32_t code, uint64_t tsf);
void ubsp_wlan_undo_routing(void);
void ubsp_wlan_stop_miss_timer(uint32_t bss);
void ubsp_wlan_stop_tbtt_timer(uint32_t bss);
uint32_t ubsp_wlan_listen_interval(uint32_t bss);
// The first point at or after t of the grid through ref with period period_us.
uint64_t ubsp_wlan_grid_at_or_after(uint64_t ref, uint64_t period_us, uint64_t t);
void ubsp_wlan_progress(uint32_t code);
void ubsp_wlan_release(uint32_t buffer);
// The TBTT timer's expiry in system ticks, 0 when it is not armed.
uint64_t ubsp_wlan_tbtt_expiry(void);
void ubsp_wlan_tbtt_callback(void* bss);

// --- Beacon reception -------------------------------------------------------------------
void ubsp_wlan_irq(uint32_t argument);
uint32_t ubsp_wlan_adjust_ref_tbtt(uint32_t bss, uint64_t timestamp, uint32_t dtim_count);
// Parses a beacon frame (802.11 header first) against BSS `bss`: 0 nothing for the
// host, 0x10 the host must see it, 0x11 malformed (error code in *ec).
uint32_t ubsp_wlan_beacon_parse(uint32_t bss, const uint8_t* frame, uint32_t length, uint32_t* ec);
// The software check of a whole beacon (full reception was on): 0 or 0x10.
uint32_t ubsp_wlan_sw_beacon_check(uint32_t bss, uint32_t buffer, uint32_t queue);
