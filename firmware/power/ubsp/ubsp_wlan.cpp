// The image's WLAN wake-up schedule: the entry and exit of a stay, the TBTT wake-up
// with the subsystem's power-up, the listen interval and its escalation, the
// beacon-miss window and timer, the RSSI average, the power-down of the subsystem and
// the hand-back to the main image with its reason.
#include "ubsp_wlan.h"

#include "chip_io.h"
#include "hw_wait.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"
#include "ubsp_ulog.h"
#include "ubsp_wlan_io.h"

using namespace ubsp_wlan_io;

namespace {

constexpr const char* kMain = "lpwr_wlan_main";
constexpr const char* kPwrsave = "lpwr_wlan_pwrsave";
constexpr uint32_t kGicDist = 0xfb20a000;
constexpr uint32_t kSetEnable = kGicDist + 0x100, kClearEnable = kGicDist + 0x180;
constexpr uint32_t kMainLines[2] = {105, 122};
constexpr uint32_t kHistory = 50;
constexpr uint32_t kRing = 20;
constexpr uint32_t kWqRegs = 11;
// These bits share the word at counter(UWN_FLAGS): bit 0 requests the slow power-down, bits 1 to 5
// hold its retry count and bit 8 marks the routing save in the record as filled.
constexpr uint32_t kFlagSlow = 1u << 0;
constexpr uint32_t kRetryShift = 1, kRetryMask = 0x1Fu << 1;
constexpr uint32_t kFlagSaveValid = 1u << 8;
constexpr uint32_t kRetryUs = 2500;
constexpr uint32_t kReadyBoundUs = 3000;
constexpr uint32_t kLowPowerPktMode = 0x155555, kNormalPktMode = 0xD52;
// Beacon-engine events this path takes (bits of the pair at 0xfb080b20) and the
// receive work queue's (bit 7 of the pair at 0xfb080e78).
constexpr uint32_t kBeaconEventBits = 1u << (0x34 - 0x2F) | 1u << (0x36 - 0x2F) | 1u << (0x37 - 0x2F) |
                                      1u << (0x43 - 0x2F) | 1u << (0x45 - 0x2F) | 1u << (0x46 - 0x2F);
constexpr uint32_t kWqEventBits = 1u << (0x6E - 0x67) | 1u << (0x77 - 0x67) | 1u << (0x78 - 0x67);

ubsp_timer g_tbtt, g_bmiss, g_retry;
uint32_t g_wq_saved[kWqRegs];
// True while the work-queue registers are zeroed and g_wq_saved holds their real values. A second
// save in that state would overwrite the real values with zeros, so both switching functions test
// this first.
bool g_lp_pkt_mode;


uint32_t counter(uint32_t field) { return UW_COUNTERS + field; }
void bump(uint32_t a) { w32(a, r32(a) + 1); }

// Bits 1 to 3 of the flags word hold the index. Bit 0 of the same word gates the timer hand-over
// in enter and exit, and bit 4 enables the countdown.
uint32_t bss_index(uint32_t bss) { return r16(bss + UB_FLAGS) >> 1 & 7; }
uint32_t bss_bit(uint32_t bss) { return 1u << bss_index(bss); }
uint32_t context(uint32_t bss) { return UW_CONTEXT + bss_index(bss) * 0xCD0; }
// Beacon intervals are stored in units of 1024 us, so a stored 100 gives 102400 us. The 64-bit
// result keeps products with a listen interval or miss limit from overflowing.
uint64_t bi_us(uint32_t bss) { return uint64_t{r16(bss + UB_BI)} * 1024; }
bool countdown_used(uint32_t bss) { return (r16(bss + UB_FLAGS) >> 4 & 1) != 0; }
uint32_t listen(uint32_t bss) { return r32(bss + UB_LISTEN); }
void set_listen(uint32_t bss, uint32_t v) { w32(bss + UB_LISTEN, v); }
uint32_t li_entry(uint32_t bss, uint32_t level) { return bss + UB_LI_TABLE + 16 * level; }
// Number of beacon intervals without a beacon that are tolerated before the RSSI average is
// penalised: 3 for a listen interval of 1, 6 for a listen interval of 3.
uint32_t penalty_limit(uint32_t li) { return li < 2 ? 3 : li + 3; }

// The record of the wake-up in progress, chosen by a counter that ubsp_wlan_wake_end advances.
// Anything meant for the current wake-up must therefore be written before that call.
uint32_t wake_record(uint32_t bss) {
  return context(bss) + UWC_WAKES + (r32(counter(UWN_WAKE_INDEX)) % UWC_WAKE_COUNT) * UWC_WAKE_BYTES;
}

void gic_enable(uint32_t line, bool on) { w32((on ? kSetEnable : kClearEnable) + 4 * (line / 32), 1u << (line % 32)); }

bool ready(void*) { return in_dword(UW_REG_READY) != 0; }
bool tsf_done(void*) { return (in_dword(UW_REG_TSF_CTRL) >> 10 & 1) != 0; }
bool tsf_idle(void*) { return (in_dword(UW_REG_TSF_CTRL) >> 10 & 1) == 0; }
bool wmac_idle(void*) { return (in_dword(UW_REG_WMAC_STATUS) & 0x87C) == 0; }
// An interrupt other than the beacon engine's and the work queues' the path serves.
constexpr uint32_t kServicedBits = 1u << 12 | 1u << 25;
uint32_t unknown_interrupts() { return in_dword(UW_REG_INT_STATUS) & ~kServicedBits; }
bool no_interrupt(void*) { return unknown_interrupts() == 0; }

void write_tsf(uint32_t bss, uint64_t tsf) {
  const uint32_t at = r32(bss + UB_TSF_ADDR);
  w32(at, lo(tsf));
  w32(at + 4, static_cast<uint32_t>(tsf >> 32));
}

void pulse_ccu_reset() {
  set_bits(UW_REG_CCU_RESET, 4);
  clear_bits(UW_REG_CCU_RESET, 4);
}

// Polls for at most 3000 us and treats a timeout as fatal. The line argument is a fixed number
// from the caller that identifies the waiting place in the error report.
void wait_ready(uint32_t poll_us, uint32_t line) {
  if (!hw_wait(ready, nullptr, poll_us, kReadyBoundUs)) UBSP_ErrFatal(line, kPwrsave, "RRI Incomplete", 0, 0, 0);
}

// Loads the interrupt mask from the record and enables the events this path handles. The ROUTED
// bit tells the TBTT callback that this is done and tells ubsp_wlan_undo_routing that there is
// something to undo.
void route_interrupts() {
  const uint32_t r = rec();
  w32(UW_REG_INT_ENABLE, r32(r + UW_INT_MASK));
  set_bits(UW_REG_BEACON_PAIRS[1][0], kBeaconEventBits);
  set_bits(UW_REG_WQ_PAIR[0], kWqEventBits);
  set_bits(UW_REG_ASIC_ENABLE, 1u << 11);
  set_bits(r + UW_STATE, UW_STATE_ROUTED);
}

void enter_lp_pkt_mode() {
  if (g_lp_pkt_mode) return;
  w32(UW_REG_PKT_MODE, kLowPowerPktMode);
  for (uint32_t i = 0; i < kWqRegs; ++i) {
    g_wq_saved[i] = r32(UW_REG_WQ_CFG + 4 * i);
    w32(UW_REG_WQ_CFG + 4 * i, 0);  // every queue but the path's own stays idle
  }
  g_lp_pkt_mode = true;
}

// Undoes enter_lp_pkt_mode and does nothing when that mode is not active, so several exit paths
// may call it in turn. A MAC that stays busy for 1000 us is only logged; the switch goes ahead
// regardless.
void leave_lp_pkt_mode() {
  if (!g_lp_pkt_mode) return;
  if (!hw_wait(wmac_idle, nullptr, 10, 1000)) ubsp_ulog_printf(0, "UW:BMU pkt mode: MAC not idle");
  w32(UW_REG_PKT_MODE, kNormalPktMode);
  for (uint32_t i = 0; i < kWqRegs; ++i) w32(UW_REG_WQ_CFG + 4 * i, g_wq_saved[i]);
  g_lp_pkt_mode = false;
}

void restore_filters() {
  const uint32_t r = rec();
  w32(UW_REG_FILTER_A, r32(r + UW_FILTER_NORMAL));
  w32(UW_REG_FILTER_B, r32(r + UW_FILTER_NORMAL + 4));
  clear_bits(r + UW_STATE, UW_STATE_FILTER);
}

// Powers the subsystem, starts the decoding and brings the TSF forward by the time slept. It does
// not wait for readiness: it clears READY, and the TBTT callback does the waiting afterwards.
void power_up(uint32_t bss) {
  const uint32_t r = rec();
  ubsp_ulog_printf(0, "UW:WLAN SS ON");
  clear_bits(r + UW_STATE, UW_STATE_OFF);
  w64(bss + UB_UP_TIME, ubsp_now());
  ubsp_wlan_progress(0x9A);
  w32(UW_REG_POWER, 0x7FF);
  pulse_ccu_reset();
  clear_bits(r + UW_STATE, UW_STATE_READY);
  w32(UW_REG_DECODE_CFG, r32(r + 0x008));
  w32(UW_REG_DECODE_START, 1);
  ubsp_ulog_printf(0, "UW:BEACON_DECODING_START");
  // The TSF is rebuilt only while bits 8 to 10 of this register are all zero; otherwise the
  // running value is left alone.
  if ((r32(UW_REG_BET_MODE) >> 8 & 7) == 0) {
    const uint64_t saved = r64(bss + UB_SLEEP_TSF);
    const uint32_t wake = wake_record(bss);
    // The restore takes two writes: the value saved at power-down goes in first and is started
    // with bit 9, then the corrected value follows once bit 10 confirms the restore.
    write_tsf(bss, saved);
    set_bits(UW_REG_TSF_CTRL, 1u << 9);
    if (!hw_wait(tsf_done, nullptr, HW_WAIT_POLL_US, 1000)) UBSP_ErrFatal(__LINE__, kPwrsave, "UW:TSF restore incomplete", 0, 0, 0);
    // Read after the wait above, so the time spent on the restore counts as sleep too and the TSF
    // does not fall behind by it.
    const uint64_t ticks = ubsp_now() - r64(r + UW_SLEEP_TIME);
    // The tick counter runs at 19.2 ticks per microsecond, hence the factor 10/192: 1920000 ticks
    // become 100000 us.
    const uint64_t asleep = ticks * 10 / 192;
    ubsp_ulog_printf(1, "UW:RTSF SLP TICK %u", lo(ticks));
    ubsp_ulog_printf(1, "UW:Elapse time %u", lo(asleep));
    write_tsf(bss, saved + asleep);
    w64(wake + UWW_TSF_RESTORED, saved);
    w64(wake + UWW_TSF_AFTER, saved + asleep);
  }
  route_interrupts();
}

// Saves the TSF, switches the subsystem off and votes for sleep. Register work that needs the
// subsystem comes before the power write, and the vote comes last.
void fast_powerdown(uint32_t bss) {
  const uint32_t r = rec();
  clear_bits(UW_REG_TSF_CTRL, 1u << 9);
  if (!hw_wait(tsf_idle, nullptr, HW_WAIT_POLL_US, 1000)) UBSP_ErrFatal(__LINE__, kPwrsave, "UW:TSF save incomplete", 0, 0, 0);
  const uint64_t now = ubsp_now();
  // The tick count and the TSF are taken together as a pair, because power_up adds the ticks
  // elapsed since the first to the second. Delay between the two reads would become a TSF error.
  w64(r + UW_SLEEP_TIME, now);
  w64(bss + UB_SLEEP_TSF, ubsp_wlan_tsf(bss));
  ubsp_ulog_printf(1, "UW:BTSF SLP TICK %u", lo(now));
  // Must precede the power write, since it polls the MAC status and writes the work-queue
  // registers back.
  leave_lp_pkt_mode();
  w32(UW_REG_POWER, 0);
  set_bits(r + UW_STATE, UW_STATE_OFF);
  // With both bits cleared, the next wake-up routes the interrupts and waits for readiness again.
  clear_bits(r + UW_STATE, UW_STATE_ROUTED | UW_STATE_READY);
  w64(bss + UB_DOWN_TIME, now);
  const uint64_t up = r64(bss + UB_UP_TIME);
  // Adds the on-time in whole milliseconds at 19200 ticks each: 57600 ticks add 3, and a remainder
  // below one millisecond is dropped.
  if (now > up) w32(bss + UB_ON_MS, r32(bss + UB_ON_MS) + lo((now - up) / 19200));
  const uint32_t ring = context(bss) + UWC_POWER_RING + (r32(counter(UWN_WAKE_INDEX)) % UWC_WAKE_COUNT) * 8;
  w32(ring, lo(now));
  w32(ring + 4, lo(up));
  ubsp_ulog_printf(0, "UW:WLAN_SS OFF");
  pulse_ccu_reset();
  // The request for a slow power-down and its retry count end with this stay, so the next one
  // starts on the fast path with a fresh count.
  clear_bits(counter(UWN_FLAGS), kFlagSlow | kRetryMask);
  ubsp_vote_sleep(0, 1);
}

// One pass of the slow power-down: 0 on success, else the failing step.
uint32_t slow_steps() {
  // The statistics sit in the first context whatever the BSS. A step has 8 bytes, a failure count
  // followed by the last detail, so step 3 is at offset 16.
  const uint32_t stats = UW_CONTEXT + UWC_SLOW_STATS;
  const uint32_t r = rec();
  // Marked before the filters are zeroed, so a hand-back decided from here on knows that it has to
  // restore them.
  set_bits(r + UW_STATE, UW_STATE_FILTER);
  w32(UW_REG_FILTER_A, 0);
  w32(UW_REG_FILTER_B, 0);
  auto fail = [&](uint32_t step, uint32_t detail, const char* text) {
    bump(stats + 8 * (step - 1));
    w32(stats + 8 * (step - 1) + 4, detail);
    ubsp_ulog_printf(1, text, detail);
    return step;
  };
  // Gives other interrupt sources up to 5000 us to be served before the receive path is touched.
  if (!hw_wait(no_interrupt, nullptr, 10, 5000)) return fail(1, unknown_interrupts(), "UW:PD: Unknown Intr 1");
  if (uint32_t b = r32(UW_REG_DPU_QUEUE)) return fail(2, b, "UW:PD: BDPDU Not Idle 2 %d");
  set_bits(UW_REG_DEQUEUE, 0x10008);  // stop the receive path
  // Both conditions are tested again, because an interrupt or a queued frame may have arrived
  // between the first checks and the stop of the receive path.
  if (unknown_interrupts()) return fail(3, unknown_interrupts(), "UW:PD: Unknown Intr 2");
  if (uint32_t b = r32(UW_REG_DPU_QUEUE)) return fail(4, b, "UW:PD: BDPDU Idle 3 %d");
  return 0;
}

void slow_powerdown(uint32_t bss);

// Timer callback that repeats a failed slow power-down. The count in the flags word goes up first:
// values 1 to 5 try again, and the sixth expiry hands back to the main image instead.
void retry_powerdown(void* arg) {
  const uint32_t bss = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  const uint32_t flags = r32(counter(UWN_FLAGS));
  const uint32_t retries = ((flags & kRetryMask) >> kRetryShift) + 1;
  w32(counter(UWN_FLAGS), (flags & ~kRetryMask) | (retries << kRetryShift & kRetryMask));
  if (retries > 5) {
    ubsp_wlan_jump(UW_REASON_POWERDOWN, 0, 0);
    return;
  }
  slow_powerdown(bss);
}

// Runs the checks and either powers down or backs out completely and tries again 2500 us later.
// Backing out matters because reception has to keep working until the retry.
void slow_powerdown(uint32_t bss) {
  const uint32_t step = slow_steps();
  const uint32_t stats = UW_CONTEXT + UWC_SLOW_STATS;
  w8(stats + 0x24, step);
  if (step) {
    clear_bits(UW_REG_DEQUEUE, 0x10008);
    restore_filters();
    ubsp_timer_set(&g_retry, kRetryUs);
    return;
  }
  ubsp_ulog_printf(0, "UW:Non TBTT PD");
  restore_filters();
  clear_bits(UW_REG_DEQUEUE, 0x10008);
  leave_lp_pkt_mode();
  fast_powerdown(bss);
}

}  // namespace

// Keeps the last 20 outcomes as pairs of a valid byte and a value byte. The index moves before the
// write, so it points at the newest entry.
void ubsp_wlan_ring_add(uint32_t bss, uint32_t value) {
  const uint32_t i = (r8(bss + UB_RING_INDEX) + 1) % kRing;
  w8(bss + UB_RING_INDEX, i);
  w8(bss + UB_RING + 2 * i, 1);
  w8(bss + UB_RING + 2 * i + 1, value);
}

namespace {

// Totals over the 50 history entries. Good and late entries are counted separately, and the
// offsets cover the good ones alone.
struct HistoryStats {
  uint32_t good = 0, late = 0, largest = 0, smallest = 0;
};
HistoryStats history_stats(uint32_t bss) {
  HistoryStats s;
  // Stays at this value when no entry is good, so a reader of smallest has to look at the count
  // first.
  s.smallest = 0xFFFFFFFF;
  for (uint32_t i = 0; i < kHistory; ++i) {
    // An entry holds a valid bit (31), a missed-or-late bit (30), the miss count (bits 24 to 27)
    // and the reception offset in the low 24 bits. 0x82000BB8 is a valid entry with 2 misses and
    // an offset of 3000.
    const uint32_t e = r32(bss + UB_HISTORY + 4 * i);
    if (!(e >> 31)) continue;
    if (e >> 30 & 1) {
      ++s.late;
      continue;
    }
    const uint32_t misses = e >> 24 & 0xF;
    // After 1 to 3 misses the wake-up was moved earlier by a multiple of the lead, which shifts
    // the offset. Such entries are left to smallest_offset, which looks at one miss count at a
    // time.
    if (misses != 0 && misses <= 3) continue;
    ++s.good;
    if ((e & 0xFFFFFF) > s.largest) s.largest = e & 0xFFFFFF;
    if ((e & 0xFFFFFF) < s.smallest) s.smallest = e & 0xFFFFFF;
  }
  return s;
}

// The smallest reception offset among the valid entries without bit 30 whose miss
// count is k; false when there is none.
bool smallest_offset(uint32_t bss, uint32_t k, uint32_t* m) {
  bool found = false;
  for (uint32_t i = 0; i < kHistory; ++i) {
    const uint32_t e = r32(bss + UB_HISTORY + 4 * i);
    if (!(e >> 31) || (e >> 30 & 1) || (e >> 24 & 0xF) != k) continue;
    if (!found || (e & 0xFFFFFF) < *m) *m = e & 0xFFFFFF;
    found = true;
  }
  return found;
}

// Decides whether beacons come so early that the normal wake-up is too late for them. It needs
// more than 14 late entries, and the UL_EARLY bit keeps it from deciding again while set.
void early_wake_check(uint32_t bss) {
  if (!countdown_used(bss)) return;
  const HistoryStats s = history_stats(bss);
  if (s.late <= 14 || (listen(bss) & UL_EARLY) || r8(bss + UB_PARSED) <= 4) return;
  const uint32_t lead = r16(bss + UB_LEAD);
  for (uint32_t k = 3; k >= 1; --k) {
    uint32_t m = 0;
    if (!smallest_offset(bss, k, &m)) continue;
    // With k misses the wake-up was k leads earlier, so a small remainder means the beacon would
    // barely fit without that shift. With lead 1000, k 2, offset 2300 and air time 500, 300 is
    // below 500 and the early offset becomes 2000. The first comparison also keeps the unsigned
    // subtraction from wrapping.
    if (m <= k * lead || m - k * lead < r32(bss + UB_AIR_TIME)) {
      w8(bss + UB_PARSED, 0);
      set_listen(bss, listen(bss) | UL_EARLY);
      w32(bss + UB_EARLY_OFFSET, k * lead);
      // A countdown of 1 cannot exceed a listen interval, so the next wake-up does a full
      // reception, and ubsp_wlan_arm_tbtt applies the new early offset to it.
      w8(bss + UB_COUNTDOWN, 1);
      return;
    }
  }
}

// Tells whether the miss limit could be reached before the next wake-up or two. The remaining time
// is signed because it goes negative once the limit has passed. With interval 100, limit 10 and
// 800000 us since the last beacon, 224000 us remain, less than three intervals (307200 us), so the
// result is true.
bool max_miss_in_next_wakeup(uint32_t bss, uint32_t li) {
  const uint32_t limit = r8(bss + UB_MISS_LIMIT);
  const int64_t remaining = static_cast<int64_t>(bi_us(bss) * limit) -
                            static_cast<int64_t>(ubsp_wlan_tsf(bss) - r64(bss + UB_LAST_BEACON));
  const uint32_t max_li = li > 3 ? li : 3;
  const bool near = remaining < static_cast<int64_t>(max_li * bi_us(bss));
  ubsp_ulog_printf(2, "UW:IsMaxBcnMissInNextWakeup: maxLI= %d rem time= %d", max_li, static_cast<uint32_t>(remaining));
  return near;
}

void arm_miss_timer(uint32_t bss, uint32_t li) {
  const uint32_t r = rec();
  if (r8(bss + UB_WOKEN) >= r8(bss + UB_BET_WAKES)) w16(r + UW_BET_OFF, r16(r + UW_BET_OFF) | bss_bit(bss));
  // Must run before UL_IN_MISS is cleared below, since the window is widened on the strength of
  // that bit. The 2000 us are a margin on top of the window.
  uint32_t timeout = ubsp_wlan_miss_window(bss) + 2000;
  if (r8(bss + UB_MISS_LIMIT) && max_miss_in_next_wakeup(bss, li)) {
    // Close to the limit the receiver stays on for at least three beacon intervals, to catch a
    // beacon before the link is reported as lost.
    timeout = lo((li > 3 ? li : 3) * bi_us(bss));
    ubsp_ulog_printf(1, "UW:Bmiss timeout = %d", timeout);
  }
  ubsp_trace_event(0x56);
  ubsp_timer_set(&g_bmiss, timeout);
  set_listen(bss, listen(bss) & ~UL_IN_MISS);
  w32(wake_record(bss) + UWW_TIMEOUT, timeout);
  early_wake_check(bss);
}

// Runs when the awaited beacon did not come: records the miss, widens the next window, arms the
// next wake-up and starts the power-down.
void miss_callback(void* arg) {
  const uint32_t bss = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  const uint32_t r = rec();
  ubsp_wlan_progress(0xA0);
  ubsp_trace_event(0x3A);
  ubsp_ulog_printf(1, "UW:BMISS: BSS IDX = %d", bss_index(bss));
  const uint32_t ctx = context(bss);
  bump(ctx + UWC_MISSES);
  if (r8(r + UW_MISS_CHECK) && r32(ctx + UWC_MISSES) > r32(r + UW_MISS_CHECK_LIMIT))
    UBSP_ErrFatal(562, kPwrsave, "BMISS count reached: Set value: %d, bmisscnt %d", r32(r + UW_MISS_CHECK_LIMIT),
                  r32(ctx + UWC_MISSES), 0);
  // Cleared early, because ubsp_wlan_powerdown_step releases a pending hand-back only when no
  // beacon is awaited.
  w16(r + UW_AWAITED, r16(r + UW_AWAITED) & ~bss_bit(bss));
  const uint64_t tsf = ubsp_wlan_tsf(bss);
  const uint64_t since = tsf - r64(bss + UB_LAST_BEACON);
  const uint32_t elapsed = bi_us(bss) ? lo(since / bi_us(bss)) : 0;
  // Intervals missed since the previous miss, computed in 8 bits so that a wrap of the stored byte
  // does no harm: a stored 254 and 258 elapsed intervals give 4. Zero or negative results count as
  // one miss.
  int32_t n = static_cast<int8_t>(static_cast<uint8_t>(elapsed - r8(bss + UB_SINCE_MISS)));
  w8(bss + UB_SINCE_MISS, elapsed);
  if (n < 1) {
    n = 1;
    w8(bss + UB_SINCE_MISS, 1);
  }
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(kRing); ++i) ubsp_wlan_ring_add(bss, 8);
  // Stores the miss count as it was during this wake-up, so it has to come before the increment
  // further down.
  ubsp_wlan_history_add(bss, true);
  // The full reception that was due did not get its beacon, so the countdown is reloaded and the
  // restart counted.
  if ((listen(bss) & UL_FULL_RX) && countdown_used(bss)) {
    set_listen(bss, listen(bss) & ~UL_FULL_RX);
    w8(bss + UB_RESTARTS, r8(bss + UB_RESTARTS) + 1);
    w8(bss + UB_COUNTDOWN, r16(bss + UB_CD_RELOAD));
  }
  // The window is in units of 1024 us and grows by the lead plus 2: a window of 10 with a lead of
  // 3000 becomes 14. It saturates at 255 to fit its byte.
  const uint32_t widened = r8(bss + UB_WINDOW) + r16(bss + UB_LEAD) / 1024 + 2;
  w8(bss + UB_WINDOW, widened > 0xFF ? 0xFF : widened);
  if (r8(bss + UB_MISSES) < 0xFF) w8(bss + UB_MISSES, r8(bss + UB_MISSES) + 1);
  set_listen(bss, listen(bss) | UL_IN_MISS);
  w16(r + UW_BET_OFF, r16(r + UW_BET_OFF) | bss_bit(bss));
  // Reads the raised miss count to wake earlier and writes to the current wake record, so it
  // belongs after the increment and before ubsp_wlan_wake_end.
  ubsp_wlan_arm_tbtt(1, bss);
  ubsp_wlan_wake_end(bss, UW_END_MISSED, tsf);
  ubsp_wlan_powerdown_step(bss);
}

// Feeds missed-beacon samples into the RSSI average once the gap reaches the limit for the listen
// interval. The gap runs from the last beacon to the previous wake-up, not to this one, whose
// beacon may still arrive.
void apply_penalty(uint32_t bss, uint32_t li) {
  const uint64_t previous = r64(bss + UB_LAST_WAKE);
  const uint64_t last = r64(bss + UB_LAST_BEACON);
  uint32_t elapsed = 0;
  if (previous && previous >= last && bi_us(bss)) {
    elapsed = lo((previous - last) / bi_us(bss));
    ubsp_ulog_printf(1, "UW:Beacon interval: %lu", elapsed);
  }
  w32(bss + UB_ELAPSED, elapsed);
  w64(bss + UB_LAST_WAKE, ubsp_wlan_tsf(bss));
  if (elapsed < penalty_limit(li)) return;
  const uint32_t in_use = r32(bss + UB_PENALTY);
  // UB_PENALTY remembers the gap already charged, so only its growth is added: a gap of 5 after a
  // charged 3 adds two samples. An unchanged gap adds one, a smaller one none.
  uint32_t n = elapsed > in_use ? elapsed - in_use : (elapsed == in_use ? 1 : 0);
  if (n > kRing) n = kRing;
  for (uint32_t i = 0; i < n; ++i) ubsp_wlan_rssi_add(bss, true);
  w32(bss + UB_PENALTY, elapsed);
}

// Counts wake-ups and checks the thresholds once per period. A period of zero turns the check off.
void rssi_period(uint32_t bss) {
  const uint32_t period = r16(bss + UB_RSSI_CFG) & 0xFF;
  const uint32_t count = r32(counter(36)) + 1;
  ubsp_ulog_printf(2, "UW:Rssi filter count: %d rssi filter period:%d", count, period);
  if (period && count >= period) {
    ubsp_wlan_rssi_check(bss);
    w32(counter(36), 0);
  } else {
    w32(counter(36), count);
  }
}

}  // namespace

// When the result is 0, smallest receives 0xFFFFFFFF and is no usable offset.
uint32_t ubsp_wlan_history_good(uint32_t bss, uint32_t* smallest) {
  const HistoryStats s = history_stats(bss);
  *smallest = s.smallest;
  return s.good;
}

uint32_t ubsp_wlan_penalty_limit(uint32_t li) { return penalty_limit(li); }

uint32_t ubsp_wlan_record(void) { return ubsp_cmem_alloc(UBSP_WLAN_RECORD_BYTES, UBSP_CMEM_ID_WLAN); }
uint32_t ubsp_wlan_bss(void) { return ubsp_wlan_record() + UW_BSS; }

uint64_t ubsp_wlan_tsf(uint32_t bss) {
  const uint32_t at = r32(bss + UB_TSF_ADDR);
  const uint32_t low = in_dword(at);
  const uint32_t high = in_dword(at + 4);
  return uint64_t{high} << 32 | low;
}

void ubsp_wlan_progress(uint32_t code) {
  ubsp_progress(code, false);
  w32(counter(40), code);
}

// Finds the first point of the grid ref + n * period that is not before t. With ref 1000 and
// period 100, 1250 gives 1300 and 750 gives 800. A t on the grid is returned unchanged, so callers
// needing a later point pass now + 1.
uint64_t ubsp_wlan_grid_at_or_after(uint64_t ref, uint64_t period, uint64_t t) {
  if (!period) return t;
  if (t <= ref) return ref - (ref - t) / period * period;
  return ref + (t - ref + period - 1) / period * period;
}

// Levels from 3 up and empty table entries yield 1, so callers can multiply by the result and
// count down with it.
uint32_t ubsp_wlan_listen_interval(uint32_t bss) {
  const uint32_t level = listen(bss) & 0xF;
  const uint32_t li = level < 3 ? r16(li_entry(bss, level)) : 0;
  return li ? li : 1;
}

// Picks the listen interval for time t and moves up at most one level per call. A table entry
// holds the interval at offset 0, the time to stay at 4 and the start time at 8. A result of 0
// means that no interval is set, and callers use 1 instead.
uint32_t ubsp_wlan_tele_li(uint32_t bss, uint64_t t, bool restart, bool level0_only) {
  uint32_t c = listen(bss) & 0xF;
  if ((r32(rec() + UW_MODE) & 2) || restart) {
    w64(li_entry(bss, 0) + 8, t);
    c = 0;
  } else if (level0_only) {
    c = 0;
  } else if (c + 1 < 3 && r16(li_entry(bss, c + 1))) {
    const uint32_t e = li_entry(bss, c);
    // A start time in the future is pulled back to t, or the unsigned difference in the next test
    // would wrap and escalate at once.
    if (r64(e + 8) > t) w64(e + 8, t);
    if (t - r64(e + 8) > r32(e + 4)) {
      w64(li_entry(bss, c + 1) + 8, t);
      c = c + 1;
    }
  }
  // Bits 4 to 7 receive the level chosen for this call. The lasting level in bits 0 to 3 changes
  // only without level0_only, so a one-off return to level 0 does not lose the escalation.
  uint32_t l = (listen(bss) & ~0xF0u) | (c & 0xF) << 4;
  if (!level0_only) l = (l & ~0xFu) | (c & 0xF);
  set_listen(bss, l);
  if (c >= 3) {
    ubsp_ulog_printf(1, "UW:Invalid uCurLiIndex = %d return 0", c);
    return 0;
  }
  const uint32_t li = r16(li_entry(bss, c));
  ubsp_ulog_printf(1, "UW:TELE LI = %d", li);
  return li;
}

void ubsp_wlan_next_tbtt(uint32_t bss) {
  // The 10 ms margin keeps the target from being a TBTT that is already here or about to pass.
  const uint64_t t = ubsp_wlan_tsf(bss) + 10000;
  uint32_t li = ubsp_wlan_tele_li(bss, t, false, false);
  if (!li) li = 1;
  const uint64_t target = ubsp_wlan_grid_at_or_after(r64(bss + UB_REF_TBTT), bi_us(bss) * li, t);
  w64(bss + UB_TARGET, target);
  w32(wake_record(bss) + UWW_LI, li);
}

// Arms the TBTT timer, either for the target that ubsp_wlan_next_tbtt stored or, with recompute
// set, for a new one based on level 0 of the listen table, as after a miss.
void ubsp_wlan_arm_tbtt(uint32_t recompute, uint32_t bss) {
  const uint32_t r = rec();
  ubsp_timer_stop(&g_tbtt);
  uint32_t li = ubsp_wlan_listen_interval(bss);
  const uint32_t misses = r8(bss + UB_MISSES);
  const uint32_t lead = r16(bss + UB_LEAD);
  if (recompute) {
    uint64_t t = ubsp_wlan_tsf(bss);
    if (countdown_used(bss) && r8(bss + UB_COUNTDOWN) < li) t += 10000;
    const bool restart = misses > (listen(bss) >> 17 & 0xFF);
    li = ubsp_wlan_tele_li(bss, t, restart, true);
    if (!li) li = 1;
    w32(wake_record(bss) + UWW_LI, li);
    const uint64_t target = ubsp_wlan_grid_at_or_after(r64(bss + UB_REF_TBTT), bi_us(bss) * li, t);
    // Wakes one lead earlier per consecutive miss, to allow for clock drift: 3 misses with a lead
    // of 1000 move the target 3000 us forward.
    w64(bss + UB_TARGET, target - uint64_t{misses} * lead);
  }
  uint64_t early = 0;
  // The early offset applies only near a full reception. With a listen interval of 3, a countdown
  // of 6 or less qualifies.
  if (countdown_used(bss) && r8(bss + UB_COUNTDOWN) <= 2 * li) {
    early = r32(bss + UB_EARLY_OFFSET) + 20;
    w16(context(bss) + UWC_EARLY, r16(context(bss) + UWC_EARLY) + 1);
  }
  ubsp_wlan_arm_target(bss, r64(bss + UB_TARGET) - r32(r + UW_ADVANCE) - early, li);
}

void ubsp_wlan_arm_target(uint32_t bss, uint64_t target, uint32_t li) {
  const uint32_t r = rec();
  ubsp_timer_stop(&g_tbtt);
  const uint64_t period = bi_us(bss) * li;
  const uint64_t now = ubsp_wlan_tsf(bss);
  if (target <= now) {
    ubsp_ulog_printf(1, "UW:BSS idx = %d ", bss_index(bss));
    ubsp_ulog_printf(2, "UW:E:%x C:%x", lo(target), lo(now));
    // Steps on from the old target itself, so the advance and early offset already subtracted from
    // it are kept.
    target = ubsp_wlan_grid_at_or_after(target, period, now + 1);
  } else if (target > now + 2 * period) {
    ubsp_ulog_printf(2, "UW:Timer value too large. Recalc timer. E:%x C:%x", lo(target), lo(now));
    // A target more than two periods away is not trusted and is rebuilt from the reference TBTT,
    // with just the normal advance taken off.
    target = ubsp_wlan_grid_at_or_after(r64(bss + UB_REF_TBTT), period, now + 1) - r32(r + UW_ADVANCE);
  }
  // Taking off the advance may have put the target behind the present, in which case the timer
  // fires at once instead of after a wrapped delay.
  const uint64_t delay = target > now ? target - now : 0;
  ubsp_ulog_printf(1, "UW:time %u", lo(delay));
  ubsp_timer_set(&g_tbtt, delay);
  const uint32_t wake = wake_record(bss);
  w64(wake + UWW_TARGET, target);
  w32(wake + UWW_DELAY, lo(delay));
}

// A limit of zero disables the check. Reaching the limit exactly counts as missed: with interval
// 100 and limit 10, that is 1024000 us.
bool ubsp_wlan_beacons_missed(uint32_t bss) {
  const uint32_t limit = r8(bss + UB_MISS_LIMIT);
  if (!limit || !bi_us(bss)) return false;
  const uint64_t since = ubsp_wlan_tsf(bss) - r64(bss + UB_LAST_BEACON);
  if (since < bi_us(bss) * limit) return false;
  ubsp_ulog_printf(1, "UW:Num beacon missed = %d", lo(since / bi_us(bss)));
  return true;
}

// Fills the slot that ubsp_wlan_miss_window opened for this wake-up; the index does not move here.
// An offset of half a beacon interval or more is recorded like a miss.
void ubsp_wlan_history_add(uint32_t bss, bool missed) {
  const uint32_t i = r8(bss + UB_HISTORY_INDEX) % kHistory;
  uint32_t e = 1u << 31 | (r8(bss + UB_MISSES) & 0xFu) << 24;
  const uint32_t offset = r32(UW_REG_RX_OFFSET);
  if (!missed && offset < bi_us(bss) / 2) e |= offset & 0xFFFFFF;
  else e |= 1u << 30;
  w32(bss + UB_HISTORY + 4 * i, e);
}

// Returns how long to wait for the beacon, in microseconds, and opens the history slot for this
// wake-up. Because it moves the index and updates the wake count, it should run once per wake-up.
uint32_t ubsp_wlan_miss_window(uint32_t bss) {
  const uint32_t i = (r8(bss + UB_HISTORY_INDEX) + 1) % kHistory;
  w8(bss + UB_HISTORY_INDEX, i);
  w32(bss + UB_HISTORY + 4 * i, 0);
  const HistoryStats s = history_stats(bss);
  // The largest observed offset is used once at least 40 of the 50 entries are good; until then a
  // fixed 12000 us stands in.
  uint32_t estimate = s.good > 39 ? s.largest : 12000;
  const uint32_t misses = r8(bss + UB_MISSES);
  const uint32_t lead = r16(bss + UB_LEAD);
  uint32_t l = listen(bss);
  // Each miss in a row adds the lead plus 5000 us: 12000 with a lead of 1000 and 2 misses becomes
  // 24000.
  if (l & UL_IN_MISS) estimate += (lead + 5000) * misses;
  const uint32_t window = r8(bss + UB_WINDOW) * 1024u;
  if (estimate == 0 || estimate > window) estimate = window;
  // Applied after the upper bound, so the minimum wins when the two conflict.
  if (estimate < r8(bss + UB_WINDOW_MIN) * 1024u) estimate = r8(bss + UB_WINDOW_MIN) * 1024u;
  if (!(l & UL_IN_MISS)) {
    const uint32_t limit = r8(bss + UB_COUNT_LIMIT);
    // Bits 17 to 24 count wake-ups up to the limit, and ubsp_wlan_arm_tbtt compares the miss count
    // with them. Once the misses reach the limit, the count restarts and the window becomes two
    // whole beacon intervals.
    uint32_t wakes = (l >> 17 & 0xFF) + 1;
    if (wakes > limit) wakes = limit;
    if (misses >= limit) {
      wakes = 0;
      estimate = lo(bi_us(bss) * 2);
    }
    l = (l & ~(0xFFu << 17)) | wakes << 17;
    set_listen(bss, l);
  }
  return estimate;
}

// Adds a sample to a 20-entry ring and keeps a running sum of the newest n, so that the average
// needs no loop. Samples are stored 100 above the real value.
void ubsp_wlan_rssi_add(uint32_t bss, bool missed) {
  uint32_t n = r16(bss + UB_RSSI_CFG) >> 8;
  if (n == 0 || n > kRing) n = kRing;
  const uint32_t idx = r8(bss + UB_RSSI_INDEX) % kRing;
  const uint32_t count = r8(bss + UB_RSSI_COUNT);
  int32_t sum = static_cast<int32_t>(r32(bss + UB_RSSI_SUM));
  auto sample = [bss](uint32_t i) { return static_cast<int8_t>(r8(bss + UB_RSSI_SAMPLES + i % kRing)); };
  // Once n samples are held, the one that drops out of the averaging window leaves the sum before
  // the new one enters.
  if (count >= n) sum -= sample(idx + kRing - n);
  // A missed beacon is entered as 7, which stands for -93 in the average.
  int8_t s = 7;
  if (!missed) {
    s = static_cast<int8_t>(r32(UW_REG_TSF_CTRL) >> 16 & 0xFF);
    const uint32_t elapsed = r32(bss + UB_ELAPSED);
    if (elapsed >= penalty_limit(ubsp_wlan_listen_interval(bss))) {
      ubsp_ulog_printf(1, "UW:SAV RSSI: Cons BMiss %d, Penalty", elapsed);
      w32(bss + UB_PENALTY, elapsed);
      // After a long gap a real beacon replaces the run of placeholders just before it, so they
      // stop dragging the average down. A sample of 40 after three placeholders raises the sum by
      // 3 * 33 = 99.
      for (uint32_t back = 1; back < n; ++back) {
        const uint32_t at = (idx + kRing - back) % kRing;
        if (sample(at) != 7) break;
        sum += s - 7;
        w8(bss + UB_RSSI_SAMPLES + at, static_cast<uint8_t>(s));
      }
    }
  }
  w8(bss + UB_RSSI_SAMPLES + idx, static_cast<uint8_t>(s));
  sum += s;
  w32(bss + UB_RSSI_SUM, static_cast<uint32_t>(sum));
  w8(bss + UB_RSSI_INDEX, (idx + 1) % kRing);
  w8(bss + UB_RSSI_COUNT, count + 1 < n ? count + 1 : n);
}

// Returns false without touching the output when there are no samples or the sum is zero. A sum of
// 206 over 4 samples gives 51 remainder 2, rounded to 52, and so -48.
bool ubsp_wlan_rssi_average(uint32_t bss, int32_t* average) {
  const int32_t sum = static_cast<int32_t>(r32(bss + UB_RSSI_SUM));
  uint32_t n = r16(bss + UB_RSSI_CFG) >> 8;
  if (n == 0 || n > kRing) n = kRing;
  uint32_t d = r8(bss + UB_RSSI_COUNT);
  if (d > n) d = n;
  if (sum == 0 || d == 0) return false;
  int32_t q = sum / static_cast<int32_t>(d);
  const int32_t rem = sum % static_cast<int32_t>(d);
  // Rounded half up; a whole quotient stays as it is.
  if (rem > 0 && rem >= static_cast<int32_t>(d / 2)) ++q;
  *average = q - 100;
  return true;
}

// Compares the average with three thresholds and hands back when an enabled one is crossed. Bit 6
// of the configuration enables the check; bits 0, 2 and 4 ask for "above" and bits 1, 3 and 5 for
// "below".
void ubsp_wlan_rssi_check(uint32_t bss) {
  uint8_t cfg = r8(bss + UB_NOTIFY);
  if (!(cfg & 0x40)) return;
  int32_t avg = 0;
  if (!ubsp_wlan_rssi_average(bss, &avg)) return;
  const int8_t t[3] = {static_cast<int8_t>(r8(bss + UB_THRESHOLDS)), static_cast<int8_t>(r8(bss + UB_THRESHOLDS + 1)),
                       static_cast<int8_t>(r8(bss + UB_THRESHOLDS + 2))};
  const uint32_t thresholds = r8(bss + UB_THRESHOLDS) | r8(bss + UB_THRESHOLDS + 1) << 8 | r8(bss + UB_THRESHOLDS + 2) << 16;
  ubsp_ulog_printf(2, "UW:avg rssi=%d Thres cfg(T1:T2:T3:NotifyBitmap)=%d", static_cast<uint32_t>(avg),
                   thresholds | uint32_t{cfg} << 24);
  uint32_t notify = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t below = 1u << (2 * k + 1), above = 1u << (2 * k);
    if ((cfg & below) && avg < t[k]) notify |= below;
    if ((cfg & above) && avg > t[k]) notify |= above;
  }
  // Returning here leaves the configuration as it was, so a later check can still report the
  // crossing.
  if (!notify || (r32(UW_REG_PROGRESS) >> 24 & 1)) return;
  // The bits that fired are cleared, so the same crossing is not reported again while they stay
  // clear.
  cfg &= ~notify;
  w8(bss + UB_NOTIFY, cfg);
  ubsp_wlan_progress(0xA7);
  ubsp_trace_event(0x41);
  ubsp_ulog_printf(2, "UW:RSSI: Thres cfg(T1:T2:T3:NotifyBitmap)=%d Thres Notify = %d", thresholds | uint32_t{cfg} << 24,
                   notify);
  // The average travels as a positive byte in bits 8 to 15: index 0 and -75 give 0x4B00.
  // ubsp_wlan_jump negates it again for its log.
  ubsp_wlan_jump(UW_REASON_RSSI, bss_index(bss) | (static_cast<uint32_t>(-avg) & 0xFF) << 8,
                 thresholds | notify << 24);
}

// Opens the receive path to whole frames rather than the shortened beacon reception. It may run
// before the subsystem is ready, in which case it waits for that itself.
void ubsp_wlan_full_rx(uint32_t bss) {
  const uint32_t r = rec();
  if (!(r32(r + UW_STATE) & UW_STATE_READY)) {
    wait_ready(50, 905);
    set_bits(UW_REG_INT_ACK, 1u << 31);
    set_bits(r + UW_STATE, UW_STATE_READY);
  }
  if (listen(bss) & UL_FULL_RX) {
    clear_bits(UW_REG_FILTER, 1u << 21);
    clear_bits(UW_REG_BET, 1u << 30);
    w32(UW_REG_BET_MODE, 0xF);
  }
  clear_bits(UW_REG_DEQUEUE, 0x10008);
  ubsp_wlan_progress(0xA1);
  ubsp_trace_event(0x3B);
  // Frames may now be in flight, so the power-down that follows has to take the slow path with its
  // queue checks.
  set_bits(counter(UWN_FLAGS), kFlagSlow);
}

// Decides the return to the main image. The first reason is kept with its parameters; a later call
// logs its own reason but does not replace them.
void ubsp_wlan_jump(uint32_t reason, uint32_t p1, uint32_t p2) {
  const uint32_t r = rec();
  ubsp_wlan_progress(0xAC);
  ubsp_trace_event(0x46);
  if (r32(r + UW_STATE) & UW_STATE_FILTER) restore_filters();
  if (!r8(r + UW_PENDING)) {
    w8(r + UW_PENDING, 1);
    w8(r + UW_REASON, reason);
    w32(r + UW_PARAM1, p1);
    w32(r + UW_PARAM2, p2);
    w64(r + UW_DECISION_TIME, ubsp_now());
    ubsp_restore_ddr();
    // While a beacon is still awaited the vote is held back, and ubsp_wlan_powerdown_step casts it
    // once none is.
    if (!r16(r + UW_AWAITED)) ubsp_vote_ddr(0, 1);
  } else {
    ubsp_ulog_printf(1, "UW:JumpToDDR already pending, reason %d kept", r8(r + UW_REASON));
  }
  ubsp_ulog_printf(1, "UW:JumpToDDR: ubsp bmu pkt mode = %x", g_lp_pkt_mode ? kLowPowerPktMode : kNormalPktMode);
  leave_lp_pkt_mode();
  ubsp_ulog_printf(1, "UW:JumpToDDR ReasonCode = %d", reason);
  if (reason == UW_REASON_BEACON_HOST || reason == UW_REASON_MISS_LIMIT) ubsp_ulog_printf(1, "UW:JumpToDDR Bss Idx = %d", p1);
  else if (reason == UW_REASON_INTERRUPT) ubsp_ulog_printf(1, "UW:JumpToDDR Intr Src = %d", p1);
  else if (reason == UW_REASON_RSSI)
    ubsp_ulog_printf(2, "UW:JumpToDDR Bssidx = %d, RssiAvg = %d", p1 & 0xFF, static_cast<uint32_t>(-static_cast<int32_t>(p1 >> 8 & 0xFF)));
}

void ubsp_wlan_wake_end(uint32_t bss, uint32_t code, uint64_t tsf) {
  const uint32_t wake = wake_record(bss);
  w32(wake + UWW_END, code);
  w64(wake + UWW_BEACON_TSF, tsf);
  w64(wake + UWW_END_TIME, ubsp_now());
  // Advancing the index closes the record, so it comes after the writes above.
  w32(counter(UWN_WAKE_INDEX), (r32(counter(UWN_WAKE_INDEX)) + 1) % UWC_WAKE_COUNT);
}

void ubsp_wlan_undo_routing(void) {
  const uint32_t r = rec();
  if (!(r32(r + UW_STATE) & UW_STATE_ROUTED)) return;
  const uint32_t regs[5] = {UW_REG_INT_ENABLE, UW_REG_BEACON_PAIRS[1][0], UW_REG_WQ_PAIR[0], UW_REG_ROUTE,
                            UW_REG_BEACON_PAIRS[0][0]};
  // ubsp_wlan_exit picks values out of this save by position: the interrupt enable at offset 0 and
  // the route register at offset 12. The order of the array has to match.
  for (uint32_t i = 0; i < 5; ++i) w32(r + UW_ROUTING_SAVE + 4 * i, r32(regs[i]));
  set_bits(counter(UWN_FLAGS), kFlagSaveValid);
  clear_bits(UW_REG_ROUTE, 1u << 9);
  set_bits(UW_REG_ROUTE, 1u << 14);
  // A later wake-up sees the cleared bit and routes the interrupts here again.
  clear_bits(r + UW_STATE, UW_STATE_ROUTED);
  ubsp_busy_wait_us(5);
}

void ubsp_wlan_stop_miss_timer(uint32_t) { ubsp_timer_stop(&g_bmiss); }
void ubsp_wlan_stop_tbtt_timer(uint32_t) { ubsp_timer_stop(&g_tbtt); }
uint64_t ubsp_wlan_tbtt_expiry(void) { return g_tbtt.active ? g_tbtt.expiry : 0; }

// Ends the handling of a wake-up: sets the early-termination mode for the next beacon and powers
// down unless another BSS is still being handled. With a hand-back pending it leaves the subsystem
// on.
void ubsp_wlan_powerdown_step(uint32_t bss) {
  const uint32_t r = rec();
  if (r8(r + UW_PENDING)) {
    // The hand-back waits for this vote once no beacon is awaited any more.
    if (!r16(r + UW_AWAITED)) ubsp_vote_ddr(0, 1);
    return;
  }
  if (r32(UW_REG_BET_MODE) >> 10 & 1) {
    w16(r + UW_BET_OFF, r16(r + UW_BET_OFF) & ~bss_bit(bss));
    w8(bss + UB_WOKEN, 0);
  }
  w16(r + UW_HANDLING, r16(r + UW_HANDLING) & ~bss_bit(bss));
  const uint32_t mode = r32(r + UW_MODE);
  // Early termination needs the agreement of all: a single BSS bit in UW_BET_OFF keeps it off, as
  // do the mode bits or a rate class above 1.
  if (!r16(r + UW_BET_OFF) && (mode & 1) && !(mode & 2) && r8(bss + UB_RATE_CLASS) <= 1) {
    ubsp_ulog_printf(0, "UW:BET ON");
    set_bits(UW_REG_BET, 1u << 30);
    w32(UW_REG_BET_MODE, 3);
  } else {
    ubsp_ulog_printf(0, "UW:BET OFF");
    clear_bits(UW_REG_BET, 1u << 30);
    w32(UW_REG_BET_MODE, 0xF);
  }
  if (r16(r + UW_HANDLING)) return;
  if (r32(counter(UWN_FLAGS)) & kFlagSlow) slow_powerdown(bss);
  else fast_powerdown(bss);
}

// Waits up to 10 ms for the FIFO level to fall below 16 before writing, and ends in a fatal error
// if it does not.
void ubsp_wlan_release(uint32_t buffer) {
  struct Level {
    static bool below(void*) { return (in_dword(UW_REG_RELEASE_LEVEL) & 0x3F) < 16; }
  };
  if (!hw_wait(Level::below, nullptr, 10, 10000))
    UBSP_ErrFatal(__LINE__, kPwrsave, "UW:release FIFO full for buffer %d", buffer, 0, 0);
  w32(UW_REG_RELEASE, buffer);
}

// The TBTT wake-up: brings the subsystem up as far as needed, advances the countdowns, checks the
// miss limit and then waits for the beacon with the miss timer. Some cases end early in a
// hand-back.
void ubsp_wlan_tbtt_callback(void* arg) {
  const uint32_t bss = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  const uint32_t r = rec();
  ubsp_ulog_printf(1, "UW:WLAN timer callback: BSS idx = %d", bss_index(bss));
  bump(counter(UWN_WAKES));
  // With a hand-back pending and no beacon awaited for this BSS, the wake-up is just moved on to
  // the next TBTT and the subsystem is left as it is.
  if (r8(r + UW_PENDING) && !(r16(r + UW_AWAITED) & bss_bit(bss))) {
    ubsp_wlan_next_tbtt(bss);
    ubsp_wlan_arm_tbtt(0, bss);
    return;
  }
  // Withdraws the sleep vote for the duration of the wake-up; fast_powerdown casts it again.
  ubsp_vote_sleep(0, 0);
  w32(wake_record(bss) + UWW_COUNTDOWN, r8(bss + UB_COUNTDOWN));
  const uint32_t state = r32(r + UW_STATE);
  if (state & UW_STATE_OFF) power_up(bss);
  else if (!(state & UW_STATE_ROUTED)) route_interrupts();
  if (!(r32(r + UW_STATE) & UW_STATE_READY)) {
    wait_ready(10, 860);
    set_bits(r + UW_STATE, UW_STATE_READY);
  }
  enter_lp_pkt_mode();
  ubsp_wlan_progress(0x9C);
  w16(r + UW_HANDLING, r16(r + UW_HANDLING) | bss_bit(bss));
  w16(r + UW_AWAITED, r16(r + UW_AWAITED) | bss_bit(bss));
  const uint32_t li = ubsp_wlan_listen_interval(bss);
  if (countdown_used(bss)) {
    const uint32_t cd = r8(bss + UB_COUNTDOWN);
    // The countdown drops by the intervals slept through: 5 with a listen interval of 3 leaves 2,
    // and the next wake-up, finding 2 not above 3, does the full reception.
    if (li < cd) {
      w8(bss + UB_COUNTDOWN, cd - li);
    } else {
      set_listen(bss, listen(bss) | UL_FULL_RX);
      w8(bss + UB_COUNTDOWN, 0);
      ubsp_wlan_full_rx(bss);
    }
  }
  ubsp_wlan_stop_miss_timer(bss);
  const uint32_t enabled = r32(bss + UB_CD_ENABLE);
  // All six countdowns are tested before one is reduced, so the subtraction below meets only
  // values above the listen interval and cannot wrap.
  for (uint32_t i = 0; i < 6; ++i)
    if ((enabled >> i & 1) && r32(bss + UB_CD + 4 * i) <= li) {
      ubsp_wlan_full_rx(bss);
      // Stores the next target without arming the timer, and ubsp_wlan_exit arms it from there.
      ubsp_wlan_next_tbtt(bss);
      ubsp_wlan_jump(UW_REASON_COUNTDOWN, bss_index(bss), 0);
      return;
    }
  for (uint32_t i = 0; i < 6; ++i)
    if (enabled >> i & 1) w32(bss + UB_CD + 4 * i, r32(bss + UB_CD + 4 * i) - li);
  ubsp_wlan_next_tbtt(bss);
  w8(bss + UB_WOKEN, r8(bss + UB_WOKEN) + li);
  // UL_MISS_LIMIT makes this a single report for as long as the bit stays set.
  if (!(listen(bss) & UL_MISS_LIMIT) && ubsp_wlan_beacons_missed(bss)) {
    set_listen(bss, listen(bss) | UL_MISS_LIMIT);
    set_bits(bss + UB_SLOT_WORD, 1u << 24);
    ubsp_wlan_progress(0xA8);
    ubsp_trace_event(0x42);
    // No beacon will be waited for, so the bit is dropped first; otherwise ubsp_wlan_jump would
    // hold back its vote.
    w16(r + UW_AWAITED, r16(r + UW_AWAITED) & ~bss_bit(bss));
    ubsp_wlan_arm_tbtt(0, bss);
    ubsp_wlan_jump(UW_REASON_MISS_LIMIT, bss_index(bss), 0);
    return;
  }
  apply_penalty(bss, li);
  rssi_period(bss);
  // The RSSI check just before may have decided on a hand-back, and then no miss timer is started.
  if (!r8(r + UW_PENDING)) arm_miss_timer(bss, li);
}

// Takes over from the main image. Its interrupt lines are disabled before this image's handler is
// registered and enabled, and the timers are initialised before a handed-over expiry is looked at.
void ubsp_wlan_enter(void) {
  ubsp_wlan_progress(0x96);
  ubsp_trace_event(0x30);
  const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
  const uint32_t r = rec();
  const uint32_t bss = r + UW_BSS;
  for (uint32_t line : kMainLines) gic_enable(line, false);
  ubsp_isr_register(2, ubsp_wlan_irq, 0);
  gic_enable(UW_IRQ_LINE, true);
  w8(r + UW_PENDING, 0);
  w8(r + UW_REASON, 0);
  for (uint32_t i = 0; i < 0x40; i += 4) w32(UW_COUNTERS + i, 0);
  g_lp_pkt_mode = false;
  void* arg = reinterpret_cast<void*>(static_cast<uintptr_t>(bss));
  ubsp_timer_init(&g_tbtt, ubsp_wlan_tbtt_callback, UBSP_TIMER_WLAN, arg);
  ubsp_timer_init(&g_bmiss, miss_callback, UBSP_TIMER_WLAN, arg);
  ubsp_timer_init(&g_retry, retry_powerdown, UBSP_TIMER_WLAN, arg);
  const uint32_t slot = r32(bss + UB_SLOT_WORD) >> 25 & 0xF;
  for (uint32_t e = 1; e <= 3; ++e) {
    // A shared entry is 12 bytes: the expiry in ticks at 0, the slot at 8 and the timer kind at
    // 10. Entries 1 to 3 are searched for the one that belongs to this BSS.
    const uint32_t entry = shared + 12 * e;
    if (r8(entry + 10) != UBSP_TIMER_WLAN || r16(entry + 8) != slot || !(r16(bss + UB_FLAGS) & 1)) continue;
    const uint64_t now = ubsp_now();
    const uint64_t expiry = r64(entry);
    // The wake-up time passed during the switch of images, so the callback is run directly instead
    // of arming a timer in the past.
    if (expiry <= now) {
      bump(counter(UWN_LATE));
      ubsp_ulog_printf(1, "UW:Late wakeup after first jump from DDR: BSS IDX =%d", bss_index(bss));
      ubsp_wlan_tbtt_callback(arg);
    } else {
      ubsp_timer_set(&g_tbtt, ubsp_ticks_to_us(expiry - now));
    }
  }
  for (uint32_t i = 0; i < UBSP_WLAN_RECORD_BYTES; i += 4) w32(UW_RECORD_COPY + i, r32(r + i));
  ubsp_wlan_progress(0x97);
  ubsp_trace_event(0x32);
  ubsp_err_register_cb(ubsp_wlan_CrashHandler);
}

// Gives the WLAN back to the main image: restores the routing or packet mode, passes on the next
// wake-up time and re-enables the interrupt lines last.
void ubsp_wlan_exit(void) {
  const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
  const uint32_t r = rec();
  const uint32_t bss = r + UW_BSS;
  ubsp_wlan_progress(0x98);
  ubsp_trace_event(0x31);
  if (!(r32(r + UW_STATE) & UW_STATE_OFF)) {
    leave_lp_pkt_mode();
  } else if (r32(counter(UWN_FLAGS)) & kFlagSaveValid) {
    ubsp_ulog_printf(0, "UW:ubsp_wlan_exit():WLAN SS down, restore stored values");
    w32(UW_REG_INT_ENABLE, r32(r + UW_ROUTING_SAVE));
    w32(UW_REG_ROUTE, r32(r + UW_ROUTING_SAVE + 12));
  }
  if (r16(bss + UB_FLAGS) & 1) {
    // A hand-back decided inside a wake-up (a countdown, an unhandled interrupt) left
    // the timer unarmed: the next beacon still goes to the main image.
    if (!g_tbtt.active && r8(r + UW_PENDING)) ubsp_wlan_arm_tbtt(0, bss);
    const uint32_t slot = r32(bss + UB_SLOT_WORD) >> 25 & 0xF;
    for (uint32_t e = 1; e <= 3; ++e) {
      const uint32_t entry = shared + 12 * e;
      if (r8(entry + 10) != UBSP_TIMER_WLAN || r16(entry + 8) != slot) continue;
      // Without an armed timer there is no expiry to pass on. The entry is zeroed before the fatal
      // error, so no stale time remains in it.
      if (!g_tbtt.active) {
        w64(entry, 0);
        UBSP_ErrFatal(578, kMain, "UBSP TBTT Timer not active: BSS %d", bss_index(bss), 0, 0);
      }
      // The expiry is handed over as an absolute tick count, so the time taken by the switch does
      // not shift the wake-up.
      w64(entry, g_tbtt.expiry);
    }
  }
  for (uint32_t line : kMainLines) gic_enable(line, true);
  ubsp_wlan_progress(0x99);
  ubsp_trace_event(0x33);
  ubsp_err_deregister_cb(ubsp_wlan_CrashHandler);
}

// Saves address and value pairs of 8 bytes for a crash dump, the third one at offset 16. The
// registers are read only while the subsystem is on.
void ubsp_wlan_CrashHandler(void) {
  const uint32_t r = rec();
  if (r32(r + UW_STATE) & UW_STATE_OFF) {
    ubsp_ulog_printf(0, "UW:ubsp_wlan_CrashHandler :WLAN_SS OFF");
    return;
  }
  const uint32_t regs[] = {UW_REG_INT_STATUS, UW_REG_INT_ENABLE, UW_REG_BEACON_PAIRS[1][0], UW_REG_BEACON_PAIRS[1][1],
                           UW_REG_WQ_PAIR[0], UW_REG_WQ_PAIR[1], UW_REG_WQ_STATUS, UW_REG_DPU_QUEUE,
                           UW_REG_BET, UW_REG_BET_MODE, UW_REG_TSF_CTRL, UW_REG_READY};
  for (uint32_t i = 0; i < sizeof regs / sizeof regs[0]; ++i) {
    w32(UW_CRASH_SAVE + 8 * i, regs[i]);
    w32(UW_CRASH_SAVE + 8 * i + 4, r32(regs[i]));
  }
}
