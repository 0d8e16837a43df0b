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
  } cases[] = {{0x02FFFFFC, 0}, {0x03000000, 1}, {0x0307FFFC, 1}, {0x03080000, 1}, {0x03100000, 1},
               {0x0317FFFC, 1}, {0x03180000, 0}, {0x031FFFFC, 0}, {0x03200000, 1}, {0x03280000, 1},
               {0x032FFFFC, 1}, {0x03300000, 0}, {0x037FFFFC, 0}, {0x03800000, 1}, {0x04000000, 1},
               {0xFB202000, 1}, {0xFFFFFBFC, 1}, {0xFFFFFC00, 0}, {0xFFFFFFFC, 0}};
  for (const Case& c : cases) EXPECT_EQ(WLAN_Util_Addr_IsValid(c.address), c.valid) << std::hex << c.address;
}

// The four core-register windows of the PHY and hardware units' register commands:
// aligned words inside, none at an end, none unaligned.
TEST(WlanUtilIo, CoreRegisterWindowsAreHalfOpenAndWordAligned) {
  struct Case {
    uint32_t address;
    bool core;
  } cases[] = {{0xfaFFFFFC, false}, {0xfb000000, true},  {0xfb0FFFFC, true},  {0xfb100000, false},
               {0xfb1FFFFC, false}, {0xfb200000, true},  {0xfb202FFC, true},  {0xfb203000, false},
               {0xfb203FFC, false}, {0xfb204000, true},  {0xfb206FFC, true},  {0xfb207000, false},
               {0xfb21aFFC, false}, {0xfb21b000, true},  {0xfb21dFFC, true},  {0xfb21e000, false},
               {0xfb000002, false}, {0xfb21b001, false}};
  for (const Case& c : cases) EXPECT_EQ(WLAN_Util_IsCoreRegister(c.address), c.core) << std::hex << c.address;
}

FW_TEST(WlanUtilIo, ReadOutsideTheWindowsStopsTheFirmware) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] { (void)WLAN_Util_RegRead(0x03180000); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Assertion WLAN_Util_Addr_IsValid(uAddr) failed");
  EXPECT_EQ(chip.halt().file, "wlan_util_io");
  for (uint32_t a : chip.halt().args) EXPECT_EQ(a, 0u);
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

// An image loaded 1 MB above its link address: bus addresses are the firmware
// address plus that offset, except inside CMEM (both of its ends checked); the
// memory manager's lookups translate the image both ways and leave an unmapped
// address alone; a cache command outside CMEM goes to the driver layer.
FW_TEST(WlanUtilIo, RelocatedImageTranslatesThroughTheBusOffset) {
  constexpr uint32_t kOffset = 0x100000;
  diag_test::boot(chip, 50, BOOT_LINK_BASE + kOffset);
  diag_test::Host host(chip);
  uint32_t bus[4] = {}, back[4] = {}, phys = 0, virt = 0, unmapped_p = 0, unmapped_v = 0;
  int32_t clean = 0, unknown = 0;
  const uint32_t at[4] = {0xFB27FFFC, 0xFB280000, 0xFB29DFFC, 0xFB29E000};
  host.component([&] {
    for (int i = 0; i < 4; ++i) bus[i] = WLAN_Util_VirtToPhys(at[i]);
    for (int i = 0; i < 4; ++i) back[i] = WLAN_Util_PhysToVirt(at[i]);
    phys = WLAN_Util_GetPhysAddr(BOOT_LINK_BASE + 0x1234);
    virt = WLAN_Util_GetVirtAddr(BOOT_LINK_BASE + kOffset + 0x1234);
    unmapped_p = WLAN_Util_GetPhysAddr(0x90000000);
    unmapped_v = WLAN_Util_GetVirtAddr(0x90000000);
    clean = WLAN_Util_CacheCmd(2, BOOT_LINK_BASE + 0x1000, 64);
    unknown = WLAN_Util_CacheCmd(7, BOOT_LINK_BASE + 0x1000, 64);
  });
  const uint32_t want_bus[4] = {0xFB27FFFC + kOffset, 0xFB280000, 0xFB29DFFC, 0xFB29E000 + kOffset};
  const uint32_t want_back[4] = {0xFB27FFFC - kOffset, 0xFB280000, 0xFB29DFFC, 0xFB29E000 - kOffset};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bus[i], want_bus[i]) << std::hex << at[i];
    EXPECT_EQ(back[i], want_back[i]) << std::hex << at[i];
  }
  EXPECT_EQ(phys, BOOT_LINK_BASE + kOffset + 0x1234);
  EXPECT_EQ(virt, BOOT_LINK_BASE + 0x1234);
  EXPECT_EQ(unmapped_p, 0x90000000u);
  EXPECT_EQ(unmapped_v, 0x90000000u);
  EXPECT_EQ(clean, 0);
  EXPECT_EQ(unknown, -1);
}

}  // namespace
