// An independent model of the RDS block code for the tests and the benchmark:
// the parity-check matrix from the generator polynomial
// g(x) = x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1, the offset words as the
// standard lists them, and the rate of wrong blocks a decoder accepts as good
// when every bit errs independently. Nothing here calls the chip model.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace rds_ref {

constexpr uint16_t kOffsetA = 0x0FC, kOffsetB = 0x198, kOffsetC = 0x168, kOffsetCp = 0x350, kOffsetD = 0x1B4;

// Row i of the parity-check matrix is the syndrome of bit i of the 26-bit word
// (bit 25 sent first): x^i mod g(x), by repeated multiplication by x.
inline const std::array<uint16_t, 26>& parity_check() {
  static const std::array<uint16_t, 26> rows = [] {
    std::array<uint16_t, 26> h{};
    uint32_t r = 1;
    for (int i = 0; i < 26; ++i) {
      h[i] = static_cast<uint16_t>(r);
      r <<= 1;
      if (r & 0x400) r ^= 0x5B9;  // x^10 = x^8 + x^7 + x^5 + x^4 + x^3 + 1
    }
    return h;
  }();
  return rows;
}

inline uint16_t syndrome(uint32_t word) {
  uint16_t s = 0;
  for (int i = 0; i < 26; ++i)
    if (word >> i & 1) s ^= parity_check()[i];
  return s;
}

// The error patterns of exactly `weight` wrong bits whose syndrome is in `set`,
// counted over all C(26, weight) patterns.
inline uint64_t patterns_into(int weight, const std::set<uint16_t>& set, int from = 0, uint16_t s = 0) {
  if (weight == 0) return set.count(s);
  uint64_t n = 0;
  for (int i = from; i <= 26 - weight; ++i) n += patterns_into(weight - 1, set, i + 1, s ^ parity_check()[i]);
  return n;
}

inline double binomial(int n, int k) {
  double c = 1;
  for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

// The probability that a block with independent bit errors at `ber` has an
// error pattern of at least `min_weight` bits that lands on one of `set`'s
// syndromes (syndrome of the error pattern, so the offset is taken out): exact
// to weight 7, each heavier pattern counted as landing with |set| / 1024.
inline double landing_rate(double ber, const std::set<uint16_t>& set, int min_weight) {
  double rate = 0, rest = 1;
  for (int w = 0; w <= 7; ++w) {
    double pw = binomial(26, w) * std::pow(ber, w) * std::pow(1 - ber, 26 - w);
    rest -= pw;
    if (w >= min_weight) rate += pw * static_cast<double>(patterns_into(w, set)) / binomial(26, w);
  }
  return rate + rest * static_cast<double>(set.size()) / 1024.0;
}

// Blocks at 1187.5 bit/s in `minutes`.
inline double blocks_in(double minutes) { return minutes * 60 * 1187.5 / 26; }

// The wrong blocks accepted as good per block of a synchronised stream when
// only clean blocks are good: a wrong block passes when its error pattern is a
// codeword, and a block C also when it turns C into C' (the decoder takes
// both).
inline double wrong_good_per_block(double ber) {
  const std::set<uint16_t> codeword = {0}, c_or_cp = {0, kOffsetC ^ kOffsetCp};
  return 0.75 * landing_rate(ber, codeword, 1) + 0.25 * landing_rate(ber, c_or_cp, 1);
}

}  // namespace rds_ref
