// An independent model of the RDS block code for the tests and the benchmark:
// the parity-check matrix from the generator polynomial
// g(x) = x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1, the offset words as the
// standard lists them, and the exact posterior of a block received with soft
// decisions. Nothing here calls the chip model.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// Blocks at 1187.5 bit/s in `minutes`.
inline double blocks_in(double minutes) { return minutes * 60 * 1187.5 / 26; }

}  // namespace rds_ref

namespace rds_ref {

// The exact posterior of a soft-decision block: every one of the 65536 blocks
// under each offset the decoder may take, weighed by its likelihood
// e^-(the reliabilities of the received decisions it overturns);
// `reliability[i]` belongs to bit i of `word`.
struct Posterior {
  uint16_t info = 0, offset = 0;  // the likeliest block and its offset word
  // The probability that the block `info` under `offset` is not the one sent.
  double wrong(uint16_t info_of, uint16_t offset_of) const {
    for (size_t k = 0; k < offsets.size(); ++k)
      if (offsets[k] == offset_of) {
        const double mine = weight[k * 65536 + info_of];
        return std::max(total - mine, 0.0) / total;
      }
    return 1;
  }
  std::vector<uint16_t> offsets;
  std::vector<double> weight;  // relative to the likeliest block's 1
  double total = 0;
};
inline Posterior posterior(uint32_t word, const float* reliability, const std::vector<uint16_t>& offsets) {
  static const std::vector<uint32_t> codewords = [] {
    std::vector<uint32_t> c(65536);
    for (uint32_t info = 0; info < 65536; ++info) c[info] = info << 10 | syndrome(info << 10);
    return c;
  }();
  // The cost of any difference from the decisions, by its low and high 13 bits.
  std::vector<double> low(8192), high(8192);
  for (uint32_t d = 0; d < 8192; ++d)
    for (int i = 0; i < 13; ++i)
      if (d >> i & 1) low[d] += reliability[i], high[d] += reliability[13 + i];
  Posterior p;
  p.offsets = offsets;
  p.weight.resize(65536 * offsets.size());
  double best = 1e300;
  for (size_t k = 0; k < offsets.size(); ++k)
    for (uint32_t info = 0; info < 65536; ++info) {
      const uint32_t d = codewords[info] ^ offsets[k] ^ word;
      const double c = low[d & 0x1FFF] + high[d >> 13];
      p.weight[k * 65536 + info] = c;
      if (c < best) best = c, p.info = static_cast<uint16_t>(info), p.offset = offsets[k];
    }
  for (double& w : p.weight) p.total += w = std::exp(best - w);
  return p;
}

}  // namespace rds_ref
