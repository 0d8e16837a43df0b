// Radio calibration, temperature compensation and correlator thresholds on the
// simulated radio chip.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bt_config.h"
#include "bt_dbg.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_rm_cal.h"
#include "pfal_rm_hw.h"
#include "sys_db.h"
#include "sys_util.h"

namespace {
sim::BtRadio& radio() { return sim::Chip::current().bt_radio(); }
uint8_t* item(uint16_t id) { return BT_CFG_ItemForWrite(id); }
}  // namespace

TEST(PfalRmCal, TemperatureFilter) {
  EXPECT_EQ(PFAL_RM_HW_TempFilter(18, 1000, 0, 8), 8 * 18);  // weight 0: no memory
  EXPECT_EQ(PFAL_RM_HW_TempFilter(18, 1000, 8, 8), 1000);    // weight = divisor: keeps y
  EXPECT_EQ(PFAL_RM_HW_TempFilter(20, 144, 4, 8), (8 * 20 * 8 + 4 * 144 - 8 * 4 * 20) / 8);
  EXPECT_EQ(PFAL_RM_HW_TempFilter(18, 1000, 3, 0), 8 * 18);  // divisor 0: the new value alone
  EXPECT_EQ(PFAL_RM_HW_TempFilter(18, 1000, 1, 1), 1000);    // (8x + y - 8x) / 1
  EXPECT_EQ(PFAL_RM_HW_RoundShift(5, 1), 3);
  EXPECT_EQ(PFAL_RM_HW_RoundShift(-5, 1), -2);
  EXPECT_EQ(PFAL_RM_HW_RoundShift(0x18000, 16), 2);
}

FW_TEST(PfalRmCal, TemperatureServiceMeasuresFiltersAndAppliesTheBand) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint16_t filtered;
  static uint8_t code, band, r362, r363, r564;
  static uint8_t band0[3], band9[3];
  static uint32_t starts_first, starts_period;
  host.component([] {
    uint8_t* i86 = item(86);
    i86[1] = 0;  // measured band
    i86[2] = 1;  // every second
    PFAL_RM_cal = PFAL_RM_CalState{};
    PFAL_RM_cal.temp_offset = -2;
    radio().set_temperature(20);
    const uint32_t s0 = radio().temperature_starts();
    PFAL_RM_HW_ServiceRadio();  // starts the first measurement
    DALSYS_BusyWait(1000);
    PFAL_RM_HW_ServiceRadio();  // takes its result
    starts_first = radio().temperature_starts() - s0;
    filtered = PFAL_RM_cal.filtered;
    code = PFAL_RM_cal.temp_code;
    band = PFAL_RM_cal.band;
    r362 = radio().reg(362), r363 = radio().reg(363), r564 = radio().reg(564);
    // Every period of virtual time starts one more measurement.
    const uint32_t s1 = radio().temperature_starts();
    for (int i = 0; i < 3; ++i) {
      DALSYS_BusyWait(i86[2] * 1000000u + 100000);
      PFAL_RM_HW_ServiceRadio();
      DALSYS_BusyWait(1000);
      PFAL_RM_HW_ServiceRadio();
    }
    starts_period = radio().temperature_starts() - s1;
    // Fixed bands 0 and 9.
    i86[1] = 0x80;
    PFAL_RM_HW_ServiceRadio();
    for (int i = 0; i < 3; ++i) band0[i] = radio().reg(static_cast<uint16_t>(i == 0 ? 362 : i == 1 ? 363 : 564));
    i86[1] = 0x89;
    PFAL_RM_HW_ServiceRadio();
    for (int i = 0; i < 3; ++i) band9[i] = radio().reg(static_cast<uint16_t>(i == 0 ? 362 : i == 1 ? 363 : 564));
  });
  const uint8_t* i86 = BT_CFG_Item(86);
  const uint8_t* i36 = BT_CFG_Item(36);
  EXPECT_EQ(starts_first, 1u);
  EXPECT_EQ(filtered, 144);
  EXPECT_EQ(code, 18);
  uint8_t want_band = 0;
  for (int i = 5; i <= 13; ++i) want_band += i86[i] <= 18;
  EXPECT_EQ(band, want_band);
  const int t = 27 - 3 * want_band;
  EXPECT_EQ(r362, i86[14 + t]);
  EXPECT_EQ(r363, i86[15 + t]);
  EXPECT_EQ(r564, static_cast<uint8_t>(i86[16 + t] + 4 * i36[11]));
  EXPECT_EQ(starts_period, 3u);
  EXPECT_EQ(band0[0], i86[41]);
  EXPECT_EQ(band0[1], i86[42]);
  EXPECT_EQ(band9[0], i86[14]);
  EXPECT_EQ(band9[1], i86[15]);
}

FW_TEST(PfalRmCal, HostBandsOutsideTheTablesWriteNothing) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static size_t writes;
  host.component([] {
    PFAL_RM_cal = PFAL_RM_CalState{};
    PFAL_RM_cal.selector_a = 4;
    PFAL_RM_cal.selector_b = 2;
    item(86)[1] = 0x80 | 0x70 | 0x0F;  // band 15, half band 7
    radio().clear_writes();
    PFAL_RM_HW_ServiceRadio();
    writes = radio().writes().size();
  });
  EXPECT_EQ(writes, 0u);
}

FW_TEST(PfalRmCal, SweepFindsTheMinimumAndADeadEngineFaultsAndGoesOn) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<std::pair<uint8_t, uint8_t>> results;
  static uint32_t faults, zero_step;
  static uint8_t after_dead, wide_best;
  host.component([] {
    uint8_t* i85 = item(85);
    i85[PFAL_RM_I85_STEP_MASK] = 0x05;  // steps 0 and 2
    i85[PFAL_RM_I85_STEP_MASK + 1] = 0x80;  // and 15
    i85[PFAL_RM_I85_SWEEP_FIRST] = 0;
    i85[PFAL_RM_I85_SWEEP_LAST] = 40;
    i85[PFAL_RM_I85_SWEEP_STEP] = 2;
    // Minimum at 577 = 14, 578 = 26; negative values are below zero.
    radio().set_measurement([](uint8_t a, uint8_t b) {
      return (static_cast<int32_t>(a) - 14) * (a - 14) + (b - 26) * (b - 26) - 500;
    });
    PFAL_RM_HW_SweepCalibration();
    for (uint16_t k : {0, 2, 15}) results.emplace_back(radio().reg(static_cast<uint16_t>(700 + 2 * k)),
                                                        radio().reg(static_cast<uint16_t>(701 + 2 * k)));
    const uint32_t m0 = radio().measurements();
    (void)PFAL_RM_HW_SweepSearch(577, 0, 2, 0);  // a step of 0 searches in steps of 1
    zero_step = radio().measurements() - m0;
    // The result is 24 bits from registers 687 (high), 688 and 689, bit 23 the sign.
    radio().set_measurement([](uint8_t a, uint8_t) { return a == 0 ? 0x400000 : a == 2 ? 0x00FF00 : 0x010001; });
    wide_best = PFAL_RM_HW_SweepSearch(577, 0, 4, 2);
    radio().set_measurement_stuck(true);
    faults = PFAL_RM_cal.faults;
    after_dead = PFAL_RM_HW_SweepSearch(577, 0, 4, 2);
    faults = PFAL_RM_cal.faults - faults;
  });
  for (const auto& r : results) {
    EXPECT_EQ(r.first, 14);
    EXPECT_EQ(r.second, 26);
  }
  EXPECT_EQ(zero_step, 3u);  // 0, 1 and 2
  EXPECT_EQ(wide_best, 2);  // 0xFF00 below 0x10001 and 0x400000
  EXPECT_EQ(faults, 3u);  // one per measurement, the search went on
  EXPECT_EQ(after_dead, 0);
}

FW_TEST(PfalRmCal, WakeRestoresTheSavedCalibration) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<uint8_t> saved, restored;
  host.component([] {
    const uint16_t regs[] = {339, 368, 369, 341, 329, 345, 499, 295, 296, 700, 731, 574, 573, 475, 476, 477, 361};
    uint8_t v = 0x11;
    for (uint16_t r : regs) radio().set_reg(r, v++);
    for (uint16_t r : regs) saved.push_back(radio().reg(r));
    PFAL_RM_HW_state.configured = 0;
    PFAL_RM_HW_ConfigSequence(1);  // saves them
    for (uint16_t r : regs) radio().set_reg(r, 0);
    PFAL_VoteClockLevel(0, 5);
    PFAL_VoteClockLevel(0, 0);  // clock down: reconfigure after the wake
    PFAL_RM_HW_RunConfigSeq();
    for (uint16_t r : regs) restored.push_back(radio().reg(r));
  });
  EXPECT_EQ(restored, saved);
}

FW_TEST(PfalRmCal, CorrelatorThresholds) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t alt, ones, le_word;
  static uint8_t le_param, le_marker, br_marker;
  static uint32_t br_word;
  host.component([] {
    // Parameters that make each accumulator count its steps: P0 = P1 = 0x10000,
    // P2 = P3 = 0, no correction.
    uint8_t p[28] = {};
    p[2] = 1;  // P0 = 0x10000
    p[6] = 1;  // P1
    const uint8_t alternating[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    const uint8_t zeros[8] = {};
    alt = PFAL_RM_HW_CorrThreshold(alternating, 64, p, 0x3F000000 | 0xC0FFFFFF, 0);
    ones = PFAL_RM_HW_CorrThreshold(zeros, 64, p, 0, 0);
    SYS_LeSyncContext ctx{};
    ctx.access_address = 0x8E89BED6;
    PFAL_RM_HW_LeCorrThreshold(&ctx, 30);
    le_word = ctx.threshold, le_param = ctx.threshold_param, le_marker = ctx.marker;
    SYS_AccessCode code{};
    std::memcpy(code.sync_word, alternating, 8);
    PFAL_RM_HW_BrCorrThreshold(&code, 64);
    br_word = code.threshold, br_marker = code.marker;
  });
  // Alternating bits: s is 0 or 2 in every step, so A0 = A2 = 64 P0, A1 = A3 = 0,
  // and the magnitude comes from a = 64 P0 >> 16 = 64, b = 0.
  const int64_t a = 64;
  const int64_t u = 0x10000000 - a * a;
  auto rs = [](int64_t x, int s) { return (x + (int64_t{1} << (s - 1))) >> s; };
  const int64_t c = rs(u, 2), e = rs(u, 16) * rs(u, 16);
  const int64_t m = 0x400000 - rs(c, 5) - rs(e, 5) - rs(c, 16) * rs(e, 16);
  const int64_t t = rs(m, 8);
  EXPECT_EQ(alt & 0x7FFFF, static_cast<uint32_t>(rs(t * t, 10)) & 0x7FFFF);
  EXPECT_EQ(alt & 0xFFF80000, 0x3F000000u);  // bits 24-29 of the configured word
  EXPECT_NE(ones & 0x7FFFF, alt & 0x7FFFF);  // all-equal bits take the other branch
  EXPECT_EQ(le_param, 40);
  EXPECT_EQ(le_marker, 90);
  EXPECT_EQ(br_marker, 90);
  const uint8_t* i60 = BT_CFG_Item(60);
  EXPECT_EQ(le_word & 0xC0F80000, 0u);
  EXPECT_EQ(br_word & 0x3F000000, (static_cast<uint32_t>(i60[3]) << 24) & 0x3F000000u);
}

FW_TEST(PfalRmCal, RegulatorCheckWaitsForTheRegulatorAndFaultsWhenItNeverSettles) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint8_t ok_first, ok_dead, byte2_first;
  static uint32_t faults_first, faults_dead;
  host.component([] {
    uint8_t* i85 = item(85);
    std::memset(i85, 0, 4);
    i85[2] = 0x08;  // bit 19: regulator check only
    radio().set_reg(482, 0x35);
    radio().set_reg(481, 0x10);
    uint32_t f = PFAL_RM_cal.faults;
    PFAL_RM_HW_Calibrate(1);
    ok_first = PFAL_RM_cal.regulator_ok;
    byte2_first = PFAL_RM_cal.regulator[2];
    radio().set_reg(481, 0xEF);
    faults_first = PFAL_RM_cal.faults - f;
    radio().set_regulator_delay_us(0);  // bit 7 never clears
    f = PFAL_RM_cal.faults;
    PFAL_RM_HW_Calibrate(1);
    ok_dead = PFAL_RM_cal.regulator_ok;
    faults_dead = PFAL_RM_cal.faults - f;
  });
  EXPECT_EQ(ok_first, 1);
  EXPECT_EQ(faults_first, 0u);
  EXPECT_EQ(PFAL_RM_cal.regulator[0], 0x82 | 3 * 8);   // bits 4-6 of 482
  EXPECT_EQ(PFAL_RM_cal.regulator[1], 0x81 | 1 << 3);  // bits 0-1 of 482
  EXPECT_EQ(byte2_first, 0x88);                        // bit 4 of 481 set
  EXPECT_EQ(PFAL_RM_cal.regulator[2], 0x80);           // and clear
  EXPECT_EQ(ok_dead, 0);
  EXPECT_EQ(faults_dead, 1u);
}

FW_TEST(PfalRmCal, ProcessCornerFromTheRingCount) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Case {
    uint16_t count;
    uint8_t fine, corner;
    uint32_t table;  // item 87 offset of the correction sub-table
  };
  static const Case cases[] = {{50, 0, 0, 16}, {100, 1, 0, 16}, {350, 3, 1, 8}, {900, 8, 2, 0}};
  static std::vector<uint8_t> fine, corner;
  static std::vector<const uint8_t*> table;
  host.component([] {
    uint8_t* i85 = item(85);
    std::memset(i85, 0, 4);
    i85[0] = 0x01;  // process classification only
    i85[PFAL_RM_I85_SOURCE] = 0;
    for (uint32_t i = 0; i < 8; ++i) {  // thresholds 100, 200, ... 800
      const uint16_t t = static_cast<uint16_t>(100 * (i + 1));
      i85[PFAL_RM_I85_RING_THRESH + 2 * i] = static_cast<uint8_t>(t);
      i85[PFAL_RM_I85_RING_THRESH + 2 * i + 1] = static_cast<uint8_t>(t >> 8);
    }
    for (const Case& c : cases) {
      radio().set_ring_count(c.count);
      PFAL_RM_HW_Calibrate(1);
      fine.push_back(PFAL_RM_cal.corner_fine);
      corner.push_back(PFAL_RM_cal.corner);
      table.push_back(PFAL_RM_cal.correction);
    }
  });
  const uint8_t* i87 = BT_CFG_Item(87);
  ASSERT_EQ(fine.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fine[i], cases[i].fine) << cases[i].count;
    EXPECT_EQ(corner[i], cases[i].corner) << cases[i].count;
    EXPECT_EQ(table[i], i87 + cases[i].table) << cases[i].count;
  }
}

namespace {
void set_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

// A configured corner clamps the fine index to 8 and the corner to 2; a ring count
// on chip variant 3 counts 1.25 times; the second classification ranks the
// measurement of selector 1 against four thresholds and of selector 0 against two,
// and maps the indices through the five- and three-entry selector tables.
FW_TEST(PfalRmCal, ConfiguredCornerVariantRingAndSecondClassification) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Fixed {
    uint8_t fine_in, corner_in, fine, corner;
    uint32_t table;
  };
  static const Fixed fixed[] = {{5, 1, 5, 1, 8}, {9, 3, 8, 2, 0}, {8, 2, 8, 2, 0}, {0, 0, 0, 0, 16}};
  struct Second {
    uint16_t count;
    uint32_t a, b;
  };
  static const Second second[] = {{50, 0, 0}, {100, 1, 0}, {160, 1, 1}, {250, 2, 2}, {500, 4, 2}};
  static std::vector<uint32_t> got_fixed, got_ring, got_second, got_selectors;
  host.component([] {
    uint8_t* i85 = item(85);
    const uint8_t* i87 = BT_CFG_Item(87);
    std::memset(i85, 0, 4);
    i85[0] = 0x01;
    i85[PFAL_RM_I85_SOURCE] = 1;
    for (const Fixed& f : fixed) {
      i85[PFAL_RM_I85_FINE] = f.fine_in;
      i85[PFAL_RM_I85_CORNER] = f.corner_in;
      PFAL_RM_HW_Calibrate(1);
      got_fixed.insert(got_fixed.end(), {PFAL_RM_cal.corner_fine, PFAL_RM_cal.corner,
                                         static_cast<uint32_t>(PFAL_RM_cal.correction - i87)});
    }
    i85[PFAL_RM_I85_SOURCE] = 0;
    for (uint32_t i = 0; i < 8; ++i) set_u16(i85 + PFAL_RM_I85_RING_THRESH + 2 * i, static_cast<uint16_t>(100 * (i + 1)));
    radio().set_ring_count(240);
    for (uint8_t variant : {0, 3}) {
      PFAL_RM_HW_state.chip_variant = variant;
      PFAL_RM_HW_Calibrate(1);
      got_ring.insert(got_ring.end(), {PFAL_RM_cal.corner_fine, PFAL_RM_cal.corner});
    }
    PFAL_RM_HW_state.chip_variant = 0;
    i85[0] = 0x02;
    for (uint32_t i = 0; i < 4; ++i) set_u16(i85 + PFAL_RM_I85_SECOND_THRESH + 2 * i, static_cast<uint16_t>(100 * (i + 1)));
    set_u16(i85 + PFAL_RM_I85_SECOND_THRESH + 8, 150);
    set_u16(i85 + PFAL_RM_I85_SECOND_THRESH + 10, 250);
    for (uint8_t i = 0; i < 5; ++i) i85[PFAL_RM_I85_SELECTOR_A + i] = static_cast<uint8_t>(10 + i);
    for (uint8_t i = 0; i < 3; ++i) i85[PFAL_RM_I85_SELECTOR_B + i] = static_cast<uint8_t>(20 + i);
    for (const Second& s : second) {
      radio().set_tone_count(s.count);
      radio().set_reg(0xA0, 0);
      radio().clear_writes();
      PFAL_RM_HW_Calibrate(1);
      for (const auto& w : radio().writes())
        if (w.first == 0xA0) got_selectors.push_back(w.second & 3);
      got_second.insert(got_second.end(), {PFAL_RM_cal.index_a, PFAL_RM_cal.index_b, PFAL_RM_cal.selector_a,
                                           PFAL_RM_cal.selector_b});
    }
  });
  std::vector<uint32_t> want_fixed, want_second;
  for (const Fixed& f : fixed) want_fixed.insert(want_fixed.end(), {f.fine, f.corner, f.table});
  for (const Second& s : second) want_second.insert(want_second.end(), {s.a, s.b, 10 + s.a, 20 + s.b});
  EXPECT_EQ(got_fixed, want_fixed);
  EXPECT_EQ(got_ring, (std::vector<uint32_t>{2, 0, 3, 1}));  // 240, and 300 on variant 3
  EXPECT_EQ(got_second, want_second);
  // Each calibration measures selector 1, then selector 0 (bits 0-1 of register
  // 0xA0 = 160): the start keeps the old bits, the selector is written, then six
  // toggles rewrite it.
  std::vector<uint32_t> want_selectors;
  for (size_t i = 0; i < 5; ++i) {
    want_selectors.push_back(0);
    want_selectors.insert(want_selectors.end(), 7, 1);
    want_selectors.push_back(1);
    want_selectors.insert(want_selectors.end(), 7, 0);
  }
  EXPECT_EQ(got_selectors, want_selectors);
}

// The common end writes registers 565-572 back from the record the calibration
// saved; register 112 is kept only when item 85 asks; the sweep runs only for a
// reason-0 calibration; the pending measurement is forgotten.
FW_TEST(PfalRmCal, CalibrationEndSweepReasonAndRegister112) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<uint8_t> r565;
  static uint8_t kept112, unkept112, pending;
  static uint32_t sweeps_reason1, sweeps_reason0;
  host.component([] {
    uint8_t* i85 = item(85);
    std::memset(i85, 0, 4);
    for (uint16_t i = 0; i < 8; ++i) radio().set_reg(static_cast<uint16_t>(565 + i), static_cast<uint8_t>(0x31 + i));
    radio().set_reg(112, 0x77);
    i85[PFAL_RM_I85_FLAGS] = 2;
    PFAL_RM_cal.reg112 = 0;
    PFAL_RM_cal.pending = 1;
    PFAL_RM_HW_Calibrate(1);
    kept112 = PFAL_RM_cal.reg112;
    pending = PFAL_RM_cal.pending;
    i85[PFAL_RM_I85_FLAGS] = 0;
    radio().set_reg(112, 0x12);
    PFAL_RM_HW_Calibrate(1);
    unkept112 = PFAL_RM_cal.reg112;
    for (uint16_t i = 0; i < 8; ++i) radio().set_reg(static_cast<uint16_t>(565 + i), 0);
    PFAL_RM_HW_Calibrate(2);
    for (uint16_t i = 0; i < 8; ++i) r565.push_back(radio().reg(static_cast<uint16_t>(565 + i)));
    i85[2] = 0x02;  // bit 17: the sweep
    set_u16(i85 + PFAL_RM_I85_STEP_MASK, 1);
    i85[PFAL_RM_I85_SWEEP_FIRST] = 0;
    i85[PFAL_RM_I85_SWEEP_LAST] = 4;
    i85[PFAL_RM_I85_SWEEP_STEP] = 2;
    uint32_t m = radio().measurements();
    PFAL_RM_HW_Calibrate(1);
    sweeps_reason1 = radio().measurements() - m;
    m = radio().measurements();
    PFAL_RM_HW_Calibrate(0);
    sweeps_reason0 = radio().measurements() - m;
  });
  EXPECT_EQ(kept112, 0x77);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(unkept112, 0x77);
  EXPECT_EQ(r565, (std::vector<uint8_t>{0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38}));
  EXPECT_EQ(sweeps_reason1, 0u);
  EXPECT_EQ(sweeps_reason0, 6u);  // 0, 2, 4 for each of the two registers
}

// A fixed half band and the selectors pick the pair of registers 360 and 361 at
// 148 - (30 half band + 6 selector A + 2 selector B), the band's third register
// adds 4 times byte 11 of item 36; the service does nothing
// while item 86 leaves it off.
FW_TEST(PfalRmCal, HalfBandPairsAndAServiceLeftOff) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Row {
    uint8_t half, a, b;
    uint32_t j;
  };
  static const Row rows[] = {{0, 0, 0, 148}, {4, 4, 2, 0}, {1, 1, 1, 110}, {2, 3, 0, 70}};
  static std::vector<uint8_t> got;
  static size_t writes_off;
  static uint32_t kept_ok;
  host.component([] {
    uint8_t* i86 = item(86);
    i86[0] |= 1;
    for (uint32_t i = 0; i < 150; ++i) i86[44 + i] = static_cast<uint8_t>(i + 1);
    item(36)[11] = 3;
    for (const Row& r : rows) {
      PFAL_RM_cal = PFAL_RM_CalState{};
      PFAL_RM_cal.selector_a = r.a;
      PFAL_RM_cal.selector_b = r.b;
      i86[1] = static_cast<uint8_t>(0x80 | r.half << 4 | 3);
      PFAL_RM_HW_ServiceRadio();
      got.push_back(radio().reg(360));
      got.push_back(radio().reg(361));
      got.push_back(radio().reg(564));
      for (uint16_t reg : {362, 363, 564})  // the saved record keeps the band's triplet
        for (uint32_t i = 0; i < 18; ++i)
          if (PFAL_RM_SAVED_REGS[i] == reg) kept_ok += PFAL_RM_cal.saved[i] == radio().reg(reg) ? 0 : 1;
    }
    i86[0] &= 0xFE;
    radio().clear_writes();
    PFAL_RM_HW_ServiceRadio();
    writes_off = radio().writes().size();
  });
  std::vector<uint8_t> want;
  const uint8_t third = static_cast<uint8_t>(BT_CFG_Item(86)[16 + 27 - 3 * 3] + 4 * 3);  // band 3's, item 36 byte 11 = 3
  for (const Row& r : rows)
    want.insert(want.end(), {static_cast<uint8_t>(r.j + 1), static_cast<uint8_t>(r.j + 2), third});
  EXPECT_EQ(got, want);
  EXPECT_EQ(writes_off, 0u);
  EXPECT_EQ(kept_ok, 0u);
}
