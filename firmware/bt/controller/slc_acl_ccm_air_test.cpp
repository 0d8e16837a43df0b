// An AES-CCM link on the simulated air: the frame interrupt loads the CCM
// engine's blocks for every data packet and reception (nonce from the packet
// counter and its direction, the IV; the headers as additional data); the chip
// model's engine seals the payload as it goes out and opens the remote's, and
// the remote device runs its own CCM. The sealed payloads are checked against
// libcrypto's AES-CCM computed here from the link's key, IV and counters.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_air_test_support.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "pfal_crypto.h"
#include "slc_acl.h"

using bt_test::Bytes;

namespace {

constexpr uint64_t kMs = bt_test::kMs;
using bt_air_link::AirLink;

// The link key as the link manager holds it; the engine takes it byte-reversed.
constexpr std::array<uint8_t, 16> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
constexpr std::array<uint8_t, 8> kIv = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

std::array<uint8_t, 16> engine_key() {
  std::array<uint8_t, 16> k{};
  std::reverse_copy(kKey.begin(), kKey.end(), k.begin());
  return k;
}

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

// The link's security record and CCM state, as the link manager leaves them when
// encryption is on: AES-CCM, the key, the IV, both counters at 0 with the
// direction of each (set for the master's packets).
struct Encryption {
  LLM_SecurityRecord security{};
  PFAL_CRYPTO_BrRecord ccm{};
};
Encryption g_enc;
LLM_LinkRecord* g_link;

void encrypt(sim::Chip& chip, LLM_LmRecord* conn, bool master) {
  g_enc = Encryption{};
  g_enc.security.flags = 0x01;
  std::memcpy(g_enc.security.key, kKey.data(), 16);
  std::memcpy(g_enc.ccm.iv, kIv.data(), 8);
  g_enc.ccm.tx_counter[4] = master ? 0x80 : 0x00;
  g_enc.ccm.rx_counter[4] = master ? 0x00 : 0x80;
  g_link = conn->link;
  on_task(chip, [] {
    BT_BufLock();
    g_link->lm->security = &g_enc.security;
    g_link->mode_word = static_cast<uint16_t>(g_link->mode_word | 1);
    g_link->enc_flags |= 0x02;
    g_link->security_flags |= 0x01;
    SLC_AclLinkOf(g_link)->ccm = &g_enc.ccm;
    BT_BufUnlock();
  });
}

void release(sim::Chip& chip) {
  on_task(chip, [] {
    BT_BufLock();
    g_link->lm->security = nullptr;
    if (SLC_AclLink* s = SLC_AclLinkOf(g_link)) s->ccm = nullptr;
    BT_BufUnlock();
  });
}

// libcrypto's AES-CCM of an ACL payload: the 13-byte nonce of the 5 counter
// bytes (36-bit count; byte 4: bit 4 an empty continuation, bit 7 from the
// master) and the IV, the additional data {LT_ADDR | TYPE << 3, LLID}, a 4-byte
// MIC. The ciphertext followed by the MIC.
Bytes reference_ccm(uint64_t count, bool from_master, uint8_t lt_addr, uint8_t type, uint8_t llid, const Bytes& plain) {
  uint8_t nonce[13];
  for (int i = 0; i < 5; ++i) nonce[i] = static_cast<uint8_t>(count >> (8 * i));
  nonce[4] = static_cast<uint8_t>((nonce[4] & 0x0F) | (from_master ? 0x80 : 0) | (llid == 1 && plain.empty() ? 0x10 : 0));
  std::memcpy(nonce + 5, kIv.data(), 8);
  const uint8_t aad[2] = {static_cast<uint8_t>((lt_addr & 7) | (type & 0xF) << 3), static_cast<uint8_t>(llid & 3)};
  const std::array<uint8_t, 16> key = engine_key();
  EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
  Bytes out(plain.size() + 16);
  int n = 0, m = 0;
  EVP_EncryptInit_ex(x, EVP_aes_128_ccm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_SET_IVLEN, 13, nullptr);
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_SET_TAG, 4, nullptr);
  EVP_EncryptInit_ex(x, nullptr, nullptr, key.data(), nonce);
  EVP_EncryptUpdate(x, nullptr, &n, nullptr, static_cast<int>(plain.size()));
  EVP_EncryptUpdate(x, nullptr, &n, aad, 2);
  const uint8_t none = 0;  // an empty payload is still the message, not more additional data
  EVP_EncryptUpdate(x, out.data(), &n, plain.empty() ? &none : plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(x, out.data() + n, &m);
  uint8_t tag[4];
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_GET_TAG, 4, tag);
  EVP_CIPHER_CTX_free(x);
  out.resize(plain.size());
  out.insert(out.end(), tag, tag + 4);
  return out;
}

void dh3_link(LLM_LmProcState& p) {
  p.max_payload = 339;
  p.tx_code = 15;
  p.types_in_use = 0x0C18;
  p.peer_max_slots = p.granted_max_slots = 3;
}

// The chip's sealed L2CAP packets on the air.
std::vector<sim::BtBaseband::SentPacket> sealed_data(sim::Chip& chip) {
  std::vector<sim::BtBaseband::SentPacket> out;
  for (const sim::BtBaseband::SentPacket& p : chip.bt_baseband().sent())
    if (p.ccm && (p.payload_header & 3) != 3) out.push_back(p);
  return out;
}

// A master link with AES-CCM on both sides: `body` runs with the remote on the
// air, its slave.
void with_encrypted_master(sim::Chip& chip, const std::function<void(const AirLink&, sim::BtPeerDevice&)>& body) {
  const AirLink l = bt_air_link::master_link(chip, 1, dh3_link);
  ASSERT_NE(l.conn, nullptr);
  encrypt(chip, l.conn, true);
  {
    sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), bt_air_link::slave_of(l));
    peer.start_aes_ccm(engine_key(), kIv);
    body(l, peer);
  }
  release(chip);
}

}  // namespace

// Master link: two host packets leave sealed, the first with packet counter 0
// and the second, after the remote's ACK, with 1 (both with the master's
// direction), each equal to libcrypto's CCM of it; a resend after a NAK keeps
// its counter. The remote opens them; its own sealed L2CAP packet (the slave's
// direction) is opened by the engine and reaches the host whole.
FW_TEST(AclCcmAir, AMasterLinkCarriesAesCcmDataBothWays) {
  bt_test::Bt bt(chip);
  with_encrypted_master(chip, [&](const AirLink& l, sim::BtPeerDevice& peer) {
    peer.nak_next(1);
    const Bytes first = bt_test::acl_packet(1, 0x10, 36), second = bt_test::acl_packet(1, 0x40, 16);
    ASSERT_TRUE(bt.host.acl(first));
    ASSERT_TRUE(bt.host.acl(second));
    chip.run_until([&] { return peer.l2cap_received().size() >= 2; }, 500 * kMs);
    ASSERT_EQ(peer.l2cap_received().size(), 2u);
    EXPECT_EQ(peer.l2cap_received()[0], Bytes(first.begin() + 4, first.end()));
    EXPECT_EQ(peer.l2cap_received()[1], Bytes(second.begin() + 4, second.end()));
    EXPECT_EQ(peer.mic_failures(), 0u);

    const std::vector<sim::BtBaseband::SentPacket> sent = sealed_data(chip);
    ASSERT_EQ(sent.size(), 3u) << "the NAKed packet once more";
    const struct {
      uint64_t count;
      const Bytes* packet;
    } kRows[] = {{0, &first}, {0, &first}, {1, &second}};
    for (size_t i = 0; i < sent.size(); ++i) {
      const sim::BtBaseband::SentPacket& p = sent[i];
      const Bytes plain(kRows[i].packet->begin() + 4, kRows[i].packet->end());
      Bytes on_air = p.payload;
      on_air.insert(on_air.end(), p.mic.begin(), p.mic.end());
      EXPECT_EQ(p.payload_header >> 16 & 0x3FF, plain.size()) << "the length counts the data, not the MIC";
      EXPECT_EQ(on_air, reference_ccm(kRows[i].count, true, l.lt_addr, p.type, 2, plain)) << "packet " << i;
      EXPECT_NE(p.payload, plain);
    }
    EXPECT_EQ(sent[0].seqn, sent[1].seqn);

    const Bytes l2cap = bt_air_test::l2cap(100);
    peer.send_l2cap(l2cap);
    ASSERT_TRUE(bt.host.wait_acl(1, 500 * kMs));
    chip.run_until([&] {
      size_t n = 0;
      bt.host.collect();
      for (const Bytes& p : bt.host.acl_in) n += p.size() - 4;
      return n >= l2cap.size();
    }, 500 * kMs);
    Bytes got;
    for (const Bytes& p : bt.host.acl_in) got.insert(got.end(), p.begin() + 4, p.end());
    EXPECT_EQ(got, l2cap);
    EXPECT_GE(chip.bt_ccm().br_openings(), 4u);  // the DH1s of the 100 bytes
    EXPECT_EQ(chip.bt_ccm().br_mic_failures(), 0u);
    EXPECT_EQ(g_enc.security.mic_failures, 0);
  });
}

// Slave link (the remote is master): the remote's sealed packets carry the
// master's direction and the chip's answers the slave's; data crosses both ways.
FW_TEST(AclCcmAir, ASlaveLinkSealsWithTheSlavesDirection) {
  bt_test::Bt bt(chip);
  const bt_air_link::SlaveLink l = bt_air_link::slave_link(chip);
  ASSERT_NE(l.conn, nullptr);
  encrypt(chip, l.conn, false);
  {
    sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), bt_air_link::master_of(l));
    peer.start_aes_ccm(engine_key(), kIv);
    const Bytes packet = bt_test::acl_packet(1, 0x20, 12);
    ASSERT_TRUE(bt.host.acl(packet));
    peer.send_l2cap(bt_air_test::l2cap(20));
    chip.run_until([&] { return !peer.l2cap_received().empty(); }, 1000 * kMs);
    ASSERT_EQ(peer.l2cap_received().size(), 1u);
    EXPECT_EQ(peer.l2cap_received()[0], Bytes(packet.begin() + 4, packet.end()));
    ASSERT_TRUE(bt.host.wait_acl(1, 1000 * kMs));
    EXPECT_EQ(Bytes(bt.host.acl_in[0].begin() + 4, bt.host.acl_in[0].end()), bt_air_test::l2cap(20));
    const std::vector<sim::BtBaseband::SentPacket> sent = sealed_data(chip);
    ASSERT_FALSE(sent.empty());
    const Bytes plain(packet.begin() + 4, packet.end());
    Bytes on_air = sent[0].payload;
    on_air.insert(on_air.end(), sent[0].mic.begin(), sent[0].mic.end());
    EXPECT_EQ(on_air, reference_ccm(0, false, l.lt_addr, sent[0].type, 2, plain));
    EXPECT_EQ(peer.mic_failures(), 0u);
  }
  release(chip);
}

// The remote's MICs fail twice: the chip NAKs each (nothing delivered, the
// failures counted in the security record), and the third sending of the same
// packet, with the same counter, reaches the host once. A third failure makes
// the frame end tell the link manager that the key needs a refresh, once.
FW_TEST(AclCcmAir, ARemoteMicFailureIsNakedAndItsRepeatDeliveredOnce) {
  bt_test::Bt bt(chip);
  with_encrypted_master(chip, [&](const AirLink&, sim::BtPeerDevice& peer) {
    peer.corrupt_mic_next(2);
    peer.send_l2cap(bt_air_test::l2cap(20));
    ASSERT_TRUE(bt.host.wait_acl(1, 500 * kMs));
    chip.run_for(50 * kMs);
    bt.host.collect();
    ASSERT_EQ(bt.host.acl_in.size(), 1u);
    EXPECT_EQ(Bytes(bt.host.acl_in[0].begin() + 4, bt.host.acl_in[0].end()), bt_air_test::l2cap(20));
    EXPECT_EQ(chip.bt_ccm().br_mic_failures(), 2u);
    EXPECT_EQ(g_enc.security.mic_failures, 2);
    EXPECT_EQ(peer.pending_fragments(), 0u);
    size_t sent_data = 0;
    for (const sim::btair::Packet& p : peer.sent()) sent_data += p.header.type > 1 ? 1 : 0;
    EXPECT_EQ(sent_data, 3u) << "twice NAKed, then taken";
    EXPECT_EQ(g_link->disconnect_reason, 0);

    bt.host.events.clear();
    peer.corrupt_mic_next(1);
    peer.send_l2cap(bt_air_test::l2cap(10));
    ASSERT_TRUE(bt.host.wait_acl(2, 500 * kMs));
    chip.run_for(50 * kMs);
    EXPECT_EQ(g_enc.security.mic_failures, 3);
    EXPECT_EQ(g_enc.security.flags & 0x06, 0x02) << "the key refresh reported, the MIC failure not yet";
  });
}

// HCI Flush while the remote NAKs the packet in flight: the fragment becomes an
// empty continuation (DM1, LLID 1, no data), sealed with the counter of the
// fragment it replaces and the nonce's empty-continuation flag; the remote opens
// it and nothing of the flushed packet reaches it.
FW_TEST(AclCcmAir, AFlushedFragmentLeavesAsASealedEmptyContinuation) {
  bt_test::Bt bt(chip);
  with_encrypted_master(chip, [&](const AirLink& l, sim::BtPeerDevice& peer) {
    peer.nak_next(100000);
    ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, 0x10, 56)));
    chip.run_for(100 * kMs);
    ASSERT_TRUE(bt.host.command({0x08, 0x0C, 0x02, 0x01, 0x00}));
    chip.run_for(20 * kMs);
    peer.answer_again();
    chip.run_for(100 * kMs);
    EXPECT_TRUE(peer.l2cap_received().empty());
    EXPECT_EQ(peer.mic_failures(), 0u);
    const std::vector<sim::BtBaseband::SentPacket> sent = sealed_data(chip);
    ASSERT_FALSE(sent.empty());
    const sim::BtBaseband::SentPacket& last = sent.back();
    EXPECT_EQ(last.type, 3);
    EXPECT_EQ(last.payload_header & 3, 1u);
    EXPECT_TRUE(last.payload.empty());
    EXPECT_EQ(Bytes(last.mic.begin(), last.mic.end()), reference_ccm(0, true, l.lt_addr, 3, 1, {}));
  });
}
