// Reciprocal, quotient, square root and vector length in Q15. The two tables are
// generated from their formulas when the library is compiled.
#include "jvn_math.h"

namespace {

static_assert(__jvn_rcp_tab[1] == 14563 && __jvn_rcp_tab[7] == 8738, "reciprocal seeds");
static_assert(inverseTable[853] == 308 && inverseTable[948] == 276 && inverseTable[1] == 262144,
              "inverse table");

// m is never 0 here.
int32_t LeadingZeros(uint32_t m) { return __builtin_clz(m); }

}  // namespace

extern "C" {

int32_t JVN_Inverse(int32_t x) {
  if (x == 0) return 0x7FFFFFFF;
  const uint32_t m = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  const int32_t z = LeadingZeros(m);
  const int32_t shift = 28 - z;
  const uint32_t index = shift >= 0 ? (m >> shift) & 7u : 0u;
  const int32_t s = static_cast<int32_t>(2 * __jvn_rcp_tab[index]);
  const int32_t e = z - 16;
  int32_t y = e > 0 ? static_cast<int32_t>(static_cast<uint32_t>(s) << e) : (s >> -e);
  for (int step = 0; step < 2; ++step) {
    const int32_t t = static_cast<int32_t>((static_cast<int64_t>(m) * y) >> 15);
    y = static_cast<int32_t>((static_cast<int64_t>(y) * (65536 - static_cast<int64_t>(t))) >> 15);
  }
  return x < 0 ? static_cast<int32_t>(static_cast<uint32_t>(y) ^ 0xFFFFFFFFu) + 1 : y;
}

int32_t JVN_Divide(int32_t a, int32_t b) {
  const int32_t top = b >> 24;
  if (top != 0 && top != -1) {
    a >>= 8;
    b >>= 8;
  }
  return static_cast<int32_t>((static_cast<int64_t>(a) * JVN_Inverse(b)) >> 15);
}

// Restoring square root, two bits at a time, of floor((hi * 2^32 + lo) / 4).
int32_t JVN_SQRT(uint32_t hi, uint32_t lo) {
  if (hi >= (1u << 30)) return 0x7FFFFFFF;
  int64_t r = 0, q = 0;
  const uint32_t first = (hi >> 28) & 3u;
  if (first != 0) r = 1, q = first - 1;
  auto digit = [&](uint32_t pair) {
    q = 4 * q + pair;
    if (q > 4 * r) {
      q = q - 4 * r - 1;
      r = 2 * r + 1;
    } else {
      r = 2 * r;
    }
  };
  for (int32_t shift = 26; shift >= 0; shift -= 2) digit((hi >> shift) & 3u);
  for (int32_t shift = 30; shift >= 2; shift -= 2) digit((lo >> shift) & 3u);
  return static_cast<int32_t>(r);
}

int32_t JVN_LENTH(int32_t x, int32_t y) {
  const uint64_t ax = x < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(x)) : static_cast<uint64_t>(x);
  const uint64_t ay = y < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(y)) : static_cast<uint64_t>(y);
  const uint64_t sum = ax * ax + ay * ay;  // at most 2^63
  const int32_t root = JVN_SQRT(static_cast<uint32_t>(sum >> 32), static_cast<uint32_t>(sum));
  // A length past the Q15 range saturates instead of wrapping negative.
  if (root == 0x7FFFFFFF) return 0x7FFFFFFF;
  return 2 * root;
}

}  // extern "C"
