// Indoor-navigation measurement through "WLAN_CTRL": the per-BSSID requests to the
// link manager (291), its results (531) injected, the one answer with every block,
// the receive mode around the sequence, and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_innav.h"
#include "hal_rxp.h"

namespace {

using namespace chmove_test;

const uint8_t kFar[6] = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};

Msg innav(std::initializer_list<std::pair<const uint8_t*, uint8_t>> bssids, uint8_t meas, uint16_t tag,
          uint32_t cut = 0) {
  const uint32_t len = HAL_INNAV_REQ_MIN_LEN + 8 * static_cast<uint32_t>(bssids.size()) - cut;
  Msg m = hal_msg(123, len);
  std::memcpy(m.data() + 12, kSelf, 6);
  m[18] = static_cast<uint8_t>(bssids.size());
  m[19] = meas;
  st16(m.data() + 22, tag);
  uint32_t at = 24;
  for (const auto& b : bssids) {
    if (at + 8 > len) break;
    std::memcpy(m.data() + at, b.first, 6);
    m[at + 6] = b.second;
    at += 8;
  }
  return m;
}

// The link manager's result: n measurements of three words each.
void answer(ChRig& S, uint32_t n, uint32_t base) {
  S.rig.host.component([&] {
    const uint32_t len = 12 + 12 * n;
    void* mem = nullptr;
    WCONN_Util_CommandBufferMalloc(len, &mem);
    auto* m = static_cast<uint8_t*>(mem);
    std::memset(m, 0, len);
    st16(m, RWLANFW_FW2HOST_INNAV_MEAS_RSP);
    st16(m + 2, static_cast<uint16_t>(len));
    st32(m + 8, n << 24);
    for (uint32_t i = 0; i < n; ++i) {
      st32(m + 12 + 12 * i, base + i);
      st32(m + 16 + 12 * i, 0x1000 + i);
      st32(m + 20 + 12 * i, 0x2000 + i);
    }
    halHandleSlmMsg(S.pMac, m, len);
  });
  S.rig.chip.run_until_idle();
}

FW_TEST(HalInNav, TwoBssidsThenRefusals) {
  ChRig S(chip);
  S.join();
  // Without a free BD the link manager's measurement sends nothing and never
  // answers: the test answers for it.
  S.rig.chip.wlan().bmu().drain_free_list();
  uint8_t ap = 255, self = 255;
  S.rig.host.component([&] {
    halTable_GetStaIndexForBss(S.pMac, 0, &ap);
    halTable_FindStaidByAddr(S.pMac, kSelf, &self);
  });
  const uint32_t mode = S.pMac->hal.rxp.systemMode;
  pending_hal_calls.slm_kept = 0;
  EXPECT_TRUE(S.send(innav({{kBssid, 6}, {kFar, 11}}, 3, 0x4321)).empty());
  EXPECT_EQ(S.pMac->hal.rxp.systemMode, static_cast<uint32_t>(eRXP_MODE_8192));
  const pending_slm_msg* req = S.slm_sent(RWLANFW_HOST2FW_INNAV_MEAS_START);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->length, 20);
  EXPECT_NE(req->body[7] & 0x80, 0);
  EXPECT_EQ(ld32(req->body + 4), 0x80000000u);  // bit 31 of the word at 4 alone
  EXPECT_EQ(halInNav.active, 1);
  EXPECT_EQ(req->body[10], ap);  // the peer with this BSSID
  EXPECT_EQ(req->body[11], 1);
  const uint8_t swapped[8] = {kBssid[3], kBssid[2], kBssid[1], kBssid[0], 0, 3, kBssid[5], kBssid[4]};
  EXPECT_EQ(std::memcmp(req->body + 12, swapped, 8), 0);

  // A second request while this one runs: 5 at once with its own tag.
  Packets second = S.send(innav({{kFar, 1}}, 1, 0x77));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].size(), HAL_INNAV_RSP_EMPTY_LEN);
  EXPECT_EQ(ld32(second[0].data() + 12), 5u);
  EXPECT_EQ(ld32(second[0].data() + 16), 0x77u);

  pending_hal_calls.slm_kept = 0;
  const uint32_t w0 = 0xfe000000u | 0x5a5u << 14 | 0x3c;  // bits 25-31, 14-24, 0-7
  answer(S, 3, w0);
  req = S.slm_sent(RWLANFW_HOST2FW_INNAV_MEAS_START);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->body[10], self);  // no station has this BSSID: the self station
  EXPECT_EQ(S.pMac->hal.homeChannel, 11);
  answer(S, 2, 0x100);
  Packets rsp = S.rig.apps.read_packets(S.rig.wlan);
  chip.run_until_idle();
  ASSERT_EQ(rsp.size(), 1u);
  const Msg& r = rsp[0];
  EXPECT_EQ(type_of(r), 124);
  const uint32_t len = 20 + (8 + 16 * 3) + (8 + 16 * 2);
  ASSERT_EQ(r.size(), len);
  EXPECT_EQ(hal_bytes::ld16(r.data() + 8), 2);
  EXPECT_EQ(hal_bytes::ld16(r.data() + 10), len - 8);
  EXPECT_EQ(ld32(r.data() + 12), 0u);
  EXPECT_EQ(ld32(r.data() + 16), 0x4321u);
  const uint8_t* b = r.data() + 20;
  EXPECT_EQ(std::memcmp(b, kBssid, 6), 0);
  EXPECT_EQ(b[6], 3);
  EXPECT_EQ(b[7], 6);
  EXPECT_EQ(b[8], 0x7f);
  EXPECT_EQ(hal_bytes::ld16(b + 12), 0x5a5);
  EXPECT_EQ(b[14], 0x3c);
  EXPECT_EQ(ld32(b + 16), 0x1000u);
  EXPECT_EQ(ld32(b + 20), 0x2000u);
  b += 8 + 16 * 3;
  EXPECT_EQ(std::memcmp(b, kFar, 6), 0);
  EXPECT_EQ(b[6], 2);
  EXPECT_EQ(b[7], 11);
  EXPECT_EQ(S.pMac->hal.rxp.systemMode, mode);
  EXPECT_EQ(S.pMac->hal.homeChannel, 6);
  EXPECT_EQ(halInNav.active, 0);

  // A BSSID without results adds no block; with none at all the answer is the empty one.
  EXPECT_TRUE(S.send(innav({{kFar, 1}}, 2, 9)).empty());
  answer(S, 0, 0);
  rsp = S.rig.apps.read_packets(S.rig.wlan);
  chip.run_until_idle();
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0].size(), HAL_INNAV_RSP_EMPTY_LEN);
  EXPECT_EQ(ld32(rsp[0].data() + 12), 5u);

  // No BSSID: back at once, 44 bytes with the tag; a short request 5.
  rsp = S.send(innav({}, 1, 0x55));
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0].size(), HAL_INNAV_RSP_EMPTY_LEN);
  EXPECT_EQ(hal_bytes::ld16(rsp[0].data() + 10), 36);
  EXPECT_EQ(ld32(rsp[0].data() + 12), 5u);
  EXPECT_EQ(ld32(rsp[0].data() + 16), 0x55u);
  for (int i = 20; i < 44; ++i) EXPECT_EQ(rsp[0][i], 0) << i;
  rsp = S.send(innav({{kFar, 1}, {kBssid, 6}}, 1, 3, 1));
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(ld32(rsp[0].data() + 12), 5u);
  EXPECT_EQ(halInNav.active, 0);
  EXPECT_TRUE(wlan_test::pools_full());
}

}  // namespace

namespace {

// The link manager's own results: one block of its two measurements per BSSID.
// The link manager's own measurement: no measurement frame completes on this rig,
// so each BSSID's request ends in the 100 ms time-out and 531 with no records.
FW_TEST(HalInNav, LinkManagersTimeouts) {
  ChRig S(chip);
  S.join();
  S.rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1); });
  Packets rsp = S.send(innav({{kBssid, 6}, {kFar, 11}}, 2, 5));
  for (int i = 0; i < 5; ++i) {
    S.rig.chip.run_for(100 * 19200);
    Packets more = S.rig.apps.read_packets(S.rig.wlan);
    rsp.insert(rsp.end(), more.begin(), more.end());
  }
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(type_of(rsp[0]), 124);
  EXPECT_EQ(rsp[0].size(), HAL_INNAV_RSP_EMPTY_LEN);
  EXPECT_EQ(halInNav.active, 0);
}

}  // namespace
