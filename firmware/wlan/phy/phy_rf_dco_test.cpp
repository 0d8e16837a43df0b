// RF DC-offset calibration against the RF model's measurement block: the bisection
// of the transceiver's I and Q codes, checked against the bisection rules run on the
// model's DC, and the calibration's set-up and restore.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_test_support.h"

namespace {

using phy_test::Booted;
using phy_test::phy;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Model {
  int32_t rfGain, rfCentre[2];
  int32_t baseband[2];  // the baseband DCO's part of the result
  // The transceiver code of an 8-bit bisection code: its top six bits, signed, within -31..31.
  static int32_t transceiver(int32_t code) { return clamp((code - 128) >> 2, -31, 31); }
  int32_t dc(uint32_t b, int32_t code) const {
    return clamp(baseband[b] + rfGain * (transceiver(code) - rfCentre[b]), -1024, 1023);
  }
};

// The bisection as the calibration's rules give it, on the model's DC; `pairs` gets
// the transceiver codes of every (I, Q) pair it sets.
void reference_bisect(const Model& m, int32_t out[2], std::vector<std::pair<int32_t, int32_t>>* pairs) {
  auto set = [&](int32_t i, int32_t q) { pairs->emplace_back(Model::transceiver(i), Model::transceiver(q)); };
  set(0, 0);
  set(255, 255);
  struct End {
    int32_t code, dc;
  };
  struct Branch {
    End low, high;
    bool signChange, done;
  } br[2];
  auto close = [](int32_t dc) { return std::abs(dc) <= 4; };
  for (uint32_t b = 0; b < 2; ++b) {
    const int32_t d0 = m.dc(b, 0), d1 = m.dc(b, 255);
    br[b] = {{0, d0}, {255, d1}, (d0 < 0) != (d1 < 0) || d0 == 0 || d1 == 0, false};
  }
  for (int pass = 0; pass < 8; ++pass) {
    for (uint32_t b = 0; b < 2; ++b) {
      Branch& me = br[b];
      if (me.done) continue;
      const int32_t mid = (me.low.code + me.high.code + 1) / 2;
      const Branch& other = br[1 - b];
      for (int32_t oc : {other.low.code, other.high.code}) b == 0 ? set(mid, oc) : set(oc, mid);
      // Both measurements (with the other branch low and high) see the same DC here.
      const int32_t dc = (m.dc(b, mid) + m.dc(b, mid)) / 2;
      if (close(me.low.dc) || close(me.high.dc)) {
        me.done = true;
        continue;
      }
      const End e = {mid, dc};
      if (me.signChange)
        ((dc < 0) == (me.low.dc < 0) ? me.low : me.high) = e;
      else
        (std::abs(me.low.dc) > std::abs(me.high.dc) ? me.low : me.high) = e;
      if (close(dc)) me.done = true;
    }
  }
  for (uint32_t b = 0; b < 2; ++b)
    out[b] = std::abs(br[b].low.dc) < std::abs(br[b].high.dc) ? br[b].low.code : br[b].high.code;
  set(out[0], out[1]);
}

int32_t sign_magnitude(uint32_t reg) {
  const uint32_t f = reg >> 7 & 0x3f;
  return f & 0x20 ? -static_cast<int32_t>(f & 0x1f) : static_cast<int32_t>(f);
}

// The (I, Q) transceiver codes of each pair the firmware set (I written, then Q).
std::vector<std::pair<int32_t, int32_t>> written_pairs(sim::Chip& chip) {
  std::vector<std::pair<int32_t, int32_t>> out;
  int32_t i = 0;
  for (const sim::PhyWrite& w : phy(chip).writes()) {
    if (w.address == 0xfb000ab0) i = sign_magnitude(w.value);
    if (w.address == 0xfb000ab4) out.emplace_back(i, sign_magnitude(w.value));
  }
  return out;
}

// The transceiver's sign-magnitude DC code in bits 12..7 of its I / Q register.
int32_t programmed(sim::Chip& chip, uint32_t b) {
  const uint32_t f = chip.memory().hw_value(b ? 0xfb000ab4 : 0xfb000ab0) >> 7 & 0x3f;
  return f & 0x20 ? -static_cast<int32_t>(f & 0x1f) : static_cast<int32_t>(f);
}

void apply(Booted& bt, const Model& m, uint32_t rxI, uint32_t rxQ) {
  sim::RfModel& rf = bt.rf();
  rf.dc.rf_gain = m.rfGain;
  rf.dc.rf_centre_i = m.rfCentre[0];
  rf.dc.rf_centre_q = m.rfCentre[1];
  rf.dc.gain = 2;
  // The baseband part: 2 x (code - centre) with the RX DCO codes rxI, rxQ.
  rf.dc.centre_i = static_cast<int32_t>(rxI) - m.baseband[0] / 2;
  rf.dc.centre_q = static_cast<int32_t>(rxQ) - m.baseband[1] / 2;
}

const Model kModels[] = {
    {6, {10, -7}, {0, 0}},    // a sign change on both branches
    {6, {40, -40}, {0, 0}},   // both zeros past the codes' reach: no sign change
    {1, {5, -3}, {0, 0}},     // a small slope: ends within 4 stop early
    {5, {3, 3}, {14, -12}},   // zeros between the codes
    {0, {0, 0}, {0, 0}},      // no DC at all: done at once, the high ends on the tie
    {3, {-31, 31}, {0, 0}},   // zeros at the far ends
    {9, {-2, 17}, {-6, 8}},
};

FW_TEST(RfDco, BisectionFollowsItsRules) {
  Booted b(chip);
  for (const Model& m : kModels) {
    chip.memory().hw_set(0xfb000acc, 0x8080);
    apply(b, m, 0x80, 0x80);
    uint8_t out[2] = {};
    phy(chip).clear_writes();
    b.run([&] { phyRfDcoBisect(out); });
    int32_t want[2];
    std::vector<std::pair<int32_t, int32_t>> pairs;
    reference_bisect(m, want, &pairs);
    const std::string what = "gain " + std::to_string(m.rfGain) + " centres " + std::to_string(m.rfCentre[0]) + ", " +
                             std::to_string(m.rfCentre[1]);
    EXPECT_EQ(out[0], want[0]) << what;
    EXPECT_EQ(out[1], want[1]) << what;
    EXPECT_EQ(programmed(chip, 0), Model::transceiver(want[0])) << what;
    EXPECT_EQ(programmed(chip, 1), Model::transceiver(want[1])) << what;
    EXPECT_EQ(written_pairs(chip), pairs) << what;
  }
  // A steep slope with a zero on the grid finds it.
  const Model exact = {6, {10, -7}, {0, 0}};
  apply(b, exact, 0x80, 0x80);
  uint8_t out[2] = {};
  b.run([&] { phyRfDcoBisect(out); });
  EXPECT_EQ(programmed(chip, 0), 10);
  EXPECT_EQ(programmed(chip, 1), -7);
}

FW_TEST(RfDco, CalibrationSetsUpRunsAndRestores) {
  Booted b(chip);
  auto& mem = chip.memory();
  const uint32_t xr = agcAddr(RWLAN_AGC_CONFIG_XR_REG), bw = agcAddr(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  for (uint32_t skip : {1u, 0u}) {
    const Model m = {6, {-9, 12}, {0, 0}};
    // The saved RX DCO codes (140, 120); the I code is 127 while the calibration runs.
    mem.hw_set(0xfb000acc, 0xff0000u | 140u << 8 | 120u);
    apply(b, m, 127, 120);
    mem.hw_set(xr, 0x10);
    mem.hw_set(bw, 0x30);
    mem.hw_set(0xfb00803c, 0x100);
    mem.hw_set(0xfb000abc, 0xffff);
    mem.hw_set(0xfb000ab8, 0);
    // The TX control word is held (bit 6 of 0xfb016400 and bit 9 of 0xfb016404 set).
    mem.hw_set(0xfb016400, 0x40);
    mem.hw_set(0xfb016404, 0x300);
    mem.hw_set(0xfb015008, 0x1234);
    mem.hw_set(0xfb016408, 0x100);
    mem.hw_set(0xfb008034, 0x55);
    phy(chip).clear_writes();
    b.run([&] { phyRfDcoCal(skip); });
    const std::string what = "skip " + std::to_string(skip);
    // Set-up.
    EXPECT_EQ(phy(chip).writes_to(xr).front(), 0x105u) << what;
    EXPECT_EQ(phy(chip).last_write(0xfb008034), 0u) << what;
    EXPECT_EQ(mem.hw_value(0xfb00803c), 0x101u) << what;
    EXPECT_EQ(mem.hw_value(0xfb000abc), 0x9fffu) << what;
    EXPECT_EQ(mem.hw_value(0xfb000ab8), 1u << 11) << what;
    EXPECT_EQ(phy(chip).writes_to(bw).front(), 0x3fu) << what;
    EXPECT_EQ(phy(chip).writes_to(0xfb008000).front(), 1u) << what;
    EXPECT_EQ(phy(chip).writes_to(0xfb00800c).front(), 0x3ffu) << what;
    EXPECT_EQ(phy(chip).writes_to(0xfb016404).front(), 0x320u) << what;
    EXPECT_EQ(phy(chip).writes_to(0xfb016408).front(), 0x108u) << what;
    // Restore.
    EXPECT_EQ(mem.hw_value(xr), 0u) << what;
    EXPECT_EQ(phy(chip).last_write(0xfb00800c), 0x1fu) << what;
    EXPECT_EQ(phy(chip).last_write(0xfb008000), 0u) << what;
    EXPECT_EQ(mem.hw_value(bw), 0x30u) << what;
    EXPECT_EQ(mem.hw_value(0xfb016404), 0x300u) << what;
    EXPECT_EQ(mem.hw_value(0xfb015008), 0x1234u) << what;  // released
    EXPECT_EQ(phy(chip).writes_to(0xfb015008).front(), 0u) << what;
    EXPECT_EQ(mem.hw_value(0xfb016408), 0x100u) << what;
    EXPECT_EQ(mem.hw_value(0xfb000acc), 0xff0000u | 140u << 8 | 120u) << what;
    // Five passes, each with both ends measured; the transceiver left at the zero.
    EXPECT_EQ(programmed(chip, 0), -9) << what;
    EXPECT_EQ(programmed(chip, 1), 12) << what;
  }
}

}  // namespace
