// The transmit protocol engine on the chip model: its start, the station-slot
// addressing of virtual stations, the descriptor field helpers, beamforming on two
// BSSs, the transmit-complete reports and the beacon update.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_io.h"
#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_tpe.h"
#include "slm_ap.h"
#include "hwunits_callees.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"
#include "wlan_txpwr_mgr.h"
#include "wlan_util_io.h"

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using wlan_test::Rig;

uint32_t reg(sim::Chip& chip, uint32_t address) { return chip.memory().hw_value(address); }

const uint8_t* dev(sim::Chip& chip, uint32_t address, uint32_t length) {
  return static_cast<const uint8_t*>(chip.memory().to_host(address, length));
}

FW_TEST(HalTpe, StartRegistersAndControlFields) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  EXPECT_EQ(reg(chip, HAL_TPE_STA_DESC_BASE), halMemMap_Get(pMac, MEMMAP_TPE_STA));
  EXPECT_EQ(reg(chip, HAL_TPE_BEACON_BASE), halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE));
  EXPECT_EQ(reg(chip, HAL_TPE_BSS_CFG) >> 16, 0xf096u);
  EXPECT_NE(reg(chip, HAL_TPE_BSS_CFG) & 1u << 8, 0u);
  EXPECT_NE(reg(chip, HAL_TPE_START_100) & 4u, 0u);
  EXPECT_NE(reg(chip, HAL_TPE_START_14) & 1u << 31, 0u);
  EXPECT_EQ(reg(chip, HAL_TPE_START_118) & ~0xff00c0c0u, 0x001e0f1eu);
  EXPECT_EQ(reg(chip, HAL_TPE_START_1F0) & 0xfff, 0x878u);
  EXPECT_EQ(reg(chip, HAL_TPE_CTRL) & 0x280, 0x280u);
  // The start event put the RTS threshold (item 11, 2347) into the upper field.
  EXPECT_EQ(reg(chip, HAL_TPE_CTRL) >> 16, 2347u);
  for (const auto& b : pMac->hal.tpe.txBFInfo.minRate)
    for (uint16_t m : b) EXPECT_EQ(m, 274);
  EXPECT_TRUE(wlan_test::logged("[TxBF]pMac->hal.txBFInfo.txBFInitilized 0"));
  // TXOPs above 1280 are capped; 1280 itself stays.
  const uint16_t txop[8] = {0, 1279, 1280, 1281, 0xffff, 3008, 1, 2};
  uint8_t out[16] = {};
  rig.host.component([&] {
    halTpe_UpdateEdcaTxOp(pMac, txop, out);
    halTpe_SetCtrlUpperField(pMac, 0x1234);
    halTpe_SetMaxMpdusInAmpdu(pMac, 0x45);
    halTpe_SetSelfStaEnable(pMac, 1);
    halTpe_SetTimingValue(pMac, 0x33);
  });
  std::vector<uint16_t> capped;
  for (int i = 0; i < 8; ++i) capped.push_back(ld16(out + 2 * i));
  EXPECT_EQ(capped, (std::vector<uint16_t>{0, 1279, 1280, 1280, 1280, 1280, 1, 2}));
  EXPECT_EQ(reg(chip, HAL_TPE_CTRL), 0x1234u << 16 | 1u << 15 | 1u << 14 | 0x280 | 0x45);
  EXPECT_EQ(reg(chip, HAL_TPE_TIMING), 0x330033u);
  EXPECT_EQ(reg(chip, HAL_TPE_TIMING_2), 0x33u);
}

// Register writes the engine refuses: the one that sets bit 8 of the BSS
// configuration, and any write of the control register.
uint32_t refuse_tpe_writes(tHalMacContext* pMac, uint32_t address, uint32_t value) {
  if ((address == HAL_TPE_BSS_CFG && (value & 1u << 8)) || address == HAL_TPE_CTRL) return 5;
  return halNormalWriteRegister(pMac, address, value);
}

// Any register access of the start that fails fails it with 5; so does the control
// field's write, which leaves the field as it was.
FW_TEST(HalTpe, RefusedRegisterWritesFailWithFive) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // The first start set bit 8: clear it so that only the start's last BSS write sets it.
  chip.memory().hw_set(HAL_TPE_BSS_CFG, reg(chip, HAL_TPE_BSS_CFG) & ~(1u << 8));
  uint32_t r[2] = {9, 9};
  rig.host.component([&] {
    pMac->hal.regAccess.write = refuse_tpe_writes;
    r[0] = halTpe_SetCtrlUpperField(pMac, 0x4321);
    r[1] = halTpe_Start(pMac, nullptr);
    pMac->hal.regAccess.write = halNormalWriteRegister;
  });
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(r[1], 5u);
  EXPECT_EQ(reg(chip, HAL_TPE_CTRL) >> 16, 2347u);
  EXPECT_EQ(reg(chip, HAL_TPE_BSS_CFG) >> 16, 0xf096u);
  EXPECT_EQ(reg(chip, HAL_TPE_BSS_CFG) & 1u << 8, 0u);
  EXPECT_FALSE(chip.core().halted());
}

// A virtual station (16..40) without a hardware slot lives in the host table, with
// one in the device slot; stations below 16 always in the device table.
FW_TEST(HalTpe, VirtualStationSlotsAndDescriptorFields) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // An AP with virtual stations: a stretch of the packet memory stands in for the
  // host table the memory map allocates then.
  pMac->hal.vstaSupport = 1;
  auto* map = static_cast<uint8_t*>(chip_to_host(pMac->hal.memMapAddr, MEMMAP_LEN));
  ASSERT_NE(map, nullptr);
  hal_bytes::st32(map + MEMMAP_TPE_VSTA, halMemMap_Get(pMac, MEMMAP_PACKET_MEMORY));
  const uint32_t stride = halTpeGeometry.block, table = halMemMap_Get(pMac, MEMMAP_TPE_STA);
  const uint32_t vtable = halMemMap_Get(pMac, MEMMAP_TPE_VSTA);
  ASSERT_NE(vtable, 0u);
  const uint8_t a[4] = {0xa1, 0xa2, 0xa3, 0xa4}, b[4] = {0xb1, 0xb2, 0xb3, 0xb4};
  uint32_t r[3] = {9, 9, 9};
  uint8_t back[4] = {};
  // The SoftAP's slot 0 (GP station 12) carries virtual station 20 once it is active;
  // the device table holds 12 slots here, 16 while the GP slot is reached.
  const uint32_t size = halMemMap_Get(pMac, MEMMAP_TPE_STA_SIZE);
  auto map_slot = [&](uint8_t vsta, bool on) {
    gApCtx.slot[0].vsta = on ? vsta : AP_NO_STA;
    gApCtx.slot[0].active = on ? 1 : 0;
  };
  rig.host.component([&] {
    r[0] = halTpe_WriteStaDescPart(pMac, 20, 0, a, 4);  // not mapped
    map_slot(20, true);
    hal_bytes::st32(map + MEMMAP_TPE_STA_SIZE, 16 * stride);
    r[1] = halTpe_WriteStaDescPart(pMac, 20, 0, b, 4);
    r[2] = halTpe_ReadStaDescPart(pMac, 20, 0, back, 4);
    hal_bytes::st32(map + MEMMAP_TPE_STA_SIZE, size);
  });
  EXPECT_EQ(std::vector<uint32_t>(r, r + 3), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(std::memcmp(dev(chip, vtable + 4 * stride, 4), a, 4), 0);
  EXPECT_EQ(std::memcmp(dev(chip, table + 12 * stride, 4), b, 4), 0);
  EXPECT_EQ(std::memcmp(back, b, 4), 0);
  // Parts past the descriptor are refused; the device address ignores the mapping.
  // So are stations past the device table's region (12 slots here) and slots past it.
  uint32_t past[3] = {};
  rig.host.component([&] {
    past[0] = halTpe_WriteStaDescPart(pMac, 3, halTpeGeometry.desc - 2, a, 4);
    past[1] = halTpe_WriteStaDescPart(pMac, 12, 0, a, 4);
    past[2] = halTpe_WriteStaDescPart(pMac, 20, 0, a, 4);
    map_slot(20, false);
  });
  EXPECT_EQ(std::vector<uint32_t>(past, past + 3), (std::vector<uint32_t>{5, 5, 5}));
  EXPECT_EQ(halTpe_GetStaDescAddr(pMac, 20), table + 20 * stride);

  // Partial AID of address byte 0x5a and value 3: ((0x5a ^ 0x05) + 3) % 16 = 2 -> 64.
  // Group-ID selection 63 for station 0. The rate words of a class take a new power.
  const uint8_t group[12] = {0x10, 0x40, 0x01, 0, 0x11, 0xc0, 0x01, 0, 0x12, 0x40, 0x01, 0};
  uint8_t* info = nullptr;
  rig.host.component([&] {
    halTpe_SetPartialAid(pMac, 3, 0x5a, 3);
    halTpe_SetGidSel(pMac, 0);
    halTpe_SetStaDescRateInfo(pMac, 3, HAL_TPE_RATE_40MHZ, group);  // powers 5, 7, 5
    halTpe_UpdateStaDescForChannel(pMac, 3, HAL_TPE_RATE_40MHZ, 7);
    info = halTpe_GetStaDescRateInfo(pMac, 3, HAL_TPE_RATE_40MHZ);
  });
  EXPECT_EQ(ld16(dev(chip, table + 3 * stride + 136, 2)) & 0x7ff, 0x640u);
  EXPECT_EQ(ld16(dev(chip, table + 137, 2)) >> 4 & 0x3f, 63u);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, pMac->hal.tpe.staDesc[3] + 36);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ld32(dev(chip, table + 3 * stride + 36 + 4 * i, 4)) >> 14 & 0x1f, 7u) << i;
    EXPECT_EQ(ld32(info + 4 * i) & 0x1ff, 0x10u + i) << i;
  }
}

// Beamforming on both BSSs: deleting one pair keeps the engine on, deleting the
// last turns it off.
FW_TEST(HalTpe, BeamformingOnTwoBss) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t self0[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, self1[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xaa};
  rig.host.component([&] {
    const uint8_t bssid0[6] = {0x02, 0, 0, 0, 0xb5, 0}, bssid1[6] = {0x02, 0, 0, 0, 0xb5, 1};
    uint8_t bss0 = 9, bss1 = 9;
    halTable_GetBssIndex(pMac, bssid0, &bss0);
    halTable_GetBssIndex(pMac, bssid1, &bss1);
    halTable_AddSelfSta(pMac, 1, self0, 0);
    halTable_AddSelfSta(pMac, 2, self1, 1);
    halTable_SetBssSelfStaIdx(pMac, bss0, 1);
    halTable_SetBssSelfStaIdx(pMac, bss1, 2);
    halTpe_AddOrDeleteBeamForming(pMac, 5, 0, 1);
    halTpe_AddOrDeleteBeamForming(pMac, 6, 1, 1);
  });
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_ENABLE) & 0x61, 0x61u);
  EXPECT_EQ(reg(chip, HAL_PHY_TXBF_ENABLE) & 0x150001, 0x150001u);
  EXPECT_EQ(reg(chip, HAL_PHY_TXBF_CFG), 0x0005c038u);
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_CFG_ADDR), HAL_PHY_TXBF_CFG);
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_ADDR2_BSS0), ld32(self0));
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_ADDR2_BSS0 + 4), ld16(self0 + 4));
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_ADDR2_BSS1), ld32(self1));
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_STA_BSS) >> 10 & 0xf, 0x4u);  // station 5: BSS 0, station 6: BSS 1
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_MIN_RATES), 8u | 8u << 9 | 8u << 18);  // VHT MCS 0 -> 8
  EXPECT_EQ(pMac->hal.rxp.txbfUsers, 0x3u);  // the receive processor's measure, one bit per BSS
  rig.host.component([&] { halTpe_AddOrDeleteBeamForming(pMac, 5, 0, 0); });
  EXPECT_NE(reg(chip, HAL_TPE_TXBF_ENABLE) & 1, 0u);
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_ADDR2_BSS0) | reg(chip, HAL_TPE_TXBF_ADDR2_BSS0 + 4), 0u);
  EXPECT_TRUE(wlan_test::logged("[TxBF] BeamForming nOfValidTxBFSessions:1"));
  rig.host.component([&] { halTpe_AddOrDeleteBeamForming(pMac, 6, 1, 0); });
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_ENABLE) & 1, 0u);
  EXPECT_EQ(reg(chip, HAL_PHY_TXBF_ENABLE) & 0x150001, 0x150000u);
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_STA_BSS), 0u);
  EXPECT_EQ(reg(chip, HAL_TPE_TXBF_MIN_RATES), 274u | 274u << 9 | 274u << 18);
  EXPECT_EQ(pMac->hal.tpe.txBFInfo.txBFInitilized & 1, 0u);
  EXPECT_TRUE(wlan_test::logged("[TxBF] BeamForming unInitialized"));
  uint32_t again = 9;
  rig.host.component([&] { again = halTpe_DeleteBeamForming(pMac, 6, 1); });
  EXPECT_EQ(again, 0u);
  EXPECT_TRUE(wlan_test::logged("[TxBF] BeamForming not enabled for BBSID 1"));
}

// Feedback 0 (and any value with bit 0 clear) reports status 1; 3 and 5 report 0;
// other odd values report nothing.
FW_TEST(HalTpe, TransmitCompletionsReachTheLinkManagerAsJob40) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  const struct {
    uint32_t feedback;
    int status;  // -1: no job
  } cases[] = {{0, 1}, {3, 0}, {5, 0}, {1, -1}, {7, -1}, {2, 1}};
  rig.apps.read_packets(rig.wlan);
  for (const auto& c : cases) {
    chip.wlan().tpe().tx_complete(c.feedback);
    chip.run_until_idle();
    // The link manager's job 40 relays the 12-byte indication to the host as it is.
    const std::vector<std::vector<uint8_t>> host = rig.apps.read_packets(rig.wlan);
    if (c.status < 0) {
      EXPECT_TRUE(host.empty()) << c.feedback;
      continue;
    }
    ASSERT_EQ(host.size(), 1u) << c.feedback;
    const std::vector<uint8_t>& m = host[0];
    ASSERT_EQ(m.size(), 12u);
    EXPECT_EQ(ld16(m.data()), 130);
    EXPECT_EQ(ld16(m.data() + 2), 0);
    EXPECT_EQ(ld32(m.data() + 4), 12u);
    EXPECT_EQ(ld32(m.data() + 8), static_cast<uint32_t>(c.status)) << c.feedback;
  }
}

// Before the host's start the memory map holds its counts but no beacon template
// area: a beacon update is refused instead of writing at device address 0.
FW_TEST(HalTpe, BeaconUpdateBeforeTheTemplateAreaIsRefused) {
  Rig rig(chip);
  rig.open_ports();
  tHalMacContext* pMac = halGetMacContext();
  ASSERT_EQ(halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE), 0u);
  const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t r[2] = {9, 9};
  rig.host.component([&] {
    r[0] = halTpe_UpdateBeacon(pMac, frame, 0, sizeof frame);
    r[1] = halTpe_SetBeaconTemplate(pMac, 0);
  });
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(r[1], 5u);
  EXPECT_FALSE(chip.core().halted());
  EXPECT_EQ(gPwrSaveGlobalCtx.bPwrSaveLockHeld, 0);
}

// A beacon longer than the template is refused before anything is written; a 100-
// byte one lands byte-swapped behind its header, also when the handshake is not
// acknowledged.
FW_TEST(HalTpe, BeaconUpdate) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  std::vector<uint8_t> frame(361);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  rig.host.component([&] { halSetBcnRateIdx(pMac, 0); });
  uint32_t r[4] = {9, 9, 9, 9};
  rig.host.component([&] {
    pMac->hphy.curChannel = 6;
    // Bits 0-16 of the beacon control are cleared before the request is written.
    WLAN_Util_RegWrite(HAL_TPE_BEACON_CTRL, 0x0e07f);
    r[0] = halTpe_UpdateBeacon(pMac, frame.data(), 1, 361);
    r[3] = halTpe_UpdateBeaconMemory(pMac, frame.data(), 1, 361);
    r[1] = halTpe_UpdateBeacon(pMac, frame.data(), 1, 100);
  });
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(r[3], 5u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(reg(chip, HAL_TPE_BEACON_CTRL) & 0x1ffff, 0x10180u);
  EXPECT_EQ(reg(chip, HAL_TPE_BEACON_CTRL) >> 18 & 3, 1u);
  EXPECT_EQ(gPwrSaveGlobalCtx.bPwrSaveLockHeld, 0);  // the power-save lock was left
  ASSERT_EQ(chip.wlan().tpe().beacons_sent().size(), 1u);
  const std::vector<uint8_t>& sent = chip.wlan().tpe().beacons_sent()[0];
  ASSERT_EQ(sent.size(), 384u);
  EXPECT_EQ(ld32(sent.data()) >> 13 & 0xfff, 104u);
  EXPECT_EQ(sent[0] & 0x7f, 0x20);
  EXPECT_EQ(ld16(sent.data() + 4) & 0x1ff, 0u);        // beacon rate
  uint8_t power = 0;  // BSS 1 is not valid: the NV tables' index under the global constraints
  rig.host.component([&] { wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, 1, 0, &power); });
  EXPECT_EQ(ld16(sent.data() + 5) >> 7 & 0x1f, power);  // its power index
  EXPECT_EQ(ld16(sent.data() + 8), 388u);              // 2.4 GHz at 1 Mb/s
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(sent[24 + (i & ~3u) + 3 - (i & 3)], frame[i]) << i;
  EXPECT_EQ(sent[24 + 100], 0);
  EXPECT_FALSE(wlan_test::logged("HAL TPE sw update beacon request Interrupt not generated"));
  // Unacknowledged: logged, and the update goes on.
  chip.wlan().tpe().hold_beacon_ack(true);
  rig.host.component([&] { r[2] = halTpe_UpdateBeacon(pMac, frame.data(), 1, 8); });
  EXPECT_EQ(r[2], 0u);
  EXPECT_TRUE(wlan_test::logged("HAL TPE sw update beacon request Interrupt not generated"));
  EXPECT_EQ(chip.wlan().tpe().beacons_sent().size(), 2u);
  // At the HAL's beacon rate index 8 (6 Mb/s) the header carries 8 and timing 56.
  rig.host.component([&] {
    halSetBcnRateIdx(pMac, 8);
    halTpe_UpdateBeacon(pMac, frame.data(), 1, 8);
  });
  ASSERT_EQ(chip.wlan().tpe().beacons_sent().size(), 3u);
  EXPECT_EQ(ld16(chip.wlan().tpe().beacons_sent()[2].data() + 4) & 0x1ff, 8u);
  EXPECT_EQ(ld16(chip.wlan().tpe().beacons_sent()[2].data() + 8), 56u);
  // Enabling beacons with two valid BSSIDs in the timing unit applies the multi-BSS
  // setting: value 16, count 2 (and the multi-BSS bit 29), interval 100.
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_MTU_VALID_BSSID, 0x3);
    WLAN_Util_RegWrite(HAL_MTU_BEACON_CTRL, 0);
    halTpe_EnableBeacon(pMac, 100);
  });
  const uint32_t ctrl = reg(chip, HAL_MTU_BEACON_CTRL);
  EXPECT_EQ(ctrl >> 16 & 0xff, 16u);
  EXPECT_EQ(ctrl >> 24 & 0xf, 2u);
  EXPECT_NE(ctrl & 1u << 29, 0u);
  EXPECT_EQ(ctrl & 0xffff, 100u);
  EXPECT_EQ(pMac->hal.tpe.numBeaconBss, 2);
}

}  // namespace
