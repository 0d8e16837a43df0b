// The Bluetooth test mode's pseudo-random payload: the PRBS9 sequence
// (x^9 + x^5 + 1, register all ones) as bytes, least significant bit first.
// The table is computed by the compiler from the polynomial, so it cannot drift
// from it; its first bytes are checked against the published start of the
// sequence. The sequence repeats every 511 bits, so 511 bytes repeat as a whole:
// byte i of any longer payload is table[i % 511].
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t BT_PRBS9_BYTES = 511;

constexpr std::array<uint8_t, BT_PRBS9_BYTES> BT_Prbs9Generate() {
  std::array<uint8_t, BT_PRBS9_BYTES> t{};
  uint32_t reg = 0x1FF;  // nine ones
  for (size_t i = 0; i < BT_PRBS9_BYTES; ++i) {
    uint8_t b = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) {
      const uint32_t out = reg & 1;
      b = static_cast<uint8_t>(b | out << bit);
      // Taps at stages 9 and 5 feed the new stage 9.
      const uint32_t fb = (reg ^ (reg >> 4)) & 1;
      reg = (reg >> 1) | fb << 8;
    }
    t[i] = b;
  }
  return t;
}

inline constexpr std::array<uint8_t, BT_PRBS9_BYTES> BT_prbs9 = BT_Prbs9Generate();

static_assert(BT_prbs9[0] == 0xFF && BT_prbs9[1] == 0xC1 && BT_prbs9[2] == 0xFB && BT_prbs9[3] == 0xE8 &&
                  BT_prbs9[4] == 0x4C && BT_prbs9[5] == 0x90 && BT_prbs9[6] == 0x72 && BT_prbs9[7] == 0x8B,
              "the PRBS9 table must start as the published sequence does");

constexpr uint8_t BT_Prbs9Byte(size_t i) { return BT_prbs9[i % BT_PRBS9_BYTES]; }
