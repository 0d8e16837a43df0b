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
#include <vector>

#include "bt_config.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_tshark.h"
#include "llm_pending.h"
#include "llm_sec.h"
#include "llm_sec_proc.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "sys_db.h"

using namespace lmp_test;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
using Key = std::array<uint8_t, 16>;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
LLM_LmRecord* g_conn;
std::vector<Pdu> g_air;

// The PDUs queued for the air since the last look; the baseband acknowledges
// those marked for it.
std::vector<Pdu> air(sim::Chip& chip) {
  on_task(chip, [] { g_air = sent(g_conn, true); });
  chip.run_for(5 * kMs);
  return g_air;
}
void peer_sends(sim::Chip& chip, const Pdu& p) {
  static Pdu pdu;
  pdu = p;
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
  on_task(chip, [] { g_conn = make_link(true, 1); });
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
Key encrypt_master(bt_test::Bt& bt, sim::Chip& chip, const std::array<uint8_t, 12>& aco) {
  on_task(chip, [] {
    g_conn->proc.remote_features[0] |= 0x04;
    g_conn->proc.remote_features[5] |= 0x04;  // pause encryption
  });
  auto events = bt_test::exchange(bt, {0x13, 0x04, 0x03, 0x01, 0x00, 0x01});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x13, 0x04}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(15, 0, {1})}));
  peer_sends(chip, op(3, 0, {15}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(16, 0, {16})}));
  peer_sends(chip, op(3, 0, {16}));
  auto pdus = air(chip);
  EXPECT_EQ(pdus.size(), 1u);
  if (pdus.size() != 1 || pdus[0].size() != 17) return Key{};
  EXPECT_EQ(pdus[0][0], 17 << 1);
  const Key en_rand = params16(pdus[0]);
  uint8_t kc[16];
  LLM_E3(kKey.data(), en_rand.data(), aco.data(), kc);
  EXPECT_EQ(0, std::memcmp(llm_key_handover.key, kc, 16)) << "a 16-byte key is E3's output unreduced";
  EXPECT_EQ(0, std::memcmp(llm_key_handover.iv, aco.data(), 8));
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
  const uint32_t handed = llm_key_handover.count;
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
  EXPECT_EQ(llm_key_handover.count, handed + 1);
  peer_sends(chip, op(3, 0, {17}));
  ASSERT_TRUE(wait_code(bt, 0x30));
  chip.run_for(20 * kMs);
  bt.host.collect();
  EXPECT_EQ(of_code(bt.host.events, 0x30), (std::vector<Bytes>{{0x30, 0x03, 0x00, 0x01, 0x00}}));
  EXPECT_TRUE(of_code(bt.host.events, 0x08).empty());
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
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
    ok = LLM_secScInUse(g_conn);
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

namespace {
Bytes rev(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}
// The peer's P-192 key pair and ECDH by libcrypto; coordinates least significant
// byte first, as the link manager holds them.
struct PeerP192 {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime192v1);
  BN_CTX* bn = BN_CTX_new();
  BIGNUM* d = BN_new();
  Bytes pub;
  PeerP192() {
    BN_rand_range(d, EC_GROUP_get0_order(group));
    EC_POINT* q = EC_POINT_new(group);
    EC_POINT_mul(group, q, d, nullptr, nullptr, bn);
    pub = coords(q);
    EC_POINT_free(q);
  }
  ~PeerP192() {
    BN_free(d);
    BN_CTX_free(bn);
    EC_GROUP_free(group);
  }
  Bytes coords(const EC_POINT* p) {
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    EC_POINT_get_affine_coordinates(group, p, x, y, bn);
    Bytes bx(24), by(24);
    BN_bn2binpad(x, bx.data(), 24);
    BN_bn2binpad(y, by.data(), 24);
    BN_free(x);
    BN_free(y);
    Bytes out = rev(bx), ry = rev(by);
    out.insert(out.end(), ry.begin(), ry.end());
    return out;
  }
  Bytes dhkey(const Bytes& theirs) {
    Bytes x = rev(Bytes(theirs.begin(), theirs.begin() + 24)), y = rev(Bytes(theirs.begin() + 24, theirs.end()));
    BIGNUM* bx = BN_bin2bn(x.data(), 24, nullptr);
    BIGNUM* by = BN_bin2bn(y.data(), 24, nullptr);
    EC_POINT* p = EC_POINT_new(group);
    EC_POINT_set_affine_coordinates(group, p, bx, by, bn);
    EC_POINT* r = EC_POINT_new(group);
    EC_POINT_mul(group, r, nullptr, p, d, bn);
    Bytes out = coords(r);
    EC_POINT_free(p);
    EC_POINT_free(r);
    BN_free(bx);
    BN_free(by);
    return Bytes(out.begin(), out.begin() + 24);
  }
};

// g of numeric comparison with libcrypto's SHA-256 over the big-endian values.
uint32_t g_value(const Bytes& pka_x, const Bytes& pkb_x, const Key& na, const Key& nb) {
  Bytes m = rev(pka_x);
  for (const Bytes& part : {rev(pkb_x), rev(Bytes(na.begin(), na.end())), rev(Bytes(nb.begin(), nb.end()))})
    m.insert(m.end(), part.begin(), part.end());
  uint8_t d[32];
  SHA256(m.data(), m.size(), d);
  return (static_cast<uint32_t>(d[28]) << 24 | d[29] << 16 | d[30] << 8 | d[31]) % 1000000u;
}

// The peer's 48-byte key as the encapsulated header and three payloads, each
// accepted by the link manager.
void peer_sends_key(sim::Chip& chip, const Bytes& key) {
  peer_sends(chip, op(61, 0, {1, 1, 48}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {61})}));
  for (int i = 0; i < 3; ++i) {
    peer_sends(chip, op(62, 0, std::vector<uint8_t>(key.begin() + 16 * i, key.begin() + 16 * i + 16)));
    EXPECT_EQ(air(chip), (std::vector<Pdu>{op(3, 0, {62})}));
  }
}
// The link manager's 48-byte key from its header and payloads, each accepted by the peer.
Bytes key_from_air(sim::Chip& chip) {
  auto pdus = air(chip);
  EXPECT_EQ(pdus, (std::vector<Pdu>{op(61, 0, {1, 1, 48})}));
  Bytes key;
  peer_sends(chip, op(3, 0, {61}));
  for (int i = 0; i < 3; ++i) {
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

// Secure Simple Pairing on P-192 as initiator, NoInputNoOutput on both sides (just
// works): IO capabilities both ways, the public keys, numeric comparison with the
// User Confirmation Request value equal to g by libcrypto's SHA-256, both DHKey
// checks, Simple Pairing Complete 0, then the authentication with the new key and
// Link Key Notification of type 4 with the key f2 gives over libcrypto's DHKey.
FW_TEST(SecPairing, JustWorksAsInitiatorAgainstALibcryptoPeer) {
  bt_test::Bt bt(chip);
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  (void)bt_test::exchange(bt, {0x56, 0x0C, 0x01, 0x01});  // Write Simple Pairing Mode
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    g_conn->proc.remote_features[6] |= 0x08;
    g_conn->proc.link_flags |= 0x1000;
  });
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

  PeerP192 peer;
  const Bytes local_key = key_from_air(chip);
  ASSERT_EQ(local_key.size(), 48u);
  peer_sends_key(chip, peer.pub);
  EXPECT_EQ(g_conn->proc.security_state, 48);

  // The peer is B: commitment, then the nonces.
  const Key nb = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8};
  Key cb{};
  LLM_sspF1(24, peer.pub.data(), local_key.data(), nb.data(), 0, cb.data());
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
  const uint32_t value = g_value(Bytes(local_key.begin(), local_key.begin() + 24),
                                 Bytes(peer.pub.begin(), peer.pub.begin() + 24), na, nb);
  EXPECT_EQ(of_code(bt.host.events, 0x33)[0],
            with_addr({0x33, 0x0A}, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}));

  // Stage 2 with libcrypto's DHKey.
  const Bytes dh = peer.dhkey(local_key);
  const Key zero{};
  const uint8_t io[3] = {3, 0, 0};
  Key ea{}, eb{};
  LLM_sspF3(24, dh.data(), na.data(), nb.data(), zero.data(), io, local_addr().data(), peer_addr().data(), ea.data());
  LLM_sspF3(24, dh.data(), nb.data(), na.data(), zero.data(), io, peer_addr().data(), local_addr().data(), eb.data());
  (void)bt_test::exchange(bt, with_addr({0x2C, 0x04, 6}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op16(65, 0, ea)}));
  peer_sends(chip, op(3, 0, {65}));
  bt.host.events.clear();
  peer_sends(chip, op16(65, 0, eb));
  pdus = air(chip);
  ASSERT_GE(pdus.size(), 2u);
  EXPECT_EQ(pdus[0], op(3, 0, {65}));
  ASSERT_TRUE(wait_code(bt, 0x36)) << "Simple Pairing Complete";
  EXPECT_EQ(of_code(bt.host.events, 0x36)[0], with_addr({0x36, 0x07, 0x00}));

  // The link key of f2 over libcrypto's DHKey, then the legacy authentication.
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
  note.push_back(4);
  EXPECT_EQ(of_code(bt.host.events, 0x18), (std::vector<Bytes>{note}));
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x00, 0x01, 0x00}));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  EXPECT_EQ(bt_test::decoded_completes(bt.host).size(), 5u);  // no malformed frame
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

// A DHKey check that does not match: LMP_not_accepted(65, 0x05), Simple Pairing
// Complete 0x05, no link key.
FW_TEST(SecPairing, AWrongDhKeyCheckEndsWith0x05) {
  bt_test::Bt bt(chip);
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
  (void)air(chip);
  ASSERT_TRUE(wait_code(bt, 0x33));
  (void)bt_test::exchange(bt, with_addr({0x2C, 0x04, 6}));
  (void)air(chip);
  peer_sends(chip, op(3, 0, {65}));
  bt.host.events.clear();
  peer_sends(chip, op16(65, 0, Key{1}));
  EXPECT_EQ(air(chip), (std::vector<Pdu>{op(4, 0, {65, 0x05})}));
  ASSERT_TRUE(wait_code(bt, 0x36));
  EXPECT_EQ(of_code(bt.host.events, 0x36)[0], with_addr({0x36, 0x07, 0x05}));
  EXPECT_TRUE(of_code(bt.host.events, 0x18).empty());
  ASSERT_TRUE(wait_code(bt, 0x06));
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x05, 0x01, 0x00}));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}

// KeyboardOnly against DisplayYesNo with MITM: passkey entry, 20 rounds of
// commitments (r = 0x80 | the passkey bit, bit 0 first) and nonces, the checks
// with the passkey as r, and an authenticated key (type 5). A keypress from the
// host goes to the peer as LMP_keypress_notification.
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
  Key na{}, nb{};
  int rounds = 0;
  Pdu next;  // the commitment of the next round, sent with the last acceptance
  for (int i = 0; i < 20; ++i) {
    const uint8_t r = static_cast<uint8_t>(0x80 | (passkey >> i & 1));
    if (i == 0) {
      auto first = air(chip);
      if (first.size() != 1) break;
      next = first[0];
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
      const Bytes dh = peer.dhkey(local_key);
      Key rk{};
      for (int k = 0; k < 4; ++k) rk[k] = static_cast<uint8_t>(passkey >> (8 * k));
      const uint8_t io[3] = {2, 0, 1};
      Key ea{};
      LLM_sspF3(24, dh.data(), na.data(), nb.data(), rk.data(), io, local_addr().data(), peer_addr().data(), ea.data());
      EXPECT_EQ(pdus[1], op16(65, 0, ea));
    }
  }
  EXPECT_EQ(rounds, 20);
  EXPECT_EQ(g_conn->proc.security_state, 52);
}

// Out-of-band data on the local side only selects out of band for both: the Remote
// OOB Data Request, the host's C and R (C = f1 over the peer's key), the nonces, and
// the local check with the peer's randomizer as r.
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
}
