// The FM radio block: the serial register bus master with its 15-bit register
// file of bytes, the FM core's memory-mapped blocks (interrupt status and enables
// behind line 117, the power and clock control word), the process-corner counters
// and the bus-test latch. Hardware only: it never calls firmware code.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chip_clock.h"
#include "chip_interrupts.h"
#include "chip_memory.h"

namespace sim {

constexpr uint32_t kFmSsbiBase = 0xfb1c0000;
constexpr uint32_t kFmSsbiCommand = kFmSsbiBase;      // address 22..8, data 7..0, bit 24 read
constexpr uint32_t kFmSsbiStatus = kFmSsbiBase + 4;   // 25 in progress, 26 denied, 27 done
constexpr uint32_t kFmSsbiBusy = 1u << 25;
constexpr uint32_t kFmSsbiDenied = 1u << 26;
constexpr uint32_t kFmSsbiDone = 1u << 27;
constexpr uint32_t kFmRdsEncoderBase = 0xfb180000;
constexpr uint32_t kFmReceiverBase = 0xfb190000;   // front unit, demodulator, RDS, rotation
constexpr uint32_t kFmDemodBase = 0xfb190040;
constexpr uint32_t kFmCoreBase = 0xfb1a0000;       // +0x04 interrupt status, +0x08 enables
constexpr uint32_t kFmCoreIntStatus = kFmCoreBase + 0x04;
constexpr uint32_t kFmCoreIntEnable = kFmCoreBase + 0x08;
constexpr uint32_t kFmPowerWord = 0xfb1e0000;
constexpr uint32_t kFmCoreLine = 117;
// The FM core's test-signal block in the processor's register space: 0x842A control,
// 0x842B-0x842E the four test values, 0x842F the 4-bit test field.
constexpr uint32_t kFmTestBlockBase = 0x8420;
constexpr uint32_t kFmTestControl = 0x842A;
constexpr uint32_t kFmTestField = 0x842F;

// A station of the band model. The RDS content is carried for the RDS intake.
struct FmStation {
  uint32_t khz = 98100;
  int level_dbm = -60;
  // The station's own signal quality (multipath, the transmitter's noise): the
  // SINR heard is this combined with the noise floor and the neighbours
  // (FmChip::sinr_heard_db).
  int sinr_db = 30;
  bool stereo = true;
  uint8_t interference = 112;  // interference count on the station
  int iover_c = 20;
  uint16_t pi = 0;
  uint8_t pty = 0;
  std::string ps;
  std::string radiotext;
  std::vector<uint32_t> af_khz;
  uint8_t ecc = 0;   // extended country code, sent in group 1A when non-zero
  uint16_t pin = 0;  // programme item number, block D of group 1A
  std::string ptyn;  // programme type name, sent in group 10A when not empty
  // Flags every group carries (TP) or group 0A carries (TA, music/speech, the four
  // decoder-identification bits d3..d0, one per PS segment 0-3).
  bool tp = false;
  bool ta = false;
  bool music = true;
  uint8_t di = 0;
  // RadioText in group 2B (up to 32 characters) rather than 2A (64), with its A/B flag.
  bool rt_2b = false;
  uint8_t rt_ab = 0;
  // RadioText Plus: announced by group 3A (application id 0x4BD7) for the group type
  // `rtplus_group` (type x 2 + version: 24 is 12A), whose groups carry up to two tags
  // {content type, start marker, length marker} as sent, with the item toggle and
  // running bits.
  struct RtPlusTag {
    uint8_t type, start, length;
  };
  std::vector<RtPlusTag> rtplus;
  uint8_t rtplus_group = 24;
  bool rtplus_running = true;
  bool rtplus_toggle = false;
  // RDS as the receiver hears it: a station with a PI (or its own group list)
  // carries RDS above this level; the group list replaces the schedule built from
  // the content above; the first block the demodulator delivers into slot 0 is of
  // this block position (1 A, 2 B, 3 C, 4 C', 5 D); the demodulator's sync word.
  int rds_level_dbm = -100;
  std::vector<std::array<uint16_t, 4>> rds_groups;
  uint8_t rds_position = 1;
  uint16_t sync_word = 0x5A3C;
  // Reception quality: the channel noise of the subcarrier's symbols is the one
  // whose hard decisions err with this probability (negative: the rate the SINR
  // heard gives, FmChip::rds_ber), drawn from a generator seeded with `rds_seed`
  // when the receiver starts hearing the station; the ratio x 16 of the demodulator's two quality measurements (0: the
  // one the SINR heard gives); a station that the demodulator synchronises to only
  // in non-coherent mode (in coherent mode every block is uncorrectable).
  double rds_bit_error_rate = -1;
  uint32_t rds_seed = 1;
  uint16_t rds_quality = 0;
  bool rds_noncoherent_only = false;
};

class FmChip {
 public:
  // How the bus master answers the transactions that follow, until changed.
  enum class BusFault { None, BusyFirst, Denied, NeverDone };
  // One completed bus transaction.
  struct BusStep {
    bool write;
    uint16_t address;
    uint8_t value;
    bool operator==(const BusStep& o) const { return write == o.write && address == o.address && value == o.value; }
  };

  FmChip(AddressSpace& memory, InterruptController& interrupts);

  // The register file as the hardware holds it.
  uint8_t reg(uint16_t address) const { return regs_[address & 0x7fff]; }
  void set_reg(uint16_t address, uint8_t value) { regs_[address & 0x7fff] = value; }

  void set_bus_fault(BusFault fault) { fault_ = fault; }
  // Status reads a transaction stays in progress before it is done (default 2).
  void set_reads_to_done(uint32_t reads) { reads_to_done_ = reads; }
  uint64_t status_reads() const { return status_reads_; }
  const std::vector<BusStep>& bus_log() const { return bus_log_; }
  void clear_bus_log() { bus_log_.clear(); }
  const std::vector<uint32_t>& power_words() const { return power_words_; }

  // Register 0x201 is a plain latch unless it fails: then it reads back inverted.
  void set_bus_test_fails(bool fails) { bus_test_fails_ = fails; }

  // Process corner: the count of registers 0x10C/0x10D for measurement i is
  // ratio[i] x nominal[i], rounded (10 bits); the nominals default to the
  // configuration's built-in ones.
  void set_process_corner(const std::array<double, 4>& ratios) { corner_ = ratios; }
  void set_process_nominals(const std::array<uint16_t, 4>& nominals) { nominals_ = nominals; }
  uint16_t process_count(uint32_t i) const;

  // The crystal the power manager reports (1 19.2 MHz, 2 38.4 MHz, 3 48 MHz).
  uint32_t crystal_code() const { return crystal_code_; }
  void set_crystal_code(uint32_t code) { crystal_code_ = code; }

  // Quadrant measurement: registers 0x33A-0x33C after a trigger (0x339 := 3) hold a
  // bowl over the point (x, y) of registers 0x334-0x337 with its minimum at
  // (x0, y0); register 0x380 bit 0 tells it is done.
  void set_quadrant_minimum(int16_t x0, int16_t y0) { quad_x0_ = x0, quad_y0_ = y0; }
  // Offset registers 0x30F-0x326 as each injection side (0x35B bit 0) leaves them.
  uint8_t side_offset(uint32_t side, uint16_t address) const;

  // Tuning as the registers set it: the synthesizer word 0x151-0x155 with the half
  // step of 0x15A bit 3 gives N; f_LO = N x ref / M (ref 19200 kHz, 24000 with
  // crystal code 3; M 28, 32, 36 for band 0, 1, 2 of 0x155). The receiver listens
  // an intermediate frequency (280 kHz with 0x120 bit 1 set, else 100 kHz) below
  // the LO when 0x35B bit 0 puts the LO above, else above it.
  double lo_khz() const;
  double listened_khz() const;
  // The oscillator's counters 0x165-0x16A follow the LO: the count difference of
  // 0x167/0x168 less 0x169/0x16A is vco_count(); 0x16B bit 4 reads done unless
  // the oscillator is stuck.
  uint16_t vco_count() const;
  void set_vco_stuck(bool stuck) { vco_stuck_ = stuck; }

  // The band model: once a station table is set, the metrics registers answer for
  // the frequency the receiver listens on (see sim/README.md), and a tune that
  // gains or loses a stereo station raises pilot source 11 or 12.
  void set_stations(const std::vector<FmStation>& stations);
  const std::vector<FmStation>& stations() const { return stations_; }
  // Reception: the listened channel's signal against the noise floor (kFloorDbm)
  // and the neighbours that the channel filter lets through (kAdjacentRejectionDb
  // below the neighbour's level at 50, 100, 150 and 200 kHz), combined with the
  // station's own `sinr_db`. Each read of 0x390 is one noisy estimate of it: the
  // model's noise index B of register 0x391 is fixed, and 0x390 holds
  // B - 12 + 10 log10(SINR + 2.6) (linear SINR; the 2.6 is the noise the
  // measurement adds), with an estimation error of 0.5 / sqrt(SINR) dB (at most
  // 1 dB) drawn from a generator seeded by set_reception_seed.
  static constexpr int kSinrNoiseIndex = 20;
  static constexpr int kFloorDbm = -110;
  static constexpr int kAdjacentRejectionDb[5] = {0, 6, 30, 45, 55};
  double sinr_heard_db() const;  // -100 off a station
  void set_reception_seed(uint32_t seed) { reception_rng_.seed(seed); }
  // The RDS bit error rate at a SINR: the subcarrier's Eb/N0 is the SINR less
  // kRdsEbN0OffsetDb, and a coherent binary phase decision errs with
  // erfc(sqrt(Eb/N0)) / 2; the quality ratio x 16 is 16 Eb/N0 (at most 255).
  static constexpr double kRdsEbN0OffsetDb = 8;
  static double rds_ber(double sinr_db);
  static uint16_t rds_quality_at(double sinr_db);
  static constexpr int kOffIoverC = -10;
  static constexpr uint8_t kOffInterference = 70;
  int rmssi_dbm() const;
  const FmStation* station_heard() const;  // the station on the listened frequency
  int32_t mpx_dc() const;

  // The audio unit: while the stream enable (core +0x08 bit 14) is set, `frames`
  // frames advance the position core +0x14 by one word each over the 240-word
  // buffer, and every 120 frames raise interrupt 76. Driven by the audio processor
  // (sim::AudioPeer) while it runs a stream.
  static constexpr uint32_t kAudioLine = 76;
  void audio_frames(uint32_t frames);

  // A byte of the test-signal block (kFmTestControl .. kFmTestField).
  uint8_t test_byte(uint32_t address);

  // Raises interrupt status bits (line 117 follows the enabled ones).
  void raise_sources(uint32_t bits);

  // The RDS transmit encoder: while the transmitter core runs (core +0x08 bit 13
  // enabled) and encoder +0x0C bit 0 is set, every 104 bit times at 1187.5 bit/s
  // the group latched in encoder +0x10/+0x14 goes on air and core status bit 13
  // asks for the next one. Needs the chip's clock (attach_clock).
  struct TxGroup {
    uint64_t tick;       // virtual time it went on air
    double khz;          // the transmit frequency of the synthesizer registers
    uint16_t blocks[4];  // A, B, C, D
    bool fresh;          // latched since the previous group (else a repeat)
  };
  // The RDS demodulator: while the engine is on (demod +0x24 bit 0) every block of
  // 26 bits at 1187.5 bit/s from the heard station's group schedule is sent with
  // its checkword and offset word as 26 binary phase symbols, each with the
  // station's Gaussian channel noise added, and decoded from the symbols' hard
  // decisions and reliabilities (rds_decode). Unsynchronised, the demodulator
  // hunts: the second of two perfect blocks in offset order raises sync (bit 6) and lands in slot 0 with
  // its block position in rds +0x30 bits 24-26. Synchronised, each block fills the
  // next of slots 0-3 (rds +0x28, +0x2C) with its quality byte in rds +0x30 and
  // raises its slot's status bit, and every fourth block raises quality
  // measurement ready (bit 10) with the two measurements in rds +0x10; eight
  // blocks in a row that are not good, a retune or the station's RDS gone raise sync
  // lost (bit 8). Signal detected (bit 4) with an RDS station above its RDS level,
  // not detected (bit 5) otherwise, once per engine start. rds +0x18 holds the
  // heard station's sync word.
  static constexpr uint64_t kRdsBlockTicks = Clock::kTicksPerSecond * 26 * 2 / 2375;
  // The group schedule a station's content gives, two cycles of: the four PS groups
  // (0A with TA, M/S and a DI bit each, AF codes in block C), the RadioText segments
  // (2A, or 2B with the PI in block C; ended by a carriage return when shorter than
  // the group type holds), the ECC with the PIN (1A, variant 0), the two PTYN segments
  // (10A), and RadioText Plus (3A, then the tag group) when the station has them.
  // Every group carries TP and the PTY.
  static std::vector<std::array<uint16_t, 4>> rds_schedule(const FmStation& station);
  // Offset words by offset code (1 A, 2 B, 3 C, 4 C', 5 D, 6 E).
  static constexpr uint16_t kRdsOffsetWords[7] = {0, 0x0FC, 0x198, 0x168, 0x350, 0x1B4, 0x000};
  // The 10-bit checkword of a block's 16 information bits (without its offset word).
  static uint16_t rds_checkword(uint16_t info);
  // The 26 bits sent for a block: information bits 25-10, checkword xor offset 9-0.
  static uint32_t rds_encode(uint16_t info, uint8_t offset);
  // Soft-decision decoding of a received block: the hard decisions (`word`, 26
  // bits) and each bit's reliability (|log-likelihood ratio| of its decision, by
  // bit number) against the offsets it may carry (offset codes). The decoder
  // finds the likeliest block among the error patterns that the least reliable
  // bits and any two more explain, and the probability that it is wrong (the
  // other candidates' weight, and a bound on the patterns it did not look at).
  // Quality byte: bits 0-2 the offset, bits 3-6 the confidence 2 + the decades
  // of that probability below 1: 15 a block that needed no change (perfect),
  // 8-14 one corrected, good (bit 6) from a probability of 10^-6 down; below
  // 8 the block is delivered but not good; quality 7 (offset 7) when no block is
  // likelier than not. sim/README.md gives the rates this lets through.
  static constexpr uint8_t kRdsClean = 15, kRdsGood = 8;
  static constexpr int kRdsConfidenceAtEven = 4;
  // The reliability of a decision on a noise-free channel.
  static constexpr float kRdsSure = 100;
  struct RdsBlock {
    uint16_t value;
    uint8_t quality;
  };
  using RdsReliability = std::array<float, 26>;
  static RdsBlock rds_decode(uint32_t word, const RdsReliability& reliability, const std::vector<uint8_t>& offsets);
  // The same with the probability the decoder puts on its block being wrong.
  static RdsBlock rds_decode(uint32_t word, const RdsReliability& reliability, const std::vector<uint8_t>& offsets,
                             double* wrong);
  // The channel noise (standard deviation against a unit subcarrier symbol) of
  // a binary phase decision that errs with `ber`; 0 for none, infinite from 0.5.
  static double rds_noise_of(double ber);
  // Counts since the model was made, and every block delivered into a slot.
  struct RdsCounts {
    // clean: confidence 15; corrected: good but changed; the rest not good.
    uint64_t blocks = 0, clean = 0, corrected = 0, uncorrectable = 0, syncs = 0, losses = 0;
  };
  const RdsCounts& rds_counts() const { return rds_counts_; }
  struct RdsDelivered {
    uint8_t slot;
    uint8_t position;  // the block's place in its group, 0-3 (A-D)
    RdsBlock block;
    uint16_t sent;     // the station's block as it went on air
    uint32_t word;     // the hard decisions received
    RdsReliability reliability;
  };
  const std::vector<RdsDelivered>& rds_delivered() const { return rds_delivered_; }
  void clear_rds_delivered() { rds_delivered_.clear(); }
  // The demodulation mode (rds +0x08: 0 coherent, 1 non-coherent) and the
  // free-running PLL (rotation +0x10) at each engine start.
  struct RdsStart {
    uint32_t mode, pll;
  };
  const std::vector<RdsStart>& rds_starts() const { return rds_starts_; }
  uint64_t rds_blocks() const { return rds_counts_.blocks; }
  static constexpr uint64_t kTxGroupTicks = Clock::kTicksPerSecond * 104 * 2 / 2375;  // 104 bits at 1187.5 bit/s
  void attach_clock(Clock& clock) { clock_ = &clock; }
  const std::vector<TxGroup>& tx_groups() const { return tx_groups_; }
  void clear_tx_groups() { tx_groups_.clear(); }

 private:
  void on_command(uint32_t command);
  void on_status_read();
  uint8_t read_byte(uint16_t address);
  uint8_t band_metric(uint16_t address) const;
  void write_byte(uint16_t address, uint8_t value);
  void update_line();
  void on_encoder_control();
  void tx_group_due();
  void on_rds_engine(uint32_t old_value);
  void rds_block_due();

  AddressSpace& memory_;
  Clock* clock_ = nullptr;
  bool tx_scheduled_ = false;
  bool tx_latched_ = false;
  std::vector<TxGroup> tx_groups_;
  void rds_deliver(uint32_t slot, uint8_t position, RdsBlock block, uint16_t sent, uint32_t word,
                   const RdsReliability& reliability);
  bool rds_scheduled_ = false;
  bool rds_detect_sent_ = false;
  bool rds_synced_ = false;
  uint8_t rds_prev_clean_ = 0;   // offset code of the previous block while hunting, 0 none
  uint32_t rds_slot_ = 0;        // the next slot while synchronised
  uint8_t rds_expect_ = 0;       // the next block's place in its group (0-3) while synchronised
  uint32_t rds_bad_run_ = 0;     // uncorrectable blocks in a row
  uint64_t rds_index_ = 0;       // the next block of the schedule (group x 4 + block)
  uint32_t rds_heard_khz_ = 0;   // the station the schedule is of, 0 none
  uint64_t rds_stations_gen_ = 0;
  uint64_t stations_gen_ = 0;
  std::vector<std::array<uint16_t, 4>> rds_list_;
  std::mt19937 rds_rng_;
  uint32_t rds_seeded_khz_ = 0;  // the station and table the noise was seeded for
  uint64_t rds_seeded_gen_ = 0;
  RdsCounts rds_counts_;
  std::vector<RdsDelivered> rds_delivered_;
  std::vector<RdsStart> rds_starts_;
  InterruptController& interrupts_;
  std::array<uint8_t, 0x8000> regs_{};
  BusFault fault_ = BusFault::None;
  uint32_t reads_to_done_ = 2;
  uint32_t reads_left_ = 0;
  bool in_flight_ = false;
  uint32_t pending_status_ = 0;
  uint64_t status_reads_ = 0;
  std::vector<BusStep> bus_log_;
  std::vector<uint32_t> power_words_;
  bool bus_test_fails_ = false;
  std::array<double, 4> corner_{1.0, 1.0, 1.0, 1.0};
  std::array<uint16_t, 4> nominals_{237, 183, 206, 211};
  uint32_t count_busy_reads_ = 0;
  uint32_t crystal_code_ = 1;
  int16_t quad_x0_ = 0x0780;
  int16_t quad_y0_ = -0x0010;
  bool vco_stuck_ = false;
  std::vector<FmStation> stations_;
  std::mt19937 reception_rng_{1};
  uint8_t sinr_register();
  bool band_model_ = false;
  bool stereo_heard_ = false;
  uint32_t audio_frame_count_ = 0;
};

}  // namespace sim
