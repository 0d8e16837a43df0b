// RF helpers, the waveform engine, the signal-quality accessors and the wake-up
// restore with the chain-control registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "firmware_test.h"
#include "phy_test_support.h"

namespace {

using phy_test::phy;

using phy_test::Booted;

FW_TEST(RfHelpers, DcoCodesRampsAndGainTables) {
  Booted b(chip);
  struct Dco {
    int8_t i, q;
    uint32_t codeI, codeQ;
  } dcos[] = {{-5, 7, 0x25, 0x07}, {-40, 40, 0x3f, 0x1f}, {0, -31, 0, 0x3f}};
  chip.memory().hw_set(0xfb000ab0, 0xffffffff);
  chip.memory().hw_set(0xfb000ab4, 0);
  for (const Dco& d : dcos) {
    b.run([&] { rfSetDcoCodes(d.i, d.q); });
    EXPECT_EQ((chip.memory().hw_value(0xfb000ab0) >> 7) & 0x3f, d.codeI) << int(d.i);
    EXPECT_EQ((chip.memory().hw_value(0xfb000ab4) >> 7) & 0x3f, d.codeQ) << int(d.q);
    EXPECT_EQ(chip.memory().hw_value(0xfb000ab0) & ~(0x3fu << 7), 0xffffffffu & ~(0x3fu << 7));  // others kept
  }
  // The same with the backgrounds swapped: the Q register's other bits kept, the I
  // register's clear.
  chip.memory().hw_set(0xfb000ab0, 0);
  chip.memory().hw_set(0xfb000ab4, 0xffffffff);
  for (const Dco& d : dcos) {
    b.run([&] { rfSetDcoCodes(d.i, d.q); });
    EXPECT_EQ(chip.memory().hw_value(0xfb000ab0), d.codeI << 7) << int(d.i);
    EXPECT_EQ(chip.memory().hw_value(0xfb000ab4), (0xffffffffu & ~(0x3fu << 7)) | d.codeQ << 7) << int(d.q);
  }
  uint32_t ramp[5] = {9, 9, 9, 9, 9};
  phyDpdRampTable(4, ramp);
  EXPECT_EQ(std::vector<uint32_t>(ramp, ramp + 4), (std::vector<uint32_t>{0, 240, 240, 0}));
  phyDpdRampTable(5, ramp);
  EXPECT_EQ(std::vector<uint32_t>(ramp, ramp + 5), (std::vector<uint32_t>{0, 180, 240, 180, 0}));  // middle kept
  phyDpdRampTable(1, ramp);
  EXPECT_EQ(ramp[0], 0u);
  struct Table {
    uint32_t freq;
    const uint16_t (*rows)[3];
  } tables[] = {{2412, phyDpdGain24}, {5180, phyDpdGain5}};
  for (const Table& t : tables) {
    phy(chip).clear_writes();
    b.run([&] { phyDpdLoadGainTable(t.freq); });
    EXPECT_EQ(phy(chip).count_in(0xfb015400, 0xfb0156fc), 48u * 4) << t.freq;
    EXPECT_EQ(phy(chip).last_write(0xfb015400 + 16 * 15), t.rows[0][2]) << t.freq;
    EXPECT_EQ(phy(chip).last_write(0xfb015400 + 16 * 15 + 8), t.rows[0][0]) << t.freq;
    EXPECT_EQ(phy(chip).last_write(0xfb015400 + 16 * 20), 0u) << t.freq;
  }
  EXPECT_EQ(phyDpdGain24[0][2], 2949);
  EXPECT_EQ(phyDpdGain5[15][2], 1);
  for (int i = 1; i < 16; ++i) EXPECT_LT(phyDpdGain24[i][2], phyDpdGain24[i - 1][2]);
  // The 11ac fuse on a version-4 transceiver.
  uint32_t yes = 0;
  b.run([&] { yes = rfIs11acSupported(); });
  EXPECT_EQ(yes, 1u);
  EXPECT_TRUE(wlan_test::logged("Is 11AC feature supported in hardware:<YES>"));
}

FW_TEST(Waveform, LoadStartStopAndSignalQuality) {
  Booted b(chip);
  std::vector<int16_t> samples(2 * 1025, 0);
  samples[0] = -1;
  samples[1] = -33;
  phy(chip).clear_writes();
  b.run([&] { phyWfmLoad(samples.data(), 1025); });
  EXPECT_EQ(phy(chip).last_write(0xfb006000), 0xffffu);
  EXPECT_EQ(phy(chip).last_write(0xfb006004), 0xfffeu);
  EXPECT_EQ(phy(chip).count_in(0xfb006000, 0xfb007ffc), 2u * 1024);  // the 1025th is not written
  const uint32_t saved[4][2] = {{0xfb012018, 0x1234}, {0xfb012000, 0x40}, {0xfb018000, 0x80}, {0xfb018474, 7}};
  for (const auto& s : saved) chip.memory().hw_set(s[0], s[1]);
  b.run([] { phyWfmStart(4, 1, 2, 3, 10); });
  EXPECT_EQ(phyWfmPlaying(), 1);
  EXPECT_EQ(chip.memory().hw_value(0xfb018474), 0u);
  EXPECT_NE(chip.memory().hw_value(0xfb004000) & (1u << 8), 0u);  // waveform mode
  EXPECT_EQ(chip.memory().hw_value(0xfb00405c) & 0x7f, 9u);
  b.run([] { phyWfmStop(); });
  EXPECT_EQ(phyWfmPlaying(), 0);
  for (const auto& s : saved) EXPECT_EQ(chip.memory().hw_value(s[0]), s[1]) << std::hex << s[0];
  chip.memory().hw_set(0xfb012094, 0x77);
  uint32_t reg11 = 0, reg12 = 9, thd = 0;
  b.run([&] {
    reg11 = phySqReadReg(11);
    reg12 = phySqReadReg(12);
    phySqSetThD(0x55);
    phySqGetThD(&thd);
  });
  EXPECT_EQ(reg11, 0x77u);
  EXPECT_EQ(reg12, 0u);
  EXPECT_EQ(thd, 0x55u);
  EXPECT_EQ(chip.memory().hw_value(0xfb013d38), 0x55u);  // variant B's address
}

FW_TEST(WakeUp, RestoreAndChainRegisters) {
  Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  struct Case {
    const char* what;
    uint16_t edet;
    uint32_t domain, clpc;
    uint8_t scpc, override_active;
    int32_t mode;
  } cases[] = {
      {"threshold with a domain, closed loop", 0x2229, 1, 1, 0, 0, 2},
      {"no domain: no threshold; open loop", 0x2229, 0, 1, 1, 0, 1},
      {"disabled: fixed gain", 0, 1, 0, 0, 0, 0},
      {"override: fixed gain of its power", 0, 1, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    pttPhyRecord.th_edet_val = c.edet;
    pMac->hphy.regDomainIdx = c.domain;
    halPhyCtx.clpcEnable = c.clpc;
    phyRfConfig.isSCPC = c.scpc;
    phyTxPwrOverride = {c.override_active, 0, 0, 0};
    phy(chip).clear_writes();
    b.run([&] { phyRestoreRegistersOnWakeup(pMac); });
    EXPECT_EQ(phy(chip).writes_to(0xfb013c68).size(), c.edet && c.domain ? 1u : 0u) << c.what;
    EXPECT_EQ(pttLastTpcMode, static_cast<uint32_t>(c.mode)) << c.what;
    if (c.mode == 1) {  // SCPC: both TXFIR gain offsets take the bypass value 0x1d (RF version 4)
      EXPECT_EQ(phy(chip).last_write(0xfb01847c), 0x1du) << c.what;
      EXPECT_EQ(phy(chip).last_write(0xfb018484), 0x1du) << c.what;
    }
    EXPECT_EQ(pMac->hphy.regGlobal, 0x7fffffffu) << c.what;
    EXPECT_EQ(pttPhyRecord.wakeFlag, 0) << c.what;
  }
  EXPECT_TRUE(wlan_test::logged("phyRestoreRegistersOnWakeup th_edet_val=8745"));
  phyTxPwrOverride = {};
  // The temperature dispatch on the 1st and 1025th wake-ups only.
  struct Count {
    uint32_t counter;
    uint32_t runs;
  } counts[] = {{0, 1}, {1, 0}, {1023, 0}, {1024, 1}};
  for (const Count& k : counts) {
    pttPhyRecord.wakeCount = k.counter;
    tempCmpSwCountInterval = 0;
    b.run([&] { phyRestoreRegistersOnWakeup(pMac); });
    // Compensation off: the run only re-arms the counter for the next act.
    EXPECT_EQ(tempCmpSwCountInterval == 1024 ? 1u : 0u, k.runs) << k.counter;
    EXPECT_EQ(pttPhyRecord.wakeCount, k.counter + 1);
  }
  // Save, disturb, restore: the saved chain registers come back.
  chip.memory().hw_set(0xfb000120, 0x11);
  chip.memory().hw_set(0xfb000124, 0x22);
  b.run([] { phyUpdateChainCtrlRegs(1); });
  chip.memory().hw_set(0xfb000120, 0);
  chip.memory().hw_set(0xfb000124, 0);
  b.run([] { phyUpdateChainCtrlRegs(0); });
  EXPECT_EQ(chip.memory().hw_value(0xfb000120), 0x11u);
  EXPECT_EQ(chip.memory().hw_value(0xfb000124), 0x22u);
  // Nothing saved: only the chain fix-up.
  pttPhyRecord.saved120 = pttPhyRecord.saved124 = 0;
  phy(chip).clear_writes();
  b.run([] { phyUpdateChainCtrlRegs(0); });
  EXPECT_TRUE(phy(chip).writes_to(0xfb000120).empty());
  EXPECT_TRUE(phy(chip).writes_to(0xfb000124).empty());
}

FW_TEST(WakeUp, ChainMode2ClearsTheLnaBits) {
  phy(chip).set_rf_version_word(1u << 14);  // RF version 13
  Booted b(chip);
  phyRfConfig.extLNA2G = 1;
  ASSERT_EQ(phyGetChainMode(), 2u);
  chip.memory().hw_set(0xfb000080, 0xff);
  b.run([] { phyUpdateChainCtrlRegs(0); });
  EXPECT_EQ(chip.memory().hw_value(0xfb000080), 0xf3u);
  phyRfConfig.hw_sku_id = 8;
  EXPECT_EQ(phyGetChainMode(), 2u);  // RF 13 with an external LNA, whatever the SKU
}

}  // namespace

namespace {

// The signal-quality accessors at variant B's AGC addresses: the RTT modes and reads, the
// twelve counter registers by index, the CD threshold and the two counters.
FW_TEST(Waveform, SignalQualityAccessorsByRegister) {
  Booted b(chip);
  const uint32_t regs[12] = {0xfb080858, 0xfb08085c, 0xfb012078, 0xfb012098, 0xfb01209c, 0xfb01207c,
                             0xfb012080, 0xfb012084, 0xfb012088, 0xfb01208c, 0xfb012090, 0xfb012094};
  for (uint32_t i = 0; i < 12; ++i) chip.memory().hw_set(regs[i], 0x100 + i);
  const uint32_t rtt[3] = {0xfb013eb8, 0xfb013ebc, 0xfb013ec0};
  for (uint32_t i = 0; i < 3; ++i) chip.memory().hw_set(rtt[i], 0x40 + i);
  chip.memory().hw_set(0xfb0814d4, 0xa1);
  chip.memory().hw_set(0xfb081538, 0);
  std::vector<uint32_t> byIndex, rtts(3), counters(2);
  uint32_t thcd = 0;
  b.run([&] {
    for (uint32_t i = 0; i < 12; ++i) byIndex.push_back(phySqReadReg(i));
    phySqSetRttMode0();
    phySqSetRttMode1();
    phySqSetRttMode2();
    phySqReadRtt0(&rtts[0]);
    phySqReadRtt1(&rtts[1]);
    phySqReadRtt2(&rtts[2]);
    phySqSetThCd(0x3c);
    phySqGetThCd(&thcd);
    phySqEnableCounters();
    phySqReadCounterA(&counters[0]);
    phySqReadCounterB(&counters[1]);
  });
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(byIndex[i], 0x100 + i) << i;
  EXPECT_EQ(phy(chip).last_write(0xfb013e88), 0x431u);
  EXPECT_EQ(phy(chip).last_write(0xfb013e8c), 0x428u);
  EXPECT_EQ(phy(chip).last_write(0xfb013e90), 0x430u);
  EXPECT_EQ(rtts, (std::vector<uint32_t>{0x40, 0x41, 0x42}));
  EXPECT_EQ(thcd, 0x3cu);
  EXPECT_EQ(chip.memory().hw_value(0xfb013c50), 0x3cu);
  EXPECT_EQ(chip.memory().hw_value(0xfb081538), 1u << 19 | 1u << 16);
  EXPECT_EQ(counters[0], 0xa1u);
  EXPECT_EQ(counters[1], chip.memory().hw_value(0xfb0814cc));  // the model's CCA busy counter
}

}  // namespace

namespace {

// The 11ac fuse: a sense pulse on bit 1 of 0xfb000198, then 11ac when bits 1..0 of the
// fuse byte 0xfb0001b0 are both clear (on any version but 13).
FW_TEST(RfHelpers, ElevenAcFuseBits) {
  Booted b(chip);
  const struct {
    uint32_t fuse, yes;
  } cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {0xfc, 1}};
  for (const auto& c : cases) {
    chip.memory().hw_set(0xfb0001b0, c.fuse);
    chip.memory().hw_set(0xfb000198, 0x81);
    phy(chip).clear_writes();
    uint32_t yes = 9;
    uint64_t t0 = 0, t1 = 0;
    b.run([&] {
      t0 = chip.clock().now();
      yes = rfIs11acSupported();
      t1 = chip.clock().now();
    });
    EXPECT_EQ(yes, c.yes) << c.fuse;
    // 20 us of sense pulse, then 100 us before the read.
    EXPECT_EQ(t1 - t0, 120 * sim::Clock::kTicksPerSecond / 1000000) << c.fuse;
    EXPECT_EQ(phy(chip).writes_to(0xfb000198), (std::vector<uint32_t>{0x83, 0x81})) << c.fuse;
  }
}

// The register save area around the predistortion calibration: every saved register
// comes back except 0xfb000800 and 0xfb000804 of the second group (0xfb000804 of the
// first group is written back, then the second group leaves it), and the AGC bandwidth
// configuration.
FW_TEST(RfHelpers, DpdSaveAndRestore) {
  Booted b(chip);
  const uint32_t first[] = {0xfb000804, 0xfb000834, 0xfb00084c, 0xfb000c3c, 0xfb0006ac,
                            0xfb000900, 0xfb000904, 0xfb000908, 0xfb000910, 0xfb000968,
                            0xfb00096c, 0xfb000ab8, 0xfb000d28, 0xfb001484, 0xfb000400};
  const uint32_t second[] = {0xfb000f00, 0xfb000a64, 0xfb000c3c, 0xfb000004, 0xfb000400, 0xfb000800,
                             0xfb000804, 0xfb000818, 0xfb00084c, 0xfb000854, 0xfb000834, 0xfb000ac4,
                             0xfb000acc, 0xfb001400, 0xfb00140c, 0xfb001418};
  std::vector<uint32_t> all(std::begin(first), std::end(first));
  all.insert(all.end(), std::begin(second), std::end(second));
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  auto saved = [](uint32_t a) { return 0x1000u + (a & 0xffffu); };
  for (uint32_t a : all) chip.memory().hw_set(a, saved(a));
  uint32_t bb = 0;
  b.run([&] {
    agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 0x5);
    rfSaveRegsForDpd();
    agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 0xa);
  });
  for (uint32_t a : all) chip.memory().hw_set(a, 0xdead);
  phy(chip).clear_writes();
  b.run([&] {
    rfRestoreRegsForDpd();
    bb = agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  });
  EXPECT_EQ(bb, 0x5u);
  for (uint32_t a : all) {
    // 0xfb000800 is only in the second group, left out; 0xfb000804 is in the first group.
    const uint32_t want = a == 0xfb000800 ? 0xdead : saved(a);
    EXPECT_EQ(chip.memory().hw_value(a), want) << std::hex << a;
  }
  // The first group in order, then the second group without its three left-out registers.
  std::vector<uint32_t> order;
  for (const sim::PhyWrite& w : phy(chip).writes())
    if (std::find(all.begin(), all.end(), w.address) != all.end()) order.push_back(w.address);
  std::vector<uint32_t> want(std::begin(first), std::end(first));
  for (uint32_t a : second)
    if (a != 0xfb000c3c && a != 0xfb000800 && a != 0xfb000804) want.push_back(a);
  EXPECT_EQ(order, want);
}

// The predistortion gain table: rows 15..0 from the band's 16 entries (words 2, 1, 0 and
// a zero), rows 16..47 cleared.
FW_TEST(RfHelpers, DpdGainTableRows) {
  Booted b(chip);
  for (uint32_t freq : {3999u, 4000u}) {
    const uint16_t(*t)[3] = freq >= 4000 ? phyDpdGain5 : phyDpdGain24;
    phy(chip).clear_writes();
    b.run([&] { phyDpdLoadGainTable(freq); });
    std::vector<sim::PhyWrite> want;
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t base = 0xfb015400 + 16 * (15 - i);
      want.push_back({base, t[i][2]});
      want.push_back({base + 4, t[i][1]});
      want.push_back({base + 8, t[i][0]});
      want.push_back({base + 12, 0});
    }
    for (uint32_t a = 0xfb015400 + 16 * 16; a < 0xfb015400 + 16 * 48; a += 4) want.push_back({a, 0});
    const std::vector<sim::PhyWrite>& got = phy(chip).writes();
    ASSERT_EQ(got.size(), want.size()) << freq;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].address, want[k].address) << freq << " " << k;
      EXPECT_EQ(got[k].value, want[k].value) << freq << " " << k;
    }
  }
}

}  // namespace
