// The image's WLAN beacon path on the simulated core, without the main image: the
// wake-up schedule (late entry, listen-interval escalation, the miss limit, the
// arming rules, the first hand-back reason kept), the RSSI average, the beacon checks
// on scapy-built beacons, and the realignment of the reference TBTT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "chip_wlan_lpmac.h"
#include "firmware_test.h"
#include "hw_wait.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "ubsp_runtime.h"
#include "ubsp_ulog.h"
#include "ubsp_test_support.h"
#include "ubsp_wlan.h"

#include "ubsp_beacons.inc"

namespace {

constexpr uint32_t kTsf = 0xfb081418;
constexpr uint64_t kBi = 20 * 1024;  // us
constexpr uint32_t kRingProbe = 12;  // ring entries a miss test reads

void (*scenario)() = nullptr;

uint64_t rd64(uint32_t a) { return uint64_t{in_dword(a + 4)} << 32 | in_dword(a); }
void wr64(uint32_t a, uint64_t v) {
  out_dword(a, static_cast<uint32_t>(v));
  out_dword(a + 4, static_cast<uint32_t>(v >> 32));
}
void set_tsf(uint64_t v) { wr64(kTsf, v); }

// BSS 0 of a record with a 20 TU beacon interval, DTIM period 1, listen interval 1,
// the reference TBTT on the TSF's own grid.
uint32_t setup_bss() {
  const uint32_t r = ubsp_wlan_record();
  for (uint32_t i = 0; i < UBSP_WLAN_RECORD_BYTES; i += 4) out_dword(r + i, 0);
  const uint32_t b = r + UW_BSS;
  out_dword(r + UW_STATE, UW_STATE_OFF);
  out_dword(r + UW_ADVANCE, 2000);
  out_dword(r + UW_INT_MASK, 1u << 12 | 1u << 25);
  out_word(b + UB_FLAGS, 1);
  out_word(b + UB_BI, 20);
  out_word(b + UB_BI_SEEN, 20);
  out_word(b + UB_CAPABILITY, 0x0104);  // as the fixtures carry it
  out_word(b + UB_CAP_IGNORE, 0);
  out_dword(b + UB_TSF_ADDR, kTsf);
  wr64(b + UB_REF_TBTT, kBi);
  out_word(b + UB_LI_TABLE, 1);
  out_byte(b + UB_WINDOW_BASE, 20);
  out_byte(b + UB_WINDOW, 20);
  out_byte(b + UB_WINDOW_MIN, 5);
  out_byte(b + UB_COUNT_LIMIT, 10);
  out_byte(b + UB_BET_WAKES, 0xFF);
  out_word(b + UB_LEAD, 1000);
  out_byte(b + UB_DTIM, 1);
  out_word(b + UB_RSSI_CFG, 4 << 8);
  return b;
}

// Loads the image into CMEM and boots the scenario with the record and timers fresh.
void boot_scenario(sim::Chip& chip, void (*body)()) {
  scenario = body;
  std::memcpy(chip.memory().to_host(UBSP_CMEM_BASE, UBSP_IMAGE_SIZE), ubsp_image, UBSP_IMAGE_SIZE);
  chip.boot([](void*) {
    ubsp_cmem_init(0x600);
    ubsp_wlan_record();  // record 6 first: the pool holds it whole
    ubsp_irq_reset();
    ubsp_timers_clear();
    ubsp_timers_init();
    scenario();
  });
}

void run(sim::Chip& chip, void (*body)()) {
  boot_scenario(chip, body);
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
}

// Enters the WLAN path with the shared timer entry of slot 1 (the BSS's slot word
// names slot 1) already 100 ticks past: the TBTT callback runs at once.
void enter_with_an_expired_entry() {
  const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
  const uint32_t entry = shared + 12 * 2;  // slot 1
  ubsp_busy_wait_us(100);
  wr64(entry, ubsp_now() - 100);
  out_word(entry + 8, 1);
  out_byte(entry + 10, UBSP_TIMER_WLAN);
  ubsp_wlan_enter();
}

// --- Scheduling -----------------------------------------------------------------------

// A shared timer entry already past at entry runs the TBTT callback at once: the late
// wake-up is counted and the subsystem powers up for the beacon.
FW_TEST(UbspWlan, AnExpiredSharedEntryRunsTheTbttCallbackAtOnce) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static uint32_t late, wakes, state, beacon_enable;
  run(chip, [] {
    const uint32_t b = setup_bss();
    out_dword(UW_REG_BEACON_PAIRS[1][0], 0);
    out_dword(b + UB_SLOT_WORD, 1u << 25);
    enter_with_an_expired_entry();
    late = in_dword(UW_COUNTERS + UWN_LATE);
    wakes = in_dword(UW_COUNTERS + UWN_WAKES);
    state = in_dword(ubsp_wlan_record() + UW_STATE);
    beacon_enable = in_dword(UW_REG_BEACON_PAIRS[1][0]);
  });
  // The routing enables the beacon engine's events 0x34, 0x36, 0x37, 0x43, 0x45, 0x46.
  for (uint32_t event : {0x34u, 0x36u, 0x37u, 0x43u, 0x45u, 0x46u})
    EXPECT_TRUE(beacon_enable >> (event - UW_BEACON_PAIR_BASE[1]) & 1) << std::hex << event;
  EXPECT_EQ(late, 1u);
  EXPECT_EQ(wakes, 1u);
  EXPECT_FALSE(state & UW_STATE_OFF);
  EXPECT_EQ(mac.decode_starts(), 1u);
}

// Listen-interval escalation: each level starts once its predecessor's dwell time has
// passed; mode bit 1 keeps level 0; a restart goes back to level 0.
FW_TEST(UbspWlan, ListenIntervalEscalatesAfterEachDwell) {
  static uint32_t li[6];
  run(chip, [] {
    const uint32_t b = setup_bss();
    const uint16_t lis[3] = {1, 3, 10};
    const uint32_t dwell[3] = {10000, 20000, 0};
    for (uint32_t i = 0; i < 3; ++i) {
      out_word(b + UB_LI_TABLE + 16 * i, lis[i]);
      out_dword(b + UB_LI_TABLE + 16 * i + 4, dwell[i]);
      wr64(b + UB_LI_TABLE + 16 * i + 8, 1000);
    }
    li[0] = ubsp_wlan_tele_li(b, 5000, false, false);    // within level 0's dwell
    li[1] = ubsp_wlan_tele_li(b, 12000, false, false);   // past it: level 1
    li[2] = ubsp_wlan_tele_li(b, 30000, false, false);   // level 1's dwell not yet over
    li[3] = ubsp_wlan_tele_li(b, 40000, false, false);   // level 2
    li[4] = ubsp_wlan_tele_li(b, 50000, true, false);    // restart
    out_dword(ubsp_wlan_record() + UW_MODE, 2);
    ubsp_wlan_tele_li(b, 70000, false, false);
    li[5] = ubsp_wlan_tele_li(b, 90000, false, false);   // mode bit 1: never beyond level 0
  });
  EXPECT_EQ(li[0], 1u);
  EXPECT_EQ(li[1], 3u);
  EXPECT_EQ(li[2], 3u);
  EXPECT_EQ(li[3], 10u);
  EXPECT_EQ(li[4], 1u);
  EXPECT_EQ(li[5], 1u);
}

// The miss limit: beacon intervals since the last beacon reaching it; 0 disables it.
FW_TEST(UbspWlan, BeaconMissLimitAndZeroDisablesIt) {
  static bool at[4];
  run(chip, [] {
    const uint32_t b = setup_bss();
    set_tsf(10 * kBi);
    wr64(b + UB_LAST_BEACON, 10 * kBi - 3 * kBi + 1);
    out_byte(b + UB_MISS_LIMIT, 3);
    at[0] = ubsp_wlan_beacons_missed(b);  // one microsecond short of three intervals
    wr64(b + UB_LAST_BEACON, 10 * kBi - 3 * kBi - 100);
    at[1] = ubsp_wlan_beacons_missed(b);
    out_byte(b + UB_MISS_LIMIT, 0);
    wr64(b + UB_LAST_BEACON, 0);
    at[2] = ubsp_wlan_beacons_missed(b);
    out_byte(b + UB_MISS_LIMIT, 1);
    at[3] = ubsp_wlan_beacons_missed(b);
  });
  EXPECT_FALSE(at[0]);
  EXPECT_TRUE(at[1]);
  EXPECT_FALSE(at[2]);
  EXPECT_TRUE(at[3]);
}

// The arming rules: a target more than two periods ahead becomes the next grid point
// through the reference; a target already past the next point of its own grid; with
// the beacon-filter countdown at most 2 x LI the timer fires early offset + 20 us
// earlier.
FW_TEST(UbspWlan, ArmingReplacesTargetsTooFarAheadOrAlreadyPast) {
  struct Case {
    uint64_t target;
    uint8_t countdown;
    uint64_t expect;  // the timer target (TSF)
  };
  static const Case cases[] = {
      {100 * kBi, 10, 51 * kBi - 2000},          // far ahead: the reference grid after now
      {50 * kBi + 2000 + 50, 10, 50 * kBi + 50},  // the past moves on by whole periods...
      {52 * kBi, 10, 52 * kBi - 2000},           // within two periods: kept
      {52 * kBi, 2, 52 * kBi - 2000 - 300 - 20}, // countdown 2 <= 2 x LI: early
      {52 * kBi, 3, 52 * kBi - 2000},           // countdown 3 > 2 x LI: not early
  };
  static uint64_t got[5];
  run(chip, [] {
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t b = setup_bss();
      out_word(b + UB_FLAGS, 1 | 1u << 4);
      out_dword(b + UB_EARLY_OFFSET, 300);
      out_byte(b + UB_COUNTDOWN, cases[i].countdown);
      set_tsf(50 * kBi + 100);
      wr64(b + UB_TARGET, cases[i].target);
      ubsp_wlan_arm_tbtt(0, b);
      const uint32_t wake = UW_CONTEXT + UWC_WAKES;
      got[i] = rd64(wake + UWW_TARGET);
    }
  });
  EXPECT_EQ(got[0], cases[0].expect);
  EXPECT_EQ(got[1], 50 * kBi + 50 + kBi);  // ...to the first point after now
  EXPECT_EQ(got[2], cases[2].expect);
  EXPECT_EQ(got[3], cases[3].expect);
  EXPECT_EQ(got[4], cases[4].expect);
}

// A second hand-back while one is pending keeps the first reason and parameters.
FW_TEST(UbspWlan, ASecondHandBackKeepsTheFirstReason) {
  static uint8_t reason, pending;
  static uint32_t p1, jump;
  run(chip, [] {
    setup_bss();
    ubsp_wlan_jump(UW_REASON_BEACON_HOST, 7, 0);
    ubsp_wlan_jump(UW_REASON_MISS_LIMIT, 9, 0);
    const uint32_t r = ubsp_wlan_record();
    reason = in_byte(r + UW_REASON);
    pending = in_byte(r + UW_PENDING);
    p1 = in_dword(r + UW_PARAM1);
    jump = in_byte(UBSP_VOTE_RECORD_ADDR) & 1;  // WLAN needs the main image
  });
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(reason, UW_REASON_BEACON_HOST);
  EXPECT_EQ(p1, 7u);
  EXPECT_EQ(jump, 1u);
}

// The RSSI window of N = 4: the average rounds half up; a missed interval's penalty
// samples are replaced by the next received beacon's level; crossing T1 downwards
// hands back with reason 4 and the negated average.
FW_TEST(UbspWlan, RssiAverageAndThresholdHandBack) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  static int32_t avg[3];
  static uint8_t reason;
  static uint32_t p1;
  run(chip, [] {
    const uint32_t b = setup_bss();
    m->set_rssi_dbm(-60);
    ubsp_wlan_rssi_add(b, false);
    m->set_rssi_dbm(-61);
    ubsp_wlan_rssi_add(b, false);  // (40 + 39) / 2 = 39.5: 40
    ubsp_wlan_rssi_average(b, &avg[0]);
    ubsp_wlan_rssi_add(b, true);
    ubsp_wlan_rssi_add(b, true);   // penalties: (40 + 39 + 7 + 7) / 4
    ubsp_wlan_rssi_average(b, &avg[1]);
    out_dword(b + UB_ELAPSED, 5);  // at least LI + 3 intervals without a beacon
    m->set_rssi_dbm(-80);
    ubsp_wlan_rssi_add(b, false);  // replaces both penalties, drops the oldest: 39 20 20 20
    ubsp_wlan_rssi_average(b, &avg[2]);
    out_byte(b + UB_THRESHOLDS, static_cast<uint8_t>(-70));
    out_byte(b + UB_NOTIFY, 0x40 | 0x2);  // check on, notify below T1
    ubsp_wlan_rssi_check(b);
    reason = in_byte(ubsp_wlan_record() + UW_REASON);
    p1 = in_dword(ubsp_wlan_record() + UW_PARAM1);
  });
  EXPECT_EQ(avg[0], -60);
  EXPECT_EQ(avg[1], 23 - 100);  // 93 / 4 = 23.25
  EXPECT_EQ(avg[2], 25 - 100);  // 99 / 4 = 24.75
  EXPECT_EQ(reason, UW_REASON_RSSI);
  EXPECT_EQ(p1, 0u | 75u << 8);
}

// A countdown running out at a wake-up hands back (reason 10) before the TBTT timer is
// armed again: the exit still gives the main image the next beacon's time in the
// shared entry instead of stopping on an unarmed timer.
FW_TEST(UbspWlan, ACountdownHandBackStillLeavesTheNextBeaconInTheSharedEntry) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static uint8_t reason;
  static uint64_t entry_expiry, now;
  run(chip, [] {
    const uint32_t b = setup_bss();
    out_dword(b + UB_CD_ENABLE, 1u << 2);
    out_dword(b + UB_CD + 8, 1);  // one beacon interval left: not above LI
    const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
    const uint32_t entry = shared + 12;  // slot 0
    out_byte(entry + 10, UBSP_TIMER_WLAN);
    wr64(entry, ubsp_now() + ubsp_us_to_ticks(5000));
    ubsp_wlan_enter();
    ubsp_busy_wait_us(6000);
    ubsp_timers_process(0);  // the TBTT callback
    reason = in_byte(ubsp_wlan_record() + UW_REASON);
    ubsp_wlan_exit();
    entry_expiry = rd64(entry);
    now = ubsp_now();
  });
  EXPECT_EQ(reason, UW_REASON_COUNTDOWN);
  EXPECT_GT(entry_expiry, now);
  EXPECT_FALSE(chip.core().halted());
}

// --- Beacon checks ------------------------------------------------------------------------

// The notice of absence split right after its attribute header: the first vendor
// element ends with the header (length 15), the second carries the index 5 and the
// remaining 14 bytes.
std::vector<uint8_t> noa_split_at_header() {
  std::vector<uint8_t> f = kBeaconPlain;
  f.insert(f.end(), {0xdd, 7, 0x50, 0x6f, 0x9a, 0x09, 0x0c, 0x0f, 0x00});
  f.insert(f.end(), {0xdd, 19, 0x50, 0x6f, 0x9a, 0x09, 0x05});
  f.insert(f.end(), 14, 0);
  return f;
}
const std::vector<uint8_t> kBeaconP2pNoaSplitAtHeader = noa_split_at_header();

struct ParseCase {
  const char* name;
  const std::vector<uint8_t>* frame;
  uint32_t listen_bits;
  uint8_t noa_index;
  uint32_t result, ec;
};
// The plain beacon with one more element header at its end: its length byte says 1
// with nothing behind it (one byte past the frame), or 0 (ending with the frame), or
// only its identifier (no length byte).
std::vector<uint8_t> plain_with_tail(std::initializer_list<uint8_t> tail) {
  std::vector<uint8_t> f = kBeaconPlain;
  f.insert(f.end(), tail);
  return f;
}
const std::vector<uint8_t> kBeaconOnePast = plain_with_tail({0xdd, 1});
const std::vector<uint8_t> kBeaconEmptyLast = plain_with_tail({0xdd, 0});
const std::vector<uint8_t> kBeaconIdOnly = plain_with_tail({0xdd});

const ParseCase kParse[] = {
    {"plain", &kBeaconPlain, 0, 0, 0, 0},
    {"dtim period 0", &kBeaconDtimPeriod0, 0, 0, 0x10, 0},
    {"dtim count not below the period", &kBeaconDtimCount3Of3, 0, 0, 0x10, 0},
    {"dtim count 1 of 3", &kBeaconDtimCount1Of3, 0, 0, 0, 0},
    {"beacon interval changed", &kBeaconInterval40, 0, 0, 0x10, 0},
    {"quiet element", &kBeaconQuiet, 0, 0, 0x10, 0},
    {"quiet element allowed", &kBeaconQuiet, UL_QUIET_OK, 0, 0, 0},
    {"noa index as stored", &kBeaconP2pNoa5, 0, 5, 0, 0},
    {"noa index changed", &kBeaconP2pNoa6, 0, 5, 0x10, 0},
    {"noa across two elements", &kBeaconP2pNoaSplit, 0, 5, 0, 0},
    {"noa across two elements, changed", &kBeaconP2pNoaSplit, 0, 4, 0x10, 0},
    {"noa split after its header", &kBeaconP2pNoaSplitAtHeader, 0, 5, 0, 0},
    {"noa split after its header, changed", &kBeaconP2pNoaSplitAtHeader, 0, 4, 0x10, 0},
    {"malformed p2p element", &kBeaconP2pBroken, 0, 0, 0x10, 0},
    {"element longer than the frame", &kBeaconTruncated, 0, 0, 0x11, 4},
    {"element one byte past the frame", &kBeaconOnePast, 0, 0, 0x11, 4},
    {"empty element ending with the frame", &kBeaconEmptyLast, 0, 0, 0, 0},
    {"element without its length byte", &kBeaconIdOnly, 0, 0, 0x11, 3},
};

FW_TEST(UbspWlanBeacon, ParseTable) {
  static uint32_t results[sizeof kParse / sizeof kParse[0]][2];
  run(chip, [] {
    for (size_t i = 0; i < sizeof kParse / sizeof kParse[0]; ++i) {
      const uint32_t b = setup_bss();
      out_dword(b + UB_LISTEN, kParse[i].listen_bits);
      out_byte(b + UB_NOA_INDEX, kParse[i].noa_index);
      out_byte(b + UB_DTIM, 3);
      const std::vector<uint8_t>& f = *kParse[i].frame;
      results[i][0] = ubsp_wlan_beacon_parse(b, f.data(), static_cast<uint32_t>(f.size()), &results[i][1]);
    }
  });
  for (size_t i = 0; i < sizeof kParse / sizeof kParse[0]; ++i) {
    SCOPED_TRACE(kParse[i].name);
    EXPECT_EQ(results[i][0], kParse[i].result);
    EXPECT_EQ(results[i][1], kParse[i].ec);
  }
}

// A monitored byte (the ERP element's, bit 2 ignored) is stored at its first sight
// and wakes the host on a change outside its mask; a monitored element that is
// expected but missing wakes the host too. Entries past the 15 slots and offsets past
// the element are never read.
FW_TEST(UbspWlanBeacon, MonitoredFieldFirstSightIsStoredAndAChangeWakesTheHost) {
  // An entry names at most four bytes: a count of 5 is taken as 4.
  for (uint8_t fields : {2, 5}) {
  SCOPED_TRACE(fields);
  static uint32_t res[6];
  static uint8_t stored, count;
  count = fields;
  run(chip, [] {
    const uint32_t b = setup_bss();
    out_byte(b + UB_MON_BITMAP + 42 / 8, 1u << (42 % 8));
    out_byte(b + UB_EXPECT_BITMAP + 42 / 8, 1u << (42 % 8));
    out_word(b + UB_MON_COUNT, 0xFFFF);  // only the 15 slots are entries
    const uint32_t e = b + UB_MON_ENTRIES;
    out_byte(e, 42);
    out_byte(e + 1, count);     // offset 0, then offsets past the element
    out_byte(e + 2, 0);
    for (uint32_t j = 1; j < 4; ++j) out_byte(e + 2 + j, 9);
    out_byte(e + 10, 0x04);     // bit 2 ignored
    uint32_t ec;
    auto parse = [&](const std::vector<uint8_t>& f) { return ubsp_wlan_beacon_parse(b, f.data(), static_cast<uint32_t>(f.size()), &ec); };
    res[0] = parse(kBeaconErp0);
    stored = in_byte(e + 14);
    res[1] = parse(kBeaconErp0);
    res[2] = parse(kBeaconErp4);   // the ignored bit
    res[3] = parse(kBeaconErp6);   // bit 1 changed
    res[4] = parse(kBeaconPlain);  // expected element missing
    out_byte(b + UB_EXPECT_BITMAP + 42 / 8, 0);
    res[5] = parse(kBeaconPlain);
  });
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(res[0], 0u);
  EXPECT_EQ(res[1], 0u);
  EXPECT_EQ(res[2], 0u);
  EXPECT_EQ(res[3], 0x10u);
  EXPECT_EQ(res[4], 0x10u);
  EXPECT_EQ(res[5], 0u);
  }
}

// The software check of delivered frames (full reception on): a frame of 0x600 bytes
// is released without a check even when its contents would need the host; a changed
// beacon interval needs it.
FW_TEST(UbspWlanBeacon, SoftwareCheckReleasesLargeFramesUnchecked) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  static uint32_t large, changed, queue_after;
  run(chip, [] {
    const uint32_t b = setup_bss();
    set_tsf(50 * kBi + 500);
    out_word(b + UB_BI_SEEN, 40);  // every frame here has another interval
    out_dword(b + UB_LISTEN, UL_FULL_RX);
    m->inject(kBeaconLarge);
    large = ubsp_wlan_sw_beacon_check(b, in_dword(UW_REG_DPU_QUEUE), 7);
    in_dword(UW_REG_DPU_POP);
    out_dword(b + UB_LISTEN, UL_FULL_RX);
    m->inject(kBeaconPlain);
    changed = ubsp_wlan_sw_beacon_check(b, in_dword(UW_REG_DPU_QUEUE), 7);
    in_dword(UW_REG_DPU_POP);
    queue_after = in_dword(UW_REG_DPU_QUEUE);
  });
  EXPECT_EQ(large, 0u);
  EXPECT_EQ(changed, 0x10u);
  EXPECT_EQ(queue_after, 0u);
}

// After a realignment from the reception history, the software check restarts the
// history for five beacons (full reception again at the next wake-up each time); the
// sixth reloads the countdown.
FW_TEST(UbspWlanBeacon, ARealignmentRestartsTheHistoryForFiveBeacons) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  static uint8_t countdown[6];
  static uint32_t valid_after[6], nonzero_after[6];
  static uint64_t ref_after;
  run(chip, [] {
    const uint32_t b = setup_bss();
    out_word(b + UB_FLAGS, 1 | 1u << 4);
    out_word(b + UB_CD_RELOAD, 7);
    out_word(b + UB_TS_TOLERANCE, 100);
    out_byte(b + UB_PARSED, 9);
    set_tsf(50 * kBi - 500);
    for (int n = 0; n < 6; ++n) {
      if (n == 0)  // 45 beacons all received 6 ms late: the reference is off
        for (uint32_t i = 0; i < 45; ++i) out_dword(b + UB_HISTORY + 4 * i, 1u << 31 | 6000);
      std::vector<uint8_t> f = kBeaconPlain;
      const uint64_t ts = 50 * kBi + 5000;
      for (int i = 0; i < 8; ++i) f[24 + i] = static_cast<uint8_t>(ts >> (8 * i));
      out_dword(b + UB_LISTEN, in_dword(b + UB_LISTEN) | UL_FULL_RX);
      m->inject(f);
      ubsp_wlan_sw_beacon_check(b, in_dword(UW_REG_DPU_QUEUE), 7);
      in_dword(UW_REG_DPU_POP);
      if (n == 0) ref_after = rd64(b + UB_REF_TBTT);
      countdown[n] = in_byte(b + UB_COUNTDOWN);
      uint32_t v = 0, nonzero = 0;
      for (uint32_t i = 0; i < 50; ++i) {
        v += in_dword(b + UB_HISTORY + 4 * i) >> 31;
        nonzero += in_dword(b + UB_HISTORY + 4 * i) != 0;
      }
      valid_after[n] = v;
      nonzero_after[n] = nonzero;
      // A beacon handled by the MAC in between fills the history again.
      out_dword(b + UB_HISTORY, 1u << 31 | 200);
    }
  });
  EXPECT_EQ(ref_after, 5000u);  // the grid through the late beacons
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(countdown[n], 1);
    EXPECT_EQ(valid_after[n], 0u);
    EXPECT_EQ(nonzero_after[n], 0u);  // the history is cleared, not only invalidated
  }
  EXPECT_EQ(countdown[5], 7);
  EXPECT_EQ(valid_after[5], 1u);
}

// --- Reference-TBTT realignment ----------------------------------------------------------

struct RefCase {
  const char* name;
  uint8_t dtim;
  uint64_t ref;       // before
  int64_t beacon_at;  // the beacon's TBTT relative to the reference grid's next point
  uint32_t count;     // DTIM count
  uint64_t expect;    // the reference after
  uint16_t offset = 0;  // the BSS's timestamp offset (us)
};

FW_TEST(UbspWlanBeacon, ReferenceFollowsTheDtimBeacons) {
  const uint64_t p3 = 3 * kBi;
  static const RefCase cases[] = {
      {"first reference", 1, 0, 7000, 0, 7000},
      {"half an interval early: shifted in full", 1, kBi, -static_cast<int64_t>(kBi / 2), 0, kBi - kBi / 2},
      {"a little more than half: not shifted", 1, kBi, -static_cast<int64_t>(kBi / 2 + 50), 0, kBi},
      {"one interval and a sixteenth early: whole interval", 3, p3, -static_cast<int64_t>(kBi + kBi / 16), 0, p3 - kBi},
      {"one and a half intervals early: unchanged", 3, p3, -static_cast<int64_t>(kBi + kBi / 2), 0, p3},
      {"dtim count 1 of 3 points back two intervals", 3, p3, 2 * static_cast<int64_t>(kBi) - 1000, 1, p3 - 1000},
      {"first reference, the timestamp 300 us late", 1, 0, 7000, 0, 7000 - 300, 300},
      {"two intervals less a sixteenth early: two whole intervals", 3, p3,
       -static_cast<int64_t>(2 * kBi - kBi / 16), 0, p3 - 2 * kBi},
      {"on the reference grid: unchanged", 3, p3, 0, 0, p3},
      // The grid's next point is 101 periods on: a timestamp of one interval with DTIM
      // count 1 of 3 lies before the DTIM beacon two intervals back.
      {"before the DTIM beacon its count points to: unchanged", 3, p3, -static_cast<int64_t>(101 * p3 - kBi), 1, p3},
      // Three intervals in with DTIM count 1 of 3: the DTIM beacon was one interval in,
      // two intervals before the reference grid's point.
      {"three intervals in with DTIM count 1 of 3: two intervals back", 3, p3,
       -static_cast<int64_t>(101 * p3 - 3 * kBi), 1, p3 - 2 * kBi},
  };
  constexpr uint32_t kCases = sizeof cases / sizeof cases[0];
  static uint64_t got[kCases];
  static uint32_t result[kCases], early[kCases];
  static const RefCase* c;
  c = cases;
  run(chip, [] {
    for (uint32_t i = 0; i < kCases; ++i) {
      const uint32_t b = setup_bss();
      out_byte(b + UB_DTIM, c[i].dtim);
      out_word(b + UB_TS_OFFSET, c[i].offset);
      wr64(b + UB_REF_TBTT, c[i].ref);
      out_dword(b + UB_EARLY_OFFSET, 77);
      const uint64_t p = uint64_t{c[i].dtim} * kBi;
      set_tsf(100 * p + 10);
      const uint64_t next = ubsp_wlan_grid_at_or_after(c[i].ref ? c[i].ref : p, p, 100 * p + 10);
      result[i] = ubsp_wlan_adjust_ref_tbtt(b, static_cast<uint64_t>(static_cast<int64_t>(next) + c[i].beacon_at),
                                            c[i].count);
      got[i] = rd64(b + UB_REF_TBTT);
      early[i] = in_dword(b + UB_EARLY_OFFSET);
    }
  });
  for (uint32_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i], cases[i].expect);
    // Without 40 good history entries no restart of the history is asked for (result
    // 0); a shift of the reference ends the early state and its offset.
    EXPECT_EQ(result[i], 0u);
    const bool shifted = cases[i].ref != 0 && cases[i].expect != cases[i].ref;
    EXPECT_EQ(early[i], shifted ? 0u : 77u);
  }
}

// --- The WLAN interrupt ----------------------------------------------------------------------

// One wake-up on the MAC's scripted beacon engine: the TBTT callback powers the
// subsystem up and starts beacon decoding; at the beacon the interrupt handler takes
// the events and ends in a power-down or a hand-back with the beacon's reason.
struct IrqCase {
  const char* name;
  sim::LpMacModel::Beacon kind;
  const std::vector<uint8_t>* frame;
  bool full_rx;        // the beacon-filter countdown runs out at this wake-up
  uint32_t extra_bit;  // a main status bit the path does not serve (source 32: bit 3)
  int reason;          // -1: no hand-back
  bool off_after;
  uint32_t wake_end;
  uint32_t event = 0;  // a beacon-engine event raised instead of the MAC's
  uint32_t mode = 0, level = 0;  // the record's mode word and handling level
  uint32_t enable_reg = 0, enable_bit = 0;  // an event the routing does not enable, enabled here
  uint32_t unserved_code = 0;  // the progress code of an event no handler takes
};
using B = sim::LpMacModel::Beacon;
const IrqCase kIrq[] = {
    {"handled by the MAC", B::Handled, nullptr, false, 0, -1, true, UW_END_HANDLED},
    {"for the host", B::ForHost, nullptr, false, 0, UW_REASON_BEACON_HOST, false, UW_END_SOFTWARE},
    {"a whole beacon, nothing new", B::Frame, &kBeaconPlain, true, 0, -1, true, 0},
    {"a whole beacon with a broken P2P element", B::Frame, &kBeaconP2pBroken, true, 0, UW_REASON_SW_BEACON, false, 0},
    {"a whole beacon, DTIM period 0", B::Frame, &kBeaconDtimPeriod0, true, 0, UW_REASON_SW_BEACON, false, 0},
    {"not a beacon", B::Frame, &kProbeResponse, true, 0, UW_REASON_NOT_BEACON, false, 0},
    {"an interrupt the path does not serve", B::Missed, nullptr, false, 32, UW_REASON_INTERRUPT, false, 0},
    // Events 0x34 and 0x43 are handled here at level 3 unless mode bit 1 is set.
    {"0x34 at level 3: handled here", B::Missed, nullptr, false, 0, -1, true, UW_END_SOFTWARE, 0x34, 0, 3},
    {"0x43 at level 3: handled here", B::Missed, nullptr, false, 0, -1, true, UW_END_SOFTWARE, 0x43, 1, 3},
    {"0x34 with mode bit 1: for the host", B::Missed, nullptr, false, 0, UW_REASON_BEACON_HOST, false,
     UW_END_SOFTWARE, 0x34, 2, 3},
    {"0x43 at level 2: for the host", B::Missed, nullptr, false, 0, UW_REASON_BEACON_HOST, false, UW_END_SOFTWARE,
     0x43, 0, 2},
    // Events 0x36 and 0x45 always go to the host; 0x37 and 0x46 are beacons the MAC handled.
    {"0x36: for the host", B::Missed, nullptr, false, 0, UW_REASON_BEACON_HOST, false, UW_END_SOFTWARE, 0x36, 0, 3},
    {"0x45: for the host", B::Missed, nullptr, false, 0, UW_REASON_BEACON_HOST, false, UW_END_SOFTWARE, 0x45, 0, 3},
    {"0x37: handled by the MAC", B::Missed, nullptr, false, 0, -1, true, UW_END_HANDLED, 0x37},
    {"0x46: handled by the MAC", B::Missed, nullptr, false, 0, -1, true, UW_END_HANDLED, 0x46},
    // Events no handler takes: the interrupt is not served and hands back.
    {"beacon-engine event 0x35", B::Missed, nullptr, false, 0, UW_REASON_INTERRUPT, false, 0, 0x35, 0, 0,
     UW_REG_BEACON_PAIRS[1][0], 0x35 - UW_BEACON_PAIR_BASE[1], 0xB8},
    {"work-queue event 0x70", B::Missed, nullptr, false, 0, UW_REASON_INTERRUPT, false, 0, 0x70, 0, 0,
     UW_REG_WQ_PAIR[0], 0x70 - UW_WQ_PAIR_BASE, 0xB9},
};
const IrqCase* g_irq;
uint32_t g_irq_state, g_irq_end, g_irq_awaited, g_irq_window, g_irq_window_base, g_irq_p1;
std::vector<uint32_t> g_irq_codes;  // the progress codes written
uint32_t g_irq_acked;               // the bits written to the interrupt acknowledgement
uint32_t g_irq_history;             // the reception-history entry at the index after the wake-up
uint32_t g_irq_ring_before, g_irq_ring_after;  // the reception ring's index around the interrupt
uint64_t g_irq_target_before, g_irq_target_after;  // the wake-up target around the interrupt
uint32_t g_irq_handled_before, g_irq_handled_after;  // the BSS's count of beacons handled by the image
uint32_t g_irq_offset, g_irq_misses;  // the MAC's reception offset and the misses before the interrupt
uint32_t g_irq_sample, g_irq_level;   // the newest RSSI sample and the level the MAC reported
uint32_t g_irq_beacons, g_irq_frames;  // whole frames taken: beacons, and frames that are not one
bool g_irq_logged;
int g_irq_reason;

// A fresh chip for each case.
TEST(UbspWlanIrq, EachOutcomeEndsInPowerDownOrItsHandBack) {
  for (const IrqCase& c : kIrq) {
    SCOPED_TRACE(c.name);
    sim::Chip chip2;
    sim::LpMacModel mac(chip2, kTsf, 20);
    if (c.frame) mac.push_frame(*c.frame);
    else mac.push(c.kind);
    g_irq = &c;
    g_irq_codes.clear();
    g_irq_acked = 0;
    {
      sim::Register& ack = chip2.memory().reg(UW_REG_INT_ACK);
      auto before = ack.on_write;
      ack.on_write = [before](uint32_t old_value, uint32_t written) {
        g_irq_acked |= written;
        if (before) before(old_value, written);
      };
    }
    chip2.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t) {
      g_irq_codes.push_back(sim::Chip::current().memory().hw_value(sim::kBootProgress) >> 1 & 0xff);
    };
    boot_scenario(chip2, [] {
      ubsp_ulog_init();
      const uint32_t b = setup_bss();
      const uint32_t r = ubsp_wlan_record();
      if (g_irq->full_rx) out_word(b + UB_FLAGS, 1 | 1u << 4);
      if (g_irq->extra_bit) out_dword(r + UW_INT_MASK, in_dword(r + UW_INT_MASK) | 1u << 3);
      out_dword(r + UW_MODE, g_irq->mode);
      out_dword(r + UW_LEVEL, g_irq->level);
      // A window widened by earlier misses: a beacon the MAC handled sets it back to its base.
      if (g_irq->wake_end == UW_END_HANDLED) out_byte(b + UB_WINDOW, in_byte(b + UB_WINDOW_BASE) + 7);
      ubsp_wlan_enter();
      set_tsf(50 * kBi - 3000);
      ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
      if (g_irq->extra_bit) {
        out_dword(0xfb080e58, 1);  // the group's enable
        sim::Chip::current().wlan().raise_source(g_irq->extra_bit);
      }
      if (g_irq->enable_reg) out_dword(g_irq->enable_reg, in_dword(g_irq->enable_reg) | 1u << g_irq->enable_bit);
      if (g_irq->event) sim::Chip::current().wlan().raise_source(g_irq->event);
      // The raised source reaches the status register within 10 ms.
      (void)hw_wait([](void*) { return in_dword(UW_REG_INT_STATUS) != 0; }, nullptr, 100, 10000);
      g_irq_ring_before = in_byte(b + UB_RING_INDEX);
      g_irq_target_before = rd64(b + UB_TARGET);
      g_irq_handled_before = in_dword(b + UB_HANDLED);
      g_irq_misses = in_byte(b + UB_MISSES);
      ubsp_test::trace_to_ports();
      sim::Chip::current().trace().clear_port_writes();
      ubsp_wlan_irq(0);
      g_irq_offset = in_dword(UW_REG_RX_OFFSET);
      g_irq_level = in_dword(UW_REG_TSF_CTRL) >> 16 & 0xFF;
      g_irq_sample = in_byte(b + UB_RSSI_SAMPLES + (in_byte(b + UB_RSSI_INDEX) + 19) % 20);
      g_irq_beacons = in_dword(UW_COUNTERS + UWN_BEACONS);
      g_irq_frames = in_dword(UW_COUNTERS + UWN_FRAMES);
      g_irq_handled_after = in_dword(b + UB_HANDLED);
      g_irq_ring_after = in_byte(b + UB_RING_INDEX);
      g_irq_target_after = rd64(b + UB_TARGET);
      g_irq_state = in_dword(r + UW_STATE);
      g_irq_reason = in_byte(r + UW_PENDING) ? in_byte(r + UW_REASON) : -1;
      g_irq_p1 = in_dword(r + UW_PARAM1);
      g_irq_history = in_dword(b + UB_HISTORY + 4 * (in_byte(b + UB_HISTORY_INDEX) % 50));
      g_irq_end = in_dword(UW_CONTEXT + UWC_WAKES + UWW_END);
      g_irq_awaited = in_word(r + UW_AWAITED);
      g_irq_window = in_byte(b + UB_WINDOW);
      g_irq_window_base = in_byte(b + UB_WINDOW_BASE);
      g_irq_logged = false;
      uint32_t at = ubsp_ulog_oldest();
      ubsp_ulog_record entry;
      while (ubsp_ulog_read(&at, &entry))
        g_irq_logged |= entry.format && std::string(entry.format) == "UW:WIRQ Handler: Intr Handle %d, IRQ Status %d";
      ubsp_err_deregister_cb(ubsp_wlan_CrashHandler);  // the entry's; no exit follows here
    });
    ASSERT_EQ(chip2.run_until_idle(), sim::Core::Stop::Off) << chip2.halt().message;
    const std::vector<ubsp_test::TraceEvent> events = ubsp_test::trace_events(chip2);
    const auto traced = [&events](uint32_t id) {
      return std::any_of(events.begin(), events.end(), [id](const ubsp_test::TraceEvent& e) { return e.id == id; });
    };
    EXPECT_EQ(g_irq_reason, c.reason);
    // Only an interrupt left unserved writes the handler's summary line.
    EXPECT_EQ(g_irq_logged, c.reason == UW_REASON_INTERRUPT);
    EXPECT_EQ((g_irq_state & UW_STATE_OFF) != 0, c.off_after);
    if (c.wake_end) {
      EXPECT_EQ(g_irq_end, c.wake_end);
      EXPECT_EQ(g_irq_awaited, 0u) << "a beacon that arrived is no longer awaited";
    }
    if (c.wake_end == UW_END_HANDLED) {
      EXPECT_EQ(g_irq_window, g_irq_window_base);
    }
    // The beacon paths' progress codes: 0x9D a beacon the MAC handled; 0x9E one for the
    // host or handled in software, with 0xB2 when it goes to the host.
    auto wrote = [](uint32_t code) { return std::count(g_irq_codes.begin(), g_irq_codes.end(), code) > 0; };
    if (c.unserved_code) {
      EXPECT_TRUE(wrote(c.unserved_code));
      EXPECT_EQ(g_irq_p1, c.event) << "the hand-back names the last event read";
    }
    // A wholly handled beacon-engine set is acknowledged with bit 12, a work-queue set
    // (the frames' queue) with bit 25; an interrupt bit no handler serves writes 0x9F.
    EXPECT_EQ((g_irq_acked >> 12 & 1) != 0, !c.frame && !c.extra_bit && !c.unserved_code);
    EXPECT_EQ((g_irq_acked >> 25 & 1) != 0, c.frame != nullptr);
    EXPECT_EQ(wrote(0x9F), c.extra_bit != 0);
    // A beacon handled here (by the MAC or in software) enters the reception history;
    // one that goes to the host does not.
    if (!c.frame && !c.extra_bit && !c.unserved_code) {
      // Every beacon enters its RSSI in the reception ring, and the next wake-up keeps
      // the target computed at this one (the TBTT is armed without a recompute).
      EXPECT_EQ(g_irq_ring_after, (g_irq_ring_before + 1) % 20);
      EXPECT_EQ(g_irq_target_after, g_irq_target_before);
      EXPECT_EQ(g_irq_handled_after, g_irq_handled_before + 1);
      EXPECT_EQ((g_irq_history >> 31) != 0,
                c.wake_end == UW_END_HANDLED || (c.wake_end == UW_END_SOFTWARE && c.reason == -1));
      // A received beacon's entry: the misses before it in bits 24..27 and, within half
      // a beacon interval, the reception offset in bits 0..23 (else bit 30).
      if (g_irq_history >> 31) {
        const uint32_t seen = g_irq_offset < kBi / 2 ? (g_irq_offset & 0xFFFFFF) : 1u << 30;
        EXPECT_EQ(g_irq_history, 1u << 31 | (g_irq_misses & 0xF) << 24 | seen);
      }
    }
    // A beacon that arrived for the host or in software enters the level the MAC measured
    // as its RSSI sample, not the sample of a missed beacon.
    if (c.wake_end == UW_END_SOFTWARE) {
      EXPECT_EQ(g_irq_sample, g_irq_level);
    }
    // A whole frame from the work queue counts as a beacon or as a frame that is not one.
    const bool not_beacon = c.frame == &kProbeResponse;
    EXPECT_EQ(g_irq_beacons, c.frame && !not_beacon ? 1u : 0u);
    EXPECT_EQ(g_irq_frames, not_beacon ? 1u : 0u);
    // The software check marks a beacon that needs the host with 0xA9.
    if (c.frame) {
      EXPECT_EQ(wrote(0xA9), c.reason == UW_REASON_SW_BEACON);
    }
    // Each step traces its event beside its progress code: 0x39 an interrupt bit no
    // handler serves, 0x4F the beacon events, 0x4E the work-queue events, 0x37 and 0x57
    // a beacon the MAC handled, 0x38 one for the host or handled in software, 0x4C one
    // for the host, 0x52 and 0x53 an event no handler takes, 0x3F and 0x40 the receive
    // work queue.
    EXPECT_EQ(traced(0x39), c.extra_bit != 0);
    EXPECT_EQ(traced(0x37), wrote(0x9D));
    EXPECT_EQ(traced(0x57), wrote(0x9D));
    EXPECT_EQ(traced(0x38), wrote(0x9E));
    EXPECT_EQ(traced(0x4C), wrote(0xB2));
    EXPECT_EQ(traced(0x52), wrote(0xB8));
    EXPECT_EQ(traced(0x53), wrote(0xB9));
    EXPECT_EQ(traced(0x3F), wrote(0xA5));
    EXPECT_EQ(traced(0x40), wrote(0xA6));
    EXPECT_EQ(traced(0x4F), (g_irq_acked >> 12 & 1) != 0 || c.unserved_code == 0xB8 || wrote(0x9D) || wrote(0x9E));
    EXPECT_EQ(traced(0x4E), c.frame != nullptr || c.unserved_code == 0xB9);
    if (!c.frame && !c.extra_bit) {
      EXPECT_EQ(wrote(0x9D), c.wake_end == UW_END_HANDLED);
      EXPECT_EQ(wrote(0x9E), c.wake_end == UW_END_SOFTWARE);
      EXPECT_EQ(wrote(0xB2), c.reason == UW_REASON_BEACON_HOST);
    }
    if (!c.extra_bit && !c.event) {  // else the other source came first
      EXPECT_EQ(mac.served().size(), 1u);
    }
  }
}

// --- Power-down ---------------------------------------------------------------------------

// Boots a fresh chip for one scenario (the record and timers of each start clean).
template <typename Setup>
void run_fresh(Setup setup, void (*body)()) {
  sim::Chip chip2;
  sim::LpMacModel mac(chip2, kTsf, 20);
  setup(chip2);
  boot_scenario(chip2, body);
  ASSERT_EQ(chip2.run_until_idle(), sim::Core::Stop::Off) << chip2.halt().message;
}

// The power-down step: early termination on only when no BSS keeps it off, mode bit 0
// is set, bit 1 clear and the rate class is 0 or 1; bit 10 of 0xFB080B48 releases the
// BSS's own bit. The fast power-down then switches the subsystem off, adds its on-time
// and pulses bit 2 of the CCU reset register once, its other bits kept.
struct BetCase {
  const char* name;
  uint32_t mode, rate_class, bet_off, bet_mode_before;
  bool on;
};
const BetCase kBet[] = {
    {"mode 1, rate class 0", 1, 0, 0, 0, true},
    {"rate class 1", 1, 1, 0, 0, true},
    {"rate class 2", 1, 2, 0, 0, false},
    {"mode bit 1", 3, 0, 0, 0, false},
    {"mode 0", 0, 0, 0, 0, false},
    {"the BSS keeps it off", 1, 0, 1, 0, false},
    {"bit 10 releases the BSS's bit", 1, 0, 1, 1u << 10, true},
    {"another BSS keeps it off", 1, 0, 2, 1u << 10, false},
};
const BetCase* g_bet;
uint32_t g_bet_reg, g_bet_mode, g_pd_state, g_pd_power, g_pd_on_ms, g_pd_woken;
std::vector<uint32_t> g_ccu_bit2, g_ccu_words;

TEST(UbspWlanPowerDown, EarlyTerminationByModeRateAndBssThenTheCcuResetPulse) {
  for (const BetCase& c : kBet) {
    SCOPED_TRACE(c.name);
    g_bet = &c;
    g_ccu_bit2.clear();
    run_fresh(
        [](sim::Chip& ch) {
          sim::Register& ccu = ch.memory().reg(UW_REG_CCU_RESET);
          auto before = ccu.on_write;
          ccu.on_write = [before](uint32_t old_value, uint32_t written) {
            g_ccu_bit2.push_back(written >> 2 & 1);
            g_ccu_words.push_back(written);
            if (before) before(old_value, written);
          };
        },
        [] {
          const uint32_t b = setup_bss();
          const uint32_t r = ubsp_wlan_record();
          out_dword(r + UW_STATE, UW_STATE_ROUTED | UW_STATE_READY);
          out_dword(r + UW_MODE, g_bet->mode);
          out_byte(b + UB_RATE_CLASS, static_cast<uint8_t>(g_bet->rate_class));
          out_word(r + UW_BET_OFF, static_cast<uint16_t>(g_bet->bet_off));
          out_dword(UW_REG_BET_MODE, g_bet->bet_mode_before);
          out_dword(UW_REG_POWER, 0x7FF);
          ubsp_busy_wait_us(6000);
          wr64(b + UB_UP_TIME, ubsp_now() - 5 * 19200);  // on for 5 ms
          out_dword(UW_REG_CCU_RESET, 0x1);  // another reset bit, which the pulse keeps
          out_byte(b + UB_WOKEN, 5);
          g_ccu_bit2.clear();
          g_ccu_words.clear();
          ubsp_wlan_powerdown_step(b);
          g_bet_reg = in_dword(UW_REG_BET);
          g_bet_mode = in_dword(UW_REG_BET_MODE);
          g_pd_state = in_dword(r + UW_STATE);
          g_pd_power = in_dword(UW_REG_POWER);
          g_pd_on_ms = in_dword(b + UB_ON_MS);
          g_pd_woken = in_byte(b + UB_WOKEN);
        });
    EXPECT_EQ((g_bet_reg >> 30 & 1) != 0, c.on);
    EXPECT_EQ(g_bet_mode, c.on ? 3u : 0xFu);
    EXPECT_EQ(g_pd_state & (UW_STATE_OFF | UW_STATE_ROUTED | UW_STATE_READY), UW_STATE_OFF);
    EXPECT_EQ(g_pd_power, 0u);
    EXPECT_EQ(g_pd_on_ms, 5u);
    EXPECT_EQ(g_ccu_bit2, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(g_ccu_words, (std::vector<uint32_t>{0x5, 0x1}));
    // Bit 10 of the early-termination mode also starts the BSS's wake-up count again.
    EXPECT_EQ(g_pd_woken, c.bet_mode_before >> 10 & 1 ? 0u : 5u);
  }
}

// The slow power-down's idle checks: each failing step counts in its own slot with its
// status or buffer beside it, records the step, undoes the receive stop and restores the
// filters; all four passing take the fast path.
struct SlowCase {
  const char* name;
  bool irq_before, busy_before, irq_after_stop, busy_after_stop;
  uint32_t step, detail;
};
const SlowCase kSlow[] = {
    {"an interrupt pending", true, false, false, false, 1, 1u << 3},
    {"receive buffers busy", false, true, false, false, 2, 9},
    {"an interrupt after the stop", false, false, true, false, 3, 1u << 3},
    {"buffers busy after the stop", false, false, false, true, 4, 9},
    {"all idle", false, false, false, false, 0, 0},
};
const SlowCase* g_slow;
uint32_t g_slow_step, g_slow_count[4], g_slow_detail[4], g_slow_state, g_slow_dequeue, g_slow_filter;

TEST(UbspWlanPowerDown, SlowPowerDownIdleChecksRecordTheirStep) {
  for (const SlowCase& c : kSlow) {
    SCOPED_TRACE(c.name);
    g_slow = &c;
    run_fresh(
        [](sim::Chip& ch) {
          if (g_slow->busy_before) ch.wlan().bmu().hw_push(7, 9);
          sim::Register& dq = ch.memory().reg(UW_REG_DEQUEUE);
          auto before = dq.on_write;
          dq.on_write = [before, &ch](uint32_t old_value, uint32_t written) {
            if (before) before(old_value, written);
            if (!(written & 0x10008) || (old_value & 0x10008)) return;
            if (g_slow->irq_after_stop) ch.wlan().raise_source(32);
            if (g_slow->busy_after_stop) ch.wlan().bmu().hw_push(7, 9);
          };
        },
        [] {
          const uint32_t b = setup_bss();
          const uint32_t r = ubsp_wlan_record();
          out_dword(r + UW_STATE, UW_STATE_ROUTED | UW_STATE_READY);
          out_dword(r + UW_FILTER_NORMAL, 0x1234);
          out_dword(UW_COUNTERS + UWN_FLAGS, 1);  // the slow power-down flag
          if (g_slow->irq_before || g_slow->irq_after_stop) {
            out_dword(0xfb080e58, 1);  // the group's enable
            out_dword(UW_REG_INT_ENABLE, 1u << 3 | 1u << 12 | 1u << 25);
          }
          if (g_slow->irq_before) sim::Chip::current().wlan().raise_source(32);
          ubsp_wlan_powerdown_step(b);
          const uint32_t stats = UW_CONTEXT + UWC_SLOW_STATS;
          g_slow_step = in_byte(stats + 0x24);
          for (uint32_t k = 0; k < 4; ++k) {
            g_slow_count[k] = in_dword(stats + 8 * k);
            g_slow_detail[k] = in_dword(stats + 8 * k + 4);
          }
          g_slow_state = in_dword(r + UW_STATE);
          g_slow_dequeue = in_dword(UW_REG_DEQUEUE);
          g_slow_filter = in_dword(UW_REG_FILTER_A);
        });
    EXPECT_EQ(g_slow_step, c.step);
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(g_slow_count[k], k + 1 == c.step ? 1u : 0u) << k;
      if (k + 1 == c.step) {
        EXPECT_EQ(g_slow_detail[k], c.detail);
      }
    }
    EXPECT_EQ(g_slow_dequeue & 0x10008, 0u);
    EXPECT_EQ(g_slow_filter, 0x1234u);
    EXPECT_FALSE(g_slow_state & UW_STATE_FILTER);
    EXPECT_EQ((g_slow_state & UW_STATE_OFF) != 0, c.step == 0);
  }
}

// The RSSI penalty at a wake-up: n = elapsed - the threshold in use (1 when equal, none
// when the threshold is larger, at most 20) missed samples once elapsed reaches the
// listen interval + 3 (3 below 2); the threshold then becomes elapsed.
struct PenaltyCase {
  uint32_t li, elapsed, in_use, samples, in_use_after;
};
const PenaltyCase kPenalty[] = {
    {1, 2, 0, 0, 0},  {1, 3, 0, 3, 3},   {1, 5, 5, 1, 5},    {1, 4, 6, 0, 4},
    {1, 30, 0, 20, 30}, {3, 5, 0, 0, 0}, {3, 6, 0, 6, 6},    {0, 3, 1, 2, 3},
};
const PenaltyCase* g_pen;
uint32_t g_pen_elapsed, g_pen_in_use, g_pen_count;
int32_t g_pen_avg;

TEST(UbspWlanPowerDown, PenaltySamplesAtAWakeUp) {
  EXPECT_EQ(ubsp_wlan_penalty_limit(0), 3u);
  EXPECT_EQ(ubsp_wlan_penalty_limit(1), 3u);
  EXPECT_EQ(ubsp_wlan_penalty_limit(2), 5u);
  EXPECT_EQ(ubsp_wlan_penalty_limit(10), 13u);
  for (const PenaltyCase& c : kPenalty) {
    SCOPED_TRACE(testing::Message() << "li " << c.li << " elapsed " << c.elapsed << " in use " << c.in_use);
    g_pen = &c;
    run_fresh([](sim::Chip&) {},
              [] {
                const uint32_t b = setup_bss();
                out_word(b + UB_LI_TABLE, static_cast<uint16_t>(g_pen->li));
                out_word(b + UB_RSSI_CFG, 20 << 8);
                set_tsf(100 * kBi);
                wr64(b + UB_LAST_BEACON, 10 * kBi);
                wr64(b + UB_LAST_WAKE, (10 + g_pen->elapsed) * kBi);
                out_dword(b + UB_PENALTY, g_pen->in_use);
                ubsp_wlan_enter();
                ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
                g_pen_elapsed = in_dword(b + UB_ELAPSED);
                g_pen_in_use = in_dword(b + UB_PENALTY);
                g_pen_count = in_byte(b + UB_RSSI_COUNT);
                g_pen_avg = 0;
                ubsp_wlan_rssi_average(b, &g_pen_avg);
                ubsp_wlan_exit();  // gives back the crash callback's slot
              });
    EXPECT_EQ(g_pen_elapsed, c.elapsed);
    EXPECT_EQ(g_pen_count, c.samples);
    EXPECT_EQ(g_pen_in_use, c.in_use_after);
    if (c.samples) {
      EXPECT_EQ(g_pen_avg, 7 - 100);  // every penalty sample is a missed interval's 7
    }
  }
}

// Undoing the routing for the software check: the five routing registers are saved,
// bit 9 of 0xFB000000 cleared and bit 14 set, the routed bit cleared; nothing happens
// when the routing is not in force. At exit with the subsystem down the saved
// interrupt enable and route word go back.
uint32_t g_route_saved[5], g_route_before[5], g_route_after, g_route_state, g_route_flags, g_unrouted_flags;
uint32_t g_exit_enable, g_exit_route;

FW_TEST(UbspWlan, UndoingTheRoutingSavesItsRegistersForTheExit) {
  run(chip, [] {
    const uint32_t b = setup_bss();
    (void)b;
    const uint32_t r = ubsp_wlan_record();
    out_dword(r + UW_STATE, UW_STATE_READY);
    ubsp_wlan_undo_routing();
    g_unrouted_flags = in_dword(UW_COUNTERS + UWN_FLAGS);
    out_dword(r + UW_STATE, UW_STATE_ROUTED | UW_STATE_READY);
    const uint32_t regs[5] = {UW_REG_INT_ENABLE, UW_REG_BEACON_PAIRS[1][0], UW_REG_WQ_PAIR[0], UW_REG_ROUTE,
                              UW_REG_BEACON_PAIRS[0][0]};
    out_dword(UW_REG_ROUTE, in_dword(UW_REG_ROUTE) | 1u << 9);
    out_dword(UW_REG_INT_ENABLE, 1u << 12 | 1u << 25);
    // Distinct values in the saved registers and their neighbours.
    out_dword(UW_REG_BEACON_PAIRS[1][0], 0x11);
    out_dword(UW_REG_BEACON_PAIRS[1][1], 0x22);
    out_dword(UW_REG_WQ_PAIR[0], 0x33);
    out_dword(UW_REG_WQ_PAIR[1], 0x44);
    out_dword(UW_REG_BEACON_PAIRS[0][0], 0x55);
    out_dword(UW_REG_BEACON_PAIRS[0][1], 0x66);
    for (uint32_t i = 0; i < 5; ++i) g_route_before[i] = in_dword(regs[i]);
    ubsp_wlan_undo_routing();
    for (uint32_t i = 0; i < 5; ++i) g_route_saved[i] = in_dword(r + UW_ROUTING_SAVE + 4 * i);
    g_route_after = in_dword(UW_REG_ROUTE);
    g_route_state = in_dword(r + UW_STATE);
    g_route_flags = in_dword(UW_COUNTERS + UWN_FLAGS);
    // The exit with the subsystem down puts the saved enable and route word back.
    out_dword(r + UW_STATE, UW_STATE_OFF);
    out_dword(UW_REG_INT_ENABLE, 0);
    ubsp_wlan_exit();
    g_exit_enable = in_dword(UW_REG_INT_ENABLE);
    g_exit_route = in_dword(UW_REG_ROUTE);
  });
  EXPECT_EQ(g_unrouted_flags & 1u << 8, 0u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(g_route_saved[i], g_route_before[i]) << i;
  EXPECT_EQ(g_route_after >> 9 & 1, 0u);
  EXPECT_EQ(g_route_after >> 14 & 1, 1u);
  EXPECT_FALSE(g_route_state & UW_STATE_ROUTED);
  EXPECT_TRUE(g_route_flags & 1u << 8);
  EXPECT_EQ(g_exit_enable, g_route_before[0]);
  EXPECT_EQ(g_exit_route, g_route_before[3]);
}

}  // namespace

// --- Beacon-miss window and timer ---------------------------------------------------------

// Outside a miss sequence each window computation counts a wake-up in listen-state bits
// 17..24, held at the count limit; the bits around the count stay as they were.
TEST(UbspWlanMiss, TheWindowCountsAWakeUpInBits17To24UpToTheCountLimit) {
  struct Row {
    uint32_t count, count_after;
  };
  static const Row rows[] = {{0, 1}, {2, 3}, {9, 10}, {10, 10}};
  static const Row* g_row;
  static uint32_t listen_after;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    g_row = &row;
    run_fresh([](sim::Chip&) {},
              [] {
                const uint32_t b = setup_bss();
                out_dword(b + UB_LISTEN, g_row->count << 17 | UL_MISS_LIMIT | 0x3);
                ubsp_wlan_miss_window(b);
                listen_after = in_dword(b + UB_LISTEN);
              });
    EXPECT_EQ(listen_after >> 17 & 0xFF, row.count_after);
    EXPECT_EQ(listen_after & ~(0xFFu << 17), UL_MISS_LIMIT | 0x3);
  }
}

// Arming the beacon-miss timer at a wake-up: the window + 2000 us (12000 us without a
// reception history), or max(LI, 3) beacon intervals when the miss limit is on and less
// than that remains of it; a limit of 0 is off. The timer leaves the miss sequence (bit 25).
TEST(UbspWlanMiss, TheMissTimeoutIsTheWindowUnlessTheLimitIsNear) {
  struct Row {
    const char* what;
    uint8_t limit;
    uint64_t since_bi;  // beacon intervals since the last beacon
    uint32_t timeout;
  };
  static const Row rows[] = {
      {"limit off", 0, 90, 12000 + 2000},
      {"limit passed", 3, 90, 3 * 20 * 1024},
      {"2 intervals of the limit left", 3, 1, 3 * 20 * 1024},
      {"4 intervals of the limit left", 5, 1, 12000 + 2000},
  };
  static const Row* g_row;
  static uint32_t timeout, listen_after;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_row = &row;
    run_fresh([](sim::Chip&) {},
              [] {
                const uint32_t b = setup_bss();
                ubsp_busy_wait_us(100 * kBi);  // the MAC's TSF runs with virtual time
                const uint64_t last = ubsp_wlan_tsf(b) - g_row->since_bi * kBi;
                wr64(b + UB_LAST_BEACON, last);
                wr64(b + UB_LAST_WAKE, last);
                out_byte(b + UB_MISS_LIMIT, g_row->limit);
                // Already past the limit once: the wake-up goes on to arm the timer.
                out_dword(b + UB_LISTEN, UL_MISS_LIMIT | UL_IN_MISS);
                ubsp_wlan_enter();
                ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
                const uint32_t wake = UW_CONTEXT + UWC_WAKES +
                                      in_dword(UW_COUNTERS + UWN_WAKE_INDEX) % UWC_WAKE_COUNT * UWC_WAKE_BYTES;
                timeout = in_dword(wake + UWW_TIMEOUT);
                listen_after = in_dword(b + UB_LISTEN);
                ubsp_wlan_exit();
              });
    EXPECT_EQ(timeout, row.timeout);
    EXPECT_EQ(listen_after & UL_IN_MISS, 0u);
  }
}

// --- Full reception, RSSI thresholds, packet mode --------------------------------------------

// Full reception on a subsystem that is not ready yet: it waits for the ready register,
// acknowledges with bit 31 of 0xFB080E54, marks the state ready, traces 0x3B and makes the
// next power-down the slow one.
FW_TEST(UbspWlan, FullReceptionMakesTheSubsystemReadyAndTheNextPowerDownSlow) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static uint32_t ack, state, trace, flags;
  constexpr uint32_t kTracePort = 0x0d7c1000;  // a trace base in RAM: the last event stays there
  run(chip, [] {
    const uint32_t b = setup_bss();
    const uint32_t r = ubsp_wlan_record();
    out_dword(ubsp_cmem_alloc(12, UBSP_CMEM_ID_PM_CLOCKS) + 8, kTracePort);
    out_dword(r + UW_STATE, UW_STATE_ROUTED);
    out_dword(UW_REG_READY, 1);
    ubsp_wlan_full_rx(b);
    ack = in_dword(UW_REG_INT_ACK);
    state = in_dword(r + UW_STATE);
    trace = in_dword(kTracePort | 0x80);
    flags = in_dword(UW_COUNTERS + UWN_FLAGS);
  });
  EXPECT_EQ(ack >> 31, 1u);
  EXPECT_EQ(state, UW_STATE_ROUTED | UW_STATE_READY);
  EXPECT_EQ(trace, 0x3Bu << 8 | 0x80);
  EXPECT_EQ(flags & 1, 1u);
}

// An average that crosses no enabled threshold hands nothing back and keeps the
// notification bits.
FW_TEST(UbspWlan, AnRssiAverageCrossingNoThresholdHandsNothingBack) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  static uint8_t reason, notify;
  run(chip, [] {
    const uint32_t b = setup_bss();
    m->set_rssi_dbm(-60);
    for (int i = 0; i < 4; ++i) ubsp_wlan_rssi_add(b, false);
    out_byte(b + UB_THRESHOLDS, static_cast<uint8_t>(-70));      // T1: below it is not crossed
    out_byte(b + UB_THRESHOLDS + 1, static_cast<uint8_t>(-50));  // T2: above it is not crossed
    out_byte(b + UB_NOTIFY, 0x40 | 0x2 | 0x4);
    ubsp_wlan_rssi_check(b);
    reason = in_byte(ubsp_wlan_record() + UW_REASON);
    notify = in_byte(b + UB_NOTIFY);
  });
  EXPECT_EQ(reason, 0);
  EXPECT_EQ(notify, 0x40 | 0x2 | 0x4);
}

// The average divides by min(count, N): a window configured down after four samples of
// 40 (sum 160) divides by the new N (2 gives 80, 1 gives 160); an N of 0 or above the
// ring's 20 entries is read as 20, so the divisor stays the count 4.
FW_TEST(UbspWlan, TheRssiAverageDividesByTheSmallerOfCountAndWindow) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  static const struct {
    uint16_t window;
    int32_t average;
  } cases[] = {{2, 80 - 100}, {1, 160 - 100}, {0, 40 - 100}, {25, 40 - 100}};
  static int32_t average[4];
  static bool known[4];
  run(chip, [] {
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t b = setup_bss();
      m->set_rssi_dbm(-60);
      for (int n = 0; n < 4; ++n) ubsp_wlan_rssi_add(b, false);
      out_word(b + UB_RSSI_CFG, static_cast<uint16_t>(cases[i].window << 8));
      known[i] = ubsp_wlan_rssi_average(b, &average[i]);
    }
  });
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].window);
    EXPECT_TRUE(known[i]);
    EXPECT_EQ(average[i], cases[i].average);
  }
}

// The reception-history entry: bit 31, the consecutive misses in bits 24..27, bit 30 for
// a miss, at the current index.
FW_TEST(UbspWlan, AMissEntersItsConsecutiveMissesInTheHistory) {
  static const uint8_t misses[] = {0, 1, 3, 9, 15};
  static uint32_t entry[5], neighbour[5];
  run(chip, [] {
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t b = setup_bss();
      out_byte(b + UB_HISTORY_INDEX, 7);
      out_byte(b + UB_MISSES, misses[i]);
      ubsp_wlan_history_add(b, true);
      entry[i] = in_dword(b + UB_HISTORY + 4 * 7);
      neighbour[i] = in_dword(b + UB_HISTORY + 4 * 8);
    }
  });
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(static_cast<int>(misses[i]));
    EXPECT_EQ(entry[i], 1u << 31 | 1u << 30 | uint32_t{misses[i]} << 24);
    EXPECT_EQ(neighbour[i], 0u);
  }
}

// The early-wake check at a wake-up (lead 1000 us): with more than 14 late entries,
// more than 4 parsed beacons and bit 8 clear, k = 3, 2, 1 in turn: the smallest on-time
// offset of the entries with k misses is at most k x lead, or above it by less than the
// longest air time: early offset k x lead, countdown 1, parsed count 0, bit 8 set.
namespace {
struct EarlyCase {
  const char* name;
  uint32_t late;
  uint8_t parsed;
  bool bit8;
  uint32_t air;
  std::vector<uint32_t> entries;  // {misses << 24 | offset}, all on time
  uint32_t offset;                // 0: no early wake-up
};
const EarlyCase kEarly[] = {
    {"k = 3 too late, k = 2 fits with its smallest", 15, 5, false, 0,
     {3u << 24 | 9000, 2u << 24 | 1500, 2u << 24 | 2600}, 2000},
    {"k = 2 too late, k = 1 fits", 15, 5, false, 0, {2u << 24 | 5000, 1u << 24 | 500}, 1000},
    {"above k x lead by less than the air time", 15, 5, false, 400, {2u << 24 | 2300}, 2000},
    {"above k x lead by the air time", 15, 5, false, 300, {2u << 24 | 2300}, 0},
    {"14 late entries", 14, 5, false, 0, {2u << 24 | 1500}, 0},
    {"4 parsed beacons", 15, 4, false, 0, {2u << 24 | 1500}, 0},
    {"bit 8 already set", 15, 5, true, 0, {2u << 24 | 1500}, 0},
};
const EarlyCase* g_early;

void early_case(sim::Chip& chip) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static uint32_t offset, listen_state;
  static uint8_t countdown, parsed;
  run(chip, [] {
    const EarlyCase& c = *g_early;
    const uint32_t b = setup_bss();
    out_word(b + UB_FLAGS, 1 | 1u << 4);
    out_byte(b + UB_COUNTDOWN, 50);
    out_byte(b + UB_PARSED, c.parsed);
    out_dword(b + UB_AIR_TIME, c.air);
    if (c.bit8) out_dword(b + UB_LISTEN, UL_EARLY);
    out_dword(b + UB_SLOT_WORD, 1u << 25);
    uint32_t at = 2;  // the window's computation clears the entry after the index first
    // The last late entry has one miss and a small offset: a late entry's offset is not taken.
    for (uint32_t i = 0; i < c.late; ++i)
      out_dword(b + UB_HISTORY + 4 * at++, 1u << 31 | 1u << 30 | (i + 1 == c.late ? 1u << 24 | 100 : 0));
    for (uint32_t e : c.entries) out_dword(b + UB_HISTORY + 4 * at++, 1u << 31 | e);
    enter_with_an_expired_entry();
    offset = in_dword(b + UB_EARLY_OFFSET);
    listen_state = in_dword(b + UB_LISTEN);
    countdown = in_byte(b + UB_COUNTDOWN);
    parsed = in_byte(b + UB_PARSED);
  });
  const EarlyCase& c = *g_early;
  EXPECT_EQ(offset, c.offset);
  if (c.offset) {
    EXPECT_TRUE(listen_state & UL_EARLY);
    EXPECT_EQ(countdown, 1);
    EXPECT_EQ(parsed, 0);
  } else {
    EXPECT_EQ(listen_state & UL_EARLY, c.bit8 ? UL_EARLY : 0u);
    EXPECT_EQ(parsed, c.parsed);
  }
}
}  // namespace

TEST(UbspWlanEarly, TheCheckTakesTheLargestMissCountWhoseSmallestOffsetFits) {
  for (const EarlyCase& c : kEarly) {
    SCOPED_TRACE(c.name);
    g_early = &c;
    sim::testing::run_isolated(&early_case);
  }
}

// A wake-up puts the buffer manager into low-power packet mode: eleven work-queue
// registers from 0xFB080014 are saved and idled, the word after them is not touched;
// the exit restores the eleven and the normal packet mode.
TEST(UbspWlanPowerDown, LowPowerPacketModeSavesAndRestoresElevenWorkQueueRegisters) {
  static uint32_t during[12], after[12], mode_during, mode_after;
  run_fresh([](sim::Chip&) {},
            [] {
              const uint32_t b = setup_bss();
              set_tsf(100 * kBi);
              wr64(b + UB_LAST_BEACON, 99 * kBi);
              for (uint32_t i = 0; i < 12; ++i) out_dword(UW_REG_WQ_CFG + 4 * i, 0x100 + i);
              ubsp_wlan_enter();
              ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
              mode_during = in_dword(UW_REG_PKT_MODE);
              for (uint32_t i = 0; i < 12; ++i) during[i] = in_dword(UW_REG_WQ_CFG + 4 * i);
              ubsp_wlan_exit();
              mode_after = in_dword(UW_REG_PKT_MODE);
              for (uint32_t i = 0; i < 12; ++i) after[i] = in_dword(UW_REG_WQ_CFG + 4 * i);
            });
  EXPECT_EQ(mode_during, 0x155555u);
  EXPECT_EQ(mode_after, 0xD52u);
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(during[i], i < 11 ? 0u : 0x100 + i) << i;
    EXPECT_EQ(after[i], 0x100 + i) << i;
  }
}

// A TBTT whose beacon never comes: the miss timer's callback counts the miss, clears
// the awaited bit, enters n = elapsed - (byte 0x13C) misses in the reception ring (a
// signed 8-bit difference; below 1: one, and byte 0x13C = 1), reloads the beacon-filter
// countdown of a BSS in full reception, widens the window by lead / 1024 + 2 TU, counts
// the consecutive miss (up to 0xFF), marks the BSS missed and keeps early termination
// off for it. The last beacon is 3.5 intervals back: elapsed is 3.
namespace {
struct MissCase {
  const char* name;
  uint8_t since_before;  // byte 0x13C before the miss
  uint8_t misses_before;
  uint16_t lead;         // wake-up lead, us: the next target moves back by misses x lead
  uint8_t window_before; // the window once the miss timer is armed (0: as armed, 20 TU)
  bool countdown, full_rx;  // the countdown in use (reload 7), full reception on
  uint32_t n;            // misses entered in the ring
  uint8_t since_after, misses_after, window_after;
};
const MissCase kMissCases[] = {
    {"three intervals since none counted", 0, 0, 2048, 0, false, false, 3, 3, 1, 20 + 2 + 2},
    {"one interval more than counted", 2, 4, 1000, 0, false, false, 1, 3, 5, 22},
    {"fewer intervals than counted: one", 10, 0, 1000, 0, false, false, 1, 1, 1, 22},
    {"the difference wraps as a signed byte", 200, 0, 1000, 0, false, false, 20, 3, 1, 22},  // 3 - 200 = +59
    {"the consecutive misses stay at 0xFF", 0, 0xFF, 0, 0, false, false, 3, 3, 0xFF, 22},
    {"the window stays at 0xFF", 0, 0, 1000, 0xFE, false, false, 3, 3, 1, 0xFF},
    {"the countdown alone reloads nothing", 0, 0, 1000, 0, true, false, 3, 3, 1, 22},
    {"full reception ends and the countdown reloads", 0, 0, 1000, 0, true, true, 3, 3, 1, 22},
};
struct MissSeen {
  uint32_t since, ring[20], ring_index, misses, window, listen, bet_off, awaited, handling, context_misses,
      countdown, restarts, history, wake_index;
  uint64_t target;
};
MissSeen g_miss;
const MissCase* g_miss_case;

void miss_once() {
  const uint32_t b = setup_bss();
  const uint32_t r = ubsp_wlan_record();
  const MissCase& c = *g_miss_case;
  out_dword(UW_REG_BEACON_PAIRS[1][0], 0);
  out_dword(b + UB_SLOT_WORD, 1u << 25);
  out_byte(b + UB_SINCE_MISS, c.since_before);
  out_byte(b + UB_MISSES, c.misses_before);
  out_word(b + UB_LEAD, c.lead);
  if (c.countdown) {
    out_word(b + UB_FLAGS, 1 | 1u << 4);
    out_byte(b + UB_COUNTDOWN, 50);
    out_word(b + UB_CD_RELOAD, 7);
    out_byte(b + UB_RESTARTS, 3);
  }
  enter_with_an_expired_entry();
  if (c.full_rx) out_dword(b + UB_LISTEN, in_dword(b + UB_LISTEN) | UL_FULL_RX);
  if (c.window_before) out_byte(b + UB_WINDOW, c.window_before);
  ubsp_busy_wait_us(60000);  // past the miss timeout (window + 2 ms)
  wr64(b + UB_LAST_BEACON, rd64(kTsf) - 3 * kBi - kBi / 2);
  ubsp_timers_process(0);
  g_miss.since = in_byte(b + UB_SINCE_MISS);
  for (uint32_t i = 0; i < 20; ++i) g_miss.ring[i] = in_byte(b + UB_RING + 2 * i) | in_byte(b + UB_RING + 2 * i + 1) << 8;
  g_miss.ring_index = in_byte(b + UB_RING_INDEX);
  g_miss.misses = in_byte(b + UB_MISSES);
  g_miss.window = in_byte(b + UB_WINDOW);
  g_miss.listen = in_dword(b + UB_LISTEN);
  g_miss.bet_off = in_word(r + UW_BET_OFF);
  g_miss.awaited = in_word(r + UW_AWAITED);
  g_miss.handling = in_word(r + UW_HANDLING);
  g_miss.context_misses = in_dword(UW_CONTEXT + UWC_MISSES);
  g_miss.countdown = in_byte(b + UB_COUNTDOWN);
  g_miss.restarts = in_byte(b + UB_RESTARTS);
  g_miss.history = in_dword(b + UB_HISTORY + 4 * in_byte(b + UB_HISTORY_INDEX));
  g_miss.wake_index = in_dword(UW_COUNTERS + UWN_WAKE_INDEX);
  g_miss.target = rd64(b + UB_TARGET);
  ubsp_err_deregister_cb(ubsp_wlan_CrashHandler);  // the entry's; no exit follows here
}
}  // namespace

TEST(UbspWlanMiss, AMissedBeaconFillsTheRingWidensTheWindowAndCountsIt) {
  for (const MissCase& c : kMissCases) {
    SCOPED_TRACE(c.name);
    g_miss_case = &c;
    g_miss = {};
    run_fresh([](sim::Chip&) {}, miss_once);
    EXPECT_EQ(g_miss.since, c.since_after);
    // Ring index 0 at the start: the misses go to entries 1..n, the ring holding 20.
    for (uint32_t i = 1; i <= c.n; ++i) EXPECT_EQ(g_miss.ring[i % 20], 1u | 8u << 8) << i;
    if (c.n < 19) {
      EXPECT_EQ(g_miss.ring[c.n + 1], 0u);
    }
    EXPECT_EQ(g_miss.ring_index, c.n % 20);
    EXPECT_EQ(g_miss.context_misses, 1u);
    EXPECT_EQ(g_miss.misses, c.misses_after);
    EXPECT_EQ(g_miss.window, c.window_after);
    EXPECT_EQ(g_miss.history, 1u << 31 | 1u << 30 | (c.misses_before & 0xFu) << 24);
    EXPECT_TRUE(g_miss.listen & UL_IN_MISS);
    EXPECT_EQ(g_miss.bet_off, 1u);
    EXPECT_EQ(g_miss.awaited, 0u);
    EXPECT_EQ(g_miss.handling, 0u) << "the power-down step ends the handling";
    EXPECT_EQ(g_miss.wake_index, 1u) << "the wake-up's end is recorded";
    // Re-armed on the TBTT grid (reference one interval, listen interval 1), moved
    // back by the consecutive misses times the lead.
    EXPECT_EQ((g_miss.target + uint64_t{g_miss.misses} * c.lead) % kBi, 0u);
    EXPECT_EQ(g_miss.listen & UL_FULL_RX, 0u);
    if (c.countdown) {
      EXPECT_EQ(g_miss.countdown, c.full_rx ? 7u : 49u);
      EXPECT_EQ(g_miss.restarts, c.full_rx ? 4u : 3u);
    } else {
      EXPECT_EQ(g_miss.restarts, 0u);
    }
  }
}

// With the record's miss check on, a miss count above its limit is fatal; at the limit
// it is not.
namespace {
struct MissCheckCase {
  uint32_t limit;
  bool fatal;
};
const MissCheckCase kMissChecks[] = {{0, true}, {1, false}};
uint32_t g_check_limit;
}  // namespace

TEST(UbspWlanMiss, AMissAboveTheCheckedLimitIsFatal) {
  for (const MissCheckCase& c : kMissChecks) {
    SCOPED_TRACE(c.limit);
    g_check_limit = c.limit;
    sim::Chip chip;
    sim::LpMacModel mac(chip, kTsf, 20);
    boot_scenario(chip, [] {
      const uint32_t b = setup_bss();
      const uint32_t r = ubsp_wlan_record();
      out_byte(r + UW_MISS_CHECK, 1);
      out_dword(r + UW_MISS_CHECK_LIMIT, g_check_limit);
      out_dword(b + UB_SLOT_WORD, 1u << 25);
      enter_with_an_expired_entry();
      ubsp_busy_wait_us(60000);
      ubsp_timers_process(0);
    });
    if (!c.fatal) {
      EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
      continue;
    }
    ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
    EXPECT_EQ(chip.halt().message, "BMISS count reached: Set value: %d, bmisscnt %d");
    EXPECT_EQ(chip.halt().line, 562u);
    EXPECT_EQ(chip.halt().args[0], 0u);
    EXPECT_EQ(chip.halt().args[1], 1u);
    EXPECT_EQ(chip.halt().args[2], 0u);
  }
}

namespace {
struct RssiCase {
  const char* what;
  int8_t t1, t2, t3;
  uint8_t cfg;     // notification bits (bit 6: the check is on)
  uint8_t notify;  // what crosses
};
// An average of -60 dBm against the second and third thresholds, each direction alone
// and both at once.
const RssiCase kRssiCases[] = {
    {"above T2", -50, -65, -40, 0x40 | 0x04, 0x04},
    {"below T3", -70, -50, -55, 0x40 | 0x20, 0x20},
    {"above T2 and below T3", -70, -65, -55, 0x40 | 0x04 | 0x20 | 0x08, 0x24},
};
const RssiCase* g_rssi;
}  // namespace

// Each crossed threshold's bit is cleared from the notification configuration and
// reported with the hand-back (reason 4): the negated average beside the BSS index,
// the three thresholds and the crossed bits in the second parameter.
FW_TEST(UbspWlan, TheSecondAndThirdRssiThresholdsHandBackWhenCrossed) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  for (const RssiCase& c : kRssiCases) {
    SCOPED_TRACE(c.what);
    g_rssi = &c;
    static uint8_t reason, notify;
    static uint32_t p1, p2;
    run(chip, [] {
      const uint32_t b = setup_bss();
      m->set_rssi_dbm(-60);
      for (int i = 0; i < 4; ++i) ubsp_wlan_rssi_add(b, false);
      out_byte(b + UB_THRESHOLDS, static_cast<uint8_t>(g_rssi->t1));
      out_byte(b + UB_THRESHOLDS + 1, static_cast<uint8_t>(g_rssi->t2));
      out_byte(b + UB_THRESHOLDS + 2, static_cast<uint8_t>(g_rssi->t3));
      out_byte(b + UB_NOTIFY, g_rssi->cfg);
      ubsp_wlan_rssi_check(b);
      reason = in_byte(ubsp_wlan_record() + UW_REASON);
      notify = in_byte(b + UB_NOTIFY);
      p1 = in_dword(ubsp_wlan_record() + UW_PARAM1);
      p2 = in_dword(ubsp_wlan_record() + UW_PARAM2);
    });
    EXPECT_EQ(reason, UW_REASON_RSSI);
    EXPECT_EQ(notify, c.cfg & ~c.notify);
    EXPECT_EQ(p1, 60u << 8);
    EXPECT_EQ(p2, uint32_t{uint8_t(c.t1)} | uint32_t{uint8_t(c.t2)} << 8 | uint32_t{uint8_t(c.t3)} << 16 |
                      uint32_t{c.notify} << 24);
  }
}

namespace {
struct MacBeaconSeen {
  uint8_t misses, since_miss;
  uint32_t listen_count, handled, ctx_handled, event_number;
  uint8_t ring_used, ring_level;
  uint64_t last_beacon, tsf_before, tsf_after;
  uint32_t penalty, penalty_limit;
  int32_t avg;
  bool have_avg;
  std::vector<uint32_t> codes;
};
MacBeaconSeen g_mac_beacon;
}  // namespace

// A beacon the MAC decoded itself: its time is kept, the penalty and the miss counters
// start again, the listen word's beacon count (bits 9..16) and both handled counts go
// up by one, and the level the MAC measured (bits 16..23 of the TSF control, dBm + 100)
// is the one sample of the RSSI average and the level ring's newest entry. The WLAN progress shows 0x9D (handled by
// the MAC), not 0x9E (for the host).
TEST(UbspWlanBeacon, ABeaconHandledByTheMacCountsAndRecordsItsLevel) {
  g_mac_beacon = {};
  sim::Chip chip2;
  sim::LpMacModel mac(chip2, kTsf, 20);
  mac.set_rssi_dbm(-55);
  mac.push(B::Handled);
  chip2.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t) {
    g_mac_beacon.codes.push_back(sim::Chip::current().memory().hw_value(sim::kBootProgress) >> 1 & 0xff);
  };
  boot_scenario(chip2, [] {
    const uint32_t b = setup_bss();
    ubsp_wlan_enter();
    out_byte(b + UB_MISSES, 3);
    out_byte(b + UB_SINCE_MISS, 2);
    out_dword(b + UB_LISTEN, (in_dword(b + UB_LISTEN) & ~(0xFFu << 9)) | 5u << 9);
    out_dword(b + UB_HANDLED, 7);
    const uint32_t ctx = UW_CONTEXT + (in_word(b + UB_FLAGS) >> 1 & 7) * 0xCD0;
    out_dword(ctx + UWC_HANDLED, 1);
    wr64(b + UB_LAST_BEACON, 0);
    out_dword(b + UB_PENALTY, 0xDEAD);
    set_tsf(50 * kBi - 3000);
    ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
    (void)hw_wait([](void*) { return in_dword(UW_REG_INT_STATUS) != 0; }, nullptr, 100, 10000);
    g_mac_beacon.codes.clear();
    g_mac_beacon.tsf_before = ubsp_wlan_tsf(b);
    ubsp_wlan_irq(0);
    g_mac_beacon.tsf_after = ubsp_wlan_tsf(b);
    g_mac_beacon.last_beacon = rd64(b + UB_LAST_BEACON);
    g_mac_beacon.penalty = in_dword(b + UB_PENALTY);
    g_mac_beacon.penalty_limit = ubsp_wlan_penalty_limit(ubsp_wlan_listen_interval(b));
    g_mac_beacon.misses = in_byte(b + UB_MISSES);
    g_mac_beacon.since_miss = in_byte(b + UB_SINCE_MISS);
    g_mac_beacon.listen_count = in_dword(b + UB_LISTEN) >> 9 & 0xFF;
    g_mac_beacon.handled = in_dword(b + UB_HANDLED);
    g_mac_beacon.ctx_handled = in_dword(ctx + UWC_HANDLED);
    g_mac_beacon.have_avg = ubsp_wlan_rssi_average(b, &g_mac_beacon.avg);
    const uint32_t i = in_byte(b + UB_RING_INDEX);
    g_mac_beacon.ring_used = in_byte(b + UB_RING + 2 * i);
    g_mac_beacon.ring_level = in_byte(b + UB_RING + 2 * i + 1);
    ubsp_err_deregister_cb(ubsp_wlan_CrashHandler);
  });
  ASSERT_EQ(chip2.run_until_idle(), sim::Core::Stop::Off) << chip2.halt().message;
  EXPECT_EQ(g_mac_beacon.misses, 0);
  EXPECT_EQ(g_mac_beacon.since_miss, 0);
  EXPECT_EQ(g_mac_beacon.listen_count, 6u);
  EXPECT_EQ(g_mac_beacon.handled, 8u);
  EXPECT_GE(g_mac_beacon.last_beacon, g_mac_beacon.tsf_before) << "the beacon's time is its TSF";
  EXPECT_LE(g_mac_beacon.last_beacon, g_mac_beacon.tsf_after);
  EXPECT_EQ(g_mac_beacon.penalty, g_mac_beacon.penalty_limit) << "the penalty starts again at its limit";
  EXPECT_EQ(g_mac_beacon.ctx_handled, 2u);
  ASSERT_TRUE(g_mac_beacon.have_avg);
  EXPECT_EQ(g_mac_beacon.avg, -55);
  EXPECT_EQ(g_mac_beacon.ring_used, 1);
  EXPECT_EQ(g_mac_beacon.ring_level, -55 + 100) << "the newest entry of the level ring";
  const auto& codes = g_mac_beacon.codes;
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0x9Du), codes.end());
  EXPECT_EQ(std::find(codes.begin(), codes.end(), 0x9Eu), codes.end());
}

// A whole beacon taken from the receive work queue is kept in the reception history:
// kind 3 with the frame control's type (0, management) and subtype (8, beacon) and the
// time it was taken; the index moves on past it.
TEST(UbspWlanBeacon, AFrameFromTheWorkQueueIsKeptInTheReceptionHistory) {
  sim::Chip chip2;
  sim::LpMacModel mac(chip2, kTsf, 20);
  mac.push_frame(kBeaconPlain);
  struct Entry {
    uint8_t kind, a, b;
    uint64_t at;
  };
  static std::vector<Entry> entries;
  static uint64_t before, after;
  entries.clear();
  boot_scenario(chip2, [] {
    const uint32_t b = setup_bss();
    out_word(b + UB_FLAGS, 1 | 1u << 4);  // the countdown runs out: full reception
    ubsp_wlan_enter();
    out_dword(UW_COUNTERS + UWN_RX_INDEX, 3);  // entries 0..2 were taken before
    set_tsf(50 * kBi - 3000);
    ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
    (void)hw_wait([](void*) { return in_dword(UW_REG_INT_STATUS) != 0; }, nullptr, 100, 10000);
    before = ubsp_now();
    ubsp_wlan_irq(0);
    after = ubsp_now();
    const uint32_t n = in_dword(UW_COUNTERS + UWN_RX_INDEX);
    for (uint32_t i = 3; i < n && i < 50; ++i) {
      const uint32_t e = UW_RX_HISTORY + 16 * i;
      entries.push_back({in_byte(e), in_byte(e + 1), in_byte(e + 2),
                         uint64_t{in_dword(e + 12)} << 32 | in_dword(e + 8)});
    }
    ubsp_err_deregister_cb(ubsp_wlan_CrashHandler);
  });
  ASSERT_EQ(chip2.run_until_idle(), sim::Core::Stop::Off) << chip2.halt().message;
  ASSERT_FALSE(entries.empty());
  const Entry& last = entries.back();
  EXPECT_EQ(last.kind, 3);
  EXPECT_EQ(last.a, 0);
  EXPECT_EQ(last.b, 8);
  EXPECT_GE(last.at, before);
  EXPECT_LE(last.at, after);
}

// The reception history holds 50 entries: the index wraps from 49 to 0, and an index
// left at 50 or more writes the entry it names modulo 50.
namespace {
struct RxRun {
  uint32_t after, handling;
  uint8_t kind[50], subtype[50];
};
RxRun g_rx_run;
uint32_t g_rx_start;
RxRun rx_run(uint32_t start) {
  sim::Chip chip2;
  sim::LpMacModel mac(chip2, kTsf, 20);
  mac.push_frame(kBeaconPlain);
  g_rx_start = start;
  g_rx_run = {};
  boot_scenario(chip2, [] {
    const uint32_t b = setup_bss();
    out_word(b + UB_FLAGS, 1 | 1u << 4);  // full reception
    ubsp_wlan_enter();
    out_dword(UW_COUNTERS + UWN_RX_INDEX, g_rx_start);
    out_word(ubsp_wlan_record() + UW_HANDLING, 0x4);  // another BSS's wake-up in hand
    set_tsf(50 * kBi - 3000);
    ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
    (void)hw_wait([](void*) { return in_dword(UW_REG_INT_STATUS) != 0; }, nullptr, 100, 10000);
    ubsp_wlan_irq(0);
    g_rx_run.after = in_dword(UW_COUNTERS + UWN_RX_INDEX);
    g_rx_run.handling = in_word(ubsp_wlan_record() + UW_HANDLING);
    for (uint32_t i = 0; i < 50; ++i) {
      g_rx_run.kind[i] = in_byte(UW_RX_HISTORY + 16 * i);
      g_rx_run.subtype[i] = in_byte(UW_RX_HISTORY + 16 * i + 2);
    }
    ubsp_err_deregister_cb(ubsp_wlan_CrashHandler);
  });
  EXPECT_EQ(chip2.run_until_idle(), sim::Core::Stop::Off) << chip2.halt().message;
  return g_rx_run;
}
}  // namespace

TEST(UbspWlanBeacon, TheReceptionHistoryWrapsAtFiftyEntries) {
  const RxRun first = rx_run(3);
  ASSERT_GT(first.after, 3u);
  const uint32_t k = first.after - 3;  // the entries one wake-up writes
  ASSERT_LT(k, 50u);
  EXPECT_EQ(first.kind[first.after - 1], 3);
  EXPECT_EQ(first.subtype[first.after - 1], 8) << "the beacon last";
  EXPECT_EQ(first.handling, 0x4u) << "the wake-up takes and releases only its own BSS's bit";
  const RxRun wrapped = rx_run(50 - k);
  EXPECT_EQ(wrapped.after, 0u);
  EXPECT_EQ(wrapped.kind[49], 3);
  EXPECT_EQ(wrapped.subtype[49], 8);
  const RxRun past = rx_run(50);
  EXPECT_EQ(past.after, k);
  for (uint32_t i = 0; i < k; ++i) EXPECT_EQ(past.kind[i], 3) << i;
  EXPECT_EQ(past.subtype[k - 1], 8);
}

// After the software check of a beacon whose interval changed (a change: 0x10): the
// restart count starts again, the frame filter's bit 21 is set, the countdown is 1 so
// that the next wake-up receives in full again, and an early entry whose parse count is
// at its 0xFF ceiling stays there and leaves the early state, as one whose count
// passes 10 does.
FW_TEST(UbspWlanBeacon, AChangedBeaconResetsTheRestartsAndTheCountdown) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  static uint32_t result, filter, listen, early_after[2];
  static uint8_t restarts, countdown, parsed;
  run(chip, [] {
    const uint32_t b = setup_bss();
    set_tsf(50 * kBi + 500);
    out_word(b + UB_BI_SEEN, 40);  // the beacon has another interval
    out_dword(b + UB_LISTEN, UL_FULL_RX | UL_EARLY);
    out_byte(b + UB_RESTARTS, 3);
    out_byte(b + UB_COUNTDOWN, 9);
    out_byte(b + UB_PARSED, 0xFF);
    out_dword(UW_REG_FILTER, in_dword(UW_REG_FILTER) & ~(1u << 21));
    m->inject(kBeaconPlain);
    result = ubsp_wlan_sw_beacon_check(b, in_dword(UW_REG_DPU_QUEUE), 7);
    in_dword(UW_REG_DPU_POP);
    filter = in_dword(UW_REG_FILTER);
    listen = in_dword(b + UB_LISTEN);
    restarts = in_byte(b + UB_RESTARTS);
    countdown = in_byte(b + UB_COUNTDOWN);
    parsed = in_byte(b + UB_PARSED);
    // The early state ends once the count passes 10: at 10 it stays, at 11 it ends.
    for (uint32_t i = 0; i < 2; ++i) {
      out_dword(b + UB_LISTEN, UL_FULL_RX | UL_EARLY);
      out_byte(b + UB_PARSED, static_cast<uint8_t>(9 + i));
      m->inject(kBeaconPlain);
      ubsp_wlan_sw_beacon_check(b, in_dword(UW_REG_DPU_QUEUE), 7);
      in_dword(UW_REG_DPU_POP);
      early_after[i] = in_dword(b + UB_LISTEN) & UL_EARLY;
    }
  });
  EXPECT_NE(early_after[0], 0u) << "a count of 10";
  EXPECT_EQ(early_after[1], 0u) << "a count of 11";
  EXPECT_EQ(result, 0x10u);
  EXPECT_EQ(restarts, 0);
  EXPECT_TRUE(filter >> 21 & 1);
  EXPECT_EQ(countdown, 1);
  EXPECT_EQ(parsed, 0xFF);
  EXPECT_EQ(listen & UL_EARLY, 0u);
}

// No average without samples, nor from a sum of 0 (every sample at -100 dBm): the
// caller's value is left as it was.
FW_TEST(UbspWlan, NoRssiAverageWithoutSamplesOrFromASumOfZero) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  static bool none, zero;
  static int32_t avg_none, avg_zero;
  avg_none = avg_zero = 7;
  run(chip, [] {
    const uint32_t b = setup_bss();
    none = ubsp_wlan_rssi_average(b, &avg_none);
    m->set_rssi_dbm(-100);
    ubsp_wlan_rssi_add(b, false);
    zero = ubsp_wlan_rssi_average(b, &avg_zero);
  });
  EXPECT_FALSE(none);
  EXPECT_FALSE(zero);
  EXPECT_EQ(avg_none, 7);
  EXPECT_EQ(avg_zero, 7);
}

// In a miss sequence without a reception history the window is 12000 us plus
// (wake-up lead + 5000) x the consecutive misses, within the window byte x 1024 and
// at least the minimum byte x 1024.
TEST(UbspWlanMiss, AMissSequenceWidensTheWindowByTheLeadAndTheMisses) {
  struct Row {
    uint16_t lead;
    uint8_t misses, window, minimum;
    uint32_t expected;
  };
  static const Row rows[] = {
      {1000, 2, 0xFF, 0, 12000 + 6000 * 2},
      {0, 1, 0xFF, 0, 12000 + 5000},
      {1000, 2, 20, 0, 20 * 1024},
      {0, 0, 0xFF, 15, 15 * 1024},
  };
  static const Row* g_row;
  static uint32_t window;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    g_row = &row;
    run_fresh([](sim::Chip&) {},
              [] {
                const uint32_t b = setup_bss();
                out_dword(b + UB_LISTEN, UL_IN_MISS);
                out_word(b + UB_LEAD, g_row->lead);
                out_byte(b + UB_MISSES, g_row->misses);
                out_byte(b + UB_WINDOW, g_row->window);
                out_byte(b + UB_WINDOW_MIN, g_row->minimum);
                window = ubsp_wlan_miss_window(b);
              });
    EXPECT_EQ(window, row.expected);
  }
}

// The monitored byte may be any of an entry's four: here the second (the first lies
// past the element), with its own stored value, seen flag and (empty) mask.
FW_TEST(UbspWlanBeacon, AMonitoredByteInTheEntrysSecondPlaceKeepsItsOwnValue) {
  static uint32_t res[3];
  static uint8_t value, seen;
  run(chip, [] {
    const uint32_t b = setup_bss();
    out_byte(b + UB_MON_BITMAP + 42 / 8, 1u << (42 % 8));
    out_byte(b + UB_EXPECT_BITMAP + 42 / 8, 1u << (42 % 8));
    out_word(b + UB_MON_COUNT, 1);
    const uint32_t e = b + UB_MON_ENTRIES;
    out_byte(e, 42);
    out_byte(e + 1, 2);
    out_byte(e + 2, 9);  // past the element
    out_byte(e + 3, 0);  // the ERP byte
    uint32_t ec;
    auto parse = [&](const std::vector<uint8_t>& f) { return ubsp_wlan_beacon_parse(b, f.data(), static_cast<uint32_t>(f.size()), &ec); };
    res[0] = parse(kBeaconErp4);
    value = in_byte(e + 7);
    seen = in_byte(e + 15);
    res[1] = parse(kBeaconErp4);
    res[2] = parse(kBeaconErp0);
  });
  EXPECT_EQ(value, 0x04);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(res[0], 0u);
  EXPECT_EQ(res[1], 0u);
  EXPECT_EQ(res[2], 0x10u);
}

// The miss window's estimate is the largest reception offset of the history once it
// holds more than 39 good entries (received, not late, with no misses or more than
// three before them), else 12000 us; then bounded by the window and its minimum.
TEST(UbspWlanMiss, TheWindowEstimateIsTheLargestOffsetOfFortyGoodEntries) {
  struct Row {
    const char* what;
    uint32_t entries, misses;
    bool late;
    uint32_t window;
  };
  static const Row rows[] = {
      {"40 entries without misses", 40, 0, false, 9000},
      {"40 entries after 4 misses each", 40, 4, false, 9000},
      {"40 entries after 3 misses each", 40, 3, false, 12000},
      {"40 entries after 1 miss each", 40, 1, false, 12000},
      {"40 late entries", 40, 0, true, 12000},
      {"39 good entries", 39, 0, false, 12000},
  };
  static const Row* g_row;
  static uint32_t window;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_row = &row;
    run_fresh([](sim::Chip&) {},
              [] {
                const uint32_t b = setup_bss();
                out_byte(b + UB_HISTORY_INDEX, 49);  // the window clears entry 0 first
                for (uint32_t i = 1; i <= g_row->entries; ++i) {
                  const uint32_t offset = i == 7 ? 9000 : 6000 + i;
                  out_dword(b + UB_HISTORY + 4 * i, 1u << 31 | (g_row->late ? 1u << 30 : 0) |
                                                        g_row->misses << 24 | offset);
                }
                window = ubsp_wlan_miss_window(b);
              });
    EXPECT_EQ(window, row.window);
  }
}

// The software check keeps the longest beacon air time seen: the frame's length x 8 us
// at rate class 0 or 1 (1 Mb/s), a sixth of that above; a shorter one leaves it.
FW_TEST(UbspWlanBeacon, TheSoftwareCheckKeepsTheLongestAirTime) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  struct Row {
    uint8_t rate_class;
    uint32_t before;
  };
  static const Row rows[] = {{0, 0}, {1, 0}, {2, 0}, {0, 0xFFFFF}};
  constexpr uint32_t kRows = sizeof rows / sizeof rows[0];
  static uint32_t length[kRows], air[kRows];
  run(chip, [] {
    for (uint32_t i = 0; i < kRows; ++i) {
      const uint32_t b = setup_bss();
      set_tsf(50 * kBi + 500);
      out_byte(b + UB_RATE_CLASS, rows[i].rate_class);
      out_dword(b + UB_AIR_TIME, rows[i].before);
      m->inject(kBeaconPlain);
      const uint32_t buffer = in_dword(UW_REG_DPU_QUEUE);
      length[i] = in_word(UW_RXBUF_BASE + buffer * UW_RXBUF_BYTES + 4);
      ubsp_wlan_sw_beacon_check(b, buffer, 7);
      in_dword(UW_REG_DPU_POP);
      air[i] = in_dword(b + UB_AIR_TIME);
    }
  });
  for (uint32_t i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(length[i], kBeaconPlain.size());
    const uint32_t want = rows[i].before ? rows[i].before
                          : rows[i].rate_class <= 1 ? length[i] * 8 : length[i] * 8 / 6;
    EXPECT_EQ(air[i], want);
  }
}

// A release waits (bounded) for room in the release FIFO: below 16 entries the buffer
// goes to it at once; a FIFO that stays at 16 is fatal with the buffer's number.
namespace {
uint32_t g_release_level;
}  // namespace

TEST(UbspWlanRelease, TheReleaseWaitsForRoomOrIsFatal) {
  for (uint32_t level : {15u, 16u}) {
    SCOPED_TRACE(level);
    g_release_level = level;
    sim::testing::run_isolated([](sim::Chip& chip2) {
      chip2.memory().reg(UW_REG_RELEASE_LEVEL).compute = [] { return g_release_level; };
      boot_scenario(chip2, [] { ubsp_wlan_release(9); });
      if (g_release_level < 16) {
        EXPECT_EQ(chip2.run_until_idle(), sim::Core::Stop::Off) << chip2.halt().message;
        return;
      }
      ASSERT_EQ(chip2.run_until_idle(), sim::Core::Stop::Halted);
      EXPECT_EQ(chip2.halt().message, "UW:release FIFO full for buffer %d");
      EXPECT_EQ(chip2.halt().args[0], 9u);
    });
  }
}

// Each wake-up counts towards the RSSI check period (the low byte of the RSSI
// configuration): the count that reaches the period runs the check and starts again
// at 0; a period of 0 never runs it and the count goes on.
TEST(UbspWlan, TheRssiCheckPeriodCountsTheWakeUps) {
  struct Row {
    uint8_t period;
    uint32_t before, after;
  };
  static const Row rows[] = {{3, 1, 2}, {3, 2, 0}, {3, 5, 0}, {0, 7, 8}};
  static const Row* g_row;
  static uint32_t count;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "period " << int(row.period) << ", count " << row.before);
    g_row = &row;
    sim::Chip chip2;
    sim::LpMacModel mac(chip2, kTsf, 20);
    mac.push(sim::LpMacModel::Beacon::Handled);
    boot_scenario(chip2, [] {
      const uint32_t b = setup_bss();
      out_word(b + UB_RSSI_CFG, static_cast<uint16_t>(4 << 8 | g_row->period));
      ubsp_wlan_enter();
      out_dword(UW_COUNTERS + 36, g_row->before);
      set_tsf(50 * kBi - 3000);
      ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
      count = in_dword(UW_COUNTERS + 36);
      ubsp_err_deregister_cb(ubsp_wlan_CrashHandler);
    });
    ASSERT_EQ(chip2.run_until_idle(), sim::Core::Stop::Off) << chip2.halt().message;
    EXPECT_EQ(count, row.after);
  }
}

// A wake-up arming the miss timer keeps early termination off for the BSS (its bit in
// the record's word) once the BSS has been woken as often as its limit allows; the
// wake-up itself counts one listen interval first.
TEST(UbspWlan, EarlyTerminationStaysOffOnceTheWakeUpsReachTheirLimit) {
  struct Row {
    uint8_t woken_before, limit;
    bool off;
  };
  static const Row rows[] = {{1, 3, false}, {2, 3, true}, {3, 3, true}};
  static const Row* g_row;
  static uint32_t bet_off;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "woken " << int(row.woken_before) << " of " << int(row.limit));
    g_row = &row;
    sim::Chip chip2;
    sim::LpMacModel mac(chip2, kTsf, 20);
    mac.push(sim::LpMacModel::Beacon::Handled);
    boot_scenario(chip2, [] {
      const uint32_t b = setup_bss();
      out_byte(b + UB_BET_WAKES, g_row->limit);
      ubsp_wlan_enter();
      out_byte(b + UB_WOKEN, g_row->woken_before);
      out_word(ubsp_wlan_record() + UW_BET_OFF, 0x4);  // another BSS keeps it off as well
      set_tsf(50 * kBi - 3000);
      ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
      bet_off = in_word(ubsp_wlan_record() + UW_BET_OFF);
      ubsp_err_deregister_cb(ubsp_wlan_CrashHandler);
    });
    ASSERT_EQ(chip2.run_until_idle(), sim::Core::Stop::Off) << chip2.halt().message;
    EXPECT_EQ(bet_off, row.off ? 0x5u : 0x4u);
  }
}

// A received beacon after at least the penalty limit's intervals without one (3 at
// listen interval 1) replaces the missed intervals' samples (7) just before it with its
// own level, back to the first real sample, and records the elapsed count as the penalty
// in use; after fewer intervals it only adds its own sample.
TEST(UbspWlan, AReceivedBeaconAfterThePenaltyLimitReplacesTheMissedSamples) {
  struct Row {
    uint32_t elapsed;
    bool replaces;
  };
  static const Row rows[] = {{2, false}, {3, true}, {5, true}};
  static const Row* g_row;
  static uint8_t samples[4];
  static uint32_t sum, penalty, index;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.elapsed);
    g_row = &row;
    sim::Chip chip2;
    sim::LpMacModel mac(chip2, kTsf, 20);
    mac.set_rssi_dbm(-60);  // level byte 40
    boot_scenario(chip2, [] {
      const uint32_t b = setup_bss();
      // Four samples averaged; three so far: 20, then two missed intervals' 7.
      out_byte(b + UB_RSSI_SAMPLES + 0, 20);
      out_byte(b + UB_RSSI_SAMPLES + 1, 7);
      out_byte(b + UB_RSSI_SAMPLES + 2, 7);
      out_byte(b + UB_RSSI_INDEX, 3);
      out_byte(b + UB_RSSI_COUNT, 3);
      out_dword(b + UB_RSSI_SUM, 34);
      out_dword(b + UB_ELAPSED, g_row->elapsed);
      out_dword(b + UB_PENALTY, 1);
      ubsp_wlan_rssi_add(b, false);
      for (uint32_t i = 0; i < 4; ++i) samples[i] = in_byte(b + UB_RSSI_SAMPLES + i);
      sum = in_dword(b + UB_RSSI_SUM);
      penalty = in_dword(b + UB_PENALTY);
      index = in_byte(b + UB_RSSI_INDEX);
    });
    ASSERT_EQ(chip2.run_until_idle(), sim::Core::Stop::Off) << chip2.halt().message;
    EXPECT_EQ(samples[0], 20);
    EXPECT_EQ(samples[1], row.replaces ? 40 : 7);
    EXPECT_EQ(samples[2], row.replaces ? 40 : 7);
    EXPECT_EQ(samples[3], 40);
    EXPECT_EQ(sum, row.replaces ? 20u + 40 + 40 + 40 : 34u + 40);
    EXPECT_EQ(penalty, row.replaces ? row.elapsed : 1u);
    EXPECT_EQ(index, 4u) << "the next sample's place in the ring of twenty";
  }
}

// The configured countdowns above the listen interval go down by it at each wake-up;
// a countdown whose enable bit is clear is left as it is, and nothing hands back.
FW_TEST(UbspWlan, EachEnabledCountdownGoesDownByTheListenInterval) {
  sim::LpMacModel mac(chip, kTsf, 20);
  mac.push(sim::LpMacModel::Beacon::Handled);
  static uint32_t cd[6];
  static uint8_t pending;
  run(chip, [] {
    const uint32_t b = setup_bss();
    ubsp_wlan_enter();
    out_dword(b + UB_CD_ENABLE, 1u << 0 | 1u << 2 | 1u << 5);
    for (uint32_t i = 0; i < 6; ++i) out_dword(b + UB_CD + 4 * i, 10 + i);
    set_tsf(50 * kBi - 3000);
    ubsp_wlan_tbtt_callback(reinterpret_cast<void*>(static_cast<uintptr_t>(b)));
    for (uint32_t i = 0; i < 6; ++i) cd[i] = in_dword(b + UB_CD + 4 * i);
    pending = in_byte(ubsp_wlan_record() + UW_PENDING);
    ubsp_err_deregister_cb(ubsp_wlan_CrashHandler);
  });
  EXPECT_EQ(pending, 0);
  const uint32_t want[6] = {9, 11, 11, 13, 14, 14};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(cd[i], want[i]) << i;
}

// After the software check the next wake-up comes early by the early offset + 20 us
// (counted at the context's offset 0x4E) when the beacon-filter countdown, reloaded
// here, is at most twice the listen interval.
FW_TEST(UbspWlanBeacon, AnEarlyWakeUpIsCountedWhenTheCountdownIsAtMostTwoIntervals) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static sim::LpMacModel* m;
  m = &mac;
  static const uint16_t reloads[] = {1, 2, 3};
  constexpr uint32_t kRows = sizeof reloads / sizeof reloads[0];
  static uint32_t early[kRows];
  static uint8_t countdown[kRows];
  run(chip, [] {
    for (uint32_t i = 0; i < kRows; ++i) {
      const uint32_t b = setup_bss();
      set_tsf(50 * kBi + 500);
      out_word(b + UB_FLAGS, 1 | 1u << 4);  // the countdown is used
      out_byte(b + UB_PARSED, 5);           // past the first beacons: the countdown reloads
      out_word(b + UB_CD_RELOAD, reloads[i]);
      const uint32_t ctx = UW_CONTEXT + (in_word(b + UB_FLAGS) >> 1 & 7) * 0xCD0;
      out_word(ctx + UWC_EARLY, 7);
      m->inject(kBeaconPlain);
      ubsp_wlan_sw_beacon_check(b, in_dword(UW_REG_DPU_QUEUE), 7);
      in_dword(UW_REG_DPU_POP);
      countdown[i] = in_byte(b + UB_COUNTDOWN);
      early[i] = in_word(ctx + UWC_EARLY);
    }
  });
  for (uint32_t i = 0; i < kRows; ++i) {
    SCOPED_TRACE(reloads[i]);
    EXPECT_EQ(countdown[i], reloads[i]);
    EXPECT_EQ(early[i], reloads[i] <= 2 ? 8u : 7u);
  }
}

// The entry starts a stay clean: no hand-back pending, no reason, and the sixteen
// counter words from 0 (what an earlier stay left there is gone; word 10 is the last
// WLAN progress code, which the entry's steps write again).
FW_TEST(UbspWlan, TheEntryClearsTheHandBackAndTheCounters) {
  sim::LpMacModel mac(chip, kTsf, 20);
  static uint8_t pending, reason;
  static uint32_t counters[17];
  run(chip, [] {
    setup_bss();
    const uint32_t r = ubsp_wlan_record();
    out_byte(r + UW_PENDING, 1);
    out_byte(r + UW_REASON, 7);
    for (uint32_t i = 0; i < 17; ++i) out_dword(UW_COUNTERS + 4 * i, 0xFFFFFFFF);
    ubsp_wlan_enter();
    pending = in_byte(r + UW_PENDING);
    reason = in_byte(r + UW_REASON);
    for (uint32_t i = 0; i < 17; ++i) counters[i] = in_dword(UW_COUNTERS + 4 * i);
    ubsp_wlan_exit();
  });
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(reason, 0);
  for (uint32_t i = 0; i < 16; ++i) {
    if (i == 10) continue;  // the last WLAN progress code, written again by the entry's own steps
    EXPECT_EQ(counters[i], 0u) << "counter word " << i;
  }
  EXPECT_EQ(counters[16], 0xFFFFFFFFu) << "the word after the counters";
}
