// Test builds only: the security tests' view of one link through the test host
// and its LMP queues. The test plays the peer: it takes what the link manager
// queued for the air (acknowledging what asks for it) and puts the peer's PDUs on
// the receive queue; events are looked up by code; the link's addresses and the
// 16-byte parameters are read the way the link manager holds them.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "bt_config.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "diag_test_support.h"
#include "llm_lmp_test_support.h"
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
}  // namespace sec_test
