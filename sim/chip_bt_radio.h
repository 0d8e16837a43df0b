// The Bluetooth/FM radio chip behind the serial register bus: a file of 8-bit
// registers (15-bit numbers) with a write log and injectable bus faults, the
// behaviour of the registers whose results the firmware reads (loop-back probes,
// temperature sensor, measurement engine, regulator check, counters), the radio
// sequencer block with its port word, and the radio clock block. Hardware only:
// it never calls firmware code.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "chip_clock.h"
#include "chip_memory.h"

namespace sim {

constexpr uint32_t kBtSeqBase = 0xfb4a0000;  // mode +0, +4, +8, control +0xa0, table +0xa4
constexpr uint32_t kBtSeqSize = 0x10000;
constexpr uint32_t kBtSeqPort = 0xfb4afffc;
constexpr uint32_t kBtRadioClockBlock = 0xfb440080;  // control at +0x20

class BtRadio {
 public:
  // pad(pin) reads a pin's pad level; drive(pin, level) sets the level the radio
  // drives onto a pin the pin controller does not drive itself.
  BtRadio(AddressSpace& memory, Clock& clock, const uint16_t& chip_id, std::function<bool(uint32_t)> pad,
          std::function<void(uint32_t, bool)> drive);
  BtRadio(const BtRadio&) = delete;
  BtRadio& operator=(const BtRadio&) = delete;

  // Register file (test view): the value now, and setting it without a log entry.
  uint8_t reg(uint32_t r) const { return regs_[r & 0x7fff]; }
  void set_reg(uint32_t r, uint8_t v) { regs_[r & 0x7fff] = v; }
  // Every register write of the firmware, oldest first.
  const std::vector<std::pair<uint16_t, uint8_t>>& writes() const { return writes_; }
  void clear_writes() { writes_.clear(); }
  // Every word written to the sequencer port, oldest first.
  const std::vector<uint32_t>& port_words() const { return port_words_; }
  // The channel the last port word for register 0x01 (0x0100 | c) set, or -1.
  int channel() const { return channel_; }
  void clear_port_words() { port_words_.clear(); }

  // Bus faults: busy (status bit 25 stays set), error (bit 26 answers every
  // command), never done (a command leaves the status without a result).
  void set_busy(bool on) { busy_ = on; }
  void set_error(bool on) { error_ = on; }
  void set_never_done(bool on) { never_done_ = on; }
  uint32_t commands() const { return commands_; }

  // Register 0x257 keeps what is written unless stuck (it then keeps its value).
  void set_scratch_stuck(bool on) { scratch_stuck_ = on; }
  // A broken interface line (GPIO 44, 43 or 42): the radio neither sees nor drives it.
  void set_line_broken(uint32_t gpio, bool on);
  // Temperature sensor: the code register 353 gives after a measurement.
  void set_temperature(uint8_t code) { temperature_ = code; }
  uint32_t temperature_starts() const { return temperature_starts_; }
  // Measurement engine (686-690): the 24-bit signed result as a function of
  // registers 577 and 578, and an engine that never finishes.
  void set_measurement(std::function<int32_t(uint8_t, uint8_t)> f) { measure_ = std::move(f); }
  void set_measurement_stuck(bool on) { measure_stuck_ = on; }
  uint32_t measurements() const { return measurements_; }
  // Counts read back from registers 163/164 (one 16-bit value) and 484-487.
  void set_tone_count(uint16_t v) { tone_count_ = v; }
  void set_ring_count(uint16_t v) { ring_count_ = v; }
  // Register 474 bit 7 clears this many microseconds after it was set; 0: never.
  void set_regulator_delay_us(uint32_t us) { regulator_us_ = us; }

  static constexpr uint32_t kStatusBusy = 1u << 25;
  static constexpr uint32_t kStatusError = 1u << 26;
  static constexpr uint32_t kStatusDone = 1u << 27;
  static constexpr uint64_t kTicksPerUs = 192 / 10;  // at least the firmware's waits
  static constexpr uint32_t kTemperatureDelayUs = 200;
  static constexpr uint32_t kMeasurementDelayUs = 30;

 private:
  void command(uint32_t word);
  uint8_t read_reg(uint32_t r);
  void write_reg(uint32_t r, uint8_t v);
  void update_lines();
  bool line_ok(uint32_t gpio) const;

  AddressSpace& memory_;
  Clock& clock_;
  const uint16_t& chip_id_;
  std::function<bool(uint32_t)> pad_;
  std::function<void(uint32_t, bool)> drive_;
  uint8_t regs_[0x8000] = {};
  std::vector<std::pair<uint16_t, uint8_t>> writes_;
  std::vector<uint32_t> port_words_;
  int channel_ = -1;
  bool busy_ = false, error_ = false, never_done_ = false, scratch_stuck_ = false;
  bool broken_[3] = {};  // GPIO 44, 43, 42
  bool driving_[3] = {};
  uint32_t commands_ = 0;
  uint8_t temperature_ = 25;
  uint32_t temperature_starts_ = 0;
  std::function<int32_t(uint8_t, uint8_t)> measure_;
  bool measure_stuck_ = false;
  uint32_t measurements_ = 0;
  uint16_t tone_count_ = 0, ring_count_ = 0;
  uint32_t ring_reads_ = 0;
  uint32_t regulator_us_ = 50;
};

}  // namespace sim
