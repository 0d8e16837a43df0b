// The image's WLAN beacon path: the shared WLAN record (CMEM record 6) that the main
// image's power-save code fills before a stay and reads after it, the wake-up
// schedule on the TBTT grid, the beacon checks and the hand-back reasons.
#pragma once

#include <cstdint>

#include "ubsp_layout.h"

#include "ubsp_wlan_record.h"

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
