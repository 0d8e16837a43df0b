// Packet filters, the multicast address list and coalescing of a station BSS whose
// host sleeps: the set, clear, match-count and list messages, then frames through the
// receive dispatcher to the host queue (24) or back to the pool.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "corex_timer.h"
#include "firmware_test.h"
#include "hal_cfg.h"
#include "hal_msg.h"
#include "pwrsave_offload_test_support.h"
#include "pwrsave_pktflt.h"
#include "slm_test_support.h"

namespace {

using namespace offload_test;

constexpr uint8_t kMcast[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb};
constexpr uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

struct Rule {
  uint8_t layer, cmp;
  uint16_t len;
  uint8_t offset;
  std::vector<uint8_t> data, mask;
};
Bytes set_msg(uint8_t id, uint8_t type, const std::vector<Rule>& rules, uint32_t delay = 0, int claim = -1) {
  Bytes m(20, 0);
  m[0] = 0x25;
  m[1] = 0x01;
  m[12] = id;
  m[13] = type;
  m[14] = static_cast<uint8_t>(claim >= 0 ? claim : static_cast<int>(rules.size()));
  std::memcpy(&m[16], &delay, 4);
  for (const Rule& r : rules) {
    Bytes b(22, 0);
    b[0] = r.layer;
    b[1] = r.cmp;
    b[2] = static_cast<uint8_t>(r.len);
    b[3] = static_cast<uint8_t>(r.len >> 8);
    b[4] = r.offset;
    std::copy(r.data.begin(), r.data.end(), b.begin() + 6);
    std::copy(r.mask.begin(), r.mask.end(), b.begin() + 14);
    append(m, b);
  }
  return m;
}
Bytes mc_msg(uint32_t count, const uint8_t* addr = kMcast) {
  Bytes m(PKTFLT_MC_MSG_LEN, 0);
  std::memcpy(&m[12], &count, 4);
  for (uint32_t i = 0; i < count && i < 240; ++i) std::memcpy(&m[16 + 6 * i], addr, 6);
  m[1456] = 0;
  return m;
}

struct Filters : Offload {
  explicit Filters(sim::Chip& c) : Offload(c) {
    cliLogSetLevel(CLI_LOG_MODULE_OFFLOAD, 4);
    reset();  // the BSS set-up's
  }
  uint32_t run(uint32_t (*h)(void*, uint32_t, uint8_t*), Bytes m, uint32_t len = 0) {
    uint32_t rc = 99;
    on([&] {
      uint8_t handled = 0;
      rc = h(m.data(), len ? len : static_cast<uint32_t>(m.size()), &handled);
    });
    return rc;
  }
  uint32_t set(const Bytes& m) { return run(slmSetPacketFilterMsgHandler, m); }
  void reset() {
    on([] { slmPktFltInitBss(0); });
  }
  PktFltBss& flt() { return *slmPktFltGetBss(0); }
  // A multicast UDP frame from the access point to `dport`.
  uint32_t udp_frame(uint16_t dport, uint32_t optWords = 0, const uint8_t* a1 = kMcast) {
    return receive(data_frame(a1, kRequester, udp4(5353, dport, {1, 2, 3, 4}, 0, optWords)));
  }
  // The same, given 1 ms of virtual time only (the coalescing timer runs on).
  // The source address's last byte is dport / 1000.
  void udp_frame_1ms(uint16_t dport) {
    const uint8_t sa[6] = {0x02, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(dport / 1000)};
    sim::RxFields f;
    f.tx_sta = kAp;
    f.group = true;
    const uint32_t bd =
        offload_chain::lay_down(bmu(), rx, data_frame(kMcast, sa, udp4(5353, dport, {1, 2, 3, 4}, 0)), f);
    bmu().hw_push(SLM_FW_RX_WQ, bd);
    chip.run_for(sim::Clock::kTicksPerSecond / 1000);
  }
};

Rule port_rule(uint8_t cmp, uint16_t port) {
  return {5, cmp, 2, 2, {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)}, {0xff, 0xff}};
}
const Rule kUdp = {3, 1, 1, 9, {17}, {}};
const Rule kTcp = {3, 1, 1, 9, {6}, {}};

// One table of set messages: status, and what the BSS's record holds afterwards.
FW_TEST(PktFilter, SetMessages) {
  Filters N(chip);
  struct Case {
    const char* what;
    Bytes msg;
    uint32_t len, status;
  } cases[] = {
      {"filter id 12", set_msg(12, 1, {kUdp}), 0, 33},
      {"11 rules", set_msg(0, 1, std::vector<Rule>(11, kUdp)), 0, 34},
      {"data length 9", set_msg(0, 1, {{3, 1, 9, 0, {}, {}}}), 0, 37},
      {"data length 0", set_msg(0, 1, {{3, 1, 0, 0, {}, {}}}), 0, 37},
      {"filter type 3", set_msg(0, 3, {kUdp}), 0, 38},
      {"protocol layer 6", set_msg(0, 1, {{6, 1, 1, 0, {1}, {}}}), 0, 38},
      {"comparison 6", set_msg(0, 1, {{3, 6, 1, 0, {1}, {}}}), 0, 38},
      {"rules the message does not hold", set_msg(0, 1, {kUdp}, 0, 3), 0, 25},
      {"shorter than the fixed part", set_msg(0, 1, {}), 19, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(N.run(slmSetPacketFilterMsgHandler, c.msg, c.len), c.status);
    EXPECT_EQ(N.flt().mcbcCount + N.flt().unicastCount, 0) << "nothing counted";
  }
  // The unicast pseudo-rule: two rules stored, counted as a unicast filter.
  EXPECT_EQ(N.set(set_msg(4, 1, {kUdp, {1, 5, 1, 0, {1}, {}}, port_rule(1, 5000)})), 0u);
  EXPECT_EQ(N.flt().filters[4].nRules, 2);
  EXPECT_EQ(N.flt().filters[4].unicast, 1);
  EXPECT_EQ(N.flt().unicastCount, 1);
  EXPECT_EQ(N.flt().mode, 1);
  EXPECT_EQ(slmPktFltNoUnicastFilter(0), 0u) << "unicast frames now go through the filters";
  EXPECT_EQ(slmPktFltNoUnicastFilter(2), 1u) << "no such BSS";
  EXPECT_EQ(N.rec().dpuRxRouting & 0x2, 0u) << "no MC/BC filter";
  EXPECT_EQ(N.set(set_msg(5, 2, {kUdp})), 0u);
  EXPECT_EQ(N.flt().mode, 1) << "the first filter fixed the mode";
  EXPECT_EQ(N.rec().dpuRxRouting & 0x2, 0x2u);
  // Clearing: an unknown id answers 25; the last MC/BC filter resets the mode and routing.
  EXPECT_EQ(N.run(slmClearPacketFilterMsgHandler, {0, 0, 10, 0, 0, 0, 0, 0, 12, 0}), 25u);
  EXPECT_EQ(N.run(slmClearPacketFilterMsgHandler, {0, 0, 10, 0, 0, 0, 0, 0, 5, 0}), 0u);
  EXPECT_EQ(N.flt().mode, 0);
  EXPECT_EQ(N.rec().dpuRxRouting & 0x2, 0u);
  // The multicast list: 239 addresses, 240 refused, a short message refused.
  EXPECT_EQ(N.run(slmSetMcAddrListMsgHandler, mc_msg(239)), 0u);
  EXPECT_EQ(N.flt().mcCount, 239u);
  EXPECT_EQ(N.run(slmSetMcAddrListMsgHandler, mc_msg(240)), 35u);
  EXPECT_EQ(N.run(slmSetMcAddrListMsgHandler, mc_msg(1), 1456), 25u);
  EXPECT_EQ(N.flt().mcCount, 239u);
}

// Mode 1 through the dispatcher: which frames reach the host.
FW_TEST(PktFilter, FilteringDecidesTheHostsFrames) {
  Filters N(chip);
  struct Case {
    const char* what;
    std::vector<Rule> rules;
    uint16_t dport;
    uint32_t optWords;
    bool toHost;
    const uint8_t* a1 = kMcast;
  } cases[] = {
      {"NOT_EQUAL: a differing frame passes", {port_rule(3, 5000)}, 5001, 0, true},
      {"NOT_EQUAL: an equal frame is dropped", {port_rule(3, 5000)}, 5000, 0, false},
      {"two EQUAL rules, the first failing", {kTcp, kUdp}, 5000, 0, false},
      {"two EQUAL rules matching", {kUdp, port_rule(1, 5000)}, 5000, 0, true},
      {"layer-5 port behind IPv4 options", {port_rule(1, 5000)}, 5000, 2, true},
      {"masked equal", {{5, 2, 2, 2, {0x13, 0x00}, {0xff, 0x00}}}, 5001, 0, true},
      {"a rule past the frame end", {{5, 1, 4, 200, {1, 2, 3, 4}, {}}}, 5000, 0, false},
      {"layer 1: Address 1 equal", {{1, 1, 6, 4, {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb}, {}}}, 5000, 0, true},
      {"layer 1: Address 1 differs", {{1, 1, 6, 4, {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfc}, {}}}, 5000, 0, false},
      {"layer 2: the LLC's EtherType", {{2, 1, 2, 6, {0x08, 0x00}, {}}}, 5000, 0, true},
      {"layer 2: another EtherType", {{2, 1, 2, 6, {0x86, 0xdd}, {}}}, 5000, 0, false},
      {"address class multicast", {{1, 4, 1, 0, {2}, {}}}, 5000, 0, true},
      {"address class unicast, a multicast frame", {{1, 4, 1, 0, {1}, {}}}, 5000, 0, false},
      {"address class broadcast, a multicast frame", {{1, 4, 1, 0, {3}, {}}}, 5000, 0, false},
      {"address class broadcast", {{1, 4, 1, 0, {3}, {}}}, 5000, 0, true, kBcast},
      {"address class multicast, a broadcast frame", {{1, 4, 1, 0, {2}, {}}}, 5000, 0, false, kBcast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    N.reset();
    ASSERT_EQ(N.set(set_msg(0, 1, c.rules)), 0u);
    N.to_host();
    N.udp_frame(c.dport, c.optWords, c.a1);
    EXPECT_EQ(N.to_host(), c.toHost ? 1u : 0u);
    EXPECT_EQ(N.bmu().check_ownership(), "");
  }
}

// Three matches of filter 2, then the match-count request answers 535.
FW_TEST(PktFilter, MatchCounts) {
  Filters N(chip);
  ASSERT_EQ(N.set(set_msg(2, 1, {kUdp})), 0u);
  for (int i = 0; i < 3; ++i) N.udp_frame(5000);
  EXPECT_EQ(N.to_host(), 3u);
  EXPECT_EQ(N.flt().matchCount[2], 3u);
  const uint32_t mark = slm_test::history_mark();
  EXPECT_EQ(N.run(slmPacketFilterMatchCountMsgHandler, {0, 0, 9, 0, 0, 0, 0, 0, 0}), 0u);
  const std::vector<uint32_t> toHal = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
  EXPECT_EQ(std::count(toHal.begin(), toHal.end(), PKTFLT_MATCH_COUNT_RSP), 1);
  // The HAL answers the host with 162: record 2 {id 2, count 3}.
  N.chip.run_until_idle();
  bool seen = false;
  for (const std::vector<uint8_t>& p : N.rig.apps.read_packets(N.rig.wlan)) {
    if (p.size() < 117 || (p[0] | p[1] << 8) != 162) continue;
    seen = true;
    EXPECT_EQ(p[16 + 10], 2);
    uint32_t count = 0;
    std::memcpy(&count, &p[17 + 10], 4);
    EXPECT_EQ(count, 3u);
  }
  EXPECT_TRUE(seen);
}

// The multicast list with CFG 83 on: a listed address reaches the host, another is
// dropped, and a repeated router advertisement to the listed all-nodes address is dropped
// (for the first two routers only).
FW_TEST(PktFilter, MulticastListAndRepeatedAdvertisements) {
  Filters N(chip);
  const uint8_t allNodes[6] = {0x33, 0x33, 0, 0, 0, 1}, other[6] = {0x01, 0, 0x5e, 1, 2, 3};
  N.on([] { *const_cast<uint8_t*>(halCfg_Field(halGetMacContext(), 83)) = 1; });
  Bytes list = mc_msg(2);
  std::memcpy(&list[22], allNodes, 6);
  ASSERT_EQ(N.run(slmSetMcAddrListMsgHandler, list), 0u);
  N.udp_frame(5000);
  EXPECT_EQ(N.to_host(), 1u) << "listed";
  N.udp_frame(5000, 0, other);
  EXPECT_EQ(N.to_host(), 0u) << "not listed";
  gPwrSaveRaFilter.enable = 1;
  gPwrSaveRaFilter.intervalS = 10;
  const uint8_t router[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfe};
  const Bytes advert = data_frame(allNodes, kRequester, ra(router, 31));
  N.set_tsf(100000000);
  N.receive(advert);
  EXPECT_EQ(N.to_host(), 1u);
  N.set_tsf(N.tsf() + 2000000);
  N.receive(advert);
  EXPECT_EQ(N.to_host(), 0u) << "the same advertisement again within T";
  // The table keeps two routers: a third one's repeats all reach the host.
  const uint8_t second[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x02}, third[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x03};
  for (const uint8_t* sa : {second, third, third}) {
    N.receive(data_frame(allNodes, sa, ra(router, 31)));
    EXPECT_EQ(N.to_host(), 1u) << "router " << int{sa[5]};
  }
  N.receive(data_frame(allNodes, second, ra(router, 31)));
  EXPECT_EQ(N.to_host(), 0u) << "the second router's repeat";
  EXPECT_EQ(N.bmu().check_ownership(), "");
  gPwrSaveRaFilter = {};
  N.on([] { *const_cast<uint8_t*>(halCfg_Field(halGetMacContext(), 83)) = 0; });
}

// Mode 2: matching frames are held and reach the host in order on the earliest delay,
// before a non-matching frame, or at the 512th frame.
FW_TEST(PktFilter, CoalescingHoldsMatchingFrames) {
  Filters N(chip);
  ASSERT_EQ(N.set(set_msg(0, 2, {port_rule(1, 5000)}, 200)), 0u);
  ASSERT_EQ(N.set(set_msg(1, 2, {port_rule(1, 6000)}, 100)), 0u);
  ASSERT_EQ(N.set(set_msg(2, 2, {port_rule(1, 7000)}, 300)), 0u);
  auto held_order = [&](std::vector<uint32_t> expected) {
    std::vector<sim::WlanHostFrame> got = N.bmu().take_host_frames();
    std::vector<uint32_t> order;
    for (const sim::WlanHostFrame& f : got) order.push_back(f.bd[98] * 1000u);
    EXPECT_EQ(order, expected);
  };
  N.udp_frame_1ms(5000);
  EXPECT_EQ(gCoalesce.gCoalesceDelay, 200u);
  N.udp_frame_1ms(6000);
  EXPECT_EQ(gCoalesce.gCoalesceDelay, 100u) << "200 then 100 re-arms to 100";
  N.udp_frame_1ms(7000);
  EXPECT_EQ(gCoalesce.gCoalesceDelay, 100u) << "a later delay leaves the earlier deadline";
  EXPECT_EQ(gCoalesce.gTotalMatchedPdus, 3u);
  held_order({});
  N.chip.run_for(sim::Clock::kTicksPerSecond / 1000 * 95);
  held_order({});
  N.chip.run_for(sim::Clock::kTicksPerSecond / 1000 * 10);
  held_order({5000, 6000, 7000});
  EXPECT_EQ(gCoalesce.gCoalesceDelay, 0u);
  // A non-matching frame: the held frames first, then it.
  N.udp_frame_1ms(5000);
  N.udp_frame_1ms(6000);
  N.udp_frame_1ms(8000);
  held_order({5000, 6000, 8000});
  // An equal delay keeps the running deadline: both frames go at the first one's 100 ms.
  N.udp_frame_1ms(6000);
  N.chip.run_for(sim::Clock::kTicksPerSecond / 1000 * 50);
  N.udp_frame_1ms(6000);
  N.chip.run_for(sim::Clock::kTicksPerSecond / 1000 * 55);
  held_order({6000, 6000});
  EXPECT_EQ(gCoalesce.gCoalesceDelay, 0u);
  // A flush with nothing held leaves the timer running.
  N.udp_frame_1ms(5000);
  N.on([] { slmFlushCoalesceBuffer(); });
  N.on([] { slmFlushCoalesceBuffer(); });
  held_order({5000});
  N.on([] {
    slmStartCoalesceTimer(50);
    slmFlushCoalesceBuffer();
  });
  EXPECT_EQ(gCoalesce.gCoalesceDelay, 50u);
  N.chip.run_for(sim::Clock::kTicksPerSecond / 10);
  // The 512th frame delivers all of them.
  N.on([] {
    for (uint32_t i = 1; i <= PKTFLT_COALESCE_MAX; ++i) {
      if (i == PKTFLT_COALESCE_MAX) {
        EXPECT_EQ(gCoalesce.gTotalMatchedPdus, PKTFLT_COALESCE_MAX - 1);
      }
      slmCoalescePacket(0);
    }
    EXPECT_EQ(gCoalesce.gTotalMatchedPdus, 0u);
  });
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

}  // namespace
