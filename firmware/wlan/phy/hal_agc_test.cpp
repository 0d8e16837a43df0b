// The AGC register map filled by chip version: the variant's addresses, the
// variant-only slots, the refusal of an unknown version.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "phy_test_support.h"

namespace {

FW_TEST(AgcMap, EachChipVersionFillsItsVariant) {
  wlan_test::Rig rig(chip, 0x20000000);
  // Variant A from the boot: its own slots filled, variant B's left zero.
  EXPECT_EQ(agcAddr(RWLAN_AGC_TH_D0_B_REG), 0xfb013d40u);
  EXPECT_EQ(agcAddr(RWLAN_AGC_BDD8_REG), 0u);
  EXPECT_EQ(agcAddr(RWLAN_AGC_ADE0_REG), 0xfb013de0u);
  EXPECT_EQ(agcAddr(RWLAN_AGC_INIT_GAIN_REG), 0xfb013cccu);
  EXPECT_EQ(agcAddr(RWLAN_AGC_RE44_REG), 0xfb013e44u);
  // Each later version gives variant B.
  for (uint32_t v = 0x20010000; v <= 0x20060000; v += 0x10000) {
    wlan_test::set_chip_version(chip, v);
    uint32_t r = 9;
    rig.host.component([&] { r = halAgc_InitRegMap(); });
    EXPECT_EQ(r, 0u) << std::hex << v;
    EXPECT_EQ(agcAddr(RWLAN_AGC_TH_D0_B_REG), 0xfb013d38u) << std::hex << v;
    EXPECT_EQ(agcAddr(RWLAN_AGC_BDD8_REG), 0xfb013dd8u);
    EXPECT_EQ(agcAddr(RWLAN_AGC_RE44_REG), 0xfb013e48u);
    EXPECT_EQ(agcAddr(RWLAN_AGC_INIT_GAIN_REG), 0xfb013cc4u);
  }
}

FW_TEST(AgcMap, UnknownVersionLeavesTheMapAsItWas) {
  wlan_test::Rig rig(chip);
  std::vector<uint32_t> before(agcRegMap, agcRegMap + AGC_REG_MAP_WORDS);
  for (uint32_t v : {0x20070000u, 0x20008000u}) {
    wlan_test::set_chip_version(chip, v);
    uint32_t r = 0;
    rig.host.component([&] { r = halAgc_InitRegMap(); });
    EXPECT_EQ(r, 5u);
    EXPECT_EQ(std::vector<uint32_t>(agcRegMap, agcRegMap + AGC_REG_MAP_WORDS), before);
  }
  EXPECT_TRUE(wlan_test::logged("Unknown chip_version 0x20070000"));
  EXPECT_TRUE(wlan_test::logged("Unknown chip_version 0x20008000"));
}

// A slot's words: address, per field mask, shift, default and named values, reset.
FW_TEST(AgcMap, SlotsCarryFieldsAndResetValues) {
  wlan_test::Rig rig(chip);
  EXPECT_EQ(agcMapVariantAWords, 1676u);
  EXPECT_EQ(agcMapVariantBWords, 1709u);
  const uint32_t* sat = &agcRegMap[RWLAN_AGC_SAT_STEP_REG];
  EXPECT_EQ(std::vector<uint32_t>(sat, sat + 13),
            (std::vector<uint32_t>{0xfb013cd4, 0x80, 7, 0, 0x40, 6, 0x40, 0, 1, 0x3f, 0, 0x32, 0x72}));
  const uint32_t* freq = &agcRegMap[RWLAN_AGC_CHANNEL_FREQ_REG];
  EXPECT_EQ(freq[1], 0x1fffu);
  EXPECT_EQ(freq[3], 0x96cu);
  EXPECT_EQ(freq[4 + 13], 0x9b4u);  // the last named value
  EXPECT_EQ(freq[4 + 14], 0x96cu);  // the reset value
  // Variant B's extra field of the bandwidth register and its own default of the
  // clip threshold.
  EXPECT_EQ(agcRegMap[RWLAN_AGC_BW_SELECT_REG + 1], 0x1000u);
  EXPECT_EQ(agcRegMap[RWLAN_AGC_TH_CLIP_LOW_REG + 3], 0x1e0u);
  wlan_test::set_chip_version(chip, 0x20000000);
  std::memset(agcRegMap, 0, sizeof agcRegMap);
  rig.host.component([] { halAgc_InitRegMap(); });
  EXPECT_EQ(agcRegMap[RWLAN_AGC_BW_SELECT_REG + 1], 0u);
  EXPECT_EQ(agcRegMap[RWLAN_AGC_TH_CLIP_LOW_REG + 3], 0x190u);
}

}  // namespace
