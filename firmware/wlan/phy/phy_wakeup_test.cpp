// The wake-up restore by RF version: the open-loop TXFIR gain offsets (the predistortion
// bypass values), the closed-loop detector front end, the power table when the bypass
// bit is clear, the override and fall-back gains, and the correction-mode strobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_clpc.h"
#include "phy_test_support.h"
#include "ptt.h"
#include "rf_channel.h"

namespace {

using phy_test::phy;

struct WakeCase {
  const char* what;
  uint32_t clpc;
  uint8_t scpc, overrideActive;
  int8_t power;
  uint32_t bypassBit;  // bit 3 of 0xfb018000 before the wake
};

bool wrote_gain(sim::Chip& chip, uint32_t field) {
  for (uint32_t v : phy(chip).writes_to(0xfb010000))
    if ((v & 0x7ff) == field) return true;
  return false;
}

// One wake-up per case on a part of RF version v (variant: the RF-13 sub-variant).
void check_wake(sim::Chip& chip, uint32_t word, uint32_t v, uint8_t variant) {
  phy(chip).set_rf_version_word(word);
  phy_test::Booted b(chip);
  ASSERT_EQ(rfGetChipVersion(), v);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t offset = v == 13 && variant ? 0xf : 0x1d;   // open loop
  const uint32_t frontEnd = v == 13 && variant ? 15 : 29;   // closed loop
  const WakeCase cases[] = {
      {"open loop", 1, 1, 0, 0, 0},      {"open loop, bypass", 1, 1, 0, 0, 1u << 3},
      {"closed loop", 1, 0, 0, 0, 0},    {"closed loop, bypass", 1, 0, 0, 0, 1u << 3},
      {"disabled", 0, 0, 0, 0, 0},       {"override", 1, 0, 1, 5, 0},
      {"override, disabled", 0, 1, 1, -3, 0},
  };
  for (const WakeCase& c : cases) {
    halPhyCtx.clpcEnable = c.clpc;
    phyRfConfig.isSCPC = c.scpc;
    phyTxPwrOverride = {c.overrideActive, c.power, 0, 0};
    chip.memory().hw_set(0xfb018000, c.bypassBit);
    chip.memory().hw_set(0xfb008048, 0x10);
    pttPhyRecord.wakeCount = 1;
    const uint32_t requests = pttTpcModeRequests;
    pttLastTpcMode = 9;
    phy(chip).clear_writes();
    b.run([&] { phyRestoreRegistersOnWakeup(pMac); });
    const bool family = v > 1 && c.clpc == 1 && c.overrideActive == 0;
    const bool fixed = !family && (c.clpc == 0 || c.overrideActive == 1);
    if (family && c.scpc == 1) {
      EXPECT_EQ(pttLastTpcMode, 1u) << c.what;
      for (uint32_t a : {0xfb01847cu, 0xfb018484u})
        EXPECT_EQ(phy(chip).writes_to(a), (std::vector<uint32_t>{0x1d, offset})) << c.what << " " << a;
    } else if (family) {
      EXPECT_EQ(pttLastTpcMode, halPhy_GetClpcMode() & 3) << c.what;
      for (uint32_t a : {0xfb01847cu, 0xfb018484u})
        EXPECT_EQ(phy(chip).writes_to(a), (std::vector<uint32_t>{frontEnd})) << c.what << " " << a;
    } else if (fixed) {
      EXPECT_EQ(pttLastTpcMode, 0u) << c.what;
      EXPECT_EQ(phyRfConfig.isSCPC, 0) << c.what;
      // Gain 0 at the override's power, or gain 7 at power 0.
      const uint32_t field = c.overrideActive ? static_cast<uint8_t>(39 + c.power) : (7u << 6 | 39);
      EXPECT_TRUE(wrote_gain(chip, field)) << c.what;
    } else {
      EXPECT_EQ(pttTpcModeRequests, requests) << c.what;
      EXPECT_EQ(pttLastTpcMode, 9u) << c.what;
    }
    if (!family) {
      EXPECT_TRUE(phy(chip).writes_to(0xfb01847c).empty()) << c.what;
    }
    // The power table comes back only in the closed-loop family with the bypass bit clear
    // (a closed-loop mode fills it anyway, so only the open loop shows it).
    if (!family || c.scpc == 1) {
      EXPECT_EQ(phy(chip).count_in(CLPC_PLUT, CLPC_PLUT + 4 * 127) != 0, family && c.bypassBit == 0) << c.what;
    }
    // Bit 0 of the correction-mode register is set around the RX IQ restore.
    EXPECT_EQ(phy(chip).writes_to(0xfb008048), (std::vector<uint32_t>{0x11, 0x10})) << c.what;
    EXPECT_EQ(pMac->hphy.regGlobal, 0x7fffffffu) << c.what;
  }
  phyTxPwrOverride = {};
}

// The detection threshold goes back to AGC register 0xfb013c68 only when it is set and
// a regulatory domain is chosen; every 1024th wake-up (the first included) restarts the
// SCPC compensation's call counter at 1024; the wake-up counter counts on.
FW_TEST(WakeUp, ThresholdAndEvery1024thCompensation) {
  phy_test::Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  halPhyCtx.clpcEnable = 0;
  phyRfConfig.scpcEnhancementEnable = 0;
  phyRfConfig.clpcTempCmpEnableNV = 0;
  phyRfConfig.TFuseEnableRaw = 0;  // the compensation itself then stops at once
  struct Case {
    uint16_t threshold;
    uint32_t domain, wakeCount;
    bool written, compensation;
  } cases[] = {{0x2a2b, 1, 0, true, true},       {0x2a2b, 0, 1, false, false},   {0, 3, 1023, false, false},
               {0x3031, 8, 1024, true, true},    {0x2a2b, 2, 0x401, true, false}, {0x2a2b, 2, 0x800, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wakeCount);
    pttPhyRecord.th_edet_val = c.threshold;
    pMac->hphy.regDomainIdx = c.domain;
    pttPhyRecord.wakeCount = c.wakeCount;
    tempCmpSwCountInterval = 5;
    chip.memory().hw_set(0xfb013c68, 0x2626);
    phy(chip).clear_writes();
    b.run([&] { phyRestoreRegistersOnWakeup(pMac); });
    EXPECT_EQ(chip.memory().hw_value(0xfb013c68), c.written ? c.threshold : 0x2626u);
    EXPECT_EQ(phy(chip).writes_to(0xfb013c68).size(), c.written ? 1u : 0u);
    EXPECT_EQ(tempCmpSwCountInterval, c.compensation ? 1024u : 5u);
    EXPECT_EQ(pttPhyRecord.wakeCount, c.wakeCount + 1);
    EXPECT_EQ(pttPhyRecord.wakeFlag, 0);
  }
  pttPhyRecord.th_edet_val = 0;
}

FW_TEST(WakeUp, RestoreOnVersion4) { check_wake(chip, 0x400, 4, 0); }
FW_TEST(WakeUp, RestoreOnVersion2) { check_wake(chip, 0x200, 2, 0); }
FW_TEST(WakeUp, RestoreOnVersion1) { check_wake(chip, 0x100, 1, 0); }
FW_TEST(WakeUp, RestoreOnVersion13) { check_wake(chip, 1u << 14, 13, 0); }
FW_TEST(WakeUp, RestoreOnVersion13Variant) { check_wake(chip, 1u << 15 | 1, 13, 1); }

}  // namespace

namespace {

// The chain-control save and restore. Mode 1 saves 0xfb000120 and 0xfb000124, and with
// an external 2.4 GHz PA on RF version 13 also 0xfb000044 and the slot-8 register. Mode 0
// writes the saved words back unless nothing was saved (then only the chain fix-up).
void check_chain(sim::Chip& chip, uint32_t word, uint8_t extPa2g, bool extPa13) {
  phy(chip).set_rf_version_word(word);
  phy_test::Booted b(chip);
  phyRfConfig.extPA2G = extPa2g;
  phyRfConfig.extLNA2G = 0;
  ASSERT_EQ(phyIsExtPa2gOnChip13(), extPa13 ? 1u : 0u);
  ASSERT_EQ(phyIsChipFamily52or53(), 0u);
  const uint32_t extra = rfRegAddrTable[8];
  tPttPhyRecord& rec = pttPhyRecord;
  auto set_regs = [&](uint32_t r44, uint32_t rx, uint32_t r120, uint32_t r124) {
    chip.memory().hw_set(0xfb000044, r44);
    chip.memory().hw_set(extra, rx);
    chip.memory().hw_set(0xfb000120, r120);
    chip.memory().hw_set(0xfb000124, r124);
  };
  // Save with nothing saved before: the words are taken.
  rec.saved044 = rec.saved120 = rec.saved124 = rec.savedExtra = 0;
  set_regs(0x44, 0x78, 0x120, 0x124);
  b.run([] { phyUpdateChainCtrlRegs(1); });
  EXPECT_EQ(rec.saved120, 0x120u);
  EXPECT_EQ(rec.saved124, 0x124u);
  EXPECT_EQ(rec.saved044, extPa13 ? 0x44u : 0u);
  EXPECT_EQ(rec.savedExtra, extPa13 ? 0x78u : 0u);
  // Restore: the saved words come back.
  set_regs(1, 2, 3, 4);
  b.run([] { phyUpdateChainCtrlRegs(0); });
  EXPECT_EQ(chip.memory().hw_value(0xfb000120), 0x120u);
  EXPECT_EQ(chip.memory().hw_value(0xfb000124), 0x124u);
  EXPECT_EQ(chip.memory().hw_value(0xfb000044), extPa13 ? 0x44u : 1u);
  EXPECT_EQ(chip.memory().hw_value(extra), extPa13 ? 0x78u : 2u);
  // Only the PA words saved: with the external PA they come back, else nothing is written.
  rec.saved120 = rec.saved124 = 0;
  rec.saved044 = 0x55;
  rec.savedExtra = 0;
  set_regs(1, 2, 3, 4);
  phy(chip).clear_writes();
  b.run([] { phyUpdateChainCtrlRegs(0); });
  EXPECT_EQ(phy(chip).writes_to(0xfb000044), extPa13 ? std::vector<uint32_t>{0x55} : std::vector<uint32_t>{});
  EXPECT_EQ(phy(chip).writes_to(0xfb000120), extPa13 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
  // Only the extra word saved: the same.
  rec.saved044 = 0;
  rec.savedExtra = 0x66;
  phy(chip).clear_writes();
  b.run([] { phyUpdateChainCtrlRegs(0); });
  EXPECT_EQ(phy(chip).writes_to(extra), extPa13 ? std::vector<uint32_t>{0x66} : std::vector<uint32_t>{});
  // One of the two chain words saved: restored on every part.
  for (int which = 0; which < 2; ++which) {
    rec.saved044 = rec.savedExtra = 0;
    rec.saved120 = which == 0 ? 0x11 : 0;
    rec.saved124 = which == 1 ? 0x22 : 0;
    phy(chip).clear_writes();
    b.run([] { phyUpdateChainCtrlRegs(0); });
    EXPECT_EQ(phy(chip).writes_to(0xfb000120), (std::vector<uint32_t>{rec.saved120})) << which;
    EXPECT_EQ(phy(chip).writes_to(0xfb000124), (std::vector<uint32_t>{rec.saved124})) << which;
  }
  // Everything zero: the fast path writes nothing.
  rec.saved044 = rec.savedExtra = rec.saved120 = rec.saved124 = 0;
  phy(chip).clear_writes();
  b.run([] { phyUpdateChainCtrlRegs(0); });
  EXPECT_TRUE(phy(chip).writes_to(0xfb000120).empty());
  EXPECT_TRUE(phy(chip).writes_to(0xfb000044).empty());
}

FW_TEST(WakeUp, ChainSaveRestoreVersion4) { check_chain(chip, 0x400, 1, false); }
FW_TEST(WakeUp, ChainSaveRestoreVersion13NoExternalPa) { check_chain(chip, 1u << 14, 0, false); }
FW_TEST(WakeUp, ChainSaveRestoreVersion13ExternalPa) { check_chain(chip, 1u << 14, 1, true); }

}  // namespace

namespace {

// The RX calibration of the power-on sequence: on 5 GHz with an external PA the RX IQ
// calibration runs and the band's rows are left to it; otherwise the band's RX IQ rows,
// cached taps and row image are cleared.
FW_TEST(WakeUp, ColdBootRxCalibrationOrClear) {
  phy_test::Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  const struct {
    uint32_t freq, band;
    uint8_t ext2g, ext5g;
    bool cal;
  } cases[] = {{2437, 0, 1, 1, false}, {2437, 0, 0, 0, false}, {5180, 1, 0, 0, false}, {5180, 1, 1, 1, true},
               {5180, 1, 1, 0, false}, {5600, 2, 0, 1, true}};
  for (const auto& c : cases) {
    phyRfConfig.extPA2G = c.ext2g;
    phyRfConfig.extPA5G = c.ext5g;
    b.set_freq(c.freq);
    uint8_t* e = calTable[c.band];
    std::memset(e + phy_cal::kRxIq, 0x5a, phy_cal::kRxIqRows * phy_cal::kRxIqRowBytes);
    std::memset(e + phy_cal::kRxIqImage, 0x5a, 32);
    b.run([&] { phyColdBootRxCal(pMac); });
    bool cleared = true;
    for (uint32_t k = 0; k < phy_cal::kRxIqRows * phy_cal::kRxIqRowBytes; ++k) cleared = cleared && e[phy_cal::kRxIq + k] == 0;
    for (uint32_t k = 0; k < 32; ++k) cleared = cleared && e[phy_cal::kRxIqImage + k] == 0;
    EXPECT_EQ(cleared, !c.cal) << c.freq << " " << int{c.ext2g} << int{c.ext5g};
  }
}

// The cold boot's RX IQ calibration on 5 GHz with an external PA runs at TX gain 0 and
// RX gain 40 (forced as 0x80 | 40 into AGC register 0xfb013c24) with the housekeeping TX
// calibrations first; then the current channel is programmed again, for the external PA
// while its band still reports one (channel 36), else for the internal PA (channel 6,
// whose 2.4 GHz band has none), and the cached LO corrections go back on top. The
// calibration itself runs with the channel programmed for the external PA.
FW_TEST(WakeUp, ColdBootRxCalibrationArguments) {
  phy_test::Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  phyRfConfig.extPA5G = 1;
  phyRfConfig.extPA2G = 0;
  const auto rows = [&] {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < 32; ++i)  // the 32 rows' six words
      for (uint32_t w = 0; w < 6; ++w) v.push_back(chip.memory().hw_value(0xfb015800 + 32 * i + 4 * w));
    return v;
  };
  const struct {
    uint8_t channel;
    uint32_t internalPa;
  } cases[] = {{36, 0}, {6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.channel});
    b.set_freq(5180);
    pMac->hphy.curChannel = c.channel;
    pMac->hphy.curCbState = 0;
    halPhyCtx.curRfChannelIdx = rfGetChannelIndex(c.channel, 0);
    chip.memory().hw_set(0xfb013c38, 1);
    sim::Register& gain = chip.memory().reg(0xfb013c24);
    const auto chained = gain.on_write;
    std::vector<uint32_t> forced;
    gain.on_write = [&](uint32_t old_value, uint32_t written) {
      if (chained) chained(old_value, written);
      forced.push_back(written & 0xff);
    };
    // The table the RX IQ calibration runs with, at its first tone: word 5 of each row.
    sim::Register& tone = chip.memory().reg(0xfb001404);
    const auto chainedTone = tone.on_write;
    std::vector<uint32_t> during;
    const auto word5 = [&] {
      std::vector<uint32_t> v;
      for (uint32_t i = 0; i < 32; ++i) v.push_back(chip.memory().hw_value(0xfb015800 + 32 * i + 20));
      return v;
    };
    tone.on_write = [&](uint32_t old_value, uint32_t written) {
      if (chainedTone) chainedTone(old_value, written);
      if (during.empty()) during = word5();
    };
    const uint32_t hk = phy_test::log_count("HKTxlo read back");
    const uint32_t hkGain0 = phy_test::log_count(" @ gain=0");
    b.run([&] { phyColdBootRxCal(pMac); });
    gain.on_write = chained;
    tone.on_write = chainedTone;
    EXPECT_EQ(phy_test::log_count("HKTxlo read back") - hk, 1u);
    EXPECT_EQ(phy_test::log_count(" @ gain=0") - hkGain0, 1u);
    EXPECT_NE(std::find(forced.begin(), forced.end(), 0x80u | 40), forced.end());
    EXPECT_EQ(std::find(forced.begin(), forced.end(), 0x80u | 41), forced.end());
    const std::vector<uint32_t> after = rows();
    b.run([&] {
      phyLoadTxGainLut(c.channel, 1 - c.internalPa);
      updateTxLoCorrectFromCacheToHw();
    });
    const std::vector<uint32_t> other = rows();
    b.run([&] {
      phyLoadTxGainLut(c.channel, c.internalPa);
      updateTxLoCorrectFromCacheToHw();
    });
    const std::vector<uint32_t> expected = rows();
    ASSERT_NE(other, expected);
    EXPECT_EQ(after, expected);
    // The calibration itself ran on the external-PA table.
    b.run([&] { phyLoadTxGainLut(c.channel, 0); });
    EXPECT_EQ(during, word5());
  }
  phyRfConfig.extPA5G = 0;
}

}  // namespace

namespace {

// With both RX chains the chain fix-up clears bits 3..2 of 0xfb000080 and nothing else,
// and returns the chain mode.
FW_TEST(WakeUp, ChainFixUpClearsOnlyBits3To2) {
  phy(chip).set_rf_version_word(1u << 14);
  phy_test::Booted b(chip);
  phyRfConfig.extLNA2G = 1;
  pttPhyRecord.saved044 = pttPhyRecord.savedExtra = pttPhyRecord.saved120 = pttPhyRecord.saved124 = 0;
  chip.memory().hw_set(0xfb000080, 0x0c);
  uint32_t mode = 0;
  b.run([&] { mode = phyUpdateChainCtrlRegs(0); });
  EXPECT_EQ(mode, 2u);
  EXPECT_EQ(chip.memory().hw_value(0xfb000080), 0u);
}

}  // namespace
