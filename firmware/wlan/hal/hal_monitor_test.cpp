// Monitor mode, the queue flush and the small queries through "WLAN_CTRL", checked
// against the receive processor's registers in the chip model.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_monitor.h"
#include "hal_rxp.h"
#include "slm_common.h"
#include "tmc.h"
#include "wlan_mtp.h"

namespace {

using namespace chmove_test;

Msg enable(uint8_t channel, uint32_t maxAmpdu, uint8_t numFilters, uint8_t a1, uint8_t a2, uint64_t bitmap) {
  Msg m = hal_msg(302, 8 + HAL_MONITOR_BLOCK_LEN);
  uint8_t* b = m.data() + 8;
  b[0] = channel;
  st32(b + 5, maxAmpdu);
  st32(b + 9, 0x2000);
  b[13] = 0;  // frames with a bad CRC too
  b[14] = numFilters;
  std::memcpy(b + 15, kBssid, 6);
  b[21] = a1;
  b[22] = a2;
  std::memcpy(b + 24, &bitmap, 8);
  return m;
}

uint32_t reg(sim::Chip& chip, uint32_t a) { return chip.memory().hw_value(a); }

FW_TEST(HalMonitor, EnableSelectorThreeAndDisable) {
  ChRig S(chip);
  pending_hal_calls.slm_kept = 0;
  const uint64_t bitmap = 0x123456789abcdef0ull;
  EXPECT_EQ(S.status(enable(6, 0x20000, 0, 0, 0, bitmap), 303), 0u);
  EXPECT_NE(S.slm_sent(RWLANFW_HOST2FW_SET_CHANNEL_REQ), nullptr);
  EXPECT_EQ(reg(chip, 0xfb080844), 0x1FFFFu);
  const uint32_t kept = gHalMonitor.maxAmpduLen;  // a packed field: read by value
  EXPECT_EQ(kept, 0x1FFFFu);
  EXPECT_EQ(reg(chip, 0xfb080848), 0x2000u > 0xED4 ? 0xED4u : 0x2000u);
  EXPECT_EQ(reg(chip, 0xfb0808f0), ~0x12345678u);
  EXPECT_EQ(reg(chip, 0xfb0808f4), ~0x9abcdef0u);
  EXPECT_EQ(S.pMac->hal.rxp.modeField, 11u);
  EXPECT_EQ(reg(chip, 0xfb082410) & 0xFF, 11u);
  EXPECT_EQ(reg(chip, 0xfb080b14), 0x0b0b0b0bu);
  EXPECT_EQ(reg(chip, 0xfb080b18), 0x0b0b0b0bu);
  EXPECT_EQ(reg(chip, 0xfb080a50) & 0x11, 0u);
  EXPECT_NE(reg(chip, 0xfb080800) & 0x10, 0u);
  EXPECT_EQ(gHalMonitor.defaultPushWq, 11);
  EXPECT_EQ(gHalMonitor.unknownAddrPushWq, 11);

  // Address-1 and address-2 filters together: unsupported, the frame filters stay as
  // the enable's restore of the normal configuration left them.
  EXPECT_EQ(reg(chip, HAL_RXP_FILTER_BASE), 0u);  // the monitor table
  EXPECT_EQ(S.status(enable(6, 0x1000, 1, 1, 1, 0xff), 303), 0u);
  EXPECT_TRUE(wlan_test::logged("unsupported filter 3"));
  EXPECT_EQ(reg(chip, HAL_RXP_FILTER_BASE), halRxpDefaultFilters[0]);
  EXPECT_EQ(reg(chip, 0xfb0808f4), ~0xffu);
  EXPECT_EQ(gHalMonitor.unknownAddrPushWq, 255);
  // One address filter programs every frame filter with its setting: address 1
  // 0x2c0, address 2 0x1000, address 3 0x4000.
  // The address goes into the search lists of its role: 5 the address-1 list, 6 the
  // address-2 list, 3 the address-3 list.
  struct Filter {
    uint8_t a1, a2, a3;
    uint32_t setting;
    bool lists[3];
  } filters[] = {{1, 0, 0, 0x2c0, {true, false, false}},
                 {0, 1, 0, 0x1000, {false, true, false}},
                 {0, 0, 1, 0x4000, {false, false, true}}};
  for (const Filter& f : filters) {
    Msg m = enable(6, 0x1000, 1, f.a1, f.a2, 0xff);
    m[8 + 23] = f.a3;
    EXPECT_EQ(S.status(m, 303), 0u) << f.setting;
    // Frames of unknown addresses go to queue 255.
    EXPECT_EQ(reg(chip, 0xfb080b14), 0xFFFFFFFFu) << f.setting;
    EXPECT_EQ(reg(chip, 0xfb080b18), 0xFFFFFFFFu) << f.setting;
    for (uint32_t i : {0u, 31u, 63u})
      EXPECT_EQ(reg(chip, HAL_RXP_FILTER_BASE + 4 * i), f.setting) << f.setting << " filter " << i;
    const tHalRxpSearchTable* t = S.pMac->hal.rxp.table;
    for (uint32_t l = 0; l < 3; ++l)
      EXPECT_EQ(checkIfAddrExist(t->list[l], t->bounds[l].count, kBssid) >= 0, f.lists[l]) << f.setting << " list " << l;
  }

  // Disable: the normal configuration and a zero block (after masks of both halves).
  EXPECT_EQ(S.status(enable(6, 0x1000, 0, 0, 0, bitmap), 303), 0u);
  EXPECT_EQ(S.status(hal_msg(304, 8), 305), 0u);
  EXPECT_EQ(reg(chip, 0xfb080a50) & 0x11, 0x11u);
  EXPECT_EQ(reg(chip, 0xfb0808f0), 0xFFFFFFFFu);
  EXPECT_EQ(reg(chip, 0xfb0808f4), 0xFFFFFFFFu);
  EXPECT_EQ(reg(chip, 0xfb082410) & 0xFF, 3u);
  EXPECT_EQ(reg(chip, 0xfb080b14), 0x02020202u);
  EXPECT_EQ(reg(chip, 0xfb080b18), 0x00020202u);
  EXPECT_EQ(reg(chip, 0xfb080800) & 0x10, 0u);
  EXPECT_EQ(reg(chip, 0xfb080844), 0x1FFFFu);
  EXPECT_EQ(reg(chip, 0xfb080848), 0xED4u);
  EXPECT_EQ(reg(chip, HAL_RXP_FILTER_BASE), halRxpDefaultFilters[0]);
  const tHalMonitorParams zero{};
  EXPECT_EQ(std::memcmp(&gHalMonitor, &zero, sizeof zero), 0);

  // A channel the PHY refuses answers at once with its code; a short request 5.
  EXPECT_EQ(S.status(enable(15, 0x1000, 0, 0, 0, 0), 303), 6u);
  Msg cut = hal_msg(302, 40);
  EXPECT_EQ(S.status(cut, 303), 5u);
}

FW_TEST(HalMonitor, FlushSpoofAndQueries) {
  ChRig S(chip);
  S.join();
  uint8_t ap = 0;
  S.rig.host.component([&] { halTable_GetStaIndexForBss(S.pMac, 0, &ap); });
  // Flush of a valid station answers 0 with the echoed byte; an invalid one its failure.
  Msg flush = hal_msg(74, 10);
  flush[8] = ap;
  flush[9] = 0x5a;
  S.status(flush, 75, 14);
  EXPECT_EQ(S.last[8], ap);
  EXPECT_EQ(S.last[9], 0x5a);
  EXPECT_EQ(ld32(S.last.data() + 10), 0u);
  // The BMU never finishes the clean-up: its status, and the queues not enabled again.
  chip.wlan().bmu().hold(sim::BmuModel::kHoldStationCommand, true);
  S.pMac->hal.bmu.staCommand[ap] = 0;
  S.status(flush, 75, 14);
  chip.wlan().bmu().hold(sim::BmuModel::kHoldStationCommand, false);
  EXPECT_EQ(ld32(S.last.data() + 10), 5u);
  EXPECT_EQ(S.pMac->hal.bmu.staCommand[ap], 3);  // the last command given
  EXPECT_TRUE(wlan_test::logged("Unable to update cleanup BMU queues"));
  EXPECT_FALSE(wlan_test::logged("Unable to enable BMU queues"));

  // The spoof address needs a non-zero byte among its first three. The request has
  // the host's 22 bytes: the extended scan takes it first and consumes others.
  Msg spoof = hal_msg(292, 22);
  const uint8_t mac[6] = {0, 0, 0, 1, 2, 3};
  std::memcpy(spoof.data() + 8, mac, 6);
  EXPECT_EQ(S.status(spoof, 293, 16), 0u);
  const uint8_t none[6] = {};
  EXPECT_EQ(std::memcmp(gHalSpoofMac, none, 6), 0);
  spoof[8] = 0x02;
  EXPECT_EQ(S.status(spoof, 293, 16), 0u);
  EXPECT_EQ(gHalSpoofMac[0], 0x02);
  EXPECT_EQ(gHalSpoofMac[5], 3);

  // Beacon misses: BSS 0 the count of the link manager's record, BSS 2 refused.
  S.rig.host.component([] { slmCommonGetBssPrivInfo(0)->pwr.uConsBcnMiss = 17; });
  Msg miss = hal_msg(260, 9);
  EXPECT_EQ(S.status(miss, 261, 16), 0u);
  EXPECT_EQ(ld32(S.last.data() + 12), 17u);
  miss[8] = 2;
  EXPECT_EQ(S.status(miss, 261, 16), 16u);
  EXPECT_EQ(ld32(S.last.data() + 12), 0u);

  // Firmware statistics: type 1 with the low-power image's two counters, type 0 16 bytes.
  chip.memory().write(0xfb28b03c, 4, 41);
  chip.memory().write(0xfb28b048, 4, 42);
  Msg stats = hal_msg(296, 9);
  stats[8] = 1;
  EXPECT_EQ(S.status(stats, 297, 24), 1u);
  EXPECT_EQ(ld32(S.last.data() + 12), 8u);
  EXPECT_EQ(ld32(S.last.data() + 16), 41u);
  EXPECT_EQ(ld32(S.last.data() + 20), 42u);
  stats[8] = 0;
  EXPECT_EQ(S.status(stats, 297, 16), 0u);
  EXPECT_EQ(ld32(S.last.data() + 12), 0u);

  // The WLAN word of the chip-information record.
  // Flag bits 0-6 go to bits 1-7, bit 7 to bit 8.
  const uint32_t kChipStatus[][2] = {{0x81, 0x102}, {0x01, 0x002}, {0x40, 0x080}, {0x80, 0x100}, {0x7f, 0x0fe}};
  for (const auto& c : kChipStatus) {
    S.rig.host.component([&] { WLAN_ReportChipStatus(static_cast<uint8_t>(c[0])); });
    EXPECT_EQ(tmc_chip_GetModuleStatus(3), uint32_t{gWlanChipCheckResult} | c[1]) << c[0];
  }
}

}  // namespace
