// The cold-boot calibration end to end: the host's downloads on "SELVARN_CTRL"
// (NV image, stored calibration block), the boot's calibration run against the RF
// model, the block uploaded in fragments (checked with python3-crcmod), and the
// channels and TX LO lists of the power-on sequence read from the PHY's write log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_test_support.h"
#include "selvarn_ctrl.h"
#include "slm_test_support.h"

namespace {

namespace blk = phy_cal_block;
using Bytes = std::vector<uint8_t>;
using phy_test::phy;

constexpr uint32_t kAgcChannelFreq = 0xfb013c34;  // both variants
constexpr uint32_t kTxGainWord = 0xfb010000;      // gain index in bits 10..6

void put16(Bytes& m, size_t at, uint16_t v) {
  m[at] = static_cast<uint8_t>(v);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& m, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

Bytes ctrl_msg(uint32_t type, uint32_t length) {
  Bytes m(length);
  put32(m, 0, type);
  put32(m, 4, length);
  return m;
}
// An NV fragment of a small image (the HAL keeps its built-in one: dual band); the
// last one with bit 15, the host can receive calibration data.
Bytes nv_fragment(uint16_t last_flags) {
  Bytes m = ctrl_msg(SELVARN_NV_DOWNLOAD_REQ, 16 + 20);
  put16(m, 10, last_flags);
  put32(m, 12, 20);
  return m;
}
// The stored block as the host downloads it: 3072-byte fragments, the last one
// saying that the NV image follows.
std::vector<Bytes> cal_fragments(const Bytes& block) {
  std::vector<Bytes> out;
  for (uint32_t at = 0, n = 0; at < block.size(); at += 3072, ++n) {
    const uint32_t len = block.size() - at < 3072 ? static_cast<uint32_t>(block.size() - at) : 3072u;
    Bytes m = ctrl_msg(SELVARN_CAL_DOWNLOAD_REQ, 20 + len);
    put16(m, 12, static_cast<uint16_t>(n));
    put16(m, 14, at + len == block.size() ? 0x3 : 0);
    put32(m, 16, len);
    std::memcpy(m.data() + 20, block.data() + at, len);
    out.push_back(m);
  }
  return out;
}

struct Packet {
  uint64_t tick;
  Bytes data;
};

// Boots with the calibration run waiting for the host's NV image, sends `downloads`
// on "SELVARN_CTRL" and collects what comes back until the run's completion.
std::vector<Packet> cold_boot(sim::Chip& chip, const std::vector<Bytes>& downloads) {
  chip.memory().reg(CBC_PMU_SPARE_REG).value = 1u << 25;
  wlan_test::set_chip_version(chip, wlan_test::Rig::kChipVersion);
  sim::SmemPeer& apps = diag_test::boot(chip);
  const int ctrl = apps.open_port("SELVARN_CTRL", wlan_test::kEdge, wlan_test::kFifo);
  chip.run_until_idle();
  std::vector<Packet> got;
  auto collect = [&] {
    for (Bytes& p : apps.read_packets(ctrl)) got.push_back({chip.clock().now(), std::move(p)});
  };
  for (const Bytes& m : downloads) {
    apps.write_packet(ctrl, m.data(), static_cast<uint32_t>(m.size()));
    chip.run_for(sim::Clock::kTicksPerSecond / 1000);
    collect();
  }
  for (int step = 0; step < 50; ++step) {
    collect();
    chip.run_for(sim::Clock::kTicksPerSecond / 1000);
  }
  diag_test::component_work() = [] { slm_test::post_pending_job(); };
  chip.interrupts().pulse(diag_test::kComponentLine);
  for (int step = 0; step < 300; ++step) {
    collect();
    chip.run_for(sim::Clock::kTicksPerSecond / 1000);
  }
  chip.run_until_idle();
  collect();
  return got;
}

std::vector<Packet> uploads(const std::vector<Packet>& packets) {
  std::vector<Packet> out;
  for (const Packet& p : packets)
    if (p.data.size() >= 20 && get32(p.data.data()) == SELVARN_CAL_UPLOAD_IND) out.push_back(p);
  return out;
}

using phy_test::python;

// The channels the PHY was set to, in order (repeats of one channel once), each with
// the TX gain indices programmed while on it.
struct Stay {
  uint32_t mhz;
  std::set<uint32_t> gains;
};
std::vector<Stay> stays(sim::Chip& chip) {
  std::vector<Stay> out;
  for (const sim::PhyWrite& w : phy(chip).writes()) {
    if (w.address == kAgcChannelFreq) {
      const uint32_t mhz = w.value & 0x1fff;
      if (out.empty() || out.back().mhz != mhz) out.push_back({mhz, {}});
    } else if (w.address == kTxGainWord && !out.empty()) {
      out.back().gains.insert(w.value >> 6 & 31);
    }
  }
  return out;
}
std::vector<uint32_t> mhz_of(const std::vector<Stay>& s) {
  std::vector<uint32_t> out;
  for (const Stay& x : s) out.push_back(x.mhz);
  return out;
}
const std::set<uint32_t> kListA = {3, 4, 7, 10, 13, 16, 17, 19};
const std::set<uint32_t> kL1 = {1, 3, 4, 6, 8, 10, 13, 16, 17}, kL2 = {1, 3, 4, 5, 6, 8, 10, 11, 12, 14, 16, 17};

}  // namespace

// First start after an NV-only download: from the start channel 1 every band
// calibrated against the model's DC centre (40, 200), no TX LO pass (the NV came at
// cold boot), the PLUT fill on the four channels and channel 1 last; the block goes to the host in five 3072-byte
// fragments and one of 2144, 20 ms apart, with the catalogue checksum.
FW_TEST(ColdBootFlow, NvOnlyFirstStartCalibratesAndUploadsTheBlock) {
  phy(chip).rf().dc.centre_i = 40;
  phy(chip).rf().dc.centre_q = 200;
  phyCalBw.calstoreOpMode = 3;  // MAX_N
  const std::vector<Packet> got = cold_boot(chip, {nv_fragment(0x8001)});
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(phy_test::log_count("power_on_calibration = TRUE"), 1u);
  const std::vector<Stay> s = stays(chip);
  // Before the sequence: channel 1 (2412 MHz) of the bring-up check, then channel 9
  // (2452 MHz), the PHY's boot channel, that the HAL start applies.
  EXPECT_EQ(mhz_of(s), (std::vector<uint32_t>{2412, 2452, 2412, 5180, 5260, 5500, 5700, 5805, 2437, 5180, 5500, 5805,
                                              2437, 2412}));
  // TX LO and TX IQ on list A, on 2.4 GHz too (no external PA in the built-in NV);
  // the other steps on a channel write the gain word with index 0 only, and the
  // predistortion runs with their gain codes (12 on 5 GHz, 15 on 2.4 GHz).
  for (size_t k : {3u, 5u, 7u, 8u}) {
    std::set<uint32_t> g = s[k].gains;
    for (uint32_t code : {0u, 1u, 12u, 15u}) g.erase(code);  // 1: the RX path check's loop-back
    EXPECT_EQ(g, kListA) << s[k].mhz;
  }

  const std::vector<Packet> up = uploads(got);
  ASSERT_EQ(up.size(), 6u);
  Bytes block;
  for (size_t f = 0; f < up.size(); ++f) {
    const uint32_t len = f < 5 ? 3072 : 2144;
    EXPECT_EQ(up[f].data.size(), len + 20) << f;
    EXPECT_EQ(get32(up[f].data.data() + 16), len) << f;
    if (f) {
      EXPECT_NEAR(static_cast<double>(up[f].tick - up[f - 1].tick), 0.020 * sim::Clock::kTicksPerSecond,
                  0.002 * sim::Clock::kTicksPerSecond) << f;
    }
    block.insert(block.end(), up[f].data.begin() + 20, up[f].data.end());
  }
  ASSERT_EQ(block.size(), blk::kBytes);
  EXPECT_EQ(get32(block.data()), 0x55775577u);
  EXPECT_EQ(block[4], 1);
  EXPECT_EQ(block[5], 19);
  EXPECT_EQ(get16(block.data() + blk::kCalCount), 1);
  // The checksum: the catalogue CRC in the low half, the halfword sum in the high half.
  const std::string path = ::testing::TempDir() + "phy_cold_boot_" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(block.data(), 1, block.size(), f);
  std::fclose(f);
  const std::string out = python(
      "import crcmod.predefined, struct\n"
      "c = crcmod.predefined.mkCrcFun('crc-16-genibus')\n"
      "assert c(b'123456789') == 0xD64E\n"
      "d = open('" + path + "', 'rb').read()\n"
      "s = sum(struct.unpack('<8748H', d[:17496])) & 0xffff\n"
      "print(c(d[:17496]), s, struct.unpack('<I', d[17500:17504])[0])\n");
  unsigned long crc = 0, sum = 0, stored = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%lu %lu %lu", &crc, &sum, &stored), 3) << out;
  EXPECT_EQ(stored & 0xffff, crc);
  EXPECT_EQ(stored >> 16, sum);
  // RX DC offset: bands 1 and 2 last written by the plain passes on 52 and 140 (the
  // centre), bands 0 and 3 by the half-scale routine; the second pair equals the first.
  for (uint32_t b = 0; b < 4; ++b) {
    const uint8_t* e = block.data() + blk::kCalTable + b * PHY_CAL_ENTRY_BYTES;
    const bool plain = b == 1 || b == 2;
    EXPECT_NEAR(e[phy_cal::kRxDcoI], plain ? 40 : 19.5, plain ? 1 : 0.5) << b;
    EXPECT_NEAR(e[phy_cal::kRxDcoQ], plain ? 200 : 99.5, plain ? 1 : 0.5) << b;
    EXPECT_EQ(e[phy_cal::kRxDco2I], e[phy_cal::kRxDcoI]) << b;
    EXPECT_EQ(e[phy_cal::kRxDco2Q], e[phy_cal::kRxDcoQ]) << b;
  }
  EXPECT_EQ(get32(got.back().data.data()), SELVARN_CBC_COMPLETE_IND);
  phyCalBw.calstoreOpMode = 0;
}

// First start without any download at cold boot (type 0): after the full sequence
// the TX LO passes run on 6 (list L1, the external PA forced off), 36, 100 and 161
// (L1) and 6 again (L2), then the PLUT fill; nothing is uploaded.
FW_TEST(ColdBootFlow, WithoutDownloadTheTxLoPassesRun) {
  phyCalBw.calstoreOpMode = 3;
  wlan_test::Rig rig(chip);
  rig.open_ports();
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  const std::vector<Stay> s = stays(chip);
  // Channel 1 of the bring-up check, channel 9 of the HAL start, the start channel 1, the full sequence (36, 52, 100,
  // 140, 161, 6, where the final channel and the first TX LO pass stay), the TX LO
  // passes, the PLUT fill, channel 1.
  ASSERT_EQ(mhz_of(s), (std::vector<uint32_t>{2412, 2452, 2412, 5180, 5260, 5500, 5700, 5805, 2437, 5180, 5500,
                                              5805, 2437, 5180, 5500, 5805, 2437, 2412}));
  EXPECT_EQ(s[9].gains, kL1);
  EXPECT_EQ(s[10].gains, kL1);
  EXPECT_EQ(s[11].gains, kL1);
  EXPECT_EQ(s[12].gains, kL2);
  EXPECT_EQ(phyCalDataBlock[blk::kStatus] & PHY_CALDATA_ERR_NO_NV_AND_CAL_RVD, PHY_CALDATA_ERR_NO_NV_AND_CAL_RVD);
  for (const auto& p : rig.boot_ctrl_packets) EXPECT_NE(get32(p.data()), SELVARN_CAL_UPLOAD_IND);
  phyCalBw.calstoreOpMode = 0;
}

// A later boot downloads the stored block with the NV image (type 3).
std::vector<Packet> stored_boot(sim::Chip& chip, uint16_t count) {
  std::memset(phyCalDataBlock, 0, blk::kBytes);
  std::memcpy(phyCalDataBlock, &blk::kMagic, 4);
  phyCalDataBlock[4] = 1;
  phyCalDataBlock[5] = 19;
  std::memcpy(phyCalDataBlock + blk::kCalCount, &count, 2);
  const uint16_t maxN = 3;
  std::memcpy(phyCalDataBlock + blk::kMaxN, &maxN, 2);
  std::memset(phyCalDataBlock + blk::kCalTable, 0x5a, PHY_CAL_BANDS * PHY_CAL_ENTRY_BYTES);
  const uint32_t sum = phyCalData_Checksum();
  std::memcpy(phyCalDataBlock + blk::kChecksum, &sum, 4);
  const Bytes block(phyCalDataBlock, phyCalDataBlock + blk::kBytes);
  std::memset(phyCalDataBlock, 0, blk::kBytes);
  phyCalBw.calstoreOpMode = maxN;
  std::vector<Bytes> msgs = cal_fragments(block);
  msgs.push_back(nv_fragment(0x8001));
  return cold_boot(chip, msgs);
}

// Below MAX_N: calibrates again and uploads cal_count + 1.
FW_TEST(ColdBootFlow, StoredBlockBelowMaxNCalibratesAgain) {
  const std::vector<Packet> got = stored_boot(chip, 1);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(phy_test::log_count("TX IQ calibration: 5 taps, tone mode 2"), 4u);
  const std::vector<Packet> up = uploads(got);
  ASSERT_EQ(up.size(), 6u);
  EXPECT_EQ(get16(up[0].data.data() + 20 + blk::kCalCount), 2);
  EXPECT_NE(calTable[3][100], 0x5a);  // measured, not the stored image
  phyCalBw.calstoreOpMode = 0;
}

// At MAX_N: nothing measured, the stored cache loaded, cold-boot calibration off and
// nothing uploaded.
FW_TEST(ColdBootFlow, StoredBlockAtMaxNLoadsTheCache) {
  const std::vector<Packet> got = stored_boot(chip, 3);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(phy_test::log_count("TX IQ calibration"), 0u);
  EXPECT_TRUE(uploads(got).empty());
  EXPECT_EQ(coldBootCalEnabled, 0);
  EXPECT_EQ(calTable[3][100], 0x5a);
  EXPECT_EQ(get32(phyCalDataBlock + blk::kStatus), 0u);
  phyCalBw.calstoreOpMode = 0;
}
