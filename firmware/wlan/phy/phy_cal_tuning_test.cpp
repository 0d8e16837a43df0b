// The RF bias trim from its fuse, the channel re-application and the RX filter
// tuning against the RF model's filter response.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "phy_cal.h"
#include "phy_test_support.h"
#include "rf_channel.h"

namespace {

using phy_test::Booted;
using phy_test::phy;

FW_TEST(BiasTrim, FuseValueToTrimCode) {
  struct Case {
    uint32_t value, code;
  } cases[] = {{136, 14}, {223, 0}, {224, 0}, {36, 31}, {37, 30}, {0, 31}, {255, 0}};
  for (const Case& c : cases) EXPECT_EQ(phyCal_BiasTrimCode(c.value), c.code) << c.value;
}

FW_TEST(BiasTrim, ReadsTheFuseOnceAndWritesWhenEnabled) {
  Booted b(chip);
  const uint32_t rfReg = rfRegAddrTable[11];
  struct Case {
    uint32_t freq, fuse;
    bool written;
  } cases[] = {{2407, 0x188, false}, {2412, 0x088, false}, {5180, 0x188, true}};
  for (const Case& c : cases) {
    phyBiasTrim.read = 0;
    b.set_freq(c.freq);
    chip.memory().hw_set(0xfb0001b4, c.fuse);
    chip.memory().hw_set(rfReg, 0x07ff);
    phy(chip).clear_writes();
    b.run([] { phyCal_RfBiasTrim(); });
    EXPECT_EQ(phy(chip).writes_to(0xfb000198).size(), c.freq >= 2412 ? 2u : 0u) << c.freq;  // the sense pulse
    EXPECT_EQ(phy(chip).writes_to(0xfb00020c).size(), c.written ? 1u : 0u) << c.freq;
    EXPECT_EQ(chip.memory().hw_value(rfReg), c.written ? 0x07ffu | 14u << 11 : 0x07ffu) << c.freq;
  }
  // Later calls use the fuse read the first time.
  chip.memory().hw_set(0xfb0001b4, 0x124);  // would give code 0
  phy(chip).clear_writes();
  b.run([] { phyCal_RfBiasTrim(); });
  EXPECT_TRUE(phy(chip).writes_to(0xfb000198).empty());
  EXPECT_EQ(chip.memory().hw_value(rfReg) >> 11 & 31, 14u);
}

FW_TEST(ReapplyChannel, ReprogrammesTheCurrentChannelOnly) {
  Booted b(chip);
  b.run([] { HalPhy_SetChannel(&halGetMacContext()->hphy, 36, 0); });
  phy(chip).clear_writes();
  b.run([] { phyCal_ReapplyChannel(halGetMacContext(), 1, 3); });
  EXPECT_EQ(phy(chip).last_write(0xfb01401c), 28u);  // 5 GHz
  EXPECT_EQ(halGetMacContext()->hphy.curChannel, 36);
  const uint32_t idx = halPhyCtx.curRfChannelIdx;
  halPhyCtx.curRfChannelIdx = INVALID_RF_CHANNEL;
  phy(chip).clear_writes();
  b.run([] { phyCal_ReapplyChannel(halGetMacContext(), 1, 3); });
  EXPECT_TRUE(phy(chip).writes().empty());
  halPhyCtx.curRfChannelIdx = idx;
}

FW_TEST(RxFilterTune, PicksThePairWithTheMostPowerAndKeepsIt) {
  Booted b(chip);
  b.set_freq(5500);  // sub-band 3
  sim::RfModel::Adc& adc = b.rf().adc;
  adc.enabled = true;
  struct Case {
    int32_t a0, b0;
    double width;
    uint32_t want;
  } cases[] = {{10, 18, 40, 10u << 8 | 18}, {6, 30, 40, 6u << 8 | 30}, {10, 18, 1e9, 2u << 8 | 2}};  // flat: the first pair
  for (const Case& c : cases) {
    adc.a0 = c.a0, adc.b0 = c.b0, adc.width = c.width;
    chip.memory().hw_set(0xfb000904, 0x30f);  // bits 9..8 and 3..0 are not code A's
    chip.memory().hw_set(0xfb000910, 0x307);  // bits 9..8 and 2..0 are not code B's
    uint32_t got = 0;
    b.run([&] { got = phyRxFilterTune(); });
    EXPECT_EQ(chip.memory().hw_value(0xfb000904) & ~0xf0u, 0x30fu);
    EXPECT_EQ(chip.memory().hw_value(0xfb000910) & ~0xf8u, 0x307u);
    EXPECT_EQ(got, c.want) << c.a0 << " " << c.b0;
    EXPECT_EQ(chip.memory().hw_value(0xfb000904) >> 4 & 0xf, c.want >> 8);
    EXPECT_EQ(chip.memory().hw_value(0xfb000910) >> 3 & 0x1f, c.want & 0xff);
    EXPECT_EQ(phyCal_RxFilterCodes(3)[0], c.want >> 8);
    EXPECT_EQ(phyCal_RxFilterCodes(3)[1], c.want & 0xff);
  }
  // A power past 32 bits reads as the largest, not wrapped round to a small one.
  adc.peak = 1000, adc.width = 1e9;
  uint32_t p = 0;
  b.run([&] { p = phyAdcAcPower(); });
  EXPECT_EQ(p, 0xffffffffu);
  adc = sim::RfModel::Adc();
  adc.enabled = false;
}

// The score of a pair is the mean of its three smallest powers out of five, so bursts of
// an in-band interferer on two captures do not move the choice, while a pair strong on
// three or more of them wins. Each case lays an interferer on chosen captures (pair j =
// 8 x (A - 2) / 4 + (B - 2) / 4 takes captures 5j .. 5j + 4) of a flat filter response;
// u is the interferer's power in units of the tone's, so a capture reads (1 + u) times
// the flat power.
FW_TEST(RxFilterTune, ScoresThreeSmallestOfFiveCaptures) {
  Booted b(chip);
  b.set_freq(5500);
  sim::RfModel::Adc& adc = b.rf().adc;
  adc.enabled = true;
  adc.peak = 100, adc.width = 1e9;  // every pair the same tone power
  using Bursts = std::vector<std::pair<uint32_t, std::array<double, 5>>>;  // pair j, u of its five captures
  struct Case {
    const char* what;
    Bursts bursts;
    uint32_t want;
  } cases[] = {
      // Pair 31 (14, 30) reads 2 on all five: its score 2. Pair 5 has two bursts of 10
      // first (score 1, not the 4 of the two largest with the smallest); pair 10 reads
      // 1, 1, 3.25 x 3 (score 1.75); pair 20 reads 1, 2.25 x 4 (score 1.83).
      {"bursts", {{5, {9, 9, 0, 0, 0}}, {10, {0, 0, 2.25, 2.25, 2.25}}, {20, {0, 1.25, 1.25, 1.25, 1.25}}, {31, {1, 1, 1, 1, 1}}},
       14u << 8 | 30},
      // Pair 31 reads 5, 5, 5, 1, 1 (score 2.33) against flat pairs (score 1): the spread
      // of its three smallest does not count against it.
      {"spread", {{31, {4, 4, 4, 0, 0}}}, 14u << 8 | 30},
      // Pair 12 (A 6, B 18) reads 1.5 on three captures: score 1.33 over 1.
      {"three of five", {{12, {0, 0.5, 0, 0.5, 0.5}}}, 6u << 8 | 18},
      // Two bursts only: the flat first pair keeps it.
      {"two of five", {{12, {0, 0, 8, 8, 0}}}, 2u << 8 | 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    adc.interferer.assign(5 * 32, 0.0);
    for (const auto& [j, u] : c.bursts)
      for (uint32_t m = 0; m < 5; ++m) adc.interferer[5 * j + m] = adc.peak * std::sqrt(u[m]);
    uint32_t got = 0;
    b.run([&] { got = phyRxFilterTune(); });
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(adc.interferer.empty()) << adc.interferer.size() << " captures not taken";
  }
  // The tuning starts with the RX DC-offset search: the baseband codes end at the
  // receiver's centre.
  b.rf().dc = {40, 200, 2, false};
  chip.memory().hw_set(0xfb000acc, 0x8080);
  b.run([] { phyRxFilterTune(); });
  EXPECT_NEAR(static_cast<int>(chip.memory().hw_value(0xfb000acc) >> 8 & 0xff), 40, 1);
  EXPECT_NEAR(static_cast<int>(chip.memory().hw_value(0xfb000acc) & 0xff), 200, 1);
  b.rf().dc = sim::RfModel::Dc();
  adc = sim::RfModel::Adc();
}

}  // namespace

namespace {

// The RF DC field of 0xfb000ab0 / 0xfb000ab4 as a signed value.
int32_t rf_code(sim::Chip& chip, uint32_t address) {
  const uint32_t f = chip.memory().hw_value(address) >> 7 & 0x3f;
  return (f & 0x20) ? -static_cast<int32_t>(f & 0x1f) : static_cast<int32_t>(f);
}

FW_TEST(RfDco, BisectionCancelsTheTransceiverDc) {
  Booted b(chip);
  sim::RfModel::Dc& dc = b.rf().dc;
  dc.rf_gain = 10;
  struct Case {
    uint32_t calId;  // 2: RF only, 3: with the baseband search
    int32_t ci, cq;
    int32_t wantI, wantQ;
  } cases[] = {{2, 7, -12, 7, -12}, {3, -20, 5, -20, 5}, {2, 40, 0, 31, 0}};  // 40: no sign change, the top end
  for (const Case& c : cases) {
    dc.rf_centre_i = c.ci, dc.rf_centre_q = c.cq;
    chip.memory().hw_set(0xfb000acc, 0x7f80);  // the baseband near its own balance
    b.run([&] { phyCalRunById(0, c.calId); });
    EXPECT_NEAR(rf_code(chip, 0xfb000ab0), c.wantI, 1) << c.ci;
    EXPECT_NEAR(rf_code(chip, 0xfb000ab4), c.wantQ, 1) << c.cq;
    EXPECT_EQ(chip.memory().hw_value(0xfb000acc) & 0xffff, 0x7f80u);  // the baseband codes are put back
    EXPECT_EQ(chip.memory().hw_value(0xfb008000), 0u);
  }
  // The set-up sets bits 8, 2 and 0 of 0xfb013c08 (bit 4 cleared), zeroes 0xfb008034,
  // sets bit 11 of 0xfb000ab8 and the measurement fields of 0xfb013c04; the restore
  // clears the 0xfb013c08 bits and those fields again.
  sim::AddressSpace& m = chip.memory();
  m.hw_set(0xfb013c08, 0x10);
  m.hw_set(0xfb008034, 5);
  m.hw_set(0xfb000ab8, 1);
  m.hw_set(0xfb013c04, 0x30);
  phy_test::phy(chip).clear_writes();
  b.run([&] { phyCalRunById(0, 2); });
  const std::vector<uint32_t> c08 = phy_test::values_in(chip, 0xfb013c08, 0xfb013c08);
  EXPECT_NE(std::find(c08.begin(), c08.end(), 0x105u), c08.end());
  EXPECT_EQ(m.hw_value(0xfb013c08), 0u);
  EXPECT_EQ(m.hw_value(0xfb008034), 0u);
  EXPECT_EQ(m.hw_value(0xfb000ab8), 1u | 1u << 11);
  const std::vector<uint32_t> c04 = phy_test::values_in(chip, 0xfb013c04, 0xfb013c04);
  ASSERT_FALSE(c04.empty());
  EXPECT_EQ(c04.front(), 0x3fu);
  EXPECT_EQ(c04.back(), 0x30u);
  dc.rf_gain = 0;
}

}  // namespace
