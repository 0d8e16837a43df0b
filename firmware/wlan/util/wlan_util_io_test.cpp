// The register windows, the checked accessors and the DMA helpers.
#include <gtest/gtest.h>

#include "boot.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "wlan_util_io.h"

namespace {

TEST(WlanUtilIo, RegisterWindowsAcceptExactlyTheirRanges) {
  struct Case {
    uint32_t address;
    int valid;
  } cases[] = {{0x02FFFFFC, 0}, {0x03000000, 1}, {0x0317FFFC, 1}, {0x03180000, 0}, {0x031FFFFC, 0},
               {0x03200000, 1}, {0x032FFFFC, 1}, {0x03300000, 0}, {0x037FFFFC, 0}, {0x03800000, 1},
               {0x04000000, 1}, {0xFB202000, 1}, {0xFFFFFBFC, 1}, {0xFFFFFC00, 0}, {0xFFFFFFFC, 0}};
  for (const Case& c : cases) EXPECT_EQ(WLAN_Util_Addr_IsValid(c.address), c.valid) << std::hex << c.address;
}

FW_TEST(WlanUtilIo, ReadOutsideTheWindowsStopsTheFirmware) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] { (void)WLAN_Util_RegRead(0x03180000); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Assertion WLAN_Util_Addr_IsValid(uAddr) failed");
  EXPECT_EQ(chip.halt().file, "wlan_util_io");
}

FW_TEST(WlanUtilIo, ReadModifyWriteHelpersAndDmaServices) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  constexpr uint32_t kReg = sim::kWlanDxeBase + 0x10;
  uint32_t after_set = 0, after_update = 0, after_clear = 0, same = 0, moved = 0;
  int32_t cache = 0, slept = 0;
  host.component([&] {
    WLAN_Util_RegWrite(kReg, 0x00f0);
    WLAN_Util_RegSetBits(kReg, 0);
    after_set = WLAN_Util_RegRead(kReg);
    WLAN_Util_RegUpdateBits(kReg, 0x1101, 0x00ff);  // bits outside the mask are set too
    after_update = WLAN_Util_RegRead(kReg);
    WLAN_Util_RegClearBits(kReg, 0x1000);
    after_clear = WLAN_Util_RegRead(kReg);
    same = WLAN_Util_VirtToPhys(0xFB29DFFC);
    moved = WLAN_Util_VirtToPhys(0xFB29E000);
    cache = WLAN_Util_CacheCmd(3, 0xFB280000, 64);
    slept = WLAN_Util_Sleep(0);
  });
  EXPECT_EQ(after_set, 0xf0u);
  EXPECT_EQ(after_update, 0x1101u);
  EXPECT_EQ(after_clear, 0x0101u);
  EXPECT_EQ(same, 0xFB29DFFCu);
  EXPECT_EQ(moved, 0xFB29E000u + boot_get_reloc_offset());
  EXPECT_EQ(WLAN_Util_PhysToVirt(moved), 0xFB29E000u);
  EXPECT_EQ(cache, 3);
  EXPECT_EQ(slept, -2);
}

}  // namespace
