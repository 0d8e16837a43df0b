// An LE master connection from the host to a scripted advertiser on the
// simulated air: LE Create Connection, the CONNECT_REQ decoded by tshark, LE
// Connection Complete, Read Remote Used Features over LL_FEATURE_REQ/RSP, and
// Disconnect with LL_TERMINATE_IND.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_le_conn.h"
#include "llm_le_peer_test_support.h"
#include "peer_bt_le.h"
#include "llm_test_task.h"

using bt_test::Bytes;
namespace ble = sim::bleair;

namespace {
constexpr std::array<uint8_t, 6> kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
void le16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
Bytes create_connection(uint16_t interval, uint16_t latency, uint16_t timeout) {
  Bytes c = {0x0D, 0x20, 25};
  le16(c, 0x0010);
  le16(c, 0x0010);
  c.push_back(0);
  c.push_back(0);
  c.insert(c.end(), kPeer.begin(), kPeer.end());
  c.push_back(0);
  le16(c, interval);
  le16(c, interval);
  le16(c, latency);
  le16(c, timeout);
  le16(c, 0);
  le16(c, 0);
  return c;
}
using le_peer_test::control_heard;
bool wait_for(bt_test::Bt& bt, uint8_t code, uint8_t subevent, uint64_t ms) {
  for (uint64_t t = 0; t < ms; t += 10) {
    for (const Bytes& e : bt.host.events)
      if (e[0] == code && (code != 0x3E || e[2] == subevent)) return true;
    (void)bt.host.wait_events(bt.host.events.size() + 1, 10 * bt_test::kMs);
  }
  return false;
}
const Bytes* find(const std::vector<Bytes>& events, uint8_t code, uint8_t subevent) {
  for (const Bytes& e : events)
    if (e[0] == code && (code != 0x3E || e[2] == subevent)) return &e;
  return nullptr;
}
}  // namespace

FW_TEST(LlmLeConnAir, TheHostConnectsReadsFeaturesAndDisconnectsAsMaster) {
  bt_test::Bt bt(chip);
  const std::string path = ::testing::TempDir() + "llm_le_conn_master.pcap";
  sim::BtLeDevice adv(chip.bt_baseband(), {kPeer, false, path});
  adv.advertise(ble::kAdvInd, {2, 1, 6});
  adv.accept_connections(true);
  auto ev = bt_test::exchange(bt, create_connection(40, 0, 100));
  ASSERT_FALSE(ev.empty());
  ASSERT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x0D, 0x20}));
  ASSERT_TRUE(wait_for(bt, 0x3E, 0x01, 2000)) << "LE Connection Complete";
  const Bytes* cc = find(bt.host.events, 0x3E, 0x01);
  EXPECT_EQ((*cc)[3], 0x00) << "status";
  EXPECT_EQ((*cc)[6], 0x00) << "role master";
  EXPECT_EQ((*cc)[14] | (*cc)[15] << 8, 40);
  EXPECT_EQ((*cc)[18] | (*cc)[19] << 8, 100);
  EXPECT_EQ((*cc)[20], 0x07) << "20 ppm: SCA code 7";
  const uint8_t h = (*cc)[4];
  // The CONNECT_REQ as tshark reads it.
  adv.stop_advertising();
  chip.run_for(50 * bt_test::kMs);
  const std::string fields = bt_air_test::run(
      "tshark -r " + path + " -Y 'btle.advertising_header.pdu_type == 5' -T fields -E separator=, "
      "-e btle.link_layer_data.interval -e btle.link_layer_data.latency -e btle.link_layer_data.timeout "
      "-e btle.link_layer_data.hop -e btle.link_layer_data.sleep_clock_accuracy 2>/dev/null");
  EXPECT_EQ(fields.substr(0, fields.find('\n')), "40,0,100," + std::to_string(SLC_leConnReqData[21] & 0x1F) + ",7");

  // Read Remote Used Features: LL_FEATURE_REQ on the air, the peer's LL_FEATURE_RSP.
  bt.host.events.clear();
  ev = bt_test::exchange(bt, {0x16, 0x20, 2, h, 0});
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x16, 0x20}));
  bool asked = false;
  for (int i = 0; i < 100 && !asked; ++i) {
    chip.run_for(10 * bt_test::kMs);
    for (const Bytes& c : control_heard(adv)) asked |= c.size() == 9 && c[0] == 0x08;
  }
  ASSERT_TRUE(asked) << "LL_FEATURE_REQ";
  adv.send_data(3, {0x09, 0x01, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(wait_for(bt, 0x3E, 0x04, 1000));
  const Bytes* rf = find(bt.host.events, 0x3E, 0x04);
  EXPECT_EQ((*rf)[3], 0x00);
  EXPECT_EQ((*rf)[6], 0x01);

  // The host's LE data both ways through the LE data pool of the start-up: LE Read
  // Buffer Size names it (60 data bytes, 16 packets); a full 60-byte packet goes
  // out as fragments of 27, 27 and 6 bytes, and the peer's data reaches the host.
  ev = bt_test::exchange(bt, {0x02, 0x20, 0});
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0], (Bytes{0x0E, 7, 1, 0x02, 0x20, 0, 60, 0, 16}));
  Bytes acl = {h, 0x20, 60, 0};
  for (uint8_t i = 0; i < 60; ++i) acl.push_back(i);
  ASSERT_TRUE(bt.host.acl(acl));
  chip.run_until([&] { return adv.received().size() >= 3; }, 1000 * bt_test::kMs);
  ASSERT_EQ(adv.received().size(), 3u);
  Bytes joined;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(adv.received()[i].llid, i == 0 ? 2 : 1) << i;
    EXPECT_EQ(adv.received()[i].payload.size(), i < 2 ? 27u : 6u) << i;
    joined.insert(joined.end(), adv.received()[i].payload.begin(), adv.received()[i].payload.end());
  }
  EXPECT_EQ(joined, Bytes(acl.begin() + 4, acl.end()));
  adv.send_data(2, {0x03, 0x00, 0x04, 0x00, 0x0A, 0x0B, 0x0C});
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * bt_test::kMs));
  EXPECT_EQ(bt.host.acl_in.back(), (Bytes{h, 0x20, 7, 0, 0x03, 0x00, 0x04, 0x00, 0x0A, 0x0B, 0x0C}));
  uint32_t free_buffers = 0;
  EXPECT_TRUE(llm_test::run_on_test_task(chip, [&] { free_buffers = LLM_leDataPool ? LLM_leDataPool->free_count : 0; },
                                         100 * bt_test::kMs));
  EXPECT_EQ(free_buffers, 16u) << "every LE buffer back in its pool";

  // Disconnect: LL_TERMINATE_IND with the reason, its acknowledgement, Disconnection Complete.
  bt.host.events.clear();
  ev = bt_test::exchange(bt, {0x06, 0x04, 3, h, 0, 0x13});
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x06, 0x04}));
  ASSERT_TRUE(wait_for(bt, 0x05, 0, 2000));
  bool terminated = false;
  for (const Bytes& c : control_heard(adv)) terminated |= c == Bytes{0x02, 0x13};
  EXPECT_TRUE(terminated);
  EXPECT_EQ(*find(bt.host.events, 0x05, 0), (Bytes{0x05, 4, 0, h, 0, 0x16}));
  adv.accept_connections(false);
  chip.run_for(50 * bt_test::kMs);
  EXPECT_EQ(bt_air_test::run("tshark -r " + path + " -Y '_ws.malformed' -T fields -e frame.number 2>/dev/null"), "");
  // tshark reads the control opcodes the chip and the peer sent: FEATURE_REQ, FEATURE_RSP, TERMINATE_IND.
  const std::string ops = bt_air_test::run("tshark -r " + path + " -Y btle.control_opcode -T fields -e btle.control_opcode 2>/dev/null");
  EXPECT_NE(ops.find("0x08"), std::string::npos) << ops;
  EXPECT_NE(ops.find("0x09"), std::string::npos) << ops;
  EXPECT_NE(ops.find("0x02"), std::string::npos) << ops;
}

using le_peer_test::aes;

// LE encryption between the host's link manager and the peer slave on the air:
// LE Start Encryption sends LL_ENC_REQ; with the peer's LL_ENC_RSP both sides
// hold SK = e(LTK, SKDm || SKDs); the peer's plain LL_START_ENC_REQ is answered
// by the chip's sealed LL_START_ENC_RSP, the peer's sealed one completes the
// start (Encryption Change, enabled), and data then goes sealed both ways.
FW_TEST(LlmLeConnAir, TheHostStartsEncryptionWithThePeerSlave) {
  bt_test::Bt bt(chip);
  const std::string path = ::testing::TempDir() + "llm_le_conn_encrypt.pcap";
  sim::BtLeDevice adv(chip.bt_baseband(), {kPeer, false, path});
  adv.advertise(ble::kAdvInd, {2, 1, 6});
  adv.accept_connections(true);
  (void)bt_test::exchange(bt, create_connection(24, 0, 100));
  ASSERT_TRUE(wait_for(bt, 0x3E, 0x01, 2000)) << "LE Connection Complete";
  const uint8_t h = (*find(bt.host.events, 0x3E, 0x01))[4];
  adv.stop_advertising();
  // LE Start Encryption: handle, Rand, EDIV, LTK (least significant octet first).
  const std::array<uint8_t, 16> ltk_lso = {0xBF, 0x01, 0xFB, 0x9D, 0x4E, 0xF3, 0xBC, 0x36,
                                           0xD8, 0x74, 0xF5, 0x39, 0x41, 0x38, 0x68, 0x4C};
  Bytes start = {0x19, 0x20, 28, h, 0};
  for (int i = 0; i < 8; ++i) start.push_back(static_cast<uint8_t>(0xA0 + i));
  le16(start, 0x2474);
  start.insert(start.end(), ltk_lso.begin(), ltk_lso.end());
  bt.host.events.clear();
  auto ev = bt_test::exchange(bt, start);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x19, 0x20}));
  Bytes enc_req;
  for (int i = 0; i < 100 && enc_req.empty(); ++i) {
    chip.run_for(10 * bt_test::kMs);
    for (const Bytes& c : control_heard(adv))
      if (c.size() == 23 && c[0] == 0x03) enc_req = c;
  }
  ASSERT_FALSE(enc_req.empty()) << "LL_ENC_REQ";
  EXPECT_EQ(Bytes(enc_req.begin() + 1, enc_req.begin() + 9), Bytes(start.begin() + 5, start.begin() + 13)) << "Rand";
  EXPECT_EQ(enc_req[9] | enc_req[10] << 8, 0x2474) << "EDIV";
  // The peer's half: SKDs and IVs in LL_ENC_RSP; SK from both halves.
  const Bytes skds = {0x79, 0x68, 0x57, 0x46, 0x35, 0x24, 0x13, 0x02}, ivs = {0xBE, 0xBA, 0xAF, 0xDE};
  Bytes rsp = {0x04};
  rsp.insert(rsp.end(), skds.begin(), skds.end());
  rsp.insert(rsp.end(), ivs.begin(), ivs.end());
  std::array<uint8_t, 16> ltk{}, skd{};
  for (int i = 0; i < 16; ++i) ltk[i] = ltk_lso[15 - i];
  for (int i = 0; i < 8; ++i) skd[15 - i] = enc_req[11 + i];  // SKDm, the low half
  for (int i = 0; i < 8; ++i) skd[7 - i] = skds[i];
  const std::array<uint8_t, 16> sk = aes(ltk, skd);
  std::array<uint8_t, 8> iv{};
  for (int i = 0; i < 4; ++i) iv[i] = enc_req[19 + i], iv[4 + i] = ivs[i];
  adv.send_data(3, rsp);
  adv.send_data(3, {0x05});  // LL_START_ENC_REQ, plain
  adv.encrypt_receive_only(sk, iv);
  bool start_rsp = false;
  for (int i = 0; i < 100 && !start_rsp; ++i) {
    chip.run_for(10 * bt_test::kMs);
    for (const auto& c : adv.controls_received()) start_rsp |= c == std::vector<uint8_t>{0x06};
  }
  ASSERT_TRUE(start_rsp) << "the chip's LL_START_ENC_RSP, opened with SK";
  EXPECT_EQ(adv.mic_failures(), 0u);
  adv.encrypt_transmit();
  adv.send_data(3, {0x06});
  ASSERT_TRUE(wait_for(bt, 0x08, 0, 1000)) << "Encryption Change";
  EXPECT_EQ(*find(bt.host.events, 0x08, 0), (Bytes{0x08, 4, 0, h, 0, 1}));
  // Sealed data both ways, the host's LE data in the LE data pool of the start-up.
  const Bytes data = {0x05, 0x00, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  Bytes acl = {h, 0x20, static_cast<uint8_t>(data.size()), 0};
  acl.insert(acl.end(), data.begin(), data.end());
  ASSERT_TRUE(bt.host.acl(acl));
  chip.run_until([&] { return !adv.received().empty(); }, 500 * bt_test::kMs);
  ASSERT_EQ(adv.received().size(), 1u);
  EXPECT_EQ(adv.received()[0].payload, std::vector<uint8_t>(data.begin(), data.end()));
  bool sealed_on_air = false;
  for (const auto& x : adv.heard()) {
    sealed_on_air |= x.crc_ok && (x.pdu[0] & 3) == 2 && x.pdu[1] == data.size() + 4;
    // No run of 4 of the host's bytes in any PDU the chip sent.
    for (size_t i = 0; i + 4 <= data.size(); ++i)
      EXPECT_EQ(std::search(x.pdu.begin(), x.pdu.end(), data.begin() + static_cast<long>(i),
                            data.begin() + static_cast<long>(i) + 4),
                x.pdu.end())
          << "the host's bytes in the clear on the air";
  }
  EXPECT_TRUE(sealed_on_air);
  adv.send_data(2, {0x03, 0x00, 0x04, 0x00, 0x0A, 0x0B, 0x0C});
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * bt_test::kMs));
  EXPECT_EQ(bt.host.acl_in.back(), (Bytes{h, 0x20, 7, 0, 0x03, 0x00, 0x04, 0x00, 0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(adv.mic_failures(), 0u);
  adv.accept_connections(false);
}

namespace {
// The CONNECT_REQ's link-layer data of a peer initiator: 30 ms interval, 1 s
// supervision, every data channel, hop 7, SCA 50 ppm; a 2.5 ms transmit window
// 1.25 ms after the request's slot.
Bytes peer_lldata() {
  Bytes d = {0xE1, 0x96, 0x3C, 0x5A, 0x56, 0x34, 0x12, 2};
  le16(d, 1);
  le16(d, 24);
  le16(d, 0);
  le16(d, 100);
  d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x1F});
  d.push_back(7 | 5 << 5);
  return d;
}
// Connectable undirected advertising through HCI (public address, every 64
// slots, all three channels); the chip's own address from Read BD_ADDR.
std::array<uint8_t, 6> advertise_connectable(bt_test::Bt& bt) {
  auto ev = bt_test::exchange(bt, {0x09, 0x10, 0});
  std::array<uint8_t, 6> own{};
  if (ev.empty() || ev[0].size() < 12) return own;
  std::copy(ev[0].begin() + 6, ev[0].begin() + 12, own.begin());
  Bytes params = {0x06, 0x20, 15};
  le16(params, 0x0040);
  le16(params, 0x0040);
  params.insert(params.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0});
  ev = bt_test::exchange(bt, params);
  EXPECT_EQ(ev.at(0), (Bytes{0x0E, 4, 1, 0x06, 0x20, 0}));
  ev = bt_test::exchange(bt, {0x0A, 0x20, 1, 1});
  EXPECT_EQ(ev.at(0), (Bytes{0x0E, 4, 1, 0x0A, 0x20, 0}));
  return own;
}
}  // namespace

// The slave road through HCI: connectable advertising takes the peer's
// CONNECT_REQ, the link manager's slave link follows the peer master (LE
// Connection Complete with role slave), data goes both ways, the peer's
// connection update and channel map apply at their instants, and the peer's
// LL_TERMINATE_IND ends the link.
FW_TEST(LlmLeConnAir, TheHostAdvertisesAndAPeerMasterConnectsToTheSlave) {
  bt_test::Bt bt(chip);
  const std::string path = ::testing::TempDir() + "llm_le_conn_slave.pcap";
  sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, false, path});
  peer.set_first_packet_delay(700);  // inside the 2.5 ms transmit window
  const std::array<uint8_t, 6> own = advertise_connectable(bt);
  peer.initiate(own, false, peer_lldata());
  ASSERT_TRUE(wait_for(bt, 0x3E, 0x01, 2000)) << "LE Connection Complete";
  const Bytes cc = *find(bt.host.events, 0x3E, 0x01);
  EXPECT_EQ(cc[3], 0x00) << "status";
  EXPECT_EQ(cc[6], 0x01) << "role slave";
  EXPECT_EQ(cc[7], 0x00) << "peer address type";
  EXPECT_EQ(Bytes(cc.begin() + 8, cc.begin() + 14), Bytes(kPeer.begin(), kPeer.end()));
  EXPECT_EQ(cc[14] | cc[15] << 8, 24);
  EXPECT_EQ(cc[16] | cc[17] << 8, 0);
  EXPECT_EQ(cc[18] | cc[19] << 8, 100);
  const uint8_t h = cc[4];
  ASSERT_TRUE(peer.master());

  // Data both ways.
  Bytes acl = {h, 0x20, 40, 0};
  for (uint8_t i = 0; i < 40; ++i) acl.push_back(static_cast<uint8_t>(0x40 + i));
  ASSERT_TRUE(bt.host.acl(acl));
  peer.send_data(2, {0x03, 0x00, 0x04, 0x00, 0x0A, 0x0B, 0x0C});
  chip.run_until([&] { return peer.received().size() >= 2; }, 1000 * bt_test::kMs);
  ASSERT_EQ(peer.received().size(), 2u);
  EXPECT_EQ(peer.received()[0].payload, Bytes(acl.begin() + 4, acl.begin() + 31));
  EXPECT_EQ(peer.received()[1].payload, Bytes(acl.begin() + 31, acl.end()));
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * bt_test::kMs));
  EXPECT_EQ(bt.host.acl_in.back(), (Bytes{h, 0x20, 7, 0, 0x03, 0x00, 0x04, 0x00, 0x0A, 0x0B, 0x0C}));

  // The peer's connection update (to 15 ms, latency 1, 2 s) at its instant: LE
  // Connection Update Complete with the new parameters; the slave follows.
  bt.host.events.clear();
  const uint16_t update_at = static_cast<uint16_t>(peer.event_counter() + 20);
  peer.update_connection(1, 2, 12, 1, 200, update_at);
  ASSERT_TRUE(wait_for(bt, 0x3E, 0x03, 2000)) << "LE Connection Update Complete";
  const Bytes uc = *find(bt.host.events, 0x3E, 0x03);
  EXPECT_EQ(uc, (Bytes{0x3E, 10, 0x03, 0, h, 0, 12, 0, 1, 0, 200, 0}));
  const uint32_t heard_before = peer.events_heard();
  const uint16_t counter_before = peer.event_counter();
  chip.run_for(600 * bt_test::kMs);
  EXPECT_GE(static_cast<uint16_t>(peer.event_counter() - counter_before), 36u) << "15 ms events";
  // With latency 1 the slave listens at every other event.
  EXPECT_GE(peer.events_heard() - heard_before, 18u) << "the slave follows the 15 ms events (latency 1)";
  EXPECT_LE(peer.events_heard() - heard_before, 22u) << "the slave lets every other event pass";

  // The peer's channel map (channels 0-7 and 30-36) at its instant; the link then
  // runs on those channels only, and LE Read Channel Map names the map.
  const std::array<uint8_t, 5> map = {0xFF, 0x00, 0x00, 0xC0, 0x1F};
  const uint16_t map_at = static_cast<uint16_t>(peer.event_counter() + 20);
  peer.update_channel_map(map, map_at);
  chip.run_for(600 * bt_test::kMs);
  auto ev = bt_test::exchange(bt, {0x15, 0x20, 2, h, 0});
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0], (Bytes{0x0E, 11, 1, 0x15, 0x20, 0, h, 0, 0xFF, 0x00, 0x00, 0xC0, 0x1F}));
  const size_t heard_at = peer.heard().size();
  chip.run_for(300 * bt_test::kMs);
  ASSERT_GT(peer.heard().size(), heard_at + 10);
  for (size_t i = heard_at; i < peer.heard().size(); ++i) {
    const uint8_t c = peer.heard()[i].channel;
    EXPECT_TRUE(c < 8 || c >= 30) << "channel " << int(c);
  }
  EXPECT_EQ(peer.wrong_channel(), 0u);

  // The peer ends the link: Disconnection Complete with its reason.
  bt.host.events.clear();
  peer.send_data(3, {0x02, 0x13});
  ASSERT_TRUE(wait_for(bt, 0x05, 0, 2000)) << "Disconnection Complete";
  EXPECT_EQ(*find(bt.host.events, 0x05, 0), (Bytes{0x05, 4, 0, h, 0, 0x13}));
  // No piconet counts an LE link any more, so the scheduler serves none for it.
  uint32_t counted = 1;
  EXPECT_TRUE(llm_test::run_on_test_task(chip, [&] {
    counted = 0;
    for (const SYS_DB_PiconetRecord* p : SYS_DB_piconets) counted += p ? p->le_count : 0;
  }, 100 * bt_test::kMs));
  EXPECT_EQ(counted, 0u);
  EXPECT_EQ(bt_air_test::run("tshark -r " + path + " -Y '_ws.malformed || btle.crc.incorrect' -T fields "
                             "-e frame.number 2>/dev/null"),
            "");
}
