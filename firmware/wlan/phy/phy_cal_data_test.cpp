// The cold-boot calibration block (checksum against the catalogue CRC, the open's
// decisions per downloaded type and content, the block sent after calibration) and
// the generated calibration waveforms' spectra, checked with numpy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_cal_waveforms.h"
#include "phy_test_support.h"

namespace {

namespace blk = phy_cal_block;

using phy_test::python;

// Exercises the block's checksum, open and start against blocks built in memory, and measures the
// spectra of the waveform tables. The block tests fill `phyCalDataBlock` directly, run the open
// with a chosen type and length, then read back the status, the count and `calTable`. The checksum
// and the spectra are recomputed in Python, so the expected values do not come from the firmware's
// own arithmetic. The tests share the firmware's global state, so each case rebuilds the block and
// sets the globals it depends on.
void put16(uint32_t at, uint16_t v) { std::memcpy(phyCalDataBlock + at, &v, 2); }
uint16_t get16(uint32_t at) {
  uint16_t v;
  std::memcpy(&v, phyCalDataBlock + at, 2);
  return v;
}
uint32_t get32(uint32_t at) {
  uint32_t v;
  std::memcpy(&v, phyCalDataBlock + at, 4);
  return v;
}

TEST(ColdBootBlock, ChecksumIsTheCatalogueCrcAndTheHalfwordSum) {
  // Adding the page number k >> 8 makes each 256-byte page differ from the one before, so reading
  // from a wrong page would change the result.
  for (uint32_t k = 0; k < blk::kBytes; ++k) phyCalDataBlock[k] = static_cast<uint8_t>(k * 31 + (k >> 8));
  // One file per process: other test runs may share the temporary directory.
  const std::string path = ::testing::TempDir() + "phy_cal_block_" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(phyCalDataBlock, 1, blk::kBytes, f);
  std::fclose(f);
  // The assertion on the standard check string proves that the Python CRC is the intended variant
  // before it serves as reference. The slice keeps the 17496 summed bytes, which are 8748
  // halfwords, and leaves out the status and checksum words.
  const std::string out = python(
      "import crcmod.predefined, struct\n"
      "c = crcmod.predefined.mkCrcFun('crc-16-genibus')\n"
      "assert c(b'123456789') == 0xD64E\n"
      "d = open('" + path + "', 'rb').read()[:17496]\n"
      "s = sum(struct.unpack('<8748H', d)) & 0xffff\n"
      "print(c(d), s)\n");
  unsigned crc = 0, sum = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%u %u", &crc, &sum), 2) << out;
  const uint32_t got = phyCalData_Checksum();
  // The low half is the CRC and the high half the halfword sum; comparing them apart shows which
  // of the two broke.
  EXPECT_EQ(got & 0xffff, crc);
  EXPECT_EQ(got >> 16, sum);
}

using phy_test::Booted;

// A valid stored block with `count` calibrations and calTable bytes of 0x5a.
void stored_block(uint16_t count) {
  std::memset(phyCalDataBlock, 0, blk::kBytes);
  std::memcpy(phyCalDataBlock, &blk::kMagic, 4);
  phyCalDataBlock[4] = 1;
  phyCalDataBlock[5] = 19;
  put16(blk::kCalCount, count);
  put16(blk::kMaxN, 3);
  std::memset(phyCalDataBlock + blk::kCalTable, 0x5a, PHY_CAL_BANDS * PHY_CAL_ENTRY_BYTES);
  // Computed last, so the block is valid as built; a case that wants a bad block changes bytes
  // afterwards.
  const uint32_t sum = phyCalData_Checksum();
  std::memcpy(phyCalDataBlock + blk::kChecksum, &sum, 4);
}

// Walks the open through the data types and, for type 3, through count, version, content and
// length. Each row changes a valid block in one respect and gives the expected status, calibration
// flag and whether the cache was loaded.
FW_TEST(ColdBootBlock, OpenDecidesByTypeAndContent) {
  Booted r(chip);
  phyCalBw.calstoreOpMode = 3;  // MAX_N
  struct Case {
    const char* what;
    uint8_t type;
    uint16_t count;
    int flip;        // byte flipped after the checksum (-1 none)
    uint8_t minor;   // version byte written after the checksum
    uint32_t length;
    uint32_t status;
    uint8_t calEnabled;
    bool loaded;     // calTable taken from the block
  } cases[] = {
      {"type 0", 0, 1, -1, 19, blk::kBytes, PHY_CALDATA_ERR_NO_NV_AND_CAL_RVD, 1, false},
      {"type 1", 1, 1, -1, 19, blk::kBytes, 0, 1, false},
      {"type 2", 2, 1, -1, 19, blk::kBytes, PHY_CALDATA_ERR_UNDEFINED_BOOT_DATA_TYPE, 1, false},
      {"stored below MAX_N", 3, 2, -1, 19, blk::kBytes, 0, 1, false},
      {"stored at MAX_N", 3, 3, -1, 19, blk::kBytes, 0, 0, true},
      {"version (1, 20)", 3, 3, -1, 20, blk::kBytes, PHY_CALDATA_ERR_VER_NOT_MATCH_PHYFW | PHY_CALDATA_ERR_CHECKSUM_FAILURE,
       1, false},
      {"one flipped byte", 3, 3, 5000, 19, blk::kBytes, PHY_CALDATA_ERR_CHECKSUM_FAILURE, 1, false},
      {"short download", 3, 3, -1, 19, 100, PHY_CALDATA_ERR_CHECKSUM_FAILURE, 1, false},
  };
  for (const Case& c : cases) {
    stored_block(c.count);
    // Written after the checksum, so minor version 20 breaks the sum as well as the version test;
    // that row expects both error bits.
    phyCalDataBlock[5] = c.minor;
    if (c.flip >= 0) phyCalDataBlock[c.flip] ^= 0x10;
    // Zeroed so that 0x5a found later can only have come from the block.
    std::memset(calTable, 0, sizeof calTable);
    halPhyState.powerOnCal = 1;
    // 9 is a value the open never assigns, so it shows whether the flag was written. The type 2
    // row expects it to survive, because an undefined type leaves the flag alone.
    coldBootCalEnabled = 9;
    r.run([&] { phyCalData_OnOpenDownloaded(halGetMacContext(), c.type, c.length); });
    EXPECT_EQ(get32(blk::kStatus), c.status) << c.what;
    EXPECT_EQ(coldBootCalEnabled, c.calEnabled == 1 && c.type == 2 ? 9 : c.calEnabled) << c.what;
    // One byte inside band 3 stands for the whole copy: 0x5a if the table was loaded, 0 if not.
    EXPECT_EQ(calTable[3][100], c.loaded ? 0x5a : 0) << c.what;
    if (c.status & PHY_CALDATA_ERR_CHECKSUM_FAILURE) {
      EXPECT_EQ(get16(blk::kCalCount), 0) << c.what;  // the header anew
    }
  }
  // The version check alone: a matching checksum over (1, 20) still fails on bit 4.
  stored_block(1);
  // Here the checksum is taken after the version change, so it matches and the version bit has to
  // appear alone.
  phyCalDataBlock[5] = 20;
  const uint32_t sum = phyCalData_Checksum();
  std::memcpy(phyCalDataBlock + blk::kChecksum, &sum, 4);
  std::memset(phyCalDataBlock + blk::kStatus, 0, 4);
  EXPECT_FALSE(phyCalData_Check());
  EXPECT_EQ(get32(blk::kStatus), PHY_CALDATA_ERR_VER_NOT_MATCH_PHYFW);
  r.run([] { phyCalData_PrintStatus(); });
  EXPECT_TRUE(wlan_test::logged("**** HALPHY_CALDATA_ERR_VER_NOT_MATCH_PHYFW!!! \n"));
  // Back to mode 0, so the limit of 3 does not carry over into tests that run later in this
  // process.
  phyCalBw.calstoreOpMode = 0;
}

// Runs open and then start as a boot would, with new results placed in `calTable` in between, and
// checks that the block holds those results, the new count and a matching checksum.
FW_TEST(ColdBootBlock, StartSendsTheCalibratedCache) {
  Booted r(chip);
  phyCalBw.calstoreOpMode = 3;
  struct Case {
    uint8_t type;
    uint16_t stored;
    uint16_t sent;
  } cases[] = {{1, 0, 1}, {3, 2, 3}};
  for (const Case& c : cases) {
    stored_block(c.stored);
    halPhyState.powerOnCal = 1;
    r.run([&] { phyCalData_OnOpenDownloaded(halGetMacContext(), c.type, blk::kBytes); });
    ASSERT_EQ(coldBootCalEnabled, 1) << int(c.type);
    // Each band gets its own fill byte, from 0x10 for band 0 to 0x14 for band 4, so a band copied
    // to the wrong place would show.
    for (uint32_t b = 0; b < PHY_CAL_BANDS; ++b) std::memset(calTable[b], 0x10 + b, PHY_CAL_ENTRY_BYTES);
    r.run([] { phyCalData_OnStart(nullptr); });
    EXPECT_EQ(get32(0), blk::kMagic);
    EXPECT_EQ(get16(blk::kCalCount), c.sent) << int(c.type);
    EXPECT_EQ(get16(blk::kMaxN), 3);
    EXPECT_EQ(phyCalDataBlock[blk::kCalTable + 4 * PHY_CAL_ENTRY_BYTES], 0x14);
    EXPECT_EQ(get32(blk::kChecksum), phyCalData_Checksum());
  }
  // The skip of a zero store mode: nothing is written into the block.
  phyCalBw.calstoreOpMode = 0;
  stored_block(2);
  r.run([&] { phyCalData_OnOpenDownloaded(halGetMacContext(), 1, blk::kBytes); });
  r.run([] { phyCalData_OnStart(nullptr); });
  EXPECT_EQ(get16(blk::kCalCount), 2);
  EXPECT_EQ(coldBootRunCal, 1);
}

TEST(CalWaveforms, SpectraAreSingleUnsaturatedTones) {
  std::string i256, q256, i640, q640;
  for (uint32_t k = 0; k < PHY_CAL_WAVEFORM256_ENTRIES; ++k) {
    i256 += std::to_string(static_cast<int32_t>(phyCalWaveform256[2 * k])) + ",";
    q256 += std::to_string(static_cast<int32_t>(phyCalWaveform256[2 * k + 1])) + ",";
  }
  for (uint32_t k = 0; k < PHY_CAL_WAVEFORM640_ENTRIES; ++k) {
    i640 += std::to_string(phyCalWaveform640[2 * k]) + ",";
    q640 += std::to_string(phyCalWaveform640[2 * k + 1]) + ",";
  }
  // For each waveform Python prints the peak bin, the strongest other bin relative to the peak in
  // dB, and 1 if no sample exceeds the given full scale.
  const std::string out = python(
      "import numpy as np\n"
      "def f(i, q, full):\n"
      "  z = np.array(i) + 1j * np.array(q)\n"
      "  s = np.abs(np.fft.fft(z))\n"
      "  p = int(np.argmax(s))\n"
      "  o = 20 * np.log10(np.delete(s, p).max() / s[p])\n"
      "  print(p, '%.1f' % o, int(max(np.abs(i).max(), np.abs(q).max()) <= full))\n"
      "f([" + i256 + "], [" + q256 + "], 1022)\n"
      "f([" + i640 + "], [" + q640 + "], 1023)\n");
  int p256 = 0, p640 = 0, ok256 = 0, ok640 = 0;
  double o256 = 0, o640 = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %lf %d %d %lf %d", &p256, &o256, &ok256, &p640, &o640, &ok640), 6) << out;
  std::printf("waveforms: 256 peak bin %d, others %.1f dB; 640 peak bin %d, others %.1f dB\n", p256, o256, p640, o640);
  EXPECT_EQ(p256, 12);  // +12 bins of 312.5 kHz at 80 MHz over 256 samples
  // At 80 MHz, 640 samples give bins of 125 kHz, and 30 of them make 3.75 MHz, the same as 12 bins
  // of 312.5 kHz.
  EXPECT_EQ(p640, 30);  // the same 3.75 MHz over 640 samples
  // -40 dB means that every other bin stays below a hundredth of the peak's amplitude.
  EXPECT_LT(o256, -40.0);
  EXPECT_LT(o640, -40.0);
  EXPECT_EQ(ok256 + ok640, 2);  // no value beyond the loaders' ranges
}

}  // namespace
