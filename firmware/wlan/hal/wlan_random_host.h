// Seeded random host messages on "WLAN_CTRL" (the random host tests and their
// benchmark): starts, stops, IMPS requests and messages of every type with random
// bodies, random virtual time between them, and stretches of up to 10 s in which the
// host reads nothing. The firmware must never stop.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chip.h"
#include "wlan_test_support.h"

namespace wlan_random_host {

struct Result {
  uint32_t sent = 0, stops = 0, answers = 0;
  bool halted = false;
  std::string halt;  // the halt's message and the message that preceded it
};

inline std::vector<uint8_t> pick(std::mt19937& rng) {
  const uint32_t r = rng() % 100;
  if (r < 3) return wlan_test::start_req();
  if (r < 7) return wlan_test::hal_msg(2, 12);  // STOP
  if (r < 14) return wlan_test::hal_msg(76, 8);  // ENTER_IMPS
  if (r < 18) return wlan_test::hal_msg(77, 8);  // EXIT_IMPS
  // Any type of the table's range, a length the header states truly, random bytes.
  std::vector<uint8_t> m = wlan_test::hal_msg(static_cast<uint16_t>(rng() % 306), 8 + rng() % 120);
  for (size_t i = 8; i < m.size(); ++i) m[i] = static_cast<uint8_t>(rng());
  return m;
}

inline Result run(sim::Chip& chip, uint32_t seed, uint32_t count) {
  constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;
  Result out;
  wlan_test::Rig rig(chip);
  rig.open_ports();
  std::mt19937 rng(seed);
  uint64_t quiet_ms = 0;  // the host reads nothing for this long
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> m = pick(rng);
    if (rig.apps.room(rig.wlan) >= m.size() + 20u &&
        rig.apps.write_packet(rig.wlan, m.data(), static_cast<uint32_t>(m.size()))) {
      ++out.sent;
      out.stops += m[0] == 2 && m[1] == 0;
    }
    const uint64_t step = rng() % 4;
    chip.run_for(step * kMs + kMs / 10);
    quiet_ms = quiet_ms > step ? quiet_ms - step : 0;
    if (!quiet_ms && rng() % 400 == 0) quiet_ms = 10000;
    if (quiet_ms == 10000) {
      chip.run_for(10000 * kMs);  // the quiet stretch at once, the firmware on its own
      quiet_ms = 0;
    }
    if (!quiet_ms) out.answers += static_cast<uint32_t>(rig.apps.read_packets(rig.wlan).size());
    if (chip.core().halted()) {
      out.halted = true;
      out.halt = chip.halt().message + " after message " + std::to_string(i) + " (type " +
                 std::to_string(m[0] | m[1] << 8) + ", length " + std::to_string(m.size()) + ")";
      return out;
    }
  }
  return out;
}

}  // namespace wlan_random_host
