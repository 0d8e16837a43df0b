// The pin controller's output loop-back: a GPIO-function pin with its output
// enabled drives its own pad, so an output write reaches the pin's detection.
#include <gtest/gtest.h>

#include "chip.h"

namespace {

constexpr uint32_t kPin = 9;
constexpr uint32_t kFunction = sim::kTlmmBase + 0x11000 + 16 * kPin;
constexpr uint32_t kInOut = sim::kTlmmBase + 0x11004 + 16 * kPin;
constexpr uint32_t kIntCfg = sim::kTlmmBase + 0x11008 + 16 * kPin;
constexpr uint32_t kStatus = sim::kTlmmBase + 0x1100c + 16 * kPin;
constexpr uint32_t kRisingToThisCore = 0x1 | 0x4 | 0x10;  // enable, rising detection, raw status

struct Case {
  const char* what;
  uint32_t function;
  bool detected;
};

TEST(ChipTlmm, OutputWriteInterruptsItsOwnPinOnlyAsADrivenGpio) {
  for (const Case& c : {Case{"GPIO output", 0x200, true}, Case{"GPIO input", 0x000, false},
                        Case{"other function with output enable", 0x200 | 1u << 2, false}}) {
    sim::Chip chip;
    auto& mem = chip.memory();
    mem.write(kFunction, 4, c.function);
    mem.write(kIntCfg, 4, kRisingToThisCore);
    mem.write(kInOut, 4, 2);
    EXPECT_EQ(c.detected ? 1u : 0u, mem.hw_value(kStatus)) << c.what;
    EXPECT_EQ(c.detected, chip.interrupts().raised(sim::kTlmmSummaryLine)) << c.what;
    // The pad reads the output back while the output is enabled.
    EXPECT_EQ(c.function & 0x200 ? 3u : 2u, mem.read(kInOut, 4)) << c.what;
  }
}

TEST(ChipTlmm, EnablingTheOutputDrivesThePadFromTheLatchedLevel) {
  sim::Chip chip;
  auto& mem = chip.memory();
  mem.write(kIntCfg, 4, kRisingToThisCore);
  mem.write(kInOut, 4, 2);  // latched while the pin is an input
  EXPECT_EQ(0u, mem.hw_value(kStatus));
  mem.write(kFunction, 4, 0x200);
  EXPECT_EQ(1u, mem.hw_value(kStatus));
  // Driving low is no rising edge: the status stays as it latched once cleared.
  mem.write(kStatus, 4, 0);
  mem.write(kInOut, 4, 0);
  EXPECT_EQ(0u, mem.hw_value(kStatus));
}

}  // namespace
