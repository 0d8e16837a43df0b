// The host's ARP/NS answer offload (90), keep-alive (145) and group-key rekey (171,
// 173) requests as the HAL turns them into the link manager's messages, their answers,
// and the firmware's group-key information answer (536) as the host hears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_ps.h"
#include "hal_ps_offload.h"
#include "hal_table.h"
#include "hal_table_entries.h"

namespace {

using namespace chmove_test;
using hal_bytes::ld16;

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
  // A short request keeps only the bytes it has.
  if (len > 96) m[96] = 0xfd;  // validity bits 0 and 2 (and bits the message does not keep)
  if (len > 98) m[98] = 0;     // BSS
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
  // The NS line names the three address-valid bits of byte 96 (here 5: the source and
  // the second target).
  EXPECT_TRUE(
      wlan_test::logged("NSoffload type (2) srcIPv6AddrValid 1 targetIPv6Addr1Valid 0 targetIPv6Addr2Valid 1"));
  // A request shorter than 103 bytes leaves the slot 0, though its byte +99 is there.
  EXPECT_EQ(S.answer(offload(2, 1, 102), HAL_HOST_OFFLOAD_RSP, 12), 0u);
  const pending_slm_msg* m = S.slm_sent(kSlmHostOffload);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->body[103], 0);
  // Bit 3 of byte 96 is no validity bit: 0x09 is the source address alone.
  Msg src_only = offload(2, 1);
  src_only[96] = 0x09;
  EXPECT_EQ(S.answer(src_only, HAL_HOST_OFFLOAD_RSP, 12), 0u);
  m = S.slm_sent(kSlmHostOffload);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->body[102], 1);
  EXPECT_TRUE(
      wlan_test::logged("NSoffload type (2) srcIPv6AddrValid 1 targetIPv6Addr1Valid 0 targetIPv6Addr2Valid 0"));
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
  auto fw = [&](uint32_t status, uint32_t last, uint32_t len = 41) {
    return S.inject(536, len, [&](uint8_t* f) {
      for (uint32_t i = 8; i < len; ++i) f[i] = static_cast<uint8_t>(0x50 + i);
      if (len < 41) return;
      st32(f + 8, status);
      st32(f + 12, last);
      f[40] = 1;
    });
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
  EXPECT_EQ(S.slm_result, 5u);
}

namespace {

// An add-beacon-filter request: capability value 0x1234, mask 0x00ff, interval 100,
// BSS 0 and the entries {element id, presence-only flag, 4 filter bytes}.
struct BcnEntry {
  uint8_t id, presence;
  uint32_t bytes;
};
Msg bcn_filter(const std::vector<BcnEntry>& es, uint32_t cut = 0) {
  Msg m = hal_msg(84, static_cast<uint32_t>(18 + 6 * es.size() - cut));
  Msg full(18 + 6 * es.size(), 0);
  st16(full.data() + 8, 0x1234);
  st16(full.data() + 10, 0x00ff);
  st16(full.data() + 12, 100);
  st16(full.data() + 14, static_cast<uint16_t>(es.size()));
  for (size_t i = 0; i < es.size(); ++i) {
    full[18 + 6 * i] = es[i].id;
    full[19 + 6 * i] = es[i].presence;
    st32(full.data() + 20 + 6 * i, es[i].bytes);
  }
  std::memcpy(m.data() + 8, full.data() + 8, m.size() - 8);
  return m;
}

// A wake pattern request: id, offset 3, `psize` pattern and `msize` mask bytes numbered
// from 1 (the pattern) and 0x81 (the mask) across the first 128 and the extension.
Msg wake_pattern(uint8_t id, uint8_t psize, uint8_t msize) {
  Msg m = hal_msg(86, HAL_ADD_WOWL_PTRN_LEN);
  m[8] = id;
  m[9] = 3;
  m[10] = psize;
  m[139] = msize;
  for (uint32_t i = 0; i < psize; ++i) m[i < 128 ? 11 + i : 268 + i - 128] = static_cast<uint8_t>(1 + i);
  for (uint32_t i = 0; i < msize; ++i) m[i < 128 ? 140 + i : 396 + i - 128] = static_cast<uint8_t>(0x81 + i);
  m[524] = 0;
  return m;
}

}  // namespace

// Beacon filters: entries grouped by element id in the order of their first entry, each
// group a header {id, u16 byte length} and the filter bytes of its entries that do not
// only check presence; a group whose first entry checks presence only has none.
FW_TEST(HalPsOffload, BeaconFilterGroups) {
  Offload S(chip);
  EXPECT_EQ(S.answer(bcn_filter({{5, 0, 1}}), HAL_ADD_BCN_FILTER_RSP, 12), 13u);  // no BSS
  S.join();
  const Msg req = bcn_filter({{5, 0, 0xa1a1a1a1}, {7, 1, 0xb2b2b2b2}, {5, 1, 0xc3c3c3c3}, {5, 0, 0xd4d4d4d4},
                              {7, 0, 0xe5e5e5e5}, {9, 0, 0xf6f6f6f6}});
  EXPECT_EQ(S.answer(req, HAL_ADD_BCN_FILTER_RSP, 12), 0u);
  const pending_slm_msg* m = S.slm_sent(0x116);
  ASSERT_NE(m, nullptr);
  const std::vector<uint8_t> groups = {5, 8, 0, 0, 0xa1, 0xa1, 0xa1, 0xa1, 0xd4, 0xd4, 0xd4, 0xd4,
                                       7, 0, 0, 0, 9,    4,    0,    0,    0xf6, 0xf6, 0xf6, 0xf6};
  EXPECT_EQ(m->length, 16u + groups.size());
  EXPECT_EQ(ld16(m->body + 2), 16u + groups.size());
  EXPECT_EQ(m->body[8], 0);
  EXPECT_EQ(ld16(m->body + 9), 100u);
  EXPECT_EQ(ld16(m->body + 12), 0x1234u);
  EXPECT_EQ(ld16(m->body + 14), 0x00ffu);
  EXPECT_EQ(std::vector<uint8_t>(m->body + 16, m->body + 16 + groups.size()), groups);
  // Too short for its entries, or for the header: 5.
  EXPECT_EQ(S.answer(bcn_filter({{5, 0, 1}, {6, 0, 2}}, 1), HAL_ADD_BCN_FILTER_RSP, 12), 5u);
  EXPECT_EQ(S.answer(hal_msg(84, 17), HAL_ADD_BCN_FILTER_RSP, 12), 5u);
  EXPECT_EQ(pending_hal_calls.slm_kept, 0u);
  // No entries: the header alone.
  EXPECT_EQ(S.answer(bcn_filter({}), HAL_ADD_BCN_FILTER_RSP, 12), 0u);
  m = S.slm_sent(0x116);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->length, 16u);
  // Removal: a count of 1 to 15 with its ids.
  struct Rem {
    uint8_t count;
    uint32_t len, status;
  } rems[] = {{0, 9, 5}, {1, 10, 0}, {15, 24, 0}, {16, 25, 5}, {3, 11, 5}};
  for (const Rem& r : rems) {
    Msg q = hal_msg(85, r.len);
    q[8] = r.count;
    for (uint32_t i = 9; i < r.len; ++i) q[i] = static_cast<uint8_t>(40 + i);
    EXPECT_EQ(S.answer(q, HAL_REM_BCN_FILTER_RSP, 12), r.status) << int{r.count};
    const pending_slm_msg* x = S.slm_sent(0x117);
    ASSERT_EQ(x != nullptr, r.status == 0) << int{r.count};
    if (!x) continue;
    EXPECT_EQ(x->length, 28u);
    EXPECT_EQ(x->body[8], 0);
    EXPECT_EQ(x->body[9], r.count);
    EXPECT_EQ(0, std::memcmp(x->body + 12, q.data() + 9, r.count));
    EXPECT_EQ(x->body[12 + r.count], 0);
  }
}

// Wake patterns: sizes and ids checked, the pattern then the mask each as its first 128
// bytes followed by the extension; removal of ids up to 22.
FW_TEST(HalPsOffload, WakePatterns) {
  Offload S(chip);
  S.join();
  struct Case {
    const char* what;
    uint8_t id, psize, msize;
    uint32_t status;
  } cases[] = {
      {"small", 0, 10, 2, 0},          {"id 22", 22, 1, 1, 0},     {"id 23", 23, 10, 2, 5},
      {"no pattern", 1, 0, 2, 5},      {"no mask", 1, 10, 0, 5},   {"pattern past 128", 2, 130, 3, 0},
  };
  for (const Case& c : cases) {
    const Msg req = wake_pattern(c.id, c.psize, c.msize);
    EXPECT_EQ(S.answer(req, HAL_ADD_WOWL_PTRN_RSP, 13, 0), c.status) << c.what;
    const pending_slm_msg* m = S.slm_sent(0x118);
    ASSERT_EQ(m != nullptr, c.status == 0) << c.what;
    if (!m) continue;
    EXPECT_EQ(m->length, 16u + c.psize + c.msize) << c.what;
    EXPECT_EQ(ld16(m->body + 2), 16u + c.psize + c.msize) << c.what;
    const std::vector<uint8_t> head = {0, 1, 0, 0, c.id, 3, c.psize, c.msize};
    EXPECT_EQ(std::vector<uint8_t>(m->body + 8, m->body + 16), head) << c.what;
    std::vector<uint8_t> want;
    for (uint32_t i = 0; i < c.psize; ++i) want.push_back(static_cast<uint8_t>(1 + i));
    for (uint32_t i = 0; i < c.msize; ++i) want.push_back(static_cast<uint8_t>(0x81 + i));
    want.resize(std::min<size_t>(want.size(), sizeof m->body - 16));
    EXPECT_EQ(std::vector<uint8_t>(m->body + 16, m->body + 16 + want.size()), want) << c.what;
  }
  EXPECT_EQ(S.answer(hal_msg(86, HAL_ADD_WOWL_PTRN_LEN - 1), HAL_ADD_WOWL_PTRN_RSP, 13), 5u);
  for (uint8_t id : {0, 22, 23}) {
    Msg q = hal_msg(87, HAL_DEL_WOWL_PTRN_LEN);
    q[8] = id;
    EXPECT_EQ(S.answer(q, HAL_DEL_WOWL_PTRN_RSP, 13, 0), id <= 22 ? 0u : 5u) << int{id};
    const pending_slm_msg* m = S.slm_sent(0x119);
    ASSERT_EQ(m != nullptr, id <= 22) << int{id};
    if (!m) continue;
    EXPECT_EQ(m->length, 36u);
    EXPECT_EQ(m->body[8], 0);
    EXPECT_EQ(m->body[9], 1);
    EXPECT_EQ(m->body[12], id);
  }
  EXPECT_EQ(S.answer(hal_msg(87, HAL_DEL_WOWL_PTRN_LEN - 1), HAL_DEL_WOWL_PTRN_RSP, 13), 5u);
}

// Entering wake-on-WLAN (in BMPS only): the magic packet pattern (id 22: six 0xFF and the
// address 16 times, 102 mask bits) or its removal, and the wake-type bits of the BSS;
// leaving clears them, sends 0x12E and removes the magic pattern.
FW_TEST(HalPsOffload, EnterAndExitWakeOnWlan) {
  Offload S(chip);
  S.join();
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  auto enter = [&](std::vector<uint32_t> on) {
    Msg q = hal_msg(88, HAL_ENTER_WOWL_LEN);
    std::memcpy(q.data() + 9, mac, 6);
    for (uint32_t at : on) q[at] = 1;
    q[27] = 0;
    return q;
  };
  uint32_t features = 0;
  auto read = [&] {
    S.rig.host.component([&] { features = hal_table::g_bss[0].psParams.uPsFeatures; });
    return features;
  };
  EXPECT_EQ(S.answer(enter({8}), HAL_ENTER_WOWL_RSP, 13, 0), 5u);  // not in BMPS
  S.rig.host.component([&] { halPS_GetContext(S.pMac)->psState |= HAL_PS_IN_BMPS; });
  // The stated wake bits: 0 on, 1 UFF, 3 NWF, 4 MPF, 9-11 copies of 1, 3, 4, 13-19.
  constexpr uint32_t kWow = 0x1b | 0xe00 | 0xfe000;
  struct Case {
    const char* what;
    std::vector<uint32_t> on;
    uint32_t bits;
  } cases[] = {
      {"magic packet, deauth, connection loss", {8, 18, 26}, 1u | 1u << 4 | 1u << 11 | 1u << 17 | 1u << 16},
      {"EAP sets UFF and NWF", {22}, 1u | 1u << 1 | 1u << 3 | 1u << 9 | 1u << 10 | 1u << 13},
      {"4WAY", {23}, 1u | 1u << 1 | 1u << 3 | 1u << 9 | 1u << 10 | 1u << 14},
      {"GTK", {25}, 1u | 1u << 1 | 1u << 3 | 1u << 9 | 1u << 10 | 1u << 15},
      {"NWF", {15}, 1u | 1u << 3 | 1u << 10},
      {"UFF", {16}, 1u | 1u << 1 | 1u << 9},
      {"disassociation and the +24 type", {19, 24}, 1u | 1u << 18 | 1u << 19},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S.answer(enter(c.on), HAL_ENTER_WOWL_RSP, 13, 0), 0u) << c.what;
    EXPECT_EQ(read() & kWow, c.bits) << c.what;
    EXPECT_EQ(gHalFwConfig.flags & 1, 1u) << c.what;
    S.rig.host.component([&] { EXPECT_EQ(hal_table::g_bss[0].psParams.wakeConfig, 0x1400u) << c.what; });
    const bool magic = c.on[0] == 8;
    const pending_slm_msg* m = S.slm_sent(magic ? 0x118 : 0x119);
    ASSERT_NE(m, nullptr) << c.what;
    EXPECT_EQ(m->body[12], 22) << c.what;
    if (!magic) continue;
    EXPECT_EQ(m->length, 16u + 102 + 13);
    EXPECT_EQ(m->body[13], 0);
    EXPECT_EQ(m->body[14], 102);
    EXPECT_EQ(m->body[15], 13);
    std::vector<uint8_t> want(6, 0xff);
    for (int i = 0; i < 16; ++i) want.insert(want.end(), mac, mac + 6);
    want.insert(want.end(), 12, 0xff);
    want.push_back(0x3f);
    EXPECT_EQ(std::vector<uint8_t>(m->body + 16, m->body + 16 + want.size()), want);
  }
  // The enable line names each wake type by its bit (the GTK case: 1, 3 and 15).
  EXPECT_TRUE(wlan_test::logged("Enable wake types: 1, NWF: 1, MPF: 0, UFF: 1, EAP: 0, 4WAY: 0, GTK: 1, ConnLoss: 0"));
  EXPECT_TRUE(wlan_test::logged("GTK: 0, ConnLoss: 1, Deauth: 1, Diassoc: 0"));
  // Every case's whole line: each wake type read from its own bit.
  for (const char* line : {
           "Enable wake types: 1, NWF: 0, MPF: 1, UFF: 0, EAP: 0, 4WAY: 0, GTK: 0, ConnLoss: 1, Deauth: 1, Diassoc: 0",
           "Enable wake types: 1, NWF: 1, MPF: 0, UFF: 1, EAP: 1, 4WAY: 0, GTK: 0, ConnLoss: 0, Deauth: 0, Diassoc: 0",
           "Enable wake types: 1, NWF: 1, MPF: 0, UFF: 1, EAP: 0, 4WAY: 1, GTK: 0, ConnLoss: 0, Deauth: 0, Diassoc: 0",
           "Enable wake types: 1, NWF: 1, MPF: 0, UFF: 1, EAP: 0, 4WAY: 0, GTK: 1, ConnLoss: 0, Deauth: 0, Diassoc: 0",
           "Enable wake types: 1, NWF: 1, MPF: 0, UFF: 0, EAP: 0, 4WAY: 0, GTK: 0, ConnLoss: 0, Deauth: 0, Diassoc: 0",
           "Enable wake types: 1, NWF: 0, MPF: 0, UFF: 1, EAP: 0, 4WAY: 0, GTK: 0, ConnLoss: 0, Deauth: 0, Diassoc: 0",
           "Enable wake types: 1, NWF: 0, MPF: 0, UFF: 0, EAP: 0, 4WAY: 0, GTK: 0, ConnLoss: 0, Deauth: 0, Diassoc: 1",
       })
    EXPECT_TRUE(wlan_test::logged(line)) << line;
  // Leaving clears bits 0, 1, 3, 4, 13-18 and their copies (bit 19 is not among them).
  Msg q = hal_msg(89, HAL_EXIT_WOWL_LEN);
  EXPECT_EQ(S.answer(q, HAL_EXIT_WOWL_RSP, 13, 0), 0u);
  EXPECT_EQ(read() & kWow, 1u << 19);
  EXPECT_EQ(gHalFwConfig.flags & 1, 0u);
  const pending_slm_msg* x = S.slm_sent(0x12E);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->length, 12u);
  EXPECT_EQ(x->body[8], 0);
  const pending_slm_msg* r = S.slm_sent(0x119);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->body[12], 22);
  EXPECT_EQ(S.answer(hal_msg(89, 8), HAL_EXIT_WOWL_RSP, 13), 5u);
  EXPECT_EQ(S.answer(hal_msg(88, HAL_ENTER_WOWL_LEN - 1), HAL_ENTER_WOWL_RSP, 13), 5u);
}

// The firmware's wake indication (534) as the host hears it (170): the reason (1 to 7
// kept, others 0), its argument (for reason 6, 0 to 9 kept, others 255), the frame bytes
// the message really holds and the frame length.
FW_TEST(HalPsOffload, WakeIndicationReachesTheHost) {
  Offload S(chip);
  auto wake = [&](uint8_t reason, uint32_t arg, uint32_t n, uint32_t held) {
    return S.inject(534, 28 + held, [&](uint8_t* f) {
      f[8] = reason;
      st32(f + 12, arg);
      st32(f + 16, n);
      st32(f + 20, 0x5dc);
      for (uint32_t i = 0; i < held; ++i) f[28 + i] = static_cast<uint8_t>(0x60 + i);
    });
  };
  struct Case {
    uint8_t reason;
    uint32_t arg, n, held, wantReason, wantArg, wantN;
  } cases[] = {
      {1, 77, 0, 0, 1, 77, 0},   {7, 9, 4, 4, 7, 9, 4},      {8, 3, 0, 0, 0, 3, 0},     {0, 3, 2, 2, 0, 3, 2},
      {6, 9, 0, 0, 6, 9, 0},     {6, 10, 0, 0, 6, 255, 0},   {5, 10, 0, 0, 5, 10, 0},
      {2, 0, 100, 6, 2, 0, 6},  // the count claims more than the message holds
  };
  for (const Case& c : cases) {
    Packets p = wake(c.reason, c.arg, c.n, c.held);
    EXPECT_EQ(S.slm_result, 0u);
    ASSERT_EQ(p.size(), 1u) << int{c.reason};
    ASSERT_EQ(p[0].size(), 28u + c.wantN) << int{c.reason};
    EXPECT_EQ(ld16(p[0].data()), HAL_WAKE_REASON_IND);
    EXPECT_EQ(ld32(p[0].data() + 8), c.wantReason) << int{c.reason};
    EXPECT_EQ(ld32(p[0].data() + 12), c.wantArg) << int{c.reason} << " " << c.arg;
    EXPECT_EQ(ld32(p[0].data() + 16), c.wantN) << int{c.reason};
    EXPECT_EQ(ld32(p[0].data() + 20), 0x5dcu) << int{c.reason};
    for (uint32_t i = 0; i < c.wantN; ++i) EXPECT_EQ(p[0][24 + i], 0x60 + i) << int{c.reason} << " +" << i;
  }
  // Shorter than its header: refused.
  EXPECT_TRUE(S.inject(534, 27, [](uint8_t*) {}).empty());
  EXPECT_EQ(S.slm_result, 5u);
}

// The firmware's key installation (537) is refused whole unless its BSS is known and
// it holds one or two records whose key lengths fit.
FW_TEST(HalPsOffload, InstallKeysRefusals) {
  Offload S(chip);
  S.join();
  auto install = [&](const uint8_t* bssid, uint8_t n, uint32_t len, uint8_t keyLen) {
    S.inject(537, len, [&](uint8_t* f) {
      if (len < 15) return;
      std::memcpy(f + 8, bssid, 6);
      f[14] = n;
      for (uint32_t i = 0; i < n && 15 + 52 * i + 2 < len; ++i) {
        f[15 + 52 * i] = 1;
        f[17 + 52 * i] = keyLen;
      }
    });
    return S.slm_result;
  };
  const uint8_t other[6] = {0x02, 9, 9, 9, 9, 9};
  EXPECT_EQ(install(other, 1, 67, 16), 13u);
  EXPECT_EQ(install(chmove_test::kBssid, 0, 67, 16), 5u);
  EXPECT_EQ(install(chmove_test::kBssid, 3, 15 + 52 * 3, 16), 5u);
  EXPECT_EQ(install(chmove_test::kBssid, 2, 15 + 52 * 2 - 1, 16), 5u);
  EXPECT_EQ(install(chmove_test::kBssid, 1, 67, HAL_MAX_KEY_LEN + 1), 5u);
  EXPECT_EQ(install(chmove_test::kBssid, 1, 14, 16), 5u);
}
