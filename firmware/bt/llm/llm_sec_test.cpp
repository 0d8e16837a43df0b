// The security functions against independent references: SHA-256 and HMAC
// against published vectors and libcrypto, the pairing functions against
// libcrypto's HMAC over the big-endian strings, the curves against libcrypto's
// EC arithmetic and the NIST key-agreement vectors, SAFER+ against libtomcrypt.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>
#include <tomcrypt.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "llm_sec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two digits make a byte, and a lone last digit is dropped: "abc" gives the single byte 0xab.
Bytes hex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return b;
}
Bytes reversed(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}
// Takes one generator draw per byte and keeps its low 8 bits. With the fixed seeds used below, a
// failing case comes back on every run, as long as the order of the draws is unchanged.
Bytes random_bytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

const std::string kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/";

// "Key = value" records of a NIST response file, in order.
std::vector<std::map<std::string, std::string>> read_records(const std::string& path, const std::string& first_key) {
  std::ifstream in(path);
  std::vector<std::map<std::string, std::string>> records;
  std::string line, section;
  while (std::getline(in, line)) {
    // Files with CRLF line ends would otherwise leave a carriage return at the end of each value
    // and break comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Remembered for the records that follow. There is no continue here, so a header that itself
    // contains " = " is also parsed as a key and value below.
    if (line.size() > 1 && line[0] == '[') section = line;
    auto eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 3);
    // A new record starts at each first_key line, or at the first pair found when there is no
    // record yet. Within a record a repeated key overwrites the earlier value.
    if (k == first_key || records.empty()) records.emplace_back(), records.back()["section"] = section;
    records.back()[k] = v;
  }
  return records;
}

// One-shot digest through Init, a single Update and Finish; the piecewise test below uses it as
// its reference.
Bytes sha256(const Bytes& msg) {
  LLM_Sha256Context ctx;
  LLM_sha256Init(&ctx);
  LLM_sha256Update(&ctx, msg.data(), static_cast<uint32_t>(msg.size()));
  Bytes d(32);
  LLM_sha256Finish(&ctx, d.data());
  return d;
}

TEST(LlmSha256, PublishedDigestsAcrossBlockBoundaries) {
  EXPECT_EQ(sha256({'a', 'b', 'c'}), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // 55 bytes is the longest message whose padding fits in the same block and 56 the shortest that
  // needs another; 63, 64 and 65 surround the block size, and 119 is 64 + 55.
  for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 1000u}) {
    Bytes msg(n, 0x61);
    Bytes want(32);
    SHA256(msg.data(), n, want.data());
    EXPECT_EQ(sha256(msg), want) << n << " bytes";
  }
  // Fed in uneven pieces, the partial block is carried between updates.
  Bytes msg(300);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 7);
  LLM_Sha256Context ctx;
  LLM_sha256Init(&ctx);
  // The steps run 1, 4, 13, 40, 50, so the pieces start at 0, 1, 5, 18, 58 and the fifth one
  // crosses the first block boundary. The + 1 keeps the step from becoming zero, which would stall
  // the loop.
  for (size_t at = 0, step = 1; at < msg.size(); at += step, step = step * 3 % 71 + 1)
    LLM_sha256Update(&ctx, msg.data() + at, static_cast<uint32_t>(std::min(step, msg.size() - at)));
  Bytes d(32);
  LLM_sha256Finish(&ctx, d.data());
  EXPECT_EQ(d, sha256(msg));
}

TEST(LlmSha256, NistShortAndLongMessageFiles) {
  size_t checked = 0;
  for (const char* file : {"SHA256ShortMsg.rsp", "SHA256LongMsg.rsp"}) {
    for (auto& r : read_records(kVectors + "hashes/SHA2/" + file, "Len")) {
      // A header such as "[L = 32]" contains " = " and so opens a record of its own that carries
      // no message.
      if (!r.count("Msg")) continue;
      Bytes msg = hex(r["Msg"]);
      // Len counts bits. The files write the empty message as "Msg = 00" with Len 0, so the
      // placeholder byte has to be cut off.
      msg.resize(std::stoul(r["Len"]) / 8);
      EXPECT_EQ(sha256(msg), hex(r["MD"])) << file << " Len " << r["Len"];
      ++checked;
    }
  }
  // A file that cannot be opened yields no records, and without this count the test would pass
  // having compared nothing.
  EXPECT_GT(checked, 120u);
}

// Reference HMAC from libcrypto. Key and message are taken as big-endian strings, so callers
// reverse their stored operands first.
Bytes hmac_be(const Bytes& key, const Bytes& msg) {
  Bytes d(32);
  unsigned len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), d.data(), &len);
  return d;
}
// Our HMAC takes its key and parts stored least significant byte first.
Bytes hmac_ours(const Bytes& key, const std::vector<Bytes>& parts, uint32_t out_len = 16) {
  std::vector<LLM_HmacPart> p;
  for (const auto& b : parts) p.push_back({b.data(), static_cast<uint32_t>(b.size())});
  Bytes out(out_len);
  LLM_hmacSha256Parts(key.data(), static_cast<uint32_t>(key.size()), p.data(), static_cast<uint32_t>(p.size()),
                      out.data(), out_len);
  return out;
}

TEST(LlmHmac, Rfc4231CasesWithinTheKeyLimit) {
  // Cases 1-4 and 7 of RFC 4231 with keys of at most 32 bytes; 5 is a truncation
  // check on case 5's key; 6 uses a 131-byte key, beyond this engine's domain.
  struct Case {
    std::string key, data, mac;
  } cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::string(100, 'd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"0102030405060708090a0b0c0d0e0f10111213141516171819",
       [] {
         std::string s;
         for (int i = 0; i < 50; ++i) s += "cd";
         return s;
       }(),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "546573742057697468205472756e636174696f6e",
       "a3b6167473100ee06e0c796c2955552b"},
  };
  for (const auto& c : cases) {
    // The 100 characters 'd' of the third case decode to 50 bytes of 0xdd.
    Bytes key = hex(c.key), data = hex(c.data), mac = hex(c.mac);
    // Key and data are reversed on the way in and the result on the way out, which undoes the
    // engine's byte order. The output length follows the expected value, so the last case asks for
    // 16 bytes and checks the truncation.
    Bytes got = hmac_ours(reversed(key), {reversed(data)}, static_cast<uint32_t>(mac.size()));
    EXPECT_EQ(reversed(got), mac) << c.key;
  }
}

TEST(LlmSspFunctions, EqualLibcryptoHmacOverTheBigEndianStrings) {
  std::mt19937 rng(55);
  // Coordinate sizes in bytes of P-192 and P-256; u, v and w scale with them, while the other
  // operands have fixed lengths.
  for (uint32_t size : {24u, 32u}) {
    Bytes u = random_bytes(rng, size), v = random_bytes(rng, size), w = random_bytes(rng, size);
    Bytes x = random_bytes(rng, 16), y = random_bytes(rng, 16), n1 = random_bytes(rng, 16),
          n2 = random_bytes(rng, 16), r = random_bytes(rng, 16), a1 = random_bytes(rng, 6),
          a2 = random_bytes(rng, 6), iocap = random_bytes(rng, 3), aco = random_bytes(rng, 8);
    auto be = [](const Bytes& b) { return reversed(b); };
    // Brings a reference digest into the engine's form: the leftmost 16 bytes, then reversed.
    // Reversing first would select the wrong half.
    auto top16 = [](Bytes d) { return reversed(Bytes(d.begin(), d.begin() + 16)); };
    Bytes out(16);
    uint8_t z = 0x81;
    LLM_sspF1(size, u.data(), v.data(), x.data(), z, out.data());
    EXPECT_EQ(out, top16(hmac_be(be(x), cat({be(u), be(v), {z}})))) << "f1 " << size;
    Bytes kid(LLM_keyIdLinkKey, LLM_keyIdLinkKey + 4);
    EXPECT_EQ(be(kid), Bytes({'b', 't', 'l', 'k'}));
    LLM_sspF2(size, w.data(), n1.data(), n2.data(), kid.data(), a1.data(), a2.data(), out.data());
    EXPECT_EQ(out, top16(hmac_be(be(w), cat({be(n1), be(n2), be(kid), be(a1), be(a2)})))) << "f2 " << size;
    LLM_sspF3(size, w.data(), n1.data(), n2.data(), r.data(), iocap.data(), a1.data(), a2.data(), out.data());
    EXPECT_EQ(out, top16(hmac_be(be(w), cat({be(n1), be(n2), be(r), be(iocap), be(a1), be(a2)})))) << "f3 " << size;
    uint32_t g = 0;
    LLM_sspG(size, u.data(), v.data(), x.data(), y.data(), &g);
    Bytes d(32);
    Bytes msg = cat({be(u), be(v), be(x), be(y)});
    SHA256(msg.data(), msg.size(), d.data());
    EXPECT_EQ(g, (uint32_t{d[28]} << 24 | uint32_t{d[29]} << 16 | uint32_t{d[30]} << 8 | d[31]) % 1000000);
    // h3, h4 and h5 take no size, so running them in the 32-byte pass alone is enough.
    if (size == 24) continue;
    Bytes t = random_bytes(rng, 16);
    Bytes kid_a(LLM_keyIdAesKey, LLM_keyIdAesKey + 4), kid_d(LLM_keyIdDeviceAuth, LLM_keyIdDeviceAuth + 4);
    EXPECT_EQ(be(kid_a), Bytes({'b', 't', 'a', 'k'}));
    EXPECT_EQ(be(kid_d), Bytes({'b', 't', 'd', 'k'}));
    LLM_sspH3(t.data(), kid_a.data(), a1.data(), a2.data(), aco.data(), out.data());
    EXPECT_EQ(out, top16(hmac_be(be(t), cat({be(kid_a), be(a1), be(a2), be(aco)}))));
    LLM_sspH4(t.data(), kid_d.data(), a1.data(), a2.data(), out.data());
    Bytes device_key = top16(hmac_be(be(t), cat({be(kid_d), be(a1), be(a2)})));
    EXPECT_EQ(out, device_key);
    LLM_sspH5(t.data(), n1.data(), n2.data(), out.data());
    EXPECT_EQ(out, top16(hmac_be(be(t), cat({be(n1), be(n2)}))));
    // Secure Connections authentication: h5 keyed with the h4 device key.
    LLM_scAuthValues(t.data(), a1.data(), n1.data(), a2.data(), n2.data(), out.data());
    EXPECT_EQ(out, top16(hmac_be(be(device_key), cat({be(n1), be(n2)}))));
  }
}

// --- Curves -----------------------------------------------------------------------

struct OsslCurve {
  // Owned together with ctx and freed in the destructor, so an instance is used in place and not
  // copied.
  EC_GROUP* group;
  BN_CTX* ctx = BN_CTX_new();
  size_t size;
  explicit OsslCurve(uint32_t sz)
      : group(EC_GROUP_new_by_curve_name(sz == 32 ? NID_X9_62_prime256v1 : NID_X9_62_prime192v1)), size(sz) {}
  ~OsslCurve() {
    EC_GROUP_free(group);
    BN_CTX_free(ctx);
  }
  // d x Q (Q the generator when null), as X then Y least significant byte first;
  // empty for the point at infinity.
  Bytes mul(const Bytes& d_lsb, const Bytes* q_lsb = nullptr) {
    Bytes d_be = reversed(d_lsb);
    BIGNUM* d = BN_bin2bn(d_be.data(), static_cast<int>(d_be.size()), nullptr);
    EC_POINT* r = EC_POINT_new(group);
    // EC_POINT_mul takes the generator's scalar and a separate point with its scalar; each branch
    // passes null for the half it doesn't use.
    if (q_lsb) {
      EC_POINT* q = point(*q_lsb);
      EC_POINT_mul(group, r, nullptr, q, d, ctx);
      EC_POINT_free(q);
    } else {
      EC_POINT_mul(group, r, d, nullptr, nullptr, ctx);
    }
    Bytes out = coords(r);
    EC_POINT_free(r);
    BN_free(d);
    return out;
  }
  // The caller owns the returned point and must free it. The input is X then Y, each of size bytes
  // and least significant byte first, hence the two separate reversals.
  EC_POINT* point(const Bytes& q_lsb) {
    Bytes x = reversed(Bytes(q_lsb.begin(), q_lsb.begin() + size)), y = reversed(Bytes(q_lsb.begin() + size, q_lsb.end()));
    BIGNUM* bx = BN_bin2bn(x.data(), static_cast<int>(size), nullptr);
    BIGNUM* by = BN_bin2bn(y.data(), static_cast<int>(size), nullptr);
    EC_POINT* p = EC_POINT_new(group);
    EC_POINT_set_affine_coordinates(group, p, bx, by, ctx);
    BN_free(bx);
    BN_free(by);
    return p;
  }
  bool on_curve(const Bytes& q_lsb) {
    EC_POINT* p = point(q_lsb);
    bool ok = EC_POINT_is_on_curve(group, p, ctx) == 1;
    EC_POINT_free(p);
    return ok;
  }
  Bytes coords(const EC_POINT* p) {
    // The point at infinity has no affine coordinates to read, so it is reported as an empty
    // vector.
    if (EC_POINT_is_at_infinity(group, p)) return {};
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    EC_POINT_get_affine_coordinates(group, p, x, y, ctx);
    Bytes bx(size), by(size);
    // The padded form keeps leading zero bytes. A coordinate that happens to be short would
    // otherwise shift and no longer line up with the fixed-size output.
    BN_bn2binpad(x, bx.data(), static_cast<int>(size));
    BN_bn2binpad(y, by.data(), static_cast<int>(size));
    BN_free(x);
    BN_free(y);
    return cat({reversed(bx), reversed(by)});
  }
  // Gives scalars at the top of the valid range: k = 1 yields n - 1, whose product with G is -G.
  Bytes order_minus(uint32_t k) {
    BIGNUM* n = BN_dup(EC_GROUP_get0_order(group));
    BN_sub_word(n, k);
    Bytes b(size);
    BN_bn2binpad(n, b.data(), static_cast<int>(size));
    BN_free(n);
    return reversed(b);
  }
};

Bytes public_key(uint32_t size, const Bytes& d) {
  Bytes out(2 * size);
  LLM_sspPublicKey(size, out.data(), d.data());
  return out;
}

TEST(LlmEcc, CurveConstantsHold) {
  for (uint32_t size : {24u, 32u}) {
    // The point and field calls take no size argument and work on the selected curve, so the
    // selection has to come before them.
    size == 32 ? LLM_eccSelectP256() : LLM_eccSelectP192();
    EXPECT_TRUE(LLM_eccIsOnCurve(LLM_eccBasePoint())) << size;
    LLM_EccPoint r;
    LLM_eccBaseMul(&r, LLM_eccOrder());
    EXPECT_TRUE(r.infinity) << "n G is the point at infinity, size " << size;
  }
}

TEST(LlmEcc, DebugKeysAndEdgeScalarsGiveLibcryptoPoints) {
  for (uint32_t size : {24u, 32u}) {
    OsslCurve ref(size);
    // The debug keys come as bare pointers, the private key of size bytes and the public one of
    // twice that, X before Y.
    Bytes d(LLM_eccDebugPrivateKey(size), LLM_eccDebugPrivateKey(size) + size);
    Bytes q(LLM_eccDebugPublicKey(size), LLM_eccDebugPublicKey(size) + 2 * size);
    EXPECT_EQ(public_key(size, d), q) << "debug key pair, size " << size;
    EXPECT_EQ(ref.mul(d), q);
    Bytes one(size, 0);
    one[0] = 1;
    // 1 gives G itself, n - 1 gives -G and n - 2 gives -2G, so the scalars cover both ends of the
    // range.
    for (const Bytes& k : {one, ref.order_minus(1), ref.order_minus(2), ref.order_minus(12345)})
      EXPECT_EQ(public_key(size, k), ref.mul(k)) << "size " << size;
    // A zero scalar gives the point at infinity, written as zero coordinates.
    EXPECT_EQ(public_key(size, Bytes(size, 0)), Bytes(2 * size, 0));
  }
}

TEST(LlmEcc, RandomKeyPairsAgreeWithLibcryptoBothWays) {
  std::mt19937 rng(2024);
  for (uint32_t size : {24u, 32u}) {
    OsslCurve ref(size);
    for (int i = 0; i < 100; ++i) {
      Bytes a = random_bytes(rng, size), b = random_bytes(rng, size);
      // Both group orders have their top bit set, so clearing that bit in the most significant
      // byte, stored last, is enough for the bound.
      a[size - 1] &= 0x7F;  // keep below n
      b[size - 1] &= 0x7F;
      Bytes qa = public_key(size, a);
      ASSERT_EQ(qa, ref.mul(a)) << "size " << size << " pair " << i;
      Bytes qb = ref.mul(b);
      Bytes dh(size);
      ASSERT_EQ(LLM_sspDhKey(size, a.data(), qb.data(), dh.data()), 1);
      // The engine computed a x (b G) and the reference computes b x (a G). The points are equal,
      // and the shared key is the X half alone.
      Bytes shared = ref.mul(b, &qa);
      EXPECT_EQ(dh, Bytes(shared.begin(), shared.begin() + size));
    }
  }
}

TEST(LlmEcc, NistKeyAgreementValidityVectors) {
  // Z is d_IUT x Q_CAVS; a "P" record must give Z, an "F" record must be refused
  // or give another value (its key, its Z or its public key was altered).
  size_t passed = 0, failed = 0;
  for (auto& r : read_records(kVectors + "asymmetric/ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_init.fax",
                              "COUNT")) {
    // rfind with position 0 tests for a prefix: sections starting "[EA" use 24 bytes and "[EC" 32.
    // For other sections size stays 0 and the record is skipped.
    uint32_t size = r["section"].rfind("[EA", 0) == 0 ? 24 : r["section"].rfind("[EC", 0) == 0 ? 32 : 0;
    if (!size || !r.count("Z")) continue;
    Bytes d = reversed(hex(r["dsIUT"]));
    Bytes peer = cat({reversed(hex(r["QsCAVSx"])), reversed(hex(r["QsCAVSy"]))});
    Bytes own = cat({reversed(hex(r["QsIUTx"])), reversed(hex(r["QsIUTy"]))});
    Bytes z = reversed(hex(r["Z"]));
    Bytes dh(size, 0xEE);
    int ok = LLM_sspDhKey(size, d.data(), peer.data(), dh.data());
    // All three conditions are needed: an altered record may carry a valid peer key and a matching
    // Z but a public key that doesn't belong to the private one, which only the last comparison
    // notices.
    bool agrees = ok && dh == z && public_key(size, d) == own;
    if (r["Result"][0] == 'P') {
      EXPECT_TRUE(agrees) << r["section"] << " COUNT " << r["COUNT"];
      ++passed;
    } else {
      EXPECT_FALSE(agrees) << r["section"] << " COUNT " << r["COUNT"];
      ++failed;
    }
  }
  // Guards against a missing or differently laid out file, which would leave both counts at zero
  // and the loop without a check.
  EXPECT_GT(passed, 10u);
  EXPECT_GT(failed, 10u);
}

TEST(LlmEcc, RefusedPeerKeysLeaveTheOutputUntouched) {
  for (uint32_t size : {24u, 32u}) {
    Bytes d(LLM_eccDebugPrivateKey(size), LLM_eccDebugPrivateKey(size) + size);
    Bytes q(LLM_eccDebugPublicKey(size), LLM_eccDebugPublicKey(size) + 2 * size);
    size == 32 ? LLM_eccSelectP256() : LLM_eccSelectP192();
    Bytes p(size);
    // Word 0 of the prime is the least significant: byte 5 is bits 8 to 15 of w[1].
    for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(LLM_eccPrime()->w[i / 4] >> (8 * (i % 4)));
    Bytes x_is_p = q, y_is_p = q, off_curve = q, all_ones(2 * size, 0xFF);
    // A coordinate equal to p is out of range even though it is congruent to 0, so it must be
    // refused before any reduction could hide it.
    std::copy(p.begin(), p.end(), x_is_p.begin());
    std::copy(p.begin(), p.end(), y_is_p.begin() + size);
    // Index size is the lowest byte of Y, so this changes Y by one and leaves X as it was.
    off_curve[size] ^= 1;
    // For P-256 the P-192 debug point with its coordinates zero-extended; for P-192
    // the P-256 point's low bytes (off the curve as well).
    Bytes other_curve(2 * size, 0);
    const uint8_t* other = LLM_eccDebugPublicKey(size == 32 ? 24 : 32);
    // Y starts at other_size in the source but at size in the target. In both directions 24 bytes
    // of each coordinate are copied; for P-256 the 8 bytes above them stay zero.
    const uint32_t other_size = size == 32 ? 24 : 32, copy = std::min(size, other_size);
    std::copy(other, other + copy, other_curve.begin());
    std::copy(other + other_size, other + other_size + copy, other_curve.begin() + size);
    for (const Bytes& peer : {x_is_p, y_is_p, off_curve, all_ones, other_curve}) {
      // The fill pattern makes any write to the output visible, including one of zeros.
      Bytes out(size, 0xA5);
      EXPECT_EQ(LLM_sspDhKey(size, d.data(), peer.data(), out.data()), 0) << "size " << size;
      EXPECT_EQ(out, Bytes(size, 0xA5));
    }
    // The own public key as peer key: X of d^2 G.
    OsslCurve ref(size);
    Bytes out(size);
    ASSERT_EQ(LLM_sspDhKey(size, d.data(), q.data(), out.data()), 1);
    Bytes d2g = ref.mul(d, &q);
    EXPECT_EQ(out, Bytes(d2g.begin(), d2g.begin() + size));
    // The DH key may be written over the private key it came from.
    Bytes in_place = d;
    // Private key and output share one buffer here, so the scalar must not be needed once the
    // result is being written.
    ASSERT_EQ(LLM_sspDhKey(size, in_place.data(), q.data(), in_place.data()), 1);
    EXPECT_EQ(in_place, out);
  }
}

TEST(LlmEcc, PointAndFieldOperationEdges) {
  for (uint32_t size : {24u, 32u}) {
    size == 32 ? LLM_eccSelectP256() : LLM_eccSelectP192();
    const LLM_EccPoint* g = LLM_eccBasePoint();
    LLM_EccJacobianPoint gj, sum, twice;
    LLM_EccPoint a, b;
    LLM_eccToJacobian(&gj, g);
    // Adding a point to itself makes the differences in the ordinary addition formula zero, so
    // this input needs the doubling path.
    LLM_eccAddMixed(&sum, &gj, g);
    LLM_eccDouble(&twice, &gj);
    // Jacobian coordinates of one point vary with Z, so the two results can be compared only in
    // affine form.
    LLM_eccToAffine(&a, &sum);
    LLM_eccToAffine(&b, &twice);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "P + P doubles, size " << size;
    LLM_EccPoint neg = *g;
    // y - y gives 0, and 0 - y then gives the negated coordinate mod p, so neg becomes -G without
    // a separate negation call.
    LLM_eccModSub(&neg.y, &neg.y, &neg.y);
    LLM_eccModSub(&neg.y, &neg.y, &g->y);
    LLM_eccAddMixed(&sum, &gj, &neg);
    EXPECT_EQ(sum.x.w[0], 1u);
    EXPECT_EQ(sum.y.w[0], 1u);
    EXPECT_TRUE(LLM_eccIsZero(&sum.z)) << "P + (-P) is (1, 1, 0)";
    LLM_EccNumber r;
    // The modulus itself is the smallest input that needs a subtraction and must give 0, while a
    // value already below it must come back unchanged.
    LLM_eccReduce(&r, LLM_eccPrime(), LLM_eccPrime());
    EXPECT_TRUE(LLM_eccIsZero(&r));
    LLM_eccReduce(&r, &g->x, LLM_eccPrime());
    EXPECT_EQ(LLM_eccCompare(&r, &g->x), 0);
    std::mt19937 rng(size);
    for (int i = 0; i < 20; ++i) {
      LLM_EccNumber u = {}, one = {}, inv, prod;
      // Fills 6 words for P-192 and 8 for P-256; any words above them keep the zeros from the
      // initializer.
      for (uint32_t w = 0; w < size / 4; ++w) u.w[w] = static_cast<uint32_t>(rng());
      // The random words may exceed the prime, so u is brought into range before it serves as a
      // field element. It also has to be nonzero, as 0 has no inverse.
      LLM_eccReduce(&u, &u, LLM_eccPrime());
      one.w[0] = 1;
      // Dividing 1 by u gives the inverse, so the product with u must be exactly 1. That checks
      // division and multiplication against each other without a reference library.
      LLM_eccModDiv(&inv, &one, &u, LLM_eccPrime());
      LLM_eccModMul(&prod, &inv, &u);
      EXPECT_EQ(LLM_eccCompare(&prod, &one), 0);
    }
  }
}

// --- SAFER+ and the legacy functions ----------------------------------------------

TEST(LlmSaferPlus, ArEqualsLibtomcryptSaferPlusOnSeededPairs) {
  std::mt19937 rng(1000);
  for (int i = 0; i < 1000; ++i) {
    Bytes key = random_bytes(rng, 16), in = random_bytes(rng, 16), want(16), got(16);
    symmetric_key skey;
    // The reference cipher is set up with a 16-byte key and 8 rounds. A failed setup ends the test
    // here, because the encryption below would run on an unprepared key schedule.
    ASSERT_EQ(saferp_setup(key.data(), 16, 8, &skey), CRYPT_OK);
    saferp_ecb_encrypt(in.data(), want.data(), &skey);
    LLM_saferAr(key.data(), in.data(), got.data());
    ASSERT_EQ(got, want) << "pair " << i;
  }
}

TEST(LlmSaferPlus, ArPrimeDiffersFromArOnlyByTheRoundThreeInput) {
  // With an all-zero input the round-3 combination adds nothing: Ar' = Ar.
  std::mt19937 rng(7);
  Bytes key = random_bytes(rng, 16), zero(16, 0), a(16), b(16);
  LLM_saferAr(key.data(), zero.data(), a.data());
  LLM_saferArPrime(key.data(), zero.data(), b.data());
  EXPECT_EQ(a, b);
  // The random input shows that the two functions do part ways; equality on zeros alone would also
  // hold if they were the same function.
  Bytes in = random_bytes(rng, 16);
  LLM_saferAr(key.data(), in.data(), a.data());
  LLM_saferArPrime(key.data(), in.data(), b.data());
  EXPECT_NE(a, b);
}

// --- Key-size reduction -----------------------------------------------------------

// An independent GF(2) model on 256-bit vectors.
using Poly = std::vector<bool>;
// Bit i of the byte string is the coefficient of x^i, lowest bit of byte 0 first: 0x03 is x + 1.
// Coefficients from bits upwards stay zero.
Poly poly_of(const uint8_t* b, int bits) {
  Poly p(256);
  for (int i = 0; i < bits; ++i) p[i] = b[i / 8] >> (i % 8) & 1;
  return p;
}
// Long division from the top coefficient down. dg must be the exact degree of g, since g[dg] = 1
// is what clears a[i]. For x^2 mod x + 1, i = 2 leaves x and i = 1 leaves 1.
Poly mod(Poly a, const Poly& g, int dg) {
  for (int i = 255; i >= dg; --i)
    if (a[i])
      for (int j = 0; j <= dg; ++j) a[i - dg + j] = a[i - dg + j] ^ g[j];
  return a;
}
// Coefficients add by XOR, so (x + 1) squared is x^2 + 1. Terms of degree 256 and above are
// dropped, so the degrees of the operands must add up to less than that.
Poly mul(const Poly& a, const Poly& b) {
  Poly r(256);
  for (int i = 0; i < 256; ++i)
    if (a[i])
      for (int j = 0; i + j < 256; ++j) r[i + j] = r[i + j] ^ b[j];
  return r;
}

// gcd over GF(2), degrees below 256.
Poly gcd(Poly a, Poly b) {
  auto deg = [](const Poly& p) {
    for (int i = 255; i >= 0; --i)
      if (p[i]) return i;
    // The zero polynomial gets -1, which is what ends the loop below; the constant 1 has degree 0
    // and still takes part in a division.
    return -1;
  };
  while (deg(b) >= 0) {
    // Each remainder has a smaller degree than the divisor, so the loop ends. For x^2 + 1 and x +
    // 1 the first remainder is 0, and the swap leaves x + 1 as the result.
    a = mod(a, b, deg(b));
    std::swap(a, b);
  }
  return a;
}

TEST(LlmKeySize, TheTableHoldsIrreducibleDivisorsOfDegree8L) {
  // g1(L) of degree 8L has no factor of degree at most 4L: gcd(x^(2^i) - x, g1) = 1.
  for (uint32_t l = 1; l < 16; ++l) {
    LLM_Gf2Poly g1, g2;
    LLM_keySizePolynomials(l, &g1, &g2);
    ASSERT_EQ(g1.degree, static_cast<int>(8 * l));
    Poly f = poly_of(g1.c, 136), x(256), power(256);
    x[1] = true;
    power = x;
    for (uint32_t i = 1; i <= 4 * l; ++i) {
      // Each pass squares, so after pass i power is x^(2^i) mod f. The reduction keeps its degree
      // at 119 or less, and the next square therefore fits in 256 coefficients.
      power = mod(mul(power, power), f, 8 * l);
      Poly diff = power;
      // Subtracting x over GF(2) just flips the coefficient of x^1.
      diff[1] = !diff[1];
      Poly g = gcd(f, diff);
      // One nonzero coefficient means a single power of x, and the constant term checked next
      // narrows that to 1. Trying i up to 4L is enough, because a reducible polynomial of degree
      // 8L has a factor of at most half its degree.
      ASSERT_EQ(std::count(g.begin(), g.end(), true), 1) << "L " << l << " has a factor of degree " << i;
      ASSERT_TRUE(g[0]);
    }
  }
}

TEST(LlmKeySize, ReductionEqualsAPolynomialModel) {
  std::mt19937 rng(200);
  for (uint32_t l = 1; l <= 16; ++l) {
    LLM_Gf2Poly g1, g2;
    LLM_keySizePolynomials(l, &g1, &g2);
    for (int k = 0; k < 200; ++k) {
      Bytes kc = random_bytes(rng, 16), out(16);
      LLM_reduceKeySize(kc.data(), l, out.data());
      // At 16 bytes nothing is reduced and the key must come back unchanged, so the polynomial
      // model is skipped.
      if (l == 16) {
        EXPECT_EQ(out, kc);
        continue;
      }
      // The model takes the key modulo g1, which leaves 8L bits of freedom, and multiplies by g2
      // to spread them over the 128-bit result.
      Poly want = mul(mod(poly_of(kc.data(), 128), poly_of(g1.c, 136), 8 * l), poly_of(g2.c, 136));
      ASSERT_EQ(poly_of(out.data(), 128), want) << "L " << l << " key " << k;
    }
  }
  // L = 1: g2(1) times an 8-bit remainder.
  Bytes kc(16, 0), out(16);
  // The key is the polynomial 1, which is already below degree 8, so the remainder is 1 and the
  // output must be g2 itself.
  kc[0] = 0x01;
  LLM_reduceKeySize(kc.data(), 1, out.data());
  LLM_Gf2Poly g1, g2;
  LLM_keySizePolynomials(1, &g1, &g2);
  EXPECT_EQ(out, Bytes(g2.c, g2.c + 16));
}

// A key size outside 1..16 takes the nearest end of the range.
TEST(LlmKeySize, SizesOutsideTheRangeTakeItsEnds) {
  // Covers one size below the range, one just above it and one far above it.
  const struct {
    uint32_t asked, taken;
  } kCases[] = {{0, 1}, {17, 16}, {200, 16}};
  for (const auto& c : kCases) {
    // Adds the requested size to a failure message, since the loop runs the same checks for each
    // case.
    SCOPED_TRACE(c.asked);
    LLM_Gf2Poly g1, g2, want1, want2;
    LLM_keySizePolynomials(c.asked, &g1, &g2);
    LLM_keySizePolynomials(c.taken, &want1, &want2);
    EXPECT_EQ(g1.degree, static_cast<int>(8 * c.taken));
    EXPECT_EQ(g2.degree, want2.degree);
    // 17 bytes are compared because a polynomial of degree 128, as g1 has at size 16, keeps its
    // top coefficient in bit 0 of byte 16.
    EXPECT_EQ(Bytes(g1.c, g1.c + 17), Bytes(want1.c, want1.c + 17));
    EXPECT_EQ(Bytes(g2.c, g2.c + 17), Bytes(want2.c, want2.c + 17));
  }
}

}  // namespace
