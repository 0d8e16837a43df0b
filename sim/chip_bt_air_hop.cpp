#include "chip_bt_air_hop.h"

namespace sim::btair {

namespace {

uint32_t bits(uint32_t v, unsigned hi, unsigned lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

// Bits of `v` at the listed positions, the first listed as the most significant.
template <unsigned N>
uint32_t pick(uint32_t v, const unsigned (&at)[N]) {
  uint32_t out = 0;
  for (unsigned i = 0; i < N; ++i) out = out << 1 | ((v >> at[i]) & 1);
  return out;
}

// The butterfly network: control bit k exchanges the pair of stage k, the
// highest control bit's stage first.
uint32_t butterfly(uint32_t z, uint32_t control) {
  static const uint8_t kPair[14][2] = {{0, 1}, {2, 3}, {1, 2}, {3, 4}, {0, 4}, {1, 3}, {0, 2},
                                       {3, 4}, {1, 4}, {0, 3}, {2, 4}, {1, 3}, {0, 3}, {1, 2}};
  for (int k = 13; k >= 0; --k) {
    if (!((control >> k) & 1)) continue;
    const uint32_t a = (z >> kPair[k][0]) & 1, b = (z >> kPair[k][1]) & 1;
    if (a != b) z ^= (1u << kPair[k][0]) | (1u << kPair[k][1]);
  }
  return z;
}

struct Kernel {
  uint32_t x, y1, a, b, c, d, e, clk27_7;
};

Kernel inputs(uint32_t address, uint32_t clock) {
  static const unsigned kC[] = {8, 6, 4, 2, 0};
  static const unsigned kE[] = {13, 11, 9, 7, 5, 3, 1};
  Kernel k;
  k.x = bits(clock, 6, 2);
  k.y1 = bits(clock, 1, 1);
  k.a = bits(address, 27, 23) ^ bits(clock, 25, 21);
  k.b = bits(address, 22, 19);
  k.c = pick(address, kC) ^ bits(clock, 20, 16);
  k.d = bits(address, 18, 10) ^ bits(clock, 15, 7);
  k.e = pick(address, kE);
  k.clk27_7 = bits(clock, 27, 7);
  return k;
}

// The permuted phase of the slot before the final addition: C (inverted in the
// slave's half) controls the last five stages, D the first nine.
uint32_t permuted(const Kernel& k) {
  const uint32_t z = ((k.x + k.a) & 0x1F) ^ k.b;
  const uint32_t control = (k.c ^ (k.y1 ? 0x1F : 0)) << 9 | k.d;
  return butterfly(z, control);
}

// Output index 0-78 of the basic system to channel: even channels, then odd.
uint8_t bank(uint32_t index) { return static_cast<uint8_t>(index < 40 ? 2 * index : 2 * (index - 40) + 1); }

bool used(const uint8_t* map, uint32_t c) { return (map[c / 8] >> (c % 8)) & 1; }

}  // namespace

uint32_t hop_address(uint64_t bd_addr) { return static_cast<uint32_t>(bd_addr & 0x0FFFFFFF); }

uint8_t hop_channel(uint32_t address, uint32_t clock, const uint8_t* map) {
  uint8_t used_list[79];
  uint32_t n = 0;
  if (map)
    for (uint32_t c = 0; c < 79; ++c)
      if (used(map, c)) used_list[n++] = static_cast<uint8_t>(c);
  const bool adapted = n > 0;
  // In adapted hopping the slave answers on the channel of the master's slot.
  if (adapted) clock &= ~2u;
  const Kernel k = inputs(address, clock);
  const uint32_t p = permuted(k);
  const uint32_t y2 = 32 * k.y1;
  const uint8_t basic = bank((p + k.e + (16 * k.clk27_7) % 79 + y2) % 79);
  if (!adapted || used(map, basic)) return basic;
  return used_list[(p + k.e + (16 * k.clk27_7) % n + y2) % n];
}

uint8_t train_channel(uint32_t address, uint32_t x, uint32_t y1) {
  Kernel k = inputs(address, 0);
  k.x = x & 0x1F;
  k.y1 = y1 & 1;
  return bank((permuted(k) + k.e + 32 * k.y1) % 79);
}

}  // namespace sim::btair
