// The host's periodic TX patterns (214 add, 215 delete): the checks in their order,
// the link manager's messages 0x141 and 0x142, and the failure indication 216 (no
// answer on success).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_table.h"
#include "hal_table_entries.h"

namespace {

using namespace chmove_test;
using hal_bytes::ld16;

constexpr uint16_t kAdd = 214, kDel = 215, kInd = 216, kSlmAdd = 0x141, kSlmDel = 0x142;

// An add request: +8 station, +9 id, +10 size, +12 interval, +16 the pattern (an
// Ethernet II frame: type 0x0800 at +12 of the pattern) cut to `len` when given.
Msg add(uint8_t sta, uint8_t id, uint16_t size, uint32_t len = 0, uint16_t type = 0x0800) {
  Msg m = hal_msg(kAdd, len ? len : 16u + size);
  m[8] = sta;
  m[9] = id;
  st16(m.data() + 10, size);
  st32(m.data() + 12, 0x00012345);
  for (size_t i = 16; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 7);
  if (m.size() >= 30) {
    m[28] = static_cast<uint8_t>(type >> 8);
    m[29] = static_cast<uint8_t>(type);
  }
  return m;
}

Msg del(uint8_t sta, uint32_t bitmap, uint32_t len = 16) {
  Msg m = hal_msg(kDel, len);
  if (len > 8) m[8] = sta;
  if (len >= 16) st32(m.data() + 12, bitmap);
  return m;
}

struct Ptrn : ChRig {
  using ChRig::ChRig;
  uint8_t self = 0xff;
  void add_self() {
    Msg s = hal_msg(125, HAL_ADD_STA_SELF_LEN);
    std::memcpy(s.data() + 8, chmove_test::kSelf, 6);
    ASSERT_EQ(status(s, 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
    self = last[12];
  }
  // What the host hears: nothing on success, else one indication whose fields are
  // returned as {bss, station, status, bitmap}.
  std::vector<uint32_t> sent(const Msg& m) {
    pending_hal_calls.slm_kept = 0;
    Packets p = send(m);
    if (p.empty()) return {};
    EXPECT_EQ(p.size(), 1u);
    EXPECT_EQ(ld16(p[0].data()), kInd);
    EXPECT_EQ(p[0].size(), 20u);
    if (p[0].size() != 20) return {0xeeee};
    return {p[0][8], p[0][9], ld32(p[0].data() + 12), ld32(p[0].data() + 16)};
  }
};

}  // namespace

// The checks in order: station index below 41 (7), a valid station (14), its BSS
// valid (16); the failure names the station's BSS, 2 when there is none.
FW_TEST(HalTxPtrn, StationAndBssChecks) {
  Ptrn S(chip);
  using V = std::vector<uint32_t>;
  EXPECT_EQ(S.sent(add(41, 2, 60)), (V{2, 41, 7, 1u << 2}));
  EXPECT_EQ(S.sent(add(40, 0, 60)), (V{2, 40, 14, 1}));
  EXPECT_EQ(S.sent(del(41, 0x30)), (V{2, 41, 7, 0x30}));
  EXPECT_EQ(S.sent(del(40, 0x30)), (V{2, 40, 14, 0x30}));
  EXPECT_EQ(S.sent(del(0, 0x30, 15)), (V{2, 0, 7, 0}));
  S.add_self();
  const uint8_t bss = hal_table::g_sta[S.self].bssIdx;
  EXPECT_EQ(S.sent(add(S.self, 1, 60)), (V{bss, S.self, 16, 2}));
  EXPECT_EQ(pending_hal_calls.slm_kept, 0u);
}

// With the station's BSS joined: the pattern size (15 to 1536, in the request), the id
// (below 6) and an 802.3 frame's LLC/SNAP header; a good pattern goes to the link
// manager as the request's body under 0x141 and the host hears nothing.
FW_TEST(HalTxPtrn, PatternChecksAndTheLinkManagersMessage) {
  Ptrn S(chip);
  S.add_self();
  EXPECT_EQ(S.status(chmove_test::config_bss(), 17, sizeof(tHalConfigBssRsp)), 0u);
  const uint8_t st = S.self;
  struct Case {
    const char* what;
    Msg req;
    uint32_t status;
  } cases[] = {
      {"15 bytes", add(st, 0, 15), 0},
      {"14 bytes", add(st, 0, 14), 6},
      {"1536 bytes", add(st, 5, 1536), 0},
      {"1537 bytes", add(st, 5, 1537), 6},
      {"id 6", add(st, 6, 60), 6},
      {"pattern longer than the request", add(st, 3, 60, 75), 6},
      {"802.3 frame of 21 bytes", add(st, 4, 21, 0, 0x05dc), 6},
      {"802.3 frame of 22 bytes", add(st, 4, 22, 0, 0x05dc), 0},
      {"Ethernet II frame of 21 bytes", add(st, 4, 21, 0, 0x0600), 0},
  };
  for (Case& c : cases) {
    const std::vector<uint32_t> ind = S.sent(c.req);
    const uint16_t size = ld16(c.req.data() + 10);
    if (c.status) {
      EXPECT_EQ(ind, (std::vector<uint32_t>{0, st, c.status, 1u << c.req[9]})) << c.what;
      EXPECT_EQ(S.slm_sent(kSlmAdd), nullptr) << c.what;
      continue;
    }
    EXPECT_TRUE(ind.empty()) << c.what;
    const pending_slm_msg* m = S.slm_sent(kSlmAdd);
    ASSERT_NE(m, nullptr) << c.what;
    EXPECT_EQ(m->length, 16u + size) << c.what;
    EXPECT_EQ(ld16(m->body + 2), 16u + size) << c.what;
    const size_t n = std::min<size_t>(sizeof m->body, 16u + size) - 8;
    EXPECT_EQ(0, std::memcmp(m->body + 8, c.req.data() + 8, n)) << c.what;
  }
  // Delete: the request's body under 0x142, 16 bytes, no answer.
  EXPECT_TRUE(S.sent(del(st, 0x21)).empty());
  const pending_slm_msg* d = S.slm_sent(kSlmDel);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->length, 16u);
  EXPECT_EQ(d->body[8], st);
  EXPECT_EQ(ld32(d->body + 12), 0x21u);
  using V = std::vector<uint32_t>;
  // An id of 32 or more has no bit in the failure's bitmap.
  EXPECT_EQ(S.sent(add(st, 32, 60)), (V{0, st, 6, 0}));
  EXPECT_EQ(S.sent(add(st, 200, 60)), (V{0, st, 6, 0}));
  // A request without its station and id bytes: station 255 (past the table), no bit.
  EXPECT_EQ(S.sent(hal_msg(kAdd, 9)), (V{2, 255, 7, 0}));
  // A BSS in another role than a station's refuses with 5.
  const uint8_t bss = hal_table::g_sta[st].bssIdx;
  S.rig.host.component([&] { hal_table::g_bss[bss].systemRole = 1; });
  EXPECT_EQ(S.sent(add(st, 2, 60)), (V{bss, st, 5, 1u << 2}));
  EXPECT_EQ(S.slm_sent(kSlmAdd), nullptr);
  // Every request, taken or refused, went back to its pool.
  EXPECT_TRUE(wlan_test::pools_full());
}
