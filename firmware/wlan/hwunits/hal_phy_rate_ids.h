// The TX power module's PHY-rate identifier of each TPE rate index. Rows the
// identifiers' names fix are filled; the others hold 124 until the TX power module
// supplies its full enumeration.
#pragma once

#include <array>
#include <cstdint>

constexpr uint32_t HAL_PHY_RATE_UNKNOWN = 124;

constexpr std::array<uint8_t, 274> halPhyRateIdsBuild() {
  std::array<uint8_t, 274> t{};
  for (auto& v : t) v = HAL_PHY_RATE_UNKNOWN;
  for (uint32_t i = 0; i < 4; ++i) t[i] = static_cast<uint8_t>(i);
  t[4] = 0;
  // {first TPE, last TPE, first identifier}
  constexpr uint32_t runs[][3] = {{5, 7, 4}, {8, 15, 7}, {16, 23, 15}, {24, 31, 23}, {40, 47, 31}, {48, 55, 39}};
  for (const auto& r : runs)
    for (uint32_t i = r[0]; i <= r[1]; ++i) t[i] = static_cast<uint8_t>(r[2] + i - r[0]);
  return t;
}

inline constexpr std::array<uint8_t, 274> halTpeRate2PhyRateId = halPhyRateIdsBuild();
