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


// Detection modes of the interrupt configuration (bit 1 polarity, bits 3:2 detection:
// 0 level, 1 rising, 2 falling, 3 both), as the driver programs each trigger; the
// status latches until written 0, a level keeps it set while it lasts.
TEST(ChipTlmm, EachTriggerLatchesTheStatusOnItsEdgeOrLevel) {
  struct Row {
    const char* trigger;
    uint32_t polarity, detection;
    uint32_t after_rise, cleared_high, after_fall, cleared_low;
  };
  for (const Row& r : {Row{"level high", 1, 0, 1, 1, 1, 0}, Row{"level low", 0, 0, 1, 0, 1, 1},
                       Row{"rising", 1, 1, 1, 0, 0, 0}, Row{"falling", 1, 2, 0, 0, 1, 0},
                       Row{"both edges", 0, 3, 1, 0, 1, 0}}) {
    sim::Chip chip;
    auto& mem = chip.memory();
    mem.write(kIntCfg, 4, 0x1 | r.polarity << 1 | r.detection << 2 | 0x10);
    mem.write(kStatus, 4, 0);
    chip.set_pin(kPin, true);
    EXPECT_EQ(r.after_rise, mem.read(kStatus, 4)) << r.trigger;
    EXPECT_EQ(r.after_rise != 0, chip.interrupts().raised(sim::kTlmmSummaryLine)) << r.trigger;
    mem.write(kStatus, 4, 0);
    EXPECT_EQ(r.cleared_high, mem.read(kStatus, 4)) << r.trigger;
    chip.set_pin(kPin, false);
    EXPECT_EQ(r.after_fall, mem.read(kStatus, 4)) << r.trigger;
    mem.write(kStatus, 4, 0);
    EXPECT_EQ(r.cleared_low, mem.read(kStatus, 4)) << r.trigger;
    EXPECT_EQ(r.cleared_low != 0, chip.interrupts().raised(sim::kTlmmSummaryLine)) << r.trigger;
  }
}

// The summary line takes pins targeted at this processor (field 0) with their enable
// bit, not those routed to a direct-connect line; writing 1 to the status raises it.
TEST(ChipTlmm, SummaryLineTakesEnabledPinsOfThisProcessorOnly) {
  struct Row {
    const char* what;
    uint32_t cfg;
    bool summary;
  };
  for (const Row& r : {Row{"enabled, this processor", 0x11, true}, Row{"not enabled", 0x10, false},
                       Row{"target field 1", 0x11 | 1u << 5, false}, Row{"target field 4", 0x11 | 4u << 5, false},
                       Row{"direct-connect", 0x11 | 0x100, false}}) {
    for (uint32_t pin : {0u, kPin, sim::kTlmmPins - 1}) {
      sim::Chip chip;
      auto& mem = chip.memory();
      mem.write(sim::kTlmmBase + 0x11008 + 16 * pin, 4, r.cfg | 0x4);  // rising
      mem.write(sim::kTlmmBase + 0x1100c + 16 * pin, 4, 1);
      EXPECT_EQ(r.summary, chip.interrupts().raised(sim::kTlmmSummaryLine)) << r.what << " pin " << pin;
      mem.write(sim::kTlmmBase + 0x1100c + 16 * pin, 4, 0);
      EXPECT_FALSE(chip.interrupts().raised(sim::kTlmmSummaryLine)) << r.what << " pin " << pin;
    }
  }
}

// A direct-connect line (configuration bits 7:0 the pin, bit 8 polarity: set = high)
// follows its pin straight to interrupt 53 (line 0) or 168 (line 1).
TEST(ChipTlmm, DirectConnectLinesFollowTheirPinAgainstThePolarity) {
  for (uint32_t k : {0u, 1u}) {
    for (uint32_t polarity : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "line " << k << " polarity " << polarity);
      sim::Chip chip;
      auto& mem = chip.memory();
      const uint32_t line = sim::kTlmmDirectLines[k], other = sim::kTlmmDirectLines[1 - k];
      mem.write(sim::kTlmmBase + 0x12100 + 4 * (1 - k), 4, 0xff);  // no such pin
      mem.write(kIntCfg, 4, 0x100 | 0x1);
      mem.write(sim::kTlmmBase + 0x12100 + 4 * k, 4, kPin | polarity << 8);  // takes effect at once
      EXPECT_EQ(polarity == 0, chip.interrupts().raised(line));
      chip.set_pin(kPin, true);
      EXPECT_EQ(polarity == 1, chip.interrupts().raised(line));
      chip.set_pin(kPin, false);
      EXPECT_EQ(polarity == 0, chip.interrupts().raised(line));
      EXPECT_FALSE(chip.interrupts().raised(other));
      EXPECT_FALSE(chip.interrupts().raised(sim::kTlmmSummaryLine));
      // Without the pin's direct-connect bit the line stays low.
      mem.write(kIntCfg, 4, 0x1);
      EXPECT_FALSE(chip.interrupts().raised(line));
    }
  }
}

}  // namespace
