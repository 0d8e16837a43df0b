/*
 * Computes which of the 79 channels a device uses from its address and clock. The connection and
 * scan paths each build a set of inputs, which SYS_HopIndex permutes, sums and reduces modulo n;
 * SYS_HopBank then turns the index into a channel. With a channel map, a channel the map excludes
 * is chosen again among the allowed ones. Nothing is stored between calls, so equal inputs give
 * equal channels.
 */
#include "sys_hop.h"

namespace {
uint32_t field(uint32_t v, unsigned hi, unsigned lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }
// Every second address bit from `from` up, `n` of them.
uint32_t alternate(uint32_t a, unsigned from, unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= ((a >> (from + 2 * i)) & 1) << i;
  return v;
}
// Channel 10 is bit 2 of byte 1.
bool used(const uint8_t* map, uint32_t c) { return (map[c / 8] >> (c % 8)) & 1; }
}  // namespace

uint8_t SYS_HopPerm5(uint8_t z, uint16_t control) {
  // The butterfly of each control bit P0..P13; P13 acts first.
  static const uint8_t kFirst[14] = {0, 2, 1, 3, 0, 1, 0, 3, 1, 0, 2, 1, 0, 1};
  static const uint8_t kSecond[14] = {1, 3, 2, 4, 4, 3, 2, 4, 4, 3, 4, 3, 3, 2};
  for (int i = 13; i >= 0; --i) {
    if (!((control >> i) & 1)) continue;
    const uint8_t p = kFirst[i], q = kSecond[i];
    // Swapping two bits changes something only if they differ, and then flipping both is the swap.
    if (((z >> p) ^ (z >> q)) & 1) z = static_cast<uint8_t>(z ^ (1u << p | 1u << q));
  }
  return z & 0x1F;
}

uint8_t SYS_HopIndex(const SYS_HopInputs& in, uint32_t n) {
  // Guards the modulo below.
  if (!n) return 0;
  const uint8_t z = static_cast<uint8_t>((((in.x + in.a) & 0x1F) ^ (in.b & 0x0F)) & 0x1F);
  // c, inverted when y1 is set, fills control bits 9 to 13 and d fills bits 0 to 8.
  const uint16_t control = static_cast<uint16_t>(((in.c ^ (in.y1 ? 0x1F : 0)) & 0x1F) << 9 | (in.d & 0x1FF));
  return static_cast<uint8_t>((SYS_HopPerm5(z, control) + in.e + in.f + in.y2) % n);
}

// Even channels come first: index 39 gives 78, 40 gives 1 and 78 gives 77.
uint8_t SYS_HopBank(uint8_t index) {
  return static_cast<uint8_t>(index < 40 ? 2 * index : 2 * (index - 40) + 1);
}

uint32_t SYS_HopAddress(const uint8_t bd_addr[6]) {
  return (uint32_t{bd_addr[3]} & 0x0F) << 24 | uint32_t{bd_addr[2]} << 16 | uint32_t{bd_addr[1]} << 8 | bd_addr[0];
}

SYS_HopInputs SYS_HopConnectionInputs(uint32_t address, uint32_t clock, uint32_t n) {
  SYS_HopInputs in{};
  in.x = static_cast<uint8_t>(field(clock, 6, 2));
  in.y1 = static_cast<uint8_t>(field(clock, 1, 1));
  in.y2 = static_cast<uint8_t>(32 * in.y1);
  in.a = static_cast<uint8_t>(field(address, 27, 23) ^ field(clock, 25, 21));
  in.b = static_cast<uint8_t>(field(address, 22, 19));
  in.c = static_cast<uint8_t>(alternate(address, 0, 5) ^ field(clock, 20, 16));
  in.d = static_cast<uint16_t>(field(address, 18, 10) ^ field(clock, 15, 7));
  in.e = static_cast<uint8_t>(alternate(address, 1, 7));
  // The clock field has 21 bits, so 16 times it still fits in 32.
  in.f = static_cast<uint8_t>(n ? (16 * field(clock, 27, 7)) % n : 0);
  return in;
}

uint8_t SYS_HopConnectionChannel(uint32_t address, uint32_t clock, const uint8_t* map) {
  if (!map) return SYS_HopBank(SYS_HopIndex(SYS_HopConnectionInputs(address, clock, 79), 79));
  // The slave's slot takes the channel of the master's slot before it.
  clock &= ~2u;
  const uint8_t basic = SYS_HopBank(SYS_HopIndex(SYS_HopConnectionInputs(address, clock, 79), 79));
  if (used(map, basic)) return basic;
  uint8_t list[79];
  uint32_t n = 0;
  for (uint32_t c = 0; c < 79; ++c)
    if (used(map, c)) list[n++] = static_cast<uint8_t>(c);
  // An empty map falls back to the basic channel, since there is nothing to remap into.
  if (!n) return basic;
  // An unused channel is remapped into the used ones, in ascending order.
  return list[SYS_HopIndex(SYS_HopConnectionInputs(address, clock, n), n)];
}

uint8_t SYS_HopScanChannel(uint32_t address, uint32_t native_clock, uint32_t n) {
  SYS_HopInputs in{};
  // These clock bits step every 4096 ticks, or 1.28 s, and n shifts the phase modulo 32. The
  // inputs not set here stay 0.
  in.x = static_cast<uint8_t>((field(native_clock, 16, 12) + n) & 0x1F);
  in.a = static_cast<uint8_t>(field(address, 27, 23));
  in.b = static_cast<uint8_t>(field(address, 22, 19));
  in.c = static_cast<uint8_t>(alternate(address, 0, 5));
  in.d = static_cast<uint16_t>(field(address, 18, 10));
  in.e = static_cast<uint8_t>(alternate(address, 1, 7));
  return SYS_HopBank(SYS_HopIndex(in, 79));
}
