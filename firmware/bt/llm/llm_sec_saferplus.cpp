// SAFER+ (Ar and Ar') with the legacy key functions E1, E3, E21, E22 built on it. Byte arrays are
// taken as the link manager holds them and indexed from byte 0. The cipher's
// tables are computed by the compiler from their defining formulas.
#include <array>
#include <cstring>

#include "bt_dbg.h"
#include "llm_sec.h"

namespace {

// e(x) = 45^x mod 257 (256 read as 0) and its inverse l.
struct ExpLog {
  std::array<uint8_t, 256> e{}, l{};
  constexpr ExpLog() {
    uint32_t v = 1;
    for (uint32_t x = 0; x < 256; ++x) {
      e[x] = static_cast<uint8_t>(v & 0xFF);
      l[v & 0xFF] = static_cast<uint8_t>(x);
      v = v * 45 % 257;
    }
  }
};
constexpr ExpLog kExpLog;
static_assert(kExpLog.e[0] == 1 && kExpLog.e[128] == 0 && kExpLog.l[0] == 128 && kExpLog.e[1] == 45);

// Bias vectors B_p[i] = e(e(17p + i + 1)), p = 2 .. 17.
struct Bias {
  uint8_t b[18][16] = {};
  constexpr Bias() {
    for (uint32_t p = 2; p <= 17; ++p)
      for (uint32_t i = 0; i < 16; ++i) b[p][i] = kExpLog.e[kExpLog.e[(17 * p + i + 1) & 0xFF]];
  }
};
constexpr Bias kBias;

// The linear layer: four pseudo-Hadamard levels with the Armenian shuffle between
// them, taken as one 16 x 16 matrix (out[j] = sum_i M[i][j] in[i] mod 256) built by
// running the levels on the unit vectors.
constexpr uint8_t kShuffle[16] = {8, 11, 12, 15, 2, 1, 6, 5, 10, 9, 14, 13, 0, 7, 4, 3};
struct Linear {
  uint8_t m[16][16] = {};
  static constexpr void pht(uint8_t* v) {
    for (int j = 0; j < 16; j += 2) {
      uint8_t a = v[j], b = v[j + 1];
      v[j] = static_cast<uint8_t>(2 * a + b);
      v[j + 1] = static_cast<uint8_t>(a + b);
    }
  }
  static constexpr void shuffle(uint8_t* v) {
    uint8_t t[16] = {};
    for (int j = 0; j < 16; ++j) t[j] = v[kShuffle[j]];
    for (int j = 0; j < 16; ++j) v[j] = t[j];
  }
  constexpr Linear() {
    for (int i = 0; i < 16; ++i) {
      uint8_t v[16] = {};
      v[i] = 1;
      pht(v);
      for (int level = 1; level < 4; ++level) {
        shuffle(v);
        pht(v);
      }
      for (int j = 0; j < 16; ++j) m[i][j] = v[j];
    }
  }
};
constexpr Linear kLinear;

// Offset constants of the modified key: eight primes below 256.
constexpr uint8_t kOffset[8] = {233, 229, 223, 193, 179, 167, 149, 131};
constexpr bool is_prime(uint32_t v) {
  for (uint32_t d = 2; d * d <= v; ++d)
    if (v % d == 0) return false;
  return v > 1;
}
static_assert(is_prime(kOffset[0]) && is_prime(kOffset[1]) && is_prime(kOffset[2]) && is_prime(kOffset[3]) &&
              is_prime(kOffset[4]) && is_prime(kOffset[5]) && is_prime(kOffset[6]) && is_prime(kOffset[7]));

// XOR at positions 0 and 3 of every four bytes and add at 1 and 2, or the reverse.
void mix_xor_first(uint8_t* s, const uint8_t* k) {
  for (int i = 0; i < 16; ++i) s[i] = (i & 3) == 0 || (i & 3) == 3 ? s[i] ^ k[i] : static_cast<uint8_t>(s[i] + k[i]);
}
void mix_add_first(uint8_t* s, const uint8_t* k) {
  for (int i = 0; i < 16; ++i) s[i] = (i & 3) == 0 || (i & 3) == 3 ? static_cast<uint8_t>(s[i] + k[i]) : s[i] ^ k[i];
}

void wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

}  // namespace

void LLM_saferLinearLayer(uint8_t s[16]) {
  uint8_t out[16];
  for (int j = 0; j < 16; ++j) {
    uint32_t acc = 0;
    for (int i = 0; i < 16; ++i) acc += uint32_t{kLinear.m[i][j]} * s[i];
    out[j] = static_cast<uint8_t>(acc);
  }
  std::memcpy(s, out, 16);
}

void LLM_saferKeyInit(LLM_SaferKeyState* ks, const uint8_t key[16]) {
  std::memcpy(ks->key, key, 16);
  std::memcpy(ks->reg, key, 16);
  ks->reg[16] = 0;
  for (int i = 0; i < 16; ++i) ks->reg[16] ^= key[i];
  ks->bias_index = 1;
  ks->round_key = 1;
}

void LLM_saferRotateKey(LLM_SaferKeyState* ks) {
  for (uint8_t& b : ks->reg) b = static_cast<uint8_t>(b << 3 | b >> 5);
}

// K_p for p = 2 .. 17 in turn.
void LLM_saferNextKey(LLM_SaferKeyState* ks) {
  LLM_saferRotateKey(ks);
  uint32_t p = ++ks->round_key;
  ks->bias_index = static_cast<uint8_t>(p);
  for (uint32_t i = 0; i < 16; ++i) ks->key[i] = static_cast<uint8_t>(ks->reg[(p - 1 + i) % 17] + kBias.b[p][i]);
}

void LLM_saferEncrypt(bool ar_prime, const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  LLM_SaferKeyState ks;
  LLM_saferKeyInit(&ks, key);
  uint8_t s[16];
  std::memcpy(s, in, 16);
  for (int round = 1; round <= 8; ++round) {
    if (ar_prime && round == 3) mix_xor_first(s, in);
    mix_xor_first(s, ks.key);
    for (int i = 0; i < 16; ++i) s[i] = (i & 3) == 0 || (i & 3) == 3 ? kExpLog.e[s[i]] : kExpLog.l[s[i]];
    LLM_saferNextKey(&ks);
    mix_add_first(s, ks.key);
    LLM_saferLinearLayer(s);
    LLM_saferNextKey(&ks);
  }
  mix_xor_first(s, ks.key);
  std::memcpy(out, s, 16);
  wipe(&ks, sizeof ks);
  wipe(s, sizeof s);
}

void LLM_saferAr(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) { LLM_saferEncrypt(false, key, in, out); }
void LLM_saferArPrime(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  LLM_saferEncrypt(true, key, in, out);
}

void LLM_saferOffsetKey(const uint8_t key[16], uint8_t out[16]) {
  for (int i = 0; i < 8; ++i) {
    bool even = (i & 1) == 0;
    out[i] = even ? static_cast<uint8_t>(key[i] + kOffset[i]) : key[i] ^ kOffset[i];
    out[8 + i] = even ? key[8 + i] ^ kOffset[i] : static_cast<uint8_t>(key[8 + i] + kOffset[i]);
  }
}

void LLM_hashE(const uint8_t key[16], const uint8_t i1[16], const uint8_t* i2, uint32_t i2_len, uint8_t out[16]) {
  uint8_t t[16], k2[16];
  LLM_saferAr(key, i1, t);
  for (uint32_t i = 0; i < 16; ++i) t[i] = static_cast<uint8_t>((t[i] ^ i1[i]) + i2[i % i2_len]);
  LLM_saferOffsetKey(key, k2);
  LLM_saferArPrime(k2, t, out);
  wipe(t, sizeof t);
  wipe(k2, sizeof k2);
}

void LLM_E1(const uint8_t key[16], const uint8_t rand[16], const uint8_t bd_addr[6], uint8_t out[16]) {
  LLM_hashE(key, rand, bd_addr, 6, out);
}
void LLM_E3(const uint8_t key[16], const uint8_t en_rand[16], const uint8_t cof[12], uint8_t out[16]) {
  LLM_hashE(key, en_rand, cof, 12, out);
}

void LLM_E21(const uint8_t rand[16], const uint8_t bd_addr[6], uint8_t out[16]) {
  uint8_t x[16], y[16];
  std::memcpy(x, rand, 16);
  x[15] ^= 6;
  for (int i = 0; i < 16; ++i) y[i] = bd_addr[i % 6];
  LLM_saferArPrime(x, y, out);
  wipe(x, sizeof x);
}

void LLM_E22(const uint8_t* pin, const uint8_t rand[16], uint32_t pin_len, const uint8_t bd_addr[6], uint8_t out[16]) {
  if (pin_len > 16) {
    PFAL_DBG_Fault("llm_auenkey", 1031);
    std::memset(out, 0, 16);
    return;
  }
  uint8_t ext[16], x[16], y[16];
  uint32_t take = 16 - pin_len < 6 ? 16 - pin_len : 6;
  if (pin_len) std::memcpy(ext, pin, pin_len);  // an empty PIN may come without a buffer
  std::memcpy(ext + pin_len, bd_addr, take);
  uint32_t l = pin_len + take;
  for (uint32_t i = 0; i < 16; ++i) x[i] = ext[i % l];
  std::memcpy(y, rand, 16);
  y[15] ^= static_cast<uint8_t>(l);
  LLM_saferArPrime(x, y, out);
  wipe(ext, sizeof ext);
  wipe(x, sizeof x);
}

void LLM_SP_xorBytes(uint8_t* out, uint32_t len, const uint8_t* a, const uint8_t* b) {
  for (uint32_t i = 0; i < len; ++i) out[i] = a[i] ^ b[i];
}
