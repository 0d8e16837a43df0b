// The radio chip as the radio manager sees it through the serial interface: the
// command and status words, the chip id, the loop-back lines and the engines whose
// results the manager polls.
#include <gtest/gtest.h>

#include "chip.h"

namespace {

constexpr uint32_t kCommand = 0xfb480000;
constexpr uint32_t kStatus = 0xfb480004;
constexpr uint32_t kRead = 1u << 24;
constexpr uint32_t kBusy = 1u << 25, kError = 1u << 26, kDone = 1u << 27;
constexpr uint64_t kTicksPerUs = sim::Clock::kTicksPerSecond / 1000000;

uint32_t access(sim::Chip& chip, bool read, uint32_t reg, uint8_t value = 0) {
  chip.memory().write(kCommand, 4, (read ? kRead : 0u) | (reg & 0x7fff) << 8 | value);
  return chip.memory().read(kStatus, 4) & 0x0f7fffff;
}
uint32_t read_reg(sim::Chip& chip, uint32_t reg) { return access(chip, true, reg); }
void pass_us(sim::Chip& chip, uint64_t us) {
  chip.clock().advance(us * kTicksPerUs);
  chip.clock().fire_due();
}
void write_reg(sim::Chip& chip, uint32_t reg, uint8_t value) {
  ASSERT_EQ(kDone, access(chip, false, reg, value) & (kDone | kError | kBusy)) << "register " << reg;
}

TEST(BtRadioChip, SerialInterfaceReadsWritesAndReportsItsFaults) {
  sim::Chip chip;
  chip.set_bt_chip_id(0x9103);
  // Registers 0 and 1 give the 16-bit chip id, low byte first; writes do not change it.
  EXPECT_EQ(kDone | 0x03, read_reg(chip, 0));
  EXPECT_EQ(kDone | 0x91, read_reg(chip, 1));
  write_reg(chip, 0, 0x55);
  write_reg(chip, 1, 0x55);
  EXPECT_EQ(kDone | 0x03, read_reg(chip, 0));
  EXPECT_EQ(kDone | 0x91, read_reg(chip, 1));
  // A write without the read bit stores the value; the read gives it back (the 15-bit
  // register number takes bits 8-22).
  struct Row {
    uint32_t reg;
    uint8_t value;
  };
  for (const Row& r : {Row{0x257, 0x55}, Row{0x1c5, 0x90}, Row{0x7fff, 0xa7}, Row{0x244, 0x01}}) {
    write_reg(chip, r.reg, r.value);
    EXPECT_EQ(kDone | r.value, read_reg(chip, r.reg)) << "register " << r.reg;
    EXPECT_EQ(r.value, chip.bt_radio().reg(r.reg)) << "register " << r.reg;
  }
  // A stuck scratch register keeps its value (the self-test's register check fails).
  chip.bt_radio().set_scratch_stuck(true);
  write_reg(chip, 0x257, 0xaa);
  EXPECT_EQ(kDone | 0x55, read_reg(chip, 0x257));
  chip.bt_radio().set_scratch_stuck(false);

  struct Fault {
    const char* what;
    void (sim::BtRadio::*set)(bool);
    uint32_t status_bits;  // of busy, error and done
  };
  for (const Fault& f : {Fault{"busy", &sim::BtRadio::set_busy, kBusy},
                         Fault{"error", &sim::BtRadio::set_error, kError},
                         Fault{"never done", &sim::BtRadio::set_never_done, 0u}}) {
    (chip.bt_radio().*f.set)(true);
    const uint32_t before = chip.bt_radio().commands();
    // Busy keeps the last result beside the busy bit; the others answer this command.
    const uint32_t seen = access(chip, false, 0x257, 0x12) & (kBusy | kError | kDone);
    EXPECT_EQ(f.status_bits, f.status_bits == kBusy ? seen & kBusy : seen) << f.what;
    EXPECT_EQ(before + 1, chip.bt_radio().commands()) << f.what;
    (chip.bt_radio().*f.set)(false);
    // The faulted write was lost.
    EXPECT_EQ(kDone | 0x55, read_reg(chip, 0x257)) << f.what;
  }
}

// The self-test's line loop-back: GPIO 44, 43 and 42 against radio registers 0x1A,
// 0x1B and 0x18, seen in the probe register (0x21, or 0x22) as 0x20, 0x10 and 0x80
// once register 0x11 is 3 and the line's register 4; line register 0x34 makes the
// radio drive the line low, 0x14 high.
TEST(BtRadioChip, InterfaceLinesLoopBackThroughTheProbeRegister) {
  struct Line {
    uint32_t gpio;
    uint32_t reg;
    uint8_t probe;
  };
  for (const Line& l : {Line{44, 0x1a, 0x20}, Line{43, 0x1b, 0x10}, Line{42, 0x18, 0x80}}) {
    for (bool broken : {false, true}) {
      for (uint32_t probe_reg : {0x21u, 0x22u}) {
        SCOPED_TRACE(testing::Message() << "GPIO " << l.gpio << (broken ? " broken" : "") << " probe " << probe_reg);
        sim::Chip chip;
        auto& mem = chip.memory();
        const uint32_t function = sim::kTlmmBase + 0x11000 + 16 * l.gpio;
        const uint32_t inout = sim::kTlmmBase + 0x11004 + 16 * l.gpio;
        chip.bt_radio().set_line_broken(l.gpio, broken);
        mem.write(function, 4, 0x200);  // GPIO, output enabled
        mem.write(inout, 4, 2);         // driven high
        write_reg(chip, 0x11, 3);
        write_reg(chip, l.reg, 4);
        EXPECT_EQ(kDone | (broken ? 0u : l.probe), read_reg(chip, probe_reg));
        mem.write(inout, 4, 0);
        EXPECT_EQ(kDone, read_reg(chip, probe_reg));
        mem.write(inout, 4, 2);
        // Without the probe selection the probe register reads as stored.
        write_reg(chip, 0x11, 2);
        EXPECT_EQ(kDone | chip.bt_radio().reg(probe_reg), read_reg(chip, probe_reg));
        // The radio drives the line as an input of the pin controller.
        mem.write(inout, 4, 0);
        mem.write(function, 4, 0);
        EXPECT_EQ(0u, mem.read(inout, 4) & 1);
        write_reg(chip, l.reg, 0x14);
        EXPECT_EQ(broken ? 0u : 1u, mem.read(inout, 4) & 1);
        write_reg(chip, l.reg, 0x34);
        EXPECT_EQ(0u, mem.read(inout, 4) & 1);
        write_reg(chip, l.reg, 0x14);
        EXPECT_EQ(broken ? 0u : 1u, mem.read(inout, 4) & 1);
        // Leaving the drive states releases the line.
        write_reg(chip, l.reg, 0);
        EXPECT_EQ(0u, mem.read(inout, 4) & 1);
      }
    }
  }
}

TEST(BtRadioChip, OtherLinesAreNotTheRadiosToBreakOrDrive) {
  sim::Chip chip;
  auto& mem = chip.memory();
  chip.bt_radio().set_line_broken(35, true);  // not a loop-back line: nothing changes
  mem.write(sim::kTlmmBase + 0x11000 + 16 * 44, 4, 0x200);
  mem.write(sim::kTlmmBase + 0x11004 + 16 * 44, 4, 2);
  write_reg(chip, 0x11, 3);
  write_reg(chip, 0x1a, 4);
  EXPECT_EQ(kDone | 0x20, read_reg(chip, 0x21));
}

// Counters and engines: registers 163/164 as one 16-bit count (high first), two reads
// of 487 giving the ring count's high and then low byte, the temperature sensor
// (start 351 bit 2, ready 352 bit 0, code 353), the measurement engine (start 686,
// 24-bit result 687-689 high first, done 690 bit 0) and the regulator check (474 bit 7
// clears).
TEST(BtRadioChip, CountersAndEnginesAnswerInTheirRegisters) {
  sim::Chip chip;
  auto& radio = chip.bt_radio();
  radio.set_tone_count(0x1234);
  EXPECT_EQ(kDone | 0x12, read_reg(chip, 163));
  EXPECT_EQ(kDone | 0x34, read_reg(chip, 164));
  radio.set_ring_count(0xa5c3);
  for (uint32_t r = 484; r < 487; ++r) {
    radio.set_reg(r, static_cast<uint8_t>(r));
    EXPECT_EQ(kDone | (r & 0xff), read_reg(chip, r)) << r;
  }
  EXPECT_EQ(kDone | 0xa5, read_reg(chip, 487));
  EXPECT_EQ(kDone | 0xc3, read_reg(chip, 487));
  EXPECT_EQ(kDone | 0xa5, read_reg(chip, 487));
  EXPECT_EQ(kDone | 0xc3, read_reg(chip, 487));
  radio.set_reg(488, 0x77);
  EXPECT_EQ(kDone | 0x77, read_reg(chip, 488));

  // Temperature: a write without bit 2 starts nothing.
  radio.set_temperature(0x3c);
  write_reg(chip, 351, 0);
  pass_us(chip, 1000);
  EXPECT_EQ(0u, radio.temperature_starts());
  EXPECT_EQ(kDone, read_reg(chip, 352) & (kDone | 1));
  write_reg(chip, 351, 4);
  EXPECT_EQ(1u, radio.temperature_starts());
  pass_us(chip, 1000);
  EXPECT_EQ(kDone | 1, read_reg(chip, 352) & (kDone | 1));
  EXPECT_EQ(kDone | 0x3c, read_reg(chip, 353));

  // Measurement: -5 from registers 577 = 3 and 578 = 4.
  radio.set_measurement([](uint8_t a, uint8_t b) { return a == 3 && b == 4 ? -5 : 1000; });
  write_reg(chip, 577, 3);
  write_reg(chip, 578, 4);
  radio.set_reg(690, 0xff);
  write_reg(chip, 686, 1);
  EXPECT_EQ(1u, radio.measurements());
  EXPECT_EQ(kDone | 0xfe, read_reg(chip, 690));  // busy until the result
  pass_us(chip, 100 * 10);  // the manager's 100 polls 10 us apart
  EXPECT_EQ(kDone | 0xff, read_reg(chip, 690));
  EXPECT_EQ(kDone | 0xff, read_reg(chip, 687));
  EXPECT_EQ(kDone | 0xff, read_reg(chip, 688));
  EXPECT_EQ(kDone | 0xfb, read_reg(chip, 689));
  // A stuck engine never shows done.
  radio.set_measurement_stuck(true);
  write_reg(chip, 686, 1);
  pass_us(chip, 100 * 10);
  EXPECT_EQ(kDone | 0xfe, read_reg(chip, 690));
  EXPECT_EQ(2u, radio.measurements());

  // Regulator: bit 7 of 474 clears within the manager's 900 polls of 1 us; writes
  // without bit 7, or with the check disabled, leave it alone.
  write_reg(chip, 474, 0x81);
  EXPECT_EQ(kDone | 0x81, read_reg(chip, 474));
  pass_us(chip, 900);
  EXPECT_EQ(kDone | 0x01, read_reg(chip, 474));
  radio.set_regulator_delay_us(0);
  write_reg(chip, 474, 0x82);
  pass_us(chip, 900);
  EXPECT_EQ(kDone | 0x82, read_reg(chip, 474));
}

TEST(BtRadioChip, RegulatorClearsOnlyAfterItsBitIsSet) {
  sim::Chip chip;
  auto& radio = chip.bt_radio();
  radio.set_reg(474, 0x80);
  write_reg(chip, 475, 0x80);  // a neighbour's write starts no check
  write_reg(chip, 473, 0x80);
  pass_us(chip, 900);
  EXPECT_EQ(0x80u, radio.reg(474));
  write_reg(chip, 474, 0x01);  // nor does a write of 474 without bit 7
  radio.set_reg(474, 0x81);
  pass_us(chip, 900);
  EXPECT_EQ(0x81u, radio.reg(474));
}

// Port words (register << 8 | value) for register 0x01 set the hop channel, 0 to 78.
TEST(BtRadioChip, SequencerPortWordsForRegisterOneSetTheChannel) {
  sim::Chip chip;
  auto& radio = chip.bt_radio();
  EXPECT_EQ(-1, radio.channel());
  struct Row {
    uint32_t word;
    int channel;
  };
  for (const Row& r : {Row{0x0100, 0}, Row{0x014e, 78}, Row{0x014f, 78}, Row{0x0205, 78}, Row{0x0127, 39},
                       Row{0x1200 | 0x20, 39}}) {
    chip.memory().write(sim::kBtSeqPort, 4, r.word);
    EXPECT_EQ(r.channel, radio.channel()) << std::hex << r.word;
    EXPECT_EQ(r.word, radio.port_words().back());
  }
}

}  // namespace
