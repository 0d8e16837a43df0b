// The encryption key size reduction Kc' = g2(L) x (Kc mod g1(L)) over GF(2): the
// remainder by long division and the product by a bit-serial multiplier, with the
// table of reduction polynomials (built and degree-checked by the compiler).
#include <cstring>

#include "llm_sec.h"

namespace {

bool bit_of(const uint8_t* a, int n) { return a[n / 8] >> (n % 8) & 1; }

void wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// The reduction polynomials g1(L) (degree 8L) and g2(L) of the Bluetooth key
// size reduction, written most significant digit first as published; a row is
// stored as 33 bytes, g1 in bytes 0-16 and g2 in bytes 17-32, least significant
// byte first.
struct PolyText {
  const char* g1;
  const char* g2;
  int16_t g2_degree;
};
constexpr PolyText kPolys[16] = {
    {"11d", "00e275a0abd218d4cf928b9bbf6cb08f", 119},
    {"1003f", "0001e3f63d7659b37f18c258cff6efef", 112},
    {"10000db", "000001bef66c6c3ab1030a5a1919808b", 104},
    {"1000000af", "000000016ab89969de17467fd3736ad9", 96},
    {"10000000039", "000000000163063291da50ec55715247", 88},
    {"1000000000291", "000000000000" "2c9352aa6cc054468311", 77},
    {"100000000000095", "00000000000000b3f7fffce279f3a073", 71},
    {"1000000000000001b", "a1ab815bc7ec8025", 63},
    {"1000000000000000609", "0002c98011d8b04d", 49},
    {"100000000000000000215", "0000058e24f9a4bb", 42},
    {"1000000000000000000013b", "0000000ca76024d7", 35},
    {"10000000000000000000000dd", "000000001c9c26b9", 28},
    {"10000000000000000000000049d", "000000000026d9e3", 21},
    {"1000000000000000000000000014f", "0000000000004377", 14},
    {"10000000000000000000000000000e7", "0000000000000089", 7},
    {"100000000000000000000000000000000", "1", 0},
};

constexpr size_t text_length(const char* t) {
  size_t n = 0;
  while (t[n]) ++n;
  return n;
}
constexpr void parse_into(uint8_t* out, const char* hex) {
  const size_t n = text_length(hex);
  for (size_t i = 0; i < n; ++i) {
    char c = hex[n - 1 - i];
    uint8_t v = static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    out[i / 2] = static_cast<uint8_t>(out[i / 2] | v << (4 * (i % 2)));
  }
}
constexpr int degree_of(const uint8_t* p, int bytes) {
  for (int n = 8 * bytes - 1; n >= 0; --n)
    if (p[n / 8] >> (n % 8) & 1) return n;
  return -1;
}
struct PolyTable {
  uint8_t row[16][33] = {};
  int16_t g2_degree[16] = {};
  constexpr PolyTable() {
    for (int l = 0; l < 16; ++l) {
      parse_into(row[l], kPolys[l].g1);
      parse_into(row[l] + 17, kPolys[l].g2);
      g2_degree[l] = kPolys[l].g2_degree;
    }
  }
};
constexpr PolyTable kReduction;
constexpr bool degrees_hold() {
  for (int l = 0; l < 16; ++l) {
    if (degree_of(kReduction.row[l], 17) != 8 * (l + 1)) return false;
    if (degree_of(kReduction.row[l] + 17, 16) != kReduction.g2_degree[l]) return false;
    // The product of an 8L - 1 degree remainder and g2 stays within 128 bits.
    if (8 * (l + 1) - 1 + kReduction.g2_degree[l] > 127) return false;
  }
  return true;
}
static_assert(degrees_hold(), "deg g1(L) = 8L and deg g2(L) as tabled");

}  // namespace

void LLM_gf2ShiftLeft(uint8_t* a, uint32_t bytes) {
  for (uint32_t i = bytes; i-- > 0;) a[i] = static_cast<uint8_t>(a[i] << 1 | (i ? a[i - 1] >> 7 : 0));
}
void LLM_gf2ShiftRight(uint8_t* a, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) a[i] = static_cast<uint8_t>(a[i] >> 1 | (i + 1 < bytes ? a[i + 1] << 7 : 0));
}

void LLM_gf2Remainder(const uint8_t a[16], int a_degree, const LLM_Gf2Poly* divisor, uint8_t out[16]) {
  uint8_t r[17] = {}, d[17] = {};
  std::memcpy(r, a, 16);
  const int dd = divisor->degree;
  if (dd > a_degree) {
    std::memcpy(out, r, 16);
    return;
  }
  // The divisor, bytes above its degree cleared, shifted up to the top of a.
  for (int n = 0; n <= dd; ++n)
    if (bit_of(divisor->c, n)) d[(n + a_degree - dd) / 8] |= static_cast<uint8_t>(1 << ((n + a_degree - dd) % 8));
  for (int top = a_degree; top >= dd; --top) {
    if (bit_of(r, top)) LLM_SP_xorBytes(r, 17, r, d);
    LLM_gf2ShiftRight(d, 17);
  }
  std::memcpy(out, r, 16);
}

// One bit-serial step: XOR g into the register when the input bit is set, emit the
// register's low bit, shift the register down.
bool LLM_gf2MultiplyStep(uint8_t reg[17], const uint8_t g[17], bool in) {
  if (in) LLM_SP_xorBytes(reg, 17, reg, g);
  bool outbit = reg[0] & 1;
  LLM_gf2ShiftRight(reg, 17);
  return outbit;
}

void LLM_gf2Multiply(const LLM_Gf2Poly* a, const LLM_Gf2Poly* b, uint8_t out[16]) {
  std::memset(out, 0, 16);
  if (a->degree < 0 || b->degree < 0) return;
  uint8_t reg[17] = {}, g[17] = {};
  for (int n = 0; n <= b->degree; ++n)
    if (bit_of(b->c, n)) g[n / 8] |= static_cast<uint8_t>(1 << (n % 8));
  const int steps = a->degree + b->degree + 2;
  for (int t = 0; t < steps && t < 128; ++t) {
    bool in = t <= a->degree && bit_of(a->c, t);
    if (LLM_gf2MultiplyStep(reg, g, in)) out[t / 8] |= static_cast<uint8_t>(1 << (t % 8));
  }
}

void LLM_keySizePolynomials(uint32_t l, LLM_Gf2Poly* g1, LLM_Gf2Poly* g2) {
  if (l < 1) l = 1;
  if (l > 16) l = 16;
  *g1 = {};
  *g2 = {};
  std::memcpy(g1->c, kReduction.row[l - 1], 17);
  std::memcpy(g2->c, kReduction.row[l - 1] + 17, 16);
  g1->degree = static_cast<int16_t>(8 * l);
  g2->degree = kReduction.g2_degree[l - 1];
}

void LLM_reduceKeySize(const uint8_t kc[16], uint32_t l, uint8_t out[16]) {
  LLM_Gf2Poly g1, g2;
  LLM_keySizePolynomials(l, &g1, &g2);
  LLM_reduceKeySizeWith(kc, l, &g1, &g2, out);
}

void LLM_reduceKeySizeWith(const uint8_t kc[16], uint32_t l, const LLM_Gf2Poly* g1, const LLM_Gf2Poly* g2,
                           uint8_t out[16]) {
  if (l >= 16) {
    std::memcpy(out, kc, 16);
    return;
  }
  LLM_Gf2Poly rem = {};
  LLM_gf2Remainder(kc, 127, g1, rem.c);
  rem.degree = static_cast<int16_t>(8 * l - 1);
  LLM_gf2Multiply(&rem, g2, out);
  wipe(&rem, sizeof rem);
}
