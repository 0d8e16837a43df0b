// Channel programming as the HAL's channel change drives it: the baseband, filter,
// RF programme and synthesiser writes in the chip model's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_clock.h"
#include "phy_cal.h"
#include "phy_test_support.h"
#include "rf_channel.h"

namespace {

using phy_test::phy;

// Bits hi..lo of the last value written to a register.
uint32_t last_bits(sim::Chip& chip, uint32_t address, uint32_t hi, uint32_t lo) {
  // The mask shifts 1u by the field's width, so a field must be narrower than 32 bits.
  return (phy(chip).last_write(address, 0) >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// Follows a whole join request for primary channel 36 in state 7, so the values expected below
// belong to the 80 MHz centre at 5210 MHz.
FW_TEST(PhyChannel, JoinTunesChannel36At80MHz) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  // Start-up writes registers as well; emptying the log leaves just the join's writes to be
  // judged.
  phy(chip).clear_writes();
  rig.send(phy_test::join_req(36, 7));
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(last_bits(chip, 0xfb013c34, 12, 0), 5210u);  // the centre, channel 42
  // 5242880 / 5210 is 1006.3, truncated.
  EXPECT_EQ(last_bits(chip, 0xfb00f008, 11, 0), 1006u);
  // State 7's position codes, 5 for code80 here and 3 for code40 in the two bits below.
  EXPECT_EQ(last_bits(chip, 0xfb012024, 4, 2), 5u);
  EXPECT_EQ(last_bits(chip, 0xfb012024, 1, 0), 3u);
  // Synthesiser: code 42 with bit 8, written with the strobe clear, then set.
  const std::vector<uint32_t> synth = phy(chip).writes_to(0xfb000000);
  // One tuning makes three writes to this register: strobe cleared, code written, strobe set. The
  // last two are indexed from the end, so earlier writes do not matter.
  ASSERT_GE(synth.size(), 3u);
  EXPECT_EQ(synth[synth.size() - 2] & 0x3ff, 0x100u | 42);
  EXPECT_EQ(synth.back() & 0x3ff, 0x200u | 0x100u | 42);
  // 5210 MHz lies in the 5001 to 5320 MHz range.
  EXPECT_EQ(phy(chip).last_write(0xfb0006ac), 0x51aau);
  EXPECT_EQ(last_bits(chip, 0xfb000004, 5, 3), 4u);  // 80 MHz
  EXPECT_EQ(last_bits(chip, 0xfb000004, 2, 1), 3u);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb01800c, 0xfb0181fc),
            phy_test::programme_values(phyFirOfdm80, 0xfb01800c, 0xfb0181fc));
  EXPECT_EQ(phy(chip).last_write(0xfb013c74), 65u);  // (240 x 5243) >> 19, + 63
  // The PHY group keeps the centre channel, halPhyState the primary that was requested.
  EXPECT_EQ(halGetMacContext()->hphy.curChannel, 42);
  EXPECT_EQ(halPhyState.curChannel, 36);
  EXPECT_EQ(halPhyState.curCbState, 7u);
}

FW_TEST(PhyChannel, ChannelsProgramFrequencySynthesiserAndRssiOffset) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // The expected clock is 5242880 divided by the frequency, 2173 for 2412 MHz. Channel 208 at 5040
  // MHz gives code (5040 - 5000) / 5 = 8, which needs no bit 8, while channel 36's code is above
  // 30 and does.
  struct Case {
    uint8_t channel;
    uint32_t freq, clock, code;  // code: bits 8..0 of the synthesiser word
    uint32_t bandwidthBits;      // bits 5..3 of 0xfb000004
  } cases[] = {
      {6, 2437, 5242880 / 2437, 6, 1}, {14, 2484, 5242880 / 2484, 14, 1}, {208, 5040, 5242880 / 5040, 8, 1},
      {1, 2412, 2173, 1, 1},           {36, 5180, 1012, 0x100 | 36, 1},
  };
  for (const Case& c : cases) {
    // Channel 14's own RSSI offset.
    if (c.channel == 14) {
      // The entry is a little-endian int16 at index 13: bytes 0x2c and 0x01 make 300, which adds 3
      // to 63 and gives the 66 expected below.
      pMac->hphy.nvCache[29096 + 2 * 13] = 0x2c;  // 300: 300 x 5243 >> 19 = 3
      pMac->hphy.nvCache[29096 + 2 * 13 + 1] = 0x01;
    }
    phy(chip).clear_writes();
    // Starts at a value that does not mean success, so the check also fails if the call never
    // stores its result.
    uint32_t r = 9;
    rig.host.component([&] { r = halphy_SetChannel(pMac, c.channel, 0, 0); });
    EXPECT_EQ(r, 0u) << int(c.channel);
    EXPECT_EQ(last_bits(chip, 0xfb013c34, 12, 0), c.freq) << int(c.channel);
    EXPECT_EQ(last_bits(chip, 0xfb00f008, 11, 0), c.clock) << int(c.channel);
    // The mask keeps bits 8 to 0 and drops the strobe in bit 9.
    EXPECT_EQ(phy(chip).last_write(0xfb000000) & 0x1ff, c.code) << int(c.channel);
    EXPECT_EQ(last_bits(chip, 0xfb000004, 5, 3), c.bandwidthBits) << int(c.channel);
    EXPECT_EQ(agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG) & 0xc, 0xcu) << int(c.channel);  // 20 MHz
    EXPECT_EQ(phy(chip).last_write(0xfb013c74), c.channel == 14 ? 66u : 65u) << int(c.channel);
  }
}

// Looks at the three tuning registers rather than the whole log, because HalPhy_SetChannel goes on
// with its restores after a refusal and those do write.
FW_TEST(PhyChannel, RefusedChannelTouchesNothingAndFails) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // Gives the radio a valid channel first, so there is a recorded state that the refused change
  // must leave in place.
  rig.host.component([&] { halphy_SetChannel(pMac, 6, 0, 0); });
  phy(chip).clear_writes();
  uint32_t r = 0;
  // Channel 36 cannot take bonding state 3, so the index lookup finds no entry and phySetChannel
  // returns before its first register write.
  rig.host.component([&] { r = halphy_SetChannel(pMac, 36, 3, 0); });  // as a channel switch would
  EXPECT_EQ(r, 6u);
  EXPECT_TRUE(wlan_test::logged("Invalid Channel Number****"));
  EXPECT_TRUE(wlan_test::logged("HalPhy_SetChannel failed"));
  EXPECT_TRUE(phy(chip).writes_to(0xfb00f008).empty());
  EXPECT_TRUE(phy(chip).writes_to(0xfb013c34).empty());
  EXPECT_TRUE(phy(chip).writes_to(0xfb000000).empty());
  // Both the centre channel and the index must still describe channel 6.
  EXPECT_EQ(pMac->hphy.curChannel, 6);
  EXPECT_EQ(halPhy_GetCurChannelIdx(pMac), rfGetChannelIndex(6, 0));
}

// The TX power-control choice of a channel change.
FW_TEST(PhyChannel, PowerControlChoiceFollowsTheBoard) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // Each row sets the board's switches and gives the mode requested, bit 3 of 0xfb018000 and
  // whether a fixed gain is written. That bit is expected set on 2.4 GHz, with the mode-3 override
  // and when the loop is disabled.
  struct Case {
    const char* what;
    uint8_t channel;
    uint32_t clpcEnable, driver;
    uint8_t extPa, scpc, override3;
    int32_t mode;  // recorded pttSetTpcMode argument, -1 none
    uint32_t bit3;
    bool fixedGain;
  } cases[] = {
      {"closed loop, external PA", 36, 1, 0, 1, 0, 0, 2, 0, false},
      // the alternative-table loop (TPC register 1) transmits without predistortion
      {"closed loop, external PA, mode 3", 36, 1, 0, 1, 0, 1, 3, 1, false},
      {"open loop", 36, 1, 0, 0, 1, 0, 1, 0, false},
      {"closed loop without a PA or open loop", 36, 1, 0, 0, 0, 0, 2, 0, false},
      {"2.4 GHz keeps the bypass", 6, 1, 0, 0, 0, 0, 2, 1, false},
      {"disabled: fixed gain", 36, 0, 0, 0, 0, 0, 0, 1, true},
      {"disabled under production test: no mode", 36, 0, 1, 0, 0, 0, -1, 1, true},
  };
  for (const Case& c : cases) {
    halPhyCtx.clpcEnable = c.clpcEnable;
    pMac->gDriverType = c.driver;
    // Both bands get the same flags, so a row's outcome does not hinge on which band's flag is
    // read.
    phyRfConfig.extPA5G = phyRfConfig.extPA2G = c.extPa;
    phyRfConfig.scpcUser5G = phyRfConfig.scpcUser2G = c.scpc;
    phyRfConfig.override_5G_CLPC_Mode3 = phyRfConfig.override_2G_CLPC_Mode3 = c.override3;
    phy(chip).clear_writes();
    // pttLastTpcMode keeps its value between rows, so comparing the request count is what
    // separates a repeated mode from no request at all.
    const uint32_t requests = pttTpcModeRequests;
    rig.host.component([&] { halphy_SetChannel(pMac, c.channel, 0, 0); });
    EXPECT_EQ(pttTpcModeRequests > requests ? static_cast<int32_t>(pttLastTpcMode) : -1, c.mode) << c.what;
    EXPECT_EQ(last_bits(chip, 0xfb018000, 3, 3), c.bit3) << c.what;
    if (c.fixedGain) {
      EXPECT_EQ(last_bits(chip, 0xfb010000, 10, 0), 487u) << c.what;  // (7 << 6) | 39
    }
    // Open loop is expected when it is chosen, no external PA is present and closed-loop control
    // is enabled; one row of the table meets all three.
    EXPECT_EQ(phyRfConfig.isSCPC, c.scpc && !c.extPa && c.clpcEnable ? 1 : 0) << c.what;
  }
  // The TX power override wins: fixed gain of its power.
  halPhyCtx.clpcEnable = 1;
  // An override of -3 lowers the index from 39 to 36 and takes gain part 0, so the field holds 36
  // even though closed-loop control is enabled.
  phyTxPwrOverride = {1, -3, 0, 0};
  rig.host.component([&] { halphy_SetChannel(pMac, 36, 0, 0); });
  EXPECT_EQ(pttLastTpcMode, 0u);
  EXPECT_EQ(last_bits(chip, 0xfb010000, 10, 0), 36u);  // (0 << 6) | (39 - 3)
}

// Covers a refused and an accepted mode, a few channel groups and the band preparation, in that
// order. chainSelect goes back to 0 before the channel work begins.
FW_TEST(PhyChannel, ModeAndBandPreparation) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // A mode needing the transmitter is refused on a receive-only chain.
  halPhyCtx.chainSelect = 2;
  halPhyCtx.phyMode = 0;
  phy(chip).clear_writes();
  // Mode 3 needs the transmitter, which chain 2 lacks, so phySetMode returns before touching a
  // register or the recorded mode.
  rig.host.component([&] { phySetMode(&pMac->hphy, 3); });
  EXPECT_EQ(halPhyCtx.phyMode, 0u);
  EXPECT_TRUE(phy(chip).writes().empty());
  // Mode 2 needs just the receiver and is accepted; without a transmitter in use the register
  // takes 192 instead of 196.
  rig.host.component([&] { phySetMode(&pMac->hphy, 2); });
  EXPECT_EQ(halPhyCtx.phyMode, 2u);
  EXPECT_EQ(phy(chip).last_write(0xfb012000), 192u);
  halPhyCtx.chainSelect = 0;
  // Channel groups, the band preparation's 20 MHz re-programming.
  EXPECT_EQ(phyGetChannelGroup(40, 0), 1u);
  EXPECT_EQ(phyGetChannelGroup(36, 3), 0u);  // no such pair: channel 1's group
  EXPECT_EQ(phyGetChannelGroup(165, 0), 5u);
  // Starts from 80 MHz, so the 20 MHz bits expected afterwards can come from phyPrepareBand alone.
  rig.host.component([&] { halphy_SetChannel(pMac, 36, 7, 0); });
  phy(chip).clear_writes();
  rig.host.component([&] { phyPrepareBand(&pMac->hphy, 36); });
  EXPECT_EQ(last_bits(chip, 0xfb000004, 5, 3), 1u);  // 20 MHz
  // The first write is phyBlockReset clearing the register; the baseband programme adds to it
  // later.
  EXPECT_EQ(phy(chip).writes_to(0xfb016404).front(), 0u);
  // phyConfigCurrentChannel clears 192 words, and 4 x 191 = 0x2fc makes 0xfb018afc the last.
  EXPECT_EQ(phy(chip).count_in(0xfb018800, 0xfb018afc), 192u);
}

// (bg & ~clear) | set: a register's value after a clear-and-set over the background.
uint32_t rmw(uint32_t bg, uint32_t clear, uint32_t set) { return (bg & ~clear) | set; }
// Expected result of a field write: the value is cut to the field's width and the other bits come
// from the background. Like last_bits, it needs a field narrower than 32 bits.
uint32_t field(uint32_t bg, uint32_t hi, uint32_t lo, uint32_t value) {
  const uint32_t mask = ((1u << (hi - lo + 1)) - 1) << lo;
  return rmw(bg, mask, (value << lo) & mask);
}

FW_TEST(PhyChannel, BondingStatesGiveBandwidthAndPositionCodes) {
  phy_test::Booted b(chip);
  // One row per state from 0 to 12. States 11 and 12 share the fallback row, where the tuned
  // bandwidth is 20 but the table's own width is 40.
  struct Row {
    uint32_t bandwidth, cb, code40, code80;
  } rows[] = {{20, 20, 0, 0}, {40, 40, 3, 0}, {40, 40, 0, 0}, {40, 40, 1, 0}, {80, 80, 0, 7},
              {80, 80, 0, 0}, {80, 80, 0, 1}, {80, 80, 3, 5}, {80, 80, 3, 7}, {80, 80, 1, 1},
              {80, 80, 1, 3}, {20, 40, 0, 0}, {20, 40, 0, 0}};
  const uint32_t bwConfig = agcAddr(RWLAN_AGC_BANDWIDTH_CONFIG_REG), bwSelect = agcAddr(RWLAN_AGC_BW_SELECT_REG);
  // An all-zero background exposes bits wrongly set, an all-ones one bits wrongly left.
  for (uint32_t bg : {0u, 0xffffffffu}) {
    for (uint32_t cbState = 0; cbState < 13; ++cbState) {
      const Row& r = rows[cbState];
      const std::string what = "cb " + std::to_string(cbState) + " bg " + std::to_string(bg);
      EXPECT_EQ(phyBandwidthOf(cbState), r.bandwidth) << what;
      for (uint32_t a : {0xfb012024u, bwConfig, bwSelect}) chip.memory().hw_set(a, bg);
      // The frequency stays the same for all states, so differences come from the state and its
      // bandwidth.
      b.run([&] { phyBasebandConfig_v2(5180, cbState, r.bandwidth); });
      EXPECT_EQ(phyRfConfig.cbBandwidth, r.cb) << what;
      EXPECT_EQ(phyRfConfig.setBandwidth, r.bandwidth) << what;
      EXPECT_EQ(chip.memory().hw_value(0xfb012024), field(bg, 4, 0, r.code80 << 2 | r.code40)) << what;
      // No background here: this register is written whole, while the select register below
      // changes just its low 12 bits.
      EXPECT_EQ(chip.memory().hw_value(bwConfig), (r.cb < 80 ? 8u : 0u) | (r.cb < 40 ? 4u : 0u)) << what;
      const uint32_t w40 = r.cb > 20 ? 5 : 1, w80 = r.cb > 40 ? 5 : 1;
      EXPECT_EQ(chip.memory().hw_value(bwSelect), field(bg, 11, 0, w80 << 9 | w80 << 6 | w40 << 3 | 5)) << what;
    }
  }
}

// The baseband programme's register image at each bandwidth, over an all-zero and an
// all-ones background so that every field's width and every set bit shows.
FW_TEST(PhyChannel, BasebandProgrammeRegisterImage) {
  phy_test::Booted b(chip);
  auto agc = [](uint32_t slot) { return agcAddr(slot); };
  // The PA flags differ between the bands, so the saturation step tells which one was read: 0x2e
  // at 2412 MHz without a PA, 0x25 at 5510 MHz with one.
  phyRfConfig.extPA5G = 1;
  phyRfConfig.extPA2G = 0;
  // Both masks apply to the background. A clear of ~0u means the whole register is replaced, and
  // clear and set both 0 mean it must stay untouched.
  struct Reg {
    uint32_t address, clear, set;
  };
  // regs holds what varies with frequency or bandwidth. At 20 MHz it lists RC30 as untouched, and
  // in each case 0xfb008010 too, as variant B writes 0xfb008014 instead.
  struct Case {
    uint32_t freq, cbState, bandwidth;
    std::vector<Reg> regs;
  };
  auto f = [](uint32_t hi, uint32_t lo) { return ((1u << (hi - lo + 1)) - 1) << lo; };
  // Expected whatever the channel; each case's own list is appended to these before the run.
  const std::vector<Reg> fixed = {
      {0xfb015000, 0x30, 0x8},
      {0xfb015030, f(10, 0), 0x534},
      {agc(RWLAN_AGC_RC6C_REG), f(5, 0), 0},
      {0xfb013418, 0, 1},
      {agc(RWLAN_AGC_RD64_REG), f(9, 0), 0xff},
      {agc(RWLAN_AGC_RD5C_REG), f(7, 0), 0xff},
      {agc(RWLAN_AGC_RD60_REG), f(7, 0), 0x50},
      {agc(RWLAN_AGC_RD68_REG), f(7, 0), 0x1e},
      {agc(RWLAN_AGC_RCD0_REG), f(6, 0), 0x48},
      {agc(RWLAN_AGC_COARSE_STEP_REG), f(5, 0), 0x19},
      {agc(RWLAN_AGC_RD00_REG), f(7, 0), 0x46},
      {agc(RWLAN_AGC_RD54_REG), f(7, 0), 0x5a},
      {agc(RWLAN_AGC_SAT_DELAY_REG), f(5, 0), 10},
      {agc(RWLAN_AGC_RC3C_REG), 0, 0x11},
      {agc(RWLAN_AGC_RC14_REG), 0x7c, 3},
      {0xfb014018, f(3, 0), 6},  // chip variant B
      {0xfb014004, 0, 4},
      {0xfb016404, 0, 0x40},
      {0xfb013404, ~0u, 0x20},
      {0xfb013008, 0, 3},
  };
  Case cases[] = {
      // No external PA on 2.4 GHz, one on 5 GHz from 5500 MHz (band 2) up
      {2412, 0, 20, {{0xfb00f008, f(11, 0), 2173}, {agc(RWLAN_AGC_CHANNEL_FREQ_REG), f(12, 0), 2412},
                     {agc(RWLAN_AGC_RDB4_REG), f(5, 0), 0x18}, {agc(RWLAN_AGC_RDB8_REG), f(5, 0), 0x14},
                     {agc(RWLAN_AGC_SAT_STEP_REG), f(5, 0), 0x2e}, {agc(RWLAN_AGC_RD2C_REG), f(7, 0), 0x1e},
                     {agc(RWLAN_AGC_RD28_REG), f(7, 0), 6}, {agc(RWLAN_AGC_RC30_REG), 0, 0},
                     {0xfb008020, ~0u, 0x10}, {0xfb008024, ~0u, 0x8}, {0xfb008014, ~0u, 3},
                     {0xfb008010, 0, 0}, {agc(RWLAN_AGC_RE44_REG), f(7, 0), 0x20}, {0xfb013400, ~0u, 0}}},
      {5510, 1, 40, {{0xfb00f008, f(11, 0), 951}, {agc(RWLAN_AGC_CHANNEL_FREQ_REG), f(12, 0), 5510},
                     {agc(RWLAN_AGC_RDB4_REG), f(5, 0), 0x10}, {agc(RWLAN_AGC_RDB8_REG), f(5, 0), 0x10},
                     {agc(RWLAN_AGC_SAT_STEP_REG), f(5, 0), 0x25}, {agc(RWLAN_AGC_RD2C_REG), f(7, 0), 0xc8},
                     {agc(RWLAN_AGC_RD28_REG), f(7, 0), 0x20}, {agc(RWLAN_AGC_RC30_REG), f(3, 0), 5},
                     {0xfb008020, ~0u, 0x20}, {0xfb008024, ~0u, 0x10}, {0xfb008014, ~0u, 2},
                     {0xfb008010, 0, 0}, {agc(RWLAN_AGC_RE44_REG), f(7, 0), 0x40}, {0xfb013400, ~0u, 1}}},
      {5530, 7, 80, {{0xfb00f008, f(11, 0), 948}, {agc(RWLAN_AGC_CHANNEL_FREQ_REG), f(12, 0), 5530},
                     {agc(RWLAN_AGC_RDB4_REG), f(5, 0), 0x10}, {agc(RWLAN_AGC_RDB8_REG), f(5, 0), 0x10},
                     {agc(RWLAN_AGC_SAT_STEP_REG), f(5, 0), 0x25}, {agc(RWLAN_AGC_RD2C_REG), f(7, 0), 0xc8},
                     {agc(RWLAN_AGC_RD28_REG), f(7, 0), 0x20}, {agc(RWLAN_AGC_RC30_REG), f(3, 0), 0xa},
                     {0xfb008020, ~0u, 0x40}, {0xfb008024, ~0u, 0x20}, {0xfb008014, ~0u, 1},
                     {0xfb008010, 0, 0}, {agc(RWLAN_AGC_RE44_REG), f(7, 0), 0x40}, {0xfb013400, ~0u, 3}}},
  };
  for (uint32_t bg : {0u, 0xffffffffu}) {
    for (const Case& c : cases) {
      std::vector<Reg> regs = fixed;
      regs.insert(regs.end(), c.regs.begin(), c.regs.end());
      // Every register of the combined list gets the background before the run, so a write that
      // never happens shows up as a mismatch.
      for (const Reg& r : regs) chip.memory().hw_set(r.address, bg);
      phy(chip).clear_writes();
      b.run([&] { phyBasebandConfig_v2(c.freq, c.cbState, c.bandwidth); });
      for (const Reg& r : regs)
        EXPECT_EQ(chip.memory().hw_value(r.address), rmw(bg, r.clear, r.set))
            << std::hex << r.address << std::dec << " at " << c.bandwidth << " MHz, bg " << bg;
      // The RE44 field is cleared before it is rewritten.
      const uint32_t re44 = agc(RWLAN_AGC_RE44_REG);
      // The whole write list is compared, because the final value alone would not reveal a missing
      // clear.
      EXPECT_EQ(phy(chip).writes_to(re44), (std::vector<uint32_t>{field(bg, 7, 0, 0), rmw(bg, 0xff, c.bandwidth == 20 ? 0x20 : 0x40)}));
    }
  }
}

FW_TEST(PhyChannel, EnergyDetectThresholdNeedsValueAndDomain) {
  phy_test::Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t rc68 = agcAddr(RWLAN_AGC_RC68_REG);
  // The threshold is written when both the value and the domain index are nonzero. The first two
  // rows leave one of them at zero and expect the register unchanged.
  struct Case {
    uint16_t edet;
    uint32_t domain;
    bool written;
  } cases[] = {{0, 2, false}, {7, 0, false}, {7, 2, true}, {1, 1, true}};
  for (const Case& c : cases) {
    pttPhyRecord.th_edet_val = c.edet;
    pMac->hphy.regDomainIdx = c.domain;
    // 0x1234 matches none of the thresholds, so a skipped write can be told from a completed one.
    chip.memory().hw_set(rc68, 0x1234);
    b.run([] { phyBasebandConfig_v2(5180, 0, 20); });
    EXPECT_EQ(chip.memory().hw_value(rc68), c.written ? c.edet : 0x1234u) << c.edet << " " << c.domain;
  }
  // Both globals are inputs of every baseband programme; back at zero they keep the threshold out
  // of later ones.
  pttPhyRecord.th_edet_val = 0;
  pMac->hphy.regDomainIdx = 0;
}

FW_TEST(PhyChannel, InitialGainBySkuAndFrontEnd) {
  phy_test::Booted b(chip);
  const uint32_t reg = agcAddr(RWLAN_AGC_INIT_GAIN_REG);
  // SKUs 3 and 4 choose by the PA flag and change seven bits; other SKUs choose by the LNA flag
  // and write the whole register. Several rows set flags of the kind that must be ignored, such as
  // SKU 4 at 2412 MHz with both LNA flags on.
  struct Case {
    uint8_t sku;
    uint32_t freq;
    uint8_t pa2, pa5, lna2, lna5;
    bool whole;
    uint32_t value;
  } cases[] = {
      // The PA flag of bands 0 and 1 (up to 5500 MHz) is the 2.4 GHz one.
      {3, 2412, 1, 0, 0, 0, false, 0x3c}, {3, 5500, 1, 0, 0, 0, false, 0x44}, {4, 5500, 0, 1, 0, 0, false, 0x3c},
      {3, 5180, 1, 0, 0, 0, false, 0x3c},
      {4, 2412, 0, 1, 1, 1, false, 0x44}, {2, 2412, 1, 1, 1, 0, true, 0x3c},  {2, 5180, 1, 1, 1, 0, true, 0x46},
      {5, 5180, 0, 0, 0, 1, true, 0x3c},  {5, 2412, 0, 0, 0, 1, true, 0x46},
  };
  // phyRfConfig is shared by the whole program, so it is copied here and put back at the end.
  const tPhyRfConfig saved = phyRfConfig;
  for (const Case& c : cases) {
    phyRfConfig.hw_sku_id = c.sku;
    phyRfConfig.extPA2G = c.pa2;
    phyRfConfig.extPA5G = c.pa5;
    phyRfConfig.extLNA2G = c.lna2;
    phyRfConfig.extLNA5G = c.lna5;
    // phySetAgcSkuField takes no arguments; it sees the frequency through the current band.
    b.set_freq(c.freq);
    // With ones underneath, a 7-bit write of 0x3c leaves 0xffffffbc, while a whole write leaves
    // 0x3c.
    chip.memory().hw_set(reg, 0xffffffff);
    b.run([] { phySetAgcSkuField(); });
    EXPECT_EQ(chip.memory().hw_value(reg), c.whole ? c.value : field(0xffffffff, 6, 0, c.value))
        << int(c.sku) << " at " << c.freq;
  }
  phyRfConfig = saved;
}

FW_TEST(PhyChannel, RssiOffsetOfTheChannelsOwnEntry) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // Stores an int16 low byte first, the order in which phySetChannel copies it out.
  auto put = [&](uint32_t at, int16_t v) {
    pMac->hphy.nvCache[at] = static_cast<uint8_t>(v);
    pMac->hphy.nvCache[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  };
  // The second array starts 164 bytes after the first, 82 entries of two bytes each.
  const uint32_t b = 29096, gn = 29096 + 2 * 82;
  // Channel 14 is index 13, in the 2.4 GHz array; channel 240 (4920 MHz) index 14, in the 5 GHz one.
  put(b + 2 * 13, 4999);  // 4999 x 5243 >> 19 = 49.99: 49
  // The same index in the array that must not be read holds another offset: 700 would give 70
  // instead of 112, and 300 in the next line would give 66 instead of 61.
  put(gn + 2 * 13, 700);
  put(b + 2 * 14, 300);
  // A right shift would round -2.5 down to -3 and give 60, so this entry also pins the truncating
  // division.
  put(gn + 2 * 14, -250);  // -2.5 truncated toward zero: -2
  struct Case {
    uint8_t channel;
    uint32_t value;
  } cases[] = {{14, 63 + 49}, {240, 63 - 2}};
  for (const Case& c : cases) {
    rig.host.component([&] { halphy_SetChannel(pMac, c.channel, 0, 0); });
    EXPECT_EQ(phy(chip).last_write(0xfb013c74), c.value) << int(c.channel);
  }
}

FW_TEST(PhyChannel, SynthesiserCodeAndBandRegistersByFrequency) {
  phy_test::Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  // Rows sit on both sides of each boundary. 2483 MHz gives 76 / 5 = 15 while 2484 has its fixed
  // 14; 2485 to 4900 MHz give 1; 4905 MHz gives -19, or 0xed as a byte. Codes 30 and 31 straddle
  // the point where bit 8 appears.
  struct Case {
    uint32_t freq, code;
    uint32_t band;  // 0xfb0006ac, 0 unchanged
  } cases[] = {
      {2412, 1, 0},         {2472, 13, 0},       {2483, 15, 0},       {2484, 14, 0},       {2485, 1, 0},
      {4900, 1, 0},         {4905, 0xed, 0},     {4920, 240, 0},      {5000, 0, 0},        {5001, 0, 0x51aa},
      {5040, 8, 0x51aa},    {5150, 30, 0x51aa},  {5155, 31, 0x51aa},  {5320, 64, 0x51aa},  {5321, 64, 0x55aa},
      {5560, 112, 0x55aa},  {5561, 112, 0x55aa}, {5599, 119, 0x55aa}, {5600, 120, 0x57aa}, {5825, 165, 0x57aa},
  };
  for (const Case& c : cases) {
    // A marker that is none of the three band words, so frequencies up to 5000 MHz must leave it
    // standing.
    chip.memory().hw_set(0xfb0006ac, 0x1111);
    // All ones, so the three writes show that bits above the strobe are carried along unchanged.
    chip.memory().hw_set(0xfb000000, 0xffffffff);
    phy(chip).clear_writes();
    b.run([&] { rfTuneChannel(&pMac->hphy, c.freq, 20); });
    EXPECT_EQ(chip.memory().hw_value(0xfb0006ac), c.band ? c.band : 0x1111u) << c.freq;
    EXPECT_EQ(phy(chip).writes_to(0xfb000d1c), c.freq > 5560 ? std::vector<uint32_t>{0x8800} : std::vector<uint32_t>{})
        << c.freq;
    EXPECT_EQ(phy(chip).last_write(0xfb00000c), 0x4441u) << c.freq;
    // Strobe cleared, the code written, the strobe set; bit 8 marks codes above 30.
    const uint32_t bits = c.code <= 30 ? c.code : 0x100 | c.code;
    // The exact list fixes the order and the number of writes. For 5320 MHz, code 64 becomes
    // 0x140, so the last two words are 0xfffffd40 and 0xffffff40.
    EXPECT_EQ(phy(chip).writes_to(0xfb000000),
              (std::vector<uint32_t>{0xfffffdffu, 0xfffffc00u | bits, 0xfffffe00u | bits}))
        << c.freq;
    // The shadow must equal the final word, with the strobe set.
    EXPECT_EQ(rfSynthShadow, 0xfffffe00u | bits) << c.freq;
  }
}

FW_TEST(PhyChannel, TransceiverModeAndFrontEndFieldsByBandwidth) {
  phy_test::Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  // 20 MHz gives 1 << 3, plus 2 unless the 9 MHz flag is set: 0x0a or 0x08. 40 MHz gives 3 << 3 |
  // 2 << 1 = 0x1c and 80 MHz 4 << 3 | 3 << 1 = 0x26. The 10 MHz row takes none of the branches.
  struct Case {
    uint32_t bandwidth;
    uint8_t sel9;
    uint32_t set;  // bits 5..0 after bit 0 and bits 5..3 (and 2..1 for a known bandwidth) are cleared
    bool known;
  } cases[] = {{20, 0, 0x0a, true}, {20, 1, 0x08, true}, {40, 0, 0x1c, true}, {80, 1, 0x26, true}, {10, 0, 0, false}};
  const uint8_t saved = phyRfConfig.nv_TxBBFSel9MHz;
  for (uint32_t bg : {0u, 0xffffffffu}) {
    for (const Case& c : cases) {
      phyRfConfig.nv_TxBBFSel9MHz = c.sel9;
      // Each of these registers is read and modified, so all of them start from the background.
      for (uint32_t a : {0xfb000004u, 0xfb000a64u, 0xfb000ac4u, 0xfb000aa4u, 0xfb000aacu}) chip.memory().hw_set(a, bg);
      b.run([&] { rfTuneChannel(&pMac->hphy, 5180, c.bandwidth); });
      const std::string what = std::to_string(c.bandwidth) + " sel9 " + std::to_string(c.sel9) + " bg " + std::to_string(bg);
      // The clear mask is 0x3f for a known bandwidth and 0x39 for 10 MHz, where bits 2 and 1 keep
      // the background.
      EXPECT_EQ(chip.memory().hw_value(0xfb000004), rmw(bg, c.known ? 0x3fu : 0x39u, c.set)) << what;
      // Bits 11 and 10 are cleared and bit 10 is set again, so bit 11 ends at 0 on either
      // background.
      EXPECT_EQ(chip.memory().hw_value(0xfb000a64), rmw(bg, 0xc00, 1u << 14 | 1u << 12 | 1u << 9 | 1u << 8 | 1u << 7 | 1u << 10))
          << what;
      EXPECT_EQ(chip.memory().hw_value(0xfb000ac4), field(bg, 7, 0, 4u << 5 | 1u << 2 | 3u)) << what;
      EXPECT_EQ(chip.memory().hw_value(0xfb000aa4), field(bg, 12, 9, 8)) << what;
      EXPECT_EQ(chip.memory().hw_value(0xfb000aac), field(bg, 11, 8, 2)) << what;
    }
  }
  phyRfConfig.nv_TxBBFSel9MHz = saved;
}

FW_TEST(PhyChannel, ModesByChainSelection) {
  phy_test::Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  // allowed[chain][mode]: r(m) = m <= 2, t(m) = m in {0, 1, 3}
  const bool allowed[5][6] = {{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {0, 0, 1, 0, 1, 1},
                              {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 1, 1}};
  // Runs every chain with every mode. Modes 4 and 5 need neither receiver nor transmitter, so each
  // chain accepts them.
  for (uint32_t chain = 0; chain < 5; ++chain) {
    for (uint32_t mode = 0; mode < 6; ++mode) {
      halPhyCtx.chainSelect = chain;
      // 9 is not among the modes tried, so a refusal is visible as an unchanged value.
      halPhyCtx.phyMode = 9;
      // Bit 12 lies outside the two bits that phySetMode toggles and must come through both
      // writes.
      chip.memory().hw_set(0xfb013008, 0x1000);
      phy(chip).clear_writes();
      b.run([&] { phySetMode(&pMac->hphy, mode); });
      const std::string what = "chain " + std::to_string(chain) + " mode " + std::to_string(mode);
      if (!allowed[chain][mode]) {
        EXPECT_EQ(halPhyCtx.phyMode, 9u) << what;
        EXPECT_TRUE(phy(chip).writes().empty()) << what;
        continue;
      }
      EXPECT_EQ(phyGetMode(&pMac->hphy), mode) << what;
      // Mode 5 is recorded, but modes above 4 skip the register sequence.
      if (mode == 5) {
        EXPECT_TRUE(phy(chip).writes_to(0xfb012000).empty()) << what;
        EXPECT_TRUE(phy(chip).writes_to(0xfb012018).empty()) << what;
        continue;
      }
      EXPECT_EQ(phy(chip).writes_to(0xfb012000), std::vector<uint32_t>{mode == 2 || mode == 4 ? 192u : 196u}) << what;
      EXPECT_EQ(phy(chip).writes_to(0xfb012018), (std::vector<uint32_t>{0x301, 1})) << what;
      const std::vector<uint32_t> ctrl = phy(chip).writes_to(0xfb013008);
      // The first two writes are the ones that matter: bits 1 and 5 set, giving 0x1022, then
      // cleared again.
      ASSERT_GE(ctrl.size(), 2u) << what;
      EXPECT_EQ(ctrl[0], 0x1022u) << what;
      EXPECT_EQ(ctrl[1], 0x1000u) << what;
    }
  }
  halPhyCtx.chainSelect = 0;
  // 0x5 must read back exactly, as phySetBbMode replaces the register instead of merging.
  b.run([] { phySetBbMode(0x5); });
  EXPECT_EQ(agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG), 0x5u);
}

FW_TEST(PhyChannel, BlockResetAndCurrentChannelReprogramming) {
  phy_test::Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  // Bit 16 lies above the bits that the reset sets, so finding it afterwards proves they were
  // added to the old value.
  for (uint32_t a : {0xfb016400u, 0xfb013000u, 0xfb016000u}) chip.memory().hw_set(a, 0x10000);
  // These two are cleared whole, hence a background of ones in the low half.
  for (uint32_t a : {0xfb013008u, 0xfb016008u}) chip.memory().hw_set(a, 0xffff);
  phy(chip).clear_writes();
  b.run([] { phyBlockReset(); });
  EXPECT_EQ(chip.memory().hw_value(0xfb016400), 0x103ffu);
  EXPECT_EQ(chip.memory().hw_value(0xfb013000), 0x1000fu);
  EXPECT_EQ(chip.memory().hw_value(0xfb016000), 0x10007u);
  // Both lists show a zero before the final value; the last write by itself would not prove that
  // step.
  EXPECT_EQ(phy(chip).writes_to(0xfb016408), (std::vector<uint32_t>{0, 0x40}));
  EXPECT_EQ(phy(chip).writes_to(0xfb016404), (std::vector<uint32_t>{0, 0x1e39}));
  EXPECT_EQ(phy(chip).writes_to(0xfb013008), std::vector<uint32_t>{0});
  EXPECT_EQ(phy(chip).writes_to(0xfb016008), std::vector<uint32_t>{0});
  struct Case {
    uint8_t channel;
    uint32_t pllWord;  // 0xfb01401c
  } cases[] = {{6, 25}, {36, 28}};
  for (const Case& c : cases) {
    // phyConfigCurrentChannel takes its channel from the recorded state, so a real channel change
    // has to come first.
    b.run([&] { halphy_SetChannel(pMac, c.channel, 0, 0); });
    // Over ones, writing 14 to the low four bits gives 0xfffffffe.
    chip.memory().hw_set(0xfb014800, 0xffffffff);
    chip.memory().hw_set(0xfb015000, 0);
    phy(chip).clear_writes();
    b.run([&] { phyConfigCurrentChannel(&pMac->hphy, 20, 1); });
    EXPECT_EQ(chip.memory().hw_value(0xfb014800), 0xfffffffeu) << int(c.channel);
    EXPECT_EQ(phy(chip).last_write(0xfb01401c), c.pllWord) << int(c.channel);
    EXPECT_EQ(chip.memory().hw_value(0xfb015000) & 0x8, 0x8u) << int(c.channel);
    EXPECT_EQ(phy(chip).last_write(0xfb015008), 15u) << int(c.channel);
    EXPECT_EQ(phy(chip).count_in(0xfb018800, 0xfb018afc), 192u) << int(c.channel);
    // The word just past the cleared block must see no write.
    EXPECT_TRUE(phy(chip).writes_to(0xfb018b00).empty()) << int(c.channel);
    EXPECT_EQ(phy(chip).last_write(0xfb018afc), 0u) << int(c.channel);
  }
  // At 40 MHz the 20 MHz field is left alone.
  chip.memory().hw_set(0xfb014800, 0xffffffff);
  // The same register over ones again, now at a bandwidth that must skip the field.
  b.run([&] { phyConfigCurrentChannel(&pMac->hphy, 40, 1); });
  EXPECT_EQ(chip.memory().hw_value(0xfb014800), 0xffffffffu);
  // Without a recorded channel (or past the table) nothing is programmed.
  for (uint32_t idx : {INVALID_RF_CHANNEL, 82u}) {
    // 82 is the first index past the table. The recorded index is overwritten directly, as a
    // channel change would refuse to store such a value.
    halPhyCtx.curRfChannelIdx = idx;
    phy(chip).clear_writes();
    b.run([&] { phyConfigCurrentChannel(&pMac->hphy, 20, 1); });
    EXPECT_TRUE(phy(chip).writes().empty()) << idx;
  }
}

FW_TEST(PhyChannel, BandBitAndFilterCodesAfterAChannelChange) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t sat = agcAddr(RWLAN_AGC_SAT_STEP_REG);
  // Channel 240 separates the two tests used: its band is 0, so bit 7 is set, but its number is
  // above 14, so the RX filter fields take sub-band codes rather than zero.
  struct Case {
    uint8_t channel;
    uint32_t bit7, codeA, codeB;
  } cases[] = {{6, 1, 0, 0}, {36, 0, 5, 9}, {14, 1, 0, 0}, {240, 1, 6, 11}, {100, 0, 3, 17}};  // 4920 MHz: band 0
  // Each sub-band gets its own pair of codes, so a lookup in the wrong one gives the wrong pair.
  phyRxFilterSubBandCodes[0][0] = 6, phyRxFilterSubBandCodes[0][1] = 11;  // 4920 MHz
  phyRxFilterSubBandCodes[1][0] = 5, phyRxFilterSubBandCodes[1][1] = 9;  // 5180 MHz
  phyRxFilterSubBandCodes[3][0] = 3, phyRxFilterSubBandCodes[3][1] = 17;  // 5500 MHz
  for (uint32_t bg : {0u, 0xffffffffu})
  for (const Case& c : cases) {
    chip.memory().hw_set(sat, bg);
    chip.memory().hw_set(0xfb000904, 0xffffffff);
    chip.memory().hw_set(0xfb000910, 0xffffffff);
    chip.memory().hw_set(0xfb018000, bg);  // bit 1 cleared and bit 2 set over either background
    // With ones beneath, bit 0 must fall and bit 1 stay, giving 0x2 in the low two bits.
    chip.memory().hw_set(0xfb008048, 0xffffffff);
    rig.host.component([&] { halphy_SetChannel(pMac, c.channel, 0, 0); });
    // Takes bits 8 and 7. Bit 8 must match the background, which shows that the band mark alone
    // changed.
    EXPECT_EQ(chip.memory().hw_value(sat) >> 7 & 3, (bg & 2) | c.bit7) << int(c.channel) << " bg " << bg;
    // 2.4 GHz clears the RX filter fields; above channel 14 they take the sub-band's
    // codes (over the chip programme's words).
    if (c.channel <= 14) {
      // Zero in bits 7 to 4 here and in bits 7 to 3 of the next register, with the ones around
      // them intact.
      EXPECT_EQ(chip.memory().hw_value(0xfb000904), 0xffffff0fu) << int(c.channel);
      EXPECT_EQ(chip.memory().hw_value(0xfb000910), 0xffffff07u) << int(c.channel);
    } else {
      EXPECT_EQ(chip.memory().hw_value(0xfb000904) >> 4 & 0xf, c.codeA) << int(c.channel);
      EXPECT_EQ(chip.memory().hw_value(0xfb000910) >> 3 & 0x1f, c.codeB) << int(c.channel);
    }
    EXPECT_EQ(chip.memory().hw_value(0xfb018000) & 0x6, 0x4u) << int(c.channel);
    EXPECT_EQ(chip.memory().hw_value(0xfb008048) & 0x3, 0x2u) << int(c.channel);
  }
}

FW_TEST(PhyChannel, ChannelGroupsAtTheirEdges) {
  phy_test::Booted b(chip);
  // Channel 144 falls in the last group, which starts at 143. Channel 240 fits no range, and
  // channel 36 with state 3 is an invalid pair that counts as channel 1; both give group 0.
  struct Case {
    uint8_t channel;
    uint32_t cbState, group;
  } cases[] = {{1, 0, 0},  {14, 0, 0},  {36, 0, 1},  {44, 0, 1},  {48, 0, 2},  {64, 0, 2},  {100, 0, 3},
               {112, 0, 3}, {116, 0, 4}, {140, 0, 4}, {144, 0, 5}, {149, 0, 5}, {165, 0, 5}, {240, 0, 0},
               {36, 3, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(phyGetChannelGroup(c.channel, c.cbState), c.group) << int(c.channel) << " cb " << c.cbState;
}

// The TX gain table: the last group whose range holds the channel, its table by PA
// type and mode-3 override, written in reverse row order.
FW_TEST(PhyChannel, TxGainTableByGroupPaAndOverride) {
  phy_test::Booted b(chip);
  uint32_t build = 0;
  // Repeats the loader's own choice of build, so the test fits whichever chip version the model
  // reports.
  b.run([&] { build = rfGetChipVersion() == 13 ? (phyRfConfig.rfDovaULTvariant ? 3 : 2) : rfGetFoundryBit(); });
  // Each range is tried at its first and last channel and the gaps next to their edges.
  struct Case {
    uint8_t channel;
    int group;  // -1: the default table
  } cases[] = {{0, -1}, {1, 0}, {14, 0}, {15, -1}, {35, -1}, {36, 1}, {44, 1}, {45, 2}, {64, 2}, {65, -1},
               {99, -1}, {100, 3}, {112, 3}, {113, 4}, {142, 4}, {143, 5}, {169, 5}, {170, -1}};
  const tPhyRfConfig saved = phyRfConfig;
  // Any driver type but 1 lets the special 2.4 GHz row replace entry 0; type 1 is tried at the
  // end.
  halPhyState.driverType = 0;
  for (const Case& c : cases) {
    for (uint32_t internalPa : {0u, 1u}) {
      for (uint8_t mode3 : {0, 1}) {
        // Only the channel's own band's override counts.
        phyRfConfig.override_2G_CLPC_Mode3 = c.channel <= 14 ? mode3 : !mode3;
        phyRfConfig.override_5G_CLPC_Mode3 = c.channel <= 14 ? !mode3 : mode3;
        // 32 entries of 32 bytes fill 0x400 bytes. Starting from ones makes the two zero words of
        // each entry prove that they were written.
        for (uint32_t a = 0xfb015800; a < 0xfb015c00; a += 4) chip.memory().hw_set(a, 0xffffffff);
        b.run([&] { phyLoadTxGainLut(c.channel, internalPa); });
        const uint32_t(*source)[6] =
            c.group < 0 ? phyTxGainDefault : phyTxGainTables[build][c.group][internalPa ? 0 : mode3 ? 2 : 1];
        const std::string what = std::to_string(c.channel) + " pa " + std::to_string(internalPa) + " m3 " +
                                 std::to_string(mode3);
        for (uint32_t i = 0; i < 32; ++i) {
          // Entry 0 receives the table's last row and entry 31 its first.
          const uint32_t* row = source[31 - i];
          // Depends on the channel number and PA type but not on the group, so channel 0 gets this
          // row too although it uses the default table.
          if (i == 0 && c.channel <= 14 && internalPa == 1) row = phyTxGainSpecial24;
          for (uint32_t w = 0; w < 6; ++w)
            EXPECT_EQ(chip.memory().hw_value(0xfb015800 + 32 * i + 4 * w), row[w]) << what << " entry " << i;
          EXPECT_EQ(chip.memory().hw_value(0xfb015800 + 32 * i + 24), 0u) << what;
          EXPECT_EQ(chip.memory().hw_value(0xfb015800 + 32 * i + 28), 0u) << what;
        }
        // Stops after the first failing combination, since one wrong table could print up to 256
        // mismatches.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  // Under the production-test driver the 2.4 GHz entry 0 keeps its table row.
  halPhyState.driverType = 1;
  b.run([] { phyLoadTxGainLut(6, 1); });
  // Entry 0 must hold row 31 of the internal-PA table of group 0, not the special row.
  for (uint32_t w = 0; w < 6; ++w) EXPECT_EQ(chip.memory().hw_value(0xfb015800 + 4 * w), phyTxGainTables[build][0][0][31][w]);
  halPhyState.driverType = 0;
  phyRfConfig = saved;
}

FW_TEST(PhyChannel, RxGainTableByBandAndLna) {
  phy_test::Booted b(chip);
  // The expected table is the band times two plus that band's own LNA flag; most rows set the
  // flags differently to catch a read of the wrong one. 3999 and 4000 MHz lie on either side of
  // the band limit.
  struct Case {
    uint32_t freq;
    uint8_t lna2, lna5;
    uint32_t table;
  } cases[] = {{2412, 0, 1, 0}, {2412, 1, 0, 1}, {3999, 1, 0, 1}, {4000, 1, 0, 2}, {5180, 0, 1, 3}, {5180, 1, 0, 2}};
  const tPhyRfConfig saved = phyRfConfig;
  for (const Case& c : cases) {
    phyRfConfig.extLNA2G = c.lna2;
    phyRfConfig.extLNA5G = c.lna5;
    // 48 entries of 16 bytes end at 0xfb0156fc; the fill goes past that to give a guard word at
    // 0xfb015700.
    for (uint32_t a = 0xfb015400; a < 0xfb015710; a += 4) chip.memory().hw_set(a, 0xffffffff);
    b.run([&] { phyLoadRxGainLut(c.freq); });
    for (uint32_t i = 0; i < 48; ++i) {
      const uint32_t base = 0xfb015400 + 16 * i;
      const uint32_t* row = phyRxGainTables[c.table][47 - i];
      // Only the low 16 bits of each table word reach the register.
      EXPECT_EQ(chip.memory().hw_value(base), row[0] & 0xffff) << c.freq << " entry " << i;
      EXPECT_EQ(chip.memory().hw_value(base + 4), row[1] & 0xffff) << c.freq << " entry " << i;
      EXPECT_EQ(chip.memory().hw_value(base + 8), 0u) << c.freq;
      EXPECT_EQ(chip.memory().hw_value(base + 12), 0u) << c.freq;
    }
    EXPECT_EQ(chip.memory().hw_value(0xfb015700), 0xffffffffu) << c.freq;  // 48 entries only
  }
  phyRfConfig = saved;
}

// With both temperature fuse enables set the channel change runs the SCPC
// compensation (idle here: the board is not SCPC); otherwise it sets the initial
// attenuation for an offset of 0.
FW_TEST(PhyChannel, TemperatureFuseChoosesTheCompensation) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // The settings zeroed next feed the attenuation word. With them out of the way the expected word
  // is plainly 10 in both of its parts.
  const tPhyRfConfig saved = phyRfConfig;
  phyRfConfig.custom_rf_gain_2_4G = 0;
  phyRfConfig.scpc_11b_vs_ofdm_offset = 0;
  phyRfConfig.scpcUser2G = phyRfConfig.scpcUser5G = 0;
  phyTempState.hotEnable = 0;
  // Both fuse fields must equal 1 to leave the marker alone. The row with 2 and 1 shows that
  // another nonzero value does not count as enabled.
  struct Case {
    uint8_t fuse, raw;
    uint32_t word;  // 0xfb010050, 0x5555 untouched
  } cases[] = {{1, 1, 0x5555}, {1, 0, 10u << 6 | 10}, {0, 1, 0}, {2, 1, 10u << 6 | 10}};
  for (const Case& c : cases) {
    phyRfConfig.tempCmpTFuseEnable = c.fuse;
    phyRfConfig.TFuseEnableRaw = c.raw;
    chip.memory().hw_set(0xfb010050, 0x5555);
    rig.host.component([&] { halphy_SetChannel(pMac, 6, 0, 0); });
    EXPECT_EQ(chip.memory().hw_value(0xfb010050), c.word) << int(c.fuse) << " " << int(c.raw);
  }
  phyRfConfig = saved;
}

FW_TEST(PhyChannel, BandwidthClassFollowsTheChannel) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // The rows go through 80, 20, 40 and 20 MHz, so the class is checked after both widening and
  // narrowing.
  struct Case {
    uint8_t channel;
    uint32_t cbState;
  } cases[] = {{36, 7}, {6, 0}, {36, 1}, {36, 0}};
  for (const Case& c : cases) {
    rig.host.component([&] { halphy_SetChannel(pMac, c.channel, c.cbState, 0); });
    EXPECT_EQ(pMac->hphy.regGlobal, halClock_BandwidthFromCbState(c.cbState)) << int(c.channel) << " " << c.cbState;
  }
}

FW_TEST(PhyChannel, PaTypeOfTheChannelsBandPicksTheGainTable) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t build = 0;
  rig.host.component([&] { build = rfGetChipVersion() == 13 ? (phyRfConfig.rfDovaULTvariant ? 3 : 2) : rfGetFoundryBit(); });
  const tPhyRfConfig saved = phyRfConfig;
  // With the mode-3 overrides off, an external PA must select table 1 rather than 2.
  phyRfConfig.override_2G_CLPC_Mode3 = phyRfConfig.override_5G_CLPC_Mode3 = 0;
  // Each row sets the PA flag of one band only, so reading the other band's flag would select the
  // other table.
  struct Case {
    uint8_t channel, pa2, pa5;
    uint32_t group, table;  // table 0: no external PA, 1: external PA
  } cases[] = {{14, 1, 0, 0, 1}, {14, 0, 1, 0, 0}, {36, 1, 0, 1, 0}, {36, 0, 1, 1, 1}};
  for (const Case& c : cases) {
    phyRfConfig.extPA2G = c.pa2;
    phyRfConfig.extPA5G = c.pa5;
    phy(chip).clear_writes();
    rig.host.component([&] { halphy_SetChannel(pMac, c.channel, 0, 0); });
    // Entry 31 is first written with the table's first row (the LO restore rewrites some words later).
    for (uint32_t w = 0; w < 6; ++w) {
      // Takes the full history rather than the final value, because the first write is the one
      // made by the table loader.
      const std::vector<uint32_t> v = phy(chip).writes_to(0xfb015800 + 32 * 31 + 4 * w);
      ASSERT_FALSE(v.empty()) << w;
      EXPECT_EQ(v.front(), phyTxGainTables[build][c.group][c.table][0][w])
          << int(c.channel) << " " << int(c.pa2) << int(c.pa5) << " word " << w;
    }
  }
  phyRfConfig = saved;
}

FW_TEST(PhyChannel, IqInversionIsSetOnAChannelChange) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t rc10 = agcAddr(RWLAN_AGC_RC10_REG);
  // Tries the flag set, then clear. Both registers start from zero each time, so the second pass
  // shows that a clear flag sets neither bit.
  for (uint8_t invert : {1, 0}) {
    phyRfConfig.invert_I_or_Q = invert;
    chip.memory().hw_set(0xfb018470, 0);
    chip.memory().hw_set(rc10, 0);
    rig.host.component([&] { halphy_SetChannel(pMac, 6, 0, 0); });
    EXPECT_EQ(chip.memory().hw_value(0xfb018470) & 1, invert) << int(invert);
    EXPECT_EQ(chip.memory().hw_value(rc10) >> 14 & 1, invert) << int(invert);
  }
  phyRfConfig.invert_I_or_Q = 0;
}

// The HDET front end and power table are restored unless the band's predistortion
// bypass flag is set.
FW_TEST(PhyChannel, BypassFlagsOfTheBandSkipTheHdetRestore) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const tPhyRfConfig saved = phyRfConfig;
  // In four of the rows the two bands' flags differ, which shows that a channel obeys its own
  // band's flag alone. The last two set both or neither.
  struct Case {
    uint8_t channel, bypass5, bypass2;
    bool restored;
  } cases[] = {{36, 0, 1, true}, {36, 1, 0, false}, {6, 1, 0, true}, {6, 0, 1, false}, {36, 1, 1, false}, {6, 0, 0, true}};
  for (const Case& c : cases) {
    phyRfConfig.clpc_bypass_dpd = c.bypass5;
    phyRfConfig.clpc_bypass_dpd_2G = c.bypass2;
    // The marker stands in for a skipped restore; any other value afterwards counts as restored.
    chip.memory().hw_set(0xfb018484, 0x77);
    rig.host.component([&] { halphy_SetChannel(pMac, c.channel, 0, 0); });
    EXPECT_EQ(chip.memory().hw_value(0xfb018484) != 0x77u, c.restored)
        << int(c.channel) << " " << int(c.bypass5) << int(c.bypass2);
  }
  phyRfConfig = saved;
}

}  // namespace
