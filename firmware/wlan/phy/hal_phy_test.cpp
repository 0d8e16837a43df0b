// The HAL's PHY module through START_REQ and STOP_REQ, and the PHY's queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "phy_dpd_cal.h"
#include "phy_test_support.h"
#include "rf_channel.h"
#include "selvarn_ctrl.h"

namespace {

using phy_test::phy;

constexpr uint32_t kGroupEnable79To102 = 0xfb080e68;  // bit = source - 79

FW_TEST(HalPhyModule, StartsCalibrateOnceAndStopsReleaseTheSources) {
  wlan_test::Rig rig(chip);  // the boot's calibration run started and stopped the HAL once
  EXPECT_EQ(phy_test::log_count("power_on_calibration = TRUE"), 1u);
  EXPECT_EQ(halPhyState.powerOnCal, 0);
  for (int cycle = 0; cycle < 2; ++cycle) {
    const uint32_t dpdAttempts = dpdAttemptsTotal;
    phy(chip).clear_writes();
    if (cycle == 0) {
      ASSERT_EQ(rig.open_and_start().size(), 1u);
    } else {
      rig.send(wlan_test::hal_msg(0, 16));
      chip.run_until_idle();
    }
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
    // The boot's line, never a second one (the task ring may have wrapped past it by now).
    if (cycle == 0)
      EXPECT_EQ(phy_test::log_count("power_on_calibration = TRUE"), 1u);
    else
      EXPECT_LE(phy_test::log_count("power_on_calibration = TRUE"), 1u);
    EXPECT_EQ(phy(chip).last_write(0xfb012008) & 0x3ff, 40u);
    EXPECT_EQ(phy(chip).last_write(0xfb01200c) & 0x3ff, 10u);
    EXPECT_EQ(phy(chip).last_write(0xfb013cc4), 0x46u);  // variant B's initial gain, no external LNA
    EXPECT_FALSE(phy(chip).writes_to(0xfb00801c).empty());  // the AGC tuning's DC timer, its last write
    EXPECT_TRUE(wlan_test::logged("+++++ extPA2G="));
    const uint32_t enable = chip.memory().hw_value(kGroupEnable79To102);
    EXPECT_NE(enable & (1u << (102 - 79)), 0u);
    EXPECT_NE(enable & 1u, 0u);
    EXPECT_EQ(ptt.rate, 7u);  // the production test's defaults
    EXPECT_EQ(ptt.phyDbgFrameGen, 1);
    EXPECT_EQ(dpdAttemptsTotal, dpdAttempts);  // no power-on calibration: a restore
    EXPECT_LE(phy_test::log_count("\n Power on calibration is TRUE"), 1u);  // the boot's only
    EXPECT_EQ(halPhyState.fastCal, 1);
    rig.send(wlan_test::hal_msg(2, 12));
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
    EXPECT_EQ(halPhy_GetCurChannelIdx(halGetMacContext()), INVALID_RF_CHANNEL);
    EXPECT_EQ(chip.memory().hw_value(kGroupEnable79To102) & (1u << 23 | 1u), 0u);
  }
}

FW_TEST(HalPhyModule, FirstStartRunsThePowerOnRoad) {
  // The boot's own start is the first after boot: its record is kept from the start.
  wlan_test::Rig rig(chip);
  EXPECT_EQ(phy_test::log_count("\n Power on calibration is TRUE"), 1u);
  EXPECT_TRUE(wlan_test::logged("**** bootDataType = "));
  EXPECT_GE(phy_test::log_count("FillPlutFromNvCache: curChannel"), 1u);  // the PLUT fill after the calibrations
  EXPECT_TRUE(wlan_test::logged(">>>>>>>>>>>regVal(tfuse)="));  // the fuse reference before the calibration
  EXPECT_TRUE(wlan_test::logged("\n Hal Reg domain 0"));
}

FW_TEST(HalPhyQueries, AnswerByBoardAndState) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  tHalMacContext* pMac = halGetMacContext();
  EXPECT_EQ(halPhy_GetChainSelect(pMac, 2, 1), 6u);
  EXPECT_EQ(halPhy_GetChainSelect(pMac, 1, 0), 3u);
  EXPECT_EQ(halPhy_GetChainSelect(pMac, 0, 0), 4u);
  EXPECT_EQ(halPhy_SetRegDomain(pMac, 8), 0u);
  EXPECT_EQ(halPhy_SetRegDomain(pMac, 9), 5u);
  EXPECT_EQ(pMac->hphy.regDomainIdx, 8u);
  struct Chain {
    uint8_t sku, extLna2g;
    uint32_t mode;
  } chains[] = {{8, 0, 1}, {4, 1, 1}, {0, 1, 0}, {3, 0, 0}};  // RF version 4
  for (const Chain& c : chains) {
    phyRfConfig.hw_sku_id = c.sku;
    phyRfConfig.extLNA2G = c.extLna2g;
    EXPECT_EQ(phyGetChainMode(), c.mode) << int(c.sku);
  }
  phyRfConfig.hw_sku_id = 0;
  // Sleep-time overhead from hardware values without their valid bits: refused.
  uint16_t sto = 0;
  pMac->hphy.nvCache[71] = 3;
  std::memset(pMac->hphy.nvCache + 29752, 0, 4);
  uint32_t status = 0;
  rig.host.component([&] { status = halPhy_GetStoValue(pMac, 1, &sto); });
  EXPECT_EQ(status, 37u);
  pMac->hphy.nvCache[29752] = 1;  // bit 0: 2.4 GHz
  pMac->hphy.nvCache[29756] = 0x34;  // psSlpTimeOvrHd2G
  pMac->hphy.nvCache[29757] = 0;
  rig.host.component([&] { status = halPhy_GetStoValue(pMac, 1, &sto); });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(sto, 0x34u);
  uint8_t r8 = 0, r9 = 0;
  gNvDownloadedAtColdBoot = 0;
  halPhy_GetTcxoRegs(&r8, &r9);
  EXPECT_EQ(r8, 27);
  EXPECT_EQ(r9, 255);
  // After a cold-boot NV download the hardware values take over where their valid bits say.
  uint8_t* hw = pMac->hphy.nvCache + 29752;
  hw[0] = 1u << 5, hw[1] = 0, hw[12] = 40, hw[14] = 200;
  gNvDownloadedAtColdBoot = 1;
  halPhy_GetTcxoRegs(&r8, &r9);
  EXPECT_EQ(r8, 27);
  EXPECT_EQ(r9, 200);
  hw[0] = 1u << 4;
  halPhy_GetTcxoRegs(&r8, &r9);
  EXPECT_EQ(r8, 40);
  EXPECT_EQ(r9, 200);
  gNvDownloadedAtColdBoot = 0;
  // The external-LNA path: the band's flag, or SKU 3 or 4 on 5 GHz.
  struct Lna {
    uint32_t band;
    uint8_t lna24, lna5, sku;
    uint32_t active;
  } lnas[] = {{0, 1, 0, 0, 1}, {0, 0, 1, 3, 0}, {1, 0, 1, 0, 1}, {1, 0, 0, 3, 1},
              {1, 0, 0, 4, 1}, {1, 0, 0, 5, 0}, {1, 1, 0, 2, 0}};
  for (const Lna& l : lnas) {
    phyRfConfig.extLNA2G = l.lna24;
    phyRfConfig.extLNA5G = l.lna5;
    phyRfConfig.hw_sku_id = l.sku;
    EXPECT_EQ(phyIsChainActive(l.band), l.active) << l.band << " " << int{l.sku};
  }
  phyRfConfig.hw_sku_id = 0;
  phyRfConfig.extLNA2G = phyRfConfig.extLNA5G = 0;
  uint32_t tx = 0, rx = 0;
  halPhy_GetChainCounts(&tx, &rx);
  EXPECT_EQ(tx, 1u);
  EXPECT_EQ(rx, 1u);
  // A tune to a channel outside the table or above 255 is refused.
  uint32_t bad[2] = {9, 9};
  rig.host.component([&] {
    bad[0] = halPhy_RfTuneChannel(&pMac->hphy, 262, 0, 0, 0);  // 6 in its low byte
    bad[1] = halPhy_RfTuneChannel(&pMac->hphy, 15, 0, 0, 0);
  });
  EXPECT_EQ(bad[0], 1u);
  EXPECT_EQ(bad[1], 1u);
  // The primary channel of the current channel and bonding state.
  rig.host.component([&] { halphy_SetChannel(pMac, 48, 8, 0); });
  EXPECT_EQ(halPhy_GetPrimaryChannel(&pMac->hphy), rfGetPrimaryChannel(halPhyCtx.curRfChannelIdx, 8));
  EXPECT_EQ(halPhy_IsVhtRf(), 1u);
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(halPhy_GetCalDataBuffer(&buf, &size), 0u);
  EXPECT_EQ(size, 17504u);
  // Network density: the AGC's CD20 threshold is cleared whatever the arguments.
  phy(chip).clear_writes();
  rig.host.component([&] { halPhySetNwDensity(pMac, 1, 5, 5); });
  EXPECT_EQ(phy(chip).writes_to(0xfb013c50), (std::vector<uint32_t>{0}));
}

FW_TEST(HalPhyModule, FtmStartGoesToTheLinkManager) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  const uint32_t from = pending_hal_calls.slm_kept;
  const uint32_t arg = 0x1234abcd;
  uint32_t r = 9;
  rig.host.component([&] { r = halPhySendFtmStart(halGetMacContext(), &arg); });
  EXPECT_EQ(r, 0u);
  ASSERT_EQ(pending_hal_calls.slm_kept, from + 1);
  const pending_slm_msg& m = pending_hal_calls.slm[from];
  EXPECT_EQ(m.id, 0x101);
  EXPECT_EQ(m.length, 20);
  EXPECT_EQ(m.body[2], 20);
  uint32_t word = 0;
  std::memcpy(&word, m.body + 8, 4);
  EXPECT_EQ(word, arg);
  EXPECT_TRUE(wlan_test::logged("Sending FTM Start to SLM 305441741"));
  EXPECT_TRUE(wlan_test::pools_full());
}

// The sleep-time overhead by source (legacy fields or the hardware values), external PA
// and band mode, with the status of a missing valid bit, a legacy serial tail other than
// 0xFF and a zero value.
FW_TEST(HalPhyQueries, SleepTimeOverheadCasesAndStatus) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  tHalMacContext* pMac = halGetMacContext();
  chip.memory().hw_set(0xfb013c34, 2437);
  uint8_t* f = pMac->hphy.nvCache;
  uint8_t* hw = f + 29752;
  auto put = [](uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); };
  put(f + 56, 0x111), put(f + 58, 0x222), put(f + 60, 0x333);
  put(hw + 4, 0x444), put(hw + 6, 0x555), put(hw + 8, 0x666);
  const struct Row {
    uint8_t fromHw, extPa, tail;
    uint32_t bandMode;
    uint16_t mask, value;
    uint32_t status;
  } rows[] = {
      {0, 0, 0xff, 1, 1, 0x111, 0},  {0, 0, 0xff, 2, 2, 0x222, 0},  {0, 1, 0xff, 1, 1, 0x111, 0},
      {0, 1, 0xff, 2, 4, 0x333, 0},  {0, 1, 0xff, 2, 2, 0x333, 37}, {0, 0, 0xff, 2, 4, 0x222, 37},
      {0, 0, 0xfe, 1, 1, 0x111, 37}, {0, 0, 0xff, 1, 6, 0x111, 37}, {0, 0, 0xff, 0, 7, 0x111, 37},
      {1, 0, 0xfe, 1, 1, 0x444, 0},  {1, 0, 0xff, 2, 2, 0x555, 0},  {1, 1, 0xff, 2, 4, 0x666, 0},
      {1, 1, 0xff, 1, 1, 0x444, 0},  {1, 1, 0xff, 2, 2, 0x666, 37}, {1, 0, 0xff, 1, 0x1fe, 0x444, 37},
  };
  for (const Row& r : rows) {
    f[71] = r.fromHw;
    f[54] = r.tail;
    phyRfConfig.extPA2G = r.extPa;
    if (r.fromHw) {
      put(hw, r.mask);
      f[55] = 0;
    } else {
      f[55] = static_cast<uint8_t>(r.mask);
      put(hw, 0);
    }
    uint16_t v = 0;
    uint32_t status = 9;
    rig.host.component([&] { status = halPhy_GetStoValue(pMac, r.bandMode, &v); });
    const std::string row = std::to_string(r.fromHw) + "/" + std::to_string(r.extPa) + "/" + std::to_string(r.tail) +
                            " mode " + std::to_string(r.bandMode) + " mask " + std::to_string(r.mask);
    EXPECT_EQ(v, r.value) << row;
    EXPECT_EQ(status, r.status) << row;
  }
  // A zero value is refused even with its valid bit.
  f[71] = 1;
  put(hw, 1);
  put(hw + 4, 0);
  uint16_t v = 9;
  uint32_t status = 0;
  rig.host.component([&] { status = halPhy_GetStoValue(pMac, 1, &v); });
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(status, 37u);
  phyRfConfig.extPA2G = 0;
  f[71] = 0;
}

// The closed-loop mode by band override, the external PA by band, the chain power
// registers of chain mode 1 and the boot-test word's calibration bits.
FW_TEST(HalPhyQueries, ClpcModeExtPaChainPowerAndBootWord) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  tHalMacContext* pMac = halGetMacContext();
  chip.memory().hw_set(0xfb013c34, 2437);
  phyRfConfig.override_2G_CLPC_Mode3 = 1;
  phyRfConfig.override_5G_CLPC_Mode3 = 0;
  uint32_t mode = 0;
  rig.host.component([&] { mode = halPhy_GetClpcMode(); });
  EXPECT_EQ(mode, 3u);
  phyRfConfig.override_2G_CLPC_Mode3 = 0;
  phyRfConfig.override_5G_CLPC_Mode3 = 1;
  rig.host.component([&] { mode = halPhy_GetClpcMode(); });
  EXPECT_EQ(mode, 2u);
  phyRfConfig.override_5G_CLPC_Mode3 = 0;
  phyRfConfig.extPA2G = 1;
  phyRfConfig.extPA5G = 0;
  EXPECT_EQ(phyGetExtPaForBand(0), 1u);
  EXPECT_EQ(phyGetExtPaForBand(1), 1u);
  EXPECT_EQ(phyGetExtPaForBand(2), 0u);
  EXPECT_EQ(phyGetExtPa2g(), 1u);
  EXPECT_EQ(phyIsExtPa2gOnChip13(), 0u);  // RF version 4
  phyRfConfig.extPA2G = 0;
  phyRfConfig.extPA5G = 1;
  EXPECT_EQ(phyGetExtPaForBand(1), 0u);
  EXPECT_EQ(phyGetExtPaForBand(3), 1u);
  phyRfConfig.extPA5G = 0;
  // Chain mode 1 clears bits 10 and 11 of 0xfb000004; mode 0 leaves it.
  chip.memory().hw_set(0xfb000004, 0xffffffffu);
  phyRfConfig.hw_sku_id = 0;
  rig.host.component([&] { phySetChainPowerRegs(pMac); });
  EXPECT_EQ(chip.memory().hw_value(0xfb000004), 0xffffffffu);
  phyRfConfig.hw_sku_id = 4;
  rig.host.component([&] { phySetChainPowerRegs(pMac); });
  EXPECT_EQ(chip.memory().hw_value(0xfb000004), 0xfffff3ffu);
  phyRfConfig.hw_sku_id = 0;
  // A channel change first clears bits 0 and 2 of the TPC mode word and sets bit 1.
  chip.memory().hw_set(0xfb010008, 0xfffffff5u);
  phy(chip).clear_writes();
  rig.host.component([&] { halphy_SetChannel(pMac, 6, 0, 0); });
  const std::vector<uint32_t> tpc = phy(chip).writes_to(0xfb010008);
  ASSERT_FALSE(tpc.empty());
  EXPECT_EQ(tpc.front(), 0xfffffff2u);
  // Missing-calibration bits 0..7 become bits 1..8 of the boot-test word.
  const uint8_t missing = 0x85;
  halReportBootTest(&missing);
  EXPECT_EQ(halBootTest_Failures(pMac), 0x10au);
  const uint8_t none = 0;
  halReportBootTest(&none);
  EXPECT_EQ(halBootTest_Failures(pMac), 0u);
}

// Open takes a fresh work buffer and resets its fields; close gives it back; a later
// start resets the channel word, the production-test bytes and the power override.
FW_TEST(HalPhyModule, OpenStartAndCloseResetTheirFields) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { halPhy_Close(pMac, nullptr); });
  EXPECT_EQ(halPhyCtx.workBuffer, nullptr);
  rig.host.component([&] { halPhy_Close(pMac, nullptr); });  // nothing to free a second time
  halPhyCtx.chainSelect = 6;
  halPhyCtx.byte10 = 0;
  halPhyCtx.forceFlag = halPhyCtx.forceByte = 1;
  for (uint8_t*& t : halPhyCtx.nvTables) t = nullptr;
  pMac->hphy.regDomainIdx = 7;
  uint32_t r = 9;
  rig.host.component([&] { r = halPhy_Open(pMac, nullptr); });
  EXPECT_EQ(r, 0u);
  EXPECT_NE(halPhyCtx.workBuffer, nullptr);
  EXPECT_EQ(halPhyCtx.chainSelect, 0u);
  EXPECT_EQ(halPhyCtx.byte10, 10);
  EXPECT_EQ(halPhyCtx.forceFlag, 0);
  EXPECT_EQ(halPhyCtx.forceByte, 0);
  EXPECT_EQ(pMac->hphy.regDomainIdx, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(halPhyCtx.nvTables[i], pMac->hphy.nvTables[i]) << i;
  // Stop, spoil the fields a start resets, start again.
  rig.send(wlan_test::hal_msg(2, 12));
  halPhyCtx.cbWord = 7;
  halPhyCtx.byte10 = 0;
  halPhyCtx.pttBytes[0] = 5, halPhyCtx.pttBytes[1] = 5, halPhyCtx.pttBytes[2] = 5;
  halPhyCtx.forceFlag = halPhyCtx.forceByte = 1;
  phyTxPwrOverride.active = 1, phyTxPwrOverride.power = 9;
  rig.send(wlan_test::hal_msg(0, 16));
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(halPhyCtx.cbWord, 0u);
  EXPECT_EQ(halPhyCtx.byte10, 10);
  EXPECT_EQ(halPhyCtx.pttBytes[0], 1);
  EXPECT_EQ(halPhyCtx.pttBytes[1], 0);
  EXPECT_EQ(halPhyCtx.pttBytes[2], 0);
  EXPECT_EQ(halPhyCtx.forceFlag, 0);
  EXPECT_EQ(halPhyCtx.forceByte, 0);
  EXPECT_EQ(phyTxPwrOverride.active, 0);
  EXPECT_EQ(phyTxPwrOverride.power, 0);
  EXPECT_EQ(halPhyState.driverType, static_cast<uint8_t>(pMac->gDriverType));
}

// The TX power-control choice: an external PA on the band keeps closed loop (2 + the
// band's mode-3 override); otherwise the band's open-loop flag selects mode 1.
FW_TEST(HalPhyModule, PowerControlChoiceByBand) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  struct Case {
    uint32_t freq, band;
    uint8_t pa2g, pa5g, scpc2g, scpc5g, ov2g, ov5g;
    uint32_t mode;
    uint8_t isScpc;
  };
  const Case cases[] = {
      {2437, 0, 1, 0, 1, 0, 1, 0, 3, 0}, {2437, 0, 0, 0, 1, 0, 0, 0, 1, 1}, {2437, 0, 0, 0, 0, 1, 0, 1, 2, 0},
      {5745, 3, 0, 1, 0, 1, 0, 1, 3, 0}, {5745, 3, 0, 0, 0, 1, 0, 0, 1, 1}, {5745, 3, 0, 0, 1, 0, 1, 1, 3, 0},
      {5745, 3, 1, 0, 0, 0, 1, 0, 2, 0},
  };
  const auto saved = phyRfConfig;
  for (const Case& c : cases) {
    chip.memory().hw_set(0xfb013c34, c.freq);
    phyRfConfig.extPA2G = c.pa2g, phyRfConfig.extPA5G = c.pa5g;
    phyRfConfig.scpcUser2G = c.scpc2g, phyRfConfig.scpcUser5G = c.scpc5g;
    phyRfConfig.override_2G_CLPC_Mode3 = c.ov2g, phyRfConfig.override_5G_CLPC_Mode3 = c.ov5g;
    phyRfConfig.isSCPC = c.isScpc ? 0 : 1;
    pttLastTpcMode = 9;
    rig.host.component([&] { phyChooseTpcMode(c.band); });
    EXPECT_EQ(pttLastTpcMode, c.mode) << c.freq << " row " << (&c - cases);
    EXPECT_EQ(phyRfConfig.isSCPC, c.isScpc) << c.freq << " row " << (&c - cases);
  }
  phyRfConfig = saved;
}

// The TXP error interrupt counts and logs each occurrence; the chip version is the
// register's word; the bandwidth is reprogrammed only when its class changes.
FW_TEST(HalPhyQueries, TxpErrorsChipVersionAndBandwidth) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t before = halTxpErrorCount;
  rig.host.component([&] {
    halTxpError_IntrHandler(nullptr, 79);
    halTxpError_IntrHandler(nullptr, 79);
  });
  EXPECT_EQ(halTxpErrorCount, before + 2);
  EXPECT_TRUE(wlan_test::logged(("TXP error interrupt (79), count " + std::to_string(before + 2)).c_str()));
  chip.memory().hw_set(0xfb21c000, 0x12345678);
  uint32_t v = 0;
  rig.host.component([&] { v = halPhy_GetChipVersion(pMac); });
  EXPECT_EQ(v, 0x12345678u);
  struct Step {
    uint32_t cbState, bw;
  };
  pMac->hphy.regGlobal = 0x7fffffff;
  for (const Step& s : {Step{0, 20}, Step{1, 40}, Step{3, 40}, Step{4, 80}, Step{10, 80}, Step{11, 20}}) {
    rig.host.component([&] { halSetPhyBandwidth(6, s.cbState); });
    EXPECT_EQ(pMac->hphy.regGlobal, s.bw) << s.cbState;
  }
}


// The predistortion bypass (bit 3 of 0xfb018000) of a channel change with closed-loop
// control: always on 2.4 GHz channels, on 5 GHz only when the band's failures outnumber
// its successes.
FW_TEST(HalPhyModule, ChannelChangeSetsThePredistortionBypass) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  tHalMacContext* pMac = halGetMacContext();
  ASSERT_EQ(halPhyCtx.clpcEnable, 1u);
  struct Case {
    uint8_t channel, fails, successes;
    bool bypass;
  };
  for (const Case& c : {Case{6, 0, 3, true}, Case{36, 2, 3, false}, Case{36, 3, 3, false}, Case{36, 4, 3, true},
                        Case{14, 0, 1, true}}) {
    calTable[1][PHY_CAL_DPD_FAILS] = c.fails;
    calTable[1][PHY_CAL_DPD_SUCCESSES] = c.successes;
    calTable[0][PHY_CAL_DPD_FAILS] = c.fails;
    calTable[0][PHY_CAL_DPD_SUCCESSES] = c.successes;
    chip.memory().hw_set(0xfb018000, c.bypass ? 0u : 8u);
    phy(chip).clear_writes();
    rig.host.component([&] { halphy_SetChannel(pMac, c.channel, 0, 0); });
    const std::vector<uint32_t> w = phy(chip).writes_to(0xfb018000);
    // The choice's write; the closing bypass update writes after it.
    ASSERT_GE(w.size(), 2u) << int{c.channel};
    EXPECT_EQ((w[w.size() - 2] & 8u) != 0, c.bypass) << int{c.channel} << " " << int{c.fails} << "/" << int{c.successes};
  }
  calTable[0][PHY_CAL_DPD_FAILS] = calTable[0][PHY_CAL_DPD_SUCCESSES] = 0;
  calTable[1][PHY_CAL_DPD_FAILS] = calTable[1][PHY_CAL_DPD_SUCCESSES] = 0;
}

}  // namespace
