// Test builds only: the security tests' view of one link through the test host
// and its LMP queues. The test plays the peer: it takes what the link manager
// queued for the air (acknowledging what asks for it) and puts the peer's PDUs on
// the receive queue; events are looked up by code; the link's addresses and the
// 16-byte parameters are read the way the link manager holds them.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "bt_config.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "chip.h"
#include "chip_bt_air_crypto.h"
#include "chip_bt_air_edr.h"
#include "diag_test_support.h"
#include "llm_activity_test_support.h"
#include "llm_lmp_test_support.h"
#include "llm_sec.h"
#include "llm_test_task.h"

namespace sec_test {
using lmp_test::Pdu;
using lmp_test::op;
using bt_test::Bytes;

inline constexpr uint64_t kMs = bt_test::kMs;
using Key = std::array<uint8_t, 16>;

// The peer's key pair and ECDH by libcrypto on P-192 or P-256; coordinates least
// significant byte first, as the link manager holds them.
struct PeerEcc {
  EC_GROUP* group;
  int n;  // coordinate bytes
  BN_CTX* bn = BN_CTX_new();
  BIGNUM* d = BN_new();
  Bytes pub;
  PeerEcc(int nid, int bytes, const uint8_t* private_le = nullptr)
      : group(EC_GROUP_new_by_curve_name(nid)), n(bytes) {
    if (private_le) BN_lebin2bn(private_le, n, d);
    else BN_rand_range(d, EC_GROUP_get0_order(group));
    EC_POINT* q = EC_POINT_new(group);
    EC_POINT_mul(group, q, d, nullptr, nullptr, bn);
    pub = coords(q);
    EC_POINT_free(q);
  }
  PeerEcc(const PeerEcc&) = delete;
  PeerEcc& operator=(const PeerEcc&) = delete;
  ~PeerEcc() {
    BN_clear_free(d);
    BN_CTX_free(bn);
    EC_GROUP_free(group);
  }
  Bytes coords(const EC_POINT* p) {
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    EC_POINT_get_affine_coordinates(group, p, x, y, bn);
    Bytes out(2 * n);
    BN_bn2lebinpad(x, out.data(), n);
    BN_bn2lebinpad(y, out.data() + n, n);
    BN_free(x);
    BN_free(y);
    return out;
  }
  // The X coordinate of d times the other side's key; empty for a key off the curve.
  Bytes dhkey(const Bytes& theirs) {
    BIGNUM* bx = BN_lebin2bn(theirs.data(), n, nullptr);
    BIGNUM* by = BN_lebin2bn(theirs.data() + n, n, nullptr);
    EC_POINT* p = EC_POINT_new(group);
    Bytes out;
    if (EC_POINT_set_affine_coordinates(group, p, bx, by, bn) == 1) {
      EC_POINT* r = EC_POINT_new(group);
      EC_POINT_mul(group, r, nullptr, p, d, bn);
      out = coords(r);
      out.resize(n);
      EC_POINT_free(r);
    }
    EC_POINT_free(p);
    BN_free(bx);
    BN_free(by);
    return out;
  }
};
struct PeerP192 : PeerEcc {
  PeerP192() : PeerEcc(NID_X9_62_prime192v1, 24) {}
  explicit PeerP192(const uint8_t* private_le) : PeerEcc(NID_X9_62_prime192v1, 24, private_le) {}
};
struct PeerP256 : PeerEcc {
  PeerP256() : PeerEcc(NID_X9_62_prime256v1, 32) {}
};

// The link the test plays the peer of.
inline LLM_LmRecord* g_conn;
// The key the frame engine holds for a link (its security record); marked
// stale, a later hand-over shows as a key that is no longer all 0xA5.
inline const LLM_SecurityRecord* handed_key(const LLM_LmRecord* conn) {
  return conn ? static_cast<const LLM_SecurityRecord*>(conn->security) : nullptr;
}
inline void mark_handed_key_stale(const LLM_LmRecord* conn) {
  if (auto* k = const_cast<LLM_SecurityRecord*>(handed_key(conn))) std::fill(std::begin(k->key), std::end(k->key), 0xA5);
}
inline bool key_handed_since_stale(const LLM_LmRecord* conn) {
  const LLM_SecurityRecord* k = handed_key(conn);
  return k && !std::all_of(std::begin(k->key), std::end(k->key), [](uint8_t c) { return c == 0xA5; });
}
inline std::vector<Pdu> g_air;

inline void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
// The PDUs queued for the air since the last look.
inline std::vector<Pdu> air(sim::Chip& chip) {
  on_task(chip, [] { g_air = lmp_test::sent(g_conn, true); });
  chip.run_for(5 * kMs);
  return g_air;
}
inline void peer_sends(sim::Chip& chip, const Pdu& p) {
  static Pdu pdu;
  pdu = p;
  on_task(chip, [] {
    BT_BufQueuePut(lmp_test::rx_buffer(g_conn, pdu), &g_conn->queues[LLM_Q_LMP_RX]);
    bt_llm_TriggerEvent(6);
  });
  chip.run_for(5 * kMs);
}
inline std::vector<Bytes> of_code(const std::vector<Bytes>& events, uint8_t code) {
  std::vector<Bytes> out;
  for (const Bytes& e : events)
    if (e[0] == code) out.push_back(e);
  return out;
}
inline bool wait_code(bt_test::Bt& bt, uint8_t code) {
  sim::Chip::current().run_until(
      [&] {
        bt.host.collect();
        return !of_code(bt.host.events, code).empty();
      },
      bt_test::kBound);
  return !of_code(bt.host.events, code).empty();
}
inline std::array<uint8_t, 6> peer_addr() {
  std::array<uint8_t, 6> a{};
  std::memcpy(a.data(), g_conn->link->peer_addr, 6);
  return a;
}
inline std::array<uint8_t, 6> local_addr() {
  std::array<uint8_t, 6> a{};
  std::memcpy(a.data(), BT_CFG_Item(BT_CFG_ITEM_BDADDR), 6);
  return a;
}
inline Bytes with_addr(std::vector<uint8_t> head, const std::vector<uint8_t>& tail = {}) {
  const auto a = peer_addr();
  head.insert(head.end(), a.begin(), a.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}
inline Key params16(const Pdu& p) {
  Key k{};
  if (p.size() >= 17) std::copy(p.begin() + 1, p.begin() + 17, k.begin());
  return k;
}
inline Pdu op16(uint8_t opcode, uint8_t tid, const Key& v) { return op(opcode, tid, std::vector<uint8_t>(v.begin(), v.end())); }
inline Bytes rev(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}

// The scripted remote's security role in legacy procedures, its side computed with
// the E-functions (a `lmp_test::ScriptedPeer` role): it is the claimant of the
// link manager's LMP_in_rand (Kinit by E22 over the PIN and its own address),
// answers LMP_comb_key with its own and derives the combination key with E21,
// answers LMP_au_rand with E1's SRES and, after a pairing, authenticates the link
// manager in turn; it accepts the encryption requests and keeps EN_RAND. The ACO
// is that of the last E1, as the link keeps it.
struct LegacyPeerRole {
  std::vector<uint8_t> pin;
  std::array<uint8_t, 6> own{}, other{};  // the remote's address and the link manager's
  Key current{}, key{};                   // Kinit while pairing; the link key
  Key own_rand = {0xC1, 0x0B, 0x5E, 0x77, 0x12, 0xA4, 0x39, 0xF0, 0x6D, 0x82, 0x1E, 0xB5, 0x43, 0xD8, 0x27, 0x9C};
  Key au_rand = {0x7A, 0x64, 0x13, 0xEE, 0x90, 0x2B, 0xC7, 0x58, 0x01, 0xDF, 0x36, 0x8A, 0x4C, 0xF5, 0x19, 0xB2};
  Key en_rand{};
  std::array<uint8_t, 12> aco{};
  bool paired = false, checked = false, verified = false;

  std::optional<std::vector<Pdu>> operator()(const Pdu& p) {
    const uint8_t opcode = static_cast<uint8_t>(p[0] >> 1), tid = p[0] & 1;
    const Key v = params16(p);
    uint8_t e1[16];
    switch (opcode) {
      case 8:  // LMP_in_rand: the remote is the claimant
        LLM_E22(pin.data(), v.data(), static_cast<uint32_t>(pin.size()), own.data(), current.data());
        return std::vector<Pdu>{op(3, tid, {8})};
      case 9: {  // LMP_comb_key: LK_RAND of both sides under Kinit
        Key theirs{}, c{}, k_theirs{}, k_own{};
        LLM_SP_xorBytes(theirs.data(), 16, v.data(), current.data());
        LLM_SP_xorBytes(c.data(), 16, own_rand.data(), current.data());
        LLM_E21(theirs.data(), other.data(), k_theirs.data());
        LLM_E21(own_rand.data(), own.data(), k_own.data());
        LLM_SP_xorBytes(key.data(), 16, k_theirs.data(), k_own.data());
        paired = true;
        return std::vector<Pdu>{op16(9, tid, c)};
      }
      case 11: {  // LMP_au_rand: the SRES, then after a pairing the remote's own
        LLM_E1(key.data(), v.data(), own.data(), e1);
        std::copy(e1 + 4, e1 + 16, aco.begin());
        std::vector<Pdu> out = {op(12, tid, {e1[0], e1[1], e1[2], e1[3]})};
        if (paired) out.push_back(op16(11, tid, au_rand));
        paired = false;
        return out;
      }
      case 12:  // the link manager's SRES to the remote's LMP_au_rand
        LLM_E1(key.data(), au_rand.data(), other.data(), e1);
        std::copy(e1 + 4, e1 + 16, aco.begin());
        checked = true;
        verified = p.size() == 5 && std::equal(e1, e1 + 4, p.begin() + 1);
        return std::vector<Pdu>{};
      case 15:
      case 16: return std::vector<Pdu>{op(3, tid, {opcode})};  // mode and the size proposed
      case 17:
        en_rand = v;
        return std::vector<Pdu>{op(3, tid, {17})};
      case 58: return std::vector<Pdu>{op(59, tid, {0xFF, 0xFF})};  // every key size
      default: return std::nullopt;
    }
  }
};

// HMAC-SHA-256 by libcrypto over values held least significant byte first (each
// operand and the key reversed to the big-endian strings the pairing functions are
// defined on); the top 128 bits, stored least significant byte first: f1, f2 and
// f3 of Simple Pairing.
inline Key ssl_hmac128(const Bytes& key_le, std::initializer_list<Bytes> parts_le) {
  Bytes m;
  for (const Bytes& part : parts_le) m.insert(m.end(), part.rbegin(), part.rend());
  const Bytes k(key_le.rbegin(), key_le.rend());
  uint8_t mac[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()), m.data(), m.size(), mac, &n);
  Key out{};
  for (int i = 0; i < 16; ++i) out[i] = mac[15 - i];
  return out;
}
// g of numeric comparison by libcrypto's SHA-256: the value the user confirms.
inline uint32_t ssl_g(const Bytes& u, const Bytes& v, const Key& x, const Key& y) {
  Bytes m;
  for (const Bytes& part : {u, v, Bytes(x.begin(), x.end()), Bytes(y.begin(), y.end())})
    m.insert(m.end(), part.rbegin(), part.rend());
  uint8_t d[32];
  SHA256(m.data(), m.size(), d);
  return (uint32_t{d[28]} << 24 | uint32_t{d[29]} << 16 | uint32_t{d[30]} << 8 | d[31]) % 1000000u;
}

// The scripted remote's role as the responder of Secure Simple Pairing on P-192,
// NoInputNoOutput (numeric comparison as just works), every value computed by
// libcrypto (ECDH, and f1, f3, f2 as HMAC-SHA-256): the IO capabilities, the
// public keys in encapsulated PDUs (its own after the link manager's), the
// commitment and the nonces, both DHKey checks; then, as after a legacy pairing,
// it answers the link manager's LMP_au_rand with E1 over the f2 key and
// authenticates it in turn.
struct SspPeerRole {
  PeerP192 ecc;
  std::array<uint8_t, 3> io = {3, 0, 0};
  std::array<uint8_t, 6> own{}, other{};  // the remote's address and the link manager's
  Bytes theirs, dhkey;                    // the link manager's public key, the DHKey
  Key nb = {0x3E, 0x81, 0x5D, 0x02, 0xC9, 0x74, 0xAB, 0x16, 0xF8, 0x4B, 0x60, 0x9A, 0x27, 0xD3, 0x05, 0xEC};
  Key na{}, key{};
  Key au_rand = {0x11, 0xE2, 0x33, 0xC4, 0x55, 0xA6, 0x77, 0x88, 0x99, 0x0A, 0xBB, 0x2C, 0xDD, 0x4E, 0xFF, 0x60};
  std::array<uint8_t, 3> their_io{};
  int sent_payloads = 0;
  bool check_ok = false, checked = false, verified = false, authenticate = false;

  Bytes x_of(const Bytes& pub) const { return Bytes(pub.begin(), pub.begin() + 24); }
  Bytes addr(const std::array<uint8_t, 6>& a) const { return Bytes(a.begin(), a.end()); }
  Bytes io_of(const std::array<uint8_t, 3>& v) const { return Bytes(v.begin(), v.end()); }
  Pdu payload(int i) const {
    return op(62, 0, Bytes(ecc.pub.begin() + 16 * i, ecc.pub.begin() + 16 * i + 16));
  }

  std::optional<std::vector<Pdu>> operator()(const Pdu& p) {
    const uint8_t opcode = static_cast<uint8_t>(p[0] >> 1), tid = p[0] & 1;
    const Key v = params16(p);
    const Key zero{};
    switch (opcode) {
      case 127:
        if (p.size() >= 5 && p[1] == 25) {  // LMP_IO_capability_req
          std::copy(p.begin() + 2, p.begin() + 5, their_io.begin());
          return std::vector<Pdu>{op(127, tid, {26, io[0], io[1], io[2]})};
        }
        return std::nullopt;
      case 61: return std::vector<Pdu>{op(3, tid, {61})};  // the link manager's key follows
      case 62: {
        theirs.insert(theirs.end(), v.begin(), v.end());
        std::vector<Pdu> out = {op(3, tid, {62})};
        if (theirs.size() == 48) {
          dhkey = ecc.dhkey(theirs);
          out.push_back(op(61, 0, {1, 1, 48}));  // then its own
        }
        return out;
      }
      case 3:
        if (p.size() >= 2 && p[1] == 61) return std::vector<Pdu>{payload(sent_payloads++)};
        if (p.size() >= 2 && p[1] == 62) {
          if (sent_payloads < 3) return std::vector<Pdu>{payload(sent_payloads++)};
          // Both keys are out: the responder's commitment Cb = f1(PKbx, PKax, Nb, 0).
          return std::vector<Pdu>{op16(63, 0, ssl_hmac128(Bytes(nb.begin(), nb.end()),
                                                          {x_of(ecc.pub), x_of(theirs), Bytes{0}}))};
        }
        return std::vector<Pdu>{};
      case 64:  // Na: accepted, then Nb
        na = v;
        return std::vector<Pdu>{op(3, tid, {64}), op16(64, tid, nb)};
      case 65: {  // Ea = f3(DHKey, Na, Nb, 0, IOcapA, A, B); Eb the other way round
        const Bytes na_b(na.begin(), na.end()), nb_b(nb.begin(), nb.end()), z(zero.begin(), zero.end());
        const Key ea = ssl_hmac128(dhkey, {na_b, nb_b, z, io_of(their_io), addr(other), addr(own)});
        checked = true;
        check_ok = ea == v;
        if (!check_ok) return std::vector<Pdu>{op(4, tid, {65, 0x05})};
        const Key eb = ssl_hmac128(dhkey, {nb_b, na_b, z, io_of(io), addr(own), addr(other)});
        // The link key f2(DHKey, Na, Nb, "btlk", master, slave); the remote is the slave.
        key = ssl_hmac128(dhkey, {na_b, nb_b, Bytes{0x6B, 0x6C, 0x74, 0x62}, addr(other), addr(own)});
        authenticate = true;
        return std::vector<Pdu>{op(3, tid, {65}), op16(65, tid, eb)};
      }
      case 11: {  // the SRES over the new key, then the remote's own LMP_au_rand
        uint8_t e1[16];
        LLM_E1(key.data(), v.data(), own.data(), e1);
        std::vector<Pdu> out = {op(12, tid, {e1[0], e1[1], e1[2], e1[3]})};
        if (authenticate) out.push_back(op16(11, tid, au_rand));
        authenticate = false;
        return out;
      }
      case 12: {
        uint8_t e1[16];
        LLM_E1(key.data(), au_rand.data(), other.data(), e1);
        verified = p.size() == 5 && std::equal(e1, e1 + 4, p.begin() + 1);
        return std::vector<Pdu>{};
      }
      default: return std::nullopt;
    }
  }
};

// Every diag message and log code on, with the link manager's and the engine's
// traces: what a pairing must not leak into.
inline void every_log_on(sim::Chip& chip, diag_test::Host& diag) {
  diag.connect();
  diag.enable_messages(0x1f);
  diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  on_task(chip, [] {
    if (uint8_t* item = BT_CFG_ItemForWrite(BT_CFG_ITEM_DEBUG)) item[7] |= 0x0C;
  });
}
inline bool contains(const std::vector<uint8_t>& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// What an eavesdropper makes of the chip's packets on the air from `from` on,
// against the host's bytes: packets with a payload, those the chip enciphered
// (E0 or AES-CCM), those whose CRC holds without the key (E0 covers the CRC;
// CCM's covers the ciphertext), and the longest run of the host's bytes found in
// a payload with the whitening and FEC taken off.
struct AirSecrecy {
  size_t payloads = 0, enciphered = 0, readable = 0, longest = 0;
};
inline size_t longest_common_run(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t best = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) {
      size_t n = 0;
      while (i + n < a.size() && j + n < b.size() && a[i + n] == b[j + n]) ++n;
      best = std::max(best, n);
    }
  return best;
}
// The host's 64-byte L2CAP packet on handle 1 (distinct bytes), sent and carried
// until the remote device took a packet (at most 1 s); the packet.
inline std::vector<uint8_t> host_l2cap_to(bt_test::Bt& bt, sim::Chip& chip, const sim::BtPeerDevice& device) {
  std::vector<uint8_t> l2cap = {60, 0, 0x40, 0};
  for (int i = 0; i < 60; ++i) l2cap.push_back(static_cast<uint8_t>(0x30 + i * 7));
  std::vector<uint8_t> acl = {0x01, 0x20, static_cast<uint8_t>(l2cap.size()), 0};
  acl.insert(acl.end(), l2cap.begin(), l2cap.end());
  const size_t before = device.l2cap_received().size();
  EXPECT_TRUE(bt.host.acl(acl));
  for (int i = 0; i < 200 && device.l2cap_received().size() == before; ++i) activity_test::carry_for(chip, bt, 5);
  return l2cap;
}
inline AirSecrecy air_secrecy(sim::Chip& chip, size_t from, const std::vector<uint8_t>& host) {
  AirSecrecy out;
  const auto& sent = chip.bt_baseband().sent();
  for (size_t i = from; i < sent.size(); ++i) {
    const auto& p = sent[i];
    if (p.type <= 1 || p.id) continue;
    ++out.payloads;
    out.enciphered += p.e0 || p.ccm;
    uint64_t sync = 0;
    for (int b = 7; b >= 0; --b) sync = sync << 8 | p.access_code[b];
    sim::btair::AclMic mic{};
    const auto d = p.ccm ? sim::btair::decode_sealed(p.air, sync, p.uap, p.activity_clock, p.edr, &mic)
                         : sim::btair::decode_sync(p.air, sync, p.uap, p.activity_clock, 0, p.edr);
    out.readable += !p.ccm && d.crc_ok && !d.payload.empty();
    out.longest = std::max(out.longest, longest_common_run(host, d.payload));
  }
  return out;
}

}  // namespace sec_test
