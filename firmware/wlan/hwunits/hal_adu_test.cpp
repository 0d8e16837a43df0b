// The address translation unit on the chip model: its start, the UMA descriptors,
// the default-address slots, the address expansion of the register replay, the
// wake-up poll and the error interrupt.
#include <gtest/gtest.h>

#include <cstring>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_adu.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_units_test_support.h"
#include "hwunits_callees.h"
#include "wlan_util_io.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

FW_TEST(HalAdu, StartDescriptorsSlotsAndExpansion) {
  Rig rig(chip);
  chip.memory().hw_set(HAL_ADU_FT_CONTROL, 0xffef9fffu);  // the production start clears the translation bits
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  EXPECT_EQ(m.hw_value(HAL_ADU_FT_CONTROL) & 0x01e0000fu, 0u);
  EXPECT_EQ(m.hw_value(HAL_ADU_CONTROL), 0x0bff0003u);
  EXPECT_EQ(m.hw_value(HAL_ADU_TID_MAP), 0x76543210u);
  EXPECT_EQ(m.hw_value(HAL_ADU_ERR_ENABLE), 0x3fffu);
  EXPECT_EQ(m.hw_value(HAL_ADU_CFG_282C) & 0xfff, 0x90eu);
  EXPECT_EQ(m.hw_value(HAL_ADU_UMA_BASE), halMemMap_Get(pMac, MEMMAP_ADU_UMA));
  EXPECT_EQ(m.hw_value(HAL_ADU_UMA_PUSH) & 0x140000, 0x140000u);
  EXPECT_EQ(m.hw_value(HAL_ADU_FT_CONTROL) & 0x01f0600f, 0u);  // production driver: translation off

  uint32_t alloc17 = 0, slot4 = 99, privacy = 99, no_uma = 0, slot0 = 99;
  uint32_t expanded[5] = {};
  std::vector<uint32_t> script(64);
  uint32_t* cursor = script.data();
  rig.host.component([&] {
    // Sixteen descriptors filled as station add does; the seventeenth finds none.
    for (uint8_t i = 0; i < 16; ++i) {
      uint8_t idx = 99;
      ASSERT_EQ(halUMA_AllocId(pMac, &idx), 0u);
      ASSERT_EQ(idx, i);
      uint8_t desc[HAL_ADU_UMA_DESC] = {0x34, 0x12, 0x01, 0, 1, 2, 3, 4, 0x08, 0x02, i, 0x77};
      ASSERT_EQ(halAdu_SetUmaStaDesc(pMac, idx, desc), 0u);
    }
    uint8_t idx = 0;
    alloc17 = halUMA_AllocId(pMac, &idx);
    // Descriptor 5 freed in the host copy: the next allocation takes it and zeroes its
    // twelve device bytes, and only those.
    pMac->hal.adu.umaDesc[5][2] = 0;
    ASSERT_EQ(halUMA_AllocId(pMac, &idx), 0u);
    ASSERT_EQ(idx, 5);
    {
      const auto* table = static_cast<const uint8_t*>(m.to_host(halMemMap_Get(pMac, MEMMAP_ADU_UMA), 16 * 12));
      ASSERT_NE(table, nullptr);
      for (int b = 0; b < 12; ++b) EXPECT_EQ(table[5 * 12 + b], 0) << b;
      EXPECT_EQ(table[4 * 12 + 10], 4);  // the neighbours keep theirs
      EXPECT_EQ(table[6 * 12 + 10], 6);
      const uint8_t desc[HAL_ADU_UMA_DESC] = {0x34, 0x12, 0x01, 0, 1, 2, 3, 4, 0x08, 0x02, 5, 0x77};
      ASSERT_EQ(halAdu_SetUmaStaDesc(pMac, 5, desc), 0u);
    }
    // Key installation marks station 5's descriptor (UMA 3) protected.
    ASSERT_EQ(units_test::add_peer(pMac, 5, 0, 3, 0), 0u);
    privacy = halAdu_UpdateUmaDescForPrivacy(pMac, 5);
    ASSERT_EQ(units_test::add_peer(pMac, 6, 0, 255, 0), 0u);
    no_uma = halAdu_UpdateUmaDescForPrivacy(pMac, 6);
    halTable_ClearSta(pMac, 5);
    halTable_ClearSta(pMac, 6);
    slot4 = halAdu_UpdateUMADefaultstaIdx(pMac, 9, 4);
    halAdu_WriteUmaDefaultMacAddr(pMac, 0x0000aabb, 0xccddeeff, 7, 2);
    slot0 = halAdu_UpdateUMADefaultstaIdx(pMac, 11, 0);
    WLAN_Util_RegWrite(HAL_ADU_EXPAND_SOURCE, 0x0000abcd);
    expanded[0] = halAdu_ExpandRegAddr(pMac, 0x01123456);
    expanded[1] = halAdu_ExpandRegAddr(pMac, 0x00123456);
    expanded[2] = halAdu_ExpandRegAddr(pMac, 0x20123457);  // a full address: kept as it is
    expanded[3] = halAdu_ExpandRegAddr(pMac, 0xff000000);  // kept as it is
    // Bit 0 picks no byte and is dropped with bit 1.
    expanded[4] = halAdu_ExpandRegAddr(pMac, 0x00123457);
    halAdu_WriteUmaEntry(pMac, 0x22334455, 0x0011, 4);
    // The power-save backup of a valid peer with a UMA descriptor.
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
    halTable_AddPeerSta(pMac, 2, mac, bssid);
    halTable_SetStaBssIdx(pMac, 2, 0);
    halTable_SetStaUmaIdx(pMac, 2, 9);
    halAdu_BckupUmaEntries(pMac, &cursor);
    // A station at the table's size is past the table: not backed up.
    const uint16_t size = pMac->hal.staTableSize;
    pMac->hal.staTableSize = 2;
    uint32_t* before = cursor;
    halAdu_BckupUmaEntries(pMac, &cursor);
    EXPECT_EQ(cursor, before);
    pMac->hal.staTableSize = size;
  });
  EXPECT_EQ(slot0, 0u);
  EXPECT_EQ(alloc17, 21u);
  EXPECT_TRUE(wlan_test::logged("UMA descriptor table full"));
  EXPECT_EQ(privacy, 0u);
  EXPECT_EQ(no_uma, 5u);
  EXPECT_TRUE(wlan_test::logged("UMA Index not available"));
  const auto* dev = static_cast<const uint8_t*>(m.to_host(halMemMap_Get(pMac, MEMMAP_ADU_UMA) + 3 * 12, 12));
  EXPECT_EQ(dev[9], 0x42);  // role bits kept, protected-frame bit set
  EXPECT_EQ(dev[10], 3);
  EXPECT_EQ(slot4, 0u);
  EXPECT_TRUE(wlan_test::logged("Invalid BSS Index 0x4"));
  EXPECT_EQ(m.hw_value(0xfb0828e0), 0xccddeeffu);
  EXPECT_EQ(m.hw_value(0xfb0828e4), 0x0000aabbu);
  EXPECT_EQ(m.hw_value(HAL_ADU_DEFAULT_STAS) >> 8 & 0xff, 7u);
  EXPECT_EQ(m.hw_value(HAL_ADU_FT_CONTROL) >> 4 & 0xff, 11u);
  EXPECT_EQ(expanded[0], 0xcd123454u);
  EXPECT_EQ(expanded[1], 0xab123454u);
  EXPECT_EQ(expanded[2], 0x20123457u);
  EXPECT_EQ(expanded[3], 0xff000000u);
  EXPECT_EQ(expanded[4], 0xab123454u);
  const sim::AduModel::UmaEntry& e = chip.wlan().adu().uma(4);
  EXPECT_TRUE(e.written);
  EXPECT_EQ(e.address, 0x22334455u);
  EXPECT_EQ(e.entry, 0x00040011u);
  EXPECT_EQ(m.hw_value(HAL_ADU_UMA_CMD), 4u + 256);
  ASSERT_EQ(cursor - script.data(), 6);
  const uint32_t want[6] = {0x00082869, 0x22334455, 0x00082865, 9u << 16 | 0x0211, 0x0008286d, 9 + 256};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(script[static_cast<size_t>(i)], want[i]) << i;
}

// A factory-test driver turns the frame translation on: its control bits set, and
// the push control written whole before the start's two common bits.
FW_TEST(HalAdu, FactoryTestStartTurnsTranslationOn) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  m.hw_set(HAL_ADU_FT_CONTROL, 0x80000000u);
  m.hw_set(HAL_ADU_UMA_PUSH, 0x0e000000u);
  uint32_t stopped = 9, started = 9;
  const uint32_t driver = pMac->gDriverType;
  rig.host.component([&] {
    stopped = halAdu_Stop(pMac, nullptr);
    pMac->gDriverType = 2;
    started = halAdu_Start(pMac, nullptr);
    pMac->gDriverType = driver;
  });
  EXPECT_EQ(stopped, 0u);
  EXPECT_EQ(started, 0u);
  EXPECT_EQ(m.hw_value(HAL_ADU_FT_CONTROL), 0x81f0600fu);
  EXPECT_EQ(m.hw_value(HAL_ADU_UMA_PUSH), 0x001504ffu);
}

// The stop takes the error interrupt's handler away: an error then stays pending
// and unlogged. The start event's reset counts the UMA entries from 0 again, up to
// the configured number of stations.
FW_TEST(HalAdu, StopLeavesErrorsUnhandledAndResetRestartsTheUmaCount) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint16_t count = 9, limit = 0;
  rig.host.component([&] {
    pMac->hal.adu.umaCount = 7;
    pMac->hal.adu.umaLimit = 0;
    halAdu_ResetUmaIdx(pMac);
    count = pMac->hal.adu.umaCount;
    limit = pMac->hal.adu.umaLimit;
    halAdu_Stop(pMac, nullptr);
  });
  EXPECT_EQ(count, 0);
  EXPECT_EQ(limit, halCfg_Value(pMac, WNI_CFG_NUM_STA));
  EXPECT_NE(limit, 0);
  chip.wlan().adu().inject_error(0x24);
  chip.run_until_idle();
  EXPECT_EQ(chip.memory().hw_value(HAL_ADU_ERR_STATUS), 0x24u);
  EXPECT_FALSE(wlan_test::logged("ADU Error Interrupt Status", WLAN_LOG_RING_IRQ));
}

FW_TEST(HalAdu, ErrorInterruptLogsClearsAndKeepsRunning) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  // The six debug and counter registers, the three UMA transmit counters.
  for (uint32_t i = 0; i < 6; ++i) chip.memory().hw_set(HAL_ADU_DEBUG0 + 4 * i, 0x11 * (i + 1));
  chip.memory().hw_set(0xfb082858, 0x77);
  chip.memory().hw_set(0xfb08285c, 0x88);
  chip.memory().hw_set(0xfb082884, 0xabc123);
  for (int round = 0; round < 2; ++round) {
    chip.wlan().adu().inject_error(0x24);
    chip.run_until_idle();
    EXPECT_EQ(chip.memory().hw_value(HAL_ADU_ERR_STATUS), 0u) << round;
    EXPECT_FALSE(chip.wlan().source_pending(HAL_ADU_INT_ERROR)) << round;
  }
  // The handler runs in the interrupt routine: its lines go to the IRQ ring.
  EXPECT_TRUE(wlan_test::logged("ADU Error Interrupt Status 24 Clear Status 0", WLAN_LOG_RING_IRQ));
  EXPECT_TRUE(wlan_test::logged(
      "RWLAN_ADU_ADU_DEBUG0_REG 11, RWLAN_ADU_ADU_DEBUG1_REG 22, RWLAN_ADU_ADU_DEBUG2_REG 33, "
      "RWLAN_ADU_ADU_COUNTERS1_REG 44, RWLAN_ADU_ADU_COUNTERS2_REG 55, RWLAN_ADU_ADU_COUNTERS3_REG 66, "
      "RWLAN_ADU_UMA_TX_COUNTERS1_REG 77, RWLAN_ADU_UMA_TX_COUNTERS2_REG 88, RWLAN_ADU_UMA_TX_COUNTERS3_REG abc123",
      WLAN_LOG_RING_IRQ));
  EXPECT_EQ(chip.memory().hw_value(HAL_ADU_CONTROL) & 0x20, 0x20u);
  EXPECT_EQ(chip.memory().hw_value(HAL_ADU_UMA_CONTROL) & 0x4, 0x4u);
}

// A zero top byte of an expanded address, and an initialisation that never
// completes (20 ms of polls), are fatal.
FW_TEST(HalAdu, ZeroTopByteOfAnExpandedAddressIsFatal) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_ADU_EXPAND_SOURCE, 0x0000ab00);
    (void)halAdu_ExpandRegAddr(halGetMacContext(), 0x01123456);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "halAdu_ExpandRegAddr: result 0x%x, source 0x%x, address 0x%x");
  EXPECT_EQ(chip.halt().args[0], 0x00123454u);
}

// A completed initialisation is acknowledged with 0x80000000.
FW_TEST(HalAdu, CompletedInitialisationIsAcknowledged) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  chip.memory().hw_set(HAL_ADU_INIT_ACK, 0);
  rig.host.component([&] { halAdu_PollInitDone(halGetMacContext()); });
  ASSERT_FALSE(chip.core().halted());
  EXPECT_EQ(chip.memory().hw_value(HAL_ADU_INIT_ACK), 0x80000000u);
}

FW_TEST(HalAdu, InitialisationHeldAtZeroHaltsAfter20Ms) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  chip.wlan().adu().hold_init_done(true);
  const uint64_t at = chip.clock().now();
  rig.host.component([&] { halAdu_PollInitDone(halGetMacContext()); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "halAdu_PollInitDone: init done reads 0x%x after %d us");
  EXPECT_GE(chip.clock().now() - at, 20 * sim::Clock::kTicksPerSecond / 1000);
}

}  // namespace

namespace {

// The control setters: the push work queue only with its control bit, the UMA control
// word by flag, bit 6 of the control, and a default address in a slot past the four.
FW_TEST(HalAdu, ControlSettersAndTheFifthSlot) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  uint32_t refused = 9, pushed = 9, ctrl[4] = {}, uma[2] = {}, stas = 0, fifth = 9, bit6_alone = 0;
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_ADU_CONTROL, 0x00000001);
    refused = halAdu_UpdateControlPushWq(pMac, 9, 0x10);
    ctrl[0] = WLAN_Util_RegRead(HAL_ADU_CONTROL);
    pushed = halAdu_UpdateControlPushWq(pMac, 9, 0x2);
    ctrl[1] = WLAN_Util_RegRead(HAL_ADU_CONTROL);
    halAdu_SetControlBit6(pMac, 1);
    ctrl[2] = WLAN_Util_RegRead(HAL_ADU_CONTROL);
    halAdu_SetControlBit6(pMac, 0);
    ctrl[3] = WLAN_Util_RegRead(HAL_ADU_CONTROL);
    WLAN_Util_RegWrite(HAL_ADU_CONTROL, 0x10);
    halAdu_SetControlBit6(pMac, 1);
    bit6_alone = WLAN_Util_RegRead(HAL_ADU_CONTROL);
    WLAN_Util_RegWrite(HAL_ADU_UMA_PUSH, 0x12000000);
    halAdu_SetUmaControl(pMac, 1, 0x55);
    uma[0] = WLAN_Util_RegRead(HAL_ADU_UMA_PUSH);
    halAdu_SetUmaControl(pMac, 0, 0x55);
    uma[1] = WLAN_Util_RegRead(HAL_ADU_UMA_PUSH);
    WLAN_Util_RegWrite(HAL_ADU_DEFAULT_STAS, 0x00aabbcc);
    fifth = halAdu_WriteUmaDefaultMacAddr(pMac, 0x1111, 0x2222, 7, 4);
    halAdu_UpdateUMADefaultstaIdx(pMac, 7, 4);
    stas = WLAN_Util_RegRead(HAL_ADU_DEFAULT_STAS);
    halAdu_UpdateUMADefaultstaIdx(pMac, 0x42, 2);
  });
  EXPECT_EQ(refused, 5u);
  EXPECT_EQ(ctrl[0], 0x11u);
  EXPECT_EQ(pushed, 0u);
  EXPECT_EQ(ctrl[1], 0x09000013u);
  EXPECT_EQ(ctrl[2], 0x09000053u);
  EXPECT_EQ(ctrl[3], 0x09000013u);
  EXPECT_EQ(bit6_alone, 0x50u);  // bit 6 only
  EXPECT_EQ(uma[0], 0x12100000u);
  EXPECT_EQ(uma[1], 0x55000000u);
  EXPECT_EQ(fifth, 0u);
  EXPECT_EQ(stas, 0x00aabbccu);
  EXPECT_EQ(m.hw_value(HAL_ADU_DEFAULT_STAS), 0x00aa42ccu);
}

}  // namespace
