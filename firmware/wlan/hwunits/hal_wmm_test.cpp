// Admission control through the host's traffic-stream requests on "WLAN_CTRL".
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_wmm.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

// A TSPEC element with the user priority in bits 3-5 of the second TS-info byte.
std::vector<uint8_t> element(uint32_t up, uint16_t mediumTime) {
  std::vector<uint8_t> e(HAL_WMM_TSPEC_ELEMENT, 0);
  e[0] = 145;
  e[1] = 55;
  e[3] = static_cast<uint8_t>(up << 3);
  hal_bytes::st16(e.data() + 55, mediumTime);
  return e;
}

std::vector<uint8_t> ts_req(uint16_t type, uint16_t sta, uint16_t word, const std::vector<std::vector<uint8_t>>& elements,
                            uint32_t cut = 0) {
  std::vector<uint8_t> body = {static_cast<uint8_t>(sta), static_cast<uint8_t>(sta >> 8), static_cast<uint8_t>(word),
                               static_cast<uint8_t>(word >> 8)};
  for (const auto& e : elements) body.insert(body.end(), e.begin(), e.end());
  std::vector<uint8_t> m = wlan_test::hal_msg(type, static_cast<uint32_t>(8 + body.size() - cut));
  std::copy(body.begin(), body.end() - cut, m.begin() + 8);
  return m;
}

// Sends a request; the status of its one answer of `rsp_type`.
uint32_t status_of(Rig& rig, const std::vector<uint8_t>& m, uint16_t rsp_type) {
  rig.send(m);
  auto rsp = rig.apps.read_packets(rig.wlan);
  rig.chip.run_until_idle();
  EXPECT_EQ(rsp.size(), 1u);
  if (rsp.size() != 1) return 0xffff;
  EXPECT_EQ(rsp[0][0] | rsp[0][1] << 8, rsp_type);
  return hal_bytes::ld32(rsp[0].data() + 8);
}

FW_TEST(HalWmm, TrafficStreamsProgramAdmissionControl) {
  EXPECT_EQ(halWmm_UpToAci(0), 0u);
  EXPECT_EQ(halWmm_UpToAci(2), 1u);
  EXPECT_EQ(halWmm_UpToAci(5), 2u);
  EXPECT_EQ(halWmm_UpToAci(6), 3u);
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  auto reg = [&](uint32_t a) { return chip.memory().hw_value(a); };
  // UP 6 is voice: the upper half of the AC2/AC3 threshold, backoff 4 enabled.
  EXPECT_EQ(status_of(rig, ts_req(32, 1, 0, {element(6, 0x1234)}), 33), 0u);
  EXPECT_EQ(reg(HAL_TPE_MEDIUM_TIME_AC23) >> 16, 0x1234u);
  EXPECT_EQ(reg(HAL_TPE_ADMISSION_CTRL), 1u << 20 | 1u << 28 | 3u << 8);
  EXPECT_EQ(pMac->hal.tspec[0].staIdx, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> msg;
    uint16_t rsp;
    uint32_t status;
  } cases[] = {
      {"delete an unknown index", ts_req(34, 1, 3, {}), 35, 5},
      {"delete with a bad station keeps the record", ts_req(34, 99, 0, {}), 35, 14},
      {"add at index 16", ts_req(32, 1, 16, {element(0, 1)}), 33, 5},
      {"add with a bad station", ts_req(32, 12, 1, {element(0, 1)}), 33, 5},
      {"add one byte short", ts_req(32, 1, 1, {element(0, 1)}, 1), 33, 5},
      {"delete shorter than 12 bytes", ts_req(34, 1, 0, {}, 1), 35, 5},
      {"aggregate short of its highest element", ts_req(117, 1, 0x5, {element(0, 7), element(1, 8)}), 118, 5},
      {"aggregate shorter than 12 bytes", ts_req(117, 1, 0, {}, 1), 118, 5},
      {"aggregate with a bad station", ts_req(117, 12, 0x2, {element(0, 7), element(1, 8)}), 118, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(status_of(rig, c.msg, c.rsp), c.status) << c.what;
  EXPECT_TRUE(pMac->hal.tspec[0].valid);
  EXPECT_FALSE(pMac->hal.tspec[1].valid);
  EXPECT_FALSE(pMac->hal.tspec[2].valid);
  // Deleting disables the backoff's admission control; the medium time stays.
  EXPECT_EQ(status_of(rig, ts_req(34, 1, 0, {}), 35), 0u);
  EXPECT_EQ(reg(HAL_TPE_ADMISSION_CTRL), 0u);
  EXPECT_EQ(reg(HAL_TPE_MEDIUM_TIME_AC23) >> 16, 0x1234u);
  // Bitmap 0x5: records 0 and 2 from elements 0 and 2 (BE on backoff 7, VI on 5).
  EXPECT_EQ(status_of(rig, ts_req(117, 2, 0x5, {element(0, 0x11), element(7, 0x22), element(4, 0x33)}), 118), 0u);
  EXPECT_TRUE(pMac->hal.tspec[0].valid);
  EXPECT_FALSE(pMac->hal.tspec[1].valid);
  EXPECT_TRUE(pMac->hal.tspec[2].valid);
  EXPECT_EQ(pMac->hal.tspec[2].staIdx, 2);
  EXPECT_EQ(reg(HAL_TPE_MEDIUM_TIME_AC01) & 0xffff, 0x11u);
  EXPECT_EQ(reg(HAL_TPE_MEDIUM_TIME_AC23) & 0xffff, 0x33u);
  EXPECT_EQ(reg(HAL_TPE_ADMISSION_CTRL), 1u << 23 | 1u << 31 | 1u << 21 | 1u << 29 | 2u << 10);
}

// ACIs stop at 3 and the admission-control register holds backoff queues 0-7: a
// value past either is refused with 5 and leaves the registers as they were.
FW_TEST(HalWmm, AccessCategoryAndBackoffQueuePastTheRegistersAreRefused) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  auto reg = [&](uint32_t a) { return chip.memory().hw_value(a); };
  const uint32_t ac01 = reg(HAL_TPE_MEDIUM_TIME_AC01), ac23 = reg(HAL_TPE_MEDIUM_TIME_AC23);
  uint32_t r[4] = {9, 9, 9, 9};
  rig.host.component([&] {
    r[0] = halWmmUpdateTpeMediumTime(pMac, 3, 0x4321);
    r[1] = halWmmUpdateTpeMediumTime(pMac, 4, 0x1111);
    r[2] = halWmmAdmissionControlEnable(pMac, 7, 1, 2);
    r[3] = halWmmAdmissionControlEnable(pMac, 8, 1, 3);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 5u);
  EXPECT_EQ(r[2], 0u);
  EXPECT_EQ(r[3], 5u);
  EXPECT_TRUE(wlan_test::logged("aci = 4 is invalid"));
  EXPECT_EQ(reg(HAL_TPE_MEDIUM_TIME_AC23), (ac23 & 0xffff) | 0x4321u << 16);
  EXPECT_EQ(reg(HAL_TPE_MEDIUM_TIME_AC01), ac01);
  EXPECT_EQ(reg(HAL_TPE_ADMISSION_CTRL), 1u << 23 | 1u << 31 | 2u << 14);
}

}  // namespace
