// ACL fragments, flushing and completed packets of connected links on the
// simulated air, driven through the host port: the host's ACL packets and HCI
// commands go in, the remote device on the air hears the baseband packets, and
// the host gets the events. EDR links carry their payloads in the EDR coding.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_air_test_support.h"
#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "hif_server.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "slc_acl.h"
#include "sys_db.h"

using bt_test::Bytes;

namespace {

constexpr uint64_t kMs = bt_test::kMs;
using bt_air_link::AirLink;
using bt_air_link::master_link;
using bt_air_link::slave_of;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

// The link's packet types: kind 0 basic rate, 1 EDR; the maximum payload, the
// TYPE of a full packet and the allowed types (the HCI packet-type bits).
struct Types {
  uint8_t kind;
  uint16_t max_payload;
  uint8_t code;
  uint16_t allowed;
  uint8_t max_slots;
};

AirLink link_of(sim::Chip& chip, uint16_t handle, const Types& t) {
  static Types now;
  now = t;
  const AirLink l = master_link(chip, handle, [](LLM_LmProcState& p) {
    p.pt_mode = now.kind;
    p.max_payload = now.max_payload;
    p.tx_code = now.code;
    p.types_in_use = now.allowed;
    p.peer_max_slots = p.granted_max_slots = now.max_slots;
  });
  static LLM_LmRecord* conn;
  conn = l.conn;
  if (conn) on_task(chip, [] { SLC_AclLinkOf(conn->link)->kind = now.kind; });
  return l;
}

// The data packets (LLID 1 or 2) the remote heard: TYPE, EDR coding and length,
// once each (a resend of the same SEQN is not listed again).
struct Seen {
  uint8_t type;
  bool edr;
  size_t length;
  bool operator==(const Seen& o) const { return type == o.type && edr == o.edr && length == o.length; }
};
std::vector<Seen> data_heard(const sim::BtPeerDevice& peer) {
  std::vector<Seen> out;
  int last_seqn = -1;
  for (const sim::BtPeerDevice::Heard& h : peer.heard()) {
    if (h.header.type <= 1 || (h.llid != 1 && h.llid != 2) || !h.crc_ok) continue;
    if (h.header.seqn == last_seqn) continue;
    last_seqn = h.header.seqn;
    out.push_back({h.header.type, h.edr, h.payload.size()});
  }
  return out;
}

// An HCI ACL data packet of the host: handle, PB and the bytes.
Bytes hci_acl(uint16_t handle, uint8_t pb, const Bytes& data, size_t at, size_t n) {
  Bytes b = {static_cast<uint8_t>(handle), static_cast<uint8_t>(pb << 4 | (handle >> 8 & 0xF)),
             static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  b.insert(b.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
  return b;
}

// The counts of each Number Of Completed Packets event the host got.
std::vector<size_t> completed_counts(bt_test::Bt& bt) {
  bt.host.collect();
  std::vector<size_t> out;
  for (const Bytes& e : bt_test::of_code(bt.host.events, 0x13))
    for (size_t k = 0; k < e[2]; ++k) out.push_back(e[5 + 4 * k] | e[6 + 4 * k] << 8);
  return out;
}

// Fragments through the host port: the host's L2CAP packet in HCI packets of the
// given lengths (the first PB 2, the rest PB 1); what the remote heard, and the
// completed counts the host got.
struct FragCase {
  const char* what;
  Types types;
  std::vector<size_t> pieces;  // HCI packet lengths; none: no data
  bool zero_length;            // the link manager's zero-length request
  std::vector<Seen> heard;
  std::vector<size_t> completions;
  bool sc_test_dm1 = false;  // the host's Secure Connections test mode with ACL-U in DM1
};
const FragCase kFrag[] = {
    {"EDR 679, 600 bytes, 2-DH5 but not 3-DH5: one 2-DH5 of 600", {1, 679, 14, 0x1102, 5}, {300, 300}, false,
     {{14, true, 600}}, {2}},
    {"only 2-DH1 and 10 bytes: TYPE 4 EDR", {1, 54, 4, 0x0002, 1}, {10}, false, {{4, true, 10}}, {1}},
    {"only 2-DH1 and 60 bytes: 54, then 6", {1, 54, 4, 0x0002, 1}, {60}, false, {{4, true, 54}, {4, true, 6}}, {1}},
    {"three buffers over the DH1 limit: 27 with the last piece cut, the ACK frees two", {0, 27, 4, 0x0018, 1},
     {10, 10, 10}, false, {{4, false, 27}, {3, false, 3}}, {2, 1}},
    {"a zero-length request: an empty DM1", {0, 339, 15, 0x0C18, 3}, {}, true, {{3, false, 0}}, {}},
    {"Secure Connections test mode: 40 bytes on a DH5 link in DM1s of 17", {0, 339, 15, 0x0C18, 3}, {40}, false,
     {{3, false, 17}, {3, false, 17}, {3, false, 6}}, {1}, true},
};
size_t g_frag;

void frag_case(sim::Chip& chip) {
  const FragCase& c = kFrag[g_frag];
  bt_test::Bt bt(chip);
  const AirLink l = link_of(chip, 1, c.types);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  if (c.sc_test_dm1) {
    EXPECT_EQ(bt_test::exchange(bt, {0x0A, 0x18, 4, 1, 0, 1, 0}), (std::vector<Bytes>{bt_test::cc(0x180A, {0, 1, 0})}));
  }
  bt.host.events.clear();
  size_t total = 0;
  for (size_t n : c.pieces) total += n;
  const Bytes l2 = total ? bt_air_test::l2cap(static_cast<uint16_t>(total)) : Bytes{};
  size_t at = 0;
  for (size_t n : c.pieces) {
    ASSERT_TRUE(bt.host.acl(hci_acl(1, at ? 1 : 2, l2, at, n)));
    at += n;
  }
  static LLM_LmRecord* conn;
  conn = l.conn;
  if (c.zero_length) on_task(chip, [] { SLC_AclLinkOf(conn->link)->zero_length = 1; });
  chip.run_until([&] { return data_heard(peer).size() >= c.heard.size(); }, 500 * kMs);
  if (c.zero_length) on_task(chip, [] { SLC_AclLinkOf(conn->link)->zero_length = 0; });
  chip.run_for(100 * kMs);
  const std::vector<Seen> heard = data_heard(peer);
  if (c.zero_length) {  // an empty DM1 in each frame while asked
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(heard[0] == c.heard[0]);
    for (const Seen& h : heard) EXPECT_TRUE(h == c.heard[0]);
  } else {
    EXPECT_EQ(heard, c.heard);
  }
  EXPECT_EQ(completed_counts(bt), c.completions);
  if (total) {
    ASSERT_EQ(peer.l2cap_received().size(), 1u);
    EXPECT_EQ(peer.l2cap_received()[0], l2);
  } else {
    EXPECT_TRUE(peer.l2cap_received().empty());
  }
}

}  // namespace

TEST(AclAirHci, FragmentsFollowTheLinksTypesThroughTheHostPort) {
  for (g_frag = 0; g_frag < sizeof kFrag / sizeof kFrag[0]; ++g_frag) {
    SCOPED_TRACE(kFrag[g_frag].what);
    sim::testing::run_isolated(&frag_case);
  }
}

namespace {
// The remote's 1021-byte L2CAP packet in one 3-DH5 on an EDR link reaches the
// host in pieces of these sizes, PB 2 then 1; the master's next packet
// acknowledges it.
void remote_3dh5_to_host(sim::Chip& chip, bt_test::Bt& bt, const std::vector<size_t>& want) {
  const AirLink l = link_of(chip, 1, {1, 1021, 15, 0x3306, 5});
  ASSERT_NE(l.conn, nullptr);
  const std::string pcap = ::testing::TempDir() + "slc_acl_air_3dh5.pcap";
  sim::BtPeerDevice::Config cfg = slave_of(l, pcap);
  cfg.tx_type = 15;
  cfg.edr = true;
  auto owned = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
  sim::BtPeerDevice& peer = *owned;
  std::vector<uint8_t> packet = bt_air_test::l2cap(1021);
  ASSERT_EQ(packet.size(), 1021u);
  peer.send_l2cap(packet);
  ASSERT_TRUE(bt.host.wait_acl(want.size(), 500 * kMs));
  chip.run_for(60 * kMs);
  bt.host.collect();
  ASSERT_EQ(bt.host.acl_in.size(), want.size());
  Bytes got;
  for (size_t i = 0; i < want.size(); ++i) {
    const Bytes& p = bt.host.acl_in[i];
    EXPECT_EQ((p[0] | (p[1] & 0x0F) << 8), 1);
    EXPECT_EQ(p[1] >> 4 & 3, i ? 1 : 2) << i;
    EXPECT_EQ(p.size() - 4, want[i]) << i;
    EXPECT_EQ((p[2] | p[3] << 8), p.size() - 4) << i;
    got.insert(got.end(), p.begin() + 4, p.end());
  }
  EXPECT_EQ(got, packet);
  EXPECT_EQ(peer.pending_fragments(), 0u);
  size_t dh5 = 0;
  for (const sim::btair::Packet& p : peer.sent()) dh5 += p.header.type == 15;
  EXPECT_EQ(dh5, 1u);
  owned.reset();  // the capture is complete
  EXPECT_EQ(bt_air_test::run("tshark -r " + pcap + " -Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
  EXPECT_EQ(bt_air_test::run("tshark -r " + pcap + " -Y 'btbredr_rf.packet_header.type == 15' -T fields -E separator=, "
                             "-e btbredr_rf.payload_header.length -e btbredr_rf.flags.crc_pass "
                             "-e btbredr_rf.payload_transport_rate.payload 2>/dev/null"),
            "0x03fd,1,0x02\n");
}
}  // namespace

// In receive units of the ACL buffer (339 bytes configured, 335 behind the 4-byte
// HCI header): 335, 335, 335 and 16 bytes.
FW_TEST(AclAirHci, ARemotes3Dh5ReachesTheHostInFourPieces) {
  bt_test::Bt bt(chip);
  remote_3dh5_to_host(chip, bt, {335, 335, 335, 16});
}

// A host whose buffers take 200 bytes of ACL data gets no packet longer.
FW_TEST(AclAirHci, ARemotes3Dh5ComesInPiecesTheHostsBuffersTake) {
  bt_test::Bt bt(chip);
  EXPECT_EQ(bt_test::exchange(bt, {0x33, 0x0C, 0x07, 200, 0x00, 0x3C, 0x08, 0x00, 0x04, 0x00}),
            (std::vector<Bytes>{bt_test::cc(0x0C33, {0x00})}));
  remote_3dh5_to_host(chip, bt, {200, 200, 200, 200, 200, 21});
}

namespace {

// Events of these codes, and the Command Completes of these opcodes, in order.
std::vector<Bytes> events_of(bt_test::Bt& bt, std::initializer_list<uint8_t> codes, uint16_t opcode = 0) {
  bt.host.collect();
  std::vector<Bytes> out;
  for (const Bytes& e : bt.host.events) {
    if (e.empty()) continue;
    bool want = false;
    for (uint8_t c : codes) want |= e[0] == c;
    if (opcode && e[0] == 0x0E && e.size() >= 5 && (e[3] | e[4] << 8) == opcode) want = true;
    if (want) out.push_back(e);
  }
  return out;
}

bool wait_for(sim::Chip& chip, bt_test::Bt& bt, std::function<bool()> done, uint64_t bound) {
  chip.run_until(
      [&] {
        bt.host.collect();
        return done();
      },
      bound);
  return done();
}

const Types kDh3 = {0, 339, 15, 0x0C18, 3};

// The L2CAP packet `l2` in HCI packets of `n` bytes each (the last shorter), the
// first with PB `first_pb`.
void host_sends(bt_test::Bt& bt, const Bytes& l2, size_t n, uint8_t first_pb) {
  for (size_t at = 0; at < l2.size(); at += n)
    ASSERT_TRUE(bt.host.acl(hci_acl(1, at ? 1 : first_pb, l2, at, std::min(n, l2.size() - at))));
}

// A master link with a 20-slot automatic flush timeout the host set, and its
// remote on the air, silent from now on; null without a link.
std::unique_ptr<sim::BtPeerDevice> silent_remote_with_flush_timeout(sim::Chip& chip, bt_test::Bt& bt) {
  const AirLink l = link_of(chip, 1, kDh3);
  if (!l.conn) return nullptr;
  auto peer = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), slave_of(l));
  EXPECT_EQ(bt_test::exchange(bt, {0x28, 0x0C, 0x04, 0x01, 0x00, 20, 0x00}),
            (std::vector<Bytes>{bt_test::cc(0x0C28, {0x00, 0x01, 0x00})}));
  peer->silent_next(100000);
  bt.host.events.clear();
  return peer;
}

}  // namespace

// HCI Flush on a link whose remote NAKs everything: the queued packet goes,
// Flush Occurred and its completed buffers come first, then Command Complete
// {0, handle}; the remote never gets the packet.
FW_TEST(AclAirHci, HciFlushEmptiesTheQueueThenAnswers) {
  bt_test::Bt bt(chip);
  const AirLink l = link_of(chip, 1, kDh3);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  peer.nak_next(100000);
  host_sends(bt, bt_air_test::l2cap(60), 30, 2);
  chip.run_for(100 * kMs);
  ASSERT_FALSE(data_heard(peer).empty());
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command({0x08, 0x0C, 0x02, 0x01, 0x00}));
  ASSERT_TRUE(wait_for(chip, bt, [&] { return !events_of(bt, {}, 0x0C08).empty(); }, 200 * kMs));
  chip.run_for(5 * kMs);
  EXPECT_EQ(events_of(bt, {0x11, 0x13}, 0x0C08),
            (std::vector<Bytes>{{0x11, 0x02, 0x01, 0x00}, {0x13, 0x05, 0x01, 0x01, 0x00, 0x02, 0x00},
                                bt_test::cc(0x0C08, {0x00, 0x01, 0x00})}));
  // The fragment in flight became an empty DM1; once the remote acknowledges it
  // nothing of the flushed packet reaches it.
  peer.answer_again();
  chip.run_for(100 * kMs);
  EXPECT_TRUE(peer.l2cap_received().empty());
  const sim::BtPeerDevice::Heard* last = nullptr;  // its last data packet, a resend with the same SEQN
  for (const sim::BtPeerDevice::Heard& h : peer.heard())
    if (h.header.type > 1 && (h.llid == 1 || h.llid == 2)) last = &h;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->header.type, 3);
  EXPECT_TRUE(last->payload.empty());
}

// An automatic flush timeout set through the host port (20 slots) with a remote
// that stays silent: the packet goes at its deadline with Flush Occurred and its
// completed buffers. The queue ran empty, so a continuation of that packet that
// the host sends later is flushed too; the next start reaches the remote whole.
FW_TEST(AclAirHci, AnAutomaticFlushTimeoutFlushesAtTheDeadlineWithASilentRemote) {
  bt_test::Bt bt(chip);
  const std::unique_ptr<sim::BtPeerDevice> remote = silent_remote_with_flush_timeout(chip, bt);
  ASSERT_NE(remote, nullptr);
  sim::BtPeerDevice& peer = *remote;
  const Bytes first = bt_air_test::l2cap(60);
  host_sends(bt, Bytes(first.begin(), first.begin() + 30), 30, 2);  // the start only
  const uint64_t sent_at = chip.clock().now();
  ASSERT_TRUE(wait_for(chip, bt, [&] { return !events_of(bt, {0x11}).empty(); }, 200 * kMs));
  const double waited_ms = static_cast<double>(chip.clock().now() - sent_at) / (kMs);
  EXPECT_GE(waited_ms, 12.5 - 2.5);  // the deadline, counted from the frame the packet was stamped in
  EXPECT_LE(waited_ms, 12.5 + 5.0);
  chip.run_for(5 * kMs);
  EXPECT_EQ(events_of(bt, {0x11, 0x13}),
            (std::vector<Bytes>{{0x11, 0x02, 0x01, 0x00}, {0x13, 0x05, 0x01, 0x01, 0x00, 0x01, 0x00}}));
  const size_t heard_before = peer.heard().size();
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.acl(hci_acl(1, 1, first, 30, 30)));  // its continuation, later
  ASSERT_TRUE(wait_for(chip, bt, [&] { return !events_of(bt, {0x13}).empty(); }, 200 * kMs));
  EXPECT_EQ(events_of(bt, {0x11, 0x13}),
            (std::vector<Bytes>{{0x11, 0x02, 0x01, 0x00}, {0x13, 0x05, 0x01, 0x01, 0x00, 0x01, 0x00}}));
  for (size_t i = heard_before; i < peer.heard().size(); ++i)
    EXPECT_NE(peer.heard()[i].payload.size(), 30u) << "the continuation went on the air";
  peer.answer_again();
  const Bytes next = bt_air_test::l2cap(40);
  host_sends(bt, next, 40, 2);
  chip.run_until([&] { return !peer.l2cap_received().empty(); }, 200 * kMs);
  ASSERT_EQ(peer.l2cap_received().size(), 1u);
  EXPECT_EQ(peer.l2cap_received()[0], next);
}

// A start the host marked non-flushable (PB 0) stops every automatic flush: with
// the remote silent long past the timeout nothing is flushed, and once it answers
// the packet arrives whole.
FW_TEST(AclAirHci, APb0HeadIsNeverFlushed) {
  bt_test::Bt bt(chip);
  const std::unique_ptr<sim::BtPeerDevice> remote = silent_remote_with_flush_timeout(chip, bt);
  ASSERT_NE(remote, nullptr);
  sim::BtPeerDevice& peer = *remote;
  const Bytes packet = bt_air_test::l2cap(60);
  host_sends(bt, packet, 30, 0);
  chip.run_for(200 * kMs);
  EXPECT_TRUE(events_of(bt, {0x11, 0x13}).empty());
  peer.answer_again();
  chip.run_until([&] { return !peer.l2cap_received().empty(); }, 200 * kMs);
  ASSERT_EQ(peer.l2cap_received().size(), 1u);
  EXPECT_EQ(peer.l2cap_received()[0], packet);
  chip.run_for(10 * kMs);
  EXPECT_EQ(events_of(bt, {0x11, 0x13}), (std::vector<Bytes>{{0x13, 0x05, 0x01, 0x01, 0x00, 0x02, 0x00}}));
}

// Enhanced Flush: Command Status at once, then the queued packet is flushed and
// its buffers completed (marked as flushed by the host's request, so no Flush
// Occurred); Enhanced Flush Complete only while event-mask bit 56 is set.
FW_TEST(AclAirHci, EnhancedFlushCompleteNeedsEventMaskBit56) {
  bt_test::Bt bt(chip);
  const AirLink l = link_of(chip, 1, kDh3);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  peer.nak_next(100000);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "bit 56 set" : "bit 56 clear");
    EXPECT_EQ(bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00,
                                     static_cast<uint8_t>(round)}),
              (std::vector<Bytes>{bt_test::cc(0x0C01, {0x00})}));
    host_sends(bt, bt_air_test::l2cap(60), 30, 2);
    chip.run_for(50 * kMs);
    bt.host.events.clear();
    ASSERT_TRUE(bt.host.command({0x5F, 0x0C, 0x03, 0x01, 0x00, 0x00}));
    chip.run_for(50 * kMs);
    std::vector<Bytes> want = {{0x0F, 0x04, 0x00, 0x01, 0x5F, 0x0C}};
    if (round) want.push_back({0x39, 0x02, 0x01, 0x00});
    want.push_back({0x13, 0x05, 0x01, 0x01, 0x00, 0x02, 0x00});
    EXPECT_EQ(events_of(bt, {0x0F, 0x11, 0x13, 0x39}), want);
  }
  EXPECT_TRUE(peer.l2cap_received().empty());
}

// Three links, each with a packet acknowledged while the host is slow to take
// events (two of the small event buffers still in use): the three counts wait
// and leave in one event of length 13 with n = 3.
FW_TEST(AclAirHci, ThreeLinksCompleteInOneEvent) {
  bt_test::Bt bt(chip);
  const uint16_t handles[] = {1, 2, 3};
  std::vector<AirLink> links;
  std::vector<std::unique_ptr<sim::BtPeerDevice>> peers;
  for (uint16_t h : handles) {
    links.push_back(link_of(chip, h, kDh3));
    ASSERT_NE(links.back().conn, nullptr);
  }
  for (const AirLink& l : links)
    peers.push_back(std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), slave_of(l)));
  static std::vector<uint8_t*> held;
  on_task(chip, [] {
    for (int i = 0; i < 2; ++i) held.push_back(BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_SMALL]));
  });
  bt.host.events.clear();
  for (uint16_t h : handles) {
    const Bytes l2 = bt_air_test::l2cap(20);
    ASSERT_TRUE(bt.host.acl(hci_acl(h, 2, l2, 0, l2.size())));
  }
  chip.run_until(
      [&] {
        for (const auto& p : peers)
          if (p->l2cap_received().empty()) return false;
        return true;
      },
      500 * kMs);
  for (const auto& p : peers) EXPECT_EQ(p->l2cap_received().size(), 1u);
  chip.run_for(100 * kMs);
  EXPECT_TRUE(events_of(bt, {0x13}).empty()) << "reported while the host was slow";
  on_task(chip, [] {
    for (uint8_t* b : held) BT_BufFree(b);
    held.clear();
  });
  chip.run_for(100 * kMs);
  EXPECT_EQ(events_of(bt, {0x13}),
            (std::vector<Bytes>{{0x13, 13, 3, 0x01, 0x00, 1, 0, 0x02, 0x00, 1, 0, 0x03, 0x00, 1, 0}}));
}
