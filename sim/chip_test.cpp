// The chip's own small blocks and the firmware-side accessors: the random generator and
// its clock status, byte/half-word/word access and the masked write, and the RAM probe.
#include <gtest/gtest.h>

#include <set>

#include "chip.h"
#include "chip_io.h"
#include "chip_wlan.h"

namespace {

TEST(Chip, RandomGeneratorHasANonZeroWordReadyAndReportsItsClock) {
  sim::Chip chip;
  auto& m = chip.memory();
  // The set drops repeats, so the check after the loop needs at least 991 distinct words in 1000
  // reads and tolerates up to nine repeats.
  std::set<uint32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t w = m.read(sim::kPrngData, 4);
    ASSERT_NE(w, 0u) << i;
    seen.insert(w);
  }
  EXPECT_GT(seen.size(), 990u) << "fresh words";
  EXPECT_EQ(m.read(sim::kPrngStatus, 4), 1u);
  m.write(sim::kPrngStatus, 4, 0);
  EXPECT_EQ(m.read(sim::kPrngStatus, 4), 1u) << "always a word ready";
  // Status bit 31 reads 1 while the branch is off. It follows the branch register alone, so the
  // last write of 0x80000000 to the status leaves it at 0.
  m.write(sim::kPrngClockBranch, 4, 0);
  EXPECT_EQ(m.read(sim::kPrngClockStatus, 4), 0x80000000u) << "clock off";
  m.write(sim::kPrngClockBranch, 4, 0x2000);
  EXPECT_EQ(m.read(sim::kPrngClockStatus, 4), 0u);
  m.write(sim::kPrngClockStatus, 4, 0x80000000u);
  EXPECT_EQ(m.read(sim::kPrngClockStatus, 4), 0u);
}

TEST(Chip, AccessorsReadAndWriteEveryWidthAndTheMaskedBits) {
  sim::Chip chip;
  const uint32_t a = sim::kWlanMemBase + 0x100;
  out_dword(a, 0xaaaaaaaau);
  // Only bits 15..8 come from the value: 0xaaaaaaaa keeps its other bytes and takes 0x56, giving
  // 0xaaaa56aa.
  out_dword_masked(a, 0x0000ff00u, 0x12345678u);
  EXPECT_EQ(in_dword(a), 0xaaaa56aau);
  // Offsets are little-endian: +2 is the upper half-word and +1 is bits 15..8, so the word becomes
  // 0xbeef11aa.
  out_word(a + 2, 0xbeef);
  out_byte(a + 1, 0x11);
  EXPECT_EQ(in_dword(a), 0xbeef11aau);
  EXPECT_EQ(in_word(a + 2), 0xbeef);
  EXPECT_EQ(in_byte(a + 3), 0xbe);
  EXPECT_TRUE(chip.memory().faults().empty());
}

TEST(Chip, RamProbeCoversTheWholeRangeAndRecordsNothing) {
  sim::Chip chip;
  const uint32_t end = sim::kWlanMemBase + sim::kWlanMemSize;
  struct Case {
    uint32_t address, len;
    bool mapped;
  };
  // The edges matter here: end - 4 with 5 bytes overruns by one, and 0xfffffff0 + 0x20 wraps to
  // 0x10 in 32 bits, which must not pass as a small end address.
  const Case cases[] = {
      {sim::kWlanMemBase, sim::kWlanMemSize, true},
      {end - 4, 4, true},
      {end - 4, 5, false},
      {end, 0, false},  // a length of 0 probes one byte
      {end - 1, 0, true},
      {0xfffffff0u, 0x20, false},
      {0x00000010u, 4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chip_ram_mapped(c.address, c.len), c.mapped) << std::hex << c.address << " " << c.len;
  EXPECT_TRUE(chip.memory().faults().empty());
}

}  // namespace
