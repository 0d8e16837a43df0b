/*
 * Models an FM radio chip behind a serial bus master, as register hooks on the simulated address
 * space. A command write performs the register access at once, and later status reads reveal its
 * outcome after a set number of busy answers. Writes land in regs_, from which the tuned frequency
 * is worked out afresh whenever it is needed. Once stations are set, signal readings follow from
 * that frequency and the station list instead of the stored bytes. Interrupt sources latch in a
 * status word whose enabled bits drive one line, while audio frames pulse a line of their own.
 */
#include "chip_fm.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr uint16_t kBusTest = 0x201;
constexpr uint16_t kCountLow = 0x10C;
constexpr uint16_t kCountHigh = 0x10D;  // bits 0-1 count high, bit 2 busy
constexpr uint16_t kCountStart = 0x10E;
constexpr uint16_t kCountSelect = 0x10F;  // measurement in bits 6-7
constexpr uint32_t kCountBusyReads = 3;
constexpr uint32_t kAbandonAfterReads = 100001;
constexpr uint16_t kOffsetFirst = 0x30F;
constexpr uint16_t kOffsetLast = 0x326;
constexpr uint16_t kSideSelect = 0x35B;
constexpr uint16_t kQuadTrigger = 0x339;
constexpr uint16_t kQuadDone = 0x380;
constexpr uint16_t kVcoRefLow = 0x167;
constexpr uint16_t kVcoRefHigh = 0x168;
constexpr uint16_t kVcoLow = 0x169;
constexpr uint16_t kVcoHigh = 0x16A;
constexpr uint16_t kVcoStatus = 0x16B;
constexpr uint16_t kSynthLast = 0x154;  // the last synthesizer register a tune writes
constexpr uint16_t kRmssi = 0x356;
constexpr uint16_t kIoverC = 0x355;
constexpr uint16_t kInterference = 0x30D;
constexpr uint16_t kSinrSignal = 0x390;
constexpr uint16_t kSinrNoise = 0x391;

// Level loss of a station at 0, 50, 100 and 150 kHz from the listened frequency.
constexpr int kOffsetLoss[4] = {0, 6, 20, 40};

// Distance in 50 kHz steps, rounded.
int steps50(double delta_khz) { return static_cast<int>(std::lround(std::fabs(delta_khz) / 50.0)); }
}  // namespace

// The hooks capture this, so the object must stay at its address for as long as memory_ can call
// them.
FmChip::FmChip(AddressSpace& memory, InterruptController& interrupts) : memory_(memory), interrupts_(interrupts) {
  memory_.add_registers("fm_ssbi", kFmSsbiBase, 0x1000);
  memory_.reg(kFmSsbiStatus).writable = 0;
  memory_.reg(kFmSsbiStatus).on_read = [this] { on_status_read(); };
  memory_.reg(kFmSsbiCommand).on_write = [this](uint32_t, uint32_t cmd) { on_command(cmd); };
  memory_.add_registers("fm_rds_encoder", kFmRdsEncoderBase, 0x1000);
  memory_.reg(kFmRdsEncoderBase + 0x0C).on_write = [this](uint32_t, uint32_t) { on_encoder_control(); };
  for (uint32_t latch : {0x10u, 0x14u})
    memory_.reg(kFmRdsEncoderBase + latch).on_write = [this](uint32_t, uint32_t) { tx_latched_ = true; };
  memory_.add_registers("fm_test_block", kFmTestBlockBase, 0x10);
  memory_.add_registers("fm_receiver", kFmReceiverBase, 0x1000);
  memory_.reg(kFmDemodBase + 0x24).on_write = [this](uint32_t old_value, uint32_t) { on_rds_engine(old_value); };
  // The signed level is cut to 20 bits in two's complement: -600 reads as 0xffda8.
  memory_.reg(kFmDemodBase + 0x04).on_read = [this] {
    if (band_model_) memory_.hw_set(kFmDemodBase + 0x04, static_cast<uint32_t>(mpx_dc()) & 0xfffff);
  };
  memory_.add_registers("fm_core", kFmCoreBase, 0x1000);
  // Interrupt status: cleared by the read that takes it (the core's interrupt
  // routine reads it once) or by writing ones; the line follows the enabled sources.
  memory_.reg(kFmCoreIntStatus).w1c = 0xffffffffu;
  // The status is copied before the clear, so the reader still gets the bits that this read
  // removes.
  memory_.reg(kFmCoreIntStatus).compute = [this] {
    uint32_t status = memory_.hw_value(kFmCoreIntStatus);
    memory_.hw_set(kFmCoreIntStatus, 0);
    update_line();
    return status;
  };
  memory_.reg(kFmCoreIntStatus).on_write = [this](uint32_t, uint32_t) { update_line(); };
  memory_.reg(kFmCoreIntEnable).on_write = [this](uint32_t, uint32_t) { update_line(); };
  memory_.add_registers("fm_power", kFmPowerWord, 0x1000);
  memory_.reg(kFmPowerWord).on_write = [this](uint32_t, uint32_t value) { power_words_.push_back(value); };
}

// Bit 24 marks a read, bits 8-22 hold the address and the low byte the data: 0x01010d00 reads
// register 0x10d. The bus log gets an entry only when the access was carried out.
void FmChip::on_command(uint32_t cmd) {
  if (fault_ == BusFault::BusyFirst) return;  // the master was busy: the command is lost
  bool read = cmd & 1u << 24;
  uint16_t address = static_cast<uint16_t>(cmd >> 8 & 0x7fff);
  in_flight_ = true;
  reads_left_ = reads_to_done_;
  // A denied command leaves the register untouched, and the first status read reports it without
  // any busy answers.
  if (fault_ == BusFault::Denied) {
    pending_status_ = kFmSsbiDenied;
    return;
  }
  if (fault_ == BusFault::NeverDone) {
    // In progress past any poll's patience, then abandoned without a result.
    reads_left_ = kAbandonAfterReads;
    pending_status_ = 0;
    return;
  }
  uint8_t value = static_cast<uint8_t>(cmd);
  if (read) value = read_byte(address);
  else write_byte(address, value);
  bus_log_.push_back({!read, address, value});
  pending_status_ = kFmSsbiDone | (read ? value : 0u);
}

// With reads_to_done_ at 2, a normal command answers busy, busy, then its result. Later reads
// repeat that result until another command replaces it.
void FmChip::on_status_read() {
  ++status_reads_;
  uint32_t status = 0;
  if (fault_ == BusFault::BusyFirst) {
    status = kFmSsbiBusy;
  } else if (in_flight_) {
    if (reads_left_ > 0 && fault_ != BusFault::Denied) {
      --reads_left_;
      status = kFmSsbiBusy;
    } else {
      status = pending_status_;
      in_flight_ = false;
    }
  } else {
    status = pending_status_ & ~kFmSsbiBusy;
  }
  memory_.hw_set(kFmSsbiStatus, status);
}

// The result must fit the 10 bits of the count registers, hence the clamp to 0..1023. A corner of
// 1.1 on a nominal of 500 gives 550.
uint16_t FmChip::process_count(uint32_t i) const {
  double count = std::floor(corner_[i & 3] * nominals_[i & 3] + 0.5);
  return static_cast<uint16_t>(count < 0 ? 0 : count > 1023 ? 1023 : count);
}

uint8_t FmChip::read_byte(uint16_t address) {
  switch (address) {
    case kBusTest:
      return bus_test_fails_ ? static_cast<uint8_t>(~regs_[address]) : regs_[address];
    // Reading the high byte also refreshes the low one, so the firmware has to read high first to
    // get a matching pair. A count of 550 (0x226) stores 0x26 and returns 2, or 6 while busy.
    case kCountHigh: {
      uint16_t count = process_count(regs_[kCountSelect] >> 6);
      regs_[kCountLow] = static_cast<uint8_t>(count);
      uint8_t high = static_cast<uint8_t>(count >> 8 & 3);
      if (count_busy_reads_ > 0) {
        --count_busy_reads_;
        high |= 4;
      }
      return regs_[kCountHigh] = high;
    }
    case kVcoStatus:
      return static_cast<uint8_t>(vco_stuck_ ? regs_[address] & ~0x10 : regs_[address] | 0x10);
    case kVcoRefLow:
    case kVcoRefHigh:
    case kVcoLow:
    // The difference between the two counts is what carries the frequency: an oscillator count of
    // 96 reads as 0x7fa0 against 0x8000.
    case kVcoHigh: {
      // Reference count 0x8000 less the oscillator's count.
      uint16_t ref = 0x8000, osc = static_cast<uint16_t>(ref - vco_count());
      uint16_t v = address == kVcoRefLow || address == kVcoRefHigh ? ref : osc;
      return static_cast<uint8_t>(address == kVcoRefHigh || address == kVcoHigh ? v >> 8 : v);
    }
    case kSinrSignal:
      if (band_model_) return sinr_register();
      return regs_[address];
    case kRmssi:
    case kIoverC:
    case kInterference:
    case kSinrNoise:
      if (band_model_) return band_metric(address);
      return regs_[address];
    default:
      // Addresses in this range ignore what was written to them; bit 0 of the side register picks
      // which set of values is read.
      if (address >= kOffsetFirst && address <= kOffsetLast)
        return side_offset(regs_[kSideSelect] & 1 ? 2 : 1, address);
      return regs_[address];
  }
}

// The byte is stored before anything else because station_heard() derives the frequency from
// regs_. The other synthesizer registers must already hold their new values when 0x154 is written.
void FmChip::write_byte(uint16_t address, uint8_t value) {
  regs_[address] = value;
  if (address == kSynthLast && band_model_) {
    const FmStation* s = station_heard();
    bool stereo = s && s->stereo;
    // The pilot detector starts afresh at every tune: a stereo station's pilot is
    // found again, a stereo station left behind is lost.
    if (stereo) raise_sources(1u << 11);
    else if (stereo_heard_) raise_sources(1u << 12);
    stereo_heard_ = stereo;
  }
  // Writing 0x09 after 0x08 starts a count: busy for a few reads.
  if (address == kCountStart && value == 0x09) count_busy_reads_ = kCountBusyReads;
  // The error grows with the squared distance from the ideal point: 100 off on both axes gives
  // 20000 / 4 + 1000 = 6000. It is capped to 24 bits because it is handed back in three bytes,
  // high byte first. The sums need 64 bits, since two squared 16-bit differences can exceed 32.
  if (address == kQuadTrigger && value == 0x03) {
    auto s16 = [this](uint16_t lo) { return static_cast<int16_t>(regs_[lo] | regs_[lo + 1] << 8); };
    int64_t dx = s16(0x334) - quad_x0_, dy = s16(0x336) - quad_y0_;
    int64_t e = (dx * dx + dy * dy) / 4 + 1000;
    if (e > 0xFFFFFF) e = 0xFFFFFF;
    regs_[0x33A] = static_cast<uint8_t>(e >> 16);
    regs_[0x33B] = static_cast<uint8_t>(e >> 8);
    regs_[0x33C] = static_cast<uint8_t>(e);
    regs_[kQuadDone] |= 1;
  }
}

// Side 1 at 0x311 gives 0x10 + 2 * 3 + 1 = 0x17. The sides lie 16 apart, not a multiple of 3, so
// no value occurs on both.
uint8_t FmChip::side_offset(uint32_t side, uint16_t address) const {
  return static_cast<uint8_t>(0x10 * side + (address - kOffsetFirst) * 3 + 1);
}

// The result is N x reference / M, with a 23-bit fraction in N and an extra half when bit 3 of
// 0x15a is clear. With N = 140, that bit set, M = 28 and 19200 kHz, it is 96000 kHz.
double FmChip::lo_khz() const {
  uint8_t band = regs_[0x155] & 3;
  double m = band == 2 ? 36 : band == 1 ? 32 : 28;
  double n = 8.0 * (regs_[0x154] >> 3) + (regs_[0x154] & 7) +
             (regs_[0x151] | regs_[0x152] << 8 | (regs_[0x153] & 0x7f) << 16) / 8388608.0;
  if (!(regs_[0x15A] & 0x08)) n += 0.5;
  double ref = crystal_code_ == 3 ? 24000.0 : 19200.0;
  return n * ref / m;
}

// With the oscillator at 96000 kHz and an intermediate of 100, the side bit selects 95900 (set) or
// 96100 (clear).
double FmChip::listened_khz() const {
  double intermediate = regs_[0x120] & 0x02 ? 280.0 : 100.0;
  return regs_[0x35B] & 1 ? lo_khz() - intermediate : lo_khz() + intermediate;
}

uint16_t FmChip::vco_count() const {
  // The oscillator runs at M x f_LO; its gain falls a little toward the band's top.
  uint8_t band = regs_[0x155] & 3;
  double m = band == 2 ? 36 : band == 1 ? 32 : 28;
  double f_mhz = lo_khz() / 1000.0;
  // At 96 MHz with M = 28 this is 2688 / 28 = 96. The clamp below keeps the count between 1 and
  // 30000, so subtracting it from 0x8000 cannot wrap.
  double count = m * f_mhz / (24.0 + 0.2 * (f_mhz - 76.0));
  return static_cast<uint16_t>(count < 1 ? 1 : count > 30000 ? 30000 : std::floor(count + 0.5));
}

// An empty list also switches the band model on: the readings then show an empty band. Pointers
// from station_heard() point into the list and do not survive this call.
void FmChip::set_stations(const std::vector<FmStation>& stations) {
  stations_ = stations;
  band_model_ = true;
  ++stations_gen_;
}

// A station is heard when it lies less than 25 kHz away. If several qualify, the first in the list
// wins, not the strongest.
const FmStation* FmChip::station_heard() const {
  double f = listened_khz();
  for (const FmStation& s : stations_)
    if (steps50(s.khz - f) == 0) return &s;
  return nullptr;
}

// The strongest contribution counts, not the sum: a station at -60 dBm two steps away counts as
// -80. The k < 4 test must come first, as it guards the table index.
int FmChip::rmssi_dbm() const {
  double f = listened_khz();
  int best = kFloorDbm;
  for (const FmStation& s : stations_) {
    int k = steps50(s.khz - f);
    if (k < 4 && s.level_dbm - kOffsetLoss[k] > best) best = s.level_dbm - kOffsetLoss[k];
  }
  return best;
}

// The level is a triangle around the nearest station, whatever its strength: 30000 at 50 kHz off,
// 60000 at 100, 30000 again at 150 and zero from 200. Its sign tells the direction, mirrored when
// the side bit is set.
int32_t FmChip::mpx_dc() const {
  double f = listened_khz();
  const FmStation* nearest = nullptr;
  for (const FmStation& s : stations_)
    if (!nearest || std::fabs(s.khz - f) < std::fabs(nearest->khz - f)) nearest = &s;
  if (!nearest) return 0;
  double delta = nearest->khz - f, mag = std::fabs(delta);
  double v = mag <= 100 ? 600 * mag : mag < 200 ? 600 * (200 - mag) : 0;
  if (delta < 0) v = -v;
  if (regs_[kSideSelect] & 1) v = -v;
  return static_cast<int32_t>(std::lround(v));
}

uint8_t FmChip::band_metric(uint16_t address) const {
  const FmStation* s = station_heard();
  switch (address) {
    // Negative levels travel as two's complement bytes: -90 dBm reads as 0xa6.
    case kRmssi: return static_cast<uint8_t>(static_cast<int8_t>(rmssi_dbm()));
    case kIoverC: return static_cast<uint8_t>(static_cast<int8_t>(s ? s->iover_c : kOffIoverC));
    case kInterference: return s ? s->interference : kOffInterference;
    default: return kSinrNoiseIndex;
  }
}

// Powers add in milliwatts, so decibels are converted first. Neighbours one to four steps away add
// noise, less their rejection. Inverse ratios then add up, which keeps the result from exceeding
// the station's own sinr_db: a 30 dB limit with noise 30 dB down gives about 27 dB. The value -100
// stands for no station.
double FmChip::sinr_heard_db() const {
  const FmStation* heard = station_heard();
  if (!heard) return -100;
  double f = listened_khz(), noise_mw = std::pow(10.0, kFloorDbm / 10.0);
  for (const FmStation& s : stations_) {
    int k = steps50(s.khz - f);
    if (&s != heard && k >= 1 && k <= 4) noise_mw += std::pow(10.0, (s.level_dbm - kAdjacentRejectionDb[k]) / 10.0);
  }
  double signal_mw = std::pow(10.0, heard->level_dbm / 10.0);
  double inverse = std::pow(10.0, -heard->sinr_db / 10.0) + noise_mw / signal_mw;
  return -10.0 * std::log10(inverse);
}

// Each read with a signal draws from reception_rng_, so repeated reads scatter and the method
// cannot be const. The scatter shrinks as the signal improves: 20 dB gives a sigma of 0.05, and
// weak signals stop at 1.
uint8_t FmChip::sinr_register() {
  double sinr = sinr_heard_db();
  if (sinr <= -100) return kSinrNoiseIndex - 12;  // no signal: the noise alone
  double linear = std::pow(10.0, sinr / 10.0);
  double sigma = std::min(1.0, 0.5 / std::sqrt(linear));
  double a = kSinrNoiseIndex - 12 + 10.0 * std::log10(linear + 2.6) +
             sigma * std::normal_distribution<double>(0.0, 1.0)(reception_rng_);
  long r = std::lround(a);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 85 ? 85 : r);
}

// The rate nears 0.5, pure chance, for a very weak signal and is about 0.079 when sinr_db equals
// the offset.
double FmChip::rds_ber(double sinr_db) {
  return 0.5 * std::erfc(std::sqrt(std::pow(10.0, (sinr_db - kRdsEbN0OffsetDb) / 10.0)));
}

// Quality is 16 at the offset and about 64 at 6 dB above it, capped at 255.
uint16_t FmChip::rds_quality_at(double sinr_db) {
  double q = 16.0 * std::pow(10.0, (sinr_db - kRdsEbN0OffsetDb) / 10.0);
  return static_cast<uint16_t>(q > 255 ? 255 : std::lround(q));
}

// The enable bit is checked again for every frame. The position wraps at 240 and a pulse comes
// every 120 counted frames, so twice per lap.
void FmChip::audio_frames(uint32_t frames) {
  constexpr uint32_t kPosition = kFmCoreBase + 0x14;
  for (uint32_t i = 0; i < frames; ++i) {
    if (!(memory_.hw_value(kFmCoreIntEnable) & 1u << 14)) return;
    memory_.hw_set(kPosition, (memory_.hw_value(kPosition) + 1) % 240);
    if (++audio_frame_count_ % 120 == 0) interrupts_.pulse(kAudioLine);
  }
}

// Sources latch even while disabled; enabling one later raises the line through the enable
// register's hook.
void FmChip::raise_sources(uint32_t bits) {
  memory_.hw_set_bits(kFmCoreIntStatus, bits);
  update_line();
}

void FmChip::update_line() {
  if (memory_.hw_value(kFmCoreIntStatus) & memory_.hw_value(kFmCoreIntEnable)) interrupts_.raise(kFmCoreLine);
  else interrupts_.lower(kFmCoreLine);
}

// Bytes are numbered from the low end of the word: offset 6 takes bits 16-23 of the word at offset
// 4.
uint8_t FmChip::test_byte(uint32_t address) {
  return static_cast<uint8_t>(memory_.hw_value(address & ~3u) >> 8 * (address & 3));
}

// tx_scheduled_ keeps a single chain of group events running, however often the control register
// is written.
void FmChip::on_encoder_control() {
  if (!(memory_.hw_value(kFmRdsEncoderBase + 0x0C) & 1) || tx_scheduled_ || !clock_) return;
  tx_scheduled_ = true;
  clock_->schedule_in(kTxGroupTicks, [this] { tx_group_due(); });
}

void FmChip::tx_group_due() {
  // Cleared before the stop check, so that a stopped encoder can be started again by a later
  // control write.
  tx_scheduled_ = false;
  if (!(memory_.hw_value(kFmRdsEncoderBase + 0x0C) & 1)) return;  // the encoder stopped
  if (memory_.hw_value(kFmCoreIntEnable) & 1u << 13) {
    uint32_t ab = memory_.hw_value(kFmRdsEncoderBase + 0x10), cd = memory_.hw_value(kFmRdsEncoderBase + 0x14);
    // Each word holds two blocks, high half first. The latch flag records whether either word was
    // written since the last group sent, and is then reset for the next one.
    tx_groups_.push_back({clock_->now(), lo_khz(),
                          {static_cast<uint16_t>(ab >> 16), static_cast<uint16_t>(ab), static_cast<uint16_t>(cd >> 16),
                           static_cast<uint16_t>(cd)},
                          tx_latched_});
    tx_latched_ = false;
    raise_sources(1u << 13);
  }
  // The chain goes on even while source 13 is disabled; such periods simply record no group.
  tx_scheduled_ = true;
  clock_->schedule_in(kTxGroupTicks, [this] { tx_group_due(); });
}

}  // namespace sim
