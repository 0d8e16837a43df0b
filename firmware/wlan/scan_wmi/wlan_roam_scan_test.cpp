// Roam-scan RSSI thresholds through the WMI layer: the host's threshold arms the
// HAL's station BSS with T1 (falling only), and a crossing the power-save engine
// reports to the HAL becomes one WMI roam event and arms the monitor again.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "hal_ps.h"
#include "hal_ps_offload.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wlan_scan_test_support.h"
#include "wmi_test_rig.h"

namespace {

Bytes roam_cmd(uint32_t id, uint32_t tag, uint32_t first, uint32_t second) {
  return sim::wmi::command(id, {words(tag, {first, second, 0}, 12)});
}

struct Armed {
  int8_t t1, t2, t3;
  uint8_t flags;
  bool operator==(const Armed& o) const { return t1 == o.t1 && t2 == o.t2 && t3 == o.t3 && flags == o.flags; }
};

Armed armed(uint8_t bss) {
  const tHalBssPsParams& p = halBssTableGetBssInfo(bss)->psParams;
  return {static_cast<int8_t>(p.rssiThresholds[0]), static_cast<int8_t>(p.rssiThresholds[1]),
          static_cast<int8_t>(p.rssiThresholds[2]), p.rssiThresholdFlags};
}

FW_TEST(RoamScan, HostThresholdsArmTheStationBss) {
  VdevRig r(chip);
  r.sta_started();
  uint8_t bss = 255;
  ASSERT_EQ(WLANWMI_FindBssIdx_FromVdevID(1, &bss), 0u);
  // The vdev's start armed its default threshold.
  EXPECT_EQ(armed(bss), (Armed{-72, -110, -110, 0x02}));

  struct Case {
    uint32_t vdev, host;
    int8_t t1;
  };
  // The host counts from -92 dBm, kept as a signed byte; an unknown vdev arms -100.
  WLAN_LogSetMask(WLAN_MODULE_SRM, 6, 1);
  for (const Case& c : {Case{1, 0, -92}, Case{1, 20, -72}, Case{1, 200, 108}, Case{7, 30, -100}}) {
    r.send(roam_cmd(0xb002, 112, c.vdev, c.host));
    EXPECT_EQ(armed(bss), (Armed{c.t1, -110, -110, 0x02})) << c.vdev << " " << c.host;
    // Each threshold with its falling and rising bit: T1 falling only.
    const std::string line = "WLANWRS_InitializeRssiThresholds: ROAM_SCAN T1=" + std::to_string(c.t1) +
                             ",1,0 T2=-110,0,0 T3=-110,0,0";
    EXPECT_NE(scan_test::log_text().find(line), std::string::npos) << line;
  }
  EXPECT_EQ(WLANWMI_FindVdev(1)->rssiThreshold, 108);

  // Period, change threshold and mode are stored for their readers.
  r.send(roam_cmd(0xb003, 113, 1, 5000));
  r.send(roam_cmd(0xb004, 114, 1, 6));
  EXPECT_EQ(WLANWMI_FindVdev(1)->monitoringPeriod, 5000u);
  EXPECT_EQ(WLANWMI_FindVdev(1)->rssiChangeThreshold, 6u);
  r.send(roam_cmd(0xb004, 114, 9, 4));  // an unknown vdev stores nothing
  EXPECT_EQ(WLANWMI_FindVdev(1)->rssiChangeThreshold, 6u);
}

FW_TEST(RoamScan, ACrossingIsOneRoamEventAndArmsAgain) {
  VdevRig r(chip);
  r.sta_started();
  r.send(one_word(0x5005, 92, 1, 16));  // up: roam events go out
  uint8_t bss = 255;
  ASSERT_EQ(WLANWMI_FindBssIdx_FromVdevID(1, &bss), 0u);
  tHalBssPsParams& p = halBssTableGetBssInfo(bss)->psParams;
  // The power-save engine's message 526 as the HAL receives it; while WMI runs the
  // HAL hands it to the roam-scan thresholds.
  auto indicate = [&](uint8_t bss_index, uint8_t rssi, uint8_t crossed) {
    uint8_t ind[16] = {0x0e, 0x02, 16, 0};
    ind[8] = bss_index;
    ind[9] = rssi;
    ind[15] = crossed;
    r.rig.host.component([&] { EXPECT_EQ(halPS_HandleFwRssiInd(halGetMacContext(), ind, sizeof ind), 0u); });
    r.collect();
  };

  // The monitor cleared the bit it reported; two crossings give one event.
  p.rssiThresholdFlags = 0;
  WLAN_LogSetMask(WLAN_MODULE_SRM, 6, 1);
  indicate(bss, 80, 0x02 | 0x08);
  const std::string line = "WLANWRS_SendRssiIndication: uBssIdx=" + std::to_string(bss) + " avgRssi=-80 Cross=0,1,0,1,0,0";
  EXPECT_NE(scan_test::log_text().find(line), std::string::npos) << line;
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(get32(r.events[0], 0), 0x8000b001u);
  EXPECT_EQ(event_word(r.events[0], 1), 1u);   // vdev
  EXPECT_EQ(event_word(r.events[0], 2), 3u);   // reason: RSSI
  EXPECT_EQ(event_word(r.events[0], 3), 80u);  // the average, negated
  EXPECT_EQ(armed(bss), (Armed{-72, -110, -110, 0x02}));
  // Crossing bits 0 to 5 in order, on patterns that tell every bit from its neighbours.
  struct Cross {
    uint8_t rssi, bits;
    const char* text;
  };
  for (const Cross& x : {Cross{75, 0x15, "1,0,1,0,1,0"}, Cross{70, 0x20, "0,0,0,0,0,1"}}) {
    p.rssiThresholdFlags = 0;
    indicate(bss, x.rssi, x.bits);
    const std::string cross = "WLANWRS_SendRssiIndication: uBssIdx=" + std::to_string(bss) + " avgRssi=-" +
                              std::to_string(x.rssi) + " Cross=" + x.text;
    EXPECT_NE(scan_test::log_text().find(cross), std::string::npos) << cross;
  }
  r.events.clear();

  // A BSS of no vdev: no event and nothing armed.
  p.rssiThresholdFlags = 0;
  indicate(static_cast<uint8_t>(bss ^ 1), 70, 0x02);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(p.rssiThresholdFlags, 0);
}

}  // namespace
