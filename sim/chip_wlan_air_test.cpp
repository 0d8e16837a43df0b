// The receive injector's BD fields as the receive processor writes them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_bmu.h"

namespace {

// The header length (BD word 3 bits 24-31) of each kind of frame: a control frame's
// addresses only, so that a 16-byte PS-Poll's header does not run past its end.
TEST(ChipWlanAir, HeaderLengthOfEachKind) {
  sim::Chip chip;
  sim::RxInjector rx(chip);
  chip.memory().hw_set(sim::kBmuCmemBase, 0xfb29a000);  // the BDs in local packet memory
  const struct {
    const char* what;
    uint8_t fc0;
    size_t size;
    uint32_t header;
  } rows[] = {
      {"PS-Poll", 0xa4, 16, 16}, {"Block Ack", 0x94, 28, 16}, {"ACK", 0xd4, 10, 10}, {"CTS", 0xc4, 10, 10},
      {"QoS data", 0x88, 36, 26}, {"QoS NULL", 0xc8, 26, 26}, {"data", 0x08, 34, 24}, {"beacon", 0x80, 60, 24},
  };
  for (const auto& r : rows) {
    std::vector<uint8_t> f(r.size, 0);
    f[0] = r.fc0;
    constexpr uint32_t bd = 1;
    rx.write(bd, f, {});
    uint32_t word3 = 0;
    std::memcpy(&word3, chip.wlan().bmu().bd_bytes(bd) + 12, 4);
    EXPECT_EQ(word3 >> 24, r.header) << r.what;
  }
}

}  // namespace
