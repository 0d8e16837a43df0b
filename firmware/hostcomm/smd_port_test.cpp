// Ports through the application processor peer: the handshake, packets both
// ways, full FIFOs, notify events and a corrupted header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "msg_capture.h"
#include "peer_smem_layout.h"
#include "smd.h"
#include "smd_internal.h"
#include "smem.h"

namespace {

struct PortLog {
  std::vector<int> events;
  smdl_handle_type handle = nullptr;
};
PortLog g_log;

void record(smdl_handle_type, smdl_event_type ev, void* data) {
  static_cast<PortLog*>(data)->events.push_back(ev);
}

void start_smd() {
  smem_init();
  smd_init();
}

void open_fw_port(const char* name, uint32_t fifo = 1024, uint32_t flags = 0) {
  g_log.handle = smdl_open(name, SMD_APPS_PYXA, flags, fifo, record, &g_log);
}

std::vector<uint8_t> pattern(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

}  // namespace

FW_TEST(SmdlPort, FirmwareOpensFirstThenPeerOpensEventsInOrder) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_A");
  });
  chip.run_until_idle();
  ASSERT_NE(g_log.handle, nullptr);
  EXPECT_TRUE(apps.channel_exists("TEST_A", 6));
  EXPECT_TRUE(g_log.events.empty());
  int p = apps.open_port("TEST_A", 6, 1024);
  chip.run_until_idle();
  EXPECT_TRUE(apps.port_open(p));
  EXPECT_EQ(g_log.events, (std::vector<int>{1, 5, 7, 6}));
  // The entry the firmware made: the name NUL-padded to 20 bytes, its index, the
  // type word (packet flow 2, edge 6) and one reference, the peer's added.
  const uint8_t* e = apps.find_item(sim::smem::kChannelTable) + apps.channel_index(p) * 32;
  std::vector<uint8_t> name(e, e + 20), want(20, 0);
  std::memcpy(want.data(), "TEST_A", 6);
  EXPECT_EQ(name, want);
  EXPECT_EQ(sim::smem::ld32(e + 20), apps.channel_index(p));
  EXPECT_EQ(sim::smem::ld32(e + 24), 2u << 8 | 6);
  EXPECT_EQ(sim::smem::ld32(e + 28), 2u);
  // The application processor (host 0) is told on processor 4's interrupt 2: bit 4 + 2.
  EXPECT_NE(apps.interrupts_taken() & (1u << 6), 0u);
}

FW_TEST(SmdlPort, PeerCreatesFirstThenFirmwareOpensSameChannel) {
  sim::SmemPeer* apps = nullptr;
  apps = &hostcomm_test::boot(chip, [] { start_smd(); });
  chip.run_until_idle();
  int p = apps->open_port("TEST_B", 6, 2048);
  chip.run_until_idle();
  hostcomm_test::on_core(chip, [] { open_fw_port("TEST_B", 2048); });
  ASSERT_NE(g_log.handle, nullptr);
  EXPECT_TRUE(apps->port_open(p));
  EXPECT_EQ(g_log.events, (std::vector<int>{1, 5, 7, 6}));
  // One channel, two openers; entry 0 of the table is never taken.
  EXPECT_NE(apps->channel_index(p), 0u);
  EXPECT_EQ(g_log.handle->port_id & 0xff, apps->channel_index(p));
  // A name of the full 20 bytes (no NUL in the entry) is the same channel too.
  int q = apps->open_port("TWENTY_CHARACTERS_AB", 6, 2048);
  chip.run_until_idle();
  hostcomm_test::on_core(chip, [] { open_fw_port("TWENTY_CHARACTERS_AB", 2048); });
  ASSERT_NE(g_log.handle, nullptr);
  EXPECT_TRUE(apps->port_open(q));
  EXPECT_EQ(g_log.handle->port_id & 0xff, apps->channel_index(q));
}

// The 19 edges and their two hosts; the remote host is the one that is not this
// processor (host 4), none for edges without it.
TEST(SmdEdges, HostsOfEveryEdge) {
  constexpr uint32_t kHosts[19][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 4},
                                      {1, 4}, {2, 4}, {3, 4}, {0, 5}, {1, 5}, {2, 5}, {3, 5},
                                      {4, 5}, {0, 6}, {1, 6}, {2, 6}, {4, 6}};
  for (uint32_t edge = 0; edge < 19; ++edge) {
    SCOPED_TRACE(edge);
    EXPECT_EQ(smd_edge_host(edge, 0), kHosts[edge][0]);
    EXPECT_EQ(smd_edge_host(edge, 1), kHosts[edge][1]);
    const uint32_t remote = kHosts[edge][0] == 4   ? kHosts[edge][1]
                            : kHosts[edge][1] == 4 ? kHosts[edge][0]
                                                   : SMEM_INVALID_HOST;
    EXPECT_EQ(smd_edge_remote(edge), remote);
  }
  EXPECT_EQ(smd_edge_remote(19), SMEM_INVALID_HOST);
  // No channel is found on an edge without this processor, nor before the start-up.
  EXPECT_EQ(smdi_find_channel("TEST_A", 0), -1);
  EXPECT_EQ(smdi_find_channel("TEST_A", 6), -1);
}

// A peer that set another packet-channel protocol version stops the start-up.
FW_TEST(SmdlPort, AnotherProtocolVersionIsFatalAtStart) {
  hostcomm_test::boot(chip, [] {
    hostcomm_test::apps_peer()->set_version(107, 0x10000);
    start_smd();
  });
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "smd_init: SMD protocol version (%d) does not match");
  EXPECT_EQ(chip.halt().args[0], 0x20000u);
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}

// Around low-power modes the incoming interrupt of a host is switched off: what the
// peer sends meanwhile waits, and is served as soon as it is switched on again. A
// host above 6 is refused (-2), and so is any host before the start-up (-3).
FW_TEST(SmdlPort, HostInterruptOffHoldsThePeersPacketUntilOnAgain) {
  static int32_t before_start[2];
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    before_start[0] = smd_host_intr_disable(0);
    before_start[1] = smd_host_intr_enable(0);
    start_smd();
    open_fw_port("TEST_I", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_I", 6, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  EXPECT_EQ(before_start[0], -3);
  EXPECT_EQ(before_start[1], -3);
  int32_t r[4] = {};
  hostcomm_test::on_core(chip, [&] {
    r[0] = smd_host_intr_disable(7);
    r[1] = smd_host_intr_enable(7);
    r[2] = smd_host_intr_disable(0);
    r[3] = smd_host_intr_disable(0);  // already off: nothing more
  });
  EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{-2, -2, 0, 0}));
  g_log.events.clear();
  ASSERT_TRUE(apps.write_packet(p, "hold", 4));
  chip.run_until_idle();
  EXPECT_EQ(std::count(g_log.events.begin(), g_log.events.end(), SMDL_EVENT_READ), 0);
  hostcomm_test::on_core(chip, [&] { r[0] = smd_host_intr_enable(0); });
  chip.run_until_idle();
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(std::count(g_log.events.begin(), g_log.events.end(), SMDL_EVENT_READ), 1);
  // On again: the next packet is served at once.
  ASSERT_TRUE(apps.write_packet(p, "next", 4));
  chip.run_until_idle();
  EXPECT_EQ(std::count(g_log.events.begin(), g_log.events.end(), SMDL_EVENT_READ), 2);
}

// The peer's table entry for a channel, its type word (bits 0-7 edge, 8-11 transfer
// flow: 1 streaming, 2 packet, 12-15 protocol) set to `type`; then the firmware opens
// the channel as a packet port. The entry's word afterwards.
uint8_t* PeerEntry(sim::SmemPeer& apps, const char* name, uint32_t type) {
  int idx = apps.channel_entry(name, 6, false, true);
  uint8_t* e = apps.find_item(sim::smem::kChannelTable) + idx * 32;
  sim::smem::st32(e + 24, type);
  return e;
}

// A flow of 0 is taken over by the opener (packet: 2), and the entry counts it.
FW_TEST(SmdlPort, PeerEntryWithoutAFlowTakesTheOpenersFlow) {
  sim::SmemPeer* apps = &hostcomm_test::boot(chip, [] { start_smd(); });
  chip.run_until_idle();
  uint8_t* e = PeerEntry(*apps, "TEST_F", 6);
  hostcomm_test::on_core(chip, [] { open_fw_port("TEST_F", 1024); });
  ASSERT_FALSE(chip.core().halted());
  ASSERT_NE(g_log.handle, nullptr);
  EXPECT_EQ(sim::smem::ld32(e + 24), 2u << 8 | 6);
  EXPECT_EQ(sim::smem::ld32(e + 28), 2u);  // the peer and the firmware
}

// The same name and edge with another flow, or with a protocol, is a mismatch.
void ExpectMismatch(sim::Chip& chip, uint32_t type) {
  sim::SmemPeer* apps = &hostcomm_test::boot(chip, [] { start_smd(); });
  chip.run_until_idle();
  PeerEntry(*apps, "TEST_P", type);
  hostcomm_test::work().push_back([] { open_fw_port("TEST_P", 1024); });
  chip.interrupts().pulse(hostcomm_test::kWorkLine);
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "smdi_alloc_channel_info: channel %d protocol mismatch");
  EXPECT_EQ(chip.halt().args[0], 6u);  // the one parameter: the edge; the other two are 0
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}
FW_TEST(SmdlPort, PeerEntryOfTheStreamingFlowIsAMismatch) { ExpectMismatch(chip, 1u << 8 | 6); }
FW_TEST(SmdlPort, PeerEntryWithAProtocolIsAMismatch) { ExpectMismatch(chip, 1u << 12 | 2u << 8 | 6); }

// FIFO sizes at the bounds: an odd multiple of 32 and the largest, 0x20000.
FW_TEST(SmdlPort, FifoSizesAtTheirBoundsOpen) {
  static smdl_handle_type h[2];
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    h[0] = smdl_open("TEST_S1", SMD_APPS_PYXA, 0, 1056, record, &g_log);
    h[1] = smdl_open("TEST_S2", SMD_APPS_PYXA, 0, 0x20000, record, &g_log);
  });
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted());
  ASSERT_NE(h[0], nullptr);
  ASSERT_NE(h[1], nullptr);
  int p1 = apps.open_port("TEST_S1", 6, 1056);
  int p2 = apps.open_port("TEST_S2", 6, 0x20000);
  chip.run_until_idle();
  EXPECT_TRUE(apps.port_open(p1));
  EXPECT_TRUE(apps.port_open(p2));
}

FW_TEST(SmdlPort, PacketsBothWaysSmallAndFifoSized) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_C", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_C", 6, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  for (uint32_t len : {20u, 1000u}) {  // 1000 = FIFO size - 4 - header
    std::vector<uint8_t> out = pattern(len, 3);
    g_log.events.clear();
    ASSERT_TRUE(apps.write_packet(p, out.data(), len));
    chip.run_until_idle();
    EXPECT_EQ(g_log.events, (std::vector<int>{2}));
    std::vector<uint8_t> got(1024);
    int32_t n = -9;
    hostcomm_test::on_core(chip, [&] {
      n = smdl_rx_peek(g_log.handle);
      ASSERT_EQ(n, static_cast<int32_t>(len));
      n = smdl_read(g_log.handle, 1024, got.data(), 0);
    });
    ASSERT_EQ(n, static_cast<int32_t>(len));
    got.resize(len);
    EXPECT_EQ(got, out);

    std::vector<uint8_t> back = pattern(len, 9);
    hostcomm_test::on_core(chip, [&] { n = smdl_write(g_log.handle, len, back.data(), 0); });
    EXPECT_EQ(n, static_cast<int32_t>(len));
    auto pkts = apps.read_packets(p);
    ASSERT_EQ(pkts.size(), 1u);
    EXPECT_EQ(pkts[0], back);
  }
  // One byte more than fits an empty FIFO can never be written.
  int32_t n = 0;
  std::vector<uint8_t> big(1001);
  hostcomm_test::on_core(chip, [&] { n = smdl_write(g_log.handle, 1001, big.data(), 0); });
  EXPECT_EQ(n, -1);
  // Nor can a length whose header sum wraps 32 bits; nothing reaches the peer.
  for (uint32_t huge : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFECu}) {
    hostcomm_test::on_core(chip, [&] { n = smdl_write(g_log.handle, huge, big.data(), 0); });
    EXPECT_EQ(n, -1) << huge;
  }
  EXPECT_TRUE(apps.read_packets(p).empty());
}

FW_TEST(SmdlPort, FullFifoRefusesWriteThenSignalsRoom) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_D", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_D", 6, 1024);
  chip.run_until_idle();
  std::vector<uint8_t> pkt = pattern(600, 1);
  int32_t first = 0, second = 0;
  g_log.events.clear();
  hostcomm_test::on_core(chip, [&] {
    first = smdl_write(g_log.handle, 600, pkt.data(), 0);
    second = smdl_write(g_log.handle, 600, pkt.data(), 0);
  });
  EXPECT_EQ(first, 600);
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(g_log.events.empty());
  EXPECT_EQ(apps.read_packets(p).size(), 1u);
  chip.run_until_idle();
  EXPECT_EQ(g_log.events, (std::vector<int>{3}));
  hostcomm_test::on_core(chip, [&] { second = smdl_write(g_log.handle, 600, pkt.data(), 0); });
  EXPECT_EQ(second, 600);
}

// The peer writes a packet only where its header fits as well: an empty packet
// into fewer free bytes than a header would run over the unread packet.
FW_TEST(SmdlPort, PeerWritesNoPacketWhoseHeaderDoesNotFit) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_H", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_H", 6, 1024);
  chip.run_until_idle();
  std::vector<uint8_t> out = pattern(990, 5);  // leaves 10 of the 1020 usable bytes
  ASSERT_TRUE(apps.write_packet(p, out.data(), 990, false));
  EXPECT_FALSE(apps.write_packet(p, out.data(), 0));
  std::vector<uint8_t> got(1024);
  int32_t n = -9;
  hostcomm_test::on_core(chip, [&] { n = smdl_read(g_log.handle, 1024, got.data(), 0); });
  ASSERT_EQ(n, 990);
  got.resize(990);
  EXPECT_EQ(got, out);
}

// A peer with a partition that opens a channel first makes its FIFOs there, even
// where a legacy item of the same number exists (the firmware's legacy aliases of
// other channels): the firmware reads what the peer wrote.
FW_TEST(SmdlPort, PeerOpeningFirstKeepsToItsPartitionBesideLegacyItems) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] { start_smd(); });
  chip.run_until_idle();
  int first = apps.open_port("TEST_I", 6, 1024);
  ASSERT_GE(first, 0);
  uint32_t next = apps.channel_index(first) + 1;  // the number the next channel gets
  uint8_t* alias = apps.alloc_item(sim::smem::kChannelFifoBase + next, 2 * 1024, true);
  ASSERT_NE(alias, nullptr);
  int p = apps.open_port("TEST_J", 6, 1024);
  ASSERT_EQ(apps.channel_index(p), next);
  chip.run_until_idle();
  hostcomm_test::on_core(chip, [] { open_fw_port("TEST_J", 1024); });
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  std::vector<uint8_t> out = pattern(40, 7);
  ASSERT_TRUE(apps.write_packet(p, out.data(), 40));
  chip.run_until_idle();
  std::vector<uint8_t> got(64);
  int32_t n = -9;
  hostcomm_test::on_core(chip, [&] { n = smdl_read(g_log.handle, 64, got.data(), 0); });
  ASSERT_EQ(n, 40);
  got.resize(40);
  EXPECT_EQ(got, out);
}

FW_TEST(SmdlPort, ShortBufferReadReportsTruncationAndDropsRest) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_E", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_E", 6, 1024);
  chip.run_until_idle();
  std::vector<uint8_t> a = pattern(100, 5), b = pattern(10, 77);
  apps.write_packet(p, a.data(), 100);
  apps.write_packet(p, b.data(), 10);
  apps.write_packet(p, nullptr, 0);
  chip.run_until_idle();
  std::vector<uint8_t> buf(40);
  int32_t n1 = 0, n2 = 0, n_empty = -9, n_none = -9;
  smdl_read_info cut{}, empty{}, none{true, 1, 1};
  std::vector<uint8_t> second(10);
  hostcomm_test::on_core(chip, [&] {
    n1 = smdl_read_ex(g_log.handle, 40, buf.data(), 0, &cut);
    n2 = smdl_read(g_log.handle, 10, second.data(), 0);
    n_empty = smdl_read_ex(g_log.handle, 10, second.data(), 0, &empty);
    n_none = smdl_read_ex(g_log.handle, 10, second.data(), 0, &none);
  });
  // The truncated read says so, with the bytes it gave and the packet's length.
  EXPECT_EQ(n1, SMDL_READ_TRUNCATED);
  EXPECT_TRUE(cut.taken);
  EXPECT_EQ(cut.copied, 40u);
  EXPECT_EQ(cut.length, 100u);
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 40), buf);
  EXPECT_EQ(n2, 10);
  EXPECT_EQ(second, b);
  // An empty packet is taken (0 bytes); with nothing left nothing is.
  EXPECT_EQ(n_empty, 0);
  EXPECT_TRUE(empty.taken);
  EXPECT_EQ(empty.length, 0u);
  EXPECT_EQ(n_none, 0);
  EXPECT_FALSE(none.taken);
}

FW_TEST(SmdlPort, OversizePacketIsCutAndOnlyItsRestSkipped) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_G", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_G", 6, 1024);
  chip.run_until_idle();
  // A header claiming 3000 bytes on a 1024-byte FIFO, its bytes sent as room
  // frees up, then an ordinary packet.
  std::vector<uint8_t> big = pattern(3000, 9), small = pattern(10, 200);
  std::vector<uint8_t> raw(20, 0);
  sim::smem::st32(raw.data(), 3000);
  raw.insert(raw.end(), big.begin(), big.end());
  std::vector<std::vector<uint8_t>> got;
  std::vector<uint8_t> buf(1024);
  auto read_all = [&] {
    hostcomm_test::on_core(chip, [&] {
      for (int32_t n; (n = smdl_read(g_log.handle, 1024, buf.data(), 0)) > 0;)
        got.emplace_back(buf.begin(), buf.begin() + n);
    });
  };
  uint32_t sent = 0;
  for (int round = 0; round < 10 && sent < raw.size(); round++) {
    sent += apps.write_raw(p, raw.data() + sent, static_cast<uint32_t>(raw.size()) - sent);
    read_all();
  }
  ASSERT_EQ(sent, raw.size());
  ASSERT_TRUE(apps.write_packet(p, small.data(), 10));
  read_all();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::vector<uint8_t>(big.begin(), big.begin() + 1020));  // cut to what one FIFO holds
  EXPECT_EQ(got[1], small);
}

FW_TEST(SmdlPort, PeerCorruptedIndexIsRefusedNotFollowed) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    msg_capture_start();
    start_smd();
    open_fw_port("TEST_F", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_F", 6, 1024);
  chip.run_until_idle();
  apps.poke_write_index(p, 0x12345);
  chip.run_until_idle();
  int32_t peek = 0, n = 0;
  std::vector<uint8_t> buf(64);
  hostcomm_test::on_core(chip, [&] {
    peek = smdl_rx_peek(g_log.handle);
    n = smdl_read(g_log.handle, 64, buf.data(), 0);
  });
  EXPECT_EQ(peek, -1);
  EXPECT_EQ(n, -1);
  EXPECT_FALSE(chip.halt_seen());
  const msg_capture_entry m = msg_capture_recent(0);
  EXPECT_NE(std::string(m.text).find("Invalid index 12345"), std::string::npos);
}

FW_TEST(SmdlPort, PeerStateOutsideTheSevenStatesIsFatalWhenNextCompared) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_H", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_H", 6, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  apps.poke_state(p, 7);
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
  apps.poke_state(p, 2);
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Invalid stream state for port 0x%08x : %d");
  EXPECT_EQ(chip.halt().args[1], 7u);
}

// The readers' way through a port: every packet is seen and taken in order, an
// empty one and one longer than the FIFO included, and a packet still arriving
// is neither seen nor taken.
FW_TEST(SmdlPort, NextAndTakeSeeEveryPacketInOrder) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_N", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_N", 6, 1024);
  chip.run_until_idle();
  struct Seen {
    int32_t next;
    uint32_t length;
    int32_t take;
    smdl_read_info info;
    std::vector<uint8_t> bytes;
  };
  std::vector<Seen> seen;
  // Each pass: what the head shows, then a take into 16 bytes (none for an
  // oversize packet, which the reader drops).
  auto pass = [&] {
    hostcomm_test::on_core(chip, [&] {
      for (;;) {
        Seen s{};
        s.next = smdl_rx_next(g_log.handle, 0, &s.length);
        if (s.next <= 0) {
          s.take = smdl_rx_take(g_log.handle, nullptr, 0, &s.info);
          seen.push_back(s);
          return;
        }
        s.bytes.resize(16);
        s.take = s.length > 16 ? smdl_rx_take(g_log.handle, nullptr, 0, &s.info)
                               : smdl_rx_take(g_log.handle, s.bytes.data(), 16, &s.info);
        s.bytes.resize(s.info.copied);
        seen.push_back(s);
      }
    });
  };
  std::vector<uint8_t> a = pattern(5, 1), b = pattern(16, 2), c = pattern(3, 3);
  apps.write_packet(p, nullptr, 0);
  apps.write_packet(p, a.data(), 5);
  apps.write_packet(p, nullptr, 0);
  apps.write_packet(p, b.data(), 16);
  // A header claiming 3000 bytes, its first 900 bytes: not whole yet.
  std::vector<uint8_t> raw(20, 0);
  sim::smem::st32(raw.data(), 3000);
  std::vector<uint8_t> big = pattern(3000, 4);
  raw.insert(raw.end(), big.begin(), big.end());
  uint32_t sent = apps.write_raw(p, raw.data(), 20 + 900);
  chip.run_until_idle();
  pass();
  const struct {
    int32_t next;
    uint32_t length;
    int32_t take;
    bool taken;
    std::vector<uint8_t> bytes;
  } kFirst[] = {{1, 0, 1, true, {}},
                {1, 5, 1, true, a},
                {1, 0, 1, true, {}},
                {1, 16, 1, true, b},
                {0, 0, 0, false, {}}};
  ASSERT_EQ(seen.size(), std::size(kFirst));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].next, kFirst[i].next);
    EXPECT_EQ(seen[i].length, kFirst[i].length);
    EXPECT_EQ(seen[i].take, kFirst[i].take);
    EXPECT_EQ(seen[i].info.taken, kFirst[i].taken);
    EXPECT_EQ(seen[i].bytes, kFirst[i].bytes);
  }
  // The rest of the long packet, then one more: the long one is seen cut to
  // what one FIFO holds and dropped, and the one behind it comes out whole.
  seen.clear();
  for (int round = 0; round < 10 && sent < raw.size(); round++) {
    pass();
    sent += apps.write_raw(p, raw.data() + sent, static_cast<uint32_t>(raw.size()) - sent);
    chip.run_until_idle();
  }
  ASSERT_EQ(sent, raw.size());
  apps.write_packet(p, c.data(), 3);
  chip.run_until_idle();
  pass();
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> packets;
  for (const Seen& s : seen)
    if (s.next > 0) packets.emplace_back(s.length, s.bytes);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].first, 1020u);
  EXPECT_TRUE(packets[0].second.empty());
  EXPECT_EQ(packets[1], std::make_pair(3u, c));
  hostcomm_test::on_core(chip, [&] {
    uint32_t len = 7;
    EXPECT_EQ(smdl_rx_next(nullptr, 0, &len), -1);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(smdl_rx_take(nullptr, nullptr, 0, nullptr), -1);
  });
}

// The port calls at their bounds: the write room's 21-byte floor, a vector write
// that fills the FIFO exactly, a long packet scattered into pieces over two calls
// (the piece filled by the first call is not written again), a streaming read of
// nothing, and the refusals of bad arguments.
FW_TEST(SmdlPort, CallsAtTheirBounds) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_K", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_K", 6, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  std::vector<uint8_t> a = pattern(979, 1), b = pattern(600, 2), c = pattern(400, 3);
  int32_t room[3] = {}, one = 0, full = 0;
  hostcomm_test::on_core(chip, [&] {
    room[0] = smdl_tx_peek(g_log.handle);
    smdl_write(g_log.handle, 979, a.data(), 0);  // 979 + 20 of the 1020 usable bytes: 21 left
    room[1] = smdl_tx_peek(g_log.handle);
    one = smdl_write(g_log.handle, 1, a.data(), 0);
    room[2] = smdl_tx_peek(g_log.handle);
  });
  EXPECT_EQ(room[0], 1000);
  EXPECT_EQ(room[1], 1) << "21 free bytes hold a 1-byte packet";
  EXPECT_EQ(one, 1);
  EXPECT_EQ(room[2], 0) << "a full FIFO has no room, it is no error";
  EXPECT_EQ(apps.read_packets(p).size(), 2u);
  chip.run_until_idle();
  smdl_iovec_type second{nullptr, 400, c.data()}, first{&second, 600, b.data()};
  hostcomm_test::on_core(chip, [&] { full = smdl_writev(g_log.handle, &first, 0); });
  EXPECT_EQ(full, 1000) << "a packet of 1000 bytes and its header fill the 1020 bytes exactly";
  auto back = apps.read_packets(p);
  ASSERT_EQ(back.size(), 1u);
  b.insert(b.end(), c.begin(), c.end());
  EXPECT_EQ(back[0], b);

  // A 300-byte packet arriving in two parts, read into pieces of 100 and 250.
  std::vector<uint8_t> big = pattern(300, 7), raw(20, 0);
  sim::smem::st32(raw.data(), 300);
  raw.insert(raw.end(), big.begin(), big.begin() + 150);
  ASSERT_EQ(apps.write_raw(p, raw.data(), static_cast<uint32_t>(raw.size())), raw.size());
  chip.run_until_idle();
  std::vector<uint8_t> p1(100, 0xEE), p2(250, 0xEE);
  smdl_iovec_type v2{nullptr, 250, p2.data()}, v1{&v2, 100, p1.data()};
  int32_t part = 0, whole = 0;
  hostcomm_test::on_core(chip, [&] { part = smdl_readv(g_log.handle, &v1, SMDL_READ_FLAGS_LONG); });
  EXPECT_EQ(static_cast<uint32_t>(part), 0x80000000u);
  std::fill(p1.begin(), p1.end(), 0xEE);  // whatever the second call writes here is wrong
  ASSERT_EQ(apps.write_raw(p, big.data() + 150, 150), 150u);
  chip.run_until_idle();
  hostcomm_test::on_core(chip, [&] { whole = smdl_readv(g_log.handle, &v1, SMDL_READ_FLAGS_LONG); });
  EXPECT_EQ(whole, 300);
  EXPECT_EQ(p1, std::vector<uint8_t>(100, 0xEE));
  std::vector<uint8_t> rest(big.begin() + 100, big.end());
  rest.resize(250, 0xEE);  // the piece is longer than the packet's rest
  EXPECT_EQ(p2, rest);

  // Bad arguments are refused with -1; a signal of this side can be set.
  struct Call {
    const char* what;
    std::function<int32_t()> call;
    int32_t result;
  };
  smdl_iovec_type none{nullptr, 1, p1.data()};
  const Call calls[] = {
      {"readv without a handle", [&] { return smdl_readv(nullptr, &none, 0); }, -1},
      {"signal without a handle", [] { return smdl_signal_set(nullptr, SMDL_SIG_RI, 1); }, -1},
      {"signal 4", [] { return smdl_signal_set(g_log.handle, 4, 1); }, -1},
      {"signal value 2", [] { return smdl_signal_set(g_log.handle, SMDL_SIG_RI, 2); }, -1},
      {"RI set", [] { return smdl_signal_set(g_log.handle, SMDL_SIG_RI, 1); }, 0},
      {"tx room without a handle", [] { return smdl_tx_peek(nullptr); }, -1},
  };
  for (const Call& k : calls) {
    int32_t r = -9;
    hostcomm_test::on_core(chip, [&] { r = k.call(); });
    EXPECT_EQ(r, k.result) << k.what;
  }
  EXPECT_EQ(apps.remote_signal(p, SMDL_SIG_RI), 1u);
}

// A streaming port with nothing to read answers 0, not an error.
FW_TEST(SmdlPort, StreamingReadOfNothingIsZero) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_L", 1024, SMDL_OPEN_FLAGS_MODE_STREAMING);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_L", 6, 1024, true);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  std::vector<uint8_t> buf(16);
  int32_t empty = -9, got = -9;
  hostcomm_test::on_core(chip, [&] { empty = smdl_read(g_log.handle, 16, buf.data(), 0); });
  EXPECT_EQ(empty, 0);
  ASSERT_TRUE(apps.write_packet(p, "abc"));
  chip.run_until_idle();
  hostcomm_test::on_core(chip, [&] { got = smdl_read(g_log.handle, 16, buf.data(), 0); });
  EXPECT_EQ(got, 3);
  // A write index outside the FIFO is refused in streaming mode too.
  apps.poke_write_index(p, 0x12345);
  chip.run_until_idle();
  int32_t peek = -9;
  hostcomm_test::on_core(chip, [&] {
    peek = smdl_rx_peek(g_log.handle);
    got = smdl_read(g_log.handle, 16, buf.data(), 0);
  });
  EXPECT_EQ(peek, -1);
  EXPECT_EQ(got, -1);
  EXPECT_FALSE(chip.halt_seen());
}

// A restart finds this processor's half of a channel as the stopped firmware left
// it (opened, its signals set): the start-up returns it to closed before any port
// is opened again.
FW_TEST(SmdlPort, StartUpClosesTheHalvesAStoppedFirmwareLeftOpen) {
  auto peer = std::make_unique<sim::SmemPeer>(0);
  sim::SmemPeer& apps = *peer;
  chip.add_peer(std::move(peer));
  apps.lay_out(true);
  apps.set_version(107, 0x20000);
  hostcomm_test::apps_peer() = &apps;
  const int p = apps.open_port("TEST_R", 6, 1024);
  apps.poke_remote_state(p, 2);  // opened
  ASSERT_EQ(apps.remote_state(p), 2u);
  hostcomm_test::scenario() = [] { start_smd(); };
  hostcomm_test::boot_kernel(chip);
  chip.run_until_idle();
  EXPECT_EQ(apps.remote_state(p), 0u);
  for (uint32_t sig : {SMDL_SIG_DSR, SMDL_SIG_CTS, SMDL_SIG_CD}) EXPECT_EQ(apps.remote_signal(p, sig), 0u) << sig;
}

// Each peer signal change gives its event; DSR coming back on an opened port is
// an open again. A write refused while the peer's CTS is clear is signalled
// writable when CTS returns.
FW_TEST(SmdlPort, PeerSignalsGiveTheirEventsAndCtsResumesARefusedWrite) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_S", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_S", 6, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  struct Step {
    uint32_t signal, value;
    std::vector<int> events;
  } steps[] = {{2, 0, {7}}, {3, 1, {8}}, {0, 0, {5}}, {0, 1, {1, 5}}, {1, 0, {6}}};
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.signal << " " << s.value);
    g_log.events.clear();
    apps.set_signal(p, s.signal, s.value);
    chip.run_until_idle();
    EXPECT_EQ(g_log.events, s.events);
  }
  // CTS is clear now: nothing may be written.
  int32_t wrote = 9, room = 9;
  const uint8_t b[4] = {1, 2, 3, 4};
  hostcomm_test::on_core(chip, [&] {
    room = smdl_tx_peek(g_log.handle);
    wrote = smdl_write(g_log.handle, 4, b, 0);
  });
  EXPECT_EQ(room, 0);
  EXPECT_EQ(wrote, 0);
  // Another signal's change does not make the port writable.
  g_log.events.clear();
  apps.set_signal(p, 3, 0);
  chip.run_until_idle();
  EXPECT_EQ(g_log.events, (std::vector<int>{8}));
  g_log.events.clear();
  apps.set_signal(p, 1, 1);
  chip.run_until_idle();
  EXPECT_EQ(g_log.events, (std::vector<int>{6, 3}));
  hostcomm_test::on_core(chip, [&] { wrote = smdl_write(g_log.handle, 4, b, 0); });
  EXPECT_EQ(wrote, 4);
  auto pkts = apps.read_packets(p);
  ASSERT_EQ(pkts.size(), 1u);
  EXPECT_EQ(pkts[0], (std::vector<uint8_t>{1, 2, 3, 4}));
}

// A channel the peer made with another FIFO size cannot be opened with this one.
FW_TEST(SmdlPort, OpeningWithAnotherFifoSizeThanThePeersIsFatal) {
  sim::SmemPeer* apps = &hostcomm_test::boot(chip, [] { start_smd(); });
  chip.run_until_idle();
  int p = apps->open_port("TEST_M", 6, 2048);
  chip.run_until_idle();
  hostcomm_test::work().push_back([] { open_fw_port("TEST_M", 1024); });
  chip.interrupts().pulse(hostcomm_test::kWorkLine);
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "SMDL Open size mismatch on port %d. Requested 0x%x Existing 0x%x");
  EXPECT_EQ(chip.halt().args[0], apps->channel_index(p));
  EXPECT_EQ(chip.halt().args[1], 1024u);
  EXPECT_EQ(chip.halt().args[2], 2048u);
}

// A vector write that does not fit now waits (0) while it could fit an empty FIFO
// (1000 bytes and the header in 1020); one byte more never can (-1).
FW_TEST(SmdlPort, VectorWriteWaitsForRoomUnlessItCanNeverFit) {
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    start_smd();
    open_fw_port("TEST_V", 1024);
  });
  chip.run_until_idle();
  int p = apps.open_port("TEST_V", 6, 1024);
  chip.run_until_idle();
  ASSERT_TRUE(apps.port_open(p));
  static std::vector<uint8_t> data(1001, 0x5A);
  int32_t first = 9, fits_later = 9, never = 9, never_empty = 9;
  hostcomm_test::on_core(chip, [&] {
    smdl_iovec_type v{nullptr, 100, data.data()};
    first = smdl_writev(g_log.handle, &v, 0);
    v.length = 1000;
    fits_later = smdl_writev(g_log.handle, &v, 0);
    v.length = 1001;
    never = smdl_writev(g_log.handle, &v, 0);
  });
  EXPECT_EQ(first, 100);
  EXPECT_EQ(fits_later, 0);
  EXPECT_EQ(never, -1);
  ASSERT_EQ(apps.read_packets(p).size(), 1u);
  hostcomm_test::on_core(chip, [&] {
    smdl_iovec_type v{nullptr, 1001, data.data()};
    never_empty = smdl_writev(g_log.handle, &v, 0);
    v.length = 1000;
    fits_later = smdl_writev(g_log.handle, &v, 0);
  });
  EXPECT_EQ(never_empty, -1);
  EXPECT_EQ(fits_later, 1000);
}
