// AES-128 encryption in the four-table form: each round is sixteen table look-ups
// (SubBytes, ShiftRows and MixColumns folded into Te0-Te3) and four XORs with the
// round key; the last round uses the S-box alone. The tables are built once at
// compile time from the S-box.
#include "wlan_crypto.h"

#include <array>
#include <cstring>

namespace {

// Doubles x in GF(2^8). A bit shifted out at the top is reduced by XOR with 0x1b, and the cast
// drops bit 8: 0x57 gives 0xae, and 0xae gives 0x15c ^ 0x1b, cut to 0x47.
constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Shift-and-add multiplication: a doubles for each bit of b and is XORed in where that bit is set,
// so gmul(0x57, 3) is 0x57 ^ 0xae = 0xf9. Callers pass the small constant as b, which keeps the
// loop to four passes at most.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr std::array<uint8_t, 256> make_sbox() {
  // Multiplicative inverses from the powers of the generator 3 (255 steps, cheap
  // enough for every compiler's constant evaluation), then the affine transform.
  std::array<uint8_t, 256> exp{}, log{}, s{};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp[static_cast<size_t>(i)] = x;
    log[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ xtime(x));  // x * 3
  }
  for (int v = 0; v < 256; ++v) {
    // Since 3^255 is 1, the inverse of 3^n is 3^(255 - n). The modulo matters for v = 1: its log
    // is 0, and exp[255] is never filled. Zero has no inverse and maps to 0.
    const uint8_t inv = v ? exp[static_cast<size_t>((255 - log[static_cast<size_t>(v)]) % 255)] : 0;
    uint8_t b = inv, r = 0x63;
    // XORs the inverse and its four left rotations into 0x63. For v = 1 that is 0x1f ^ 0x63 =
    // 0x7c.
    for (int i = 0; i < 5; ++i) {
      r ^= b;
      b = static_cast<uint8_t>(b << 1 | b >> 7);
    }
    s[static_cast<size_t>(v)] = r;
  }
  return s;
}

constexpr std::array<uint8_t, 256> kSbox = make_sbox();

constexpr std::array<uint8_t, 256> make_inv_sbox() {
  std::array<uint8_t, 256> inv{};
  // The S-box is a permutation, so this loop fills each entry exactly once.
  for (int v = 0; v < 256; ++v) inv[kSbox[static_cast<size_t>(v)]] = static_cast<uint8_t>(v);
  return inv;
}

constexpr std::array<uint8_t, 256> kInvSbox = make_inv_sbox();

constexpr uint32_t ror8(uint32_t v) { return v >> 8 | v << 24; }

struct Tables {
  std::array<uint32_t, 256> te[4];
};

constexpr Tables make_tables() {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = kSbox[static_cast<size_t>(x)];
    // One output column of MixColumns for a row 0 byte, top row in the high byte: 2s, s, s, 3s.
    // For x = 0, s is 0x63 and w is 0xc66363a5; the tables for rows 1 to 3 hold it rotated right
    // by one to three bytes.
    const uint32_t w = static_cast<uint32_t>(gmul(s, 2)) << 24 | static_cast<uint32_t>(s) << 16 |
                       static_cast<uint32_t>(s) << 8 | gmul(s, 3);
    t.te[0][static_cast<size_t>(x)] = w;
    t.te[1][static_cast<size_t>(x)] = ror8(w);
    t.te[2][static_cast<size_t>(x)] = ror8(ror8(w));
    t.te[3][static_cast<size_t>(x)] = ror8(ror8(ror8(w)));
  }
  return t;
}

constexpr Tables kT = make_tables();

uint32_t load_be(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void store_be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t sub_word(uint32_t w) {
  return static_cast<uint32_t>(kSbox[w >> 24]) << 24 | static_cast<uint32_t>(kSbox[w >> 16 & 0xff]) << 16 |
         static_cast<uint32_t>(kSbox[w >> 8 & 0xff]) << 8 | kSbox[w & 0xff];
}

}  // namespace

// Expands the key into 44 big-endian words, four for each of the 11 round keys. Decryption reads
// the same schedule from the end.
void WLAN_Crypto_Aes128SetKey(const uint8_t key[16], tWlanAes128Key* out) {
  uint32_t* rk = out->rk;
  for (int i = 0; i < 4; ++i) rk[i] = load_be(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = 4; i < 44; ++i) {
    uint32_t t = rk[i - 1];
    if (i % 4 == 0) {
      // Every fourth word is rotated left one byte and substituted before the round constant
      // enters its top byte. The constant doubles in the field, so after 0x80 (i = 32) come 0x1b
      // and 0x36.
      t = sub_word(t << 8 | t >> 24) ^ static_cast<uint32_t>(rcon) << 24;
      rcon = xtime(rcon);
    }
    rk[i] = rk[i - 4] ^ t;
  }
}

// in and out may be the same buffer, because the whole block is loaded before the first store;
// WLAN_Crypto_CmacSubkey relies on this.
void WLAN_Crypto_Aes128Encrypt(const tWlanAes128Key* key, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* rk = key->rk;
  uint32_t s0 = load_be(in) ^ rk[0], s1 = load_be(in + 4) ^ rk[1], s2 = load_be(in + 8) ^ rk[2],
           s3 = load_be(in + 12) ^ rk[3];
  for (int round = 1; round < 10; ++round) {
    rk += 4;
    // ShiftRows is in the choice of words: row r of column c comes from column (c + r) % 4. The
    // new words go to temporaries because each one needs all four old ones.
    const uint32_t t0 = kT.te[0][s0 >> 24] ^ kT.te[1][s1 >> 16 & 0xff] ^ kT.te[2][s2 >> 8 & 0xff] ^ kT.te[3][s3 & 0xff] ^ rk[0];
    const uint32_t t1 = kT.te[0][s1 >> 24] ^ kT.te[1][s2 >> 16 & 0xff] ^ kT.te[2][s3 >> 8 & 0xff] ^ kT.te[3][s0 & 0xff] ^ rk[1];
    const uint32_t t2 = kT.te[0][s2 >> 24] ^ kT.te[1][s3 >> 16 & 0xff] ^ kT.te[2][s0 >> 8 & 0xff] ^ kT.te[3][s1 & 0xff] ^ rk[2];
    const uint32_t t3 = kT.te[0][s3 >> 24] ^ kT.te[1][s0 >> 16 & 0xff] ^ kT.te[2][s1 >> 8 & 0xff] ^ kT.te[3][s2 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return (static_cast<uint32_t>(kSbox[a >> 24]) << 24 | static_cast<uint32_t>(kSbox[b >> 16 & 0xff]) << 16 |
            static_cast<uint32_t>(kSbox[c >> 8 & 0xff]) << 8 | kSbox[d & 0xff]) ^
           k;
  };
  store_be(out, last(s0, s1, s2, s3, rk[0]));
  store_be(out + 4, last(s1, s2, s3, s0, rk[1]));
  store_be(out + 8, last(s2, s3, s0, s1, rk[2]));
  store_be(out + 12, last(s3, s0, s1, s2, rk[3]));
}

void WLAN_Crypto_Aes128Decrypt(const tWlanAes128Key* key, const uint8_t in[16], uint8_t out[16]) {
  // The state as 16 bytes in column order: byte 4c + r is row r of column c.
  uint8_t s[16];
  // Round keys are words with row 0 in the high byte, hence the shifts from 24 down to 0.
  auto add_round_key = [&](int round) {
    for (int c = 0; c < 4; ++c) {
      const uint32_t w = key->rk[4 * round + c];
      s[4 * c] ^= static_cast<uint8_t>(w >> 24);
      s[4 * c + 1] ^= static_cast<uint8_t>(w >> 16);
      s[4 * c + 2] ^= static_cast<uint8_t>(w >> 8);
      s[4 * c + 3] ^= static_cast<uint8_t>(w);
    }
  };
  // Row r moves right by r columns, so the row 1 byte of column 3 lands in column 0. The copy t
  // keeps bytes from being overwritten before they are read.
  auto inv_shift_sub = [&]() {
    uint8_t t[16];
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) t[4 * ((c + r) % 4) + r] = kInvSbox[s[4 * c + r]];
    std::memcpy(s, t, sizeof s);
  };
  std::memcpy(s, in, sizeof s);
  add_round_key(10);
  for (int round = 9; round >= 1; --round) {
    inv_shift_sub();
    add_round_key(round);
    // Inverse MixColumns comes after the round key is added, which lets the encryption schedule be
    // used unchanged. The column is copied first because it is rewritten in place.
    for (int c = 0; c < 4; ++c) {
      const uint8_t a0 = s[4 * c], a1 = s[4 * c + 1], a2 = s[4 * c + 2], a3 = s[4 * c + 3];
      s[4 * c] = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
      s[4 * c + 1] = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
      s[4 * c + 2] = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
      s[4 * c + 3] = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
    }
  }
  // The last step has no inverse MixColumns, matching the final encryption round, which does no
  // MixColumns.
  inv_shift_sub();
  add_round_key(0);
  std::memcpy(out, s, sizeof s);
  volatile uint8_t* wipe = s;
  for (size_t i = 0; i < sizeof s; ++i) wipe[i] = 0;
}

// Derives the first CMAC subkey by encrypting a zero block and doubling the result in GF(2^128).
// Returns 1 with out untouched on a null pointer, a key length other than 16 or an output shorter
// than 16; otherwise writes exactly 16 bytes and returns 0.
uint32_t WLAN_Crypto_CmacSubkey(const uint8_t* key, uint32_t keyLength, uint8_t* out, uint32_t outLength) {
  if (!key || !out || keyLength != 16 || outLength < 16) return 1;
  tWlanAes128Key k;
  WLAN_Crypto_Aes128SetKey(key, &k);
  uint8_t l[16] = {};
  WLAN_Crypto_Aes128Encrypt(&k, l, l);
  const bool msb = (l[0] & 0x80) != 0;
  // Shifts the block left one bit, each byte taking the top bit of the next: 0x01, 0x80 gives 0x03
  // first.
  for (int i = 0; i < 15; ++i) out[i] = static_cast<uint8_t>(l[i] << 1 | l[i + 1] >> 7);
  // The bit lost from the top of the block is folded back as 0x87. The shift binds tighter than
  // the XOR, so a last byte of 0x80 with msb set becomes 0x87.
  out[15] = static_cast<uint8_t>(l[15] << 1 ^ (msb ? 0x87 : 0));
  // The expanded key and L are key material: leave nothing of them on the stack.
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&k);
  for (size_t i = 0; i < sizeof k; ++i) wipe[i] = 0;
  std::memset(l, 0, sizeof l);
  return 0;
}
