// Secure Connections from the test host through the real port against a peer whose
// side is computed by libcrypto alone (P-256 ECDH, SHA-256 and HMAC-SHA-256 for f1,
// g, f2, f3, h3, h4 and h5): the pairing to an authenticated P-256 key, the
// authentication of both sides with h4/h5 and AES-CCM encryption with the h3 key.
// Also the legacy key-size reduction for every size below 16 against libcrypto's
// GF(2) polynomial arithmetic, and a whole pairing and encryption with every log
// switch on searched for the secret values.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

#include "bt_config.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_activity_test_support.h"
#include "llm_data.h"
#include "llm_air_remote_test_support.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_test_support.h"
#include "llm_pending.h"
#include "llm_sec.h"
#include "llm_sec_proc.h"
#include "llm_sec_test_support.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "sys_db.h"

using namespace lmp_test;
using bt_test::Bytes;

using namespace sec_test;

namespace {
template <typename T>
Bytes bytes(const T& v) {
  return Bytes(std::begin(v), std::end(v));
}

Bytes ascii_le(const char (&id)[5]) { return rev(Bytes(id, id + 4)); }


// What a Secure Connections pairing produced, for the checks and the log search.
struct ScSecrets {
  Bytes local_pub, dhkey;
  Key na, nb, link_key, device_key, au_master, au_slave, aes_key;
  std::array<uint8_t, 8> aco{};
  uint32_t confirm = 0;
  std::vector<Pdu> after;  // what followed the master's SRES on the air
};

// The remote of the link on the air where the test plays it there; else the
// test plays it on the link's queues.
air_remote::AirRemote* g_remote;
sim::BtPeerDevice* g_device;  // the remote's device where the link is on the air
std::vector<Pdu> lmp_air(sim::Chip& chip) { return g_remote ? air_remote::heard(chip, *g_remote) : air(chip); }
void lmp_send(sim::Chip& chip, const Pdu& p) {
  if (g_remote) air_remote::send(chip, *g_remote, p, g_conn ? g_conn->proc.poll_interval : 40);
  else peer_sends(chip, p);
}

// The encapsulated public key of the link manager (header, four payloads, each
// accepted), then the peer's own the same way.
Bytes exchange_keys(sim::Chip& chip, const Bytes& peer_pub) {
  EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(61, 0, {1, 2, 64})})) << "LMP_encapsulated_header, P-256";
  Bytes key;
  lmp_send(chip, op(3, 0, {61}));
  for (int i = 0; i < 4; ++i) {
    const auto pdus = lmp_air(chip);
    if (pdus.size() != 1 || pdus[0].size() != 17 || pdus[0][0] != (62 << 1)) {
      ADD_FAILURE() << "payload " << i;
      return key;
    }
    key.insert(key.end(), pdus[0].begin() + 1, pdus[0].end());
    lmp_send(chip, op(3, 0, {62}));
  }
  lmp_send(chip, op(61, 0, {1, 2, 64}));
  EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(3, 0, {61})}));
  for (int i = 0; i < 4; ++i) {
    lmp_send(chip, op(62, 0, Bytes(peer_pub.begin() + 16 * i, peer_pub.begin() + 16 * i + 16)));
    EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(3, 0, {62})}));
  }
  return key;
}

// Simple Pairing and Secure Connections on in this controller and its host, and
// every event the pairing reports let through.
void sc_host_and_controller(bt_test::Bt& bt, sim::Chip& chip) {
  (void)bt_test::exchange(bt, {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  (void)bt_test::exchange(bt, {0x56, 0x0C, 0x01, 0x01});  // Write Simple Pairing Mode
  auto events = bt_test::exchange(bt, {0x7A, 0x0C, 0x01, 0x01});  // Write Secure Connections Host Support
  EXPECT_EQ(events.at(0), (Bytes{0x0E, 0x04, 0x01, 0x7A, 0x0C, 0x00}));
  on_task(chip, [] {
    LLM_localDevice.features[6] |= 0x18;
    LLM_localDevice.page2[1] |= 0x01;
  });
}

void sc_pair_from_link_key_request(bt_test::Bt& bt, sim::Chip& chip, ScSecrets* out, bool host_asked);

// The link manager as master and initiator on a link where both controllers and
// both hosts support Secure Connections, DisplayYesNo with MITM on both sides:
// Authentication Requested, no stored key, the IO capabilities both ways, the
// P-256 keys, numeric comparison (g by libcrypto's SHA-256 is the value the host
// confirms), both DHKey checks (f3), then the authentication of both sides with
// the f2 key (h4, h5): Simple Pairing Complete 0, Link Key Notification of type 8
// (authenticated P-256) with libcrypto's key, Authentication Complete 0.
bool g_pre_encrypted;  // the link is encrypted (with an older key) before the pairing
void sc_pairing(bt_test::Bt& bt, sim::Chip& chip, ScSecrets* out) {
  sc_host_and_controller(bt, chip);
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    if (!g_conn) return;
    if (g_pre_encrypted) {
      g_conn->proc.link_flags |= 3;
      g_conn->proc.key_type = 0;
      LLM_secEncRecord(g_conn->link)->mode = 1;
    }
    // What the feature exchange learnt of the peer: Simple Pairing and Secure
    // Connections in its controller and its host.
    LLM_LmProcState& s = g_conn->proc;
    s.remote_features[0] |= 0x04;
    s.remote_features[5] |= 0x04;
    s.remote_features[6] |= 0x08;
    s.remote_page2[1] |= 0x01;
    s.link_flags |= 0x3000;
  });
  ASSERT_NE(g_conn, nullptr);
  ASSERT_TRUE(LLM_SecureConnectionsBoth(g_conn));
  const auto events = bt_test::exchange(bt, {0x11, 0x04, 0x02, 0x01, 0x00});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x11, 0x04}));
  ASSERT_TRUE(wait_code(bt, 0x17)) << "Link Key Request";
  sc_pair_from_link_key_request(bt, chip, out, !g_pre_encrypted);
}

// The pairing from the Link Key Request on; Authentication Complete only when the
// host asked for the authentication.
void sc_pair_from_link_key_request(bt_test::Bt& bt, sim::Chip& chip, ScSecrets* out, bool host_asked) {
  ScSecrets& x = *out;
  EXPECT_EQ(of_code(bt.host.events, 0x17).at(0), with_addr({0x17, 0x06}));
  bt.host.events.clear();
  (void)bt_test::exchange(bt, with_addr({0x0C, 0x04, 6}));
  ASSERT_TRUE(wait_code(bt, 0x31)) << "IO Capability Request";
  const std::array<uint8_t, 3> io = {1, 0, 1};  // DisplayYesNo, no OOB data, MITM
  auto events = bt_test::exchange(bt, with_addr({0x2B, 0x04, 9}, bytes(io)));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x2B, 0x04, 0x00}));
  EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{ext(25, 0, bytes(io))}));
  lmp_send(chip, ext(26, 0, bytes(io)));
  ASSERT_TRUE(wait_code(bt, 0x32)) << "IO Capability Response";
  EXPECT_EQ(of_code(bt.host.events, 0x32)[0], with_addr({0x32, 0x09}, bytes(io)));

  sec_test::PeerP256 peer;
  x.local_pub = exchange_keys(chip, peer.pub);
  ASSERT_EQ(x.local_pub.size(), 64u);
  x.dhkey = peer.dhkey(x.local_pub);
  ASSERT_EQ(x.dhkey.size(), 32u) << "the link manager's key is on the curve";
  const Bytes pka_x(x.local_pub.begin(), x.local_pub.begin() + 32), pkb_x(peer.pub.begin(), peer.pub.begin() + 32);

  // Stage 1: the peer's commitment f1(PKbx, PKax, Nb, 0), the nonces, g.
  x.nb = {0x5C, 0x0D, 0x7E, 0x11, 0x93, 0x2A, 0x48, 0xB6, 0x01, 0xF2, 0x3C, 0x6D, 0x8E, 0x4F, 0x70, 0x19};
  lmp_send(chip, op16(63, 0, ssl_hmac128(bytes(x.nb), {pkb_x, pka_x, Bytes{0}})));
  auto pdus = lmp_air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], 64 << 1) << "LMP_simple_pairing_number";
  x.na = params16(pdus[0]);
  lmp_send(chip, op(3, 0, {64}));
  bt.host.events.clear();
  lmp_send(chip, op16(64, 0, x.nb));
  EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(3, 0, {64})}));
  ASSERT_TRUE(wait_code(bt, 0x33)) << "User Confirmation Request";
  {
    Bytes m = rev(pka_x);
    for (const Bytes& part : {rev(pkb_x), rev(bytes(x.na)), rev(bytes(x.nb))}) m.insert(m.end(), part.begin(), part.end());
    uint8_t d[32];
    SHA256(m.data(), m.size(), d);
    x.confirm = (uint32_t{d[28]} << 24 | uint32_t{d[29]} << 16 | uint32_t{d[30]} << 8 | d[31]) % 1000000u;
  }
  const uint32_t v = x.confirm;
  EXPECT_EQ(of_code(bt.host.events, 0x33)[0],
            with_addr({0x33, 0x0A}, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}));

  // Stage 2: Ea = f3(DHKey, Na, Nb, 0, IOcapA, A, B) once the host confirms; the
  // peer's Eb the same way round.
  const Bytes zero(16, 0), a = bytes(local_addr()), b = bytes(peer_addr());
  const Key ea = ssl_hmac128(x.dhkey, {bytes(x.na), bytes(x.nb), zero, bytes(io), a, b});
  const Key eb = ssl_hmac128(x.dhkey, {bytes(x.nb), bytes(x.na), zero, bytes(io), b, a});
  events = bt_test::exchange(bt, with_addr({0x2C, 0x04, 6}));
  EXPECT_EQ(events.at(0), with_addr({0x0E, 0x0A, 0x01, 0x2C, 0x04, 0x00}));
  EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op16(65, 0, ea)})) << "LMP_DHkey_check";
  lmp_send(chip, op(3, 0, {65}));
  bt.host.events.clear();
  lmp_send(chip, op16(65, 0, eb));
  pdus = lmp_air(chip);
  ASSERT_EQ(pdus.size(), 2u);
  EXPECT_EQ(pdus[0], op(3, 0, {65}));
  ASSERT_EQ(pdus[1][0], LMP_AU_RAND << 1) << "the authentication with the new key follows";
  ASSERT_TRUE(wait_code(bt, 0x36)) << "Simple Pairing Complete";
  EXPECT_EQ(of_code(bt.host.events, 0x36)[0], with_addr({0x36, 0x07, 0x00}));

  // The link key f2(DHKey, Na, Nb, "btlk", A, B); the device key h4(key, "btdk",
  // master, slave); h5(device key, AU_RAND master, AU_RAND slave) gives the master's
  // SRES, the slave's SRES and the ACO, most significant first.
  x.link_key = ssl_hmac128(x.dhkey, {bytes(x.na), bytes(x.nb), ascii_le("btlk"), a, b});
  x.device_key = ssl_hmac128(bytes(x.link_key), {ascii_le("btdk"), a, b});
  x.au_master = params16(pdus[1]);
  x.au_slave = {0xA7, 0x10, 0x3B, 0xC4, 0x5E, 0xD9, 0x62, 0x08, 0xF1, 0x2D, 0x96, 0x4A, 0x83, 0x3F, 0xE5, 0x77};
  const Key h5 = ssl_hmac128(bytes(x.device_key), {bytes(x.au_master), bytes(x.au_slave)});
  std::copy(h5.begin(), h5.begin() + 8, x.aco.begin());
  EXPECT_EQ(g_conn->proc.security_state, 59) << "waiting for the slave's LMP_au_rand";
  lmp_send(chip, op16(LMP_AU_RAND, 0, x.au_slave));
  EXPECT_TRUE(lmp_air(chip).empty()) << "the master waits for the slave's SRES";
  lmp_send(chip, op(12, 0, {h5[8], h5[9], h5[10], h5[11]}));
  x.after = lmp_air(chip);
  ASSERT_FALSE(x.after.empty());
  EXPECT_EQ(x.after[0], op(12, 0, {h5[12], h5[13], h5[14], h5[15]})) << "the master's SRES";
  x.after.erase(x.after.begin());
  if (host_asked) {
    EXPECT_TRUE(x.after.empty());
  }
  ASSERT_TRUE(wait_code(bt, 0x18)) << "Link Key Notification";
  Bytes note = with_addr({0x18, 0x17}, bytes(x.link_key));
  note.push_back(8);
  EXPECT_EQ(of_code(bt.host.events, 0x18), (std::vector<Bytes>{note}));
  if (host_asked) {
    ASSERT_TRUE(wait_code(bt, 0x06)) << "Authentication Complete";
    EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x00, 0x01, 0x00}));
    EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  }
  EXPECT_EQ(0, std::memcmp(LLM_secAco(g_conn->link), x.aco.data(), 8)) << "the ACO of h5";
}

// Set Connection Encryption on the paired Secure Connections link, the peer
// counter-proposing `size`: mode request, key size, LMP_start_encryption_req; the
// baseband gets the AES-CCM key h3(link key, "btak", master, slave, ACO) trimmed to
// `size` bytes; Encryption Change reports AES-CCM (2).
void sc_encrypt(bt_test::Bt& bt, sim::Chip& chip, ScSecrets* out, uint8_t size) {
  ScSecrets& x = *out;
  bt.host.events.clear();
  mark_handed_key_stale(g_conn);
  auto events = bt_test::exchange(bt, {0x13, 0x04, 0x03, 0x01, 0x00, 0x01});
  EXPECT_EQ(events.at(0), (Bytes{0x0F, 0x04, 0x00, 0x01, 0x13, 0x04}));
  chip.run_for(5 * kMs);
  auto pdus = lmp_air(chip);
  if (pdus == std::vector<Pdu>{op(58, 0)}) {
    // A peer with broadcast encryption is asked its key-size mask first: all sizes.
    lmp_send(chip, op(59, 0, {0xFF, 0xFF}));
    pdus = lmp_air(chip);
  }
  EXPECT_EQ(pdus, (std::vector<Pdu>{op(15, 0, {1})})) << "LMP_encryption_mode_req";
  lmp_send(chip, op(3, 0, {15}));
  EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(16, 0, {16})})) << "LMP_encryption_key_size_req";
  lmp_send(chip, op(16, 0, {size}));
  pdus = lmp_air(chip);
  ASSERT_EQ(pdus.size(), 2u) << "the size accepted, then the start";
  EXPECT_EQ(pdus[0], op(3, 0, {16}));
  ASSERT_EQ(pdus[1][0], 17 << 1) << "LMP_start_encryption_req";
  x.aes_key = ssl_hmac128(bytes(x.link_key), {ascii_le("btak"), bytes(local_addr()), bytes(peer_addr()), bytes(x.aco)});
  const LLM_SecurityRecord* k = handed_key(g_conn);
  ASSERT_NE(k, nullptr) << "a key handed to the frame engine";
  EXPECT_EQ(k->flags & 1, 1) << "AES-CCM";
  EXPECT_TRUE(std::equal(x.aes_key.begin(), x.aes_key.begin() + size, k->key)) << "h3's key";
  EXPECT_TRUE(std::all_of(k->key + size, k->key + 16, [](uint8_t c) { return c == 0; }))
      << "trimmed to " << int{size} << " bytes";
  if (g_device) {
    // The remote's CCM from here: the trimmed key (the engine's byte order) and the ACO's first 8 bytes as IV.
    std::array<uint8_t, 16> key{};
    std::copy(x.aes_key.begin(), x.aes_key.begin() + size, key.begin());
    std::reverse(key.begin(), key.end());
    std::array<uint8_t, 8> iv{};
    std::copy(x.aco.begin(), x.aco.begin() + 8, iv.begin());
    g_device->start_aes_ccm(key, iv);
  }
  lmp_send(chip, op(3, 0, {17}));
  ASSERT_TRUE(wait_code(bt, 0x08)) << "Encryption Change";
  EXPECT_EQ(of_code(bt.host.events, 0x08)[0], (Bytes{0x08, 0x04, 0x00, 0x01, 0x00, 0x02}));
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}
}  // namespace

FW_TEST(SecSecureConnections, PairsAuthenticatesAndEncryptsWithAesCcm) {
  bt_test::Bt bt(chip);
  ScSecrets x;
  sc_pairing(bt, chip, &x);
  if (::testing::Test::HasFatalFailure()) return;
  sc_encrypt(bt, chip, &x, 7);
  EXPECT_TRUE(bt_test::decoded_completes(bt.host).size() >= 5u);  // no malformed frame
}

// A pairing on a link that is already encrypted under Secure Connections: once the
// new key is authenticated, the link manager refreshes the encryption (AES pause,
// stop, start) so that the baseband gets h3 of the new link key and the new ACO;
// the host's Authentication Complete comes only after Encryption Key Refresh
// Complete.
FW_TEST(SecSecureConnections, PairingOnAnEncryptedLinkRefreshesTheKeyBeforeCompleting) {
  bt_test::Bt bt(chip);
  ScSecrets x;
  g_pre_encrypted = true;
  sc_pairing(bt, chip, &x);
  g_pre_encrypted = false;
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_TRUE(of_code(bt.host.events, 0x06).empty()) << "Authentication Complete waits for the refresh";
  chip.run_for(5 * kMs);
  std::vector<Pdu> pdus = x.after;
  for (const Pdu& p : lmp_air(chip)) pdus.push_back(p);
  ASSERT_EQ(pdus.size(), 1u);
  EXPECT_EQ(pdus[0].size(), 17u);
  EXPECT_EQ(pdus[0][0], 66 << 1) << "LMP_pause_encryption_aes_req";
  mark_handed_key_stale(g_conn);
  lmp_send(chip, ext(23, 0));  // the slave's own pause answers it
  EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(18, 0)})) << "LMP_stop_encryption_req";
  lmp_send(chip, op(3, 0, {18}));
  pdus = lmp_air(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], 17 << 1) << "LMP_start_encryption_req";
  const Key aes = ssl_hmac128(bytes(x.link_key), {ascii_le("btak"), bytes(local_addr()), bytes(peer_addr()), bytes(x.aco)});
  ASSERT_NE(handed_key(g_conn), nullptr);
  EXPECT_TRUE(std::equal(aes.begin(), aes.end(), handed_key(g_conn)->key)) << "h3 of the new link key and ACO";
  lmp_send(chip, op(3, 0, {17}));
  ASSERT_TRUE(wait_code(bt, 0x06));
  chip.run_for(20 * kMs);
  bt.host.collect();
  std::vector<uint8_t> order;
  for (const Bytes& e : bt.host.events)
    if (e[0] == 0x30 || e[0] == 0x06 || e[0] == 0x08) order.push_back(e[0]);
  EXPECT_EQ(order, (std::vector<uint8_t>{0x30, 0x06})) << "refresh complete, then the authentication";
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 0x03, 0x00, 0x01, 0x00}));
  EXPECT_EQ(g_conn->proc.link_flags & 3, 3);
  EXPECT_EQ(g_conn->proc.transaction_flags & 0x0040, 0);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}

namespace {
// Kc' = g2(L) x (Kc mod g1(L)) by libcrypto's GF(2) polynomial arithmetic: the
// polynomials as published (g1 of degree 8L, g2), a byte's bit 0 the lowest
// coefficient of its byte, byte 0 the lowest byte.
Key reduce_by_libcrypto(const Key& kc, int l) {
  static const char* const kG1[15] = {
      "11d", "1003f", "10000db", "1000000af", "10000000039", "1000000000291", "100000000000095",
      "1000000000000001b", "1000000000000000609", "100000000000000000215", "1000000000000000000013b",
      "10000000000000000000000dd", "10000000000000000000000049d", "1000000000000000000000000014f",
      "10000000000000000000000000000e7"};
  static const char* const kG2[15] = {
      "e275a0abd218d4cf928b9bbf6cb08f", "1e3f63d7659b37f18c258cff6efef", "1bef66c6c3ab1030a5a1919808b",
      "16ab89969de17467fd3736ad9", "163063291da50ec55715247", "2c9352aa6cc054468311", "b3f7fffce279f3a073",
      "a1ab815bc7ec8025", "2c98011d8b04d", "58e24f9a4bb", "ca76024d7", "1c9c26b9", "26d9e3", "4377", "89"};
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM *g1 = nullptr, *g2 = nullptr, *wide = nullptr;
  BN_hex2bn(&g1, kG1[l - 1]);
  BN_hex2bn(&g2, kG2[l - 1]);
  // A modulus of degree 256 leaves every product below it unreduced.
  BN_hex2bn(&wide, "1" "0000000000000000000000000000000000000000000000000000000000000425");
  BIGNUM* a = BN_lebin2bn(kc.data(), 16, nullptr);
  BIGNUM* rem = BN_new();
  BIGNUM* prod = BN_new();
  // The moduli as term lists, which take any number of terms.
  int g1_terms[140], wide_terms[140];
  EXPECT_GT(BN_GF2m_poly2arr(g1, g1_terms, 140), 0);
  EXPECT_GT(BN_GF2m_poly2arr(wide, wide_terms, 140), 0);
  EXPECT_EQ(BN_GF2m_mod_arr(rem, a, g1_terms), 1);
  EXPECT_EQ(BN_GF2m_mod_mul_arr(prod, rem, g2, wide_terms, ctx), 1);
  Key out{};
  EXPECT_LE(BN_num_bits(prod), 128);
  BN_bn2lebinpad(prod, out.data(), 16);
  for (BIGNUM* n : {g1, g2, wide, a, rem, prod}) BN_free(n);
  BN_CTX_free(ctx);
  return out;
}
}  // namespace

// Legacy encryption with the peer master proposing each size from 7 to 15 on an
// authenticated slave link: the key handed to the baseband is E3's key reduced to
// that size, as libcrypto computes it; 16 is E3's key itself.
FW_TEST(SecEncrypt, ReducedLegacyKeysMatchLibcryptosPolynomialArithmetic) {
  bt_test::Bt bt(chip);
  const Key link_key = {0x6E, 0x11, 0xC2, 0x3A, 0x97, 0x04, 0xBD, 0x58, 0x2F, 0xE0, 0x73, 0x9C, 0x15, 0xA8, 0x4B, 0xD6};
  static Key key;
  key = link_key;
  on_task(chip, [] {
    g_conn = make_link(false, 1);
    if (!g_conn) return;
    std::memcpy(g_conn->link->link_key, key.data(), 16);
    g_conn->proc.key_type = 0;
  });
  ASSERT_NE(g_conn, nullptr);
  // The peer authenticates the link: the ACO is the rest of E1's output.
  const Key au = {0x31, 0x5A, 0x02, 0xE7, 0x88, 0x4C, 0x19, 0xB3, 0x6F, 0xD0, 0x27, 0x95, 0xAE, 0x43, 0x0C, 0x71};
  auto events = bt_test::exchange(bt, with_addr({0x11, 0x0C, 23, 1}, bytes(link_key)));  // Write Stored Link Key
  EXPECT_EQ(events.at(0)[5], 0);
  lmp_send(chip, op16(LMP_AU_RAND, 0, au));
  if (lmp_air(chip).empty()) {
    ASSERT_TRUE(wait_code(bt, 0x17)) << "Link Key Request";
    (void)bt_test::exchange(bt, with_addr({0x0B, 0x04, 22}, bytes(link_key)));
    ASSERT_EQ(lmp_air(chip).size(), 1u) << "LMP_sres";
  }
  uint8_t e1[16];
  LLM_E1(link_key.data(), au.data(), local_addr().data(), e1);
  uint8_t aco[12];
  std::copy(e1 + 4, e1 + 16, aco);

  for (uint8_t size = 7; size <= 16; ++size) {
    SCOPED_TRACE(static_cast<int>(size));
    bt.host.events.clear();
    lmp_send(chip, op(15, 0, {1}));
    EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(3, 0, {15})}));
    lmp_send(chip, op(16, 0, {size}));
    EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(3, 0, {16})}));
    Key en_rand{};
    for (int i = 0; i < 16; ++i) en_rand[i] = static_cast<uint8_t>(size * 17 + i * 29);
    lmp_send(chip, op16(17, 0, en_rand));
    EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(3, 0, {17})}));
    Key kc{};
    LLM_E3(link_key.data(), en_rand.data(), aco, kc.data());
    const Key expected = size == 16 ? kc : reduce_by_libcrypto(kc, size);
    ASSERT_NE(handed_key(g_conn), nullptr);
    EXPECT_EQ(0, std::memcmp(handed_key(g_conn)->key, expected.data(), 16));
    EXPECT_EQ(handed_key(g_conn)->flags & 1, 0) << "E0";
    ASSERT_TRUE(wait_code(bt, 0x08));
    EXPECT_EQ(of_code(bt.host.events, 0x08)[0], (Bytes{0x08, 0x04, 0x00, 0x01, 0x00, 0x01}));
    // The peer switches encryption off again for the next size.
    lmp_send(chip, op(15, 0, {0}));
    EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(3, 0, {15})}));
    bt.host.events.clear();
    lmp_send(chip, op(18, 0));
    EXPECT_EQ(lmp_air(chip), (std::vector<Pdu>{op(3, 0, {18})}));
    ASSERT_TRUE(wait_code(bt, 0x08));
    EXPECT_EQ(of_code(bt.host.events, 0x08)[0], (Bytes{0x08, 0x04, 0x00, 0x01, 0x00, 0x00}));
    ASSERT_EQ(g_conn->proc.link_flags & 2, 0) << "encryption off";
    ASSERT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  }
}

// The Secure Connections pairing and encryption with every log switch on (all diag
// messages, every log code, the link manager's and the engine's traces): neither
// the diag records nor the packet logs among them hold the link key, the DHKey,
// the nonces, the device key, the AU_RANDs or the AES key, in either byte order.
FW_TEST(SecSecureConnections, NoSecretReachesAnyLog) {
  bt_test::Bt bt(chip);
  diag_test::Host diag(chip);
  every_log_on(chip, diag);
  ScSecrets x;
  sc_pairing(bt, chip, &x);
  if (::testing::Test::HasFatalFailure()) return;
  sc_encrypt(bt, chip, &x, 16);
  diag.pump();
  EXPECT_FALSE(diag.decoder.logs.empty()) << "the packet log was on";
  const std::vector<std::pair<const char*, Bytes>> secrets = {
      {"link key", bytes(x.link_key)},        {"DHKey low", Bytes(x.dhkey.begin(), x.dhkey.begin() + 16)},
      {"DHKey high", Bytes(x.dhkey.begin() + 16, x.dhkey.end())}, {"Na", bytes(x.na)},
      {"Nb", bytes(x.nb)},                    {"device key", bytes(x.device_key)},
      {"AU_RAND master", bytes(x.au_master)}, {"AU_RAND slave", bytes(x.au_slave)},
      {"AES key", bytes(x.aes_key)},          {"ACO", bytes(x.aco)}};
  for (const auto& [name, value] : secrets)
    for (size_t at = 0; at + 8 <= value.size(); at += 8) {
      Bytes part(value.begin() + static_cast<long>(at), value.begin() + static_cast<long>(at) + 8);
      EXPECT_FALSE(contains(diag.raw, part)) << name << " bytes " << at;
      EXPECT_FALSE(contains(diag.raw, rev(part))) << name << " reversed, bytes " << at;
    }
}

// The Secure Connections set-up end to end: Write Authentication Enable, Create
// Connection to a scripted remote whose feature pages give Simple Pairing and
// Secure Connections in its host and controller; once the peer's
// LMP_setup_complete is in, the link is paired and authenticated (the peer's side
// by libcrypto) before the master sends its own LMP_setup_complete, and only then
// does the host get Connection Complete; Set Connection Encryption then starts
// AES-CCM with the h3 key.
FW_TEST(SecSecureConnections, SetUpAuthenticatesBeforeItCompletes) {
  bt_test::Bt bt(chip);
  air_remote::AirRemote remote(::testing::TempDir() + "sec_sc_setup");
  remote.on(51, op(3, 0, {51}));
  remote.silent(49);
  remote.features_page(2, {0x1F, 0x01, 0, 0, 0, 0, 0, 0});  // Secure Connections (controller)
  const uint8_t addr[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  const auto device = air_remote::scanning_device(chip, addr, remote);
  sc_host_and_controller(bt, chip);
  EXPECT_EQ(bt_test::exchange(bt, {0x20, 0x0C, 0x01, 0x01}).at(0).at(5), 0x00) << "Write Authentication Enable";
  (void)bt_test::exchange(bt, activity_test::create_connection(0xCC18, addr));
  // The remote accepts the host connection request; the master waits for its
  // LMP_setup_complete.
  for (int i = 0; i < 400; ++i) {
    activity_test::carry_for(chip, bt, 5);
    const auto& heard = remote.transmitted();
    if (std::any_of(heard.begin(), heard.end(), [](const Pdu& p) { return !p.empty() && p[0] >> 1 == 51; })) break;
  }
  activity_test::carry_for(chip, bt, 50);
  g_conn = LLM_connDbAclLink(1) ? LLM_connDbAclLink(1)->lm : nullptr;
  ASSERT_NE(g_conn, nullptr);
  ASSERT_TRUE(LLM_SecureConnectionsBoth(g_conn)) << "the feature pages give Secure Connections on both sides";
  EXPECT_TRUE(of_code(bt.host.events, 0x03).empty());
  const auto before = remote.transmitted();
  EXPECT_FALSE(std::any_of(before.begin(), before.end(), [](const Pdu& p) { return !p.empty() && p[0] >> 1 == 49; }))
      << "no LMP_setup_complete before the authentication";

  // From here the test is the remote.
  remote.hold(true);
  (void)remote.take_new();
  g_remote = &remote;
  g_device = device.get();
  bt.host.events.clear();
  lmp_send(chip, op(49, 1));
  ASSERT_TRUE(wait_code(bt, 0x17)) << "Link Key Request before Connection Complete";
  EXPECT_TRUE(of_code(bt.host.events, 0x03).empty());
  ScSecrets x;
  sc_pair_from_link_key_request(bt, chip, &x, false);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_TRUE(of_code(bt.host.events, 0x06).empty()) << "the host did not ask for an authentication";
  EXPECT_TRUE(std::find(x.after.begin(), x.after.end(), op(49, 0)) != x.after.end())
      << "LMP_setup_complete once authenticated";
  ASSERT_TRUE(wait_code(bt, 0x03)) << "Connection Complete";
  const auto complete = of_code(bt.host.events, 0x03);
  EXPECT_EQ(complete[0][2], 0x00);
  EXPECT_EQ(complete[0].back(), 0x00) << "encryption is not on yet";
  // The scripted remote answers what the connection sends once it is up.
  for (const Pdu& p : x.after)
    if (auto reply = remote.script().answer(p); reply && !reply->empty()) {
      (*reply)[0] = static_cast<uint8_t>(((*reply)[0] & 0xFE) | (p[0] & 1));
      lmp_send(chip, *reply);
    }
  remote.hold(false);
  chip.run_for(200 * kMs);
  bt.host.settle();  // what the answered PDUs reported (Max Slots Change)
  remote.hold(true);
  (void)remote.take_new();
  ASSERT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  sc_encrypt(bt, chip, &x, 16);
  if (::testing::Test::HasFatalFailure()) return;
  activity_test::carry_for(chip, bt, 50);

  // The host's data on the AES-CCM link, judged on the air: every payload sealed,
  // none of the host's bytes readable, and the remote, whose CCM key is h3 of
  // libcrypto's pairing values, opens exactly the host's L2CAP packet.
  const size_t from = chip.bt_baseband().sent().size();
  const Bytes l2cap = host_l2cap_to(bt, chip, *device);
  const AirSecrecy air = air_secrecy(chip, from, l2cap);
  EXPECT_GT(air.payloads, 0u);
  EXPECT_EQ(air.enciphered, air.payloads) << "every payload after Encryption Change sealed";
  EXPECT_LT(air.longest, 4u) << "no run of the host's bytes on the air";
  ASSERT_FALSE(device->l2cap_received().empty()) << "the remote took the host's packet";
  EXPECT_EQ(device->l2cap_received().back(), l2cap) << "opened exactly";
  EXPECT_EQ(device->mic_failures(), 0u);
  g_remote = nullptr;
  g_device = nullptr;
  activity_test::expect_clean_trace(bt);
}
