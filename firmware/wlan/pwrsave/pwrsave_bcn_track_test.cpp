// The reference DTIM TBTT kept from the beacons of a station BSS: the first beacon's
// reference, left adjustments by less than half a beacon interval, DTIM realignments
// by whole intervals, the comparisons the adjustment refuses and the cases that leave
// everything alone. Beacon interval 100 TU (102,400 us), no timestamp offset unless
// given, the BSS's TSF set before each beacon.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "hal_ps.h"
#include "hal_table_entries.h"
#include "pwrsave_bss.h"
#include "pwrsave_engine.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_sleep_test_support.h"
#include "wlan_test_support.h"

namespace {

constexpr uint64_t kBi = 102400;

struct TrackRig {
  explicit TrackRig(sim::Chip& c) : chip(c), rig(c) {
    rig.open_and_start();
    rig.host.component([&] {
      tHalBssEntry& b = pwrsave_test::station_bss0();
      b.beaconInterval = 100;
      b.bcnTsOffsetUs = 0;
      b.psParams.defaultWord = 1000;
      PwrSave_GetBssPsInfo(0)->pTsfLoReg = sim::kMtuTsfLow[0];
    });
    savedFlags = gHalFwConfig.flags;
    gHalFwConfig.flags |= 2;
  }
  ~TrackRig() { gHalFwConfig.flags = savedFlags; }
  PwrSaveBssPsInfo& p() { return *PwrSave_GetBssPsInfo(0); }
  tHalBssEntry& bss() { return hal_table::g_bss[0]; }
  void reset(uint32_t dtimPeriod, uint64_t ref) {
    PwrSaveBssPsInfo& s = p();
    s.uBssPsFlags = (s.uBssPsFlags & ~(0xFFu << 19)) | dtimPeriod << 19;
    s.ullRefTbtt = ref;
    s.ullBcnDtimTbtt = 1;
    s.ullLastDtimTbtt = 0;
    s.uLastLeftAdjUs = 7;
    s.uLeftAdjust = 9;
    s.uBssPsCtrl = 1u << 19;
    s.uMaxBcnAirUs = 0;
    for (uint32_t& e : s.earlyWakeHist) e = 0;
  }
  uint32_t beacon(uint64_t tsf, uint64_t timestamp, uint32_t dtimCount) {
    uint32_t r = 99;
    rig.host.component([&] {
      chip.wlan().mtu().set_tsf(0, tsf);
      r = PwrSaveBmps_AdjustRefTbtt(&bss(), timestamp, dtimCount);
    });
    return r;
  }
  sim::Chip& chip;
  wlan_test::Rig rig;
  uint32_t savedFlags = 0;
};

// The first beacon: the reference is its DTIM TBTT reduced modulo the DTIM interval; a
// DTIM count between 0 and the period moves the beacon back to the DTIM before it.
FW_TEST(PwrSaveBcnTrack, FirstBeaconSetsTheReference) {
  TrackRig T(chip);
  struct Case {
    uint32_t period, dtimCount;
    uint16_t offset;
    uint64_t timestamp, dtimTbtt, ref;
  } cases[] = {
      {1, 0, 0, 1029000, 1029000, 5000},
      {3, 0, 0, 1000000, 1000000, 78400},
      {3, 1, 0, 1000000, 795200, 180800},
      {3, 2, 0, 1000000, 897600, 283200},
      {3, 3, 0, 1000000, 1000000, 78400},   // a count not below the period moves nothing
      {1, 1, 0, 1029000, 1029000, 5000},    // a period of 1 has no DTIM count to use
      {3, 0, 300, 1000300, 1000000, 78400}, // the timestamp offset comes off first
      {1, 0, 0, 4294967296ull + 1000, 4294968296ull, 5096},
  };
  for (const Case& c : cases) {
    T.reset(c.period, 0);
    T.bss().bcnTsOffsetUs = c.offset;
    EXPECT_EQ(T.beacon(2000000, c.timestamp, c.dtimCount), 0u);
    EXPECT_EQ(T.p().ullBcnDtimTbtt, c.dtimTbtt) << c.period << "/" << c.dtimCount << " at " << c.timestamp;
    EXPECT_EQ(T.p().ullRefTbtt, c.ref) << c.period << "/" << c.dtimCount << " at " << c.timestamp;
  }
  T.bss().bcnTsOffsetUs = 0;
  // The beacon-TIM entry takes the timestamp in two words.
  T.reset(1, 0);
  uint8_t r = 9;
  T.rig.host.component([&] { r = PwrSave_ProcessBcnTim(0, 1000, 1, 0); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(T.p().ullRefTbtt, 5096u);
  EXPECT_EQ(T.p().ullBcnDtimTbtt, 4294968296ull);
}

// Nothing is adjusted without the configuration's flag, with a timestamp below the
// offset, without a beacon interval or DTIM period, or for a BSS that is not valid.
FW_TEST(PwrSaveBcnTrack, CasesThatAdjustNothing) {
  TrackRig T(chip);
  struct Case {
    const char* what;
    uint32_t flags, period;
    uint16_t bi, offset;
    uint64_t timestamp;
  } cases[] = {
      {"flag clear", 0, 1, 100, 0, 1029000},
      {"timestamp below the offset", 2, 1, 100, 300, 299},
      {"no beacon interval", 2, 1, 0, 0, 1029000},
      {"no DTIM period", 2, 0, 100, 0, 1029000},
  };
  for (const Case& c : cases) {
    T.reset(c.period, 0);
    gHalFwConfig.flags = (gHalFwConfig.flags & ~2u) | c.flags;
    T.bss().beaconInterval = c.bi;
    T.bss().bcnTsOffsetUs = c.offset;
    EXPECT_EQ(T.beacon(2000000, c.timestamp, 0), 0u) << c.what;
    EXPECT_EQ(T.p().ullRefTbtt, 0u) << c.what;
    EXPECT_EQ(T.p().ullBcnDtimTbtt, 1u) << c.what;
  }
  gHalFwConfig.flags |= 2;
  T.bss().beaconInterval = 100;
  // A timestamp equal to the offset is used (a DTIM TBTT of 0).
  T.reset(1, 0);
  T.bss().bcnTsOffsetUs = 300;
  T.beacon(2000000, 300, 0);
  EXPECT_EQ(T.p().ullBcnDtimTbtt, 0u);
  T.bss().bcnTsOffsetUs = 0;
  // Not a valid BSS: no BSS, a BSS index past the link manager's, a BSS not in use.
  T.reset(1, 0);
  tHalBssEntry other = T.bss();
  uint32_t r[3] = {9, 9, 9};
  T.rig.host.component([&] {
    r[0] = PwrSaveBmps_AdjustRefTbtt(nullptr, 1029000, 0);
    other.bssIdx = 2;
    r[1] = PwrSaveBmps_AdjustRefTbtt(&other, 1029000, 0);
    other.bssIdx = 0;
    other.flags &= ~1u;
    r[2] = PwrSaveBmps_AdjustRefTbtt(&other, 1029000, 0);
  });
  EXPECT_EQ(r[0] | r[1] | r[2], 0u);
  EXPECT_EQ(T.p().ullRefTbtt, 0u);
  EXPECT_EQ(T.p().ullBcnDtimTbtt, 1u);
}

// Beacons earlier than the reference predicts move it (and the last DTIM TBTT) left:
// by the distance when it is at most half an interval, by whole intervals when the
// distance is within an eighth of them, and not at all in between. A beacon more than
// 3/4 of an interval later than the reference counts as one DTIM interval earlier.
FW_TEST(PwrSaveBcnTrack, LeftAdjustmentsAndDtimRealignment) {
  TrackRig T(chip);
  struct Case {
    const char* what;
    uint32_t period;
    uint64_t tsf, timestamp;
    uint64_t dtimTbtt, ref, last;
    uint32_t leftAdj;
  } cases[] = {
      // Reference grid 5,000 + k x 102,400: next 2,053,000; the beacon's 2,051,000.
      {"2 ms early", 1, 2000000, 1027000, 2051000, 3000, 100400, 2000},
      // DTIM grid of 307,200 from 5,000: next 2,155,400; the beacon's 2,052,000 (one
      // interval and 1,000 us early).
      {"one interval and a little early", 3, 2000000, 1130400, 2052000, 209800, 204800, 102400},
      // 1,951,600 against 2,155,400: 2 intervals less 1,000 us, rounded up to 2.
      {"almost two intervals early", 3, 1900000, 1337200, 1951600, 107400, 102400, 204800},
      // 90,000 us late on a 1-beacon DTIM: one interval earlier, 12,400 us early.
      {"late by more than 3/4", 1, 2050000, 1119000, 2040600, 95000, 90000, 12400},
      {"late by 3/4 and 1 us", 1, 2050000, 1105801, 2027401, 81801, 76801, 25599},
      // Up to half an interval the distance itself: 40,000 and 51,200 us early.
      {"40 ms early", 1, 2000000, 989000, 2013000, 67400, 62400, 40000},
      {"half an interval early", 1, 2000000, 977800, 2001800, 56200, 51200, 51200},
      // One interval and 12,799 us early: within an eighth, one interval.
      {"one interval and 12,799 us early", 3, 2000000, 1118601, 2040201, 209800, 204800, 102400},
      // One interval and 89,601 us early: within an eighth of two intervals, two.
      {"one interval and 89,601 us early", 3, 1900000, 1348999, 1963399, 107400, 102400, 204800},
  };
  for (const Case& c : cases) {
    T.reset(c.period, 5000);
    EXPECT_EQ(T.beacon(c.tsf, c.timestamp, 0), 0u) << c.what;
    EXPECT_EQ(T.p().ullBcnDtimTbtt, c.dtimTbtt) << c.what;
    EXPECT_EQ(T.p().ullRefTbtt, c.ref) << c.what;
    EXPECT_EQ(T.p().ullLastDtimTbtt, c.last) << c.what;
    EXPECT_EQ(T.p().uLastLeftAdjUs, c.leftAdj) << c.what;
    EXPECT_EQ(T.p().uBssPsCtrl & (1u << 19), 0u) << c.what;
    EXPECT_EQ(T.p().uLeftAdjust, 0u) << c.what;
  }
  // A last DTIM TBTT above the adjustment just moves by it.
  T.reset(1, 5000);
  T.p().ullLastDtimTbtt = 500000;
  T.beacon(2000000, 1027000, 0);
  EXPECT_EQ(T.p().ullLastDtimTbtt, 498000u);
  // Late by exactly 3/4 of an interval: the beacon is on time or late, the reference
  // stays and the DTIM TBTT is the reference's.
  T.reset(1, 5000);
  EXPECT_EQ(T.beacon(2050000, 1105800, 0), 0u);
  EXPECT_EQ(T.p().ullBcnDtimTbtt, 2053000u);
  EXPECT_EQ(T.p().ullRefTbtt, 5000u);
  EXPECT_EQ(T.p().uLastLeftAdjUs, 7u);
  EXPECT_NE(T.p().uBssPsCtrl & (1u << 19), 0u);
  // Remainders between an eighth and 7/8 of an interval are refused: 30,000, 12,800,
  // 85,000 and 89,600 us past one interval, and 51,201 us (just over half of one).
  struct Refused {
    uint32_t period;
    uint64_t tsf, timestamp;
  } refused[] = {{3, 2000000, 1101400}, {3, 2000000, 1118600}, {3, 1900000, 1353600},
                 {3, 1900000, 1349000}, {1, 2000000, 977799}};
  for (const Refused& r : refused) {
    T.reset(r.period, 5000);
    EXPECT_EQ(T.beacon(r.tsf, r.timestamp, 0), 0u) << r.timestamp;
    EXPECT_EQ(T.p().ullRefTbtt, 5000u) << r.timestamp;
    EXPECT_EQ(T.p().ullBcnDtimTbtt, 1u) << r.timestamp;
    EXPECT_EQ(T.p().uLastLeftAdjUs, 7u) << r.timestamp;
    EXPECT_NE(T.p().uBssPsCtrl & (1u << 19), 0u) << r.timestamp;
  }
}

// The element change filter answers nothing without an element or for a BSS not in
// use; a watched element's presence is marked in the map.
FW_TEST(PwrSaveBcnTrack, ElementFilterNeedsAnElementAndAValidBss) {
  TrackRig T(chip);
  PwrSaveBssPsInfo& p = T.p();
  p.uBcnIeFilterCount = 1;
  p.aBcnIeFilter[0] = {};
  p.aBcnIeFilter[0].id = 42;
  const uint8_t element[4] = {42, 2, 1, 2};
  uint8_t seen[32] = {};
  uint32_t r[3] = {9, 9, 9};
  tHalBssEntry unused = T.bss();
  unused.flags &= ~1u;
  T.rig.host.component([&] {
    r[0] = PwrSaveBmps_CheckIeChange(nullptr, &T.bss(), seen);
    r[1] = PwrSaveBmps_CheckIeChange(element, &unused, seen);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(seen[42 / 8], 0) << "nothing marked";
  T.rig.host.component([&] { r[2] = PwrSaveBmps_CheckIeChange(element, &T.bss(), seen); });
  EXPECT_EQ(r[2], 0u);
  EXPECT_EQ(seen[42 / 8], 1u << (42 % 8));
  p.uBcnIeFilterCount = 0;
}

// A beacon on time or late keeps the reference and takes its DTIM TBTT, unless the
// early-wake history is full (40 kind-0 entries) and its smallest early time exceeds
// the tolerance (beacon air time + 1,000 + the timestamp offset) by at least the
// lateness: then the reference is re-based on the beacon (its DTIM TBTT modulo the
// DTIM interval, the interval itself for 0), the history is cleared and the result is 1.
FW_TEST(PwrSaveBcnTrack, LateBeaconsRebaseOnAFullHistory) {
  TrackRig T(chip);
  struct Case {
    const char* what;
    uint64_t ref, tsf, timestamp;
    uint32_t early, entries, airUs;
    uint32_t result;
    uint64_t dtimTbtt, refAfter, lastAfter;
  } cases[] = {
      // Grid 5,000 + k x 102,400: next 2,053,000; the beacon's 2,073,000 (20,000 late).
      {"late by the margin", 5000, 2050000, 1049000, 21000, 40, 0, 1, 2053000, 25000, 1049000},
      {"late by 1 more", 5000, 2050000, 1049000, 20999, 40, 0, 0, 2053000, 5000, 0},
      {"39 entries", 5000, 2050000, 1049000, 30000, 39, 0, 0, 2053000, 5000, 0},
      {"air time in the tolerance", 5000, 2050000, 1049000, 21000, 40, 500, 0, 2053000, 5000, 0},
      {"air time covered", 5000, 2050000, 1049000, 21500, 50, 500, 1, 2053000, 25000, 1049000},
      // On time: the margin only has to reach the tolerance.
      {"on time at the tolerance", 5000, 2050000, 1029000, 1000, 40, 0, 1, 2053000, 5000, 1029000},
      {"on time below the tolerance", 5000, 2050000, 1029000, 999, 40, 0, 0, 2053000, 5000, 0},
      // Grid 100,000 + k x 102,400: next 2,148,000; the beacon's 2,150,400 on the TU grid.
      {"beacon on the interval grid", 100000, 2050000, 1024000, 3400, 40, 0, 1, 2148000, 102400, 1024000},
  };
  for (const Case& c : cases) {
    T.reset(1, c.ref);
    T.p().uMaxBcnAirUs = c.airUs;
    for (uint32_t i = 0; i < c.entries; ++i) T.p().earlyWakeHist[i] = 0x80000000u | c.early;
    EXPECT_EQ(T.beacon(c.tsf, c.timestamp, 0), c.result) << c.what;
    EXPECT_EQ(T.p().ullBcnDtimTbtt, c.dtimTbtt) << c.what;
    EXPECT_EQ(T.p().ullRefTbtt, c.refAfter) << c.what;
    EXPECT_EQ(T.p().ullLastDtimTbtt, c.lastAfter) << c.what;
    EXPECT_EQ(T.p().uLastLeftAdjUs, c.result ? 0u : 7u) << c.what;
    EXPECT_EQ(T.p().earlyWakeHist[0], c.result ? 0u : 0x80000000u | c.early) << c.what;
    EXPECT_NE(T.p().uBssPsCtrl & (1u << 19), 0u) << c.what;
  }
}

}  // namespace
