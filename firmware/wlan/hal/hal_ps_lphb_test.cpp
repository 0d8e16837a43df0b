// The host's low-power heartbeat configuration (211) as the HAL turns it into the
// link manager's 88-byte message 0x13E and answers 212, and the firmware's
// heartbeat indication (544) as the host hears it (213).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_table_entries.h"
#include "wlan_log.h"

namespace {

using namespace chmove_test;
using hal_bytes::ld16;

constexpr uint16_t kCfgReq = 211, kCfgRsp = 212, kSlmLphb = 0x13E;
constexpr uint8_t kSession = 0x5c;

// A configuration request of `len` bytes: +8 session, +9 command, +11 on a byte
// pattern (so that every copied field is told apart by its value).
Msg cfg(uint16_t cmd, uint32_t len) {
  Msg m = hal_msg(kCfgReq, len);
  if (len > 8) m[8] = kSession;
  if (len >= 11) st16(m.data() + 9, cmd);
  for (uint32_t i = 11; i < len; ++i) m[i] = static_cast<uint8_t>(0x40 + i);
  return m;
}

Msg filter(uint16_t cmd, uint32_t n, uint32_t len = 0) {
  Msg m = cfg(cmd, len ? len : 19 + n);
  st32(m.data() + 15, n);
  return m;
}

struct Lphb : ChRig {
  using ChRig::ChRig;
  // The answer's status, with its session and command checked.
  uint32_t answer(const Msg& req, uint16_t cmd, uint8_t session = kSession) {
    pending_hal_calls.slm_kept = 0;
    Packets p = send(req);
    EXPECT_EQ(p.size(), 1u) << "command " << cmd;
    if (p.size() != 1) return 0xeeee;
    EXPECT_EQ(ld16(p[0].data()), kCfgRsp) << "command " << cmd;
    EXPECT_EQ(p[0].size(), 15u) << "command " << cmd;
    if (p[0].size() != 15) return 0xeeee;
    EXPECT_EQ(p[0][8], session) << "command " << cmd;
    EXPECT_EQ(ld16(p[0].data() + 13), cmd) << "command " << cmd;
    return ld32(p[0].data() + 9);
  }
};

}  // namespace

// Without a station BSS every command is answered 16 and nothing reaches the link
// manager; a request too short for its command word answers 5.
FW_TEST(HalLphb, NoStationBssAndShortRequests) {
  Lphb S(chip);
  EXPECT_EQ(S.answer(cfg(1, 13), 1), 16u);
  EXPECT_EQ(pending_hal_calls.slm_kept, 0u);
  EXPECT_EQ(S.answer(cfg(0, 10), 0), 5u);
  EXPECT_EQ(pending_hal_calls.slm_kept, 0u);
}

// Each command's length and its status; a message goes out only for commands 1 to 6.
FW_TEST(HalLphb, CommandsLengthsAndStatus) {
  Lphb S(chip);
  S.join();
  struct Case {
    const char* what;
    Msg req;
    uint16_t cmd;
    uint32_t status;
    bool sent;
  } cases[] = {
      {"command 0", cfg(0, 40), 0, 0, false},
      {"command 7", cfg(7, 40), 7, 0, false},
      {"enable", cfg(1, 13), 1, 0, true},
      {"enable one byte short", cfg(1, 12), 1, 5, false},
      {"TCP parameters", cfg(2, 37), 2, 0, true},
      {"TCP parameters one byte short", cfg(2, 36), 2, 5, false},
      {"UDP parameters", cfg(4, 33), 4, 0, true},
      {"UDP parameters one byte short", cfg(4, 32), 4, 5, false},
      {"command 6 reads nothing", cfg(6, 11), 6, 0, true},
      {"TCP filter of 31 bytes", filter(3, 31), 3, 0, true},
      {"UDP filter of 32 bytes (more than the message holds)", filter(5, 32), 5, 5, false},
      {"filter shorter than its length", filter(5, 8, 26), 5, 5, false},
      {"filter request without its length", cfg(3, 18), 3, 5, false},
      {"empty UDP filter", filter(5, 0), 5, 0, true},
  };
  for (Case& c : cases) {
    EXPECT_EQ(S.answer(c.req, c.cmd), c.status) << c.what;
    const pending_slm_msg* m = S.slm_sent(kSlmLphb);
    ASSERT_EQ(m != nullptr, c.sent) << c.what;
    if (!m) continue;
    EXPECT_EQ(m->length, 88u) << c.what;
    EXPECT_EQ(ld16(m->body + 2), 88u) << c.what;
    EXPECT_EQ(m->body[8], 0) << c.what;  // the station BSS
    EXPECT_EQ(m->body[12], kSession) << c.what;
    EXPECT_EQ(ld16(m->body + 14), c.cmd) << c.what;
    if (c.cmd == 1) {
      // +16 says whether +11 is nonzero (0x4b here), +17 is +12.
      EXPECT_EQ(m->body[16], 1);
      EXPECT_EQ(m->body[17], 0x4c);
    }
  }
  // A disabling enable.
  Msg off = cfg(1, 13);
  off[11] = 0;
  EXPECT_EQ(S.answer(off, 1), 0u);
  const pending_slm_msg* m = S.slm_sent(kSlmLphb);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->body[16], 0);
  EXPECT_EQ(m->body[17], 0x4c);
}

// Where each command's fields land in the message (request offset -> message offset).
FW_TEST(HalLphb, FieldsOfEachCommand) {
  Lphb S(chip);
  S.join();
  struct Copy {
    uint32_t to, from, n;
  };
  struct Case {
    const char* what;
    Msg req;
    std::vector<Copy> copies;
  } cases[] = {
      {"TCP parameters", cfg(2, 37), {{20, 19, 2}, {22, 21, 2}, {24, 11, 4}, {28, 15, 4}, {32, 25, 6}, {38, 31, 2}, {40, 33, 4}}},
      {"UDP parameters", cfg(4, 33), {{16, 23, 2}, {18, 25, 2}, {20, 19, 2}, {22, 21, 2}, {24, 11, 4}, {28, 15, 4}, {32, 27, 6}}},
      {"TCP filter", filter(3, 31), {{16, 11, 4}, {20, 15, 4}, {24, 19, 31}}},
      {"UDP filter", filter(5, 3), {{16, 11, 4}, {20, 15, 4}, {24, 19, 3}}},
  };
  for (Case& c : cases) {
    ASSERT_EQ(S.answer(c.req, ld16(c.req.data() + 9)), 0u) << c.what;
    const pending_slm_msg* m = S.slm_sent(kSlmLphb);
    ASSERT_NE(m, nullptr) << c.what;
    for (const Copy& k : c.copies)
      EXPECT_EQ(0, std::memcmp(m->body + k.to, c.req.data() + k.from, k.n)) << c.what << " +" << k.to;
  }
  // The TCP timeout is the request's u16 at +23 widened to 32 bits.
  const pending_slm_msg* m = nullptr;
  S.answer(cfg(2, 37), 2);
  m = S.slm_sent(kSlmLphb);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ld32(m->body + 16), (0x40u + 23) | (0x40u + 24) << 8);
  // A short filter leaves the rest of the message zero.
  S.answer(filter(5, 3), 5);
  m = S.slm_sent(kSlmLphb);
  ASSERT_NE(m, nullptr);
  for (uint32_t i = 27; i < 88; ++i) EXPECT_EQ(m->body[i], 0) << "+" << i;
}

// The message names the last valid BSS of the station role: neither a valid BSS of
// another role nor an invalid entry of the station role after it. The UDP parameters
// end at +37 and the TCP one's sequence number (+33) is logged.
FW_TEST(HalLphb, StationBssAndTheMessageTail) {
  Lphb S(chip);
  S.join();
  ASSERT_TRUE(hal_table::bss_valid(S.pMac, 0));  // the joined station BSS
  ASSERT_EQ(hal_table::g_bss[0].systemRole, 3);
  tHalBssEntry& other = hal_table::g_bss[1];
  const tHalBssEntry kept = other;
  struct Row {
    uint8_t valid, role;
  } rows[] = {{1, 1}, {0, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int{r.valid} << " " << int{r.role});
    other.flags = static_cast<uint8_t>((other.flags & ~1u) | r.valid);
    other.systemRole = r.role;
    ASSERT_EQ(S.answer(cfg(4, 40), 4), 0u);  // bytes past +33 are not UDP parameters
    const pending_slm_msg* m = S.slm_sent(kSlmLphb);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->body[8], 0);
    for (uint32_t i = 38; i < 88; ++i) EXPECT_EQ(m->body[i], 0) << "+" << i;
  }
  other = kept;
  S.rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 3, 1); });
  ASSERT_EQ(S.answer(cfg(2, 37), 2), 0u);
  auto u16 = [](uint32_t at) { return (0x40u + at) | (0x40u + at + 1) << 8; };
  auto u32 = [&](uint32_t at) { return u16(at) | u16(at + 2) << 16; };
  char line[160];
  std::snprintf(line, sizeof line, "LPHB : TCP sport %u, dport %u, sn =%u, sIP= 0x%x, dIP= 0x%x, period=%u, timeout = %u",
                u16(19), u16(21), u32(33), u32(11), u32(15), u16(31), u16(23));
  EXPECT_TRUE(wlan_test::logged(line)) << line;
}

// The firmware's indication: the host hears 213 of 12 bytes with the BSS and the
// session swapped into place, the protocol and reason as they are; shorter is refused.
FW_TEST(HalLphb, IndicationReachesTheHost) {
  ChRig S(chip);
  auto indicate = [&](uint32_t len) {
    return S.inject(544, len, [&](uint8_t* m) {
      if (len < 12) return;
      m[8] = 0x21;   // session
      m[9] = 1;      // BSS
      m[10] = 2;     // protocol
      m[11] = 0x17;  // reason
    });
  };
  Packets p = indicate(12);
  EXPECT_EQ(S.slm_result, 0u);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].size(), 12u);
  EXPECT_EQ(ld16(p[0].data()), 213u);
  EXPECT_EQ(ld32(p[0].data() + 4), 12u);
  EXPECT_EQ(p[0][8], 1);
  EXPECT_EQ(p[0][9], 0x21);
  EXPECT_EQ(p[0][10], 2);
  EXPECT_EQ(p[0][11], 0x17);
  EXPECT_TRUE(indicate(11).empty());
  EXPECT_EQ(S.slm_result, 5u);
}
