// The random generator on the booted firmware, and the LE key-store commands from
// the test host: LE Rand, LE Read Local P-256 Public Key and LE Generate DHKey
// against libcrypto, decoded by btmon and tshark, with no key byte in any diag
// record.
#include <gtest/gtest.h>
#include <unistd.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "chip_bt_noise.h"
#include "firmware_test.h"
#include "llm_sec.h"
#include "llm_test_support.h"

using namespace bt_test;

namespace {

Bytes cmd(uint16_t opcode, Bytes params = {}) {
  Bytes b = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(params.size())};
  b.insert(b.end(), params.begin(), params.end());
  return b;
}
Bytes reversed(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}

// A P-256 key pair of libcrypto's, coordinates least significant byte first.
struct PeerKey {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* d = BN_new();
  Bytes pub;
  PeerKey() {
    BN_rand_range(d, EC_GROUP_get0_order(group));
    EC_POINT* q = EC_POINT_new(group);
    EC_POINT_mul(group, q, d, nullptr, nullptr, ctx);
    pub = coords(q);
    EC_POINT_free(q);
  }
  ~PeerKey() {
    BN_free(d);
    BN_CTX_free(ctx);
    EC_GROUP_free(group);
  }
  EC_POINT* point(const Bytes& lsb) {
    Bytes x = reversed(Bytes(lsb.begin(), lsb.begin() + 32)), y = reversed(Bytes(lsb.begin() + 32, lsb.end()));
    BIGNUM* bx = BN_bin2bn(x.data(), 32, nullptr);
    BIGNUM* by = BN_bin2bn(y.data(), 32, nullptr);
    EC_POINT* p = EC_POINT_new(group);
    EC_POINT_set_affine_coordinates(group, p, bx, by, ctx);
    BN_free(bx);
    BN_free(by);
    return p;
  }
  bool accepts(const Bytes& lsb) {
    EC_POINT* p = point(lsb);
    bool ok = EC_POINT_is_on_curve(group, p, ctx) == 1;
    EC_POINT_free(p);
    return ok;
  }
  // X of d x (their key), least significant byte first.
  Bytes derive(const Bytes& theirs) {
    EC_POINT* p = point(theirs);
    EC_POINT* r = EC_POINT_new(group);
    EC_POINT_mul(group, r, nullptr, p, d, ctx);
    Bytes out = coords(r);
    EC_POINT_free(p);
    EC_POINT_free(r);
    return Bytes(out.begin(), out.begin() + 32);
  }
  Bytes coords(const EC_POINT* p) {
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    EC_POINT_get_affine_coordinates(group, p, x, y, ctx);
    Bytes bx(32), by(32);
    BN_bn2binpad(x, bx.data(), 32);
    BN_bn2binpad(y, by.data(), 32);
    BN_free(x);
    BN_free(y);
    Bytes out = reversed(bx), ry = reversed(by);
    out.insert(out.end(), ry.begin(), ry.end());
    return out;
  }
};

// The LE Meta event of a subevent among the host's events (empty when none).
Bytes le_meta(const std::vector<Bytes>& events, uint8_t subevent) {
  for (const Bytes& e : events)
    if (e.size() > 3 && e[0] == 0x3E && e[2] == subevent) return e;
  return {};
}

void expect_clean_trace(BtHost& host) {
  host.flush_snoop();
  std::string btmon = run_tool("btmon -r " + host.snoop_path());
  EXPECT_EQ(btmon.find("invalid"), std::string::npos) << btmon;
  std::string bad = run_tool("tshark -r " + host.snoop_path() + " -Y _ws.malformed -T fields -e frame.number", false);
  EXPECT_EQ(bad, "") << bad;
}

bool contains(const std::vector<uint8_t>& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace

FW_TEST(LlmRandom, CallsDifferAndBitsAreBalanced) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    // Two calls within one microsecond of virtual time still differ: each replaces the seed.
    std::array<uint8_t, 16> a{}, b{};
    LLM_SP_generateRandom(a.data());
    LLM_SP_generateRandom(b.data());
    EXPECT_NE(a, b);
    // Over 10^5 bytes every bit position is set half of the time; ORed noise
    // would drift toward ones.
    uint32_t ones[8] = {};
    std::set<std::array<uint8_t, 16>> seen;
    const uint32_t kCalls = 6250;
    for (uint32_t i = 0; i < kCalls; ++i) {
      std::array<uint8_t, 16> r{};
      LLM_SP_generateRandom(r.data());
      seen.insert(r);
      for (uint8_t v : r)
        for (int bit = 0; bit < 8; ++bit) ones[bit] += v >> bit & 1;
    }
    EXPECT_EQ(seen.size(), kCalls);
    for (int bit = 0; bit < 8; ++bit) {
      double share = ones[bit] / (16.0 * kCalls);
      EXPECT_NEAR(share, 0.5, 0.01) << "bit " << bit;
    }
  });
}

// The first generator output after a boot whose noise source has the given seed,
// from a fresh firmware process, written to a file the parent reads.
uint64_t g_seed;
std::string g_out_path;
uint32_t g_bytes;  // 16: the 16-byte form; otherwise the n-byte form with that many
void first_output_after_boot(sim::Chip& chip) {
  sim::seed_bt_noise(chip.memory(), g_seed);
  auto host = llm_test::boot(chip);  // the link-manager reset takes its 64 samples
  std::array<uint8_t, 16> out{};
  llm_test::on_task(host, [&] {
    if (g_bytes == 16) LLM_SP_generateRandom(out.data());
    else LLM_SP_generateRandom(out.data(), g_bytes);
  });
  std::ofstream(g_out_path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), 16);
}
Bytes first_output(uint64_t seed, uint32_t bytes = 16) {
  g_seed = seed;
  g_bytes = bytes;
  g_out_path = ::testing::TempDir() + "llm_rng_" + std::to_string(getpid()) + ".bin";
  std::remove(g_out_path.c_str());
  sim::testing::run_isolated(&first_output_after_boot);
  std::ifstream in(g_out_path, std::ios::binary);
  Bytes out(16);
  in.read(reinterpret_cast<char*>(out.data()), 16);
  return in ? out : Bytes{};
}

TEST(LlmRandom, AFixedNoiseSeedRepeatsRunToRunAndAnotherSeedDiffers) {
  uint64_t seed = sim::bt_noise_seed_of(::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The 16-byte form, and the n-byte form of LE nonces and the LE generator's seed.
  for (uint32_t bytes : {16u, 8u}) {
    Bytes a = first_output(seed, bytes);
    ASSERT_EQ(a.size(), 16u);
    EXPECT_EQ(first_output(seed, bytes), a) << bytes;
    EXPECT_NE(first_output(seed + 1, bytes), a) << bytes;
  }
}

FW_TEST(LlmRandom, WithoutNoiseItAnswersAndReportsOnce) {
  auto host = llm_test::boot(chip);
  // Without any sample the generator answers and reports it once.
  llm_test::on_task(host, [] {
    LLM_rngResetForTest();
    PFAL_DBG_InitFaultRecord();
    uint8_t a[16], b[16];
    LLM_SP_generateRandom(a);
    LLM_SP_generateRandom(b);
    EXPECT_EQ(llm_test::fault_count(), 1u);
    EXPECT_EQ(llm_test::first_fault(), "llm_auenkey:1");
    EXPECT_NE(std::memcmp(a, b, 16), 0);
  });
}

// Every reset samples the noise again into the same key and seed. Noise that
// read all ones once must not fix the generator: the next fill still changes it
// (or-ing the nibbles in would keep every bit that was ever set, and after a few
// resets leave a key of all ones whatever the noise).
FW_TEST(LlmRandom, EachNewFillOfNoiseStillChangesTheGenerator) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    std::vector<Bytes> outputs;
    for (const uint8_t second : {0x0, 0x3, 0xC}) {
      LLM_rngResetForTest();
      for (uint32_t pass_sample : {0xFu, uint32_t{second}})
        for (uint32_t i = 64; i-- > 0;) LLM_rngStoreNoiseSample(static_cast<uint8_t>(pass_sample), i);
      Bytes out(16);
      LLM_SP_generateRandom(out.data());
      outputs.push_back(out);
    }
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_NE(outputs[0], outputs[2]);
    EXPECT_NE(outputs[1], outputs[2]);
  });
}

// Each refused call, alone on a fresh firmware, is the fault record's first entry;
// E22 with an overlong PIN also gives the zero key.
int g_fault_case;
void refused_call(sim::Chip& chip) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    PFAL_DBG_InitFaultRecord();
    uint8_t pin[17] = {}, rand[16] = {}, addr[6] = {}, key[16];
    std::memset(key, 0xAA, sizeof key);
    uint32_t words[8];
    switch (g_fault_case) {
      case 0: LLM_E22(pin, rand, 17, addr, key); break;
      case 1: LLM_sha256Update(nullptr, pin, 1); break;
      case 2: LLM_sha256Final(words, nullptr); break;
      case 3: LLM_sha256Finish(nullptr, key); break;
    }
    std::ofstream(g_out_path) << llm_test::first_fault() << " " << llm_test::fault_count()
                              << (g_fault_case == 0 && std::count(key, key + 16, 0) == 16 ? " zero key" : "");
  });
}

TEST(LlmSecurityFaults, EachRefusedCallReportsItsPlace) {
  const char* kWant[] = {"llm_auenkey:1031 1 zero key", "LLM_sp_sha2:484 1", "LLM_sp_sha2:534 1", "LLM_sp_sha2:603 1"};
  g_out_path = ::testing::TempDir() + "llm_fault_" + std::to_string(getpid()) + ".txt";
  for (g_fault_case = 0; g_fault_case < 4; ++g_fault_case) {
    std::remove(g_out_path.c_str());
    sim::testing::run_isolated(&refused_call);
    std::ifstream in(g_out_path);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, kWant[g_fault_case]);
  }
}

// LE Rand from the host after a boot whose noise source has the given seed, from a
// fresh firmware process: the 8 random bytes, then the faults the boot recorded.
void le_rand_after_boot(sim::Chip& chip) {
  sim::seed_bt_noise(chip.memory(), g_seed);
  Bt bt(chip);
  auto r = bt_test::exchange(bt, cmd(0x2018));
  std::ofstream out(g_out_path);
  if (r.size() == 1 && r[0].size() == 14)
    for (size_t i = 6; i < 14; ++i) out << int(r[0][i]) << ' ';
  out << "faults " << llm_test::fault_count();
}
std::string le_rand_with_noise(uint64_t seed) {
  g_seed = seed;
  g_out_path = ::testing::TempDir() + "llm_le_rand_" + std::to_string(getpid()) + ".txt";
  std::remove(g_out_path.c_str());
  sim::testing::run_isolated(&le_rand_after_boot);
  std::ifstream in(g_out_path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The host's random numbers come from the noise: boots with different noise give
// different LE Rand answers, and no boot draws before its noise was sampled.
TEST(LlmRandom, LeRandFromTheHostFollowsTheNoise) {
  uint64_t seed = sim::bt_noise_seed_of(::testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::string a = le_rand_with_noise(seed), b = le_rand_with_noise(seed + 1);
  ASSERT_NE(a.find("faults"), std::string::npos) << a;
  EXPECT_NE(a.find(" faults 0"), std::string::npos) << a;
  EXPECT_NE(b.find(" faults 0"), std::string::npos) << b;
  EXPECT_NE(a.substr(0, a.find("faults")), b.substr(0, b.find("faults"))) << a;
}

FW_TEST(LlmLeSecurity, RandPublicKeyAndDhKeyFromTheHost) {
  Bt bt(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));

  auto r1 = bt_test::exchange(bt, cmd(0x2018));
  auto r2 = bt_test::exchange(bt, cmd(0x2018));
  ASSERT_EQ(r1.size(), 1u);
  ASSERT_EQ(r2.size(), 1u);
  ASSERT_EQ(r1[0].size(), 14u);
  EXPECT_EQ(r1[0][5], 0);
  EXPECT_NE(Bytes(r1[0].begin() + 6, r1[0].end()), Bytes(r2[0].begin() + 6, r2[0].end()));

  auto key_events = bt_test::exchange(bt, cmd(0x2025), 2);
  ASSERT_EQ(key_events.size(), 2u);
  EXPECT_EQ(key_events[0], Bytes({0x0F, 4, 0, 1, 0x25, 0x20}));
  Bytes complete = le_meta(key_events, 0x08);
  ASSERT_EQ(complete.size(), 68u);
  EXPECT_EQ(complete[3], 0);
  Bytes firmware_key(complete.begin() + 4, complete.end());
  PeerKey peer;
  EXPECT_TRUE(peer.accepts(firmware_key));

  auto dh_events = bt_test::exchange(bt, cmd(0x2026, peer.pub), 2);
  ASSERT_EQ(dh_events.size(), 2u);
  EXPECT_EQ(dh_events[0], Bytes({0x0F, 4, 0, 1, 0x26, 0x20}));
  Bytes dh = le_meta(dh_events, 0x09);
  ASSERT_EQ(dh.size(), 36u);
  EXPECT_EQ(dh[3], 0);
  Bytes dh_key(dh.begin() + 4, dh.end());
  EXPECT_EQ(dh_key, peer.derive(firmware_key));
  const Bytes first_private(LLM_LE_privateKey, LLM_LE_privateKey + 32);

  Bytes off_curve = peer.pub;
  off_curve[40] ^= 1;
  Bytes refused = le_meta(bt_test::exchange(bt, cmd(0x2026, off_curve), 2), 0x09);
  ASSERT_EQ(refused.size(), 36u);
  EXPECT_EQ(refused[3], 0x12);
  EXPECT_EQ(Bytes(refused.begin() + 4, refused.end()), Bytes(32, 0));
  expect_clean_trace(bt.host);

  // With LE event-mask bits 7 and 8 clear both commands end with their Command Status.
  diag.component([] {
    LLM_LE_eventMask[0] &= static_cast<uint8_t>(~0x80);
    LLM_LE_eventMask[1] &= static_cast<uint8_t>(~0x01);
  });
  auto masked_key = bt_test::exchange(bt, cmd(0x2025));
  auto masked_dh = bt_test::exchange(bt, cmd(0x2026, peer.pub));
  EXPECT_EQ(masked_key, std::vector<Bytes>({Bytes({0x0F, 4, 0, 1, 0x25, 0x20})}));
  EXPECT_EQ(masked_dh, std::vector<Bytes>({Bytes({0x0F, 4, 0, 1, 0x26, 0x20})}));

  // The pairing functions name their operands in the log, never their values.
  static const uint8_t kSecret[32] = {0x3C, 0x96, 0x1D, 0xE2, 0x47, 0xA8, 0x5B, 0x0F, 0x71, 0xC4, 0x2E,
                                      0x99, 0x10, 0x6D, 0xB3, 0x58, 0xE7, 0x04, 0x8A, 0x3F, 0xD1, 0x62,
                                      0x95, 0x2B, 0xCE, 0x17, 0x80, 0x4E, 0xF9, 0x36, 0xAB, 0x05};
  diag.component([] {
    uint8_t out[16];
    LLM_sspF1(32, kSecret, kSecret, kSecret, 0, out);
    LLM_sspH3(kSecret, LLM_keyIdAesKey, kSecret, kSecret, kSecret, out);
    LLM_sspH5(kSecret, kSecret, kSecret, out);
  });
  diag.pump();
  for (const char* label : {"f1- U:  ", "f1-OUT:   ", "h3 - Kid:", "h3 - OUT:", "h5 - W:  ", "h5 - OUT:"})
    EXPECT_TRUE(std::any_of(diag.decoder.messages.begin(), diag.decoder.messages.end(),
                            [&](const sim::DiagMessage& m) { return m.text == label; }))
        << label;
  const Bytes secret_head(kSecret, kSecret + 8);
  EXPECT_FALSE(contains(diag.raw, secret_head));
  EXPECT_FALSE(contains(diag.raw, reversed(secret_head)));

  // No private-key or DH-key bytes in any diag record, in either order.
  diag.pump();
  EXPECT_FALSE(diag.decoder.logs.empty());  // the packet log was on
  Bytes priv(LLM_LE_privateKey, LLM_LE_privateKey + 32);
  for (const Bytes& secret : {first_private, priv, dh_key}) {
    Bytes back = reversed(secret);
    EXPECT_FALSE(contains(diag.raw, Bytes(secret.begin(), secret.begin() + 8)));
    EXPECT_FALSE(contains(diag.raw, Bytes(back.begin(), back.begin() + 8)));
  }
}
