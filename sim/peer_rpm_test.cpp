// The resource-power processor's request decoder against a stand-in for the
// connectivity processor on "rpm_requests" (edge 18, the word layout, its header and
// FIFOs in the processor's message RAM): each "req" message taken field by field or
// refused with the reason, the key values per set and resource, the acknowledgement
// ("msg#", and "err" when refused by the test) at once, later, held or out of order,
// and the two regulators' PMIC registers following their active-set votes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "chip.h"
#include "clock_test_support.h"
#include "peer_rpm.h"
#include "chip_spm.h"
#include "peer_smem.h"

namespace {

namespace smem = sim::smem;
using Bytes = std::vector<uint8_t>;
using sim::RpmPeer;

constexpr uint32_t kLdoa = 0x616F646C, kSwen = 0x6E657773, kUv = 0x7675;

void put(Bytes& b, uint32_t w) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
}
struct Kv {
  uint32_t key;
  Bytes value;
};
Bytes u32(uint32_t v) {
  Bytes b;
  put(b, v);
  return b;
}
// A request: the service word, the length of the rest, the message header
// {id, set, type, resource id, data length} and the key-value entries (padded to 4).
Bytes request(uint32_t msg_id, uint32_t set, uint32_t type, uint32_t id, const std::vector<Kv>& kvs) {
  Bytes data;
  for (const Kv& kv : kvs) {
    put(data, kv.key);
    put(data, static_cast<uint32_t>(kv.value.size()));
    data.insert(data.end(), kv.value.begin(), kv.value.end());
    while (data.size() % 4) data.push_back(0);
  }
  Bytes body;
  for (uint32_t w : {msg_id, set, type, id, static_cast<uint32_t>(data.size())}) put(body, w);
  body.insert(body.end(), data.begin(), data.end());
  Bytes p;
  put(p, RpmPeer::kReq);
  put(p, static_cast<uint32_t>(body.size()));
  p.insert(p.end(), body.begin(), body.end());
  return p;
}
// The acknowledgement of msg_id, with an "err" entry when a text is given.
Bytes ack(uint32_t msg_id, const std::string& err = "") {
  Bytes body;
  for (uint32_t w : {RpmPeer::kMsgKey, 4u, msg_id}) put(body, w);
  if (!err.empty()) {
    put(body, RpmPeer::kErrKey);
    put(body, static_cast<uint32_t>(err.size()));
    body.insert(body.end(), err.begin(), err.end());
    while (body.size() % 4) body.push_back(0);
  }
  Bytes p;
  put(p, RpmPeer::kReq);
  put(p, static_cast<uint32_t>(body.size()));
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

struct Rig {
  sim::Chip chip;
  sim::PeerBus bus{chip};
  sim::SmemPeer apps{0}, fw{4};
  RpmPeer rpm;
  int port = -1;
  Rig() {
    apps.attach(bus);
    apps.lay_out(false);
    fw.attach(bus);
    rpm.attach(bus);
    port = fw.open_port("rpm_requests", RpmPeer::kEdge, RpmPeer::kFifo);
    rpm.open();
    fw.quiescent(bus);
  }
  void send(const Bytes& p) { ASSERT_TRUE(fw.write_packet(port, p.data(), static_cast<uint32_t>(p.size()))); }
  std::vector<Bytes> acks() {
    rpm.quiescent(bus);
    return fw.read_packets(port);
  }
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
  uint8_t pmic(uint32_t address) { return chip.pmic().reg(1, address); }
  bool took_wake() {
    const bool p = chip.interrupts().pending(RpmPeer::kWakeLine);
    chip.interrupts().set_pending(RpmPeer::kWakeLine, false);
    return p;
  }
};

// The channel sits at the message RAM's fixed offsets and opens both ways; a request
// is decoded field by field, its values kept per set and {type, id}, and acknowledged.
TEST(RpmPeer, DecodesARequestAndAcknowledgesIt) {
  Rig r;
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(r.apps.heap_entry(smem::kChannelHeaderBase + r.fw.channel_index(r.port), &offset, &size));
  EXPECT_EQ(offset, smem::kRpmHeaderOffset);
  EXPECT_EQ(size, 2 * smem::kWordHalf);
  ASSERT_TRUE(r.apps.heap_entry(smem::kChannelFifoBase + r.fw.channel_index(r.port), &offset, &size));
  EXPECT_EQ(offset, smem::kRpmFifoOffset);
  EXPECT_EQ(size, 2 * RpmPeer::kFifo);
  EXPECT_TRUE(r.rpm.is_open());
  EXPECT_TRUE(r.fw.port_open(r.port));

  r.send(request(0x1234, 0, 0x326B6C63, 2, {{0x007A484B, u32(19200)}, {0x41424344, {1, 2, 3, 4, 5}}}));
  EXPECT_EQ(r.acks(), std::vector<Bytes>{ack(0x1234)});
  ASSERT_EQ(r.rpm.messages().size(), 1u);
  const RpmPeer::Message& m = r.rpm.messages()[0];
  EXPECT_EQ(m.msg_id, 0x1234u);
  EXPECT_EQ(m.set, 0u);
  EXPECT_EQ(m.type, 0x326B6C63u);
  EXPECT_EQ(m.id, 2u);
  EXPECT_EQ(m.data_length, 28u);
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[1].key, 0x41424344u);
  EXPECT_EQ(m.entries[1].value, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.rpm.state(0, 0x326B6C63, 2, 0x007A484B), 19200u);
  EXPECT_EQ(r.rpm.state(0, 0x326B6C63, 2, 0x41424344), 0x04030201u);
  EXPECT_FALSE(r.rpm.state(1, 0x326B6C63, 2, 0x007A484B));
  EXPECT_FALSE(r.rpm.state(0, 0x326B6C63, 3, 0x007A484B));
  EXPECT_FALSE(r.rpm.state(0, 0x326B6C63, 2, 0x1));
  EXPECT_TRUE(r.rpm.has_resource(0, 0x326B6C63, 2));
  EXPECT_TRUE(r.rpm.log().empty());

  // A key with a short value reads as none; an empty value drops the key, and a
  // resource with no key left is gone; a request with no data clears the resource.
  r.send(request(2, 1, 7, 0, {{5, {9, 9, 9}}, {6, u32(60)}}));
  r.send(request(3, 2, 7, 0, {{5, u32(50)}}));
  EXPECT_EQ(r.acks(), (std::vector<Bytes>{ack(2), ack(3)}));
  EXPECT_FALSE(r.rpm.state(1, 7, 0, 5));
  EXPECT_EQ(r.rpm.state(1, 7, 0, 6), 60u);
  EXPECT_EQ(r.rpm.state(2, 7, 0, 5), 50u);
  r.send(request(4, 1, 7, 0, {{5, {}}}));
  r.acks();
  EXPECT_TRUE(r.rpm.has_resource(1, 7, 0));
  EXPECT_EQ(r.rpm.state(1, 7, 0, 6), 60u);
  r.send(request(5, 1, 7, 0, {{6, {}}}));
  r.acks();
  EXPECT_FALSE(r.rpm.has_resource(1, 7, 0));
  r.send(request(6, 2, 7, 0, {}));
  r.acks();
  EXPECT_FALSE(r.rpm.has_resource(2, 7, 0));
  r.send(request(7, 0, 0x326B6C63, 2, {{0x1, u32(1)}}));
  r.acks();
  EXPECT_EQ(r.rpm.state(0, 0x326B6C63, 2, 0x007A484B), 19200u) << "other keys kept";
  EXPECT_EQ(r.rpm.messages().size(), 7u);
}

// What is refused (logged, not kept, not acknowledged), one field at a time.
TEST(RpmPeer, RefusesMalformedRequests) {
  const Bytes good = request(9, 0, 7, 1, {{5, u32(1)}});
  auto with = [&](size_t at, uint32_t w) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(w >> (8 * i));
    return b;
  };
  Bytes short_one(good.begin(), good.begin() + 27);
  Bytes truncated = request(9, 0, 7, 1, {});
  truncated.insert(truncated.end(), {5, 0, 0, 0});  // 4 bytes of an entry
  truncated[4] += 4;
  truncated[24] = 4;
  Bytes past = good;  // the entry says 5 bytes, 8 with padding, but 4 follow
  past[32] = 5;
  struct Row {
    const char* what;
    Bytes packet;
    const char* log;  // nullptr: taken
  };
  const std::vector<Row> rows = {
      {"good", good, nullptr},
      {"27 bytes", short_one, "rejected: short packet of 27 bytes"},
      {"28 bytes, no data", request(9, 0, 7, 1, {}), nullptr},
      {"another service", with(0, 0x00716573), "rejected: unknown service"},
      {"length one short", with(4, static_cast<uint32_t>(good.size() - 9)), "rejected: length does not match the packet"},
      {"length one long", with(4, static_cast<uint32_t>(good.size() - 7)), "rejected: length does not match the packet"},
      {"set 2", with(12, 2), nullptr},
      {"set 3", with(12, 3), "rejected: set 3"},
      {"data length short", with(24, 11), "rejected: data length does not match the packet"},
      {"data length long", with(24, 13), "rejected: data length does not match the packet"},
      {"a truncated entry", truncated, "rejected: truncated key-value entry"},
      {"an entry past the packet", past, "rejected: key-value entry past the packet"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig r;
    r.send(row.packet);
    const std::vector<Bytes> acks = r.acks();
    if (row.log) {
      EXPECT_EQ(r.rpm.log(), std::vector<std::string>{row.log});
      EXPECT_TRUE(acks.empty());
      EXPECT_TRUE(r.rpm.messages().empty());
      EXPECT_FALSE(r.rpm.has_resource(0, 7, 1));
    } else {
      EXPECT_TRUE(r.rpm.log().empty());
      EXPECT_EQ(acks, std::vector<Bytes>{ack(9)});
      EXPECT_EQ(r.rpm.messages().size(), 1u);
    }
  }
}

// Acknowledgements held and released in any order, refused with a text, sent after a
// delay, or after the interrupt from the core (192 ticks later) without waiting for
// the core to go idle.
TEST(RpmPeer, AcknowledgementsHeldDelayedOrRefused) {
  Rig r;
  r.rpm.hold_acks(true);
  r.send(request(1, 0, 7, 0, {{5, u32(1)}}));
  r.send(request(2, 0, 7, 0, {{5, u32(2)}}));
  r.send(request(3, 0, 7, 0, {{5, u32(3)}}));
  EXPECT_TRUE(r.acks().empty());
  EXPECT_EQ(r.rpm.held(), (std::vector<uint32_t>{1, 2, 3}));
  r.rpm.ack(2);
  r.rpm.ack_with_error(3, "busy");
  EXPECT_EQ(r.fw.read_packets(r.port), (std::vector<Bytes>{ack(2), ack(3, "busy")}));
  EXPECT_EQ(r.rpm.held(), std::vector<uint32_t>{1});
  r.rpm.ack_with_error(1, "no such resource");
  EXPECT_EQ(r.fw.read_packets(r.port), std::vector<Bytes>{ack(1, "no such resource")});
  EXPECT_TRUE(r.rpm.held().empty());

  r.send(request(4, 0, 7, 0, {}));
  r.send(request(5, 0, 7, 0, {}));
  r.acks();
  r.rpm.ack_held_after(500);
  r.run(499);
  EXPECT_TRUE(r.fw.read_packets(r.port).empty());
  r.run(1);
  EXPECT_EQ(r.fw.read_packets(r.port), (std::vector<Bytes>{ack(4), ack(5)}));
  EXPECT_TRUE(r.rpm.held().empty());
  r.send(request(6, 0, 7, 0, {}));
  EXPECT_EQ(r.acks(), std::vector<Bytes>{ack(6)}) << "no longer holding";

  r.rpm.set_ack_delay(300);
  r.send(request(7, 0, 7, 0, {}));
  EXPECT_TRUE(r.acks().empty());
  r.run(299);
  EXPECT_TRUE(r.fw.read_packets(r.port).empty());
  r.run(1);
  EXPECT_EQ(r.fw.read_packets(r.port), std::vector<Bytes>{ack(7)});
  r.rpm.set_ack_delay(0);

  r.send(request(8, 0, 7, 0, {}));
  r.rpm.interrupt_from_core(r.bus, 1);
  r.run(191);
  EXPECT_TRUE(r.fw.read_packets(r.port).empty());
  r.run(1);
  EXPECT_EQ(r.fw.read_packets(r.port), std::vector<Bytes>{ack(8)});
  EXPECT_EQ(r.rpm.interrupts_taken(), 1u);

  const Bytes raw = {1, 2, 3};
  r.rpm.send_raw(raw);
  EXPECT_EQ(r.fw.read_packets(r.port), std::vector<Bytes>{raw});
}

// LDO 11 and 19 on the active set: the voltage step in the second byte of the voltage
// control pair ((uv - base) / step, 0 below the base, at most 0xFF) and the enabled
// bit 5 of the status register follow "uv" and "swen"; other sets, types and ids
// leave the PMIC alone.
TEST(RpmPeer, RegulatorVotesReachThePmic) {
  struct Row {
    uint32_t id, set, type, uv, swen;
    uint32_t base;  // 0: the PMIC is not touched
    uint8_t step, status;
  };
  const Row rows[] = {
      {11, 0, kLdoa, 1325000, 1, 0x4A00, 46, 0x20}, {11, 0, kLdoa, 750000, 0, 0x4A00, 0, 0},
      {11, 0, kLdoa, 762499, 1, 0x4A00, 0, 0x20},   {11, 0, kLdoa, 762500, 7, 0x4A00, 1, 0x20},
      {11, 0, kLdoa, 749999, 1, 0x4A00, 0, 0x20},   {11, 0, kLdoa, 750000 + 256 * 12500, 1, 0x4A00, 0xFF, 0x20},
      {11, 0, kLdoa, 750000 + 255 * 12500, 1, 0x4A00, 0xFF, 0x20}, {11, 0, kLdoa, 750000 + 254 * 12500, 1, 0x4A00, 0xFE, 0x20},
      {19, 0, kLdoa, 3300000, 1, 0x5200, 31, 0x20},  {19, 0, kLdoa, 1800000, 0, 0x5200, 1, 0},
      {12, 0, kLdoa, 3300000, 1, 0, 0, 0},           {11, 1, kLdoa, 3300000, 1, 0, 0, 0},
      {11, 0, kLdoa + 1, 3300000, 1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.id) + " set " + std::to_string(row.set) + " uv " + std::to_string(row.uv));
    Rig r;
    for (uint32_t a : {0x4A41u, 0x4A09u, 0x5241u, 0x5209u}) r.chip.pmic().set_reg(1, a, 0x77);
    r.send(request(1, row.set, row.type, row.id, {{kSwen, u32(row.swen)}, {kUv, u32(row.uv)}}));
    r.acks();
    for (uint32_t base : {0x4A00u, 0x5200u}) {
      const bool touched = base == row.base;
      EXPECT_EQ(r.pmic(base + 0x41), touched ? row.step : 0x77) << std::hex << base;
      EXPECT_EQ(r.pmic(base + 0x09), touched ? row.status : 0x77) << std::hex << base;
    }
  }
  // No "uv" vote yet: step 0, and "swen" alone.
  Rig r;
  r.send(request(1, 0, kLdoa, 19, {{kSwen, u32(1)}}));
  r.acks();
  EXPECT_EQ(r.pmic(0x5241), 0);
  EXPECT_EQ(r.pmic(0x5209), 0x20);
}

// With the memory clock following, the active set's "KHz" of clk2 0 puts main memory
// into self-refresh at 0 and out of it otherwise; other sets or ids, and the model not
// following, leave it.
TEST(RpmPeer, MemoryClockDrivesSelfRefreshWhenAsked) {
  Rig r;
  const uint32_t clk2 = RpmPeer::kMemoryClockType, khz = RpmPeer::kKHz;
  r.send(request(1, 0, clk2, 0, {{khz, u32(0)}}));
  r.acks();
  EXPECT_FALSE(r.chip.main_memory_self_refresh()) << "not following";
  r.rpm.set_memory_follows_clock(true);
  for (const auto& [set, id] : {std::pair<uint32_t, uint32_t>{1, 0}, {0, 1}}) {
    r.send(request(2, set, clk2, id, {{khz, u32(0)}}));
    r.acks();
    EXPECT_FALSE(r.chip.main_memory_self_refresh()) << set << " " << id;
  }
  r.send(request(3, 0, clk2 + 1, 0, {{khz, u32(0)}}));
  r.acks();
  EXPECT_FALSE(r.chip.main_memory_self_refresh());
  r.send(request(4, 0, clk2, 0, {{5, u32(1)}}));  // KHz still 0 from the first request
  r.acks();
  EXPECT_TRUE(r.chip.main_memory_self_refresh());
  r.send(request(5, 0, clk2, 0, {{khz, u32(200000)}}));
  r.acks();
  EXPECT_FALSE(r.chip.main_memory_self_refresh());
  r.send(request(6, 0, clk2, 0, {{khz, {}}}));  // no KHz value: no change
  r.acks();
  EXPECT_FALSE(r.chip.main_memory_self_refresh());
}

// A channel the connectivity processor made first (header and FIFOs in the heap) is
// left where it is: the peer joins it there.
TEST(RpmPeer, JoinsAChannelTheFirmwareMadeFirst) {
  sim::Chip chip;
  sim::PeerBus bus{chip};
  sim::SmemPeer apps{0}, fw{4};
  RpmPeer rpm;
  apps.attach(bus);
  apps.lay_out(false);
  fw.attach(bus);
  const int port = fw.open_port("rpm_requests", RpmPeer::kEdge, 512);
  ASSERT_GE(port, 0);
  rpm.attach(bus);
  rpm.open();
  fw.quiescent(bus);
  ASSERT_TRUE(rpm.is_open());
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(apps.heap_entry(smem::kChannelFifoBase + fw.channel_index(port), &offset, &size));
  EXPECT_EQ(size, 2 * 512u);
  EXPECT_NE(offset, smem::kRpmFifoOffset);
  ASSERT_TRUE(apps.heap_entry(smem::kChannelHeaderBase + fw.channel_index(port), &offset, &size));
  EXPECT_NE(offset, smem::kRpmHeaderOffset);
  const Bytes p = request(3, 0, 7, 0, {});
  ASSERT_TRUE(fw.write_packet(port, p.data(), static_cast<uint32_t>(p.size())));
  rpm.quiescent(bus);
  EXPECT_EQ(fw.read_packets(port), std::vector<Bytes>{ack(3)});
}

// The sleep side: when the core powers down with the handshake, the sleep set (set 1)
// over the active set (set 0) is in force; the core is woken at the tick it left at
// 0xFC429FD0 (or the given ticks earlier, "Rude"), with the wake time in the sleep
// record's three indications and at +0x20, the transition times 0, the reason at
// +0x28, and line 57 pulsed.
TEST(RpmPeer, SleepSideAppliesTheSleepSetAndWakesTheCore) {
  Rig r;
  r.chip.interrupts().set_edge(RpmPeer::kWakeLine, true);
  r.send(request(1, 0, 7, 0, {{5, u32(1)}, {6, u32(2)}, {8, {1, 2}}}));
  r.send(request(2, 1, 7, 0, {{5, u32(10)}}));
  r.send(request(3, 1, 9, 4, {{5, u32(11)}}));
  r.send(request(4, 2, 7, 0, {{6, u32(99)}}));
  r.acks();
  EXPECT_FALSE(r.rpm.core_asleep());
  auto sleep_until = [&](uint64_t at) {
    r.bus.write(RpmPeer::kWakeTimeRequest, static_cast<uint32_t>(at));
    r.bus.write(RpmPeer::kWakeTimeRequest + 4, static_cast<uint32_t>(at >> 32));
  };
  // Powered down without the handshake: nothing.
  r.chip.memory().hw_set(sim::Spm::kStatus, sim::Spm::kStatusPoweredDown);
  r.rpm.quiescent(r.bus);
  EXPECT_TRUE(r.rpm.sleeps().empty());
  r.chip.memory().hw_set(sim::Spm::kStatus, sim::Spm::kStatusRpmHandshake);
  r.rpm.quiescent(r.bus);
  EXPECT_TRUE(r.rpm.sleeps().empty());
  EXPECT_FALSE(r.rpm.core_asleep());

  const uint64_t t0 = r.chip.clock().now();
  sleep_until(t0 + 5000);
  r.chip.memory().hw_set(sim::Spm::kStatus, sim::Spm::kStatusPoweredDown | sim::Spm::kStatusRpmHandshake);
  EXPECT_TRUE(r.rpm.quiescent(r.bus));
  EXPECT_TRUE(r.rpm.core_asleep());
  r.rpm.quiescent(r.bus);
  ASSERT_EQ(r.rpm.sleeps().size(), 1u) << "one sleep per power-down";
  const RpmPeer::Sleep& s = r.rpm.sleeps()[0];
  EXPECT_EQ(s.requested, t0 + 5000);
  using Key = std::tuple<uint32_t, uint32_t, uint32_t>;
  const std::map<Key, uint32_t> applied = {{Key{7, 0, 5}, 10}, {Key{7, 0, 6}, 2}, {Key{9, 4, 5}, 11}};
  EXPECT_EQ(s.applied, applied);
  r.bus.write(RpmPeer::kSleepRecord + 0x28, 0xffffffffu);  // the reason is a u16: the bytes after it stay
  r.run(4999);
  EXPECT_FALSE(r.took_wake());
  r.run(1);
  EXPECT_TRUE(r.took_wake());
  EXPECT_EQ(r.rpm.sleeps()[0].woke, t0 + 5000);
  EXPECT_EQ(r.rpm.sleeps()[0].reason, RpmPeer::kReasonTimer);
  for (uint32_t f = 0; f < 3; ++f) {
    EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 8 * f), static_cast<uint32_t>(t0 + 5000)) << f;
    EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 8 * f + 4), 0u) << f;
  }
  EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 0x20), static_cast<uint32_t>(t0 + 5000));
  EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 0x28, 2), RpmPeer::kReasonTimer);
  EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 0x28, 4), 0xffff0000u | RpmPeer::kReasonTimer);

  // Up again, then down with an early wake; the record's words written again.
  for (uint32_t a : {0x18u, 0x1cu}) r.bus.write(RpmPeer::kSleepRecord + a, 0xffffffff);
  r.chip.memory().hw_set(sim::Spm::kStatus, 0);
  r.rpm.quiescent(r.bus);
  EXPECT_FALSE(r.rpm.core_asleep());
  r.rpm.set_wake_early(300);
  const uint64_t t1 = r.chip.clock().now();
  sleep_until(t1 + 0x100000000ull + 1000);
  r.chip.memory().hw_set(sim::Spm::kStatus, sim::Spm::kStatusPoweredDown | sim::Spm::kStatusRpmHandshake);
  r.rpm.quiescent(r.bus);
  ASSERT_EQ(r.rpm.sleeps().size(), 2u);
  EXPECT_EQ(r.rpm.sleeps()[1].requested, t1 + 0x100000000ull + 1000);
  r.run(0x100000000ull + 1000 - 301);
  EXPECT_FALSE(r.took_wake());
  r.run(1);
  EXPECT_TRUE(r.took_wake());
  EXPECT_EQ(r.rpm.sleeps()[1].reason, RpmPeer::kReasonRude);
  const uint64_t woke = t1 + 0x100000000ull + 700;
  EXPECT_EQ(r.rpm.sleeps()[1].woke, woke);
  EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 0x24), static_cast<uint32_t>(woke >> 32));
  EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 0x14), static_cast<uint32_t>(woke >> 32));
  EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 0x18), 0u);
  EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 0x1c), 0u);
  EXPECT_EQ(r.bus.read(RpmPeer::kSleepRecord + 0x28, 2), RpmPeer::kReasonRude);

  // A requested tick already past (or earlier than the early margin): woken a tick later.
  r.chip.memory().hw_set(sim::Spm::kStatus, 0);
  r.rpm.quiescent(r.bus);
  r.rpm.set_wake_early(0);
  sleep_until(5);
  r.chip.memory().hw_set(sim::Spm::kStatus, sim::Spm::kStatusPoweredDown | sim::Spm::kStatusRpmHandshake);
  r.rpm.quiescent(r.bus);
  const uint64_t t2 = r.chip.clock().now();
  r.run(1);
  EXPECT_TRUE(r.took_wake());
  EXPECT_EQ(r.rpm.sleeps()[2].woke, t2 + 1);
}

}  // namespace
