// Legacy authentication and PIN pairing from the test host through the real port
// and the LMP procedure engine, against a peer whose side the test computes with
// the E-functions: the verifier's SRES compare both ways, the claimant's answer,
// the host reply time-out on virtual time, PIN pairing with combination keys and
// mutual authentication, and the replies that have no open request.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "bt_air_link_test_support.h"
#include "chip_bt_air_edr.h"
#include "chip_bt_e0.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_activity_test_support.h"
#include "llm_air_remote_test_support.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_tshark.h"
#include "llm_pending.h"
#include "llm_sec.h"
#include "llm_sec_proc.h"
#include "llm_sec_test_support.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "slc_acl.h"
#include "sys_db.h"

using namespace lmp_test;
using sec_test::PeerEcc;
using sec_test::PeerP192;
using sec_test::PeerP256;
using sec_test::handed_key;
using sec_test::key_handed_since_stale;
using sec_test::mark_handed_key_stale;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
using Key = std::array<uint8_t, 16>;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
LLM_LmRecord* g_conn;
sim::BtPeerDevice* g_e0_device;  // the remote's device of a link on the air, enciphering with the link
std::vector<Pdu> g_air;
// The remote of the link on the air where the test plays it there; else the
// test plays it on the link's queues.
air_remote::AirRemote* g_remote;

// The PDUs queued for the air since the last look; the baseband acknowledges
// those marked for it. On the air: what the remote heard.
std::vector<Pdu> air(sim::Chip& chip) {
  if (g_remote) return air_remote::heard(chip, *g_remote);
  on_task(chip, [] { g_air = sent(g_conn, true); });
  chip.run_for(5 * kMs);
  return g_air;
}
void peer_sends(sim::Chip& chip, const Pdu& p) {
  static Pdu pdu;
  pdu = p;
  lmp_test::air().push_back(p);  // the capture holds both directions in order
  if (g_remote) {
    air_remote::send(chip, *g_remote, p, g_conn->proc.poll_interval);
    return;
  }
  on_task(chip, [] {
    BT_BufQueuePut(rx_buffer(g_conn, pdu), &g_conn->queues[LLM_Q_LMP_RX]);
    bt_llm_TriggerEvent(6);
  });
  chip.run_for(5 * kMs);
}
std::vector<Bytes> of_code(const std::vector<Bytes>& events, uint8_t code) {
  std::vector<Bytes> out;
  for (const Bytes& e : events)
    if (e[0] == code) out.push_back(e);
  return out;
}
bool wait_code(bt_test::Bt& bt, uint8_t code, uint64_t bound = bt_test::kBound) {
  sim::Chip::current().run_until(
      [&] {
        bt.host.collect();
        return !of_code(bt.host.events, code).empty();
      },
      bound);
  return !of_code(bt.host.events, code).empty();
}
std::array<uint8_t, 6> peer_addr() {
  std::array<uint8_t, 6> a{};
  std::memcpy(a.data(), g_conn->link->peer_addr, 6);
  return a;
}
std::array<uint8_t, 6> local_addr() {
  std::array<uint8_t, 6> a{};
  std::memcpy(a.data(), BT_CFG_Item(BT_CFG_ITEM_BDADDR), 6);
  return a;
}
Bytes with_addr(std::vector<uint8_t> head, const std::vector<uint8_t>& tail = {}) {
  const auto a = peer_addr();
  head.insert(head.end(), a.begin(), a.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}
Key params16(const Pdu& p) {
  Key k{};
  std::copy(p.begin() + 1, p.begin() + 17, k.begin());
  return k;
}
Pdu op16(uint8_t opcode, uint8_t tid, const Key& v) { return op(opcode, tid, std::vector<uint8_t>(v.begin(), v.end())); }
std::vector<uint8_t> sres_of(const Key& key, const Key& rand, const std::array<uint8_t, 6>& addr) {
  uint8_t out[16];
  LLM_E1(key.data(), rand.data(), addr.data(), out);
  return {out[0], out[1], out[2], out[3]};
}

const Key kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// A master link, Authentication Requested, Link Key Request, the reply with kKey:
// the LMP_au_rand on the air.
Pdu authenticate_with_key(bt_test::Bt& bt, sim::Chip& chip) {
  on_task(chip, [] {
    if (!g_remote) g_conn = make_link(true, 1);  // else the link on the air
  });
  EXPECT_NE(g_conn, nullptr);
  auto events = bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x11, 0x04}));
  EXPECT_TRUE(wait_code(bt, 0x17)) << "Link Key Request";
  EXPECT_EQ(of_code(bt.host.events, 0x17).at(0), with_addr({0x17, 0x06}));
  bt.host.events.clear();
  events = bt_test::exchange(bt, with_addr({0x0B, 0x04, 22}, std::vector<uint8_t>(kKey.begin(), kKey.end())));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x0B, 0x04, 0x00}));
  const auto pdus = air(chip);
  EXPECT_EQ(pdus.size(), 1u);
  return pdus.empty() ? Pdu{} : pdus[0];
}
}  // namespace

// The verifier: the peer's SRES decides the Authentication Complete (0, or 0x05
// for one wrong bit); the SRES the test computes with E1 over the peer's address.
void verifier_case(sim::Chip& chip, bool right) {
  bt_test::Bt bt(chip);
  const Pdu au_rand = authenticate_with_key(bt, chip);
  ASSERT_EQ(au_rand.size(), 17u);
  EXPECT_EQ(au_rand[0], LMP_AU_RAND << 1 | 0);
  auto sres = sres_of(kKey, params16(au_rand), peer_addr());
  if (!right) sres[2] ^= 0x10;
  bt.host.events.clear();
  peer_sends(chip, op(12, 0, sres));
  ASSERT_TRUE(wait_code(bt, 0x06)) << "Authentication Complete";
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, uint8_t(right ? 0 : 0x05), 0x01, 0x00}));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  EXPECT_EQ(bt_test::decoded_completes(bt.host).size(), 1u);  // the Link Key Request Reply; no malformed frame
}
FW_TEST(SecAuth, VerifierAcceptsTheSresOfE1) { verifier_case(chip, true); }
FW_TEST(SecAuth, VerifierRefusesAWrongSresWith0x05) { verifier_case(chip, false); }

// The claimant: the peer's LMP_au_rand asks the host for the key; the LMP_sres
// is E1 over the local address. A second check uses the published E1 sample
// (key, RAND and address all zero give SRES 05 6c 0f e6).
FW_TEST(SecAuth, ClaimantAnswersThePeersAuRandWithTheHostsKey) {
  bt_test::Bt bt(chip);
  on_task(chip, [] { g_conn = make_link(false, 1); });
  ASSERT_NE(g_conn, nullptr);
  const Key rand = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  peer_sends(chip, op16(LMP_AU_RAND, 0, rand));
  ASSERT_TRUE(wait_code(bt, 0x17));
  EXPECT_TRUE(air(chip).empty()) << "nothing goes out before the host answers";
  auto events = bt_test::exchange(bt, with_addr({0x0B, 0x04, 22}, std::vector<uint8_t>(kKey.begin(), kKey.end())));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x0B, 0x04, 0x00}));
  auto sres = sres_of(kKey, rand, local_addr());
  sres.insert(sres.begin(), static_cast<uint8_t>(12 << 1 | 0));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{sres}));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);

  uint8_t sample[16];
  const uint8_t zero[16] = {};
  LLM_E1(zero, zero, zero, sample);
  EXPECT_EQ(std::vector<uint8_t>(sample, sample + 4), (std::vector<uint8_t>{0x05, 0x6C, 0x0F, 0xE6}));
}

// The published E1 sample end to end: with item 2 (the local address) set to the
// sample's all-zero address, the peer's LMP_au_rand with the sample's RAND and the
// host's sample key give LMP_sres with the sample's SRES, and the link keeps the
// sample's ACO.
FW_TEST(SecAuth, CoreSampleThroughTheClaimant) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    std::memset(BT_CFG_ItemForWrite(BT_CFG_ITEM_BDADDR), 0, 6);
    g_conn = make_link(false, 1);
  });
  ASSERT_NE(g_conn, nullptr);
  peer_sends(chip, op16(LMP_AU_RAND, 0, Key{}));
  ASSERT_TRUE(wait_code(bt, 0x17));
  (void)bt_test::exchange(bt, with_addr({0x0B, 0x04, 22}, std::vector<uint8_t>(16, 0)));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(12, 0, {0x05, 0x6C, 0x0F, 0xE6})}));
  const uint8_t aco[12] = {0x48, 0xAF, 0xCD, 0xD4, 0xBD, 0x40, 0xFE, 0xF7, 0x66, 0x93, 0xB1, 0x13};
  EXPECT_EQ(0, std::memcmp(LLM_secAco(g_conn->link), aco, 12));
}

// The host's silence: Authentication Complete 0x10 at 30.2 s for the local
// request; LMP_not_accepted(11, 0x06) to a peer that authenticates.
FW_TEST(SecAuth, UnansweredLinkKeyRequestEndsAt30200Ms) {
  bt_test::Bt bt(chip);
  on_task(chip, [] { g_conn = make_link(true, 1); });
  const uint64_t asked = chip.clock().counter();
  (void)bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  ASSERT_TRUE(wait_code(bt, 0x17));
  ASSERT_TRUE(wait_code(bt, 0x06, 31000 * kMs));
  const uint64_t waited = chip.clock().counter() - asked;
  EXPECT_GE(waited, 30200 * kMs);
  EXPECT_LT(waited, 30250 * kMs);  // the command's way through the host port
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x10, 0x01, 0x00}));

  bt.host.events.clear();
  peer_sends(chip, op16(LMP_AU_RAND, 1, Key{}));
  ASSERT_TRUE(wait_code(bt, 0x17));
  chip.run_for(30300 * kMs);
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(4, 1, {LMP_AU_RAND, 0x06})}));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}

// Replies without an open request answer 0x02 and change nothing.
FW_TEST(SecAuth, RepliesWithoutAnOpenRequestAnswer0x02) {
  bt_test::Bt bt(chip);
  on_task(chip, [] { g_conn = make_link(true, 1); });
  const Key before = [] {
    Key k{};
    std::memcpy(k.data(), g_conn->link->link_key, 16);
    return k;
  }();
  auto events = bt_test::exchange(bt, with_addr({0x0B, 0x04, 22}, std::vector<uint8_t>(kKey.begin(), kKey.end())));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x0B, 0x04, 0x02}));
  events = bt_test::exchange(bt, with_addr({0x0D, 0x04, 23}, std::vector<uint8_t>(17, 4)));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x0D, 0x04, 0x02}));
  events = bt_test::exchange(bt, with_addr({0x0C, 0x04, 6}));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x0C, 0x04, 0x02}));
  events = bt_test::exchange(bt, with_addr({0x2C, 0x04, 6}));  // User Confirmation Request Reply
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x2C, 0x04, 0x02}));
  EXPECT_EQ(0, std::memcmp(before.data(), g_conn->link->link_key, 16));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  EXPECT_TRUE(air(chip).empty());
}

// The values of a PIN pairing the logs must not show.
struct PairingSecrets {
  std::vector<uint8_t> pin;
  Key in_rand, kinit, local_rand, peer_rand, link_key, au_master, au_peer;
};

// PIN pairing as initiator: no key from the host, PIN Code Request, LMP_in_rand,
// the combination-key exchange and mutual authentication; the peer's side is
// computed with E22 and E21. Link Key Notification carries type 0 and the key the
// peer derived; Authentication Complete 0.
void pin_pairing(bt_test::Bt& bt, sim::Chip& chip, PairingSecrets* out) {
  PairingSecrets& x = *out;
  on_task(chip, [] { g_conn = make_link(true, 1); });
  (void)bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  ASSERT_TRUE(wait_code(bt, 0x17));
  bt.host.events.clear();
  auto events = bt_test::exchange(bt, with_addr({0x0C, 0x04, 6}), 2);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], with_addr({0x0E, 0x0A, 0x01, 0x0C, 0x04, 0x00}));
  EXPECT_EQ(events[1], with_addr({0x16, 0x06})) << "PIN Code Request";
  x.pin = {'4', '7', '1', '1', '0', '8', '1', '5'};
  std::vector<uint8_t> reply = {static_cast<uint8_t>(x.pin.size())};
  reply.insert(reply.end(), x.pin.begin(), x.pin.end());
  reply.resize(17, 0);
  events = bt_test::exchange(bt, with_addr({0x0D, 0x04, 23}, reply));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x0D, 0x04, 0x00}));
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], LMP_IN_RAND << 1);
  x.in_rand = params16(pdus[0]);

  // The peer is the claimant: Kinit over its own address.
  LLM_E22(x.pin.data(), x.in_rand.data(), static_cast<uint32_t>(x.pin.size()), peer_addr().data(), x.kinit.data());
  peer_sends(chip, op(3, 0, {LMP_IN_RAND}));
  pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], LMP_COMB_KEY << 1);
  Key k_local{}, k_peer{};
  const Key c_local = params16(pdus[0]);
  LLM_SP_xorBytes(x.local_rand.data(), 16, c_local.data(), x.kinit.data());
  for (size_t i = 0; i < 16; ++i) x.peer_rand[i] = static_cast<uint8_t>(0xA0 + i);
  Key c_peer{};
  LLM_SP_xorBytes(c_peer.data(), 16, x.peer_rand.data(), x.kinit.data());
  LLM_E21(x.local_rand.data(), local_addr().data(), k_local.data());
  LLM_E21(x.peer_rand.data(), peer_addr().data(), k_peer.data());
  LLM_SP_xorBytes(x.link_key.data(), 16, k_local.data(), k_peer.data());
  peer_sends(chip, op16(LMP_COMB_KEY, 0, c_peer));

  // The local side authenticates first, then the peer.
  pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], LMP_AU_RAND << 1);
  x.au_master = params16(pdus[0]);
  peer_sends(chip, op(12, 0, sres_of(x.link_key, x.au_master, peer_addr())));
  EXPECT_EQ(g_conn->proc.security_state, 6) << "waiting for the peer's authentication";
  x.au_peer = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96};
  bt.host.events.clear();
  peer_sends(chip, op16(LMP_AU_RAND, 0, x.au_peer));
  pdus = air(chip);
  auto sres = sres_of(x.link_key, x.au_peer, local_addr());
  sres.insert(sres.begin(), static_cast<uint8_t>(12 << 1));
  EXPECT_EQ(pdus, (std::vector<Pdu>{sres}));
  ASSERT_TRUE(wait_code(bt, 0x06));
  const auto notes = of_code(bt.host.events, 0x18);
  ASSERT_EQ(notes.size(), 1u) << "Link Key Notification";
  Bytes note = with_addr({0x18, 0x17}, std::vector<uint8_t>(x.link_key.begin(), x.link_key.end()));
  note.push_back(0);
  EXPECT_EQ(notes[0], note);
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x00, 0x01, 0x00}));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}

FW_TEST(SecAuth, PinPairingEndsWithTheKeyThePeerDerives) {
  bt_test::Bt bt(chip);
  PairingSecrets x;
  pin_pairing(bt, chip, &x);
}

bool contains(const std::vector<uint8_t>& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The same pairing with every log switch on: the diag records hold none of the
// PIN, Kinit, LK_RANDs, the link key or the AU_RANDs, in either byte order.
FW_TEST(SecAuth, NoKeyMaterialReachesTheDiagRecords) {
  bt_test::Bt bt(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  on_task(chip, [] {
    if (uint8_t* item = BT_CFG_ItemForWrite(BT_CFG_ITEM_DEBUG)) item[7] |= 0x0C;  // LLM and engine traces
  });
  PairingSecrets x;
  pin_pairing(bt, chip, &x);
  diag.pump();
  EXPECT_FALSE(diag.decoder.logs.empty()) << "the packet log was on";
  std::vector<Bytes> secrets = {Bytes(x.pin.begin(), x.pin.end())};
  for (const Key* k : {&x.in_rand, &x.kinit, &x.local_rand, &x.peer_rand, &x.link_key, &x.au_master, &x.au_peer})
    secrets.emplace_back(k->begin(), k->begin() + 8);
  for (Bytes s : secrets) {
    EXPECT_FALSE(contains(diag.raw, s));
    std::reverse(s.begin(), s.end());
    EXPECT_FALSE(contains(diag.raw, s));
  }
}

namespace {
// An authenticated master link (kKey, the peer's right SRES); the ACO the test
// computes from the AU_RAND.
std::array<uint8_t, 12> authenticated_master(bt_test::Bt& bt, sim::Chip& chip) {
  const Pdu au_rand = authenticate_with_key(bt, chip);
  uint8_t e1[16] = {};
  if (au_rand.size() == 17) LLM_E1(kKey.data(), params16(au_rand).data(), peer_addr().data(), e1);
  peer_sends(chip, op(12, 0, {e1[0], e1[1], e1[2], e1[3]}));
  EXPECT_TRUE(wait_code(bt, 0x06));
  bt.host.events.clear();
  std::array<uint8_t, 12> aco{};
  std::copy(e1 + 4, e1 + 16, aco.begin());
  return aco;
}
}  // namespace

// Set Connection Encryption on an authenticated legacy link: mode request, key
// size 16, start with EN_RAND; the key handed to the baseband is E3 over the key,
// EN_RAND and the ACO (the test's own computation); Encryption Change (on).
// Encryption on a master link as in the test above; the EN_RAND on the air.
// Set Connection Encryption (on) from the host on a master link whose peer
// supports encryption: the mode request and the key size of 16, both accepted;
// what the master sends next.
std::vector<Pdu> encryption_up_to_its_start(bt_test::Bt& bt, sim::Chip& chip) {
  on_task(chip, [] { g_conn->proc.remote_features[0] |= 0x04; });
  auto events = bt_test::exchange(bt, {0x13, 0x04, 0x03, 0x01, 0x00, 0x01});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x13, 0x04}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(15, 0, {1})}));
  peer_sends(chip, op(3, 0, {15}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(16, 0, {16})}));
  peer_sends(chip, op(3, 0, {16}));
  return air(chip);
}

Key encrypt_master(bt_test::Bt& bt, sim::Chip& chip, const std::array<uint8_t, 12>& aco) {
  on_task(chip, [] { g_conn->proc.remote_features[5] |= 0x04; });  // pause encryption
  auto pdus = encryption_up_to_its_start(bt, chip);
  EXPECT_EQ(pdus.size(), 1u);
  if (pdus.size() != 1 || pdus[0].size() != 17) return Key{};
  EXPECT_EQ(pdus[0][0], 17 << 1);
  const Key en_rand = params16(pdus[0]);
  uint8_t kc[16];
  LLM_E3(kKey.data(), en_rand.data(), aco.data(), kc);
  if (!handed_key(g_conn)) return ADD_FAILURE() << "no key handed over", Key{};
  EXPECT_EQ(0, std::memcmp(handed_key(g_conn)->key, kc, 16)) << "a 16-byte key is E3's output unreduced";
  EXPECT_EQ(0, std::memcmp(LLM_secEncRecord(g_conn->link)->iv, aco.data(), 8));
  if (g_e0_device) {
    sim::btair::E0Cipher c{};
    std::copy(kc, kc + 16, c.kc);
    const auto master = local_addr();
    std::copy(master.begin(), master.end(), c.master);
    g_e0_device->set_e0(c, true, true);
  }
  peer_sends(chip, op(3, 0, {17}));
  return en_rand;
}

FW_TEST(SecEncrypt, SetConnectionEncryptionStartsWithTheE3Key) {
  bt_test::Bt bt(chip);
  const auto aco = authenticated_master(bt, chip);
  (void)encrypt_master(bt, chip, aco);
  ASSERT_TRUE(wait_code(bt, 0x08)) << "Encryption Change";
  EXPECT_EQ(of_code(bt.host.events, 0x08)[0], (Bytes{0x08, 0x04, 0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}

// Change Connection Link Key is refused with 0x0C while the link is encrypted (either
// direction); on a link in the clear with its combination key it is taken.
FW_TEST(SecEncrypt, ChangeConnectionLinkKeyIsRefusedWhileEncrypted) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    if (g_conn) g_conn->proc.key_type = 0;
  });
  ASSERT_NE(g_conn, nullptr);
  const Bytes change = {0x15, 0x04, 2, 0x01, 0x00};
  for (uint8_t flags : {1, 2, 3}) {
    SCOPED_TRACE(static_cast<int>(flags));
    static uint8_t f;
    f = flags;
    on_task(chip, [] { g_conn->proc.link_flags = static_cast<uint16_t>((g_conn->proc.link_flags & ~3u) | f); });
    auto events = bt_test::exchange(bt, change);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], (Bytes{0x0F, 4, 0x0C, 1, 0x15, 0x04}));
  }
  on_task(chip, [] { g_conn->proc.link_flags = static_cast<uint16_t>(g_conn->proc.link_flags & ~3u); });
  auto events = bt_test::exchange(bt, change);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], (Bytes{0x0F, 4, 0x00, 1, 0x15, 0x04}));
}

// The frame engine's cipher of a link follows its encryption flags: bit 0
// enciphers transmissions, bit 1 receptions. A legacy key takes E0 (three context
// words: the master's address with the direction bits 16 transmit and 17 receive),
// an AES key the CCM state (the IV, both counters at zero, bit 7 of counter byte 4
// on the master's packets). A new key clears the MIC failures; flags 0 the clear.
FW_TEST(SecEncrypt, TheFrameCipherFollowsTheLinkFlagsAndTheKeyKind) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    bool master, aes;
    uint8_t link_flags;
    uint8_t enc_flags;  // bits 1-3: enciphered, transmissions clear, receptions clear
    uint8_t mode;       // the encryption mode: 0 taken as point-to-point (1), 2 with broadcast
    uint8_t mode_bits;  // bits 0-1 of the mode word
  };
  const Case cases[] = {
      {"E0 master both ways", true, false, 3, 0x02, 1, 1},   {"E0 master transmit only", true, false, 1, 0x0A, 0, 1},
      {"E0 slave receive only", false, false, 2, 0x06, 2, 2}, {"AES master", true, true, 3, 0x02, 1, 1},
      {"AES slave", false, true, 3, 0x02, 2, 2},
  };
  static const Case* c;
  static uint16_t handle = 1;
  static bool enciphered, clear_enciphered, none_enciphered;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c = &k;
    on_task(chip, [] {
      g_conn = make_link(c->master, handle++);
      if (!g_conn) return;
      LLM_LinkRecord* link = g_conn->link;
      LLM_EncRecord* e = LLM_secEncRecord(link);
      for (uint8_t i = 0; i < 16; ++i) e->key[i] = static_cast<uint8_t>(0xA0 + i);
      for (uint8_t i = 0; i < 8; ++i) e->iv[i] = static_cast<uint8_t>(0x10 + i);
      e->mode = c->mode;
      // An earlier AES key with MIC failures: the new key replaces both.
      e->aes_state = 1;
      LLM_signalEncryptionEvent(link);
      static_cast<LLM_SecurityRecord*>(g_conn->security)->mic_failures = 2;
      link->mode_word = static_cast<uint16_t>(link->mode_word | 0x0003);
      link->enc_flags = 0x1E;  // bit 4 and bit 0 are not the cipher's
      link->security_flags = static_cast<uint8_t>(link->security_flags | 0x01);
      e->aes_state = c->aes ? 1 : 0;
      g_conn->proc.link_flags = c->link_flags;
      LLM_signalEncryptionEvent(link);
      enciphered = LLM_secLinkEnciphered(link);
    });
    ASSERT_NE(g_conn, nullptr);
    LLM_LinkRecord* link = g_conn->link;
    const SLC_AclLink* s = SLC_AclLinkOf(link);
    ASSERT_NE(s, nullptr);
    const auto* sec = static_cast<const LLM_SecurityRecord*>(g_conn->security);
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(sec->mic_failures, 0);
    EXPECT_EQ(sec->key_deadline, 0u) << "a new security record holds no key deadline";
    EXPECT_EQ(sec->flags & 1, k.aes ? 1 : 0);
    EXPECT_EQ(sec->key[0], 0xA0);
    EXPECT_EQ(sec->key[15], 0xAF);
    EXPECT_EQ(link->enc_flags, 0x10 | k.enc_flags);
    EXPECT_EQ(link->mode_word & 3, k.mode_bits);
    EXPECT_EQ(link->security_flags & 1, k.aes ? 1 : 0);
    EXPECT_EQ(enciphered, k.link_flags == 3);
    if (k.aes) {
      ASSERT_NE(s->ccm, nullptr);
      EXPECT_EQ(s->cipher_words, nullptr);
      const uint8_t master_bit[5] = {0, 0, 0, 0, 0x80}, zero[5] = {};
      EXPECT_EQ(0, std::memcmp(s->ccm->tx_counter, k.master ? master_bit : zero, 5));
      EXPECT_EQ(0, std::memcmp(s->ccm->rx_counter, k.master ? zero : master_bit, 5));
      EXPECT_EQ(s->ccm->iv[0], 0x10);
      EXPECT_EQ(s->ccm->iv[7], 0x17);
      const SYS_ClockWrap& w = s->ccm->wrap;
      EXPECT_EQ((std::vector<uint32_t>{w.tracking, w.count, w.last}), (std::vector<uint32_t>{0, 0, 0}))
          << "the counters' wrap starts again with the key";
    } else {
      ASSERT_NE(s->cipher_words, nullptr);
      EXPECT_EQ(s->ccm, nullptr);
      const uint8_t* m = k.master ? BT_CFG_Item(BT_CFG_ITEM_BDADDR) : link->peer_addr;
      const uint32_t dir = (k.link_flags & 1 ? 1u << 16 : 0) | (k.link_flags & 2 ? 1u << 17 : 0);
      EXPECT_EQ(s->cipher_words[0], uint32_t{m[0]} | uint32_t{m[1]} << 8 | uint32_t{m[2]} << 16 | uint32_t{m[3]} << 24);
      EXPECT_EQ(s->cipher_words[1], (uint32_t{m[4]} | uint32_t{m[5]} << 8) | dir);
      EXPECT_EQ(s->cipher_words[2], 0u);
    }
    // Encryption off: the clear again.
    on_task(chip, [] {
      g_conn->proc.link_flags = 0;
      LLM_secSyncCipher(g_conn->link);
      clear_enciphered = LLM_secLinkEnciphered(g_conn->link);
      none_enciphered = LLM_secLinkEnciphered(nullptr);
      LLM_secSyncCipher(nullptr);  // no link: nothing to hand over
    });
    EXPECT_EQ(link->enc_flags, 0x10);
    EXPECT_EQ(link->mode_word & 3, 0);
    EXPECT_EQ(link->security_flags & 1, 0);
    EXPECT_EQ(s->cipher_words, nullptr);
    EXPECT_EQ(s->ccm, nullptr);
    EXPECT_FALSE(clear_enciphered);
    EXPECT_FALSE(none_enciphered);
  }
}

// Each link has its own cipher state: an E0 hand-over on one link leaves the
// packet counters of the AES link next to it as they were.
FW_TEST(SecEncrypt, AHandOverLeavesTheNextLinksCountersAlone) {
  bt_test::Bt bt(chip);
  static LLM_LmRecord *e0, *aes;
  static uint8_t counter[5];
  on_task(chip, [] {
    e0 = make_link(true, 1);
    aes = make_link(true, 2);
    if (!e0 || !aes) return;
    for (LLM_LmRecord* c : {e0, aes}) {
      LLM_secEncRecord(c->link)->aes_state = c == aes ? 1 : 0;
      c->proc.link_flags = 3;
      LLM_signalEncryptionEvent(c->link);
    }
    PFAL_CRYPTO_BrRecord* ccm = SLC_AclLinkOf(aes->link)->ccm;
    if (!ccm) return;
    std::memset(ccm->rx_counter, 0x33, 4);  // packets received since the key
    LLM_signalEncryptionEvent(e0->link);
    std::memcpy(counter, ccm->rx_counter, 5);
  });
  ASSERT_NE(e0, nullptr);
  ASSERT_NE(aes, nullptr);
  ASSERT_EQ(aes->link->link_index, e0->link->link_index + 1) << "the two links' records are neighbours";
  ASSERT_NE(SLC_AclLinkOf(aes->link)->ccm, nullptr);
  EXPECT_EQ(Bytes(counter, counter + 5), (Bytes{0x33, 0x33, 0x33, 0x33, 0}));
}

// Refresh Encryption Key on the encrypted master link: pause, the slave's own
// pause request, stop, a new start with a fresh EN_RAND; one Encryption Key
// Refresh Complete. On an unencrypted link the command is refused with 0x0C.
FW_TEST(SecEncrypt, KeyRefreshPausesAndRestartsWithANewKey) {
  bt_test::Bt bt(chip);
  // Encryption Key Refresh Complete is outside the default event mask.
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  const auto aco = authenticated_master(bt, chip);
  auto events = bt_test::exchange(bt, {0x53, 0x0C, 0x02, 0x01, 0x00});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x0C, 0x01, 0x53, 0x0C})) << "not encrypted yet";
  const Key first = encrypt_master(bt, chip, aco);
  ASSERT_TRUE(wait_code(bt, 0x08));
  bt.host.events.clear();
  mark_handed_key_stale(g_conn);
  events = bt_test::exchange(bt, {0x53, 0x0C, 0x02, 0x01, 0x00});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x53, 0x0C}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(23, 0)}));
  peer_sends(chip, ext(23, 0));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(18, 0)}));
  peer_sends(chip, op(3, 0, {18}));
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], 17 << 1);
  EXPECT_NE(params16(pdus[0]), first);
  EXPECT_TRUE(key_handed_since_stale(g_conn));
  peer_sends(chip, op(3, 0, {17}));
  ASSERT_TRUE(wait_code(bt, 0x30));
  chip.run_for(20 * kMs);
  bt.host.collect();
  EXPECT_EQ(of_code(bt.host.events, 0x30), (std::vector<Bytes>{{0x30, 0x03, 0x00, 0x01, 0x00}}));
  EXPECT_TRUE(of_code(bt.host.events, 0x08).empty());
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}

// Crossed pauses on the master: our LMP_pause_encryption_req (Refresh Encryption
// Key) meets the slave's own; the master refuses the slave's with 0x23 and goes on
// with its own, which the slave then answers; the refresh ends as usual.
FW_TEST(SecEncrypt, CrossedPausesTheMastersGoesOn) {
  bt_test::Bt bt(chip);
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  const auto aco = authenticated_master(bt, chip);
  (void)encrypt_master(bt, chip, aco);
  ASSERT_TRUE(wait_code(bt, 0x08));
  bt.host.events.clear();
  (void)bt_test::exchange(bt, {0x53, 0x0C, 0x02, 0x01, 0x00});
  chip.run_for(5 * kMs);
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(23, 0)}));
  peer_sends(chip, ext(23, 1));  // the slave's own transaction
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(2, 1, {127, 23, 0x23})}));
  EXPECT_EQ(g_conn->proc.security_state, 35) << "our pause goes on";
  peer_sends(chip, ext(23, 0));  // the slave gives way
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(18, 0)}));
  peer_sends(chip, op(3, 0, {18}));
  const auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  EXPECT_EQ(pdus[0][0], 17 << 1);
  peer_sends(chip, op(3, 0, {17}));
  ASSERT_TRUE(wait_code(bt, 0x30)) << "Encryption Key Refresh Complete";
  EXPECT_EQ(of_code(bt.host.events, 0x30)[0], (Bytes{0x30, 0x03, 0x00, 0x01, 0x00}));
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}

namespace {
// An encrypted master link on the air whose both sides can pause encryption, asked
// by the host to become slave: the pause comes first (LMP_pause_encryption_req, the
// slave's own, the stop), only then LMP_switch_req goes out. The remote's link
// manager is the test's; the remote device accepts the switch.
struct SwitchToSlave {
  bt_air_link::AirLink link{};
  std::unique_ptr<air_remote::AirRemote> remote;
  std::unique_ptr<sim::BtPeerDevice> device;
  std::array<uint8_t, 12> aco{};
  ~SwitchToSlave() {
    g_remote = nullptr;
    g_e0_device = nullptr;
  }
};
bool start_switch_to_slave(bt_test::Bt& bt, sim::Chip& chip, const char* name, SwitchToSlave& sw) {
  sw.link = bt_air_link::master_link(chip, 1);
  if (!sw.link.conn) return false;
  g_conn = sw.link.conn;
  on_task(chip, [] {
    for (uint32_t i = 0; i < 6; ++i) g_conn->link->peer_addr[i] = static_cast<uint8_t>(bt_air_link::kPeerAddr >> (8 * i));
  });
  sw.remote = std::make_unique<air_remote::AirRemote>(::testing::TempDir() + name);
  sw.remote->hold(true);  // the test is the remote's link manager
  sw.device = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), bt_air_link::slave_of(sw.link));
  sw.remote->attach(*sw.device);
  sw.device->accept_switch(sw.link.own_addr);
  g_remote = sw.remote.get();
  g_e0_device = sw.device.get();
  sw.aco = authenticated_master(bt, chip);
  (void)encrypt_master(bt, chip, sw.aco);
  if (!wait_code(bt, 0x08)) return false;
  on_task(chip, [] { LLM_localDevice.features[5] |= 0x04; });
  auto events = bt_test::exchange(bt, with_addr({0x0B, 0x08, 7}, {1}));  // become slave
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x0B, 0x08}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(23, 0)})) << "LMP_pause_encryption_req before the switch";
  peer_sends(chip, ext(23, 0));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(18, 0)}));
  sw.device->set_e0({}, false, false);  // the slave answers in the clear, as the master expects it
  peer_sends(chip, op(3, 0, {18}));
  chip.run_for(5 * kMs);
  const auto pdus = air(chip);
  EXPECT_EQ(pdus.size(), 1u);
  if (pdus.size() != 1) return false;
  EXPECT_EQ(pdus[0][0], 19 << 1) << "LMP_switch_req once encryption is paused";
  EXPECT_EQ(pdus[0].size(), 5u);
  return !::testing::Test::HasFailure();
}
}  // namespace

// Switch Role on an encrypted master link on the air whose both sides can pause
// encryption: the pause comes first (LMP_pause_encryption_req, the slave's own, the
// stop), only then LMP_switch_req goes out; after the switch at the instant (the
// remote device accepts it and takes the master's part) encryption resumes with
// the new master's EN_RAND and the host gets Role Change.
FW_TEST(SecEncrypt, SwitchRoleOnAnEncryptedLinkPausesEncryptionFirst) {
  bt_test::Bt bt(chip);
  SwitchToSlave sw;
  ASSERT_TRUE(start_switch_to_slave(bt, chip, "sec_switch_remote", sw));
  sim::BtPeerDevice& device = *sw.device;
  const auto& aco = sw.aco;
  EXPECT_TRUE(of_code(bt.host.events, 0x12).empty()) << "no Role Change before the switch";
  // The baseband switches; the new slave asks to resume, the new master starts
  // encryption again with a fresh EN_RAND, and the host hears of the new role
  // only (no Encryption Change: encryption was paused, not ended).
  for (int i = 0; i < 100 && g_conn->proc.security_state != 10; ++i) chip.run_for(20 * kMs);
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(24, 1)})) << "LMP_resume_encryption_req as the new slave";
  mark_handed_key_stale(g_conn);
  const Key en_rand = {7, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4};
  // The new master's E0: its request in the clear, receptions enciphered from it on.
  sim::btair::E0Cipher e0{};
  LLM_E3(kKey.data(), en_rand.data(), aco.data(), e0.kc);
  for (uint32_t i = 0; i < 6; ++i) e0.master[i] = static_cast<uint8_t>(bt_air_link::kPeerAddr >> (8 * i));
  device.set_e0(e0, false, true);
  peer_sends(chip, op16(17, 0, en_rand));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {17})}));
  device.set_e0(e0, true, true);
  ASSERT_TRUE(wait_code(bt, 0x12)) << "Role Change";
  EXPECT_EQ(of_code(bt.host.events, 0x12)[0], with_addr({0x12, 0x08, 0x00}, {1}));
  EXPECT_TRUE(of_code(bt.host.events, 0x08).empty());
  uint8_t kc[16];
  LLM_E3(kKey.data(), en_rand.data(), aco.data(), kc);
  EXPECT_TRUE(key_handed_since_stale(g_conn));
  ASSERT_NE(handed_key(g_conn), nullptr);
  EXPECT_EQ(0, std::memcmp(handed_key(g_conn)->key, kc, 16)) << "the key of E3 over the new EN_RAND";
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  EXPECT_TRUE(device.is_master()) << "the remote took the master's part at the instant";
}

// The same switch, but the new master never starts encryption again: 30 s after
// LMP_resume_encryption_req the resume timer gives up on the link, which the host
// then sees end (a link left paused for ever would carry nothing).
FW_TEST(SecEncrypt, AResumeTheNewMasterNeverStartsEndsTheLinkAfterThirtySeconds) {
  bt_test::Bt bt(chip);
  SwitchToSlave sw;
  ASSERT_TRUE(start_switch_to_slave(bt, chip, "sec_resume_remote", sw));
  for (int i = 0; i < 100 && g_conn->proc.security_state != 10; ++i) chip.run_for(20 * kMs);
  ASSERT_EQ(air(chip), (std::vector<Pdu>{ext(24, 1)})) << "LMP_resume_encryption_req as the new slave";
  const uint64_t asked = chip.clock().counter();
  bt.host.events.clear();
  ASSERT_TRUE(wait_code(bt, 0x05, 31000 * kMs)) << "Disconnection Complete";
  // 30 s from the request, which the test saw within 100 ms of its sending.
  EXPECT_GE(chip.clock().counter() - asked, 29900 * kMs);
  EXPECT_EQ(bt.host.events, (std::vector<Bytes>{{0x05, 0x04, 0x00, 0x01, 0x00, 0x0E}}));
}

// The peer master's key-size proposals on a slave link, range 7-16: 16 accepted,
// 17 answered with 16, 5 refused with 0x20; a configured minimum of 1 acts as 7.
FW_TEST(SecEncrypt, KeySizeProposalsAgainstTheRange) {
  bt_test::Bt bt(chip);
  on_task(chip, [] { g_conn = make_link(false, 1); });
  ASSERT_NE(g_conn, nullptr);
  struct Case {
    uint8_t min, proposal;
    Pdu answer;
    uint8_t state;
  } cases[] = {
      {7, 16, op(3, 0, {16}), 10},
      {7, 17, op(16, 0, {16}), 9},
      {7, 5, op(4, 0, {16, 0x20}), LMP_PROCsIDLE},
      {1, 5, op(4, 0, {16, 0x20}), LMP_PROCsIDLE},
      {1, 7, op(3, 0, {16}), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.proposal));
    static uint8_t min;
    min = c.min;
    on_task(chip, [] {
      LLM_lmpSettings.min_key_size = min;
      LLM_secReset(g_conn);
    });
    peer_sends(chip, op(16, 0, {c.proposal}));
    EXPECT_EQ(air(chip), (std::vector<Pdu>{c.answer}));
    EXPECT_EQ(g_conn->proc.security_state, c.state);
  }
}

// A Secure Connections link (both sides and both hosts): the encryption key is h3
// of the link key trimmed to the agreed size (7 leaves the last 9 bytes zero), and
// the peer's request to switch encryption off is refused with 0x25.
// Both sides and both hosts support Secure Connections on the link.
void secure_connections_on(LLM_LmRecord* conn) {
    LLM_localDevice.features[6] |= 0x18;
    LLM_localDevice.page2[1] |= 0x01;
    LLM_localDevice.host_features |= 0x08;
    LLM_hciSettings.ssp_mode = 1;
    SYS_DB_masks[0][6] |= 0x01;  // IO Capability Request
    LLM_LmProcState& s = conn->proc;
    s.remote_features[6] |= 0x08;
    s.remote_page2[1] |= 0x01;
    s.link_flags |= 0x3000;
}

FW_TEST(SecEncrypt, SecureConnectionsKeyIsTrimmedAndStaysOn) {
  bt_test::Bt bt(chip);
  static bool ok;
  static Key got, expected;
  on_task(chip, [] {
    g_conn = make_link(false, 1);
    secure_connections_on(g_conn);
    LLM_LmProcState& s = g_conn->proc;
    s.key_type = 0;
    std::memcpy(g_conn->link->link_key, kKey.data(), 16);
    ok = LLM_SecureConnectionsBoth(g_conn);
    const Key en_rand{};
    LLM_secComputeEncryptionKey(g_conn, en_rand.data(), 7);
    std::memcpy(got.data(), LLM_secEncRecord(g_conn->link)->key, 16);
    // The slave's view: the peer is the master.
    LLM_scEncryptionKey(kKey.data(), LLM_secAco(g_conn->link), g_conn->link->peer_addr,
                        BT_CFG_Item(BT_CFG_ITEM_BDADDR), expected.data());
    s.link_flags |= 0x0003;
  });
  ASSERT_TRUE(ok) << "Secure Connections in use";
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 7, expected.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + 7, got.end(), [](uint8_t b) { return b == 0; }));
  peer_sends(chip, op(15, 0, {0}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(4, 0, {15, 0x25})}));
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
}

// With Simple Pairing off a stored key is used at once: no Link Key Request.
FW_TEST(SecAuth, StoredKeyAuthenticatesWithoutAskingTheHost) {
  bt_test::Bt bt(chip);
  on_task(chip, [] { g_conn = make_link(true, 1); });
  auto events = bt_test::exchange(bt, with_addr({0x11, 0x0C, 23, 1}, std::vector<uint8_t>(kKey.begin(), kKey.end())));
  EXPECT_EQ(events.at(0)[5], 0) << "Write Stored Link Key";
  bt.host.events.clear();
  (void)bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], LMP_AU_RAND << 1);
  peer_sends(chip, op(12, 0, sres_of(kKey, params16(pdus[0]), peer_addr())));
  ASSERT_TRUE(wait_code(bt, 0x06));
  EXPECT_TRUE(of_code(bt.host.events, 0x17).empty());
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x00, 0x01, 0x00}));
}

// Crossed LMP_in_rand: the master refuses the slave's with 0x23 and keeps its own.
// A link-key change whose LMP_comb_key the peer refuses with 0x23 ends with 0x0C.
FW_TEST(SecAuth, CrossedInRandAndARefusedKeyChange) {
  bt_test::Bt bt(chip);
  (void)authenticated_master(bt, chip);
  auto events = bt_test::exchange(bt, {0x15, 0x04, 0x02, 0x01, 0x00});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x15, 0x04}));
  chip.run_for(5 * kMs);
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  EXPECT_EQ(pdus[0][0], LMP_COMB_KEY << 1);
  peer_sends(chip, op(4, 0, {LMP_COMB_KEY, 0x23}));
  ASSERT_TRUE(wait_code(bt, 0x09)) << "Change Connection Link Key Complete";
  EXPECT_EQ(of_code(bt.host.events, 0x09)[0], (Bytes{0x09, 0x03, 0x0C, 0x01, 0x00}));
  EXPECT_TRUE(of_code(bt.host.events, 0x18).empty()) << "no new key";
  EXPECT_EQ(0, std::memcmp(g_conn->link->link_key, kKey.data(), 16));

  bt.host.events.clear();
  (void)bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  ASSERT_TRUE(wait_code(bt, 0x17));
  events = bt_test::exchange(bt, with_addr({0x0C, 0x04, 6}), 2);
  std::vector<uint8_t> reply = {4, '1', '2', '3', '4'};
  reply.resize(17, 0);
  (void)bt_test::exchange(bt, with_addr({0x0D, 0x04, 23}, reply));
  pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  EXPECT_EQ(pdus[0][0], LMP_IN_RAND << 1);
  peer_sends(chip, op16(LMP_IN_RAND, 1, Key{}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(4, 1, {LMP_IN_RAND, 0x23})}));
  EXPECT_EQ(g_conn->proc.security_state, 4) << "the master keeps its own request";
}

// Secure Connections authentication as master: both LMP_au_rand, the slave's
// SRES first, then the master's; the values of h4 and h5 over the host's key.
FW_TEST(SecAuth, SecureConnectionsAuthenticationExchangesBothSres) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    secure_connections_on(g_conn);
  });
  (void)bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  ASSERT_TRUE(wait_code(bt, 0x17));
  (void)bt_test::exchange(bt, with_addr({0x0B, 0x04, 22}, std::vector<uint8_t>(kKey.begin(), kKey.end())));
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], LMP_AU_RAND << 1);
  EXPECT_EQ(g_conn->proc.security_state, 59);
  const Key master_rand = params16(pdus[0]);
  const Key slave_rand = {0x55, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  uint8_t v[16];
  LLM_scAuthValues(kKey.data(), local_addr().data(), master_rand.data(), peer_addr().data(), slave_rand.data(), v);
  peer_sends(chip, op16(LMP_AU_RAND, 0, slave_rand));
  EXPECT_TRUE(air(chip).empty()) << "the master waits for the slave's SRES";
  bt.host.events.clear();
  peer_sends(chip, op(12, 0, {v[8], v[9], v[10], v[11]}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(12, 0, {v[12], v[13], v[14], v[15]})}));
  ASSERT_TRUE(wait_code(bt, 0x06));
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x00, 0x01, 0x00}));
  EXPECT_EQ(0, std::memcmp(LLM_secAco(g_conn->link), v, 8));
}

// The peer authenticates a Secure Connections link: the master's host gives the
// key, the master answers the slave's LMP_au_rand with its own in the slave's
// transaction, waits for the slave's SRES and answers with its own; h5 (libcrypto)
// over the device key h4(key, "btdk", master, slave) and both values, master first.
FW_TEST(SecAuth, SecureConnectionsResponderAnswersAuRandThenSres) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    secure_connections_on(g_conn);
  });
  const Key slave_rand = {0x3C, 0x91, 0x07, 0xE2, 0x5B, 0x48, 0xA6, 0x1D, 0xF0, 0x73, 0x2E, 0xC9, 0x84, 0x16, 0x5A, 0xBF};
  peer_sends(chip, op16(LMP_AU_RAND, 1, slave_rand));
  ASSERT_TRUE(wait_code(bt, 0x17)) << "Link Key Request";
  EXPECT_TRUE(air(chip).empty()) << "nothing before the host's key";
  (void)bt_test::exchange(bt, with_addr({0x0B, 0x04, 22}, std::vector<uint8_t>(kKey.begin(), kKey.end())));
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0].size(), 17u);
  EXPECT_EQ(pdus[0][0], LMP_AU_RAND << 1 | 1) << "the master's own LMP_au_rand, in the slave's transaction";
  const Key master_rand = params16(pdus[0]);
  const auto master = local_addr(), slave = peer_addr();
  const Bytes a(master.begin(), master.end()), b(slave.begin(), slave.end());
  const Key device_key =
      sec_test::ssl_hmac128(Bytes(kKey.begin(), kKey.end()), {sec_test::rev({'b', 't', 'd', 'k'}), a, b});
  const Key h5 = sec_test::ssl_hmac128(Bytes(device_key.begin(), device_key.end()),
                                       {Bytes(master_rand.begin(), master_rand.end()),
                                        Bytes(slave_rand.begin(), slave_rand.end())});
  peer_sends(chip, op(12, 1, {h5[8], h5[9], h5[10], h5[11]}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(12, 1, {h5[12], h5[13], h5[14], h5[15]})})) << "the master's SRES";
  EXPECT_EQ(0, std::memcmp(LLM_secAco(g_conn->link), h5.data(), 8)) << "the ACO of h5";
}

namespace {
Bytes rev(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}

// g of numeric comparison with libcrypto's SHA-256 over the big-endian values.
uint32_t g_value(const Bytes& pka_x, const Bytes& pkb_x, const Key& na, const Key& nb) {
  Bytes m = rev(pka_x);
  for (const Bytes& part : {rev(pkb_x), rev(Bytes(na.begin(), na.end())), rev(Bytes(nb.begin(), nb.end()))})
    m.insert(m.end(), part.begin(), part.end());
  uint8_t d[32];
  SHA256(m.data(), m.size(), d);
  return (static_cast<uint32_t>(d[28]) << 24 | d[29] << 16 | d[30] << 8 | d[31]) % 1000000u;
}

// The peer's 48-byte (P-192) or 64-byte (P-256) key as the encapsulated header
// and its payloads, each accepted by the link manager.
void peer_sends_key(sim::Chip& chip, const Bytes& key) {
  const uint8_t size = static_cast<uint8_t>(key.size());
  peer_sends(chip, op(61, 0, {1, static_cast<uint8_t>(size == 64 ? 2 : 1), size}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {61})}));
  for (int i = 0; i < size / 16; ++i) {
    peer_sends(chip, op(62, 0, std::vector<uint8_t>(key.begin() + 16 * i, key.begin() + 16 * i + 16)));
    EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {62})}));
  }
}
// The link manager's 48-byte (or 64-byte) key from its header and payloads, each
// accepted by the peer.
Bytes key_from_air(sim::Chip& chip, uint8_t size = 48) {
  auto pdus = air(chip);
  EXPECT_EQ(pdus, (std::vector<Pdu>{op(61, 0, {1, static_cast<uint8_t>(size == 64 ? 2 : 1), size})}));
  Bytes key;
  peer_sends(chip, op(3, 0, {61}));
  for (int i = 0; i < size / 16; ++i) {
    pdus = air(chip);
    if (pdus.size() != 1 || pdus[0].size() != 17 || pdus[0][0] != (62 << 1)) {
      ADD_FAILURE() << "payload " << i;
      return key;
    }
    key.insert(key.end(), pdus[0].begin() + 1, pdus[0].end());
    peer_sends(chip, op(3, 0, {62}));
  }
  return key;
}
}  // namespace

namespace {
// The initiator's end of a P-192 pairing once its own LMP_DHkey_check is out: the
// peer accepts it and sends its own (f3 with `r_peer` and the peer's IO capability),
// Simple Pairing Complete 0, then the authentication with the key f2 gives over
// libcrypto's DHKey ends in Link Key Notification of `key_type` and Authentication
// Complete 0.
void complete_as_initiator(bt_test::Bt& bt, sim::Chip& chip, const Bytes& dh, const Key& na, const Key& nb,
                           const Key& r_peer, const std::array<uint8_t, 3>& io_peer, uint8_t key_type) {
  Key eb{};
  LLM_sspF3(24, dh.data(), nb.data(), na.data(), r_peer.data(), io_peer.data(), peer_addr().data(),
            local_addr().data(), eb.data());
  peer_sends(chip, op(3, 0, {65}));
  bt.host.events.clear();
  peer_sends(chip, op16(65, 0, eb));
  auto pdus = air(chip);
  ASSERT_GE(pdus.size(), 2u);
  EXPECT_EQ(pdus[0], op(3, 0, {65}));
  ASSERT_TRUE(wait_code(bt, 0x36)) << "Simple Pairing Complete";
  EXPECT_EQ(of_code(bt.host.events, 0x36)[0], with_addr({0x36, 0x07, 0x00}));
  Key link_key{};
  LLM_sspF2(24, dh.data(), na.data(), nb.data(), LLM_keyIdLinkKey, local_addr().data(), peer_addr().data(),
            link_key.data());
  ASSERT_EQ(pdus[1][0], LMP_AU_RAND << 1);
  peer_sends(chip, op(12, 0, sres_of(link_key, params16(pdus[1]), peer_addr())));
  const Key peer_au = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
  peer_sends(chip, op16(LMP_AU_RAND, 0, peer_au));
  (void)air(chip);
  ASSERT_TRUE(wait_code(bt, 0x06));
  Bytes note = with_addr({0x18, 0x17}, std::vector<uint8_t>(link_key.begin(), link_key.end()));
  note.push_back(key_type);
  EXPECT_EQ(of_code(bt.host.events, 0x18), (std::vector<Bytes>{note}));
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x00, 0x01, 0x00}));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}

// Secure Simple Pairing on P-192 as initiator, NoInputNoOutput on both sides (just
// works) against `peer`: IO capabilities both ways, the public keys, numeric
// comparison with the User Confirmation Request value equal to g by libcrypto's
// SHA-256, both DHKey checks, Simple Pairing Complete 0, then the authentication
// with the new key and Link Key Notification of `key_type`.
struct Stage2 {
  Bytes dh;
  Key na, nb;
};
void numeric_comparison(bt_test::Bt& bt, sim::Chip& chip, PeerEcc& peer, bool secure_connections, Stage2* out) {
  static bool sc;
  sc = secure_connections;
  const uint32_t n = static_cast<uint32_t>(peer.n);
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  (void)bt_test::exchange(bt, {0x56, 0x0C, 0x01, 0x01});  // Write Simple Pairing Mode
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    g_conn->proc.remote_features[6] |= 0x08;
    g_conn->proc.link_flags |= 0x1000;
    if (sc) secure_connections_on(g_conn);
  });
  ASSERT_EQ(LLM_SecureConnectionsBoth(g_conn), sc);
  (void)bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  ASSERT_TRUE(wait_code(bt, 0x17));
  bt.host.events.clear();
  (void)bt_test::exchange(bt, with_addr({0x0C, 0x04, 6}));
  ASSERT_TRUE(wait_code(bt, 0x31)) << "IO Capability Request";
  auto events = bt_test::exchange(bt, with_addr({0x2B, 0x04, 9}, {3, 0, 0}));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x2B, 0x04, 0x00}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(25, 0, {3, 0, 0})}));
  peer_sends(chip, ext(26, 0, {3, 0, 0}));
  ASSERT_TRUE(wait_code(bt, 0x32)) << "IO Capability Response";
  EXPECT_EQ(of_code(bt.host.events, 0x32)[0], with_addr({0x32, 0x09}, {3, 0, 0}));

  const Bytes local_key = key_from_air(chip, static_cast<uint8_t>(2 * n));
  ASSERT_EQ(local_key.size(), 2u * n);
  peer_sends_key(chip, peer.pub);
  EXPECT_EQ(g_conn->proc.security_state, 48);

  // The peer is B: commitment, then the nonces.
  const Key nb = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8};
  Key cb{};
  LLM_sspF1(n, peer.pub.data(), local_key.data(), nb.data(), 0, cb.data());
  peer_sends(chip, op16(63, 0, cb));
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], 64 << 1);
  const Key na = params16(pdus[0]);
  peer_sends(chip, op(3, 0, {64}));
  bt.host.events.clear();
  peer_sends(chip, op16(64, 0, nb));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {64})}));
  ASSERT_TRUE(wait_code(bt, 0x33)) << "User Confirmation Request";
  const uint32_t value = g_value(Bytes(local_key.begin(), local_key.begin() + n),
                                 Bytes(peer.pub.begin(), peer.pub.begin() + n), na, nb);
  EXPECT_EQ(of_code(bt.host.events, 0x33)[0],
            with_addr({0x33, 0x0A}, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}));

  // Stage 2 with libcrypto's DHKey.
  const Bytes dh = peer.dhkey(local_key);
  const Key zero{};
  const uint8_t io[3] = {3, 0, 0};
  Key ea{};
  LLM_sspF3(n, dh.data(), na.data(), nb.data(), zero.data(), io, local_addr().data(), peer_addr().data(), ea.data());
  (void)bt_test::exchange(bt, with_addr({0x2C, 0x04, 6}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op16(65, 0, ea)}));
  *out = Stage2{dh, na, nb};
}

void just_works(bt_test::Bt& bt, sim::Chip& chip, PeerP192& peer, uint8_t key_type) {
  Stage2 st;
  numeric_comparison(bt, chip, peer, false, &st);
  if (st.dh.empty()) return;
  complete_as_initiator(bt, chip, st.dh, st.na, st.nb, Key{}, {3, 0, 0}, key_type);
  EXPECT_EQ(bt_test::decoded_completes(bt.host).size(), 5u);  // no malformed frame
  // Both directions of the pairing through tshark's LMP dissector: every PDU read,
  // in the order of the procedure.
  const std::string path = ::testing::TempDir() + "sec_just_works.pcap";
  write_pcap(path, lmp_test::air());
  std::string malformed;
  const auto lines = decode_lmp(path, &malformed);
  EXPECT_TRUE(malformed.empty()) << malformed;
  EXPECT_EQ(lines.size(), lmp_test::air().size());
  std::vector<std::string> opcodes;
  for (const std::string& l : lines) {
    const std::string first = l.substr(0, l.find(','));
    if (opcodes.empty() || opcodes.back() != first) opcodes.push_back(first);
  }
  // IO capabilities, the two 48-byte keys (header and three payloads, each
  // accepted), commitment and nonces, both DHKey checks, both authentications.
  const std::vector<std::string> order = {"127", "61", "3",  "62", "3",  "62", "3",  "62", "3",  "61",
                                          "3",   "62", "3",  "62", "3",  "62", "3",  "63", "64", "3",
                                          "64",  "3",  "65", "3",  "65", "3",  "11", "12", "11", "12"};
  EXPECT_EQ(opcodes, order);
}
}  // namespace

FW_TEST(SecPairing, JustWorksAsInitiatorAgainstALibcryptoPeer) {
  bt_test::Bt bt(chip);
  PeerP192 peer;
  just_works(bt, chip, peer, 4);
}

// A peer on the published debug key pair: the key is of type 3 (debug combination key).
FW_TEST(SecPairing, APeersDebugKeyGivesKeyType3) {
  bt_test::Bt bt(chip);
  PeerP192 peer(LLM_eccDebugPrivateKey(24));
  EXPECT_EQ(Bytes(LLM_eccDebugPublicKey(24), LLM_eccDebugPublicKey(24) + 48), peer.pub) << "libcrypto agrees";
  just_works(bt, chip, peer, 3);
}

// Write Simple Pairing Debug Mode 1: the link manager pairs on the published debug
// key pair (the DHKey is libcrypto's over the debug public key) and the key is of
// type 3; HCI Reset turns the mode off again.
FW_TEST(SecPairing, DebugModeUsesTheDebugKeyPairUntilReset) {
  bt_test::Bt bt(chip);
  auto events = bt_test::exchange(bt, {0x04, 0x18, 0x01, 0x01});
  EXPECT_EQ(events.at(0), (Bytes{0x0E, 0x04, 0x01, 0x04, 0x18, 0x00}));
  PeerP192 peer;
  Stage2 st;
  numeric_comparison(bt, chip, peer, false, &st);
  ASSERT_FALSE(st.dh.empty());
  EXPECT_EQ(st.dh, peer.dhkey(Bytes(LLM_eccDebugPublicKey(24), LLM_eccDebugPublicKey(24) + 48)));
  complete_as_initiator(bt, chip, st.dh, st.na, st.nb, Key{}, {3, 0, 0}, 3);
  (void)bt_test::exchange(bt, {0x03, 0x0C, 0x00});
  EXPECT_EQ(LLM_hciSettings.ssp_debug_mode, 0);
}

// With Secure Connections on both sides the pairing runs on P-256: the 64-byte keys
// (encapsulated minor 2), numeric comparison with g over the 32-byte X coordinates,
// the checks and the key of f3 and f2 over libcrypto's P-256 DHKey, an
// unauthenticated P-256 key (type 7), then Secure Connections authentication.
FW_TEST(SecPairing, SecureConnectionsPairsOnP256ToKeyType7) {
  bt_test::Bt bt(chip);
  PeerP256 peer;
  Stage2 st;
  numeric_comparison(bt, chip, peer, true, &st);
  ASSERT_FALSE(st.dh.empty());
  Key eb{};
  const uint8_t io[3] = {3, 0, 0};
  LLM_sspF3(32, st.dh.data(), st.nb.data(), st.na.data(), Key{}.data(), io, peer_addr().data(), local_addr().data(),
            eb.data());
  peer_sends(chip, op(3, 0, {65}));
  bt.host.events.clear();
  peer_sends(chip, op16(65, 0, eb));
  const auto pdus = air(chip);
  ASSERT_GE(pdus.size(), 2u);
  EXPECT_EQ(pdus[0], op(3, 0, {65}));
  EXPECT_EQ(pdus[1][0], LMP_AU_RAND << 1) << "the authentication with the new key follows";
  ASSERT_TRUE(wait_code(bt, 0x36));
  EXPECT_EQ(of_code(bt.host.events, 0x36)[0], with_addr({0x36, 0x07, 0x00}));
  Key link_key{};
  LLM_sspF2(32, st.dh.data(), st.na.data(), st.nb.data(), LLM_keyIdLinkKey, local_addr().data(), peer_addr().data(),
            link_key.data());
  EXPECT_EQ(0, std::memcmp(g_conn->link->link_key, link_key.data(), 16)) << "f2 over the P-256 DHKey";
  EXPECT_EQ(g_conn->proc.hci_key_type, 7);
}

namespace {
// A master link with Simple Pairing on both sides; Authentication Requested, no
// key from the host, the IO Capability Request answered NoInputNoOutput: the
// LMP_IO_capability_req on the air.
void ssp_to_io_capabilities(bt_test::Bt& bt, sim::Chip& chip, uint8_t io = 3, uint8_t auth = 0, uint8_t oob = 0) {
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  (void)bt_test::exchange(bt, {0x56, 0x0C, 0x01, 0x01});
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    g_conn->proc.remote_features[6] |= 0x08;
    g_conn->proc.link_flags |= 0x1000;
  });
  (void)bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  EXPECT_TRUE(wait_code(bt, 0x17));
  (void)bt_test::exchange(bt, with_addr({0x0C, 0x04, 6}));
  EXPECT_TRUE(wait_code(bt, 0x31));
  (void)bt_test::exchange(bt, with_addr({0x2B, 0x04, 9}, {io, oob, auth}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(25, 0, {io, oob, auth})}));
}
}  // namespace

// The peer's host without Simple Pairing (0x37) turns the pairing into PIN
// pairing; a crossed LMP_IO_capability_req of the slave is refused with 0x23.
FW_TEST(SecPairing, CrossedRequestAndFallbackToPinPairing) {
  bt_test::Bt bt(chip);
  ssp_to_io_capabilities(bt, chip);
  peer_sends(chip, ext(25, 1, {1, 0, 1}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(2, 1, {127, 25, 0x23})}));
  EXPECT_EQ(g_conn->proc.security_state, 45);
  bt.host.events.clear();
  peer_sends(chip, ext(2, 0, {127, 25, 0x37}));
  ASSERT_TRUE(wait_code(bt, 0x16)) << "PIN Code Request";
  EXPECT_EQ(g_conn->proc.security_state, 3);
  EXPECT_TRUE(of_code(bt.host.events, 0x36).empty());
}

// A DHKey check that does not match, or a peer key off the curve (no DHKey, so
// no check can match): LMP_not_accepted(65, 0x05), Simple Pairing Complete 0x05,
// no link key.
namespace {
void failed_dhkey_check(bt_test::Bt& bt, sim::Chip& chip, bool off_curve) {
  ssp_to_io_capabilities(bt, chip);
  peer_sends(chip, ext(26, 0, {3, 0, 0}));
  PeerP192 peer;
  if (off_curve) peer.pub[24] ^= 1;  // Y changed: the point leaves the curve
  const Bytes local_key = key_from_air(chip);
  peer_sends_key(chip, peer.pub);
  const Key nb = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6};
  Key cb{};
  LLM_sspF1(24, peer.pub.data(), local_key.data(), nb.data(), 0, cb.data());
  peer_sends(chip, op16(63, 0, cb));
  (void)air(chip);
  peer_sends(chip, op(3, 0, {64}));
  peer_sends(chip, op16(64, 0, nb));
  (void)air(chip);
  ASSERT_TRUE(wait_code(bt, 0x33));
  (void)bt_test::exchange(bt, with_addr({0x2C, 0x04, 6}));
  (void)air(chip);
  peer_sends(chip, op(3, 0, {65}));
  bt.host.events.clear();
  // Any check fails: without a DHKey there is nothing to match.
  peer_sends(chip, op16(65, 0, Key{1}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(4, 0, {65, 0x05})}));
  ASSERT_TRUE(wait_code(bt, 0x36));
  EXPECT_EQ(of_code(bt.host.events, 0x36)[0], with_addr({0x36, 0x07, 0x05}));
  EXPECT_TRUE(of_code(bt.host.events, 0x18).empty());
  ASSERT_TRUE(wait_code(bt, 0x06));
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x05, 0x01, 0x00}));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}
}  // namespace

FW_TEST(SecPairing, AWrongDhKeyCheckEndsWith0x05) {
  bt_test::Bt bt(chip);
  failed_dhkey_check(bt, chip, false);
}

FW_TEST(SecPairing, APeerKeyOffTheCurveEndsWith0x05) {
  bt_test::Bt bt(chip);
  failed_dhkey_check(bt, chip, true);
}

// KeyboardOnly against DisplayYesNo with MITM: passkey entry, 20 rounds of
// commitments (r = 0x80 | the passkey bit, bit 0 first) and nonces, the checks
// with the passkey as r, Simple Pairing Complete and an authenticated key (type 5)
// in Link Key Notification. A keypress from the host goes to the peer as
// LMP_keypress_notification.
namespace {
// Passkey entry as initiator from our first commitment on (`first`, else the next
// PDU on the air): 20 rounds of
// commitments (r = 0x80 | the passkey bit, bit 0 first) and nonces, our check with
// the passkey as r, and on to an authenticated key (type 5).
void passkey_rounds_to_the_key(bt_test::Bt& bt, sim::Chip& chip, PeerP192& peer, const Bytes& local_key,
                               uint32_t passkey, const std::array<uint8_t, 3>& io_local,
                               const std::array<uint8_t, 3>& io_peer, Pdu first = {}) {
  Key na{}, nb{};
  int rounds = 0;
  Pdu next;  // the commitment of the next round, sent with the last acceptance
  const Bytes dh = peer.dhkey(local_key);
  Key rk{};  // the passkey as r of the checks
  for (int k = 0; k < 4; ++k) rk[k] = static_cast<uint8_t>(passkey >> (8 * k));
  for (int i = 0; i < 20; ++i) {
    const uint8_t r = static_cast<uint8_t>(0x80 | (passkey >> i & 1));
    if (i == 0) {
      if (first.empty()) {
        auto ours = air(chip);
        if (ours.size() != 1) break;
        first = ours[0];
      }
      next = first;
    }
    if (next.size() != 17 || next[0] != (63 << 1)) break;
    const Key ca = params16(next);
    for (size_t k = 0; k < 16; ++k) nb[k] = static_cast<uint8_t>(i * 16 + k);
    Key cb{};
    LLM_sspF1(24, peer.pub.data(), local_key.data(), nb.data(), r, cb.data());
    peer_sends(chip, op16(63, 0, cb));
    auto pdus = air(chip);
    if (pdus.size() != 1 || pdus[0][0] != (64 << 1)) break;
    na = params16(pdus[0]);
    Key check{};
    LLM_sspF1(24, local_key.data(), peer.pub.data(), na.data(), r, check.data());
    EXPECT_EQ(check, ca) << "round " << i;
    peer_sends(chip, op(3, 0, {64}));
    peer_sends(chip, op16(64, 0, nb));
    pdus = air(chip);
    if (pdus.size() != 2 || pdus[0] != op(3, 0, {64})) break;
    ++rounds;
    next = pdus[1];
    if (i == 19) {
      // The DHKey check follows the last round.
      Key ea{};
      LLM_sspF3(24, dh.data(), na.data(), nb.data(), rk.data(), io_local.data(), local_addr().data(),
                peer_addr().data(), ea.data());
      EXPECT_EQ(pdus[1], op16(65, 0, ea));
    }
  }
  EXPECT_EQ(rounds, 20);
  EXPECT_EQ(g_conn->proc.security_state, 52);
  // To the end: an authenticated key (type 5).
  if (rounds == 20) complete_as_initiator(bt, chip, dh, na, nb, rk, io_peer, 5);
}
}  // namespace

FW_TEST(SecPairing, PasskeyEntryRunsTwentyRounds) {
  bt_test::Bt bt(chip);
  ssp_to_io_capabilities(bt, chip, 2, 1);
  bt.host.events.clear();
  peer_sends(chip, ext(26, 0, {1, 0, 1}));
  PeerP192 peer;
  const Bytes local_key = key_from_air(chip);
  peer_sends_key(chip, peer.pub);
  ASSERT_TRUE(wait_code(bt, 0x34)) << "User Passkey Request";
  auto events = bt_test::exchange(bt, with_addr({0x60, 0x0C, 7}, {1}));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x60, 0x0C, 0x00}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(30, 0, {1})}));
  const uint32_t passkey = 123456;
  events = bt_test::exchange(bt, with_addr({0x2E, 0x04, 10}, {0x40, 0xE2, 0x01, 0x00}));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x2E, 0x04, 0x00}));
  passkey_rounds_to_the_key(bt, chip, peer, local_key, passkey, {2, 0, 1}, {1, 0, 1});
}

// DisplayOnly against KeyboardOnly with MITM: the passkey we draw is shown to the
// host (User Passkey Notification, below 1000000) and the rounds run with it.
FW_TEST(SecPairing, DisplayedPasskeyIsTheOneTheRoundsUse) {
  bt_test::Bt bt(chip);
  ssp_to_io_capabilities(bt, chip, 0, 1);
  bt.host.events.clear();
  peer_sends(chip, ext(26, 0, {2, 0, 1}));
  PeerP192 peer;
  const Bytes local_key = key_from_air(chip);
  // The peer's key: our first commitment goes out with the last acceptance.
  peer_sends(chip, op(61, 0, {1, 1, 48}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {61})}));
  std::vector<Pdu> pdus;
  for (int i = 0; i < 3; ++i) {
    peer_sends(chip, op(62, 0, std::vector<uint8_t>(peer.pub.begin() + 16 * i, peer.pub.begin() + 16 * i + 16)));
    pdus = air(chip);
  }
  ASSERT_EQ(pdus.size(), 2u);
  EXPECT_EQ(pdus[0], op(3, 0, {62}));
  ASSERT_TRUE(wait_code(bt, 0x3B)) << "User Passkey Notification";
  const Bytes shown = of_code(bt.host.events, 0x3B)[0];
  ASSERT_EQ(shown.size(), 12u);
  const uint32_t passkey = shown[8] | shown[9] << 8 | shown[10] << 16 | static_cast<uint32_t>(shown[11]) << 24;
  EXPECT_LT(passkey, 1000000u);
  EXPECT_TRUE(of_code(bt.host.events, 0x34).empty()) << "nothing to enter here";
  auto events = bt_test::exchange(bt, with_addr({0x60, 0x0C, 7}, {1}));  // Send Keypress Notification
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x60, 0x0C, 0x0C})) << "a display has no keys";
  // The remote's keyboard reports its key presses: each reaches the host.
  bt.host.events.clear();
  for (uint8_t type : {0, 1, 4}) {  // entry started, a digit entered, entry completed
    peer_sends(chip, ext(30, 0, {type}));
    ASSERT_TRUE(wait_code(bt, 0x3C)) << "Keypress Notification";
    EXPECT_EQ(of_code(bt.host.events, 0x3C).back(), with_addr({0x3C, 0x07}, {type}));
  }
  EXPECT_EQ(of_code(bt.host.events, 0x3C).size(), 3u);
  passkey_rounds_to_the_key(bt, chip, peer, local_key, passkey, {0, 0, 1}, {2, 0, 1}, pdus[1]);
}

// Out-of-band data on the local side only selects out of band for both: the Remote
// OOB Data Request, the host's C and R (C = f1 over the peer's key), the nonces, the
// local check with the peer's randomizer as r, and on to Simple Pairing Complete and
// Link Key Notification.
FW_TEST(SecPairing, OutOfBandOnOneSideOnly) {
  bt_test::Bt bt(chip);
  ssp_to_io_capabilities(bt, chip, 1, 0, 1);
  peer_sends(chip, ext(26, 0, {1, 0, 0}));
  PeerP192 peer;
  const Bytes local_key = key_from_air(chip);
  bt.host.events.clear();
  peer_sends_key(chip, peer.pub);
  ASSERT_TRUE(wait_code(bt, 0x35)) << "Remote OOB Data Request";
  const Key r = {0x52, 0x61, 0x6E, 0x64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Key c{};
  LLM_sspF1(24, peer.pub.data(), peer.pub.data(), r.data(), 0, c.data());
  std::vector<uint8_t> cr(c.begin(), c.end());
  cr.insert(cr.end(), r.begin(), r.end());
  auto events = bt_test::exchange(bt, with_addr({0x30, 0x04, 38}, cr));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x30, 0x04, 0x00}));
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], 64 << 1);
  const Key na = params16(pdus[0]);
  const Key nb = {0x0B, 0x0B, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
  peer_sends(chip, op(3, 0, {64}));
  peer_sends(chip, op16(64, 0, nb));
  pdus = air(chip);
  ASSERT_EQ(pdus.size(), 2u);
  EXPECT_EQ(pdus[0], op(3, 0, {64}));
  const Bytes dh = peer.dhkey(local_key);
  const uint8_t io[3] = {1, 1, 0};
  Key ea{};
  LLM_sspF3(24, dh.data(), na.data(), nb.data(), r.data(), io, local_addr().data(), peer_addr().data(), ea.data());
  EXPECT_EQ(pdus[1], op16(65, 0, ea));
  // The peer had no data of ours: its check takes r = 0. Out of band gives an
  // authenticated key (type 5) whatever MITM asks.
  complete_as_initiator(bt, chip, dh, na, nb, Key{}, {1, 0, 0}, 5);
}

// Read Local OOB Data (P-192) and Read Local OOB Extended Data (both curves): the
// commitment C = f1(PKx, PKx, R, 0) the host hands out is over the public key the
// next pairing sends when the peer says it has that data.
void oob_commitment_case(sim::Chip& chip, bool p256) {
  bt_test::Bt bt(chip);
  static bool sc;
  sc = p256;
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  (void)bt_test::exchange(bt, {0x56, 0x0C, 0x01, 0x01});
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    if (!g_conn) return;
    g_conn->proc.remote_features[6] |= 0x08;
    g_conn->proc.link_flags |= 0x1000;
    if (sc) secure_connections_on(g_conn);
  });
  ASSERT_NE(g_conn, nullptr);
  ASSERT_EQ(LLM_SecureConnectionsBoth(g_conn), p256);
  const auto first = bt_test::exchange(bt, {0x57, 0x0C, 0x00});
  ASSERT_EQ(first.at(0).size(), 38u);
  EXPECT_EQ(Bytes(first[0].begin(), first[0].begin() + 6), (Bytes{0x0E, 0x24, 0x01, 0x57, 0x0C, 0x00}));
  auto reply = p256 ? bt_test::exchange(bt, {0x7D, 0x0C, 0x00}).at(0) : bt_test::exchange(bt, {0x57, 0x0C, 0x00}).at(0);
  ASSERT_EQ(reply.size(), p256 ? 70u : 38u);
  EXPECT_EQ(reply[1], p256 ? 0x44 : 0x24);
  EXPECT_EQ(reply[5], 0x00);
  EXPECT_NE(Bytes(first[0].begin() + 22, first[0].end()), Bytes(reply.begin() + 22, reply.begin() + 38))
      << "each read draws a new R";
  const size_t at = p256 ? 38 : 6;  // C256 and R256 follow C192 and R192
  Key c{}, r{};
  std::copy(reply.begin() + at, reply.begin() + at + 16, c.begin());
  std::copy(reply.begin() + at + 16, reply.begin() + at + 32, r.begin());

  (void)bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  ASSERT_TRUE(wait_code(bt, 0x17));
  (void)bt_test::exchange(bt, with_addr({0x0C, 0x04, 6}));
  ASSERT_TRUE(wait_code(bt, 0x31));
  (void)bt_test::exchange(bt, with_addr({0x2B, 0x04, 9}, {1, 0, 0}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(25, 0, {1, 0, 0})}));
  peer_sends(chip, ext(26, 0, {1, 1, 0}));  // the peer has our OOB data
  const uint8_t n = p256 ? 32 : 24;
  const Bytes key = key_from_air(chip, static_cast<uint8_t>(2 * n));
  ASSERT_EQ(key.size(), 2u * n);
  Key want{};
  LLM_sspF1(n, key.data(), key.data(), r.data(), 0, want.data());
  EXPECT_EQ(want, c) << "the commitment is over the key on the air";
}
FW_TEST(SecPairing, ReadLocalOobDataCommitsToTheP192KeyUsed) { oob_commitment_case(chip, false); }
FW_TEST(SecPairing, ReadLocalOobExtendedDataCommitsToTheP256KeyUsed) { oob_commitment_case(chip, true); }

// A held PIN and the pairing context go back to their pools cleared when the
// link's security state is reset, so a later user of those buffers reads nothing.
FW_TEST(SecAuth, ResetClearsTheHeldPinAndThePairingContext) {
  bt_test::Bt bt(chip);
  static std::array<uint8_t, 64> pin_after, ctx_after;
  static uint32_t pin_size, ctx_size;
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    if (!g_conn) return;
    LLM_LmProcState& s = g_conn->proc;
    uint8_t* pin = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
    uint8_t* ctx = LLM_connDbAllocZeroed(212);
    if (!pin || !ctx) return;
    pin_size = BT_BufHeader(pin)->owner->payload_size;
    ctx_size = BT_BufHeader(ctx)->owner->payload_size;
    std::memset(pin, 0x5A, pin_size);
    std::memset(ctx, 0xC3, ctx_size);
    s.held_pin = pin;
    s.ssp_context = ctx;
    LLM_secReset(g_conn);
    // The pools keep the memory; its payload is what the next user would read.
    std::memcpy(pin_after.data(), pin, std::min<uint32_t>(pin_size, 64));
    std::memcpy(ctx_after.data(), ctx, std::min<uint32_t>(ctx_size, 64));
  });
  ASSERT_NE(g_conn, nullptr);
  ASSERT_GT(pin_size, 0u);
  ASSERT_GT(ctx_size, 0u);
  for (uint32_t i = 0; i < std::min<uint32_t>(pin_size, 64); ++i) EXPECT_EQ(pin_after[i], 0) << "PIN byte " << i;
  for (uint32_t i = 0; i < std::min<uint32_t>(ctx_size, 64); ++i) EXPECT_EQ(ctx_after[i], 0) << "context byte " << i;
  EXPECT_EQ(g_conn->proc.held_pin, nullptr);
  EXPECT_EQ(g_conn->proc.ssp_context, nullptr);
}

namespace {
// Two master links on semi-permanent keys, both peers with broadcast encryption.
struct TwoSlaves {
  LLM_LmRecord* conn[2];
  Key key[2];
};
TwoSlaves g_two;
void make_two_slaves(sim::Chip& chip) {
  on_task(chip, [] {
    LLM_localDevice.features[2] |= 0x80;
    for (int i = 0; i < 2; ++i) {
      LLM_LmRecord* c = make_link(true, static_cast<uint16_t>(i + 1));
      g_two.conn[i] = c;
      if (!c) continue;
      c->link->peer_addr[0] = static_cast<uint8_t>(0x51 + i);
      c->proc.remote_features[0] |= 0x04;
      c->proc.remote_features[2] |= 0x80;
      g_two.key[i] = kKey;
      g_two.key[i][15] = static_cast<uint8_t>(0xA0 + i);
      std::memcpy(c->link->link_key, g_two.key[i].data(), 16);
      c->proc.key_type = 0;
    }
  });
}
// The peer answers every PDU of the encryption procedures with LMP_accepted until
// the host hears the event `code`.
void accept_until(bt_test::Bt& bt, sim::Chip& chip, uint8_t code) {
  for (int round = 0; round < 12 && !wait_code(bt, code, 10 * kMs); ++round)
    for (const Pdu& p : air(chip))
      if (!p.empty() && ((p[0] >> 1) == 15 || (p[0] >> 1) == 16 || (p[0] >> 1) == 17 || (p[0] >> 1) == 18))
        peer_sends(chip, op(3, p[0] & 1, {static_cast<uint8_t>(p[0] >> 1)}));
}
}  // namespace

// Master Link Key (temporary key) with two slaves: the key-size masks, then each
// slave gets LMP_temp_rand and LMP_temp_key hiding one master key under its own
// link key (the test undoes E22 itself), is authenticated with it both ways and
// ends with Master Link Key Complete (key flag 1). Encryption then uses the
// broadcast key size and EN_RAND and the broadcast link follows; Master Link Key
// (semi-permanent) takes the links back, the encrypted one re-encrypted first.
FW_TEST(SecMasterKey, TemporaryKeyForTwoSlavesAndBack) {
  bt_test::Bt bt(chip);
  auto events = bt_test::exchange(bt, {0x17, 0x04, 0x01, 0x01});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x0C, 0x01, 0x17, 0x04})) << "no link in the own piconet";
  make_two_slaves(chip);
  ASSERT_NE(g_two.conn[1], nullptr);
  events = bt_test::exchange(bt, {0x17, 0x04, 0x01, 0x02});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x0C, 0x01, 0x17, 0x04})) << "key flag above 1";
  events = bt_test::exchange(bt, {0x17, 0x04, 0x01, 0x01});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x17, 0x04}));
  chip.run_for(5 * kMs);
  const uint16_t masks[2] = {0x00FF, 0x03FF};  // sizes 1-8 and 1-10: the broadcast size is 8
  for (int i = 0; i < 2; ++i) {
    g_conn = g_two.conn[i];
    EXPECT_EQ(air(chip), (std::vector<Pdu>{op(58, 0)})) << "LMP_encryption_key_size_mask_req";
    peer_sends(chip, op(59, 0, {static_cast<uint8_t>(masks[i]), static_cast<uint8_t>(masks[i] >> 8)}));
  }
  EXPECT_EQ(LLM_secBroadcastKeyBytes, 8);
  Key master[2];
  for (int i = 0; i < 2; ++i) {
    g_conn = g_two.conn[i];
    const auto pdus = air(chip);
    ASSERT_EQ(pdus.size(), 3u) << "LMP_temp_rand, LMP_temp_key, LMP_au_rand";
    EXPECT_EQ(pdus[0][0], 13 << 1);
    EXPECT_EQ(pdus[1][0], 14 << 1);
    EXPECT_EQ(pdus[2][0], LMP_AU_RAND << 1);
    uint8_t overlay[16];
    LLM_E22(g_two.key[i].data(), params16(pdus[0]).data(), 16, local_addr().data(), overlay);
    const Key c = params16(pdus[1]);
    for (int b = 0; b < 16; ++b) master[i][b] = static_cast<uint8_t>(overlay[b] ^ c[b]);
    // The peer proves the master key, then asks the master to prove it.
    peer_sends(chip, op(12, 0, sres_of(master[i], params16(pdus[2]), peer_addr())));
    const Key rand = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, static_cast<uint8_t>(i)};
    peer_sends(chip, op16(LMP_AU_RAND, 0, rand));
    EXPECT_EQ(air(chip), (std::vector<Pdu>{op(12, 0, sres_of(master[i], rand, local_addr()))}));
    chip.run_for(5 * kMs);
  }
  EXPECT_EQ(master[0], master[1]) << "one master key for the piconet";
  EXPECT_NE(master[0], Key{});
  bt.host.collect();
  EXPECT_EQ(of_code(bt.host.events, 0x0A),
            (std::vector<Bytes>{{0x0A, 0x04, 0x00, 0x01, 0x00, 0x01}, {0x0A, 0x04, 0x00, 0x02, 0x00, 0x01}}));
  for (LLM_LmRecord* c : g_two.conn) EXPECT_EQ(c->proc.key_type, 1);

  // Encryption on the first link: size 8, the broadcast EN_RAND, the COF is the
  // master's address twice; the broadcast link takes the same key.
  g_conn = g_two.conn[0];
  bt.host.events.clear();
  events = bt_test::exchange(bt, {0x13, 0x04, 0x03, 0x01, 0x00, 0x01});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x13, 0x04}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(15, 0, {1})}));
  peer_sends(chip, op(3, 0, {15}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(16, 0, {8})})) << "the broadcast key size";
  peer_sends(chip, op(3, 0, {16}));
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], 17 << 1);
  EXPECT_EQ(0, std::memcmp(params16(pdus[0]).data(), LLM_secBroadcastEnRand, 16));
  uint8_t cof[12], kc[16], reduced[16];
  std::memcpy(cof, local_addr().data(), 6);
  std::memcpy(cof + 6, local_addr().data(), 6);
  LLM_E3(master[0].data(), params16(pdus[0]).data(), cof, kc);
  LLM_reduceKeySize(kc, 8, reduced);
  ASSERT_NE(handed_key(g_conn), nullptr);
  EXPECT_EQ(0, std::memcmp(handed_key(g_conn)->key, reduced, 16));
  peer_sends(chip, op(3, 0, {17}));
  ASSERT_TRUE(wait_code(bt, 0x08));
  ASSERT_NE(SYS_DB_broadcastLink, nullptr);
  EXPECT_EQ(SYS_DB_broadcastLink->lm->proc.link_flags & 3, 3) << "broadcast encryption follows";
  EXPECT_EQ(0, std::memcmp(LLM_secEncRecord(SYS_DB_broadcastLink)->key, reduced, 16));

  // Back to the semi-permanent keys.
  bt.host.events.clear();
  events = bt_test::exchange(bt, {0x17, 0x04, 0x01, 0x00});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x17, 0x04}));
  chip.run_for(5 * kMs);
  g_conn = g_two.conn[1];
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(50, 0)})) << "LMP_use_semi_permanent_key";
  peer_sends(chip, op(3, 0, {50}));
  ASSERT_TRUE(wait_code(bt, 0x0A));
  EXPECT_EQ(of_code(bt.host.events, 0x0A), (std::vector<Bytes>{{0x0A, 0x04, 0x00, 0x02, 0x00, 0x00}}));
  EXPECT_EQ(g_two.conn[1]->proc.key_type, 0);
  bt.host.events.clear();
  g_conn = g_two.conn[0];
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(50, 0)}));
  peer_sends(chip, op(3, 0, {50}));
  accept_until(bt, chip, 0x0A);
  EXPECT_EQ(of_code(bt.host.events, 0x0A), (std::vector<Bytes>{{0x0A, 0x04, 0x00, 0x01, 0x00, 0x00}}));
  EXPECT_EQ(g_two.conn[0]->proc.key_type, 0);
  EXPECT_EQ(g_two.conn[0]->proc.link_flags & 3, 3) << "encrypted again with the link key";
  EXPECT_EQ(SYS_DB_broadcastLink->lm->proc.link_flags & 3, 0) << "no link left on the temporary key";
  EXPECT_TRUE(of_code(bt.host.events, 0x30).empty()) << "no key refresh reported";
}

// The slave's side: the master's LMP_temp_rand and LMP_temp_key give the master
// key (E22 overlay XOR C), the master authenticates it and the slave the master;
// Master Link Key Complete (key flag 1). LMP_use_semi_permanent_key takes it back.
FW_TEST(SecMasterKey, SlaveTakesTheTemporaryKeyAndGivesItBack) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    g_conn = make_link(false, 1);
    if (!g_conn) return;
    std::memcpy(g_conn->link->link_key, kKey.data(), 16);
    g_conn->proc.key_type = 0;
  });
  ASSERT_NE(g_conn, nullptr);
  const Key rand = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const Key master = {0x3C, 0x11, 0x5A, 0x27, 0x90, 0x0E, 0x71, 0xC4, 0x2B, 0x66, 0xF0, 0x19, 0x83, 0x4D, 0xB7, 0x02};
  uint8_t overlay[16];
  LLM_E22(kKey.data(), rand.data(), 16, peer_addr().data(), overlay);
  Key c{};
  for (int b = 0; b < 16; ++b) c[b] = static_cast<uint8_t>(overlay[b] ^ master[b]);
  peer_sends(chip, op16(13, 0, rand));
  peer_sends(chip, op16(14, 0, c));
  EXPECT_EQ(g_conn->proc.key_type, 1);
  EXPECT_TRUE(air(chip).empty()) << "the slave waits for the master's LMP_au_rand";
  const Key au = {0xAA, 1, 0xAA, 2, 0xAA, 3, 0xAA, 4, 0xAA, 5, 0xAA, 6, 0xAA, 7, 0xAA, 8};
  peer_sends(chip, op16(LMP_AU_RAND, 0, au));
  auto pdus = air(chip);
  ASSERT_EQ(pdus.size(), 2u) << "LMP_sres, then the slave's own LMP_au_rand";
  EXPECT_EQ(pdus[0], op(12, 0, sres_of(master, au, local_addr())));
  ASSERT_EQ(pdus[1][0] >> 1, LMP_AU_RAND);
  peer_sends(chip, op(12, pdus[1][0] & 1, sres_of(master, params16(pdus[1]), peer_addr())));
  ASSERT_TRUE(wait_code(bt, 0x0A));
  EXPECT_EQ(of_code(bt.host.events, 0x0A), (std::vector<Bytes>{{0x0A, 0x04, 0x00, 0x01, 0x00, 0x01}}));
  bt.host.events.clear();
  peer_sends(chip, op(50, 0));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {50})}));
  ASSERT_TRUE(wait_code(bt, 0x0A));
  EXPECT_EQ(of_code(bt.host.events, 0x0A), (std::vector<Bytes>{{0x0A, 0x04, 0x00, 0x01, 0x00, 0x00}}));
  EXPECT_EQ(g_conn->proc.key_type, 0);
}

// Secure Connections on every slave link: Master Link Key (temporary key) is
// refused with 0x0C, the semi-permanent form is not. The set-up decision asks for
// authentication before the set-up completes only on such a link and only when
// the host's Authentication Enable is on.
FW_TEST(SecMasterKey, SecureConnectionsLinksRefuseTheTemporaryKey) {
  bt_test::Bt bt(chip);
  static bool decided[3];
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    if (!g_conn) return;
    g_conn->proc.key_type = 0;
    decided[0] = LLM_secAuthBeforeSetup(g_conn);
    LLM_hciSettings.auth_enable = 1;
    decided[1] = LLM_secAuthBeforeSetup(g_conn);
    secure_connections_on(g_conn);
    decided[2] = LLM_secAuthBeforeSetup(g_conn);
    LLM_hciSettings.auth_enable = 0;
  });
  ASSERT_NE(g_conn, nullptr);
  EXPECT_FALSE(decided[0]);
  EXPECT_FALSE(decided[1]) << "a legacy link";
  EXPECT_TRUE(decided[2]);
  auto events = bt_test::exchange(bt, {0x17, 0x04, 0x01, 0x01});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x0C, 0x01, 0x17, 0x04}));
  events = bt_test::exchange(bt, {0x17, 0x04, 0x01, 0x00});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x17, 0x04}));
}

// An encryption change during the set-up of a master link (set-up state 4) brings
// the piconet broadcast link in step: with another link of the own piconet
// encrypted on the temporary key for broadcast, the broadcast link is encrypted
// too, with mode 2.
FW_TEST(SecMasterKey, EncryptionChangeDuringSetUpBringsTheBroadcastLinkInStep) {
  bt_test::Bt bt(chip);
  static uint16_t before, after;
  static uint8_t status = 0xFF, mode;
  on_task(chip, [] {
    LLM_LmRecord* on_temp = make_link(true, 1);
    LLM_LmRecord* setting_up = make_link(true, 2);
    LLM_LinkRecord* bl = SYS_DB_GetBroadcastLink();
    if (!on_temp || !setting_up || !bl || !bl->lm) return;
    on_temp->proc.key_type = 1;
    on_temp->proc.link_flags |= 3;
    LLM_secEncRecord(on_temp->link)->mode = 2;
    before = bl->lm->proc.link_flags;
    setting_up->proc.cm_state = CMs_SETUP_REQUESTING_ACCEPTED;
    status = LLM_cmEvent(setting_up, 8, 0);
    after = bl->lm->proc.link_flags;
    mode = LLM_secEncRecord(bl)->mode;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(before & 3, 0);
  EXPECT_EQ(after & 3, 3) << "the broadcast link is encrypted";
  EXPECT_EQ(mode, 2);
}

namespace {
// A master link to the scripted remote's device at `addr` on the air, paged by the
// chip, the remote answering with `role` where it computes values: Create
// Connection to Connection Complete and what follows it; then the link manager
// asks for a link key once the host sends Authentication Requested, and the host
// declines it.
void connect_and_decline_key(bt_test::Bt& bt, sim::Chip& chip, air_remote::AirRemote& remote,
                             air_remote::AirRemote::Role role, const uint8_t* addr,
                             std::unique_ptr<sim::BtPeerDevice>& device) {
  remote.on(51, op(3, 0, {51}));
  remote.on(49, op(49, 1));
  remote.set_role(std::move(role));
  device = air_remote::scanning_device(chip, addr, remote);
  (void)bt_test::exchange(bt, activity_test::create_connection(0xCC18, addr));
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x03)) << "Connection Complete";
  g_conn = LLM_connDbAclLink(1) ? LLM_connDbAclLink(1)->lm : nullptr;
  ASSERT_NE(g_conn, nullptr);
  activity_test::carry_for(chip, bt, 100);  // what follows Connection Complete
  bt.host.events.clear();
  (void)bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x17)) << "Link Key Request";
  (void)bt_test::exchange(bt, with_addr({0x0C, 0x04, 6}));
}
// What the remote sent reads cleanly in tshark's LMP dissector, and the host's
// trace in btmon and tshark.
void expect_clean_exchange(bt_test::Bt& bt, const air_remote::AirRemote& remote) {
  remote.save();
  std::string malformed;
  (void)decode_lmp(remote.rx_path(), &malformed);
  EXPECT_TRUE(malformed.empty()) << malformed;
  activity_test::expect_clean_trace(bt);
}
}  // namespace

namespace {
// The remote in its legacy role on a slave's E0 link: on the master's
// LMP_start_encryption_req it enciphers both ways with the key of its own
// values (E3 over its key, the EN_RAND and the ACO; 16 bytes), so its
// LMP_accepted already goes enciphered.
// `wrong_bit`: the remote's key has that bit flipped (-1: none).
air_remote::AirRemote::Role e0_remote(sec_test::LegacyPeerRole& role, std::unique_ptr<sim::BtPeerDevice>& device,
                                      int wrong_bit = -1) {
  return [&role, &device, wrong_bit](const Pdu& p) {
    auto answers = role(p);
    if (p.size() >= 17 && p[0] >> 1 == 17 && device) {
      uint8_t kc[16];
      LLM_E3(role.key.data(), params16(p).data(), role.aco.data(), kc);
      if (wrong_bit >= 0) kc[wrong_bit / 8] = static_cast<uint8_t>(kc[wrong_bit / 8] ^ (1u << (wrong_bit % 8)));
      sim::btair::E0Cipher c{};
      std::copy(kc, kc + 16, c.kc);
      const auto master = local_addr();
      std::copy(master.begin(), master.end(), c.master);
      device->set_e0(c, true, true);
    }
    return answers;
  };
}
// Create Connection to the remote device in its legacy role (E0 as above), then
// Authentication Requested, no key from the host, the PIN, to Authentication Complete.
void pin_pairing_on_air(bt_test::Bt& bt, sim::Chip& chip, air_remote::AirRemote& remote,
                        sec_test::LegacyPeerRole& role, const uint8_t* addr, std::unique_ptr<sim::BtPeerDevice>& device,
                        int wrong_bit = -1) {
  connect_and_decline_key(bt, chip, remote, e0_remote(role, device, wrong_bit), addr, device);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x16)) << "PIN Code Request";
  std::vector<uint8_t> reply = {static_cast<uint8_t>(role.pin.size())};
  reply.insert(reply.end(), role.pin.begin(), role.pin.end());
  reply.resize(17, 0);
  (void)bt_test::exchange(bt, with_addr({0x0D, 0x04, 23}, reply));
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x06)) << "Authentication Complete";
}
}  // namespace

// PIN pairing and encryption on the air with the scripted remote in its
// security role: Create Connection, Authentication Requested, no key from the
// host, the PIN; the remote derives the same combination key and both sides
// authenticate; Link Key Notification carries the remote's key. Set Connection
// Encryption then hands the baseband E3 over that key, the EN_RAND the remote got
// and the ACO of the last authentication. tshark reads every PDU both ways.
FW_TEST(SecAuth, PinPairingAndEncryptionWithTheScriptedRemote) {
  bt_test::Bt bt(chip);
  air_remote::AirRemote remote(::testing::TempDir() + "sec_pin_remote");
  std::unique_ptr<sim::BtPeerDevice> device;
  static sec_test::LegacyPeerRole role;
  const uint8_t addr[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  role.pin = {'8', '2', '4', '6'};
  std::copy(addr, addr + 6, role.own.begin());
  role.other = local_addr();
  pin_pairing_on_air(bt, chip, remote, role, addr, device);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x00, 0x01, 0x00}));
  Bytes note = with_addr({0x18, 0x17}, std::vector<uint8_t>(role.key.begin(), role.key.end()));
  note.push_back(0);
  EXPECT_EQ(of_code(bt.host.events, 0x18), (std::vector<Bytes>{note})) << "the remote's combination key";
  EXPECT_TRUE(role.checked && role.verified) << "the link manager proved the key to the remote";

  bt.host.events.clear();
  (void)bt_test::exchange(bt, {0x13, 0x04, 0x03, 0x01, 0x00, 0x01});
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x08)) << "Encryption Change";
  EXPECT_EQ(of_code(bt.host.events, 0x08)[0], (Bytes{0x08, 0x04, 0x00, 0x01, 0x00, 0x01}));
  uint8_t kc[16];
  LLM_E3(role.key.data(), role.en_rand.data(), role.aco.data(), kc);
  ASSERT_NE(handed_key(g_conn), nullptr);
  EXPECT_EQ(0, std::memcmp(handed_key(g_conn)->key, kc, 16)) << "E3 over the remote's key, EN_RAND and ACO";

  const auto heard = air_remote::heard_opcodes(remote);
  std::vector<std::string> security;
  for (const std::string& o : heard)
    if (o == "8" || o == "9" || o == "11" || o == "12" || o == "15" || o == "16" || o == "17") security.push_back(o);
  EXPECT_EQ(security, (std::vector<std::string>{"8", "9", "11", "12", "15", "16", "17"}));
  expect_clean_exchange(bt, remote);
}

// The host's data on an E0 link, judged on the air: PIN pairing and Set
// Connection Encryption from Create Connection with the remote device, which
// turns its E0 on when it takes LMP_start_encryption_req (the key from its own
// values: E3 over its combination key, the EN_RAND it heard and the ACO) and
// answers enciphered. After Encryption Change every payload the chip sends is
// enciphered; an eavesdropper who takes the whitening and FEC off sees no run
// of the host's bytes and no payload whose CRC holds, and the remote deciphers
// exactly the host's L2CAP packet.
FW_TEST(SecAuth, HostDataOnAnE0LinkIsEncipheredOnTheAir) {
  bt_test::Bt bt(chip);
  air_remote::AirRemote remote(::testing::TempDir() + "sec_e0_remote");
  std::unique_ptr<sim::BtPeerDevice> device;
  static sec_test::LegacyPeerRole role;
  role = sec_test::LegacyPeerRole{};
  const uint8_t addr[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
  role.pin = {'1', '9', '7', '3'};
  std::copy(addr, addr + 6, role.own.begin());
  role.other = local_addr();
  pin_pairing_on_air(bt, chip, remote, role, addr, device);
  if (::testing::Test::HasFatalFailure()) return;
  bt.host.events.clear();
  (void)bt_test::exchange(bt, {0x13, 0x04, 0x03, 0x01, 0x00, 0x01});
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x08)) << "Encryption Change";
  EXPECT_EQ(of_code(bt.host.events, 0x08)[0], (Bytes{0x08, 0x04, 0x00, 0x01, 0x00, 0x01}));
  activity_test::carry_for(chip, bt, 50);

  const size_t from = chip.bt_baseband().sent().size();
  const Bytes l2cap = sec_test::host_l2cap_to(bt, chip, *device);

  const sec_test::AirSecrecy air = sec_test::air_secrecy(chip, from, l2cap);
  EXPECT_GT(air.payloads, 0u);
  EXPECT_EQ(air.enciphered, air.payloads) << "every payload after Encryption Change enciphered";
  EXPECT_EQ(air.readable, 0u) << "no payload readable without the key";
  EXPECT_LT(air.longest, 4u) << "no run of the host's bytes on the air";
  ASSERT_FALSE(device->l2cap_received().empty()) << "the remote took the host's packet";
  EXPECT_EQ(device->l2cap_received().back(), l2cap) << "deciphered exactly";
}

// A remote whose E0 key is one bit off: its enciphered LMP_accepted is garbage
// to the chip, which never reports encryption on; the host's data never reaches
// the remote readable.
FW_TEST(SecAuth, ARemoteWithAWrongE0KeyIsNeverHeard) {
  bt_test::Bt bt(chip);
  air_remote::AirRemote remote(::testing::TempDir() + "sec_e0_wrong_remote");
  std::unique_ptr<sim::BtPeerDevice> device;
  static sec_test::LegacyPeerRole role;
  role = sec_test::LegacyPeerRole{};
  const uint8_t addr[6] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
  role.pin = {'5', '5', '0', '1'};
  std::copy(addr, addr + 6, role.own.begin());
  role.other = local_addr();
  pin_pairing_on_air(bt, chip, remote, role, addr, device, 77);
  if (::testing::Test::HasFatalFailure()) return;
  bt.host.events.clear();
  (void)bt_test::exchange(bt, {0x13, 0x04, 0x03, 0x01, 0x00, 0x01});
  (void)activity_test::carry_until(chip, bt, 0x08, 1000);
  for (const Bytes& e : of_code(bt.host.events, 0x08)) EXPECT_NE(e.back(), 0x01) << "no Encryption Change enabled";
  EXPECT_FALSE(LLM_secLinkEnciphered(g_conn->link));
  (void)sec_test::host_l2cap_to(bt, chip, *device);
  EXPECT_TRUE(device->l2cap_received().empty());
}

namespace {
// Simple Pairing on the air from Create Connection with the scripted remote in
// its responder role `r` (its IO capabilities in `r.io`, the host's the same):
// the User Confirmation Request shows g of the values on the air (libcrypto's
// SHA-256), the host accepts, the remote accepts the DHKey check, Simple
// Pairing Complete 0 and Link Key Notification with the remote's f2 key of
// `key_type`; both sides authenticate with it.
void confirmed_pairing_on_air(bt_test::Bt& bt, sim::Chip& chip, air_remote::AirRemote& remote, sec_test::SspPeerRole& r,
                              const uint8_t* addr, std::unique_ptr<sim::BtPeerDevice>& device, uint8_t key_type) {
  static sec_test::SspPeerRole* role;
  role = &r;
  std::copy(addr, addr + 6, r.own.begin());
  r.other = local_addr();
  connect_and_decline_key(bt, chip, remote, [](const Pdu& p) { return (*role)(p); }, addr, device);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_FALSE(LLM_SecureConnectionsBoth(g_conn));
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x31)) << "IO Capability Request";
  const std::vector<uint8_t> io(r.io.begin(), r.io.end());
  (void)bt_test::exchange(bt, with_addr({0x2B, 0x04, 9}, io));
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x33)) << "User Confirmation Request";
  EXPECT_EQ(of_code(bt.host.events, 0x32)[0], with_addr({0x32, 0x09}, io)) << "IO Capability Response";
  const uint32_t value = sec_test::ssl_g(r.x_of(r.theirs), r.x_of(r.ecc.pub), r.na, r.nb);
  EXPECT_EQ(of_code(bt.host.events, 0x33)[0],
            with_addr({0x33, 0x0A}, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}));
  (void)bt_test::exchange(bt, with_addr({0x2C, 0x04, 6}));
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x06)) << "Authentication Complete";
  EXPECT_TRUE(r.checked && r.check_ok) << "the remote accepted the link manager's DHKey check";
  EXPECT_EQ(of_code(bt.host.events, 0x36), (std::vector<Bytes>{with_addr({0x36, 0x07, 0x00})}));
  Bytes note = with_addr({0x18, 0x17}, std::vector<uint8_t>(r.key.begin(), r.key.end()));
  note.push_back(key_type);
  EXPECT_EQ(of_code(bt.host.events, 0x18), (std::vector<Bytes>{note})) << "the remote's f2 key";
  EXPECT_TRUE(r.verified) << "the link manager proved the new key to the remote";
}
}  // namespace

// Secure Simple Pairing on the air with the scripted remote as its
// responder, every value of its side by libcrypto: Create Connection (the remote's
// host supports Simple Pairing, its controller not Secure Connections: P-192),
// Authentication Requested, no key, NoInputNoOutput on both sides; the User
// Confirmation Request shows g of the values on the air, the remote accepts the
// link manager's DHKey check, Simple Pairing Complete 0 and Link Key Notification
// with the remote's f2 key (type 4); both sides authenticate with it. Every log
// switch is on: the diag records hold neither the DHKey, the nonces, the link key
// nor the remote's AU_RAND, in either byte order.
FW_TEST(SecPairing, JustWorksWithTheScriptedRemote) {
  bt_test::Bt bt(chip);
  diag_test::Host diag(chip);
  sec_test::every_log_on(chip, diag);
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  (void)bt_test::exchange(bt, {0x56, 0x0C, 0x01, 0x01});  // Write Simple Pairing Mode
  air_remote::AirRemote remote(::testing::TempDir() + "sec_ssp_remote");
  std::unique_ptr<sim::BtPeerDevice> device;
  sec_test::SspPeerRole r;
  const uint8_t addr[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  confirmed_pairing_on_air(bt, chip, remote, r, addr, device, 4);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x00, 0x01, 0x00}));
  const auto heard = air_remote::heard_opcodes(remote);
  EXPECT_TRUE(std::find(heard.begin(), heard.end(), "127/25") != heard.end()) << "LMP_IO_capability_req";
  expect_clean_exchange(bt, remote);
  diag.pump();
  EXPECT_FALSE(diag.decoder.logs.empty()) << "the packet log was on";
  const Bytes dh_high(r.dhkey.begin() + 16, r.dhkey.end());
  for (Bytes part : {Bytes(r.dhkey.begin(), r.dhkey.begin() + 8), Bytes(dh_high.begin(), dh_high.end()),
                     Bytes(r.na.begin(), r.na.begin() + 8), Bytes(r.nb.begin(), r.nb.begin() + 8),
                     Bytes(r.key.begin(), r.key.begin() + 8), Bytes(r.au_rand.begin(), r.au_rand.begin() + 8)}) {
    EXPECT_FALSE(contains(diag.raw, part));
    std::reverse(part.begin(), part.end());
    EXPECT_FALSE(contains(diag.raw, part));
  }
}

// Numeric comparison on the air with the scripted remote: both sides
// DisplayYesNo with MITM protection; the User Confirmation Request shows g of the
// values on the air (libcrypto's SHA-256), the host accepts, the remote accepts
// the link manager's DHKey check, and the link key is the remote's f2 key,
// authenticated (type 5).
FW_TEST(SecPairing, NumericComparisonWithTheScriptedRemote) {
  bt_test::Bt bt(chip);
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  (void)bt_test::exchange(bt, {0x56, 0x0C, 0x01, 0x01});  // Write Simple Pairing Mode
  air_remote::AirRemote remote(::testing::TempDir() + "sec_ssp_nc_remote");
  std::unique_ptr<sim::BtPeerDevice> device;
  sec_test::SspPeerRole r;
  r.io = {1, 0, 3};  // DisplayYesNo, no OOB, MITM with dedicated bonding
  const uint8_t addr[6] = {0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  confirmed_pairing_on_air(bt, chip, remote, r, addr, device, 5);
  if (::testing::Test::HasFatalFailure()) return;
  expect_clean_exchange(bt, remote);
}

namespace {
// The scripted remote's passkey entry as the responder, every value by libcrypto:
// per round i, the link manager's Cai, then its own Cbi = f1(PKbx, PKax, Nbi,
// 0x80 | bit i), the link manager's Nai checked against Cai, then Nbi; the DHKey
// checks with the passkey as r. The rest is the Simple Pairing role's.
struct PasskeyRemote {
  sec_test::SspPeerRole& base;
  uint32_t passkey;
  int round = 0;
  Key ca{}, nb_round{};
  bool commitments_hold = true;
  Key r() const {
    Key k{};
    for (int i = 0; i < 4; ++i) k[i] = static_cast<uint8_t>(passkey >> (8 * i));
    return k;
  }
  Bytes z() const { return Bytes{static_cast<uint8_t>(0x80 | (passkey >> round & 1))}; }
  // Both keys out: no commitment of ours here, the link manager's starts each round.
  std::optional<std::vector<Pdu>> answer_ack(const Pdu& p) {
    if (p.size() >= 2 && p[1] == 62 && base.sent_payloads >= 3) return std::vector<Pdu>{};
    return base(p);
  }
  std::optional<std::vector<Pdu>> operator()(const Pdu& p) {
    const uint8_t opcode = static_cast<uint8_t>(p[0] >> 1), tid = p[0] & 1;
    const bool keys = base.theirs.size() >= 24;
    if (opcode < 63 || opcode > 65 || p.size() < 17 || !keys) return opcode == 3 ? answer_ack(p) : base(p);
    const Key v = params16(p);
    const Bytes own_x = base.x_of(base.ecc.pub), their_x = base.x_of(base.theirs);
    switch (opcode) {
      case 63:
        ca = v;
        nb_round = base.nb;
        nb_round[0] = static_cast<uint8_t>(nb_round[0] + round);
        return std::vector<Pdu>{op16(63, tid, sec_test::ssl_hmac128(Bytes(nb_round.begin(), nb_round.end()), {own_x, their_x, z()}))};
      case 64:
        commitments_hold &= ca == sec_test::ssl_hmac128(Bytes(v.begin(), v.end()), {their_x, own_x, z()});
        base.na = v;
        base.nb = nb_round;
        ++round;
        return std::vector<Pdu>{op(3, tid, {64}), op16(64, tid, nb_round)};
      case 65: {
        const Bytes na_b(base.na.begin(), base.na.end()), nb_b(base.nb.begin(), base.nb.end());
        const Key rk = r();
        const Bytes r_b(rk.begin(), rk.end());
        const Bytes io_a(base.their_io.begin(), base.their_io.end()), io_b(base.io.begin(), base.io.end());
        const Bytes a(base.other.begin(), base.other.end()), b(base.own.begin(), base.own.end());
        base.checked = true;
        base.check_ok = v == sec_test::ssl_hmac128(base.dhkey, {na_b, nb_b, r_b, io_a, a, b});
        if (!base.check_ok) return std::vector<Pdu>{op(4, tid, {65, 0x05})};
        base.key = sec_test::ssl_hmac128(base.dhkey, {na_b, nb_b, Bytes{0x6B, 0x6C, 0x74, 0x62}, a, b});
        base.authenticate = true;
        return std::vector<Pdu>{op(3, tid, {65}), op16(65, tid, sec_test::ssl_hmac128(base.dhkey, {nb_b, na_b, r_b, io_b, b, a}))};
      }
      default:
        break;
    }
    return base(p);
  }
};
}  // namespace

// Passkey entry on the air with the scripted remote: the host KeyboardOnly, the
// remote DisplayOnly, both with MITM; the host enters the remote's passkey, the 20
// rounds run on the air with every commitment holding at the remote, and the key
// is the remote's f2 key, authenticated (type 5).
FW_TEST(SecPairing, PasskeyEntryWithTheScriptedRemote) {
  bt_test::Bt bt(chip);
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  (void)bt_test::exchange(bt, {0x56, 0x0C, 0x01, 0x01});  // Write Simple Pairing Mode
  air_remote::AirRemote remote(::testing::TempDir() + "sec_ssp_pk_remote");
  std::unique_ptr<sim::BtPeerDevice> device;
  sec_test::SspPeerRole r;
  r.io = {0, 0, 3};  // DisplayOnly, no OOB, MITM with dedicated bonding
  static PasskeyRemote* role;
  PasskeyRemote pk{r, 654321};
  role = &pk;
  const uint8_t addr[6] = {0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F};
  std::copy(addr, addr + 6, r.own.begin());
  r.other = local_addr();
  connect_and_decline_key(bt, chip, remote, [](const Pdu& p) { return (*role)(p); }, addr, device);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x31)) << "IO Capability Request";
  (void)bt_test::exchange(bt, with_addr({0x2B, 0x04, 9}, {2, 0, 3}));  // KeyboardOnly
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x34)) << "User Passkey Request";
  (void)bt_test::exchange(bt, with_addr({0x2E, 0x04, 10}, {uint8_t(pk.passkey), uint8_t(pk.passkey >> 8),
                                                          uint8_t(pk.passkey >> 16), 0}));
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x06, 5000)) << "Authentication Complete";
  EXPECT_EQ(pk.round, 20);
  EXPECT_TRUE(pk.commitments_hold) << "every Cai opened to the link manager's Nai";
  EXPECT_TRUE(r.checked && r.check_ok) << "the remote accepted the link manager's DHKey check";
  EXPECT_EQ(of_code(bt.host.events, 0x36), (std::vector<Bytes>{with_addr({0x36, 0x07, 0x00})}));
  Bytes note = with_addr({0x18, 0x17}, std::vector<uint8_t>(r.key.begin(), r.key.end()));
  note.push_back(5);
  EXPECT_EQ(of_code(bt.host.events, 0x18), (std::vector<Bytes>{note})) << "the remote's f2 key, authenticated";
  EXPECT_TRUE(r.verified) << "the link manager proved the new key to the remote";
  expect_clean_exchange(bt, remote);
}

// Out of band on the air with the scripted remote: the host holds the remote's
// C and R (C = f1(PKbx, PKbx, R, 0) by libcrypto), the remote none of ours; after
// the keys only the nonces go (no commitments), the link manager's check uses the
// remote's R and the remote's own uses 0; the key is the remote's f2 key.
FW_TEST(SecPairing, OutOfBandWithTheScriptedRemote) {
  bt_test::Bt bt(chip);
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  (void)bt_test::exchange(bt, {0x56, 0x0C, 0x01, 0x01});  // Write Simple Pairing Mode
  air_remote::AirRemote remote(::testing::TempDir() + "sec_ssp_oob_remote");
  std::unique_ptr<sim::BtPeerDevice> device;
  static sec_test::SspPeerRole* oob;
  sec_test::SspPeerRole r;
  oob = &r;
  r.io = {1, 0, 3};  // DisplayYesNo, no OOB data of ours, MITM with dedicated bonding
  static const Key rb = {0x52, 0x62, 0x72, 0x82, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const uint8_t addr[6] = {0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F};
  std::copy(addr, addr + 6, r.own.begin());
  r.other = local_addr();
  static bool refused_commitment = false;
  refused_commitment = false;
  auto oob_role = [](const Pdu& p) -> std::optional<std::vector<Pdu>> {
    sec_test::SspPeerRole& r = *oob;
    const uint8_t opcode = static_cast<uint8_t>(p[0] >> 1), tid = p[0] & 1;
    if (opcode == 3 && p.size() >= 2 && p[1] == 62 && r.sent_payloads >= 3) return std::vector<Pdu>{};
    if (opcode == 63) refused_commitment = true;  // no commitments out of band
    if (opcode != 65 || p.size() < 17) return r(p);
    const Key v = params16(p), zero{};
    const Bytes na(r.na.begin(), r.na.end()), nb(r.nb.begin(), r.nb.end()), rb_b(rb.begin(), rb.end());
    const Bytes a(r.other.begin(), r.other.end()), b(r.own.begin(), r.own.end());
    const Bytes io_a(r.their_io.begin(), r.their_io.end()), io_b(r.io.begin(), r.io.end());
    r.checked = true;
    r.check_ok = v == sec_test::ssl_hmac128(r.dhkey, {na, nb, rb_b, io_a, a, b});
    if (!r.check_ok) return std::vector<Pdu>{op(4, tid, {65, 0x05})};
    r.key = sec_test::ssl_hmac128(r.dhkey, {na, nb, Bytes{0x6B, 0x6C, 0x74, 0x62}, a, b});
    r.authenticate = true;
    const Key eb = sec_test::ssl_hmac128(r.dhkey, {nb, na, Bytes(zero.begin(), zero.end()), io_b, b, a});
    return std::vector<Pdu>{op(3, tid, {65}), op16(65, tid, eb)};
  };
  connect_and_decline_key(bt, chip, remote, oob_role, addr, device);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x31)) << "IO Capability Request";
  (void)bt_test::exchange(bt, with_addr({0x2B, 0x04, 9}, {1, 1, 3}));  // the remote's OOB data at hand
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x35)) << "Remote OOB Data Request";
  const Bytes pkbx = r.x_of(r.ecc.pub);
  const Key c = sec_test::ssl_hmac128(Bytes(rb.begin(), rb.end()), {pkbx, pkbx, Bytes{0}});
  std::vector<uint8_t> cr(c.begin(), c.end());
  cr.insert(cr.end(), rb.begin(), rb.end());
  (void)bt_test::exchange(bt, with_addr({0x30, 0x04, 38}, cr));
  ASSERT_TRUE(activity_test::carry_until(chip, bt, 0x06)) << "Authentication Complete";
  EXPECT_FALSE(refused_commitment);
  EXPECT_TRUE(r.checked && r.check_ok) << "the remote accepted the link manager's check over its R";
  EXPECT_EQ(of_code(bt.host.events, 0x36), (std::vector<Bytes>{with_addr({0x36, 0x07, 0x00})}));
  const auto notes = of_code(bt.host.events, 0x18);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(Bytes(notes[0].begin() + 8, notes[0].begin() + 24), Bytes(r.key.begin(), r.key.end()))
      << "the remote's f2 key";
  EXPECT_EQ(notes[0].back(), 5) << "authenticated";
  EXPECT_TRUE(r.verified) << "the link manager proved the new key to the remote";
  expect_clean_exchange(bt, remote);
}

// A link that goes while the host's security requests are open answers each of
// them once with the reason, before Disconnection Complete: Authentication
// Requested waiting for the host's link key, and a Simple Pairing under way.
FW_TEST(SecAuth, ALinkThatGoesAnswersTheOpenSecurityRequests) {
  bt_test::Bt bt(chip);
  ssp_to_io_capabilities(bt, chip);
  ASSERT_NE(g_conn, nullptr);
  bt.host.events.clear();
  peer_sends(chip, op(7, 0, {0x13}));  // LMP_detach
  sim::Chip::current().run_for(200 * kMs);
  bt.host.collect();
  std::vector<Bytes> ends;
  for (const Bytes& e : bt.host.events)
    if (e[0] == 0x06 || e[0] == 0x36 || e[0] == 0x05) ends.push_back(e);
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(ends[0], (Bytes{0x06, 0x03, 0x13, 0x01, 0x00})) << "Authentication Complete";
  EXPECT_EQ(ends[1], with_addr({0x36, 0x07, 0x13})) << "Simple Pairing Complete";
  EXPECT_EQ(ends[2], (Bytes{0x05, 0x04, 0x00, 0x01, 0x00, 0x13})) << "Disconnection Complete";
}

// Numeric comparison on the initiating side: the user's rejection (User
// Confirmation Request Negative Reply) or no answer within the host's 30.2 s sends
// LMP_numeric_comparison_failed; the pairing ends with Simple Pairing Complete
// 0x05 and no link key.
namespace {
void refused_comparison(bt_test::Bt& bt, sim::Chip& chip, bool timeout) {
  ssp_to_io_capabilities(bt, chip);
  peer_sends(chip, ext(26, 0, {3, 0, 0}));
  PeerP192 peer;
  const Bytes local_key = key_from_air(chip);
  peer_sends_key(chip, peer.pub);
  const Key nb = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6};
  Key cb{};
  LLM_sspF1(24, peer.pub.data(), local_key.data(), nb.data(), 0, cb.data());
  peer_sends(chip, op16(63, 0, cb));
  (void)air(chip);
  peer_sends(chip, op(3, 0, {64}));
  peer_sends(chip, op16(64, 0, nb));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {64})}));
  ASSERT_TRUE(wait_code(bt, 0x33));
  bt.host.events.clear();
  if (timeout) {
    chip.run_for(30000 * kMs);
    EXPECT_TRUE(air(chip).empty()) << "the host still has time";
    chip.run_for(300 * kMs);
  } else {
    EXPECT_EQ(bt_test::exchange(bt, with_addr({0x2D, 0x04, 6})).at(0), with_addr({0x0E, 0x0A, 0x01, 0x2D, 0x04, 0x00}));
  }
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(27, 0)}));
  ASSERT_TRUE(wait_code(bt, 0x36));
  EXPECT_EQ(of_code(bt.host.events, 0x36)[0], with_addr({0x36, 0x07, 0x05}));
  EXPECT_TRUE(of_code(bt.host.events, 0x18).empty()) << "no link key";
}
}  // namespace

FW_TEST(SecPairing, ARejectedComparisonSendsNumericComparisonFailed) {
  bt_test::Bt bt(chip);
  refused_comparison(bt, chip, false);
}

FW_TEST(SecPairing, AnUnansweredComparisonSendsNumericComparisonFailed) {
  bt_test::Bt bt(chip);
  refused_comparison(bt, chip, true);
}

// Key presses reach the host only when the remote types and the local side
// displays: with keyboards on both sides the peer's LMP_keypress_notification
// gives no Keypress Notification.
FW_TEST(SecPairing, KeypressesOfAKeyboardPeerAreNotShownOnAKeyboard) {
  bt_test::Bt bt(chip);
  ssp_to_io_capabilities(bt, chip, 2, 1);
  peer_sends(chip, ext(26, 0, {2, 0, 1}));
  PeerP192 peer;
  (void)key_from_air(chip);
  peer_sends_key(chip, peer.pub);
  ASSERT_TRUE(wait_code(bt, 0x34)) << "User Passkey Request";
  // The rounds are under way once the host has given the passkey.
  EXPECT_EQ(bt_test::exchange(bt, with_addr({0x2E, 0x04, 10}, {0x40, 0xE2, 0x01, 0x00})).at(0),
            with_addr({0x0E, 0x0A, 0x01, 0x2E, 0x04, 0x00}));
  const std::vector<Pdu> first = air(chip);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0][0], 63 << 1) << "the first commitment";
  bt.host.events.clear();
  peer_sends(chip, ext(30, 0, {1}));
  chip.run_for(20 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x3C).empty());
}

// A slave link: the master's mode request, key size and EN_RAND; the key handed
// over is E3 over the EN_RAND and the ACO, encryption goes on both ways, the host
// hears Encryption Change and the pause mark is on again. The master's
// LMP_pause_encryption_aes_req: the slave answers with its own pause, the stop
// clears encryption, and the restart's IV is the first 8 bytes of the master's nonce.
// Encryption switched off and on again pauses and restarts as before.
FW_TEST(SecEncrypt, ASlaveStartsOnTheMastersEnRandAndRestartsOnItsAesNonce) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    g_conn = make_link(false, 1);
    std::memcpy(g_conn->link->link_key, kKey.data(), 16);
  });
  ASSERT_NE(g_conn, nullptr);
  peer_sends(chip, op(15, 0, {1}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {15})}));
  EXPECT_FALSE(g_conn->proc.conn_flags & 0x04) << "paused while the mode changes";
  peer_sends(chip, op(16, 0, {16}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {16})}));
  const Key en_rand = {0x31, 0x42, 0x53, 0x64, 0x75, 0x86, 0x97, 0xA8, 0xB9, 0xCA, 0xDB, 0xEC, 0xFD, 0x0E, 0x1F, 0x20};
  peer_sends(chip, op16(17, 0, en_rand));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {17})}));
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
  EXPECT_TRUE(g_conn->proc.conn_flags & 0x04) << "the pause mark on again";
  uint8_t kc[16];
  LLM_E3(kKey.data(), en_rand.data(), LLM_secAco(g_conn->link), kc);
  EXPECT_EQ(0, std::memcmp(LLM_secEncRecord(g_conn->link)->key, kc, 16));
  ASSERT_TRUE(wait_code(bt, 0x08));
  EXPECT_EQ(of_code(bt.host.events, 0x08)[0], (Bytes{0x08, 0x04, 0x00, 0x01, 0x00, 0x01}));

  const Key nonce = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
  peer_sends(chip, op16(66, 0, nonce));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(23, 0)})) << "the slave's own pause";
  EXPECT_EQ(g_conn->proc.security_state, 36);
  peer_sends(chip, op(18, 0));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {18})}));
  EXPECT_EQ(g_conn->proc.link_flags & 3, 0);
  const Key en_rand2 = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  peer_sends(chip, op16(17, 0, en_rand2));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {17})}));
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
  EXPECT_EQ(0, std::memcmp(LLM_secEncRecord(g_conn->link)->iv, nonce.data(), 8)) << "the IV of the AES nonce";

  // Off for good (mode 0, then the stop), on again, and a pause after that keeps
  // the new mode: its restart is accepted.
  peer_sends(chip, op(15, 0, {0}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {15})}));
  peer_sends(chip, op(18, 0));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {18})}));
  EXPECT_EQ(LLM_secEncRecord(g_conn->link)->mode, 0);
  peer_sends(chip, op(15, 0, {1}));
  peer_sends(chip, op(16, 0, {16}));
  peer_sends(chip, op16(17, 0, en_rand));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {15}), op(3, 0, {16}), op(3, 0, {17})}));
  peer_sends(chip, ext(23, 0));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{ext(23, 0)}));
  peer_sends(chip, op(18, 0));
  peer_sends(chip, op16(17, 0, en_rand2));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {18}), op(3, 0, {17})}));
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
}

// The master's LMP_start_encryption_req refused while the key is new (mode set,
// encryption not yet on): the link cannot go on and is detached with 0x0E.
FW_TEST(SecEncrypt, ARefusedStartOfANewKeyDetachesWith0x0E) {
  bt_test::Bt bt(chip);
  (void)authenticated_master(bt, chip);
  const auto pdus = encryption_up_to_its_start(bt, chip);
  ASSERT_EQ(pdus.size(), 1u);
  EXPECT_EQ(pdus[0][0], 17 << 1);
  bt.host.events.clear();
  peer_sends(chip, op(4, 0, {17, 0x24}));
  const auto after = air(chip);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), op(7, 0, {0x0E})) << "LMP_detach";
  EXPECT_TRUE(of_code(bt.host.events, 0x08).empty()) << "no Encryption Change with the refusal";
}
