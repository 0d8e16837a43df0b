// The radio chip's registers on the serial bus, the sequencer and the clock block.
#include "chip_bt_radio.h"

namespace sim {

namespace {
constexpr uint32_t kCommand = 0xfb480000;
constexpr uint32_t kStatus = 0xfb480004;
constexpr uint32_t kReadBit = 1u << 24;

// The three loop-back lines: GPIO, its line register, the probe bit it shows.
struct Line {
  uint32_t gpio;
  uint16_t reg;
  uint8_t probe_bit;
};
// An entry's position is also its index in broken_ and driving_, so the three orders must match.
constexpr Line kLines[3] = {{44, 0x1a, 0x20}, {43, 0x1b, 0x10}, {42, 0x18, 0x80}};
constexpr uint8_t kLineProbe = 4;       // line register: the line feeds the probe
constexpr uint8_t kLineDriveLow = 0x34;   // the radio drives the line low
constexpr uint8_t kLineDriveHigh = 0x14;  // the radio drives the line high
constexpr uint16_t kProbeMux = 0x11;
constexpr uint8_t kProbeMuxLines = 3;

constexpr uint16_t kScratch = 0x257;
constexpr uint16_t kTempStart = 351, kTempStatus = 352, kTempCode = 353;
constexpr uint16_t kMeasStart = 686, kMeasResult = 687, kMeasStatus = 690;
constexpr uint16_t kRegulator = 474;
constexpr uint16_t kToneHigh = 163, kToneLow = 164;
constexpr uint16_t kRingFirst = 484, kRingLast = 487;
}  // namespace

// The chip id is held by reference: it must outlive this object, and a later change to it shows in
// registers 0 and 1.
BtRadio::BtRadio(AddressSpace& memory, Clock& clock, const uint16_t& chip_id,
                 std::function<bool(uint32_t)> pad, std::function<void(uint32_t, bool)> drive)
    : memory_(memory), clock_(clock), chip_id_(chip_id), pad_(std::move(pad)), drive_(std::move(drive)) {
  Register& status = memory_.reg(kStatus);
  status.writable = 0;
  // Busy is merged in on read and not stored, so the last result stays beside it and stands alone
  // once busy is switched off.
  status.compute = [this] { return memory_.hw_value(kStatus) | (busy_ ? kStatusBusy : 0u); };
  memory_.reg(kCommand).on_write = [this](uint32_t, uint32_t word) { command(word); };
  memory_.add_registers("bt_radio_seq", kBtSeqBase, kBtSeqSize);
  memory_.reg(kBtSeqPort).on_write = [this](uint32_t, uint32_t word) {
    port_words_.push_back(word);
    // 0x014e selects channel 78; 0x014f is out of range and leaves the channel as it was, though
    // the word is still logged.
    if ((word >> 8 & 0xFF) == 0x01 && (word & 0xFF) < 79) channel_ = static_cast<int>(word & 0xFF);
  };
}

void BtRadio::set_line_broken(uint32_t gpio, bool on) {
  for (uint32_t i = 0; i < 3; ++i)
    if (kLines[i].gpio == gpio) broken_[i] = on;
  // Applied at once: breaking a line the radio is driving releases it, and mending it drives it
  // again if its register still asks.
  update_lines();
}

bool BtRadio::line_ok(uint32_t gpio) const {
  for (uint32_t i = 0; i < 3; ++i)
    if (kLines[i].gpio == gpio) return !broken_[i];
  return true;
}

void BtRadio::command(uint32_t word) {
  ++commands_;
  if (busy_) return;  // a command while busy is lost
  if (never_done_) {
    // Wipes the done bit of an earlier command, which a poll would otherwise take for this one's.
    memory_.hw_set(kStatus, 0);
    return;
  }
  if (error_) {
    memory_.hw_set(kStatus, kStatusError);
    return;
  }
  // The 15-bit mask drops the read bit and keeps the index inside regs_: 0x01025700 reads register
  // 0x257.
  const uint32_t r = word >> 8 & 0x7fff;
  uint8_t data = 0;
  if (word & kReadBit)
    data = read_reg(r);
  else
    write_reg(r, static_cast<uint8_t>(word));
  memory_.hw_set(kStatus, kStatusDone | data);
}

uint8_t BtRadio::read_reg(uint32_t r) {
  switch (r) {
    case 0: return static_cast<uint8_t>(chip_id_);
    case 1: return static_cast<uint8_t>(chip_id_ >> 8);
    case 0x21:
    case 0x22: {
      if (regs_[kProbeMux] != kProbeMuxLines) return regs_[r];
      uint8_t v = 0;
      for (const Line& l : kLines)
        if (regs_[l.reg] == kLineProbe && line_ok(l.gpio) && pad_(l.gpio)) v |= l.probe_bit;
      return v;
    }
    case kToneHigh: return static_cast<uint8_t>(tone_count_ >> 8);
    case kToneLow: return static_cast<uint8_t>(tone_count_);
    default: break;
  }
  if (r >= kRingFirst && r <= kRingLast) {
    // Two reads of 487 give the count's high and then its low byte.
    if (r == kRingLast) return static_cast<uint8_t>(ring_reads_++ % 2 ? ring_count_ : ring_count_ >> 8);
    return regs_[r];
  }
  return regs_[r];
}

void BtRadio::write_reg(uint32_t r, uint8_t v) {
  // Logged before the checks below, so writes to the chip id or a stuck scratch register appear
  // too.
  writes_.emplace_back(static_cast<uint16_t>(r), v);
  if (r <= 1) return;  // the chip id
  if (r == kScratch && scratch_stuck_) return;
  regs_[r] = v;
  if (r == kTempStart && (v & 4)) {
    ++temperature_starts_;
    // The code is taken when the timer fires, so a set_temperature during the wait still counts.
    clock_.schedule_in(kTemperatureDelayUs * kTicksPerUs, [this] {
      regs_[kTempCode] = temperature_;
      regs_[kTempStatus] |= 1;
    });
  } else if (r == kMeasStart) {
    ++measurements_;
    // Done drops before the stuck check, so a stuck engine reads as unfinished.
    regs_[kMeasStatus] &= ~1u;
    if (measure_stuck_) return;
    // Operands are sampled at the start; writes to 577 or 578 during the wait do not alter this
    // result.
    const int32_t m = measure_ ? measure_(regs_[577], regs_[578]) : 0;
    clock_.schedule_in(kMeasurementDelayUs * kTicksPerUs, [this, m] {
      // Two's complement cut to 24 bits: -5 becomes 0xfffffb, stored as ff, ff, fb.
      const uint32_t u = static_cast<uint32_t>(m) & 0xffffff;
      regs_[kMeasResult] = static_cast<uint8_t>(u >> 16);
      regs_[kMeasResult + 1] = static_cast<uint8_t>(u >> 8);
      regs_[kMeasResult + 2] = static_cast<uint8_t>(u);
      regs_[kMeasStatus] |= 1;
    });
  } else if (r == kRegulator && (v & 0x80) && regulator_us_) {
    clock_.schedule_in(regulator_us_ * kTicksPerUs, [this] { regs_[kRegulator] &= 0x7f; });
  }
  // Runs after the store above because update_lines reads the level from regs_.
  for (const Line& l : kLines)
    if (r == l.reg) update_lines();
}

// A line whose register asks for a level is driven; leaving that state releases it.
void BtRadio::update_lines() {
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t v = regs_[kLines[i].reg];
    const bool drives = !broken_[i] && (v == kLineDriveHigh || v == kLineDriveLow);
    if (drives) drive_(kLines[i].gpio, v == kLineDriveHigh);
    else if (driving_[i]) drive_(kLines[i].gpio, false);
    // Remembered so that a line is released once, and one the radio was not driving is left alone.
    driving_[i] = drives;
  }
}

}  // namespace sim
