// HMAC over MD5 (the kernel's digest) and SHA-1, the EAPOL-Key MIC, ARC4 with the
// dropped keystream prefix and the AES key unwrap. This file logs through the WLAN
// logger, so it is built into the HAL library (see this folder's CMakeLists.txt).
#include "wlan_sec.h"

#include <cstring>

#include "md5.h"
#include "wlan_log.h"

namespace {

constexpr char kLogSource[] = "wlan_util_crypto";

// Writes through a volatile pointer because the compiler may drop a plain memset on a buffer that
// is about to go out of scope.
void wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// ---- SHA-1 -------------------------------------------------------------------

struct Sha1 {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  uint64_t bytes = 0;
  uint8_t block[64] = {};
  // Bytes waiting in block: 0 to 63 between calls, since sha1_update hashes a block as soon as it
  // reaches 64.
  uint32_t used = 0;
};

// n must be 1 to 31; 0 would shift right by 32, which is undefined for a 32-bit value. The rounds
// use 1, 5 and 30.
constexpr uint32_t rol(uint32_t v, int n) { return v << n | v >> (32 - n); }

void sha1_block(Sha1* c, const uint8_t* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = static_cast<uint32_t>(p[4 * i]) << 24 | static_cast<uint32_t>(p[4 * i + 1]) << 16 |
           static_cast<uint32_t>(p[4 * i + 2]) << 8 | p[4 * i + 3];
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = c->h[0], b = c->h[1], cc = c->h[2], d = c->h[3], e = c->h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & cc) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ cc ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & cc) | (b & d) | (cc & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ cc ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = rol(a, 5) + f + e + k + w[i];
    e = d;
    d = cc;
    cc = rol(b, 30);
    b = a;
    a = t;
  }
  c->h[0] += a;
  c->h[1] += b;
  c->h[2] += cc;
  c->h[3] += d;
  c->h[4] += e;
  // The schedule starts with the raw message block, which for an HMAC can be the padded key, so it
  // is cleared after every block.
  wipe(w, sizeof w);
}

void sha1_update(Sha1* c, const uint8_t* p, uint32_t n) {
  c->bytes += n;
  while (n) {
    // Takes what still fits in the block. With used at 60 and n at 10, 4 bytes complete and hash
    // the block, then the loop stores the other 6 and leaves used at 6.
    const uint32_t take = n < 64 - c->used ? n : 64 - c->used;
    std::memcpy(c->block + c->used, p, take);
    c->used += take;
    p += take;
    n -= take;
    if (c->used == 64) {
      sha1_block(c, c->block);
      c->used = 0;
    }
  }
}

void sha1_final(Sha1* c, uint8_t out[20]) {
  // Taken before the padding, because sha1_update also counts the padding bytes into c->bytes.
  const uint64_t bits = c->bytes * 8;
  const uint8_t one = 0x80, zero = 0;
  // A 3-byte message gets 0x80, then 52 zeros up to offset 56, and the 8 length bytes fill the
  // block and trigger the last hash. With 56 message bytes the 0x80 lands at offset 56, so zeros
  // finish that block and 56 more open another.
  sha1_update(c, &one, 1);
  while (c->used != 56) sha1_update(c, &zero, 1);
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  sha1_update(c, len, 8);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(c->h[i] >> (24 - 8 * j));
  // Clears the chaining values too, so a context cannot take another message after this without
  // being initialised again.
  wipe(c, sizeof *c);
}

// ---- the two hashes behind one face --------------------------------------------

struct Hash {
  bool sha1;
  Sha1 s;
  md5_ctx_type m;

  // Both contexts are value-initialised, which zeroes the MD5 counters and buffer; only its four
  // chaining words then need setting. The SHA-1 words come from their member initialisers.
  explicit Hash(bool use_sha1) : sha1(use_sha1), s(), m() {
    m.state[0] = MD5_INIT_STATE_A;
    m.state[1] = MD5_INIT_STATE_B;
    m.state[2] = MD5_INIT_STATE_C;
    m.state[3] = MD5_INIT_STATE_D;
  }
  void update(const uint8_t* p, uint32_t n) {
    if (n == 0) return;
    if (sha1)
      sha1_update(&s, p, n);
    else
      md5_update(&m, p, n);
  }
  // Writes 20 bytes for SHA-1 and 16 for MD5, so the caller sizes out by the algorithm.
  void final(uint8_t* out) {
    if (sha1)
      sha1_final(&s, out);
    else
      md5_final(out, &m);
  }
};

}  // namespace

void wlan_sec_sha1(const uint8_t* data, uint32_t length, uint8_t digest[20]) {
  Sha1 c;
  if (length) sha1_update(&c, data, length);
  sha1_final(&c, digest);
}

uint32_t wlan_sec_hmac(uint32_t algorithm, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                       uint32_t dataLength, uint8_t* out) {
  WLAN_LOG(WLAN_MODULE_SRM, 2, "+wlan_sec_hmac: algorithm=%d", static_cast<int>(algorithm));
  if (algorithm != WLAN_SEC_HMAC_MD5 && algorithm != WLAN_SEC_HMAC_SHA1) return 1;
  const bool sha1 = algorithm == WLAN_SEC_HMAC_SHA1;
  const uint32_t digest_len = sha1 ? 20 : 16;
  if (!sha1) {
    // The MD5 variant carries its lengths in 16 bits.
    keyLength &= 0xFFFF;
    dataLength &= 0xFFFF;
  }
  // The zero fill is the key padding HMAC requires: a 16-byte key leaves 48 zero bytes, and a long
  // key hashed by SHA-1 leaves 44.
  uint8_t k[64] = {};
  if (keyLength > 64) {
    Hash h(sha1);
    h.update(key, keyLength);
    h.final(k);
  } else if (keyLength) {
    std::memcpy(k, key, keyLength);
  }
  uint8_t pad[64], inner[20];
  for (int i = 0; i < 64; ++i) pad[i] = static_cast<uint8_t>(k[i] ^ 0x36);
  {
    Hash h(sha1);
    h.update(pad, 64);
    h.update(data, dataLength);
    h.final(inner);
  }
  for (int i = 0; i < 64; ++i) pad[i] = static_cast<uint8_t>(k[i] ^ 0x5C);
  {
    Hash h(sha1);
    h.update(pad, 64);
    // Uses digest_len rather than sizeof inner, since MD5 fills only 16 of the 20 bytes and the
    // rest are uninitialised.
    h.update(inner, digest_len);
    // out is first written here, after key and data have been read to the end, so it may overlap
    // either.
    h.final(out);
  }
  wipe(k, sizeof k);
  wipe(pad, sizeof pad);
  wipe(inner, sizeof inner);
  return 0;
}

uint32_t wlan_sec_cal_keymic(uint32_t algorithm, const uint8_t* key, const uint8_t* data, uint32_t dataLength,
                             uint8_t mic[16]) {
  WLAN_LOG(WLAN_MODULE_SRM, 2, "+wlan_sec_cal_keymic: algorithm=%d", static_cast<int>(algorithm));
  // Room for a full SHA-1 result; writing it straight to mic would run 4 bytes past its end.
  uint8_t digest[20];
  const uint32_t rc = wlan_sec_hmac(algorithm, key, 16, data, dataLength, digest);
  if (rc == 0) std::memcpy(mic, digest, 16);
  wipe(digest, sizeof digest);
  return rc;
}

namespace {
uint8_t gArc4State[256];
}

uint32_t wlan_sec_arc4(uint32_t, const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                       uint8_t* out) {
  uint8_t* s = gArc4State;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  // An empty key skips the mixing, as i % keyLength would divide by zero, and leaves the identity
  // permutation in place.
  if (keyLength) {
    uint8_t j = 0;
    for (uint32_t i = 0; i < 256; ++i) {
      // The key repeats as needed: with 5 bytes, i = 5 uses key[0] again. The cast keeps j modulo
      // 256.
      j = static_cast<uint8_t>(j + s[i] + key[i % keyLength]);
      const uint8_t t = s[i];
      s[i] = s[j];
      s[j] = t;
    }
  }
  uint8_t i = 0, j = 0;
  // i and j are captured by reference, so the dropped prefix and the output loop draw on one
  // continuous keystream.
  auto next = [&]() {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    const uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
    return s[static_cast<uint8_t>(s[i] + s[j])];
  };
  for (int n = 0; n < 256; ++n) (void)next();
  for (uint32_t n = 0; n < length; ++n) out[n] = static_cast<uint8_t>(in[n] ^ next());
  // The state is derived from the key: leave nothing of it behind.
  wipe(s, sizeof gArc4State);
  return 0;
}

uint32_t wlan_sec_aes_unwrap(uint32_t enable, const uint8_t kek[16], const uint8_t* in, uint32_t length, uint8_t* out) {
  if (!enable) return 1;
  // 136 bytes are the 8-byte integrity block plus the 128 that r can hold; 24 leaves the two data
  // blocks that the key wrap needs at least.
  if (length % 8 != 0 || length < 24 || length > 136) return 1;
  const uint32_t n = length / 8 - 1;
  uint8_t a[8], r[128], b[16];
  std::memcpy(a, in, 8);
  std::memcpy(r, in + 8, 8 * n);
  tWlanAes128Key k;
  WLAN_Crypto_Aes128SetKey(kek, &k);
  // Runs the wrap backwards, so the step number t counts down from 6n to 1. For 24 input bytes n
  // is 2: t starts at 2 * 5 + 2 = 12 and ends at 1.
  for (int j = 5; j >= 0; --j) {
    for (uint32_t i = n; i >= 1; --i) {
      const uint32_t t = n * static_cast<uint32_t>(j) + i;
      std::memcpy(b, a, 8);
      // t is XORed in big-endian order into the integrity half. With n at most 16 it never exceeds
      // 96, so only b[7] really changes.
      b[4] ^= static_cast<uint8_t>(t >> 24);
      b[5] ^= static_cast<uint8_t>(t >> 16);
      b[6] ^= static_cast<uint8_t>(t >> 8);
      b[7] ^= static_cast<uint8_t>(t);
      std::memcpy(b + 8, r + 8 * (i - 1), 8);
      WLAN_Crypto_Aes128Decrypt(&k, b, b);
      std::memcpy(a, b, 8);
      std::memcpy(r + 8 * (i - 1), b + 8, 8);
    }
  }
  bool ok = true;
  for (uint8_t v : a) ok = ok && v == 0xA6;
  // in was copied to a and r before the first round, so out may be the same buffer.
  if (ok) std::memcpy(out, r, 8 * n);
  wipe(&k, sizeof k);
  wipe(r, sizeof r);
  wipe(b, sizeof b);
  return ok ? 0 : 1;
}
