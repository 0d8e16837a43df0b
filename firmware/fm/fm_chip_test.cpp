// The FM chip layer against the simulated FM block: the serial register bus with
// its faults, the write-through stores and the write log.
#include <gtest/gtest.h>

#include "chip.h"
#include "fm_ctrl.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pfal_fm_ssbi.h"

using fm_test::Rig;
using sim::FmChip;

FW_TEST(FmSsbi, ReadsAndWritesReachTheRegisterFile) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  fm.set_reg(0x7ABC, 0x5A);
  rig.on_core([] {
    uint8_t v = 0;
    EXPECT_EQ(PFAL_FM_SSBI_Read(0x7ABC, &v), 0);
    EXPECT_EQ(v, 0x5A);
    EXPECT_EQ(PFAL_FM_SSBI_Write(0x0338, 0x81), 0);
    EXPECT_EQ(PFAL_FM_SSBI_SetBits(0x0338, 0x06), 0);
    EXPECT_EQ(PFAL_FM_SSBI_ClearBits(0x0338, 0x01), 0);
    EXPECT_EQ(PFAL_FM_SSBI_Write(0xFFFF, 0x11), 0);  // the address has 15 bits
  });
  EXPECT_EQ(fm.reg(0x0338), 0x86);
  EXPECT_EQ(fm.reg(0x7FFF), 0x11);
}

// Every fault of the bus master, with what the firmware then reports and leaves.
FW_TEST(FmSsbi, BusFaultsGiveTheirCodesAndWriteNothing) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  struct Case {
    const char* what;
    FmChip::BusFault fault;
    int8_t code;
    const char* message;
    uint64_t max_status_reads;  // per operation
  };
  const Case cases[] = {
      {"busy before the command", FmChip::BusFault::BusyFirst, -1, "FAILED, 'In Progress' on initial check", 1},
      {"denied", FmChip::BusFault::Denied, -3, "FAILED, denied", 2},
      {"never done", FmChip::BusFault::NeverDone, -2, "FAILED, timeout", 100002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fm.set_reg(0x120, 0x42);
    fm.clear_bus_log();
    fm.set_bus_fault(c.fault);
    size_t read_msgs = rig.messages(std::string("PFAL_FM_SSBI_Read: ") + c.message);
    size_t write_msgs = rig.messages(std::string("PFAL_FM_SSBI_Write: ") + c.message);
    uint64_t reads_before = fm.status_reads();
    rig.on_core([&] {
      uint8_t v = 0x77;
      EXPECT_EQ(PFAL_FM_SSBI_Read(0x120, &v), c.code);
      EXPECT_EQ(v, 0x77);  // a failed read leaves the caller's byte
      EXPECT_EQ(PFAL_FM_SSBI_Write(0x120, 0x99), c.code);
      EXPECT_EQ(PFAL_FM_SSBI_SetBits(0x120, 0x01), c.code);
      EXPECT_EQ(PFAL_FM_SSBI_ClearBits(0x120, 0x40), c.code);
    });
    EXPECT_LE(fm.status_reads() - reads_before, 4 * c.max_status_reads);
    EXPECT_GE(fm.status_reads() - reads_before, 4u);
    EXPECT_EQ(fm.reg(0x120), 0x42);
    EXPECT_TRUE(fm.bus_log().empty());
    EXPECT_EQ(rig.messages(std::string("PFAL_FM_SSBI_Read: ") + c.message) - read_msgs, 3u);
    EXPECT_EQ(rig.messages(std::string("PFAL_FM_SSBI_Write: ") + c.message) - write_msgs, 1u);
    fm.set_bus_fault(FmChip::BusFault::None);
  }
  // The time-out takes exactly 100001 status reads after the initial check.
  fm.set_bus_fault(FmChip::BusFault::NeverDone);
  uint64_t before = fm.status_reads();
  rig.on_core([] { EXPECT_EQ(PFAL_FM_SSBI_Write(0x10, 1), -2); });
  EXPECT_EQ(fm.status_reads() - before, 100002u);
}

FW_TEST(FmSsbi, RegisterFileStoresAndTheWriteLogRing) {
  Rig rig(chip);
  rig.on_core([] {
    for (uint32_t r = 56; r < 64; ++r) FM_CTRL_SetReg(r, 0);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PFAL_I2C_EDL_WriteRegs(60, 8, bytes);
    for (uint32_t r = 56; r < 60; ++r) EXPECT_EQ(FM_CTRL_GetReg(r), 0) << r;
    for (uint32_t r = 60; r < 64; ++r) EXPECT_EQ(FM_CTRL_GetReg(r), r - 59) << r;
    // 15 records fill 60 bytes; the 16th keeps three of its four, so 63 are held.
    PFAL_FM_RegLogReset();
    for (uint16_t i = 0; i < 16; ++i) PFAL_FM_RegLog(static_cast<uint16_t>(0x300 + i), static_cast<uint8_t>(i));
    const PFAL_FM_RegLogRing& ring = PFAL_FM_RegLogState;
    EXPECT_EQ(ring.write, 63);
    EXPECT_EQ(ring.read, 0);
    EXPECT_EQ(ring.empty, 0);
    EXPECT_EQ(ring.bytes[60], 0x5A);
    EXPECT_EQ(ring.bytes[61], 0x03);
    EXPECT_EQ(ring.bytes[62], 0x0F);
    PFAL_FM_RegLog(0x400, 0xEE);  // full: dropped
    EXPECT_EQ(ring.write, 63);
  });
}
