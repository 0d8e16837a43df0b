// The host's ARP/NS answer offload (90), keep-alive (145) and group-key rekey (171,
// 173) requests as the HAL turns them into the link manager's messages, their answers,
// and the firmware's group-key information answer (536) as the host hears it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_ps_offload.h"
#include "wconn_util.h"

namespace {

using chmove_test::ChRig;
using chmove_test::Msg;
using chmove_test::Packets;
using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;
using wlan_test::hal_msg;

constexpr uint16_t kSlmHostOffload = 0x11A, kSlmKeepAlive = 0x124, kSlmGtk = 0x12F, kSlmGtkInfo = 0x130;

// A request whose body bytes are told apart by their values.
Msg patterned(uint16_t type, uint32_t len) {
  Msg m = hal_msg(type, len);
  for (uint32_t i = 8; i < len; ++i) m[i] = static_cast<uint8_t>(0x30 + i);
  return m;
}

Msg offload(uint8_t type, uint8_t option, uint32_t len = HAL_HOST_OFFLOAD_SLOT_LEN) {
  Msg m = patterned(90, len);
  m[8] = type;
  m[9] = option;
  m[96] = 0xfd;  // validity bits 0 and 2 (and bits the message does not keep)
  m[98] = 0;     // BSS
  if (len > 99) m[99] = 3;  // NS slot
  return m;
}

struct Offload : ChRig {
  using ChRig::ChRig;
  // The one answer of `type`: its status word; `bss` is checked when given.
  uint32_t answer(const Msg& req, uint16_t type, uint32_t len, int bss = -1) {
    pending_hal_calls.slm_kept = 0;
    Packets p = send(req);
    EXPECT_EQ(p.size(), 1u) << "request " << ld16(req.data());
    if (p.size() != 1) return 0xeeee;
    EXPECT_EQ(ld16(p[0].data()), type);
    EXPECT_EQ(p[0].size(), len);
    if (p[0].size() != len) return 0xeeee;
    if (bss >= 0) {
      EXPECT_EQ(p[0][len == 13 ? 12 : 36], bss) << "request " << ld16(req.data());
    }
    last = p[0];
    return ld32(p[0].data() + 8);
  }
};

}  // namespace

// Without a BSS every request is answered 16; short ones 5; nothing reaches the link manager.
FW_TEST(HalPsOffload, NoBssAndShortRequests) {
  Offload S(chip);
  struct Case {
    const char* what;
    Msg req;
    uint16_t rsp;
    uint32_t len, status;
  } cases[] = {
      {"ARP without a BSS", offload(0, 1), HAL_HOST_OFFLOAD_RSP, 12, 16},
      {"offload of 98 bytes", offload(0, 1, 98), HAL_HOST_OFFLOAD_RSP, 12, 5},
      {"keep-alive without a BSS", patterned(145, 28), HAL_KEEP_ALIVE_RSP, 12, 16},
      {"keep-alive of 27 bytes", patterned(145, 27), HAL_KEEP_ALIVE_RSP, 12, 5},
      {"rekey without a BSS", patterned(171, 53), HAL_GTK_OFFLOAD_RSP, 13, 16},
      {"rekey of 52 bytes", patterned(171, 52), HAL_GTK_OFFLOAD_RSP, 13, 5},
      {"rekey information without a BSS", patterned(173, 9), HAL_GTK_OFFLOAD_GETINFO_RSP, 37, 16},
      {"rekey information of 8 bytes", patterned(173, 8), HAL_GTK_OFFLOAD_GETINFO_RSP, 37, 5},
  };
  for (Case& c : cases) {
    EXPECT_EQ(S.answer(c.req, c.rsp, c.len), c.status) << c.what;
    EXPECT_EQ(pending_hal_calls.slm_kept, 0u) << c.what;
  }
}

// ARP and NS answers: the type, the enable bits each option gives and the fields copied.
FW_TEST(HalPsOffload, ArpAndNsOffload) {
  Offload S(chip);
  S.join();
  struct Case {
    const char* what;
    uint8_t type, option;
    uint32_t status;
    uint16_t enable;
  } cases[] = {
      {"ARP off", 0, 0, 0, 0},        {"ARP on", 0, 1, 0, 1},  {"ARP on with bit 1", 0, 3, 0, 3},
      {"ARP option 2 disables", 0, 2, 0, 0}, {"NS off", 2, 0, 0, 0}, {"NS on", 2, 1, 0, 1},
      {"NS with bit 2", 2, 5, 0, 5},  {"NS option 3 disables", 2, 3, 0, 0}, {"type 1", 1, 1, 6, 0},
  };
  for (Case& c : cases) {
    const Msg req = offload(c.type, c.option);
    EXPECT_EQ(S.answer(req, HAL_HOST_OFFLOAD_RSP, 12), c.status) << c.what;
    const pending_slm_msg* m = S.slm_sent(kSlmHostOffload);
    ASSERT_EQ(m != nullptr, c.status == 0) << c.what;
    if (!m) continue;
    EXPECT_EQ(m->length, 104u) << c.what;
    EXPECT_EQ(m->body[8], 0) << c.what;
    EXPECT_EQ(ld16(m->body + 12), c.type) << c.what;
    EXPECT_EQ(ld16(m->body + 14), c.enable) << c.what;
    if (c.type == 0) {
      // The IPv4 address in the other byte order, only when enabled.
      const uint8_t want[4] = {req[13], req[12], req[11], req[10]};
      const uint8_t zero[4] = {};
      EXPECT_EQ(0, std::memcmp(m->body + 16, c.enable ? want : zero, 4)) << c.what;
      continue;
    }
    EXPECT_EQ(m->body[103], 3) << c.what;
    if (!c.enable) {
      EXPECT_EQ(m->body[102], 0) << c.what;
      continue;
    }
    EXPECT_EQ(m->body[102], 5) << c.what;
    struct Copy {
      uint32_t to, from, n;
    } copies[] = {{48, 42, 16}, {32, 26, 16}, {64, 58, 16}, {80, 74, 16}, {96, 90, 6}};
    for (const Copy& k : copies)
      EXPECT_EQ(0, std::memcmp(m->body + k.to, req.data() + k.from, k.n)) << c.what << " +" << k.to;
  }
  // A request shorter than 103 bytes leaves the slot 0, though its byte +99 is there.
  EXPECT_EQ(S.answer(offload(2, 1, 102), HAL_HOST_OFFLOAD_RSP, 12), 0u);
  const pending_slm_msg* m = S.slm_sent(kSlmHostOffload);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->body[103], 0);
}

// Keep-alive: enable from the period, the packet type, both IPv4 addresses reversed, the MAC.
FW_TEST(HalPsOffload, KeepAliveMessage) {
  Offload S(chip);
  S.join();
  Msg req = patterned(145, 28);
  req[27] = 0;  // BSS
  st32(req.data() + 9, 0);
  EXPECT_EQ(S.answer(req, HAL_KEEP_ALIVE_RSP, 12), 0u);
  const pending_slm_msg* m = S.slm_sent(kSlmKeepAlive);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->length, 36u);
  EXPECT_EQ(m->body[8], 0);
  EXPECT_EQ(ld16(m->body + 12), 0u);
  EXPECT_EQ(ld16(m->body + 14), req[8]);
  EXPECT_EQ(ld32(m->body + 16), 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m->body[20 + i], req[16 - i]) << i;
    EXPECT_EQ(m->body[24 + i], req[20 - i]) << i;
  }
  EXPECT_EQ(0, std::memcmp(m->body + 28, req.data() + 21, 6));
  st32(req.data() + 9, 3600);
  EXPECT_EQ(S.answer(req, HAL_KEEP_ALIVE_RSP, 12), 0u);
  m = S.slm_sent(kSlmKeepAlive);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ld16(m->body + 12), 1u);
  EXPECT_EQ(ld32(m->body + 16), 3600u);
}

// Rekey offload: enabled unless flag bit 0, with the replay counter and both keys in
// place; disabled carries no key; the answer names the BSS.
FW_TEST(HalPsOffload, GroupKeyOffload) {
  Offload S(chip);
  S.join();
  for (uint32_t flags : {0u, 2u, 1u, 3u}) {
    Msg req = patterned(171, 53);
    st32(req.data() + 8, flags);
    req[52] = 0;
    const Msg sent = req;
    EXPECT_EQ(S.answer(req, HAL_GTK_OFFLOAD_RSP, 13, 0), 0u) << flags;
    const pending_slm_msg* m = S.slm_sent(kSlmGtk);
    ASSERT_NE(m, nullptr) << flags;
    EXPECT_EQ(m->length, 64u) << flags;
    const bool on = !(flags & 1);
    EXPECT_EQ(m->body[8], on ? 1 : 0) << flags;
    EXPECT_EQ(m->body[56], 0) << flags;
    Msg want(40, 0);
    if (on) {
      std::memcpy(want.data(), sent.data() + 44, 8);
      std::memcpy(want.data() + 8, sent.data() + 28, 16);
      std::memcpy(want.data() + 24, sent.data() + 12, 16);
    }
    EXPECT_EQ(0, std::memcmp(m->body + 16, want.data(), 40)) << flags;
  }
  // Information: the request goes to the link manager with the BSS.
  pending_hal_calls.slm_kept = 0;
  Msg info = patterned(173, 9);
  info[8] = 0;
  S.send(info);
  const pending_slm_msg* m = S.slm_sent(kSlmGtkInfo);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->length, 12u);
  EXPECT_EQ(m->body[8], 0);
}

// The firmware's information answer (536): the status, the BSS, and when the status is
// 0 the last rekey status (0 to 9 kept, others 255) and the five counters.
FW_TEST(HalPsOffload, GroupKeyInformationReachesTheHost) {
  ChRig S(chip);
  uint32_t result = 0;
  auto fw = [&](uint32_t status, uint32_t last, uint32_t len = 41) {
    S.rig.host.component([&] {
      void* mem = nullptr;
      WCONN_Util_CommandBufferMalloc(len, &mem);
      auto* f = static_cast<uint8_t*>(mem);
      std::memset(f, 0, len);
      st16(f, 536);
      st16(f + 2, static_cast<uint16_t>(len));
      for (uint32_t i = 8; i < len; ++i) f[i] = static_cast<uint8_t>(0x50 + i);
      if (len >= 41) {
        st32(f + 8, status);
        st32(f + 12, last);
        f[40] = 1;
      }
      result = halHandleSlmMsg(S.pMac, f, len);
    });
    S.rig.chip.run_until_idle();
    Packets p = S.rig.apps.read_packets(S.rig.wlan);
    S.rig.chip.run_until_idle();
    return p;
  };
  struct Case {
    uint32_t status, last, wantLast;
  } cases[] = {{0, 0, 0}, {0, 9, 9}, {0, 10, 255}, {7, 3, 0}};
  for (const Case& c : cases) {
    Packets p = fw(c.status, c.last);
    ASSERT_EQ(p.size(), 1u) << c.status << " " << c.last;
    ASSERT_EQ(p[0].size(), 37u);
    EXPECT_EQ(ld16(p[0].data()), HAL_GTK_OFFLOAD_GETINFO_RSP);
    EXPECT_EQ(ld32(p[0].data() + 8), c.status);
    EXPECT_EQ(ld32(p[0].data() + 12), c.wantLast) << c.last;
    EXPECT_EQ(p[0][36], 1);
    for (uint32_t i = 16; i < 36; ++i)
      EXPECT_EQ(p[0][i], c.status ? 0 : 0x50 + i) << c.status << " +" << i;
  }
  EXPECT_TRUE(fw(0, 0, 40).empty());
  EXPECT_EQ(result, 5u);
}
