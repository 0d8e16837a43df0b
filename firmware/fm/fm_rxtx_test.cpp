// Loading, starting and stopping the receiver and the transmitter of the FM block,
// checked on the simulated block's registers against the configuration items.
#include <gtest/gtest.h>

#include "chip.h"
#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pfal_fm_core.h"
#include "pfal_fm_rxtx.h"

using fm_test::Rig;
using sim::FmChip;

namespace {

void power_up(Rig& rig, uint8_t mode) {
  rig.on_core([mode] {
    FM_SetMode(mode);
    PFAL_FM_CORE_Init();
  });
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

// The receiver load at power-up writes the items into their registers.
FW_TEST(FmRxTx, ReceiverLoadFromTheItems) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  power_up(rig, FM_MODE_RX);
  const uint8_t* i32 = PF_CFG_Item(32);
  const uint8_t* i40 = PF_CFG_Item(40);
  const uint8_t* i41 = PF_CFG_Item(41);
  const uint8_t* i42 = PF_CFG_Item(42);
  const uint8_t* i49 = PF_CFG_Item(49);
  const std::pair<uint16_t, uint8_t> expected[] = {
      {0x334, i32[24]}, {0x335, i32[25]}, {0x336, i32[26]}, {0x337, i32[27]},
      {0x304, PF_CFG_Item(21)[14]}, {0x308, PF_CFG_Item(38)[3]},
      {0x30A, 0x40},  // item 38 byte 0 = 2
      {0x30C, 0x60},  // item 38 byte 1 = 1
      {0x352, i40[3]}, {0x353, i40[0]}, {0x354, i40[1]}, {0x33E, i40[4]}, {0x341, i40[7]},
      {0x345, i41[3]}, {0x342, i41[0]}, {0x349, i41[7]}, {0x34E, i41[12]},  // words most significant byte first
      {0x35D, i42[0]}, {0x360, i42[3]}, {0x361, i42[4]}, {0x36C, i42[15]}, {0x36D, i40[8]}, {0x370, i40[11]},
      {0x327, i49[0]}, {0x328, i49[1]}, {0x331, i49[10]}, {0x332, i49[11]}, {0x333, i49[12]},
      {0x338, 0x01},
  };
  for (const auto& [reg, value] : expected) EXPECT_EQ(fm.reg(reg), value) << std::hex << reg;
  const uint8_t* i51 = PF_CFG_Item(51);
  EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x08), uint32_t(i51[2] | i51[3] << 8) << 10 | (i51[0] | i51[1] << 8));
  const uint8_t* i52 = PF_CFG_Item(52);
  EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x00), i52[6] * 2u + 1);
  EXPECT_EQ(in_dword(PFAL_FM_RX_FRONT_BASE + 0x28), uint32_t(i52[0] | i52[1] << 8));
  EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x18), i52[5]);
  // Both audio channels muted, emphasis bit as the receive emphasis asks.
  EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x1C) & 0x30, 0x30u);
}

// Item 38 values outside 0..3 leave their registers as they were.
FW_TEST(FmRxTx, Item38OutOfRangeWritesNothing) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  fm.set_reg(0x30A, 0x5A);
  fm.set_reg(0x30B, 0x5B);
  fm.set_reg(0x30C, 0x5C);
  rig.on_core([] {
    PF_CFG_Item(38)[0] = 4;
    PF_CFG_Item(38)[1] = 4;
    PFAL_FM_RX_LoadItem38();
  });
  EXPECT_EQ(fm.reg(0x30A), 0x5A);
  EXPECT_EQ(fm.reg(0x30B), 0x5B);
  EXPECT_EQ(fm.reg(0x30C), 0x5C);
  rig.on_core([] {
    PF_CFG_Item(38)[0] = 4;
    PF_CFG_Item(38)[1] = 3;
    PFAL_FM_RX_LoadItem38();
  });
  EXPECT_EQ(fm.reg(0x30A), 0x5A);
  EXPECT_EQ(fm.reg(0x30C), 0xA0);
  EXPECT_EQ(fm.reg(0x30B), 0x00);
}

// The 48 MHz crystal picks the other receiver byte and transmitter word.
FW_TEST(FmRxTx, CrystalChoosesTheLoadValues) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  const uint8_t* i40 = PF_CFG_Item(40);
  const uint8_t* i55 = PF_CFG_Item(55);
  for (uint32_t crystal : {1u, 3u}) {
    fm.set_crystal_code(crystal);
    rig.on_core([] { FM_SetMode(FM_MODE_RX); PFAL_FM_RX_LoadItems40to42(); });
    EXPECT_EQ(fm.reg(0x354), crystal == 3 ? i40[2] : i40[1]) << crystal;
    rig.on_core([] { FM_SetMode(FM_MODE_TX); PFAL_FM_TX_LoadConfig(); FM_SetMode(FM_MODE_OFF); });
    EXPECT_EQ(in_dword(PFAL_FM_ENCODER_BASE + 0x04), le32(i55 + (crystal == 3 ? 8 : 4))) << crystal;
  }
}

// The tuner preparation: receive takes 0x103 from register 9 bit 6 and keeps
// 0x130 bit 7; transmit writes 0x103 := 0 and takes bit 7 from item 60 byte 12.
FW_TEST(FmRxTx, TunerPreparationByMode) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  struct Case {
    uint8_t mode, reg9, i60b12;
    uint8_t r103;
    bool bit7;
  };
  const Case cases[] = {
      {FM_MODE_RX, 0x00, 0x08, 0x0C, true}, {FM_MODE_RX, 0x40, 0x00, 0x04, true},
      {FM_MODE_TX, 0x00, 0x08, 0x00, true}, {FM_MODE_TX, 0x00, 0x00, 0x00, false},
  };
  for (const Case& c : cases) {
    fm.set_reg(0x130, 0x80);
    rig.on_core([&] {
      FM_SetMode(c.mode);
      FM_CTRL_SetReg(9, c.reg9);
      PF_CFG_Item(60)[12] = c.i60b12;
      PFAL_FM_RX_PrepareTuner();
      FM_SetMode(FM_MODE_OFF);
    });
    EXPECT_EQ(fm.reg(0x103), c.r103) << int(c.mode) << "/" << int(c.reg9);
    EXPECT_EQ((fm.reg(0x130) & 0x80) != 0, c.bit7) << int(c.mode) << "/" << int(c.i60b12);
    EXPECT_EQ(fm.reg(0x101) & 1, 1);
    EXPECT_EQ(fm.reg(0x134), PF_CFG_Item(60)[7]);
  }
}

// Core start and stop switch the interrupt sources each core serves.
FW_TEST(FmRxTx, CoresStartAndStopTheirInterrupts) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  rig.on_core([] { FM_SetMode(FM_MODE_RX); PFAL_FM_RX_StartCore(); });
  EXPECT_EQ(in_dword(sim::kFmCoreIntEnable) & (7u << 11), 3u << 11);
  EXPECT_EQ(fm.reg(0x30E), 1);
  EXPECT_EQ(fm.reg(0x303), 1);
  rig.on_core([] { PFAL_FM_RX_StopCore(); FM_SetMode(FM_MODE_TX); PFAL_FM_TX_StartCore(); });
  EXPECT_EQ(in_dword(sim::kFmCoreIntEnable) & (7u << 11), 1u << 13);
  EXPECT_EQ(in_dword(PFAL_FM_ENCODER_BASE) & 5, 5u);
  rig.on_core([] { PFAL_FM_TX_StopCore(); FM_SetMode(FM_MODE_OFF); });
  EXPECT_EQ(in_dword(sim::kFmCoreIntEnable) & (7u << 11), 0u);
  EXPECT_EQ(in_dword(PFAL_FM_ENCODER_BASE) & 5, 0u);
}
