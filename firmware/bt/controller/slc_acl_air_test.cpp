// A connected link on the simulated air, through HCI: the link manager's LMP
// PDUs and the host's ACL packets leave in the frame chain's ACL slots (the
// baseband's transmit and receive operations) to a remote device that runs its
// own baseband, clock and hop kernel; its acknowledgements free them and its
// packets come back through receive judgement and the receive chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "llm_lmp_test_support.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "slc_acl.h"
#include "slc_acl_rx.h"
#include "slc_dispatcher.h"
#include "slc_scheduler.h"
#include "pfal_lc_states.h"
#include "sys_util.h"
#include "bt_air_link_test_support.h"
#include "bt_buf.h"
#include "sys_db.h"
#include "sys_wake.h"

using bt_test::Bytes;

namespace {

constexpr uint64_t kMs = bt_test::kMs;
using bt_air_link::kPeerAddr;
constexpr uint8_t kDm1 = 3, kDh3 = 11;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

using bt_air_link::AirLink;
using bt_air_link::master_link;
using bt_air_link::slave_of;

bool wait_code(bt_test::Bt& bt, uint8_t code, uint64_t bound) {
  sim::Chip::current().run_until(
      [&] {
        bt.host.collect();
        return !bt_test::of_code(bt.host.events, code).empty();
      },
      bound);
  return !bt_test::of_code(bt.host.events, code).empty();
}

// A master link with a 339-byte maximum payload and DM1, DH1, DM3 and DH3 allowed.
void dh3_link(LLM_LmProcState& p) {
  p.max_payload = 339;
  p.tx_code = 15;
  p.types_in_use = 0x0C18;
  p.peer_max_slots = p.granted_max_slots = 3;
}

std::string pcap_path(const char* name) { return ::testing::TempDir() + "slc_acl_air_" + name + ".pcap"; }

}  // namespace

// The four remote-information commands on a master link: each LMP request
// leaves in a DM1 with LLID 3 on the link's LT_ADDR, the remote's scripted link
// manager answers over the air, and the host gets the remote's fields; a silent
// remote's clock offset request times out at 30 s. Both directions decode with
// tshark's baseband and LMP dissectors.
FW_TEST(AclAir, LmpTravelsInDm1PacketsToTheRemoteAndItsAnswersReachTheHost) {
  bt_test::Bt bt(chip);
  const AirLink l = master_link(chip, 1);
  ASSERT_NE(l.conn, nullptr);
  const std::string pcap = pcap_path("lmp");
  {
    sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l, pcap));
    sim::BtLmpScript script;
    script.on(37, {38 << 1, 8, 0x34, 0x12, 0x78, 0x56});
    peer.answer_lmp_with(script);
    auto ask = [&](const Bytes& cmd, uint8_t code, uint64_t bound) -> Bytes {
      bt.host.events.clear();
      EXPECT_TRUE(bt.host.command(cmd));
      EXPECT_TRUE(wait_code(bt, code, bound));
      std::vector<Bytes> got = bt_test::of_code(bt.host.events, code);
      return got.empty() ? Bytes{} : got[0];
    };
    EXPECT_EQ(ask({0x1D, 0x04, 0x02, 0x01, 0x00}, 0x0C, 500 * kMs),
              (Bytes{0x0C, 0x08, 0x00, 0x01, 0x00, 8, 0x34, 0x12, 0x78, 0x56}));
    EXPECT_EQ(ask({0x1B, 0x04, 0x02, 0x01, 0x00}, 0x0B, 500 * kMs),
              (Bytes{0x0B, 0x0B, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87}));
    EXPECT_EQ(ask({0x1C, 0x04, 0x03, 0x01, 0x00, 0x02}, 0x23, 500 * kMs),
              (Bytes{0x23, 0x0D, 0x00, 0x01, 0x00, 0x02, 0x02, 0x1F, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ask({0x1F, 0x04, 0x02, 0x01, 0x00}, 0x1C, 500 * kMs), (Bytes{0x1C, 0x05, 0x00, 0x01, 0x00, 0x10, 0x00}));
    script.silent(5);
    peer.answer_lmp_with(script);
    EXPECT_EQ(ask({0x1F, 0x04, 0x02, 0x01, 0x00}, 0x1C, 31000 * kMs),
              (Bytes{0x1C, 0x05, 0x22, 0x01, 0x00, 0x00, 0x00}));

    ASSERT_EQ(peer.lmp_received().size(), 5u);
    EXPECT_EQ(peer.lmp_received()[0], (std::vector<uint8_t>{37 << 1, 7, 0xFF, 0xFF, 0xD3, 0x07}));
    for (const std::vector<uint8_t>& pdu : peer.lmp_received()) EXPECT_EQ(pdu[0] & 1, 0);  // the master's TID
    size_t lmp = 0;
    for (const sim::BtPeerDevice::Heard& h : peer.heard()) {
      if (h.llid != 3) continue;
      ++lmp;
      EXPECT_EQ(h.header.type, kDm1);
      EXPECT_EQ(h.header.lt_addr, l.lt_addr);
      EXPECT_TRUE(h.crc_ok);
    }
    EXPECT_GE(lmp, 5u);
    EXPECT_EQ(peer.hec_errors(), 0u);
  }
  EXPECT_EQ(bt_air_test::run("tshark -r " + pcap + " -Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
  EXPECT_EQ(bt_air_test::run("tshark -r " + pcap + " -Y 'btlmp && btbredr_rf.flags.crc_pass == 1' -T fields "
                             "-e btlmp.opcode.opcode 2>/dev/null | sort -u | tr '\\n' ' '"),
            "127 37 38 39 40 5 6 ");
  EXPECT_TRUE(bt_test::decoded_completes(bt.host).empty());
}

// The main road of a master link with a 339-byte maximum payload and DH3 and DM3
// allowed: the host's 40-byte ACL packet leaves as one DH3 with LLID 2 on the
// link's LT_ADDR; the remote's ACK gives Number Of Completed Packets with the
// handle in two bytes. The remote's L2CAP packet reaches the host whole.
FW_TEST(AclAir, AHostPacketLeavesAsOneDh3AndTheRemotesAckCompletesIt) {
  bt_test::Bt bt(chip);
  const AirLink l = master_link(chip, 1, dh3_link);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  bt.host.events.clear();
  const Bytes packet = bt_test::acl_packet(1, 0x10, 36);  // 40 bytes of L2CAP
  ASSERT_TRUE(bt.host.acl(packet));
  ASSERT_TRUE(wait_code(bt, 0x13, 500 * kMs));
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x13)[0], (Bytes{0x13, 0x05, 0x01, 0x01, 0x00, 0x01, 0x00}));
  ASSERT_EQ(peer.l2cap_received().size(), 1u);
  EXPECT_EQ(peer.l2cap_received()[0], Bytes(packet.begin() + 4, packet.end()));
  size_t dh3 = 0;
  for (const sim::BtPeerDevice::Heard& h : peer.heard()) {
    if (h.header.type != kDh3) continue;
    ++dh3;
    EXPECT_EQ(h.header.lt_addr, l.lt_addr);
    EXPECT_EQ(h.llid, 2);
    EXPECT_EQ(h.payload.size(), 40u);
  }
  EXPECT_EQ(dh3, 1u);

  // The remote's 100-byte L2CAP packet in four DH1s reaches the host in order,
  // the first piece with PB 2, the others with PB 1.
  peer.send_l2cap(bt_air_test::l2cap(100));
  ASSERT_TRUE(bt.host.wait_acl(4, 500 * kMs));
  Bytes got;
  for (size_t i = 0; i < bt.host.acl_in.size(); ++i) {
    const Bytes& p = bt.host.acl_in[i];
    EXPECT_EQ(p[1] >> 4 & 3, i ? 1 : 2);
    EXPECT_EQ((p[0] | (p[1] & 0x0F) << 8), 1);
    got.insert(got.end(), p.begin() + 4, p.end());
  }
  EXPECT_EQ(got, bt_air_test::l2cap(100));
  EXPECT_EQ(peer.duplicates(), 0u);
}

// ARQ and flow through the firmware, one row per remote script: what the remote
// heard of the host's 40-byte packet (its data packets and their SEQNs), what
// reached the host of the remote's 20-byte packet, and what the link counted.
namespace {

struct ArqCase {
  const char* name;
  void (*script)(sim::BtPeerDevice&);
  uint16_t host_bytes, peer_bytes;  // L2CAP packets of the host and of the remote (0: none)
  size_t data_heard;                // the chip's data packets the remote heard
  bool one_seqn;                    // all of them with the same SEQN
  size_t host_packets;              // ACL packets delivered to the host
  size_t remote_packets;            // L2CAP packets the remote put together
  void (*release)(sim::BtPeerDevice&);  // after the first 100 ms, if set
  size_t data_before_release;
};

const ArqCase kArq[] = {
    {"a NAK: the same fragment with its TYPE and SEQN again", [](sim::BtPeerDevice& p) { p.nak_next(1); }, 40, 0, 2,
     true, 0, 1, nullptr, 0},
    {"an ACK: the next packet's SEQN toggles", [](sim::BtPeerDevice&) {}, 80, 0, 2, false, 0, 2, nullptr, 0},
    {"a repeated SEQN: acknowledged and delivered once", [](sim::BtPeerDevice& p) { p.repeat_seqn(); }, 0, 20, 0,
     false, 1, 0, nullptr, 0},
    {"a CRC error: NAKed, nothing delivered, the repeat delivered whole",
     [](sim::BtPeerDevice& p) { p.corrupt_crc_next(1); }, 0, 20, 0, false, 1, 0, nullptr, 0},
    {"a HEC error: NAKed and counted", [](sim::BtPeerDevice& p) { p.corrupt_hec_next(1); }, 0, 20, 0, false, 1, 0,
     nullptr, 0},
    {"a wrong LT_ADDR: NAKed, the repeat delivered", [](sim::BtPeerDevice& p) { p.wrong_lt_addr_next(1); }, 0, 20,
     0, false, 1, 0, nullptr, 0},
    // The first packet goes before the chip heard the remote; after its STOP only
    // POLLs until GO, then the same fragment again.
    {"the remote's FLOW STOP: only NULL and POLL until GO", [](sim::BtPeerDevice& p) { p.stop(); }, 40, 0, 2, true, 0,
     1, [](sim::BtPeerDevice& p) { p.go(); }, 1},
};
size_t g_arq;

bool is_data(const sim::BtPeerDevice::Heard& h) { return h.header.type > 1 && (h.llid == 1 || h.llid == 2); }

void arq_case(sim::Chip& chip) {
  const ArqCase& c = kArq[g_arq];
  bt_test::Bt bt(chip);
  const AirLink l = master_link(chip, 1, dh3_link);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  c.script(peer);
  if (c.host_bytes) {
    // One packet, or two of 40 bytes.
    for (uint16_t sent = 0; sent < c.host_bytes; sent = static_cast<uint16_t>(sent + 40))
      ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, static_cast<uint8_t>(sent), 36)));
  }
  if (c.peer_bytes) peer.send_l2cap(bt_air_test::l2cap(c.peer_bytes));
  chip.run_for(100 * kMs);
  if (c.release) {
    size_t before = 0;
    for (const sim::BtPeerDevice::Heard& h : peer.heard()) before += is_data(h);
    EXPECT_EQ(before, c.data_before_release);
    EXPECT_FALSE(peer.heard().empty());  // polled meanwhile
    c.release(peer);
    chip.run_for(100 * kMs);
  }
  bt.host.collect();
  std::vector<const sim::BtPeerDevice::Heard*> data;
  for (const sim::BtPeerDevice::Heard& h : peer.heard())
    if (is_data(h)) data.push_back(&h);
  EXPECT_EQ(data.size(), c.data_heard);
  if (data.size() > 1) {
    EXPECT_EQ(data[0]->header.seqn == data[1]->header.seqn, c.one_seqn);
    if (c.one_seqn) {
      EXPECT_EQ(data[0]->header.type, data[1]->header.type);
      EXPECT_EQ(data[0]->payload, data[1]->payload);
    }
  }
  EXPECT_EQ(bt.host.acl_in.size(), c.host_packets);
  if (c.host_packets) {
    const Bytes& p = bt.host.acl_in[0];
    EXPECT_EQ(Bytes(p.begin() + 4, p.end()), bt_air_test::l2cap(c.peer_bytes));
  }
  EXPECT_EQ(peer.l2cap_received().size(), c.remote_packets);
  EXPECT_EQ(peer.pending_fragments(), 0u);  // everything the remote sent was acknowledged
  size_t completed = 0;
  for (const Bytes& e : bt_test::of_code(bt.host.events, 0x13)) completed += e[5] | e[6] << 8;
  EXPECT_EQ(completed, c.host_bytes / 40u);
  static uint32_t hec;
  on_task(chip, [] { hec = SLC_aclRxStats.hec_errors; });
  EXPECT_EQ(hec > 0, peer.sent().size() && std::string(c.name).find("HEC") != std::string::npos);
}

}  // namespace

TEST(AclAir, ArqAndFlowFollowTheRemotesScript) {
  for (g_arq = 0; g_arq < sizeof kArq / sizeof kArq[0]; ++g_arq) {
    SCOPED_TRACE(kArq[g_arq].name);
    sim::testing::run_isolated(&arq_case);
  }
}

using bt_air_link::master_of;
using bt_air_link::slave_link;
using bt_air_link::SlaveLink;

// The remote master's polls are answered in the slave slot; its L2CAP packet
// reaches the host, and the host's packet reaches it.
FW_TEST(AclAir, ASlaveAnswersTheMastersPollsAndCarriesDataBothWays) {
  bt_test::Bt bt(chip);
  const SlaveLink l = slave_link(chip);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), master_of(l));
  chip.run_for(50 * kMs);
  const size_t heard = peer.heard().size();
  EXPECT_GT(heard, 5u);  // answers to its polls
  EXPECT_EQ(peer.hec_errors(), 0u);
  peer.send_l2cap(bt_air_test::l2cap(20));
  ASSERT_TRUE(bt.host.wait_acl(1, 200 * kMs));
  EXPECT_EQ(Bytes(bt.host.acl_in[0].begin() + 4, bt.host.acl_in[0].end()), bt_air_test::l2cap(20));
  ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, 0x30, 16)));
  chip.run_until([&] { return !peer.l2cap_received().empty(); }, 200 * kMs);
  ASSERT_EQ(peer.l2cap_received().size(), 1u);
  const Bytes sent = bt_test::acl_packet(1, 0x30, 16);
  EXPECT_EQ(peer.l2cap_received()[0], Bytes(sent.begin() + 4, sent.end()));
}

// The remote master's clock drifts by 20 ppm (10 us, the receiver's uncertainty,
// after half a second): the slave re-aligns to every packet it hears and keeps
// the link for a minute of virtual time; data still reaches the host at the end.
FW_TEST(AclAir, ASlaveKeepsADriftingMasterForAMinute) {
  bt_test::Bt bt(chip);
  const SlaveLink l = slave_link(chip);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice::Config cfg = master_of(l);
  cfg.poll_interval = 4;
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), cfg);
  peer.set_drift_ppm(20);  // from the connection on
  size_t heard = 0;
  for (int second = 0; second < 60; second += 10) {
    chip.run_for(10000 * kMs);
    EXPECT_GT(peer.heard().size(), heard + 100) << "at " << second << " s";
    heard = peer.heard().size();
  }
  EXPECT_EQ(peer.hec_errors(), 0u);
  peer.send_l2cap(bt_air_test::l2cap(20));
  ASSERT_TRUE(bt.host.wait_acl(1, 200 * kMs));
  EXPECT_EQ(Bytes(bt.host.acl_in[0].begin() + 4, bt.host.acl_in[0].end()), bt_air_test::l2cap(20));
}

// Adapted hopping: with the link's current map (what an AFH instant of mode 1
// leaves) on channels 20-39, every packet of the link is on one of them, and the
// remote hopping over the same map hears them all and answers.
FW_TEST(AclAir, AnAdaptedLinkStaysOnItsMapsChannels) {
  bt_test::Bt bt(chip);
  static std::vector<uint8_t> map(10, 0);
  for (uint32_t c = 20; c < 40; ++c) map[c / 8] = static_cast<uint8_t>(map[c / 8] | 1u << (c % 8));
  const AirLink l = master_link(chip, 1, dh3_link);
  ASSERT_NE(l.conn, nullptr);
  static LLM_LmRecord* conn;
  conn = l.conn;
  on_task(chip, [] {
    std::memcpy(conn->afh.map, map.data(), 10);
    conn->afh.current = conn->afh.map;
  });
  sim::BtPeerDevice::Config cfg = slave_of(l);
  cfg.afh_map = map;
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), cfg);
  const size_t before = chip.bt_baseband().sent().size();
  for (uint8_t i = 0; i < 3; ++i) ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, static_cast<uint8_t>(16 * i), 36)));
  chip.run_until([&] { return peer.l2cap_received().size() >= 3; }, 500 * kMs);
  ASSERT_EQ(peer.l2cap_received().size(), 3u);
  peer.send_l2cap(bt_air_test::l2cap(20));
  ASSERT_TRUE(bt.host.wait_acl(1, 200 * kMs));
  const auto& sent = chip.bt_baseband().sent();
  ASSERT_GT(sent.size(), before);
  for (size_t i = before; i < sent.size(); ++i) {
    EXPECT_GE(sent[i].channel, 20u);
    EXPECT_LT(sent[i].channel, 40u);
  }
  EXPECT_EQ(peer.missed(), 0u);
}

// The remote's 300-byte packet in one DH5: the master's next POLL, in the slot
// after the packet's fifth, acknowledges it, so it is never repeated.
FW_TEST(AclAir, ARemotesDh5IsAcknowledgedInTheNextMasterSlot) {
  bt_test::Bt bt(chip);
  const AirLink l = master_link(chip, 1, dh3_link);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice::Config cfg = slave_of(l);
  cfg.tx_type = 15;
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), cfg);
  peer.send_l2cap(bt_air_test::l2cap(300));
  ASSERT_TRUE(bt.host.wait_acl(1, 200 * kMs));
  chip.run_for(60 * kMs);  // more than a poll interval
  bt.host.collect();
  ASSERT_EQ(bt.host.acl_in.size(), 1u);
  EXPECT_EQ(Bytes(bt.host.acl_in[0].begin() + 4, bt.host.acl_in[0].end()), bt_air_test::l2cap(300));
  EXPECT_EQ(peer.pending_fragments(), 0u);
  size_t dh5 = 0;
  for (const sim::btair::Packet& p : peer.sent()) dh5 += p.header.type == 15;
  EXPECT_EQ(dh5, 1u);
  const auto& sent = chip.bt_baseband().sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[1].activity_clock - sent[0].activity_clock, 12u);  // POLL, DH5 (10 ticks), POLL
  EXPECT_EQ(sent[1].arqn, 1);
}

// A link polled in every frame, so the frame chain never skips a frame: the
// host sends three times the controller's buffer count in 40-byte packets,
// within the credits Read Buffer Size gave it, and each new packet waits for
// Number Of Completed Packets to hand a credit back. All of them reach the
// remote, in order, and the completed counts add up to what was sent.
FW_TEST(AclAir, ABusyLinkReturnsTheHostsCreditsAndCarriesEveryPacket) {
  bt_test::Bt bt(chip);
  const std::vector<Bytes> size = bt_test::exchange(bt, {0x05, 0x10, 0x00});
  ASSERT_EQ(size.size(), 1u);
  ASSERT_EQ(size[0].size(), 13u);
  const uint16_t buffers = static_cast<uint16_t>(size[0][9] | size[0][10] << 8);
  ASSERT_GT(buffers, 0u);
  const AirLink l = master_link(chip, 1, [](LLM_LmProcState& p) {
    dh3_link(p);
    p.poll_interval = 2;
  });
  ASSERT_NE(l.conn, nullptr);
  static LLM_LmRecord* conn;
  conn = l.conn;
  on_task(chip, [] { conn->sched.poll_interval = 2; });
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  const size_t total = 3u * buffers;
  size_t sent = 0, completed = 0, seen = 0;
  uint32_t credits = buffers;
  bt.host.events.clear();
  chip.run_until(
      [&] {
        while (credits && sent < total && bt.host.acl(bt_test::acl_packet(1, static_cast<uint8_t>(sent), 36)))
          --credits, ++sent;
        bt.host.collect();
        for (; seen < bt.host.events.size(); ++seen) {
          const Bytes& e = bt.host.events[seen];
          if (e.size() < 3 || e[0] != 0x13) continue;
          for (size_t k = 0; k < e[2] && 3 + 4 * k + 3 < e.size(); ++k) {
            const uint32_t n = e[3 + 4 * k + 2] | e[3 + 4 * k + 3] << 8;
            EXPECT_EQ(e[3 + 4 * k] | e[3 + 4 * k + 1] << 8, 1);
            credits += n;
            completed += n;
          }
        }
        return completed >= total;
      },
      2000 * kMs);
  EXPECT_EQ(sent, total);
  EXPECT_EQ(completed, total);
  ASSERT_EQ(peer.l2cap_received().size(), total);
  for (size_t i = 0; i < total; ++i) {
    const Bytes p = bt_test::acl_packet(1, static_cast<uint8_t>(i), 36);
    EXPECT_EQ(peer.l2cap_received()[i], Bytes(p.begin() + 4, p.end())) << i;
  }
  // The chip sent in every frame: a DH3 and its reply slot, or a POLL's frame,
  // between one of its packets and the next.
  const auto& air = chip.bt_baseband().sent();
  ASSERT_GT(air.size(), total);
  uint32_t widest = 0;
  for (size_t i = air.size() - total; i < air.size(); ++i)
    widest = std::max(widest, air[i].activity_clock - air[i - 1].activity_clock);
  EXPECT_LE(widest, 8u);
  EXPECT_EQ(peer.missed(), 0u);
}

// The same busy link with an automatic flush timeout of 20 slots and a remote
// that NAKs every data packet: the packet is resent in every frame until its
// deadline, then flushed there: Flush Occurred, its completed packet, and the
// remote never gets it.
FW_TEST(AclAir, ABusyLinkFlushesAPacketAtItsDeadline) {
  bt_test::Bt bt(chip);
  const AirLink l = master_link(chip, 1, dh3_link);
  ASSERT_NE(l.conn, nullptr);
  static LLM_LmRecord* conn;
  conn = l.conn;
  on_task(chip, [] {
    conn->sched.poll_interval = conn->proc.poll_interval = 2;
    conn->link->flush_timeout = 20;
  });
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  peer.nak_next(1000);
  chip.run_for(10 * kMs);
  bt.host.events.clear();
  const size_t before = chip.bt_baseband().sent().size();
  ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, 0x20, 36)));
  ASSERT_TRUE(wait_code(bt, 0x11, 200 * kMs));
  chip.run_for(5 * kMs);
  bt.host.collect();
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x11)[0], (Bytes{0x11, 0x02, 0x01, 0x00}));
  const std::vector<Bytes> done = bt_test::of_code(bt.host.events, 0x13);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (Bytes{0x13, 0x05, 0x01, 0x01, 0x00, 0x01, 0x00}));
  EXPECT_TRUE(peer.l2cap_received().empty());
  // Its DH3s from the first to the last span the 40-tick timeout, give or take
  // the frame of the flush.
  const auto& air = chip.bt_baseband().sent();
  std::vector<uint32_t> dh3;
  for (size_t i = before; i < air.size(); ++i)
    if (air[i].type == kDh3) dh3.push_back(air[i].activity_clock);
  ASSERT_GE(dh3.size(), 3u);
  EXPECT_GE(dh3.back() - dh3.front() + 8, 40u);
  EXPECT_LE(dh3.back() - dh3.front(), 48u);
}

// The slave's own multi-slot packets: with DH5 allowed the host's 300-byte packet
// answers the master's poll as one DH5 in the slave slot, which the remote master
// hears whole; its next poll comes after the packet's fifth slot.
FW_TEST(AclAir, ASlaveSendsAFiveSlotPacketInItsSlot) {
  bt_test::Bt bt(chip);
  const SlaveLink l = slave_link(chip);
  ASSERT_NE(l.conn, nullptr);
  static LLM_LmRecord* conn;
  conn = l.conn;
  on_task(chip, [] {
    LLM_LmProcState& p = conn->proc;
    p.max_payload = 339;
    p.tx_code = 15;
    p.types_in_use = 0x8C18;  // DM1, DH1, DM3, DH3 and DH5
    p.peer_max_slots = p.granted_max_slots = 5;
  });
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), master_of(l));
  chip.run_for(20 * kMs);
  const size_t before = chip.bt_baseband().sent().size();
  const Bytes packet = bt_test::acl_packet(1, 0x50, 296);  // 300 bytes of L2CAP
  ASSERT_TRUE(bt.host.acl(packet));
  chip.run_until([&] { return !peer.l2cap_received().empty(); }, 200 * kMs);
  ASSERT_EQ(peer.l2cap_received().size(), 1u);
  EXPECT_EQ(peer.l2cap_received()[0], Bytes(packet.begin() + 4, packet.end()));
  const auto& sent = chip.bt_baseband().sent();
  size_t dh5 = 0;
  uint64_t dh5_end = 0;
  for (size_t i = before; i < sent.size(); ++i) {
    if (sent[i].type != 15) continue;
    ++dh5;
    EXPECT_EQ(sent[i].slots, 5u);
    EXPECT_EQ(sent[i].activity_clock & 3, 2u) << "in the slave slot";
    dh5_end = sent[i].start + 5 * 12000;
  }
  EXPECT_EQ(dh5, 1u);
  bool polled_after = false;
  chip.run_for(20 * kMs);
  for (const sim::BtPeerDevice::Heard& h : peer.heard()) polled_after |= h.start >= dh5_end;
  EXPECT_TRUE(polled_after) << "the link goes on after the DH5";
  EXPECT_EQ(peer.missed(), 0u);
  EXPECT_EQ(peer.pending_fragments(), 0u);
}

// A master 20 ppm fast that polls only every 250 ms: each poll comes a little
// earlier than the slave's clock expects it, the slave re-aligns to it and answers
// in the slave slot right after it, every time, for a minute.
FW_TEST(AclAir, ASlaveAnswersEveryPollOfADriftingMasterForAMinute) {
  bt_test::Bt bt(chip);
  const SlaveLink l = slave_link(chip);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice::Config cfg = master_of(l);
  cfg.poll_interval = 400;
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), cfg);
  peer.set_drift_ppm(20);
  chip.run_for(60000 * kMs);
  EXPECT_GE(peer.sent().size(), 239u);
  EXPECT_GE(peer.heard().size() + 1, peer.sent().size()) << "a poll went unanswered";
  EXPECT_EQ(peer.missed(), 0u);
  EXPECT_EQ(peer.hec_errors(), 0u);
  peer.send_l2cap(bt_air_test::l2cap(20));
  ASSERT_TRUE(bt.host.wait_acl(1, 2000 * kMs));
}
