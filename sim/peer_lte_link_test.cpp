// The modem's LTE layer at its end of "CXM_HXP_PORT" (edge 7) against a stand-in for
// the connectivity processor: the 7-byte header {kind, transaction, id, length}, the
// activation request's read response, the header checks, the state-info indication,
// and the millisecond timeline of subframe notices (victim flag, levels, the SINR by
// WLAN's transmit permission) and frame-timing indications on the modem's clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip.h"
#include "clock_test_support.h"
#include "peer_lte_link.h"
#include "peer_smem.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::LteLinkPeer;

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}
Bytes packet(uint8_t kind, uint16_t txn, uint16_t id, const Bytes& body) {
  Bytes p = {kind};
  put16(p, txn);
  put16(p, id);
  put16(p, static_cast<uint32_t>(body.size()));
  p.insert(p.end(), body.begin(), body.end());
  return p;
}
Bytes tlv(uint8_t type, const Bytes& value) {
  Bytes b = {type};
  put16(b, static_cast<uint32_t>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Rig {
  sim::Chip chip;
  sim::PeerBus bus{chip};
  sim::SmemPeer apps{0}, modem{1}, fw{4};
  LteLinkPeer lte{modem};
  int port = -1;
  explicit Rig(bool open = true) {
    for (sim::SmemPeer* p : {&apps, &modem, &fw}) p->attach(bus);
    apps.lay_out(false);
    lte.attach(bus);
    if (!open) return;
    lte.open();
    port = fw.open_port("CXM_HXP_PORT", 7, 4096);
    modem.quiescent(bus);
  }
  void send(const Bytes& p) { ASSERT_TRUE(fw.write_packet(port, p.data(), static_cast<uint32_t>(p.size()))); }
  std::vector<Bytes> got() { return fw.read_packets(port); }
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
  // The notice of subframe sf (and its SINR report) as the timeline sends it.
  Bytes notice(uint8_t sf, int32_t sinr) {
    const LteLinkPeer::Timeline& t = lte.timeline();
    Bytes n = {sf, t.victim[sf], 0, 0, 0, 0, 0, t.level1, t.start1, t.end1, t.level2, t.start2, t.end2, 0, 0, 0};
    Bytes s = {1, sf};
    put32(s, static_cast<uint32_t>(sinr));
    return packet(2, 0, 35, cat(tlv(0x10, n), tlv(0x11, s)));
  }
  Bytes timing(uint32_t frame) {
    Bytes e = {1};
    put32(e, 1);
    e.push_back(0);
    put32(e, frame);
    e.push_back(0);
    put32(e, frame);
    return packet(2, 0, 36, tlv(0x01, e));
  }
};

// The port opens with the link-awake bit; requests are recorded, the activation (32)
// answered with a read response (37) holding a 4-byte TLV 2; a packet under 7 bytes, a
// kind other than 0 or a length that differs from the body is a fault.
TEST(LteLinkPeer, RecordsRequestsAndAnswersTheActivation) {
  Rig r;
  EXPECT_TRUE(r.fw.port_open(r.port));
  EXPECT_EQ(r.fw.smsm_state(1) & 0x1000, 0x1000u);
  EXPECT_STREQ(r.lte.name(), "lte-link");
  EXPECT_FALSE(r.lte.quiescent(r.bus)) << "nothing came";
  r.send(packet(0, 0x0102, 32, {}));
  r.send(packet(0, 7, 39, {0x21, 2, 0, 0x0a, 0x00}));
  EXPECT_TRUE(r.lte.quiescent(r.bus));
  ASSERT_EQ(r.lte.requests().size(), 2u);
  EXPECT_EQ(r.lte.requests()[0].id, 32u);
  EXPECT_TRUE(r.lte.requests()[0].body.empty());
  EXPECT_EQ(r.lte.requests()[1].id, 39u);
  EXPECT_EQ(r.lte.requests()[1].body, (Bytes{0x21, 2, 0, 0x0a, 0x00}));
  EXPECT_EQ(r.got(), std::vector<Bytes>{packet(1, 0, 37, tlv(0x02, {0, 0, 0, 0}))});
  EXPECT_TRUE(r.lte.faults().empty());

  r.send(Bytes{0, 0, 0, 32, 0, 0});  // six bytes
  r.send(cat(Bytes{1, 0, 0, 32, 0, 0, 0}, {}));
  r.send(Bytes{0, 0, 0, 38, 0, 2, 0, 9});  // says 2, has 1
  r.send(Bytes{0, 0, 0, 38, 0, 0, 0, 9});  // says 0, has 1
  r.send(Bytes{0, 0, 0, 40, 1, 0, 0});     // id 0x0128, 7 bytes: good
  r.lte.quiescent(r.bus);
  EXPECT_EQ(r.lte.faults(), (std::vector<std::string>{"short packet", "bad header for 32", "bad header for 38",
                                                       "bad header for 38"}));
  ASSERT_EQ(r.lte.requests().size(), 3u);
  EXPECT_EQ(r.lte.requests()[2].id, 0x128u);
  EXPECT_TRUE(r.got().empty());
}

// The state-info indication (34): TLV 1 of 44 bytes {connected, 0, 0 x 10, DL EARFCN,
// UL EARFCN, DL bandwidth 20, UL bandwidth index 5, 20 zero bytes}. Without a port it
// is a fault.
TEST(LteLinkPeer, StateInfoIndication) {
  {
    Rig r;
    r.lte.send_state_info(1, 300, 18300);
    Bytes v = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(v, 300);
    put16(v, 18300);
    put32(v, 20);
    put32(v, 5);
    v.resize(44, 0);
    EXPECT_EQ(r.got(), std::vector<Bytes>{packet(2, 0, 34, tlv(0x01, v))});
    EXPECT_TRUE(r.lte.faults().empty());
  }
  {
    Rig r(false);
    r.lte.send_state_info(0, 1, 2);
    EXPECT_EQ(r.lte.faults(), std::vector<std::string>{"packet 34 not written"});
    EXPECT_FALSE(r.lte.quiescent(r.bus));
    r.lte.start();
    r.run(LteLinkPeer::kSubframe);
    EXPECT_EQ(r.lte.faults().size(), 2u) << "the first notice";
    EXPECT_EQ(r.lte.faults()[1], "packet 35 not written");
  }
}

// The timeline: a notice on every subframe boundary of the modem's clock (the chip's
// ticks plus the offset, 22 bits), the SINR of WLAN on or off as bit 1 of the
// coexistence block's control says, frame timing at subframe 0 in the first 10 ms of
// every `timing_every_ms`; stopped, it sends nothing more.
TEST(LteLinkPeer, TimelineOfNoticesAndFrameTiming) {
  Rig r;
  LteLinkPeer::Timeline& t = r.lte.timeline();
  t.victim[1] = 1;
  t.victim[2] = 1;
  t.level1 = 3;
  t.start1 = 4;
  t.end1 = 5;
  t.level2 = 6;
  t.start2 = 7;
  t.end2 = 8;
  t.offset = LteLinkPeer::kSubframe - 100;  // the next boundary 100 ticks away
  t.timing_every_ms = 20;
  EXPECT_EQ(r.lte.lte_time(), LteLinkPeer::kSubframe - 100);
  r.lte.start();
  r.lte.start();  // already running: one timeline
  r.run(99);
  EXPECT_TRUE(r.got().empty());
  r.run(1);
  EXPECT_EQ(r.got(), std::vector<Bytes>{r.notice(1, 20)});
  r.chip.memory().write(LteLinkPeer::kBlockControl, 4, 0x2);
  r.run(LteLinkPeer::kSubframe);
  EXPECT_EQ(r.got(), std::vector<Bytes>{r.notice(2, 5)});
  r.chip.memory().write(LteLinkPeer::kBlockControl, 4, 0x1);
  r.run(LteLinkPeer::kSubframe - 1);
  EXPECT_TRUE(r.got().empty());
  r.run(1);
  EXPECT_EQ(r.got(), std::vector<Bytes>{r.notice(3, 20)});
  EXPECT_EQ(r.lte.notices_sent(), 3u);
  // Subframes 4-9, then 0 of the next frame (the 10th tick, ms 9 of 20: timing).
  r.run(6 * LteLinkPeer::kSubframe);
  EXPECT_EQ(r.got().size(), 6u);
  r.run(LteLinkPeer::kSubframe);
  EXPECT_EQ(r.got(), (std::vector<Bytes>{r.notice(0, 20), r.timing(LteLinkPeer::kFrame)}));
  // The next frame's subframe 0 is ms 19: no timing; the one after, ms 29 (9 of 20): timing.
  r.run(10 * LteLinkPeer::kSubframe);
  std::vector<Bytes> out = r.got();
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out.back(), r.notice(0, 20));
  r.run(10 * LteLinkPeer::kSubframe);
  out = r.got();
  ASSERT_EQ(out.size(), 11u);
  EXPECT_EQ(out[9], r.notice(0, 20));
  EXPECT_EQ(out[10], r.timing(3 * LteLinkPeer::kFrame));
  EXPECT_EQ(r.lte.notices_sent(), 30u);

  r.lte.stop();
  r.run(5 * LteLinkPeer::kSubframe);
  EXPECT_TRUE(r.got().empty());
  // Started again on a boundary: the first notice a whole subframe later.
  r.chip.memory().write(LteLinkPeer::kBlockControl, 4, 0);
  t.timing_every_ms = 0;
  t.offset = 0;
  const uint64_t into = r.chip.clock().now() % LteLinkPeer::kSubframe;
  r.run(LteLinkPeer::kSubframe - into);
  r.lte.start();
  r.run(LteLinkPeer::kSubframe - 1);
  EXPECT_TRUE(r.got().empty());
  r.run(1);
  out = r.got();
  ASSERT_EQ(out.size(), 1u);
  r.run(20 * LteLinkPeer::kSubframe);
  for (const Bytes& p : r.got()) EXPECT_EQ(p[3], 35) << "no frame timing";
}

// The modem's clock is 22 bits wide.
TEST(LteLinkPeer, ModemTimeWraps) {
  Rig r;
  r.lte.timeline().offset = LteLinkPeer::kTimeMask;
  EXPECT_EQ(r.lte.lte_time(), LteLinkPeer::kTimeMask);
  r.run(1);
  EXPECT_EQ(r.lte.lte_time(), 0u);
  r.run(5);
  EXPECT_EQ(r.lte.lte_time(), 5u);
  LteLinkPeer unattached(r.modem);
  EXPECT_EQ(unattached.lte_time(), 0u);
  unattached.start();
  EXPECT_EQ(unattached.notices_sent(), 0u);
}

// Frame timing in the first 10 ms of each period counted from the timeline's start (ms
// 0, not 10, then 20), and across the 22-bit wrap of the modem's clock the frame start
// is the subframe 0's time less its offset into the frame.
TEST(LteLinkPeer, FrameTimingPeriodAndTheClocksWrap) {
  {
    Rig r;
    LteLinkPeer::Timeline& t = r.lte.timeline();
    t.timing_every_ms = 20;
    t.offset = LteLinkPeer::kFrame - 100;  // the first tick is subframe 0 of frame 1
    r.lte.start();
    r.run(100);
    EXPECT_EQ(r.got(), (std::vector<Bytes>{r.notice(0, 20), r.timing(LteLinkPeer::kFrame)}));
    r.run(10 * LteLinkPeer::kSubframe);
    std::vector<Bytes> out = r.got();
    ASSERT_EQ(out.size(), 10u) << "ms 10: no timing";
    r.run(10 * LteLinkPeer::kSubframe);
    out = r.got();
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out.back(), r.timing(3 * LteLinkPeer::kFrame));
  }
  {
    Rig r;
    LteLinkPeer::Timeline& t = r.lte.timeline();
    t.timing_every_ms = 20;
    t.offset = (LteLinkPeer::kTimeMask + 1) - 3 * LteLinkPeer::kSubframe + 1000;
    const uint32_t first = (LteLinkPeer::kTimeMask + 1) - 3 * LteLinkPeer::kSubframe + 1000;
    const uint32_t into = first % LteLinkPeer::kSubframe;
    r.lte.start();
    r.run(LteLinkPeer::kSubframe - into + 2 * LteLinkPeer::kSubframe);
    EXPECT_EQ(r.got().size(), 3u);
    r.run(LteLinkPeer::kSubframe);
    // The boundary after the wrap: 19200 x 219 - 2^22 = 10496, subframe 0 of frame 0.
    const uint32_t wrapped = LteLinkPeer::kSubframe * ((first / LteLinkPeer::kSubframe) + 4) - (LteLinkPeer::kTimeMask + 1);
    ASSERT_LT(wrapped, LteLinkPeer::kSubframe);
    EXPECT_EQ(r.got(), (std::vector<Bytes>{r.notice(0, 20), r.timing(0)}));
  }
}

}  // namespace
