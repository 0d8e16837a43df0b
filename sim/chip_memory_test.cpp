#include <gtest/gtest.h>

#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "chip_ram_fill.h"
#include "firmware_test.h"

namespace {

FW_TEST(ChipMemory, RegistersLatchByDefaultAndKeepTheirBehaviour) {
  sim::AddressSpace& mem = chip.memory();
  mem.add_registers("test", 0x40000000, 0x100);
  // Plain latch, byte and halfword lanes.
  out_dword(0x40000000, 0x12345678);
  EXPECT_EQ(in_dword(0x40000000), 0x12345678u);
  EXPECT_EQ(in_byte(0x40000001), 0x56u);
  out_word(0x40000002, 0xabcd);
  EXPECT_EQ(in_dword(0x40000000), 0xabcd5678u);
  out_dword_masked(0x40000000, 0x00ff00ff, 0x11223344);
  EXPECT_EQ(in_dword(0x40000000), 0xab225644u);

  // Read-only.
  sim::Register& ro = mem.reg(0x40000004);
  ro.writable = 0;
  ro.value = 0xcafe;
  out_dword(0x40000004, 0);
  EXPECT_EQ(in_dword(0x40000004), 0xcafeu);

  // Write-one-to-clear status bits next to latched control bits.
  sim::Register& st = mem.reg(0x40000008);
  st.w1c = 0xf0;
  mem.hw_set_bits(0x40000008, 0xa0);
  out_dword(0x40000008, 0x2f);  // clears bit 5, latches the low nibble
  EXPECT_EQ(in_dword(0x40000008), 0x8fu);

  // A self-clearing go bit: the hook sees it, a read shows it gone.
  sim::Register& go = mem.reg(0x4000000c);
  go.self_clearing = 0x1;
  uint32_t seen = 0;
  go.on_write = [&](uint32_t, uint32_t written) { seen = written; };
  out_dword(0x4000000c, 0x101);
  EXPECT_EQ(seen, 0x101u);
  EXPECT_EQ(in_dword(0x4000000c), 0x100u);

  // A counter computed on each read.
  uint32_t n = 0;
  mem.reg(0x40000010).compute = [&] { return ++n; };
  EXPECT_EQ(in_dword(0x40000010), 1u);
  EXPECT_EQ(in_dword(0x40000010), 2u);
  EXPECT_TRUE(mem.faults().empty());
}

FW_TEST(ChipMemory, RamTranslatesBothWays) {
  out_dword(sim::kCmemBase + 0x10, 0xdeadbeef);
  auto* p = static_cast<uint8_t*>(chip_to_host(sim::kCmemBase + 0x10, 4));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0xef);  // little-endian
  EXPECT_EQ(p[3], 0xde);
  uint32_t addr = 0;
  ASSERT_TRUE(host_to_chip(p + 2, &addr));
  EXPECT_EQ(addr, sim::kCmemBase + 0x12);
  int on_host = 0;
  EXPECT_FALSE(host_to_chip(&on_host, &addr));
  // A range that runs past the region's end is refused.
  EXPECT_EQ(chip_to_host(sim::kCmemBase + sim::kCmemSize - 2, 4), nullptr);
  EXPECT_EQ(chip.memory().faults().size(), 1u);
}

// The bulk zeroing clears exactly its range, also where it starts and ends inside a
// page (those parts are written, the whole pages between given back), and leaves
// its neighbours.
FW_TEST(ChipMemory, BulkZeroingClearsExactlyItsRange) {
  constexpr uint32_t kAt = sim::kImageBase + 0x1000 - 12, kLen = 3 * 0x1000 + 20;
  auto* p = static_cast<uint8_t*>(chip_to_host(kAt - 16, kLen + 32));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xA5, kLen + 32);
  chip_zero(kAt, kLen);
  for (uint32_t i = 0; i < kLen + 32; ++i) {
    const bool inside = i >= 16 && i < 16 + kLen;
    ASSERT_EQ(p[i], inside ? 0 : 0xA5) << "byte " << i;
  }
  EXPECT_TRUE(chip.memory().faults().empty());
}

// The reverse translation finds the lowest virtual address the tables map onto a
// physical one: through a section, a small and a large page of a coarse table, past a
// coarse table that lies outside RAM, and nothing for an address no entry maps.
FW_TEST(ChipMemory, ReverseTranslationFindsTheLowestMapping) {
  const uint32_t l1 = sim::kCmemBase, l2 = sim::kCmemBase + 0x4000;
  auto entry = [&chip](uint32_t at, uint32_t value) { chip.memory().write(at, 4, value); };
  entry(l1 + 4 * 0x001, (sim::kImageBase & 0xfff00000u) | 2);  // VA 0x00100000: a section
  entry(l1 + 4 * 0x002, 0x50100000u | 1);                       // VA 0x00200000: a table outside RAM
  entry(l1 + 4 * 0x003, l2 | 1);                                // VA 0x00300000: a coarse table
  entry(l1 + 4 * 0x7ff, (sim::kImageBase & 0xfff00000u) | 2);  // the same section higher up
  const uint32_t small = 0x0d7f1000, large = 0x0d7c0000;
  entry(l2 + 4 * 5, small | 2);                                  // VA 0x00305000: a small page
  for (uint32_t i = 16; i < 32; ++i) entry(l2 + 4 * i, large | 1);  // VA 0x00310000: a large page
  chip.mmu().set_ttbr(l1);
  chip.mmu().set_control(1);
  const struct {
    uint32_t pa;
    bool found;
    uint32_t va;
  } kCases[] = {
      {(sim::kImageBase & 0xfff00000u) + 0x1234, true, 0x00101234},
      {small + 0x10, true, 0x00305010},
      {large + 0x5321, true, 0x00315321},
      {0x50000000, false, 0},
  };
  for (const auto& c : kCases) {
    uint32_t va = 0;
    SCOPED_TRACE(c.pa);
    ASSERT_EQ(chip.mmu().reverse(c.pa, &va), c.found);
    if (c.found) {
      EXPECT_EQ(va, c.va);
    }
  }
  chip.mmu().set_control(0);
}

FW_TEST(ChipMemory, UnmappedAndMisalignedAccessesAreRecorded) {
  EXPECT_EQ(in_dword(0x00001000), 0u);
  out_word(sim::kCmemBase + 1, 7);
  const auto& f = chip.memory().faults();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].kind, sim::Fault::Kind::Unmapped);
  EXPECT_EQ(f[0].address, 0x1000u);
  EXPECT_FALSE(f[0].write);
  EXPECT_EQ(f[1].kind, sim::Fault::Kind::Misaligned);
  EXPECT_TRUE(f[1].write);
}

// Moving RAM regions keeps their contents at the new addresses and unmaps the old
// ones; a misaligned read is recorded and reads 0.
TEST(ChipMemory, MovedRamKeepsItsContentsAndMisalignedReadsAreRecorded) {
  sim::AddressSpace m;
  m.add_ram("a", 0x10000000, 0x1000);
  m.add_ram("b", 0x10001000, 0x1000);
  m.write(0x10000ffc, 4, 0x11223344);
  m.write(0x10001000, 4, 0x55667788);
  m.move_rams({"a", "b"}, 0x1000);  // b moves out of a's new place
  EXPECT_EQ(m.read(0x10001ffc, 4), 0x11223344u);
  EXPECT_EQ(m.read(0x10002000, 4), 0x55667788u);
  EXPECT_TRUE(m.faults().empty());
  EXPECT_EQ(m.read(0x10000ffc, 4), 0u);
  ASSERT_EQ(m.faults().size(), 1u);
  EXPECT_EQ(m.faults()[0].kind, sim::Fault::Kind::Unmapped);
  EXPECT_EQ(m.read(0x10001ff2, 4), 0u);
  ASSERT_EQ(m.faults().size(), 2u);
  EXPECT_EQ(m.faults()[1].kind, sim::Fault::Kind::Misaligned);
  EXPECT_FALSE(m.faults()[1].write);
  EXPECT_EQ(m.read(0x10001ffe, 2), 0x1122u);
}

void touch_unmapped(void*) {
  out_dword(0x00002000, 1);
  std::abort();  // never reached: the fault halts the core
}

FW_TEST(ChipMemory, UnmappedAccessFromFirmwareHaltsTheCore) {
  chip.boot(touch_unmapped);
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "unmapped write");
  EXPECT_EQ(chip.halt().args[0], 0x2000u);
  // Running a halted core does nothing.
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
}

}  // namespace
