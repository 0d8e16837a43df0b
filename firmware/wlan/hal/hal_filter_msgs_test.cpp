// Packet filters and multicast lists through "WLAN_CTRL": the link-manager messages
// they become, the host's answers, and the match counts of message 535.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_filter_msgs.h"
#include "hal_callees.h"

namespace {

using namespace chmove_test;

Msg mcast(uint32_t count, uint32_t len = 1454) {
  Msg m = hal_msg(157, len);
  m[8] = 0x5a;
  st32(m.data() + 9, count);
  for (uint32_t i = 0; i < 240 && 13 + 6 * i + 6 <= len; ++i) m[13 + 6 * i] = static_cast<uint8_t>(i);
  return m;
}

Msg filter(uint8_t id, uint8_t rules, uint32_t extra = 0) {
  Msg m = hal_msg(159, 15 + 22 * rules + extra);
  m[8] = id;
  m[9] = 1;
  m[10] = rules;
  st32(m.data() + 11, 0x01020304);
  for (uint32_t i = 0; i < rules; ++i) m[15 + 22 * i] = static_cast<uint8_t>(0x40 + i);
  return m;
}

Msg clear(uint8_t id) {
  Msg m = hal_msg(163, 14);
  m[12] = id;
  return m;
}

void host_bit3(ChRig& S) {
  Msg caps = hal_msg(175, 24);
  caps[8] = 0x08;
  S.send(caps);
}

FW_TEST(HalFilters, RequestsBecomeLinkManagerMessages) {
  ChRig S(chip);
  S.join();
  struct Case {
    const char* what;
    Msg req;
    uint16_t rsp;
    uint32_t rspLen, status;
    uint16_t slmId;  // 0: nothing sent
    uint32_t slmLen;
  } cases[] = {
      {"filter with 0 rules", filter(3, 0), 160, 13, 0, 0x125, 22},
      {"11 rules and id 12 go to the link manager", filter(12, 11), 160, 13, 0, 0x125, 264},
      {"the most rules a command buffer holds", filter(1, 185), 160, 13, 0, 0x125, 4092},
      {"186 rules claimed (no host message holds them)", filter(1, 0, 100), 160, 13, 5, 0, 0},
      {"a filter shorter than its rules", filter(1, 3), 160, 13, 5, 0, 0},
      {"239 addresses", mcast(239), 158, 13, 0, 0x128, 1460},
      {"240 addresses", mcast(240), 158, 13, 0, 0x128, 1460},
      {"a count above 240 copies 240", mcast(1000), 158, 13, 0, 0x128, 1460},
      {"a list shorter than its addresses", mcast(10, 60), 158, 13, 5, 0, 0},
      {"clear", clear(7), 164, 14, 0, 0x126, 16},
      {"a clear of 13 bytes (no BSS byte)", hal_msg(163, 13), 164, 14, 0, 0x126, 16},
      {"a short clear", hal_msg(163, 12), 164, 14, 5, 0, 0},
  };
  cases[3].req[10] = 186;
  // The short-filter case: the third rule cut off.
  cases[4].req.resize(15 + 22 * 2);
  st32(cases[4].req.data() + 4, 15 + 22 * 2);
  for (Case& c : cases) {
    pending_hal_calls.slm_kept = 0;
    EXPECT_EQ(S.status(c.req, c.rsp, c.rspLen), c.status) << c.what;
    EXPECT_EQ(S.last[c.rspLen == 14 ? 13 : 12], 0) << c.what;  // BSS 0, the first valid
    const pending_slm_msg* s = c.slmId ? S.slm_sent(c.slmId) : nullptr;
    if (!c.slmId) {
      EXPECT_EQ(pending_hal_calls.slm_kept, 0u) << c.what;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->length, c.slmLen) << c.what;
    EXPECT_EQ(ld32(s->body) >> 16, c.slmLen) << c.what;
  }
  // The fields of each message.
  pending_hal_calls.slm_kept = 0;
  S.status(filter(12, 11), 160, 13);
  const pending_slm_msg* f = S.slm_sent(0x125);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->body[8], 0);
  EXPECT_EQ(f->body[12], 12);
  EXPECT_EQ(f->body[13], 1);
  EXPECT_EQ(f->body[14], 11);
  EXPECT_EQ(ld32(f->body + 16), 0x01020304u);
  EXPECT_EQ(f->body[20], 0x40);
  EXPECT_EQ(f->body[20 + 22 * 6], 0x46);
  EXPECT_TRUE(wlan_test::logged("Aggregated DPURX Routing Bitmap"));
  pending_hal_calls.slm_kept = 0;
  Msg list = mcast(240);
  list[13] = 0xa5, list[18] = 0xa6;  // the first address
  S.status(list, 158, 13);
  const pending_slm_msg* l = S.slm_sent(0x128);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->body[16], 0xa5);
  EXPECT_EQ(l->body[21], 0xa6);
  EXPECT_EQ(l->body[8], 0x5a);
  EXPECT_EQ(ld32(l->body + 12), 240u);
  EXPECT_EQ(l->body[16 + 6 * 20], 20);
  pending_hal_calls.slm_kept = 0;
  S.status(clear(7), 164, 14);
  const pending_slm_msg* c = S.slm_sent(0x126);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->body[12], 7);
  EXPECT_EQ(c->body[13], 0);
}

FW_TEST(HalFilters, BssIndexAndMatchCounts) {
  ChRig S(chip);
  // No valid BSS: the first-valid search gives the BSS count.
  EXPECT_EQ(S.status(filter(1, 0), 160, 13), 16u);
  EXPECT_EQ(S.last[12], 2);
  // Without bit 3 a match-count request needs no BSS byte.
  EXPECT_EQ(S.status(hal_msg(161, 8), 162, 117), 16u);
  EXPECT_EQ(S.last[116], 2);
  S.join();
  // Host bit 3: the index comes from the request.
  host_bit3(S);
  // Index 2 is past the table; a clear needs its BSS byte at 13.
  Msg past = filter(1, 0, 1);
  past[15] = 2;
  EXPECT_EQ(S.status(past, 160, 13), 16u);
  EXPECT_EQ(S.last[12], 2);
  EXPECT_EQ(S.status(hal_msg(163, 13), 164, 14), 5u);
  Msg cl = clear(4);
  cl[13] = 1;
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(S.status(cl, 164, 14), 0u);
  EXPECT_EQ(S.last[13], 1);
  ASSERT_NE(S.slm_sent(0x126), nullptr);
  EXPECT_EQ(S.slm_sent(0x126)->body[13], 1);
  Msg f = filter(1, 0, 1);
  for (uint32_t i = f.size() - 1; i > 15; --i) f[i] = f[i - 1];
  f[15] = 1;
  EXPECT_EQ(S.status(f, 160, 13), 0u);
  EXPECT_EQ(S.last[12], 1);
  Msg bad = hal_msg(161, 9);
  bad[8] = 2;
  EXPECT_EQ(S.status(bad, 162, 117), 16u);
  EXPECT_EQ(S.last[116], 2);

  // The match-count request goes to the link manager as 0x127, whose 535 brings the
  // counts back (all 0 here); a 535 of other counts is forwarded alike.
  pending_hal_calls.slm_kept = 0;
  Msg req = hal_msg(161, 9);
  const Packets counts = S.send(req);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(type_of(counts[0]), 162);
  ASSERT_NE(S.slm_sent(0x127), nullptr);
  Packets p;
  S.rig.host.component([&] {
    void* mem = nullptr;
    WCONN_Util_CommandBufferMalloc(HAL_MATCH_COUNT_SLM_LEN, &mem);
    auto* m = static_cast<uint8_t*>(mem);
    std::memset(m, 0, HAL_MATCH_COUNT_SLM_LEN);
    st16(m, 535);
    st16(m + 2, HAL_MATCH_COUNT_SLM_LEN);
    st32(m + 8, 3);
    for (uint32_t i = 0; i < 20; ++i) {
      m[16 + 16 * i] = static_cast<uint8_t>(i + 1);
      st32(m + 24 + 16 * i, 1000 + i);
    }
    st32(m + 336, 0xff01);
    halHandleSlmMsg(S.pMac, m, HAL_MATCH_COUNT_SLM_LEN);
  });
  chip.run_until_idle();
  p = S.rig.apps.read_packets(S.rig.wlan);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].size(), 117u);
  EXPECT_EQ(type_of(p[0]), 162);
  EXPECT_EQ(ld32(p[0].data() + 8), 3u);
  for (uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(p[0][16 + 5 * i], i + 1) << i;
    EXPECT_EQ(ld32(p[0].data() + 17 + 5 * i), 1000 + i) << i;
  }
  EXPECT_EQ(p[0][116], 1);
  // A 535 shorter than its BSS word reaches nobody.
  S.rig.host.component([&] {
    void* mem = nullptr;
    WCONN_Util_CommandBufferMalloc(100, &mem);
    std::memset(mem, 0, 100);
    st16(mem, 535);
    halHandleSlmMsg(S.pMac, mem, 100);
  });
  chip.run_until_idle();
  EXPECT_TRUE(S.rig.apps.read_packets(S.rig.wlan).empty());
}

}  // namespace
