// The roam RSSI request (185) and the firmware's answer (540), the NoA attribute the
// firmware reports (533, host message 138), and the receive-filter (83) and host
// wake-state (94) requests with what they leave in the firmware configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_ps.h"
#include "hal_ps_offload.h"

namespace {

using namespace chmove_test;
using hal_bytes::ld16;

}  // namespace

// Roam RSSI: the station index goes to the link manager (0x132); a
// short request is answered 5 at once. The firmware's answer reaches the host as 186:
// status, station, RSSI, whatever the status.
FW_TEST(HalPsRssi, RoamRssiRequestAndAnswer) {
  ChRig S(chip);
  pending_hal_calls.slm_kept = 0;
  Msg q = hal_msg(185, 10);
  st16(q.data() + 8, 0x0107);
  // The answer the host hears comes from the link manager's reading (540).
  for (const Msg& a : S.send(q)) EXPECT_EQ(ld16(a.data()), HAL_GET_ROAM_RSSI_RSP);
  const pending_slm_msg* m = S.slm_sent(0x132);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->length, 12u);
  EXPECT_EQ(ld16(m->body + 8), 0x0107u);
  EXPECT_EQ(S.status(hal_msg(185, 9), HAL_GET_ROAM_RSSI_RSP, 14), 5u);
  struct Case {
    uint32_t status;
    uint8_t rssi, sta;
  } cases[] = {{0, 0xc4, 3}, {0, 0, 5}, {6, 0xb0, 1}};
  for (const Case& c : cases) {
    Packets p = S.inject(540, 14, [&](uint8_t* f) {
      st32(f + 8, c.status);
      f[12] = c.rssi;
      f[13] = c.sta;
    });
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].size(), 14u);
    EXPECT_EQ(ld16(p[0].data()), HAL_GET_ROAM_RSSI_RSP);
    EXPECT_EQ(ld32(p[0].data() + 8), c.status);
    EXPECT_EQ(p[0][12], c.sta);
    EXPECT_EQ(p[0][13], c.rssi);
  }
  EXPECT_TRUE(S.inject(540, 13, [](uint8_t*) {}).empty());
  EXPECT_EQ(S.slm_result, 5u);
}

// NoA attribute: host message 138 of 48 bytes from the firmware's eleven words.
FW_TEST(HalPsRssi, NoaAttributeFields) {
  ChRig S(chip);
  const uint32_t w[11] = {0xa5b3c0de, 0x7e123456, 0x11111111, 0x22222222, 0x33333333, 0x9c000000,
                          0x66666666, 0x77777777, 0x88888888, 0x99999999, 0xabcd4321};
  Packets p = S.inject(533, 52, [&](uint8_t* f) {
    for (int i = 0; i < 11; ++i) st32(f + 8 + 4 * i, w[i]);
  });
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].size(), 48u);
  const uint8_t* m = p[0].data();
  EXPECT_EQ(ld16(m), HAL_NOA_ATTR_IND);
  EXPECT_EQ(m[8], 0xa5);  // index: the top byte of word 0
  EXPECT_EQ(m[9], 1);     // opportunistic power save: bit 23
  EXPECT_EQ(m[10], 0x33); // CTWindow: bits 16-22
  EXPECT_EQ(m[12], 0x7e);
  EXPECT_EQ(ld16(m + 14), 0x4321u);
  EXPECT_EQ(ld32(m + 16), w[2]);
  EXPECT_EQ(ld32(m + 20), w[3]);
  EXPECT_EQ(ld32(m + 24), w[4]);
  EXPECT_EQ(m[28], 0x9c);
  EXPECT_EQ(ld32(m + 32), w[6]);
  EXPECT_EQ(ld32(m + 36), w[7]);
  EXPECT_EQ(ld32(m + 40), w[8]);
  EXPECT_EQ(ld32(m + 44), w[9]);
  // Bit 23 clear.
  p = S.inject(533, 52, [&](uint8_t* f) { st32(f + 8, 0x017f0000); });
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0][8], 1);
  EXPECT_EQ(p[0][9], 0);
  EXPECT_EQ(p[0][10], 0x7f);
  EXPECT_TRUE(S.inject(533, 51, [](uint8_t*) {}).empty());
  EXPECT_EQ(S.slm_result, 5u);
}

// The receive filter: settings 1 and 2 are software filters (the firmware keeps
// setting 0), any other is the hardware setting; the host's wake state is stored.
FW_TEST(HalPsRssi, ReceiveFilterAndAppsAwake) {
  ChRig S(chip);
  S.join();
  struct Case {
    uint8_t setting, value, kept;
  } cases[] = {{1, 1, 0}, {2, 1, 0}, {3, 1, 3}, {0, 0, 0}, {4, 0, 4}};
  for (const Case& c : cases) {
    Msg q = hal_msg(83, HAL_RXP_FILTER_LEN);
    q[8] = c.setting;
    q[9] = c.value;
    EXPECT_EQ(S.status(q, HAL_RXP_FILTER_RSP), 0u) << int{c.setting};
    EXPECT_EQ(gHalFwConfig.mcBcFilterSetting, c.kept) << int{c.setting};
  }
  Msg shortq = hal_msg(83, HAL_RXP_FILTER_LEN - 1);
  shortq[8] = 7;
  EXPECT_EQ(S.status(shortq, HAL_RXP_FILTER_RSP), 5u);
  EXPECT_EQ(gHalFwConfig.mcBcFilterSetting, 4);
  for (uint8_t awake : {0, 1}) {
    Msg q = hal_msg(94, HAL_APPS_AWAKE_LEN);
    q[8] = awake;
    EXPECT_EQ(S.status(q, HAL_APPS_AWAKE_RSP), 0u);
    EXPECT_EQ(gHalFwConfig.appsAwake, awake);
  }
  EXPECT_EQ(S.status(hal_msg(94, 8), HAL_APPS_AWAKE_RSP), 5u);
  EXPECT_EQ(gHalFwConfig.appsAwake, 1u);
}
