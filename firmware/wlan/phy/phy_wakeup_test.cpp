// The wake-up restore by RF version: the open-loop TXFIR gain offsets (the predistortion
// bypass values), the closed-loop detector front end, the power table when the bypass
// bit is clear, the override and fall-back gains, and the correction-mode strobe.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "phy_clpc.h"
#include "phy_test_support.h"
#include "ptt.h"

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

FW_TEST(WakeUp, RestoreOnVersion4) { check_wake(chip, 0x400, 4, 0); }
FW_TEST(WakeUp, RestoreOnVersion2) { check_wake(chip, 0x200, 2, 0); }
FW_TEST(WakeUp, RestoreOnVersion1) { check_wake(chip, 0x100, 1, 0); }
FW_TEST(WakeUp, RestoreOnVersion13) { check_wake(chip, 1u << 14, 13, 0); }
FW_TEST(WakeUp, RestoreOnVersion13Variant) { check_wake(chip, 1u << 15 | 1, 13, 1); }

}  // namespace
